/*
 * Fits ln viscosity as a quadratic in ln shear rate and temperature, mixed term included, by
 * weighted least squares. The points come either from CSV text, converted to the program's units
 * as it is read, or from sampling a Cross-WLF, Carreau-Yasuda or power-law model on a grid; both
 * routes yield the same kind of list, which the fit takes. For the second route the parameter text
 * is parsed first, against the names the model accepts. The fit solves in scaled variables,
 * converts the coefficients back, then measures its errors and tests its own behaviour over the
 * window of the points. Bad input is thrown as FitError, while a UnitLibraryError passes through
 * unchanged.
 */
#include "materials/ViscosityFit.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/CsvText.h"
#include "base/InputFile.h"
#include "base/InputReading.h"
#include "base/MessageText.h"
#include "base/PhysicalInputs.h"
#include "base/TextStart.h"
#include "materials/Units.h"
#include "solver/ViscosityModel.h"

namespace flightleak {

namespace {

// Four significant digits for messages: 1234.56 reads "1235". Where the rounding could contradict
// the message, ExactNumber is used instead.
std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

std::string Place(double temperature, double shearRate) {
  return Number(temperature) + " degC and " + Number(shearRate) + " 1/s";
}

// Midpoint and half-width of a range, the half-width 1 for a single value.
struct Scaling {
  long double centre = 0.0L;
  long double scale = 1.0L;
};
// Dividing by the half-width after subtracting the centre maps the range onto [-1, 1]: 180 to 220
// gives centre 200 and scale 20, so 210 becomes 0.5. For a single value the scale of 1 avoids a
// division by zero and the scaled variable is 0.
Scaling ScalingOf(double low, double high) {
  Scaling s;
  s.centre = (static_cast<long double>(low) + high) / 2.0L;
  const long double half = (static_cast<long double>(high) - low) / 2.0L;
  s.scale = half > 0.0L ? half : 1.0L;
  return s;
}

// Strips spaces and tabs only, not line ends. The result is a view into the caller's text and must
// not outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// `model` is the text that opens the error message; the callers pass the option's name, so the
// message reads like "--power-law needs n=...".
double Required(const ModelParameters& p, const char* key, const char* model) {
  const auto it = p.find(key);
  if (it == p.end()) {
    throw FitError(std::string(model) + " needs " + key + "=...");
  }
  return it->second;
}

double Optional(const ModelParameters& p, const char* key, double fallback) {
  const auto it = p.find(key);
  return it == p.end() ? fallback : it->second;
}

constexpr long double kZeroCelsius = 273.15L;       // K
constexpr long double kGasConstant = 8.314462618L;  // J/(mol.K)

// The local flow index of a fit carries the rounding of the least squares
// (a power law with n = 1 comes back as 1 + 1e-15): values within this of
// the ends of (0, 1] count as at the end.
constexpr long double kFlowIndexTolerance = 1e-9L;

// `value` with as many digits as it takes to read back as itself, at least
// four: a temperature a hair below -273.15 must not read as -273.1.
std::string ExactNumber(double value) {
  char text[40];
  // Seventeen significant digits reproduce every finite double, so the loop ends with an exact
  // text at the latest there. For -273.15 four digits give -273.1, which reads back differently;
  // five give -273.15 and stop the loop.
  for (int digits = 4; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) {
      break;
    }
  }
  return text;
}

// The tail of a sentence: callers put the point, line or window in front of it.
std::string AboveAbsoluteZero(double temperature) {
  return ExactNumber(temperature) + " degC is at or below absolute zero (-273.15 degC, 0 K)";
}

}  // namespace

// The model is ln eta = a0 + a1 L + a11 L^2 + a2 T + a22 T^2 + a12 L T with L = ln(shear rate),
// natural logarithms throughout. It is linear in the coefficients, so one linear solve suffices,
// without iteration or starting values.
ViscosityFit FitViscosityModel(const std::vector<ViscosityPoint>& points) {
  ViscosityFit fit;
  fit.points = points.size();
  if (points.empty()) {
    throw FitError("there are no points to fit");
  }
  // The sets count distinct levels and, being sorted, give the window from their ends. Values are
  // compared exactly: 200 and 200.001 degC are two temperatures.
  std::set<double> temperatures;
  std::set<double> shearRates;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const ViscosityPoint& p = points[k];
    // The comparisons are written negated so that NaN, which compares false with everything, is
    // refused too. Zero or negative rates and viscosities must stop here because their logarithms
    // are taken below.
    if (!std::isfinite(p.temperature) || !(p.shearRate > 0.0) || !std::isfinite(p.shearRate) ||
        !(p.viscosity > 0.0) || !std::isfinite(p.viscosity) || !(p.weight > 0.0) ||
        !std::isfinite(p.weight)) {
      throw FitError("point " + std::to_string(k + 1) +
                     ": temperature must be finite, shear rate, viscosity and weight above zero");
    }
    if (!(p.temperature > kAbsoluteZeroCelsius)) {
      throw FitError("point " + std::to_string(k + 1) + ": the temperature " +
                     AboveAbsoluteZero(p.temperature));
    }
    temperatures.insert(p.temperature);
    shearRates.insert(p.shearRate);
  }
  fit.window = ViscosityWindow{*temperatures.begin(), *temperatures.rbegin(), *shearRates.begin(),
                               *shearRates.rbegin()};

  // With two temperatures the scaled t is -1 or +1, so t^2 is 1 in every row and its column equals
  // the constant one. Dropping it keeps the other five coefficients determinable.
  const bool fixA22 = temperatures.size() == 2;
  if (fixA22) {
    fit.notes.push_back(
        "the points are at two temperatures only: A22 is fixed at 0 (ln eta linear in T)");
  }
  // Unscaled, the columns 1, T and T^2 are nearly proportional over a narrow range far from zero,
  // which would cost accuracy and blur the rank test below.
  const Scaling t = ScalingOf(fit.window.temperatureMin, fit.window.temperatureMax);
  const Scaling l = ScalingOf(std::log(fit.window.shearRateMin), std::log(fit.window.shearRateMax));

  // Columns: 1, l, l^2, t, l t, and t^2 unless A22 is fixed.
  const Eigen::Index columns = fixA22 ? 5 : 6;
  const Eigen::Index rows = static_cast<Eigen::Index>(points.size());
  Eigen::MatrixXd a(rows, columns);
  Eigen::VectorXd b(rows);
  for (Eigen::Index i = 0; i < rows; ++i) {
    const ViscosityPoint& p = points[static_cast<std::size_t>(i)];
    // Multiplying a row by the root of its weight multiplies its squared residual by the weight: a
    // point of weight 4 counts like four identical points of weight 1.
    const long double root = std::sqrt(static_cast<long double>(p.weight));
    const long double li = (std::log(static_cast<long double>(p.shearRate)) - l.centre) / l.scale;
    const long double ti = (p.temperature - t.centre) / t.scale;
    a(i, 0) = static_cast<double>(root);
    a(i, 1) = static_cast<double>(root * li);
    a(i, 2) = static_cast<double>(root * li * li);
    a(i, 3) = static_cast<double>(root * ti);
    a(i, 4) = static_cast<double>(root * li * ti);
    if (!fixA22) {
      a(i, 5) = static_cast<double>(root * ti * ti);
    }
    // Residuals in ln eta are close to relative errors, so a point at low viscosity counts as much
    // as one at high viscosity.
    b(i) = static_cast<double>(root * std::log(static_cast<long double>(p.viscosity)));
  }

  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
  // Pivots up to 1e-10 of the largest count as zero. The threshold has to be set before rank() is
  // asked, and it also governs solve().
  qr.setThreshold(1e-10);
  // Too few points need no test of their own, since the rank cannot exceed the number of rows. The
  // tests inside only choose the explanation, the plainest cause first: at one temperature the
  // columns with t are all zero, and with two shear rates l^2 equals the constant column.
  if (qr.rank() < columns) {
    std::string reason;
    if (temperatures.size() == 1) {
      reason = "all points are at one temperature";
    } else if (shearRates.size() < 3) {
      reason = "the points need at least three shear rates, they have " +
               std::to_string(shearRates.size());
    } else if (points.size() < static_cast<std::size_t>(columns)) {
      reason = std::to_string(points.size()) + " points cannot determine " +
               std::to_string(columns) + " coefficients";
    } else {
      reason = "the temperatures and shear rates of the points are not independent enough";
    }
    throw FitError(
        "the points cannot determine the coefficients: the least-squares matrix has "
        "rank " +
        std::to_string(qr.rank()) + " of " + std::to_string(columns) + " (" + reason + ")");
  }
  const Eigen::VectorXd beta = qr.solve(b);

  // Back from the scaled variables: l = (L - Lc)/Ls, t = (T - Tc)/Ts.
  const long double b0 = beta(0), b1 = beta(1), b11 = beta(2), b2 = beta(3), b12 = beta(4);
  const long double b22 = fixA22 ? 0.0L : static_cast<long double>(beta(5));
  const long double Lc = l.centre, Ls = l.scale, Tc = t.centre, Ts = t.scale;
  ViscosityCoefficients& c = fit.coefficients;
  // Each square is expanded in L and T and its parts collected. With b11 = -0.2, Lc = 5 and Ls =
  // 2, the term b11 l^2 gives -0.05 to a11, +0.5 to a1 and -1.25 to a0. The scales and centres
  // must be the ones used to fill the matrix.
  c.a11 = static_cast<double>(b11 / (Ls * Ls));
  c.a22 = static_cast<double>(b22 / (Ts * Ts));
  c.a12 = static_cast<double>(b12 / (Ls * Ts));
  c.a1 = static_cast<double>(b1 / Ls - 2.0L * b11 * Lc / (Ls * Ls) - b12 * Tc / (Ls * Ts));
  c.a2 = static_cast<double>(b2 / Ts - 2.0L * b22 * Tc / (Ts * Ts) - b12 * Lc / (Ls * Ts));
  c.a0 = static_cast<double>(b0 - b1 * Lc / Ls + b11 * Lc * Lc / (Ls * Ls) - b2 * Tc / Ts +
                             b22 * Tc * Tc / (Ts * Ts) + b12 * Lc * Tc / (Ls * Ts));

  // The errors are taken from the final coefficients, after conversion and rounding to double, so
  // they include that loss. They are relative to the given viscosity (1.1 for 1.0 is 0.1) and
  // ignore the weights, even though the fit uses them.
  long double sumSquares = 0.0L;
  for (const ViscosityPoint& p : points) {
    const double eta =
        ViscosityModel(c.a0, c.a1, c.a11, c.a2, c.a22, c.a12, p.shearRate, p.temperature);
    const long double relative = static_cast<long double>(eta) / p.viscosity - 1.0L;
    fit.maxRelativeError = std::max(fit.maxRelativeError, static_cast<double>(std::fabs(relative)));
    sumSquares += relative * relative;
  }
  fit.rmsRelativeError = static_cast<double>(std::sqrt(sumSquares / points.size()));
  fit.warnings = ModelWarnings(c, fit.window);
  return fit;
}

// Both tested derivatives are linear in L and T, so their extremes lie at the corners of the
// window, which the grid includes. Each kind of warning is given once, at the first grid point
// that shows it, going up from the lowest temperature and shear rate; this need not be the worst
// place. The window's shear rates must be above zero for the logarithms.
std::vector<std::string> ModelWarnings(const ViscosityCoefficients& c,
                                       const ViscosityWindow& window) {
  constexpr int kLevels = 21;
  std::vector<std::string> warnings;
  bool flowIndexOut = false;
  bool risingWithTemperature = false;
  const long double lMin = std::log(static_cast<long double>(window.shearRateMin));
  const long double lMax = std::log(static_cast<long double>(window.shearRateMax));
  for (int i = 0; i < kLevels; ++i) {
    const long double T = window.temperatureMin + (window.temperatureMax - window.temperatureMin) *
                                                      static_cast<long double>(i) / (kLevels - 1);
    for (int j = 0; j < kLevels; ++j) {
      const long double L = lMin + (lMax - lMin) * static_cast<long double>(j) / (kLevels - 1);
      // The derivatives of ln eta by L and by T. The index is n of the local power law: where d ln
      // eta/dL is -0.7 the viscosity falls as rate^-0.7 and the index is 0.3.
      const long double index = 1.0L + c.a1 + 2.0L * c.a11 * L + c.a12 * T;
      const long double slopeT = c.a2 + 2.0L * c.a22 * T + c.a12 * L;
      const double rate = static_cast<double>(std::exp(L));
      // Negated so that an index that is NaN gives a warning as well.
      if (!flowIndexOut && !(index > kFlowIndexTolerance && index <= 1.0L + kFlowIndexTolerance)) {
        flowIndexOut = true;
        warnings.push_back("the local flow index 1 + d ln eta/d ln(shear rate) is " +
                           Number(static_cast<double>(index)) + " at " +
                           Place(static_cast<double>(T), rate) + ", outside (0, 1]");
      }
      if (!risingWithTemperature && slopeT > 0.0L) {
        risingWithTemperature = true;
        warnings.push_back("the viscosity rises with temperature at " +
                           Place(static_cast<double>(T), rate) +
                           " (d ln eta/dT = " + Number(static_cast<double>(slopeT)) + " 1/degC)");
      }
    }
  }
  return warnings;
}

// Blank lines and lines starting with '#' are skipped anywhere; the first other line is the
// header, and its names decide the order and units of the columns. Temperatures are checked here,
// so that the message can name the line; the signs of the other values are left to
// FitViscosityModel. A header without rows gives an empty list, which the fit refuses.
std::vector<ViscosityPoint> ParseViscosityPoints(std::string_view text, std::string_view origin) {
  text = WithoutUtf8Bom(text);  // as a spreadsheet program may save it
  struct Column {
    const char* name;
    const char* unit;  // UDUNITS-2 spelling
    int role;          // 0 temperature, 1 shear rate, 2 viscosity, 3 weight
  };
  // Names are matched exactly, including case. A role indexes kTargets, columnOf, conversion and
  // values alike, so these must keep one order.
  static constexpr Column kColumns[] = {
      {"temperature_C", "degC", 0},
      {"temperature_K", "K", 0},
      {"temperature_F", "degF", 0},
      {"shear_rate_1_s", "1/s", 1},
      {"shear_rate_1_min", "1/min", 1},
      {"viscosity_Pa_s", "Pa.s", 2},
      {"viscosity_mPa_s", "mPa.s", 2},
      {"viscosity_kPa_s", "kPa.s", 2},
      {"viscosity_poise", "poise", 2},
      {"viscosity_cP", "centipoise", 2},
      {"viscosity_gf_s_cm2", "gf.s/cm2", 2},
      {"viscosity_lbf_s_in2", "lbf.s/in2", 2},
      {"weight", "1", 3},
  };
  // The program's units, by role, in which ViscosityPoint holds its values.
  static constexpr const char* kTargets[] = {"degC", "1/s", "gf.s/cm2", "1"};

  const std::vector<std::string_view> lines = CsvLines(text, false);
  // The fields of a line, each without its surrounding blanks.
  const auto split = [](std::string_view line) {
    std::vector<std::string> fields = SplitCsvLine(line);
    for (std::string& field : fields) {
      // Trim returns a view into `field` itself, so its text is copied into a new string before
      // `field` is overwritten.
      field = std::string(Trim(field));
    }
    return fields;
  };
  const auto clean = [](std::string_view line) {
    // The carriage return goes first because Trim does not remove it: a line of "  \r" would
    // otherwise not count as blank, and the last field would keep it.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    return Trim(line);
  };
  // Turns a 0-based index into the line number an editor shows: index 0 gives "points.csv:1".
  const auto at = [&](std::size_t line) {
    return std::string(origin) + ":" + std::to_string(line + 1);
  };

  std::size_t row = 0;
  while (row < lines.size() && (clean(lines[row]).empty() || clean(lines[row]).front() == '#')) {
    ++row;
  }
  if (row == lines.size()) {
    throw FitError(std::string(origin) + ": no header line");
  }
  // Per role: the column index and the conversion into the program's unit.
  int columnOf[4] = {-1, -1, -1, -1};
  AffineConversion conversion[4];
  const std::vector<std::string> header = split(clean(lines[row]));
  for (std::size_t k = 0; k < header.size(); ++k) {
    const Column* found = nullptr;
    for (const Column& column : kColumns) {
      if (header[k] == column.name) {
        found = &column;
      }
    }
    if (found == nullptr) {
      throw FitError(at(row) + ": unknown column " + QuotedText(header[k]) +
                     " (temperature_C, shear_rate_1_s, viscosity_Pa_s, weight, or another "
                     "unit suffix as documented)");
    }
    // Two columns of one role are refused even in different units, such as temperature_C with
    // temperature_K. The message shows the name up to its first underscore, "temperature";
    // "weight" has none and is shown whole.
    if (columnOf[found->role] >= 0) {
      throw FitError(at(row) + ": two columns for " +
                     std::string(header[k].substr(0, header[k].find('_'))));
    }
    columnOf[found->role] = static_cast<int>(k);
    // Looked up once for each column, not for each row.
    conversion[found->role] = ConversionBetween(found->unit, kTargets[found->role]);
  }
  // Stops before role 3 because the weight column is optional.
  for (int role = 0; role < 3; ++role) {
    if (columnOf[role] < 0) {
      throw FitError(at(row) +
                     ": the header needs a temperature, a shear-rate and a viscosity column, "
                     "e.g. temperature_C,shear_rate_1_s,viscosity_Pa_s");
    }
  }

  std::vector<ViscosityPoint> points;
  for (++row; row < lines.size(); ++row) {
    const std::string_view line = clean(lines[row]);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::vector<std::string> fields = split(line);
    // Equal counts also guarantee that every index in columnOf is within `fields`.
    if (fields.size() != header.size()) {
      throw FitError(at(row) + ": " + std::to_string(fields.size()) + " fields, the header has " +
                     std::to_string(header.size()));
    }
    // Without a weight column the 1.0 stays, so all points count equally.
    double values[4] = {0.0, 0.0, 0.0, 1.0};
    for (int role = 0; role < 4; ++role) {
      if (columnOf[role] < 0) {
        continue;
      }
      const std::string_view field = fields[static_cast<std::size_t>(columnOf[role])];
      const std::optional<double> number = ParseNumberText(field, '.');
      if (!number) {
        throw FitError(at(row) + ": " + QuotedText(field) + " is not a number");
      }
      // A 60 under shear_rate_1_min becomes 1 1/s, and 473.15 under temperature_K becomes 200
      // degC.
      values[role] = conversion[role].Apply(*number);
      // The limit is tested after conversion, so one test serves all temperature units; the
      // message shows both the text as typed and the value in degC.
      if (role == 0 && !(values[role] > kAbsoluteZeroCelsius)) {
        throw FitError(at(row) + ": " + QuotedText(field) + ": the temperature " +
                       AboveAbsoluteZero(values[role]));
      }
    }
    points.push_back({values[0], values[1], values[2], values[3]});
  }
  return points;
}

std::vector<ViscosityPoint> ReadViscosityPointsFile(const std::filesystem::path& path) {
  std::string text;
  try {
    // A failure to read is rethrown as FitError, so callers handle it like a fault in the
    // contents.
    text = ReadInputFile(path, kMaxPointsFileBytes, "the points file");
  } catch (const InputFileError& error) {
    throw FitError(error.what());
  }
  return ParseViscosityPoints(text, path.string());
}

// Reads "key=value, key=value"; blanks around keys and values are dropped. Empty items are
// skipped, so "n=0.3,,tau=2," is accepted and an empty text gives an empty map. Whether all needed
// keys are present is found out only in ModelViscosityPaS.
ModelParameters ParseModelParameters(std::string_view text,
                                     const std::vector<std::string>& allowed) {
  ModelParameters parameters;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further comma find returns npos, which min turns into the end of the text. `start`
    // then becomes size + 1 and ends the loop, before substr could be called with a start beyond
    // the text.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = Trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) {
      continue;
    }
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      throw FitError(QuotedText(item) + " is not key=value");
    }
    const std::string key(Trim(item.substr(0, equals)));
    const std::string_view valueText = Trim(item.substr(equals + 1));
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      std::string list;
      for (const std::string& name : allowed) {
        list += (list.empty() ? "" : ", ") + name;
      }
      throw FitError("unknown parameter " + QuotedText(key) + " (known: " + list + ")");
    }
    const std::optional<double> value = ParseNumberText(valueText, '.');
    if (!value) {
      throw FitError("parameter " + key + ": " + QuotedText(valueText) + " is not a number");
    }
    // emplace leaves an existing entry alone and reports false, so "n=0.3,n=0.4" is an error
    // instead of the first value silently winning.
    if (!parameters.emplace(key, *value).second) {
      throw FitError("parameter " + key + " is given twice");
    }
  }
  return parameters;
}

// These are the names ParseModelParameters may be given as `allowed`. The lists are static, so the
// returned reference stays valid.
const std::vector<std::string>& ModelParameterNames(ViscosityModelKind kind) {
  static const std::vector<std::string> crossWlf{"n", "tau", "d1", "d2", "d3", "a1", "a2"};
  static const std::vector<std::string> carreauYasuda{"eta0", "lambda", "a",  "n", "eta_inf",
                                                      "e",    "tref",   "c1", "c2"};
  static const std::vector<std::string> powerLaw{"m", "n", "b", "t0"};
  switch (kind) {
    case ViscosityModelKind::CrossWlf:
      return crossWlf;
    case ViscosityModelKind::CarreauYasuda:
      return carreauYasuda;
    case ViscosityModelKind::PowerLaw:
      break;
  }
  return powerLaw;
}

// The temperature comes in degC but the formulas work in kelvin, so d2, tref and t0 must be given
// in kelvin: 200 degC is compared with them as 473.15.
double ModelViscosityPaS(ViscosityModelKind kind, const ModelParameters& p, double temperatureC,
                         double shearRate) {
  const long double T = kZeroCelsius + temperatureC;  // K
  const long double rate = shearRate;
  switch (kind) {
    case ViscosityModelKind::CrossWlf: {
      const char* model = "--cross-wlf";
      const long double n = Required(p, "n", model), tau = Required(p, "tau", model),
                        d1 = Required(p, "d1", model), d2 = Required(p, "d2", model),
                        a1 = Required(p, "a1", model), a2 = Required(p, "a2", model);
      // T* = D2 + D3 p at atmospheric pressure, p = 0: d3 is accepted and
      // has no effect.
      const long double tStar = d2;
      // The exponent is singular where this reaches zero and changes sign below it. With d2 =
      // 373.15 and a2 = 51.6 the limit is 321.55 K, or 48.4 degC.
      const long double denominator = a2 + T - tStar;
      if (!(denominator > 0.0L)) {
        throw FitError("Cross-WLF: " + Number(temperatureC) +
                       " degC is at or below the model's limit d2 - a2");
      }
      const long double eta0 = d1 * std::exp(-a1 * (T - tStar) / denominator);
      // At T = d2 eta0 equals d1. Where eta0 * rate equals tau the power is 1, so the viscosity is
      // half of eta0.
      return static_cast<double>(eta0 / (1.0L + std::pow(eta0 * rate / tau, 1.0L - n)));
    }
    case ViscosityModelKind::CarreauYasuda: {
      const char* model = "--carreau-yasuda";
      const long double eta0 = Required(p, "eta0", model), lambda = Required(p, "lambda", model),
                        a = Required(p, "a", model), n = Required(p, "n", model);
      const long double etaInf = Optional(p, "eta_inf", 0.0);
      const long double tref = Required(p, "tref", model);
      const bool arrhenius = p.count("e") != 0;
      const bool wlf = p.count("c1") != 0 || p.count("c2") != 0;
      // Equal flags mean both shifts or neither. A lone c1 or c2 counts as WLF here and is then
      // refused by Required for the missing partner.
      if (arrhenius == wlf) {
        throw FitError(
            "--carreau-yasuda needs one shift: e=... (Arrhenius) or c1=...,c2=... (WLF)");
      }
      long double shift = 1.0L;
      if (arrhenius) {
        // The shift is 1 at tref. With e = 50000, tref = 473.15 and 220 degC the exponent is about
        // -0.515 and the shift about 0.60. The gas constant makes e a value in J/mol.
        shift = std::exp(Required(p, "e", model) / kGasConstant * (1.0L / T - 1.0L / tref));
      } else {
        const long double c1 = Required(p, "c1", model), c2 = Required(p, "c2", model);
        if (!(c2 + T - tref > 0.0L)) {
          throw FitError("Carreau-Yasuda: " + Number(temperatureC) +
                         " degC is at or below the WLF shift's limit tref - c2");
        }
        // A power of ten, so c1 belongs to the base-10 form of WLF: c1 = 8.86, c2 = 101.6 and 10 K
        // above tref give about 0.16.
        shift = std::pow(10.0L, -c1 * (T - tref) / (c2 + T - tref));
      }
      // The shift acts twice, on the rate inside and on the whole result, so eta_inf is shifted as
      // well: at vanishing rate the viscosity tends to shift * eta0.
      const long double reduced =
          etaInf +
          (eta0 - etaInf) * std::pow(1.0L + std::pow(lambda * shift * rate, a), (n - 1.0L) / a);
      return static_cast<double>(shift * reduced);
    }
    case ViscosityModelKind::PowerLaw: {
      const char* model = "--power-law";
      const long double m = Required(p, "m", model), n = Required(p, "n", model),
                        b = Required(p, "b", model), t0 = Required(p, "t0", model);
      // At t0 the exponential is 1: m = 10000, n = 0.5 and a rate of 100 give 1000.
      return static_cast<double>(m * std::exp(-b * (T - t0)) * std::pow(rate, n - 1.0L));
    }
  }
  // Reached only by a value outside the enumerators; SampleModel refuses the zero.
  return 0.0;
}

// Temperatures are evenly spaced and shear rates evenly spaced in their logarithm: five from 1 to
// 10000 are 1, 10, 100, 1000 and 10000. All points get weight 1, and their viscosities are in the
// program's unit as the fit expects.
std::vector<ViscosityPoint> SampleModel(ViscosityModelKind kind, const ModelParameters& p,
                                        const ViscosityWindow& window, int temperatures,
                                        int shearRates) {
  if (!(window.shearRateMin > 0.0) || !(window.shearRateMin <= window.shearRateMax) ||
      !(window.temperatureMin <= window.temperatureMax)) {
    throw FitError("the window needs low <= high and shear rates above zero");
  }
  if (!(window.temperatureMin > kAbsoluteZeroCelsius)) {
    throw FitError("the window's temperature " + AboveAbsoluteZero(window.temperatureMin));
  }
  const OutputUnit& pascalSeconds = OutputUnitOf(Quantity::Viscosity, UnitSystem::SI);
  // A range of one value gets one level whatever count is asked for, which avoids repeated points.
  const int nT = window.temperatureMin == window.temperatureMax ? 1 : temperatures;
  const int nG = window.shearRateMin == window.shearRateMax ? 1 : shearRates;
  const long double lMin = std::log(static_cast<long double>(window.shearRateMin));
  const long double lMax = std::log(static_cast<long double>(window.shearRateMax));
  std::vector<ViscosityPoint> points;
  for (int i = 0; i < nT; ++i) {
    // The ends are taken as given, not computed, so that rounding, above all exp(log(x)), cannot
    // move the window of a later fit. Testing for the last level first also avoids dividing by
    // zero when nT is 1.
    const double T = i == nT - 1
                         ? window.temperatureMax
                         : static_cast<double>(window.temperatureMin +
                                               (static_cast<long double>(window.temperatureMax) -
                                                window.temperatureMin) *
                                                   i / (nT - 1));
    for (int j = 0; j < nG; ++j) {
      const double rate =
          j == 0
              ? window.shearRateMin
              : (j == nG - 1 ? window.shearRateMax
                             : static_cast<double>(std::exp(lMin + (lMax - lMin) * j / (nG - 1))));
      const double etaSI = ModelViscosityPaS(kind, p, T, rate);
      // Stops zero, negative, NaN and infinite results at the place where they arise, before the
      // fit takes their logarithm.
      if (!(etaSI > 0.0) || !std::isfinite(etaSI)) {
        throw FitError("the model gives no positive finite viscosity at " + Place(T, rate));
      }
      // The models give Pa.s and the points need gf.s/cm2: 98.0665 Pa.s becomes 1.
      const double eta = pascalSeconds.ToProgramUnit(etaSI);
      points.push_back({T, rate, eta, 1.0});
    }
  }
  return points;
}

}  // namespace flightleak
