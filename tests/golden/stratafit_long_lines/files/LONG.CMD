SWITCH OFF
MODEL D = CONSTANT + GALL + HYP                                             + OB
ESTIMATE
MODEL D = CONSTANT + GALL + HYP                                                      + OB + EST
MODEL D = CONSTANT + OB
ESTIMATE
