// The subcommands of the command-line program. `flightleak NAME ...` hands
// its arguments, NAME first, to the entry registered under NAME below; any
// other first argument is the single run.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}  // namespace CLI

namespace flightleak::cli {

// Called with the option table of a command (its CLI::App, options declared
// and bound to storage that lives for the call only); the shell completion
// is generated from these.
using OptionVisitor = std::function<void(const CLI::App&)>;
void VisitRunOptions(const OptionVisitor& visit);
void VisitStudyOptions(const OptionVisitor& visit);
void VisitFitOptions(const OptionVisitor& visit);
void VisitVerifyOptions(const OptionVisitor& visit);
void VisitPlotOptions(const OptionVisitor& visit);
void VisitMaterialsOptions(const OptionVisitor& visit);
void VisitCompletionOptions(const OptionVisitor& visit);
void VisitScrewOptions(const OptionVisitor& visit);

// The single run: one option per input, the results file, the JSON export.
int RunMain(int argc, char** argv);
// `flightleak verify`: the method against closed-form solutions.
int VerifyMain(int argc, char** argv);

// `flightleak study`: many operating points, in parallel, as CSV and JSON lines.
int StudyMain(int argc, char** argv);
// `flightleak screw`: the metering zone with its clearance, at one or more
// clearances: what wear costs in output, temperature and rate.
int ScrewMain(int argc, char** argv);

// `flightleak fit`: the viscosity coefficients from points or a model.
int FitMain(int argc, char** argv);

// `flightleak materials`: the materials that come with the program and the
// folders searched for a --material name.
int MaterialsMain(int argc, char** argv);
// `flightleak completion bash|zsh|fish`: the shell completion script.
int CompletionMain(int argc, char** argv);

struct Subcommand {
  std::string_view name;
  int (*main)(int argc, char** argv);                     // argv[0] is the subcommand's name
  std::string_view summary;                               // one line for the top-level help
  void (*options)(const OptionVisitor& visit) = nullptr;  // its option table, when it has one
  bool hidden = false;                                    // left out of the help
};

// Every subcommand, in the order of the top-level help.
std::span<const Subcommand> Subcommands();

// The names of the subcommands, hidden ones too.
std::vector<std::string> SubcommandNames();

}  // namespace flightleak::cli
