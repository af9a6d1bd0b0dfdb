// flightleak: the command-line program.
#include <array>
#include <exception>
#include <iostream>
#include <string_view>

#include "cli/Plot.h"
#include "cli/Subcommands.h"

namespace {

using flightleak::cli::Subcommand;

// One line per subcommand.
constexpr std::array kSubcommands{
    Subcommand{"study", flightleak::cli::StudyMain},
    Subcommand{"fit", flightleak::cli::FitMain},
    Subcommand{"verify", flightleak::cli::VerifyMain},
    Subcommand{"plot", flightleak::cli::PlotMain},
};

int Dispatch(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view first = argv[1];
    for (const Subcommand& sub : kSubcommands) {
      if (first == sub.name) {
        return sub.main(argc - 1, argv + 1);
      }
    }
  }
  return flightleak::cli::RunMain(argc, argv);
}

}  // namespace

// No exception leaves the program: what was not handled where it arose is
// reported here with exit status 70.
int main(int argc, char** argv) {
  try {
    return Dispatch(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "flightleak: internal error: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "flightleak: internal error\n";
  }
  return 70;
}
