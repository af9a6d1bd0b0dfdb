// flightleak: the command-line program.
#include <array>
#include <exception>
#include <iostream>
#include <string_view>

#include "cli/Plot.h"
#include "cli/StopSignals.h"
#include "cli/Subcommands.h"

namespace flightleak::cli {

namespace {

// One line per subcommand.
constexpr std::array kSubcommands{
    Subcommand{"study", StudyMain,
               "many operating points (values and ranges A:B:N per input) as CSV and JSON lines",
               VisitStudyOptions},
    Subcommand{"screw", ScrewMain,
               "the metering zone with its flight clearance at one or more clearances: what "
               "wear costs in output, melt temperature and rate",
               VisitScrewOptions},
    Subcommand{"fit", FitMain,
               "the six viscosity coefficients from measured points or a Cross-WLF, "
               "Carreau-Yasuda or power-law model",
               VisitFitOptions},
    Subcommand{"verify", VerifyMain, "checks a method against solutions known independently",
               VisitVerifyOptions},
    Subcommand{"plot", PlotMain, "the figures of a results file, a run's JSON or a study's CSV",
               VisitPlotOptions},
    Subcommand{"materials", MaterialsMain,
               "lists the materials that come with the program and the folders searched",
               VisitMaterialsOptions},
    Subcommand{"completion", CompletionMain,
               "prints the shell completion script for bash, zsh or fish", VisitCompletionOptions},
};

}  // namespace

// The span looks into a constant table with static storage, so it stays valid for the whole run
// and callers need not copy it.
std::span<const Subcommand> Subcommands() {
  return kSubcommands;
}

std::vector<std::string> SubcommandNames() {
  std::vector<std::string> names;
  for (const Subcommand& sub : kSubcommands) {
    names.emplace_back(sub.name);
  }
  return names;
}

}  // namespace flightleak::cli

namespace {

using flightleak::cli::Subcommand;

// Only the first argument can pick a subcommand, and it must match a name exactly, case included.
// For `flightleak study x.csv`, StudyMain gets argc 2 with "study" as its argv[0]. With no
// argument, or a first word that is no subcommand, RunMain gets the command line unchanged.
int Dispatch(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view first = argv[1];
    for (const Subcommand& sub : flightleak::cli::Subcommands()) {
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
  // Comes before Dispatch so that it is in force for every subcommand and for RunMain alike.
  flightleak::cli::IgnoreFileSizeSignal();
  try {
    return Dispatch(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "flightleak: internal error: " << error.what() << '\n';
  } catch (...) {
    // An object not derived from std::exception has no text to print, so only the fact is
    // reported.
    std::cerr << "flightleak: internal error\n";
  }
  // Reached only from the two handlers: a normal run returns from inside the try block.
  return 70;
}
