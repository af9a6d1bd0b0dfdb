// The single run of the command line. One option per input, taking the text
// a user would type in the window; the same run command as the window.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "app/InputReading.h"
#include "app/RefinementJson.h"
#include "app/ResultJson.h"
#include "app/RunCommand.h"
#include "cli/Subcommands.h"
#include "report/NumberText.h"
#include "trust/Refinement.h"
#include "trust/Warnings.h"

namespace {

using namespace flightleak;

class TerminalView : public RunView {
 public:
  void ShowMessage(const std::string& text) override { std::cerr << text << '\n'; }
  void ShowError(const std::string& text) override { std::cerr << "flightleak: " << text << '\n'; }
  void ShowFinished() override {}
  void RefreshFileList() override {}
};

const char* CaseName(const CaseResult& c) {
  return c.adiabatic ? "case 1 (adiabatic flight)" : "case 2 (isothermal flight)";
}

// The checks' warnings, one line each on standard error.
void PrintWarnings(const std::vector<CaseResult>& cases) {
  for (const CaseResult& c : cases) {
    for (const CaseWarning& w : c.warnings) {
      std::cerr << "flightleak: warning: " << CaseName(c) << ": " << w.code << ": " << w.message
                << '\n';
    }
  }
}

// The dimensionless numbers of a completed case, one line.
std::string NumbersLine(const CalculationInputs& inputs, const CaseResult& c, char separator) {
  const DimensionlessNumbers d = ComputeDimensionlessNumbers(inputs, c);
  const auto text = [separator](double v) {
    return FloatText(v, FloatKind::General, 4, 99, separator);
  };
  std::string line = "  Brinkman number ";
  line += d.brinkman ? text(*d.brinkman) : std::string("undefined (barrel and melt equally hot)");
  line += ", viscous heating scale " + text(d.heatingScale) + " degC";
  if (d.graetz) {
    line += ", Graetz number " + text(*d.graetz);
  }
  return line;
}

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
  std::string maxMeltTempText;
  app.add_option("--max-melt-temp", maxMeltTempText,
                 "degradation limit of the melt (\u2103): warn when the highest temperature of a "
                 "case is above it")
      ->type_name("TEXT");

  bool refine = false;
  app.add_flag("--refine", refine,
               "also estimate the accuracy of both cases: solve them again with the search "
               "tolerances tightened 1e4-fold on the 20x40, 40x80 and 80x160 grids and print the "
               "extrapolated values and the error split into tolerance and grid parts (to "
               "standard error when --json - holds standard output); the results file is "
               "unchanged");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a usage error with 1.
    return app.exit(e) == 0 ? 0 : 1;
  }

  request.decimalSeparator = DecimalSeparatorFromEnvironment();
  CheckSettings checks;
  checks.marchLimit = request.maxMarches;
  if (!maxMeltTempText.empty()) {
    checks.maxMeltTemp = ParseNumberText(maxMeltTempText, request.decimalSeparator);
    if (!checks.maxMeltTemp) {
      std::cerr << "flightleak: --max-melt-temp: \"" << maxMeltTempText << "\" is not a number\n";
      return 2;
    }
  }
  TerminalView view;
  RunResult result = RunCalculation(request, view);
  if (result.outcome != RunOutcome::InputRejected) {
    ApplyChecks(result.cases, result.inputs, checks);
    PrintWarnings(result.cases);
  }

  for (const CaseResult& c : result.cases) {
    if (!c.converged) {
      continue;
    }
    std::cout << (c.adiabatic ? "Case 1 (adiabatic flight):  " : "Case 2 (isothermal flight): ")
              << "leakage flow "
              << FloatText(c.leakageFlow, FloatKind::General, 6, 99, request.decimalSeparator)
              << " cm3/s per cm of flight, " << c.marches
              << (c.marches == 1 ? " march" : " marches") << '\n';
    std::cout << NumbersLine(result.inputs, c, request.decimalSeparator) << '\n';
  }
  if (result.outcome == RunOutcome::Completed) {
    std::cout << "Results written to " << result.resultFileName << '\n';
  }

  // The accuracy estimate, after the results file is complete.
  std::optional<Refinement> refinement;
  if (refine && !result.cases.empty() && result.cases.front().converged) {
    auto state = std::make_unique<CalculationState>();
    ReadInputs(*state, request.inputTexts, request.decimalSeparator);
    RefinementOptions refineOptions;
    refineOptions.bounds = request.bounds;
    refinement = RefineCalculation(InputsOf(*state), result.cases, refineOptions);
    (jsonPath == "-" ? std::cerr : std::cout) << RefinementText(*refinement);
  }

  if (!jsonPath.empty()) {
    nlohmann::json json = RunResultJson(result);
    AddCaseChecksJson(json, result);
    if (refinement.has_value()) {
      for (std::size_t k = 0; k < json["cases"].size() && k < refinement->cases.size(); ++k) {
        json["cases"][k]["refinement"] = RefinementJson(*refinement, refinement->cases[k]);
      }
    }
    const std::string text = json.dump(1) + "\n";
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
