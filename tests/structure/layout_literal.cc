// Compiled twice by check_layout_literals.py: as written it must build; with
// MALFORMED defined the literal layout is broken and the build must fail.
#include "common/unit.h"

void write_greeting(Unit& unit) {
#ifdef MALFORMED
  write_records(unit, R"(" Hello", I0, /, END)");
#else
  write_records(unit, R"(" Hello", I3, /, END)", {7});
#endif
}
