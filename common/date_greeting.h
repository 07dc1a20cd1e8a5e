// The date greeting both programs show after their banner: on 25 December
// an empty record, " Merry Christmas" and an empty record; nothing on any
// other day.
#pragma once

#include "common/unit.h"

// Reads the month and day from the system clock.
void write_date_greeting(Unit& unit);
void write_date_greeting(Unit& unit, int month, int day);
