// The single run of the command line. One option per input, taking the text
// a user would type in the window; the same run command as the window.
#include <CLI/CLI.hpp>

#include <array>
#include <atomic>
#include <csignal>
#include <iostream>
#include <optional>

#include "base/InputReading.h"
#include "base/Version.h"
#include "cli/Arguments.h"
#include "cli/JsonOutput.h"
#include "cli/Plot.h"
#include "cli/Subcommands.h"
#include "materials/Material.h"
#include "materials/Units.h"
#include "report/NumberText.h"
#include "run/JsonUnits.h"
#include "run/RefinementJson.h"
#include "run/ResultJson.h"
#include "run/RunCommand.h"
#include "run/RunInputs.h"
#include "trust/Refinement.h"
#include "trust/Warnings.h"

namespace {

using namespace flightleak;

class TerminalView : public RunView {
 public:
  void ShowMessage(const std::string& text) override { std::cerr << text << '\n'; }
  void ShowError(const std::string& text) override { std::cerr << "flightleak: " << text << '\n'; }
};

// Set by SIGINT or SIGTERM during a run; the calculation reads it before
// every station. A signal handler can reach nothing but such a variable.
std::atomic<bool> gCancelRun{false};
volatile std::sig_atomic_t gStopSignal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void StopRun(int signal) {
  gStopSignal = signal;
  gCancelRun.store(true, std::memory_order_relaxed);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = StopRun;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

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
    return FloatText(v, FloatKind::General, 4, kNoLeastExponentDigits, separator);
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
  const char separator = DecimalSeparatorFromEnvironment();
  CLI::App app{
      "flightleak - leakage flow of a polymer melt through the radial clearance between a "
      "screw flight land and the barrel (non-isothermal, non-Newtonian), for an adiabatic "
      "and an isothermal flight. Numbers are read with the decimal separator of LC_NUMERIC.",
      "flightleak"};
  app.set_version_flag("--version", std::string("flightleak ") + ProgramVersion());

  app.footer(
      "Every input takes an optional unit after its number (0.1mm, \"5 MPa\", 200degC, "
      "473.15K, 0.18W/m/K, 1.5/s = 90 rpm); without one, the unit in its description. The "
      "results file always shows the units of its description.");

  RunRequest request = DefaultRunRequest(separator);
  std::array<CLI::Option*, kInputCount> inputOptions{};
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    const InputField& field = kInputFields[k];
    // The captions of the process inputs carry their units.
    const std::string description =
        field.editable ? std::string(field.caption)
                       : std::string("viscosity coefficient ") + field.caption + " (dimensionless)";
    inputOptions[k] =
        app.add_option(std::string("--") + field.option, request.inputTexts[k], description)
            ->default_str(request.inputTexts[k])
            ->type_name("TEXT");
  }
  app.add_option("-o,--output", request.resultFileName,
                 "results file name, relative to the current folder")
      ->default_str("result.txt")
      ->type_name("NAME");
  std::string jsonPath;
  CLI::Option* jsonOption =
      app.add_option("--json", jsonPath,
                     "also write the result (both cases' station tables, iteration counts, "
                     "outcome) as JSON to this file, '-' for standard output (which then "
                     "carries only the JSON)")
          ->type_name("PATH");
  app.add_option("--max-marches", request.maxMarches,
                 "most marches along the land for one case (" + std::to_string(kMinMarchLimit) +
                     " to " + std::to_string(kMaxMarchLimit) +
                     "); the default is the standard method's limit, more lets a slow "
                     "leakage-flow iteration continue")
      ->default_str(std::to_string(kFlowIterationLimit))
      ->check(CLI::Range(kMinMarchLimit, kMaxMarchLimit))
      ->type_name("N");
  std::string materialPath;
  app.add_option("--material", materialPath,
                 "material file (TOML) or the name of a material that comes with the program, "
                 "e.g. default: density, specific heat, conductivity and the six coefficients; "
                 "options given explicitly override it")
      ->type_name("FILE");
  std::string unitsName = "report";
  app.add_option("--units", unitsName,
                 "units of what is printed and of the JSON: report (those of the results "
                 "file), si (mm, bar, degC, Pa.s, W/(m.K), kJ/(kg.K), kg/m3) or us (in, psi, "
                 "degF, lbf.s/in2)")
      ->check(CLI::IsMember({"report", "si", "us"}))
      ->default_str("report");
  std::string maxMeltTempText;
  app.add_option("--max-melt-temp", maxMeltTempText,
                 "degradation limit of the melt (\u2103, or with a unit): warn when the highest "
                 "temperature of a case is above it")
      ->type_name("TEXT");
  std::string plotsFolder;
  app.add_option("--plots", plotsFolder,
                 "also draw every figure of the run as PNG (1600 x 1000) and PDF into this "
                 "folder, made when missing")
      ->type_name("DIR");

  bool refine = false;
  app.add_flag("--refine", refine,
               "also estimate the accuracy of both cases: solve them again with the search "
               "tolerances tightened 1e4-fold on the 20x40, 40x80 and 80x160 grids and print the "
               "extrapolated values and the error split into tolerance and grid parts (to "
               "standard error when --json - holds standard output); the results file is "
               "unchanged");

  // "--option=" is an empty text, never "take the next argument".
  const std::vector<std::string> arguments = ExpandEmptyAssignments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) {
    pointers.push_back(argument.c_str());
  }
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
    if (jsonOption->count() > 0 && jsonPath.empty()) {
      throw CLI::ValidationError("--json", "the JSON path is empty");
    }
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a usage error with 1.
    return app.exit(e) == 0 ? 0 : 1;
  }

  const bool jsonOnStdout = jsonPath == "-";
  if (!jsonPath.empty() && !jsonOnStdout &&
      NamesSameFile(jsonPath, ClipResultFileName(request.resultFileName))) {
    std::cerr << "flightleak: --json names the results file; give the JSON a name of its own\n";
    return 1;
  }
  // With the JSON on standard output, every line meant for a person goes to
  // standard error.
  std::ostream& summary = jsonOnStdout ? std::cerr : std::cout;

  request.decimalSeparator = separator;
  request.cancel = &gCancelRun;

  // The JSON of the run, in the units asked for, written for every outcome.
  const UnitSystem units = UnitSystemFromName(unitsName).value_or(UnitSystem::Report);
  std::optional<Material> material;  // its window is where its coefficients hold
  std::optional<Refinement> refinement;
  const auto writeJson = [&](const RunResult& done, int status) {
    if (jsonPath.empty()) {
      return status;
    }
    nlohmann::json json = RunResultJson(request, done);
    AddCaseChecksJson(json, done);
    ConvertRunJsonUnits(json, units);
    if (material) {
      json["material"] = MaterialJson(*material);
    }
    if (refinement) {
      for (std::size_t k = 0; k < json["cases"].size() && k < refinement->cases.size(); ++k) {
        json["cases"][k]["refinement"] = RefinementJson(*refinement, refinement->cases[k]);
      }
    }
    const std::string failure = WriteJsonText(jsonPath, JsonText(json));
    if (!failure.empty()) {
      std::cerr << "flightleak: " << PrintableFileName(failure) << '\n';
      // The run's own status stands; a lost JSON fails an otherwise good run.
      if (status == 0) {
        status = 3;
      }
    }
    return status;
  };

  // Units and the material: refused like a bad text, before anything is
  // written.
  TypedInputs typed{};
  for (std::size_t k = 0; k < kInputCount; ++k) {
    typed[k] = inputOptions[k]->count() > 0;
  }
  std::optional<std::string> refused;
  try {
    if (!materialPath.empty() || app.count("--material") > 0) {
      material = ReadMaterialFile(FindMaterialFile(materialPath));
      ApplyMaterial(request, *material, typed);
    }
    refused = ConvertTypedUnits(request, typed);
    if (!refused) {
      refused = PhysicalRequestProblem(request);
    }
  } catch (const std::runtime_error& error) {
    refused = error.what();
  }
  if (refused) {
    std::cerr << "flightleak: " << *refused << '\n';
    RunResult rejected;
    rejected.outcome = Outcome::InputRejected;
    rejected.detail = *refused;
    rejected.resultFileName = ClipResultFileName(request.resultFileName);
    return writeJson(rejected, ExitStatus(rejected.outcome));
  }
  const OutputUnit& flowUnit = OutputUnitOf(Quantity::LeakageFlow, units);

  // The checks after the run.
  CheckSettings checks;
  checks.marchLimit = request.maxMarches;
  if (material) {
    checks.viscosityWindow = material->window;
  }
  if (!maxMeltTempText.empty()) {
    const QuantityReading limit =
        ReadQuantity(Quantity::Temperature, maxMeltTempText, separator, "--max-melt-temp");
    if (!limit.value) {
      std::cerr << "flightleak: " << limit.message << '\n';
      return 2;
    }
    checks.maxMeltTemp = limit.value;
  }

  CatchStopSignals();
  TerminalView view;
  RunResult result = RunCalculation(request, view);
  if (result.outcome != Outcome::InputRejected) {
    ApplyChecks(result.cases, result.inputs, checks);
    PrintWarnings(result.cases);
  }

  for (const CaseResult& c : result.cases) {
    if (!c.converged) {
      continue;
    }
    summary << (c.adiabatic ? "Case 1 (adiabatic flight):  " : "Case 2 (isothermal flight): ")
            << "leakage flow "
            << FloatText(flowUnit.Apply(c.leakageFlow), FloatKind::General, 6,
                         kNoLeastExponentDigits, separator)
            << " " << flowUnit.label << " of flight, " << c.marches
            << (c.marches == 1 ? " march" : " marches") << '\n';
    summary << NumbersLine(result.inputs, c, separator) << '\n';
  }
  if (result.outcome == Outcome::Completed) {
    summary << "Results written to " << PrintableFileName(result.resultFileName) << '\n';
  }
  if (result.outcome == Outcome::Interrupted) {
    std::cerr << "flightleak: " << result.detail << '\n';
  }
  summary.flush();

  // The accuracy estimate, after the results file is complete.
  if (refine && !result.cases.empty() && result.cases.front().converged) {
    RefinementOptions refineOptions;
    refineOptions.bounds = request.bounds;
    refineOptions.cancel = &gCancelRun;
    refineOptions.maxMarches = std::max(refineOptions.maxMarches, request.maxMarches);
    refinement = RefineCalculation(result.inputs, result.cases, refineOptions);
    summary << RefinementText(*refinement);
    summary.flush();
  }

  int status = ExitStatus(result.outcome);
  if (gStopSignal != 0 && (result.outcome == Outcome::Interrupted || refinement)) {
    // Interrupted, in the calculation or in the accuracy estimate after it.
    status = 128 + static_cast<int>(gStopSignal);
  }
  status = writeJson(result, status);
  if (!plotsFolder.empty()) {
    status = WriteRunFigures(result, request, plotsFolder, status, jsonPath == "-");
  }
  return status;
}

}  // namespace flightleak::cli
