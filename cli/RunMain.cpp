// The single run of the command line. One option per input, taking the text
// a user would type in the window; the same run command as the window.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>

#include "app/InputReading.h"
#include "app/ResultJson.h"
#include "app/RunCommand.h"
#include "cli/Subcommands.h"
#include "report/NumberText.h"

namespace {

using namespace flightleak;

class TerminalView : public RunView {
 public:
  void ShowMessage(const std::string& text) override { std::cerr << text << '\n'; }
  void ShowError(const std::string& text) override { std::cerr << "flightleak: " << text << '\n'; }
  void ShowFinished() override {}
  void RefreshFileList() override {}
};

}  // namespace

namespace flightleak::cli {

int RunMain(int argc, char** argv) {
  CLI::App app{
      "flightleak - leakage flow of a polymer melt through the radial clearance between a "
      "screw flight land and the barrel (non-isothermal, non-Newtonian), for an adiabatic "
      "and an isothermal flight. Numbers are read with the decimal separator of LC_NUMERIC.",
      "flightleak"};
  app.set_version_flag("--version", std::string("flightleak ") + FLIGHTLEAK_VERSION);

  RunRequest request = DefaultRunRequest();
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    const InputField& field = kInputFields[k];
    // The captions of the process inputs carry their units.
    const std::string description =
        field.editable ? std::string(field.caption)
                       : std::string("viscosity coefficient ") + field.caption + " (dimensionless)";
    app.add_option(std::string("--") + field.option, request.inputTexts[k], description)
        ->default_str(field.defaultText)
        ->type_name("TEXT");
  }
  app.add_option("-o,--output", request.resultFileName,
                 "results file name, relative to the current folder")
      ->default_str("result.txt")
      ->type_name("NAME");
  std::string jsonPath;
  app.add_option("--json", jsonPath,
                 "also write the result (both cases' station tables, iteration counts, outcome) "
                 "as JSON to this file, '-' for standard output")
      ->type_name("PATH");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a usage error with 1.
    return app.exit(e) == 0 ? 0 : 1;
  }

  request.decimalSeparator = DecimalSeparatorFromEnvironment();
  TerminalView view;
  const RunResult result = RunCalculation(request, view);

  for (const CaseResult& c : result.cases) {
    if (!c.converged) {
      continue;
    }
    std::cout << (c.adiabatic ? "Case 1 (adiabatic flight):  " : "Case 2 (isothermal flight): ")
              << "leakage flow "
              << FloatText(c.leakageFlow, FloatKind::General, 6, 99, request.decimalSeparator)
              << " cm3/s per cm of flight, " << c.marches
              << (c.marches == 1 ? " march" : " marches") << '\n';
  }
  if (result.outcome == RunOutcome::Completed) {
    std::cout << "Results written to " << result.resultFileName << '\n';
  }

  if (!jsonPath.empty()) {
    const std::string text = RunResultJson(request, result).dump(1) + "\n";
    if (jsonPath == "-") {
      std::cout << text;
    } else {
      std::ofstream out(jsonPath, std::ios::binary);
      out << text;
      out.close();
      if (!out) {
        std::cerr << "flightleak: could not write " << jsonPath << '\n';
        return 3;
      }
    }
  }
  return ExitStatus(result.outcome);
}

}  // namespace flightleak::cli
