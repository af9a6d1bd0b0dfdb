// flightleak: the command-line program.
#include <array>
#include <string_view>

#include "cli/Subcommands.h"

namespace {

using flightleak::cli::Subcommand;

// One line per subcommand.
constexpr std::array<Subcommand, 1> kSubcommands{{
    {"study", flightleak::cli::StudyMain},
}};

}  // namespace

int main(int argc, char** argv) {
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
