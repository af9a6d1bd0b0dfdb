// The single run of the command line. One option per input, taking the text
// a user would type in the window; the same run command as the window.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>

#include "app/InputReading.h"
#include "app/ResultJson.h"
#include "app/RunCommand.h"
#include "cli/Subcommands.h"
#include "materials/JsonUnits.h"
#include "materials/Material.h"
#include "materials/RunInputs.h"
#include "materials/Units.h"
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

  app.footer(
      "Every input takes an optional unit after its number (0.1mm, \"5 MPa\", 200degC, "
      "473.15K, 0.18W/m/K, 1.5/s = 90 rpm); without one, the unit in its description. The "
      "results file always shows the units of its description.");

  RunRequest request = DefaultRunRequest();
  std::array<CLI::Option*, kInputCount> inputOptions{};
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    const InputField& field = kInputFields[k];
    // The captions of the process inputs carry their units.
    const std::string description =
        field.editable ? std::string(field.caption)
                       : std::string("viscosity coefficient ") + field.caption + " (dimensionless)";
    inputOptions[k] =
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

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a usage error with 1.
    return app.exit(e) == 0 ? 0 : 1;
  }

  request.decimalSeparator = DecimalSeparatorFromEnvironment();

  // Units and the material: refused like a bad text, before anything is
  // written.
  const UnitSystem units = UnitSystemFromName(unitsName).value_or(UnitSystem::Report);
  TypedInputs typed{};
  for (std::size_t k = 0; k < kInputCount; ++k) {
    typed[k] = inputOptions[k]->count() > 0;
  }
  std::optional<Material> material;  // its window is where its coefficients hold
  try {
    (void)OutputUnitOf(Quantity::LeakageFlow, units);
    if (!materialPath.empty() || app.count("--material") > 0) {
      material = ReadMaterialFile(FindMaterialFile(materialPath));
      ApplyMaterial(request, *material, typed);
    }
  } catch (const std::runtime_error& error) {
    std::cerr << "flightleak: " << error.what() << '\n';
    return 2;
  }
  if (const std::optional<std::string> refused = ConvertTypedUnits(request, typed)) {
    std::cerr << "flightleak: " << *refused << '\n';
    return 2;
  }
  const OutputUnit& flowUnit = OutputUnitOf(Quantity::LeakageFlow, units);

  TerminalView view;
  const RunResult result = RunCalculation(request, view);

  for (const CaseResult& c : result.cases) {
    if (!c.converged) {
      continue;
    }
    std::cout << (c.adiabatic ? "Case 1 (adiabatic flight):  " : "Case 2 (isothermal flight): ")
              << "leakage flow "
              << FloatText(flowUnit.Apply(c.leakageFlow), FloatKind::General, 6, 99,
                           request.decimalSeparator)
              << " " << flowUnit.label << " of flight, " << c.marches
              << (c.marches == 1 ? " march" : " marches") << '\n';
  }
  if (result.outcome == RunOutcome::Completed) {
    std::cout << "Results written to " << result.resultFileName << '\n';
  }

  if (!jsonPath.empty()) {
    nlohmann::json json = RunResultJson(request, result);
    ConvertRunJsonUnits(json, units);
    if (material) {
      json["material"] = MaterialJson(*material);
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
