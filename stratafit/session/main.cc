/*
 * Starts STRATAFIT by answering the help and version options and taking at most one command file
 * name. It hands that name, or nothing, to run_stratafit, whose result becomes the exit status.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "common/program_options.h"
#include "stratafit/session/driver.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: STRATAFIT [-h | --help | --version | NAME]\n"
    "Fits conditional logistic regression models to matched case-control data\n"
    "held in SYSTAT system files. Type commands at the \">\" prompt, or run a\n"
    "file of commands with SUBMIT; HELP lists the commands and QUIT ends the\n"
    "program. STRATAFIT NAME runs NAME.CMD as SUBMIT does and then ends, with\n"
    "exit status 1 when an error ended the file. See STRATAFIT(1).\n";
constexpr std::string_view kVersion = "STRATAFIT 1.00";

}  // namespace

int main(int argc, char** argv) {
  // A value back means an option was answered, and the program ends with that status.
  if (const std::optional<int> status = answer_program_options(argc, argv, {kUsage, kVersion}))
    return *status;
  if (argc > 2) {
    // A second name would be left unrun without a word.
    std::fputs("STRATAFIT: one command file at most.\n", stderr);
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    // Status 2 marks a wrong command line, apart from the status 1 that an error in a command file
    // gives.
    return 2;
  }
  if (argc == 2 && argv[1] != nullptr) return run_stratafit(std::string(argv[1]));
  return run_stratafit();
}
