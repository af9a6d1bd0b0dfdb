// The subcommands of the command-line program. `flightleak NAME ...` hands
// its arguments, NAME first, to the entry registered under NAME below; any
// other first argument is the single run.
#pragma once

#include <string_view>

namespace flightleak::cli {

// The single run: one option per input, the results file, the JSON export.
int RunMain(int argc, char** argv);

// `flightleak study`: many operating points, in parallel, as CSV and JSON lines.
int StudyMain(int argc, char** argv);

struct Subcommand {
  std::string_view name;
  int (*main)(int argc, char** argv);  // argv[0] is the subcommand's name
};

}  // namespace flightleak::cli
