switch on
