// `flightleak fit`: the six coefficients of the viscosity model from measured
// points or from a model that a material database gives.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/MessageText.h"
#include "cli/Subcommands.h"
#include "materials/Material.h"
#include "materials/Units.h"
#include "materials/ViscosityFit.h"

namespace {

using namespace flightleak;

// "A:B" as a range of `quantity`; each end may carry a unit.
std::pair<double, double> ReadRange(const std::string& text, Quantity quantity,
                                    const char* option) {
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
  if (!(*low.value <= *high.value)) {
    throw FitError(std::string(option) + ": " + QuotedText(text) +
                   ": the low end is above the high end");
  }
  return {*low.value, *high.value};
}

std::string Coefficient(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "% .10g", value);
  return text;
}

std::string Percent(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3g %%", 100.0 * value);
  return text;
}

// Writes `text` to `path`, "-" for standard output; false when it failed.
bool WriteOut(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::cout << text << std::flush;
    return static_cast<bool>(std::cout);
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

namespace flightleak::cli {

int FitMain(int argc, char** argv) {
  CLI::App app{
      "flightleak fit - the six coefficients of the viscosity model ln eta = a0 + a1 L + a11 L^2 "
      "+ a2 T + a22 T^2 + a12 L T (eta in gf.s/cm2, L = ln(shear rate in 1/s), T in degC) from "
      "measured points or from a Cross-WLF, Carreau-Yasuda or power-law model, by weighted "
      "linear least squares of ln eta.",
      "flightleak fit"};
  std::string pointsPath, crossWlf, carreauYasuda, powerLaw;
  std::string temperatureRange, shearRateRange, outputPath, jsonPath, name;
  CLI::Option* points =
      app.add_option("--points", pointsPath,
                     "CSV of measured points with the header temperature_C,shear_rate_1_s,"
                     "viscosity_Pa_s (other units by other suffixes: temperature_K, "
                     "temperature_F, shear_rate_1_min, viscosity_mPa_s, viscosity_poise, ...; "
                     "an optional weight column)")
          ->type_name("FILE");
  CLI::Option* cross =
      app.add_option("--cross-wlf", crossWlf,
                     "Cross-WLF parameters in SI units: n=,tau= (Pa),d1= (Pa.s),d2= (K),d3= "
                     "(K/Pa, optional),a1=,a2= (K)")
          ->type_name("PARAMS");
  CLI::Option* carreau =
      app.add_option("--carreau-yasuda", carreauYasuda,
                     "Carreau-Yasuda parameters in SI units: eta0= (Pa.s),lambda= (s),a=,n=,"
                     "eta_inf= (Pa.s, optional) and a shift: e= (J/mol),tref= (K) for "
                     "Arrhenius or c1=,c2= (K),tref= (K) for WLF")
          ->type_name("PARAMS");
  CLI::Option* power =
      app.add_option("--power-law", powerLaw,
                     "power-law parameters in SI units: m= (Pa.s^n),n=,b= (1/K),t0= (K), "
                     "eta = m exp(-b (T - t0)) rate^(n-1)")
          ->type_name("PARAMS");
  points->excludes(cross)->excludes(carreau)->excludes(power);
  cross->excludes(carreau)->excludes(power);
  carreau->excludes(power);
  CLI::Option* tRange =
      app.add_option("--temperature-range", temperatureRange,
                     "window of a model fit, LOW:HIGH in degC (or with units: 400K:500K)")
          ->type_name("A:B");
  CLI::Option* gRange =
      app.add_option("--shear-rate-range", shearRateRange, "window of a model fit, LOW:HIGH in 1/s")
          ->type_name("A:B");
  app.add_option("-o,--output", outputPath, "write a material file with the coefficients")
      ->type_name("FILE");
  app.add_option("--name", name, "name of the material in the material file")->type_name("TEXT");
  app.add_option("--json", jsonPath,
                 "write the coefficients and the errors as JSON to this file, '-' for standard "
                 "output (then nothing else goes there)")
      ->type_name("PATH");

  try {
    app.parse(argc, argv);
    const bool model = cross->count() + carreau->count() + power->count() > 0;
    if (points->count() == 0 && !model) {
      throw CLI::ValidationError(
          "one of --points, --cross-wlf, --carreau-yasuda or --power-law is needed");
    }
    if (model && (tRange->count() == 0 || gRange->count() == 0)) {
      throw CLI::ValidationError("a model fit needs --temperature-range and --shear-rate-range");
    }
    if (!model && (tRange->count() > 0 || gRange->count() > 0)) {
      throw CLI::ValidationError(
          "the window of a points fit is the span of its points: no ranges with --points");
    }
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }

  ViscosityFit fit;
  std::string from;
  try {
    std::vector<ViscosityPoint> data;
    if (points->count() > 0) {
      data = ReadViscosityPointsFile(pointsPath);
      from = "points of " + pointsPath;
    } else {
      ViscosityModelKind kind = ViscosityModelKind::PowerLaw;
      std::string parameters = powerLaw;
      from = "power law " + powerLaw;
      if (cross->count() > 0) {
        kind = ViscosityModelKind::CrossWlf;
        parameters = crossWlf;
        from = "Cross-WLF " + crossWlf;
      } else if (carreau->count() > 0) {
        kind = ViscosityModelKind::CarreauYasuda;
        parameters = carreauYasuda;
        from = "Carreau-Yasuda " + carreauYasuda;
      }
      const auto [tLow, tHigh] =
          ReadRange(temperatureRange, Quantity::Temperature, "--temperature-range");
      const auto [gLow, gHigh] =
          ReadRange(shearRateRange, Quantity::ShearRate, "--shear-rate-range");
      if (!(gLow > 0.0)) {
        throw FitError("--shear-rate-range: the shear rates must be above zero");
      }
      data = SampleModel(kind, ParseModelParameters(parameters, ModelParameterNames(kind)),
                         ViscosityWindow{tLow, tHigh, gLow, gHigh});
      from += " over " + temperatureRange + " degC and " + shearRateRange + " 1/s";
    }
    fit = FitViscosityModel(data);
  } catch (const std::runtime_error& error) {
    std::cerr << "flightleak fit: " << error.what() << '\n';
    return 2;
  }

  for (const std::string& note : fit.notes) {
    std::cerr << "flightleak fit: note: " << note << '\n';
  }
  for (const std::string& warning : fit.warnings) {
    std::cerr << "flightleak fit: warning: " << warning << '\n';
  }

  const ViscosityCoefficients& c = fit.coefficients;
  const ViscosityWindow& w = fit.window;
  if (jsonPath != "-") {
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
        << "Window: " << w.temperatureMin << " to " << w.temperatureMax << " degC, "
        << w.shearRateMin << " to " << w.shearRateMax << " 1/s\n"
        << "Largest relative error of eta: " << Percent(fit.maxRelativeError) << "\n"
        << "RMS relative error of eta:     " << Percent(fit.rmsRelativeError) << "\n";
    std::cout << out.str();
  }

  if (!outputPath.empty()) {
    Material material;
    material.name = name.empty() ? "Fitted melt" : name;
    material.source = "flightleak fit: " + from;
    material.viscosity = c;
    material.window = w;
    if (!WriteOut(outputPath, MaterialText(material))) {
      std::cerr << "flightleak fit: could not write " << outputPath << '\n';
      return 3;
    }
    if (jsonPath != "-" && outputPath != "-") {
      std::cout << "Material file written to " << outputPath << '\n';
    }
  }
  if (!jsonPath.empty()) {
    const nlohmann::json json = {{"a0", c.a0},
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
    if (!WriteOut(jsonPath, json.dump(1) + "\n")) {
      std::cerr << "flightleak fit: could not write " << jsonPath << '\n';
      return 3;
    }
  }
  return 0;
}

}  // namespace flightleak::cli
