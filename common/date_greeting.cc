/*
 * Writes the 25 December greeting to a unit, the date taken from the local clock or the caller.
 */
#include "common/date_greeting.h"

#include <ctime>

void write_date_greeting(Unit& unit) {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (local == nullptr) return;
  // tm_mon counts January as 0.
  write_date_greeting(unit, local->tm_mon + 1, local->tm_mday);
}

void write_date_greeting(Unit& unit, int month, int day) {
  if (month == 12 && day == 25) write_records(unit, "/, \" Merry Christmas\", /, END");
}
