// `flightleak fit`: the six coefficients of the viscosity model from measured
// points or from a model that a material database gives.
#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "base/MessageText.h"
#include "base/OutputFile.h"
#include "cli/CommonOptions.h"
#include "cli/HelpFormatter.h"
#include "cli/Subcommands.h"
#include "materials/Material.h"
#include "materials/Units.h"
#include "materials/ViscosityFit.h"

namespace {

using namespace flightleak;

// "A:B" as a range of `quantity`; each end may carry a unit.
std::pair<double, double> ReadRange(const std::string& text, Quantity quantity,
                                    const char* option) {
  // Exactly one colon is accepted: "400K:500K" splits into "400K" and "500K", while "400K" and
  // "1:2:3" are refused.
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    throw FitError(std::string(option) + ": " + QuotedText(text) + " is not a range LOW:HIGH");
  }
  const QuantityReading low = ReadQuantity(quantity, text.substr(0, colon), '.', option);
  const QuantityReading high = ReadQuantity(quantity, text.substr(colon + 1), '.', option);
  if (!low.value) {
    throw FitError(low.message);
  }
  if (!high.value) {
    throw FitError(high.message);
  }
  // The values as read are compared, not their text. The negated test also refuses a NaN, and
  // equal ends pass, so 200:200 is a valid range.
  if (!(*low.value <= *high.value)) {
    throw FitError(std::string(option) + ": " + QuotedText(text) +
                   ": the low end is above the high end");
  }
  return {*low.value, *high.value};
}

std::string Coefficient(double value) {
  // The blank in the format reserves a column for the sign, so 1.5 prints as " 1.5" under "-1.5".
  // Ten significant digits with sign, point and exponent stay far below 40 characters.
  char text[40];
  std::snprintf(text, sizeof text, "% .10g", value);
  return text;
}

// Takes a fraction: 0.01234 prints as "1.23 %".
std::string Percent(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3g %%", 100.0 * value);
  return text;
}

// Writes `text` to `path`, "-" for standard output; the error text, empty
// when it was written. A file is replaced whole (base/OutputFile.h).
std::string WriteOut(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::cout << text;
    return StandardOutputWritten() ? std::string() : std::string("could not write standard output");
  }
  return WriteWholeOutputFile(path, text);
}

// What the fit's command line asked for.
struct FitArguments {
  // CLI11 writes the option values into these strings through references, so the object must stay
  // in place until the parse is done. Ranges and parameters are kept as typed; SampleModelOf reads
  // them later.
  std::string pointsPath, crossWlf, carreauYasuda, powerLaw;
  std::string temperatureRange, shearRateRange, outputPath, jsonPath, name;
  bool fromPoints = false;  // --points given, else one of the models
  // PowerLaw also stands when nothing else was set: ParseFitArguments assigns the other two kinds
  // only. With `fromPoints` set, the value is not read.
  ViscosityModelKind model = ViscosityModelKind::PowerLaw;
};

// The options of the data to fit, each excluding the others: --points and
// the three models. Returns them in that order.
std::array<CLI::Option*, 4> AddDataOptions(CLI::App& app, FitArguments& a) {
  CLI::Option* points =
      app.add_option("--points", a.pointsPath,
                     "CSV of measured points with the header temperature_C,shear_rate_1_s,"
                     "viscosity_Pa_s (other units by other suffixes: temperature_K, "
                     "temperature_F, shear_rate_1_min, viscosity_mPa_s, viscosity_poise, ...; "
                     "an optional weight column)")
          ->type_name("FILE");
  CLI::Option* cross =
      app.add_option("--cross-wlf", a.crossWlf,
                     "Cross-WLF parameters in SI units: n=,tau= (Pa),d1= (Pa.s),d2= (K),d3= "
                     "(K/Pa, optional),a1=,a2= (K)")
          ->type_name("PARAMS");
  CLI::Option* carreau =
      app.add_option("--carreau-yasuda", a.carreauYasuda,
                     "Carreau-Yasuda parameters in SI units: eta0= (Pa.s),lambda= (s),a=,n=,"
                     "eta_inf= (Pa.s, optional) and a shift: e= (J/mol),tref= (K) for "
                     "Arrhenius or c1=,c2= (K),tref= (K) for WLF")
          ->type_name("PARAMS");
  CLI::Option* power =
      app.add_option("--power-law", a.powerLaw,
                     "power-law parameters in SI units: m= (Pa.s^n),n=,b= (1/K),t0= (K), "
                     "eta = m exp(-b (T - t0)) rate^(n-1)")
          ->type_name("PARAMS");
  // CLI11 records an exclusion on both options, so each of the six pairs is declared once. The
  // help shows the pairs as "not with ...".
  points->excludes(cross)->excludes(carreau)->excludes(power);
  cross->excludes(carreau)->excludes(power);
  carreau->excludes(power);
  return {points, cross, carreau, power};
}

constexpr char kFitDescription[] =
    "flightleak fit - the six coefficients of the viscosity model ln eta = a0 + a1 L + a11 L^2 "
    "+ a2 T + a22 T^2 + a12 L T (eta in gf.s/cm2, L = ln(shear rate in 1/s), T in degC) from "
    "measured points or from a Cross-WLF, Carreau-Yasuda or power-law model, by weighted "
    "linear least squares of ln eta.";

// The options whose presence the parse checks.
struct FitOptions {
  // The pointers belong to the CLI::App and are valid only as long as it lives. Both the return of
  // AddFitOptions and the unpacking in ParseFitArguments go by position, and since the members
  // share one type, a swapped pair would still compile.
  CLI::Option* points;
  CLI::Option* cross;
  CLI::Option* carreau;
  CLI::Option* power;
  CLI::Option* tRange;
  CLI::Option* gRange;
  CLI::Option* output;
  CLI::Option* json;
};

// Declares the options of `flightleak fit` in `app`, bound to `a`.
FitOptions AddFitOptions(CLI::App& app, FitArguments& a) {
  const auto [points, cross, carreau, power] = AddDataOptions(app, a);
  CLI::Option* tRange =
      app.add_option("--temperature-range", a.temperatureRange,
                     "window of a model fit, LOW:HIGH in degC (or with units: 400K:500K)")
          ->type_name("A:B");
  CLI::Option* gRange = app.add_option("--shear-rate-range", a.shearRateRange,
                                       "window of a model fit, LOW:HIGH in 1/s")
                            ->type_name("A:B");
  CLI::Option* output =
      app.add_option("-o,--output", a.outputPath, "write a material file with the coefficients")
          ->type_name("FILE");
  // Not returned in FitOptions, because nothing depends on its presence: an empty name gets a
  // default in WriteFit.
  app.add_option("--name", a.name, "name of the material in the material file")->type_name("TEXT");
  CLI::Option* json =
      app.add_option("--json", a.jsonPath,
                     "write the coefficients and the errors as JSON to this file, '-' for "
                     "standard output (then nothing else goes there)")
          ->type_name("PATH");
  return {points, cross, carreau, power, tRange, gRange, output, json};
}

// Reads the command line into `a`. Returns the exit status when it ends the
// program here: 0 for --help, 1 for a usage error.
std::optional<int> ParseFitArguments(int argc, char** argv, FitArguments& a) {
  CLI::App app{kFitDescription, "flightleak fit"};
  flightleak::cli::UseHelpFormatter(app);
  const auto [points, cross, carreau, power, tRange, gRange, output, json] = AddFitOptions(app, a);
  try {
    // The checks after the parse throw CLI::ValidationError inside the same try, so a missing
    // range ends in ParseFailureStatus just as an unknown option does.
    app.parse(argc, argv);
    // The exclusions have already refused two data options together, so at this point at most one
    // of the four is present.
    const bool model = cross->count() + carreau->count() + power->count() > 0;
    if (points->count() == 0 && !model) {
      throw CLI::ValidationError(
          "one of --points, --cross-wlf, --carreau-yasuda or --power-law is needed");
    }
    if (model && (tRange->count() == 0 || gRange->count() == 0)) {
      throw CLI::ValidationError("a model fit needs --temperature-range and --shear-rate-range");
    }
    // Without a model the previous check has made sure that --points is there, so the message can
    // name it.
    if (!model && (tRange->count() > 0 || gRange->count() > 0)) {
      throw CLI::ValidationError(
          "the window of a points fit is the span of its points: no ranges with --points");
    }
    // An explicit empty name such as -o "" has to be refused here, since the code below takes an
    // empty path to mean that the option was not given.
    for (const auto& [option, path] : {std::pair{output, &a.outputPath}, {json, &a.jsonPath}}) {
      if (option->count() > 0 && path->empty()) {
        throw CLI::ValidationError(option->get_name(), "the file name is empty");
      }
    }
    std::vector<NamedOutput> outputs;
    if (!a.outputPath.empty()) {
      outputs.push_back({"-o", a.outputPath});
    }
    if (!a.jsonPath.empty()) {
      outputs.push_back({"--json", a.jsonPath});
    }
    if (const std::optional<std::string> clash = OutputClash(outputs)) {
      throw CLI::ValidationError(*clash);
    }
    // The points file is the one file the fit reads, the models being given as text on the command
    // line. It is compared with the outputs because WriteOut replaces a file whole.
    if (points->count() > 0) {
      if (const std::optional<std::string> clash =
              InputClash({{"--points", a.pointsPath}}, outputs)) {
        throw CLI::ValidationError(*clash);
      }
    }
  } catch (const CLI::ParseError& e) {
    return cli::ParseFailureStatus(app, e);
  }
  // The option pointers end with `app` when this function returns, so what they tell about the
  // source of the data is saved in `a`.
  a.fromPoints = points->count() > 0;
  if (cross->count() > 0) {
    a.model = ViscosityModelKind::CrossWlf;
  } else if (carreau->count() > 0) {
    a.model = ViscosityModelKind::CarreauYasuda;
  }
  return std::nullopt;
}

// The points of a model fit: the model sampled over the window. `from` says
// where they came from. Throws std::runtime_error.
std::vector<ViscosityPoint> SampleModelOf(const FitArguments& a, std::string& from) {
  // Starts from the power law, the default of FitArguments::model, and the branches replace both
  // texts for the other two kinds.
  std::string parameters = a.powerLaw;
  from = "power law " + a.powerLaw;
  if (a.model == ViscosityModelKind::CrossWlf) {
    parameters = a.crossWlf;
    from = "Cross-WLF " + a.crossWlf;
  } else if (a.model == ViscosityModelKind::CarreauYasuda) {
    parameters = a.carreauYasuda;
    from = "Carreau-Yasuda " + a.carreauYasuda;
  }
  const auto [tLow, tHigh] =
      ReadRange(a.temperatureRange, Quantity::Temperature, "--temperature-range");
  const auto [gLow, gHigh] = ReadRange(a.shearRateRange, Quantity::ShearRate, "--shear-rate-range");
  // The fitted model uses the logarithm of the shear rate, which has no value at zero. ReadRange
  // has put the low end at or below the high end, so testing the low end covers both.
  if (!(gLow > 0.0)) {
    throw FitError("--shear-rate-range: the shear rates must be above zero");
  }
  from += " over " + a.temperatureRange + " degC and " + a.shearRateRange + " 1/s";
  return SampleModel(a.model, ParseModelParameters(parameters, ModelParameterNames(a.model)),
                     ViscosityWindow{tLow, tHigh, gLow, gHigh});
}

// The fit as a person reads it.
std::string FitText(const ViscosityFit& fit, const std::string& from) {
  const ViscosityCoefficients& c = fit.coefficients;
  const ViscosityWindow& w = fit.window;
  std::ostringstream out;
  out << "Viscosity model fitted to " << fit.points << " points (" << from << ")\n"
      << "ln eta = a0 + a1 L + a11 L^2 + a2 T + a22 T^2 + a12 L T, eta in gf.s/cm2, "
         "L = ln(shear rate in 1/s), T in degC\n"
      << "  A0  = " << Coefficient(c.a0) << "\n"
      << "  A1  = " << Coefficient(c.a1) << "\n"
      << "  A11 = " << Coefficient(c.a11) << "\n"
      << "  A2  = " << Coefficient(c.a2) << "\n"
      << "  A22 = " << Coefficient(c.a22) << "\n"
      << "  A12 = " << Coefficient(c.a12) << "\n"
      << "Window: " << w.temperatureMin << " to " << w.temperatureMax << " degC, " << w.shearRateMin
      << " to " << w.shearRateMax << " 1/s\n"
      << "Largest relative error of eta: " << Percent(fit.maxRelativeError) << "\n"
      << "RMS relative error of eta:     " << Percent(fit.rmsRelativeError) << "\n";
  return out.str();
}

// The fit as JSON.
nlohmann::json FitJson(const ViscosityFit& fit) {
  const ViscosityCoefficients& c = fit.coefficients;
  const ViscosityWindow& w = fit.window;
  // nlohmann::json makes an object of a braced list when every element is a pair that starts with
  // a string, else an array. So "window" is an object, while its two ranges are arrays of two
  // numbers. The errors stay fractions here: 0.012 in the JSON is "1.2 %" in FitText.
  return {{"a0", c.a0},
          {"a1", c.a1},
          {"a11", c.a11},
          {"a2", c.a2},
          {"a22", c.a22},
          {"a12", c.a12},
          {"max_rel_error", fit.maxRelativeError},
          {"rms_rel_error", fit.rmsRelativeError},
          {"points", fit.points},
          {"window",
           {{"temperature_C", {w.temperatureMin, w.temperatureMax}},
            {"shear_rate_1_s", {w.shearRateMin, w.shearRateMax}}}},
          {"notes", fit.notes},
          {"warnings", fit.warnings}};
}

// The notes, the warnings, the text, the material file and the JSON of a
// fit. Returns the exit status: 0, or 3 when a file was not written.
int WriteFit(const ViscosityFit& fit, const std::string& from, const FitArguments& a) {
  // Notes and warnings go to standard error, so that a material file or JSON sent to standard
  // output with "-" is not mixed with them.
  for (const std::string& note : fit.notes) {
    std::cerr << "flightleak fit: note: " << note << '\n';
  }
  for (const std::string& warning : fit.warnings) {
    std::cerr << "flightleak fit: warning: " << warning << '\n';
  }
  // The readable text is left out as soon as either output is standard output; that stream then
  // carries just the file's content.
  if (a.jsonPath != "-" && a.outputPath != "-") {
    std::cout << FitText(fit, from);
  }
  if (!a.outputPath.empty()) {
    Material material;
    material.name = a.name.empty() ? "Fitted melt" : a.name;
    material.source = "flightleak fit: " + from;
    material.viscosity = fit.coefficients;
    material.window = fit.window;
    // The material file comes before the JSON. When it fails the JSON is not attempted, but a
    // material file already written stays when the JSON fails after it.
    if (const std::string failure = WriteOut(a.outputPath, MaterialText(material));
        !failure.empty()) {
      std::cerr << "flightleak fit: " << failure << '\n';
      return 3;
    }
    if (a.jsonPath != "-" && a.outputPath != "-") {
      std::cout << "Material file written to " << a.outputPath << '\n';
    }
  }
  if (!a.jsonPath.empty()) {
    if (const std::string failure = WriteOut(a.jsonPath, FitJson(fit).dump(1) + "\n");
        !failure.empty()) {
      std::cerr << "flightleak fit: " << failure << '\n';
      return 3;
    }
  }
  // Catches a failure of the text printed above, which goes to std::cout directly and not through
  // WriteOut.
  if (!StandardOutputWritten()) {
    std::cerr << "flightleak fit: could not write standard output\n";
    return 3;
  }
  return 0;
}

}  // namespace

namespace flightleak::cli {

// Nothing is parsed here; `arguments` exists only because the options need variables to bind to.
// The app and its options end with the call, so a visitor must copy what it wants to keep.
void VisitFitOptions(const OptionVisitor& visit) {
  FitArguments arguments;
  CLI::App app{kFitDescription, "flightleak fit"};
  AddFitOptions(app, arguments);
  visit(app);
}

// The exit status tells the stages apart: 0 or 1 from the command line, 2 when the data cannot be
// read or fitted, 3 when an output cannot be written.
int FitMain(int argc, char** argv) {
  FitArguments arguments;
  if (const std::optional<int> status = ParseFitArguments(argc, argv, arguments)) {
    return *status;
  }
  ViscosityFit fit;
  std::string from;
  try {
    std::vector<ViscosityPoint> data;
    if (arguments.fromPoints) {
      data = ReadViscosityPointsFile(arguments.pointsPath);
      from = "points of " + arguments.pointsPath;
    } else {
      data = SampleModelOf(arguments, from);
    }
    // Measured points and sampled models meet here: from this line on both take the same path, and
    // only `from` still tells the source.
    fit = FitViscosityModel(data);
  } catch (const std::runtime_error& error) {
    std::cerr << "flightleak fit: " << error.what() << '\n';
    return 2;
  }
  return WriteFit(fit, from, arguments);
}

}  // namespace flightleak::cli
