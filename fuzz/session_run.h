// One STRATAFIT session of the in-process fuzz targets: the typed text is
// the whole console input, a run that ends with any status but 0 is a
// finding, and whatever the run left beside the fixtures is removed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/unit.h"
#include "fuzz/scratch_dir.h"
#include "stratafit/session/driver.h"

inline void run_typed_session(std::string typed) {
  Unit console;
  open_memory_unit(console, UnitKind::terminal, std::move(typed));
  const int status = run_stratafit(console);
  if (status != 0) {
    std::fprintf(stderr, "STRATAFIT ended with status %d\n", status);
    std::abort();
  }
  scratch::clean();
}
