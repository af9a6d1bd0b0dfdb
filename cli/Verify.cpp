// flightleak verify: the method against closed-form solutions.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/Subcommands.h"
#include "trust/Verify.h"

namespace flightleak::cli {

int VerifyMain(int argc, char** argv) {
  CLI::App app{
      "Checks the calculation against closed-form solutions: the leakage flow of a Newtonian "
      "melt for several back pressures, and the viscous-heating limits of a long land with "
      "constant viscosity. Prints one row per check (expected, obtained, relative difference, "
      "threshold, pass or FAIL); exits 0 only when every check passes, 1 otherwise.",
      "flightleak verify"};
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }
  const std::vector<VerifyRow> rows = RunVerifyChecks(StandardVerifyChecks());
  std::cout << VerifyTable(rows);
  return FailedCount(rows) == 0 ? 0 : 1;
}

}  // namespace flightleak::cli
