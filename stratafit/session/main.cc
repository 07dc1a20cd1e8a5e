#include <optional>

#include "common/program_options.h"
#include "stratafit/session/driver.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: STRATAFIT [--help | --version]\n"
    "Fits conditional logistic regression models to matched case-control data\n"
    "held in SYSTAT system files. Type commands at the \">\" prompt, or run a\n"
    "file of commands with SUBMIT; HELP lists the commands and QUIT ends the\n"
    "program. See STRATAFIT(1).\n";
constexpr std::string_view kVersion = "STRATAFIT 1.00";

}  // namespace

// Every argument but the two options is ignored.
int main(int argc, char** argv) {
  if (const std::optional<int> status = answer_program_options(argc, argv, {kUsage, kVersion}))
    return *status;
  return run_stratafit();
}
