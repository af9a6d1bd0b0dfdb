#include "trust/Warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>

#include "solver/Method.h"
#include "solver/ViscosityModel.h"

namespace flightleak {

namespace {

using ld = long double;

// Number text for messages: up to `digits` significant digits, '.' as the
// decimal separator.
std::string Num(double value, int digits = 4) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return buffer;
}

using Q = MeasuredQuantity;

// A warning whose message marks its measured numbers.
CaseWarning Warning(std::string code, MeasuredText&& text, int station, int node) {
  CaseWarning w;
  w.code = std::move(code);
  w.measured = text.TakeSpans();
  w.message = text.TakeText();
  w.station = station;
  w.node = node;
  return w;
}

std::string Place(int node, int station) {
  return "node " + std::to_string(node) + ", station " + std::to_string(station);
}

// The nodes and stations of a case's tables (see CaseResult::tableGrid).
int Nodes(const CaseResult& c) {
  return c.tableGrid.value_or(c.grid).nodes();
}
int Stations(const CaseResult& c) {
  return c.tableGrid.value_or(c.grid).stations();
}

int Sign(ld x) {
  return (x > 0) - (x < 0);
}

// The highest temperature of a case's table and where it is.
struct Extreme {
  double value = -INFINITY;
  int node = 0, station = 0;
};

Extreme HighestTemperature(const CaseResult& c) {
  Extreme e;
  for (int i = 1; i <= Stations(c); ++i) {
    for (int j = 1; j <= Nodes(c); ++j) {
      if (c.temperature(j, i) > e.value) {
        e = {c.temperature(j, i), j, i};
      }
    }
  }
  return e;
}

// Where a run lies: `unit` is "station" for values at stations, "step" for
// values of the steps between them; the run reaches the last one.
std::string RunPlace(const OddEvenRun& run, const char* unit) {
  return std::string("from ") + unit + " " + std::to_string(run.firstStation) + " to the land exit";
}

// The zigzags of a sequence anywhere along it: maximal runs of interior values
// whose odd-even part alternates in sign with an amplitude beyond
// `threshold`, at least `minStations` long. firstStation and lastStation are
// the first and last stations (1-based) whose odd-even part is in the run.
std::vector<OddEvenRun> FindOddEvenRuns(std::span<const double> values, double threshold,
                                        int minStations) {
  std::vector<OddEvenRun> runs;
  const std::size_t n = values.size();
  if (n < 3) {
    return runs;
  }
  OddEvenRun run;
  int length = 0;
  int sign = 0;
  const auto close = [&] {
    if (length >= minStations) {
      runs.push_back(run);
    }
    length = 0;
    sign = 0;
  };
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const ld e =
        static_cast<ld>(values[i]) - (static_cast<ld>(values[i - 1]) + values[i + 1]) / 2.0L;
    const bool large = std::fabs(e) / 2.0L > threshold;
    if (!large || (sign != 0 && Sign(e) != -sign)) {
      close();
    }
    if (!large) {
      continue;
    }
    if (length == 0) {
      run = OddEvenRun{};
      run.firstStation = static_cast<int>(i) + 1;
    }
    ++length;
    sign = Sign(e);
    run.lastStation = static_cast<int>(i) + 1;
    run.amplitude = std::max(run.amplitude, static_cast<double>(std::fabs(e) / 2.0L));
  }
  close();
  return runs;
}

// A temperature zigzag that dies out before the land exit: reported when
// smoothing the zigzags of every row moves the highest or the lowest
// temperature of the rows by more than kExtremeShiftLimit.
void CheckDecayingOscillation(const std::vector<std::vector<double>>& rows,
                              const std::vector<int>& nodes, double threshold,
                              std::vector<CaseWarning>& out) {
  struct Point {
    double raw = 0, smoothed = 0;
    std::size_t row = 0;
    int station = 0;
  };
  Point highest{-INFINITY, -INFINITY}, lowest{INFINITY, INFINITY};
  double smoothedHigh = -INFINITY, smoothedLow = INFINITY;
  // The run of each row that covers the row's highest and lowest point.
  std::vector<std::vector<OddEvenRun>> runs;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<double>& row = rows[r];
    std::vector<double> smoothed = row;
    runs.push_back(FindOddEvenRuns(row, threshold, kDecayingOscillationMinStations));
    for (const OddEvenRun& run : runs.back()) {
      for (int i = run.firstStation - 1; i < run.lastStation; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        smoothed[k] = static_cast<double>(
            ((static_cast<ld>(row[k - 1]) + 2.0L * row[k]) + row[k + 1]) / 4.0L);
      }
    }
    for (std::size_t k = 0; k < row.size(); ++k) {
      const int station = static_cast<int>(k) + 1;
      if (row[k] > highest.raw) {
        highest = {row[k], smoothed[k], r, station};
      }
      if (row[k] < lowest.raw) {
        lowest = {row[k], smoothed[k], r, station};
      }
      smoothedHigh = std::max(smoothedHigh, smoothed[k]);
      smoothedLow = std::min(smoothedLow, smoothed[k]);
    }
  }
  struct Shift {
    const char* which;
    Point point;
    double to;
  };
  for (const Shift& shift :
       {Shift{"highest", highest, smoothedHigh}, Shift{"lowest", lowest, smoothedLow}}) {
    if (!(std::fabs(shift.point.raw - shift.to) > kExtremeShiftLimit)) {
      continue;
    }
    // The extreme moved, so it was smoothed: it lies in one of its row's runs.
    const OddEvenRun* run = nullptr;
    for (const OddEvenRun& r : runs[shift.point.row]) {
      if (r.firstStation <= shift.point.station && shift.point.station <= r.lastStation) {
        run = &r;
      }
    }
    if (run == nullptr) {
      continue;
    }
    const int node = nodes[shift.point.row];
    MeasuredText text;
    text << "the temperature at node " << node
         << " alternates from station to station from station " << run->firstStation << " to "
         << run->lastStation << " (amplitude up to "
         << Measured(run->amplitude, Q::TemperatureDifference, 3)
         << ") and dies out before the land exit, but it makes the " << shift.which
         << " temperature " << Measured(shift.point.raw, Q::Temperature, 5) << " at station "
         << shift.point.station << " where the smoothed field gives about "
         << Measured(shift.to, Q::Temperature, 5)
         << ": an oscillation of the march, not of the melt; the " << shift.which
         << " temperature is unreliable";
    out.push_back(Warning("oscillation", std::move(text), run->firstStation, node));
    return;  // one warning for the temperature zigzag, as for a persisting one
  }
}

// The oscillation checks on temperature rows (one per node, `nodes` their
// 1-based node numbers, each one value per station) and the station positions
// and pressures.
void CheckTemperatureOscillation(const std::vector<std::vector<double>>& rows,
                                 const std::vector<int>& nodes, std::vector<CaseWarning>& out) {
  double lo = INFINITY, hi = -INFINITY;
  for (const std::vector<double>& row : rows) {
    for (const double t : row) {
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
  }
  const double threshold =
      std::max(kTemperatureZigzagFraction * (hi - lo), kTemperatureZigzagFloor);
  std::optional<OddEvenRun> worst;
  int worstNode = 0;
  int nodesAffected = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::optional<OddEvenRun> run = FindOddEvenOscillation(rows[r], threshold);
    if (!run) {
      continue;
    }
    ++nodesAffected;
    if (!worst || run->amplitude > worst->amplitude) {
      worst = run;
      worstNode = nodes[r];
    }
  }
  if (!worst) {
    CheckDecayingOscillation(rows, nodes, threshold, out);
    return;
  }
  MeasuredText text;
  text << "the temperature at node " << worstNode
       << " alternates from station to station between about "
       << MeasuredValue(worst->low, Q::Temperature) << " and "
       << Measured(worst->high, Q::Temperature) << " " << RunPlace(*worst, "station")
       << " (amplitude up to " << Measured(worst->amplitude, Q::TemperatureDifference, 3);
  if (nodesAffected > 1) {
    text << "; " << nodesAffected << " nodes affected";
  }
  text << "): an oscillation of the march, not of the melt; temperatures there are unreliable";
  out.push_back(Warning("oscillation", std::move(text), worst->firstStation, worstNode));
}

void CheckGradientOscillation(std::span<const double> x, std::span<const double> pressure,
                              std::vector<CaseWarning>& out) {
  // Gradient of each step, kgf/cm2 per cm: step i runs from station i to i + 1.
  std::vector<double> gradient;
  double largest = 0.0;
  for (std::size_t i = 0; i + 1 < x.size() && i + 1 < pressure.size(); ++i) {
    const ld dx = static_cast<ld>(x[i + 1]) - x[i];
    if (!(dx > 0)) {
      return;
    }
    const double g = static_cast<double>((static_cast<ld>(pressure[i + 1]) - pressure[i]) / dx);
    gradient.push_back(g);
    largest = std::max(largest, std::fabs(g));
  }
  const double threshold = kGradientZigzagFraction * largest;
  const std::optional<OddEvenRun> run = FindOddEvenOscillation(gradient, threshold);
  if (!run) {
    return;
  }
  MeasuredText text;
  text << "the pressure gradient alternates from step to step between about "
       << MeasuredValue(run->low, Q::PressureGradient) << " and "
       << Measured(run->high, Q::PressureGradient) << " " << RunPlace(*run, "step")
       << ": the pressure rises and falls with the oscillation of the march";
  out.push_back(Warning("oscillation", std::move(text), run->firstStation, 0));
}

void CheckOscillation(const CaseResult& c, std::vector<CaseWarning>& out) {
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(Nodes(c)));
  std::vector<int> nodes;
  for (int j = 1; j <= Nodes(c); ++j) {
    std::vector<double>& row = rows[static_cast<std::size_t>(j - 1)];
    for (int i = 1; i <= Stations(c); ++i) {
      row.push_back(c.temperature(j, i));
    }
    nodes.push_back(j);
  }
  CheckTemperatureOscillation(rows, nodes, out);
  std::vector<double> x, pressure;
  for (int i = 1; i <= Stations(c); ++i) {
    x.push_back(c.stationX[i]);
    pressure.push_back(c.stationPressure[i]);
  }
  CheckGradientOscillation(x, pressure, out);
}

void CheckMaxMeltTemp(const CaseResult& c, const CheckSettings& settings,
                      std::vector<CaseWarning>& out) {
  if (!settings.maxMeltTemp) {
    return;
  }
  // The highest temperature is the method's, on its own grid; the place is
  // the tables' cell of their highest (the same, where the tables are the
  // grid; else the sampled cell nearest the peak).
  const Extreme e = HighestTemperature(c);
  const double highest = std::max(e.value, c.maxTemp);
  if (highest > *settings.maxMeltTemp) {
    MeasuredText text;
    text << "the highest melt temperature, " << Measured(highest, Q::Temperature, 5) << " at "
         << Place(e.node, e.station) << ", is above the limit of "
         << Measured(*settings.maxMeltTemp, Q::Temperature, 6);
    out.push_back(Warning("max_melt_temp", std::move(text), e.station, e.node));
  }
}

// One kind of point outside a range: how many, the first in station order, and
// the extreme value reached.
struct Outside {
  int count = 0;
  int node = 0, station = 0;
  double first = 0;                       // the checked quantity at the first point
  double shearRate = 0, temperature = 0;  // at the first point
  double lo = INFINITY, hi = -INFINITY;   // of the quantity over the points outside

  void Add(double value, double gamma, double temp, int j, int i) {
    if (count++ == 0) {
      node = j;
      station = i;
      first = value;
      shearRate = gamma;
      temperature = temp;
    }
    lo = std::min(lo, value);
    hi = std::max(hi, value);
  }
  void Where(MeasuredText& text) const {
    text << Place(node, station) << " (shear rate " << Measured(shearRate, Q::ShearRate) << ", "
         << Measured(temperature, Q::Temperature) << ")";
  }
};

void CheckPhysicalViscosity(const CaseResult& c, const ViscosityCoefficients& v, int points,
                            std::vector<CaseWarning>& out) {
  Outside index, rising;
  for (int i = 1; i <= Stations(c); ++i) {
    for (int j = 1; j <= Nodes(c); ++j) {
      const double gamma = std::fabs(c.shearRate(j, i));
      if (!(gamma > 0.0) || !std::isfinite(gamma)) {
        continue;  // the model has no value there; the calculation never evaluates it
      }
      const ld L = std::log(static_cast<ld>(gamma));
      const ld T = c.temperature(j, i);
      // d ln(eta) / d ln(shear rate) and d ln(eta) / dT of the log-polynomial model.
      const ld slope = (static_cast<ld>(v.a1) + 2.0L * v.a11 * L) + v.a12 * T;
      const ld dT = (static_cast<ld>(v.a2) + 2.0L * v.a22 * T) + v.a12 * L;
      const double n = static_cast<double>(1.0L + slope);
      if (!(n > 0.0 && n <= 1.0)) {
        index.Add(n, gamma, static_cast<double>(T), j, i);
      }
      if (dT > 0) {
        rising.Add(static_cast<double>(dT), gamma, static_cast<double>(T), j, i);
      }
    }
  }
  const std::string of = " of " + std::to_string(points) + " points";
  if (index.count > 0) {
    MeasuredText text;
    text << "the flow index 1 + dln(eta)/dln(shear rate) leaves (0, 1], where the viscosity "
            "model is physical: "
         << Num(index.first) << " at ";
    index.Where(text);
    text << "; " << index.count << of << " outside, from " << Num(index.lo) << " to "
         << Num(index.hi);
    out.push_back(Warning("viscosity_range", std::move(text), index.station, index.node));
  }
  if (rising.count > 0) {
    MeasuredText text;
    text << "the viscosity rises with temperature (dln(eta)/dT = "
         << Measured(rising.first, Q::PerTemperature) << ") at ";
    rising.Where(text);
    text << "; " << rising.count << of;
    out.push_back(Warning("viscosity_range", std::move(text), rising.station, rising.node));
  }
}

void CheckViscosityWindow(const CaseResult& c, const ViscosityWindow& w, int points,
                          std::vector<CaseWarning>& out) {
  Outside temps, rates;
  double tLo = INFINITY, tHi = -INFINITY, gLo = INFINITY, gHi = -INFINITY;
  for (int i = 1; i <= Stations(c); ++i) {
    for (int j = 1; j <= Nodes(c); ++j) {
      const double gamma = std::fabs(c.shearRate(j, i));
      const double t = c.temperature(j, i);
      tLo = std::min(tLo, t);
      tHi = std::max(tHi, t);
      gLo = std::min(gLo, gamma);
      gHi = std::max(gHi, gamma);
      if (t < w.temperatureMin || t > w.temperatureMax) {
        temps.Add(t, gamma, t, j, i);
      }
      if (gamma < w.shearRateMin || gamma > w.shearRateMax) {
        rates.Add(gamma, gamma, t, j, i);
      }
    }
  }
  const std::string of = " of " + std::to_string(points) + " points";
  if (temps.count > 0) {
    MeasuredText text;
    text << "temperatures from " << MeasuredValue(tLo, Q::Temperature) << " to "
         << Measured(tHi, Q::Temperature) << " are reached; the material's viscosity data cover "
         << MeasuredValue(w.temperatureMin, Q::Temperature) << " to "
         << Measured(w.temperatureMax, Q::Temperature) << ": first outside at ";
    temps.Where(text);
    text << "; " << temps.count << of << " outside";
    out.push_back(Warning("viscosity_range", std::move(text), temps.station, temps.node));
  }
  if (rates.count > 0) {
    MeasuredText text;
    text << "shear rates from " << MeasuredValue(gLo, Q::ShearRate) << " to "
         << Measured(gHi, Q::ShearRate) << " are reached; the material's viscosity data cover "
         << MeasuredValue(w.shearRateMin, Q::ShearRate) << " to "
         << Measured(w.shearRateMax, Q::ShearRate) << ": first outside at ";
    rates.Where(text);
    text << "; " << rates.count << of << " outside";
    out.push_back(Warning("viscosity_range", std::move(text), rates.station, rates.node));
  }
}

void CheckLastMarch(const CaseResult& c, const CheckSettings& settings,
                    std::vector<CaseWarning>& out) {
  const int limit = std::clamp(settings.marchLimit, kMinMarchLimit, kMaxMarchLimit);
  // A flow taken at its bracket's resolution gets flow_resolution instead.
  if (c.marches >= limit && !(c.flowResolution > 0.0)) {
    out.push_back({"last_march",
                   "the leakage flow met the back pressure only at the last permitted march (" +
                       std::to_string(c.marches) + " of " + std::to_string(limit) +
                       "): the iteration was slow, and nearby inputs may not converge",
                   0, 0});
  }
}

// Negative velocity at any node of any station: the melt flowing against the
// march.
void CheckBackFlow(const CaseResult& c, std::vector<CaseWarning>& out) {
  double lowest = 0.0;
  int node = 0, station = 0;
  int stations = 0, firstStation = 0, lastStation = 0;
  int firstNode = 0, lastNode = 0;
  for (int i = 1; i <= Stations(c); ++i) {
    bool any = false;
    for (int j = 1; j <= Nodes(c); ++j) {
      const double u = c.velocity(j, i);
      if (!(u < 0.0)) {
        continue;
      }
      any = true;
      firstNode = firstNode == 0 ? j : std::min(firstNode, j);
      lastNode = std::max(lastNode, j);
      if (u < lowest) {
        lowest = u;
        node = j;
        station = i;
      }
    }
    if (any) {
      ++stations;
      firstStation = firstStation == 0 ? i : firstStation;
      lastStation = i;
    }
  }
  if (stations == 0) {
    return;
  }
  const double barrel = c.velocity(Nodes(c), 1);
  MeasuredText text;
  text << "the melt flows back, against the march, at " << stations << " of " << Stations(c)
       << " stations (stations " << firstStation << " to " << lastStation << ", nodes " << firstNode
       << " to " << lastNode << "): down to " << Measured(lowest, Q::Velocity) << " at "
       << Place(node, station);
  if (barrel > 0.0) {
    text << " (" << Num(100.0 * -lowest / barrel, 3) << "% of the barrel speed)";
  }
  text << "; the march along the land is ill-posed where the melt flows back, so the "
          "temperatures and everything calculated from them are unreliable";
  out.push_back(Warning("back_flow", std::move(text), station, node));
}

// The viscous heating scale of a case: J S H^2 / k with S the largest
// heating eta g^2 reached in its tables (cal/(cm3.s) over J), and never less
// than the drag flow's J eta V^2 / k, which is the same for a drag flow at
// the melt temperature. A flow driven by pressure heats most next to the
// walls, more than the drag flow's scale says; the bound T <= upper +
// J S H^2 / (2 k) holds for any heating up to S (the flight adiabatic, the
// barrel at its temperature, the melt entering at its own), so a multiple
// of this scale is a sound allowance. Values that are not finite are left
// out.
double HeatingScaleReached(const CaseResult& c, const CalculationInputs& inputs, double dragScale) {
  if (!(inputs.conductivity > 0.0) || !(inputs.clearance > 0.0)) {
    return dragScale;
  }
  ld largest = 0;
  for (int i = 1; i <= Stations(c); ++i) {
    for (int j = 1; j <= Nodes(c); ++j) {
      const ld rate = c.shearRate(j, i);
      const ld heating = static_cast<ld>(c.viscosity(j, i)) * rate * rate;
      if (std::isfinite(static_cast<double>(heating)) && heating > largest) {
        largest = heating;
      }
    }
  }
  const ld h = inputs.clearance;
  const double reached =
      static_cast<double>(static_cast<ld>(kHeatEquivalent) * largest * h * h / inputs.conductivity);
  return std::isfinite(reached) ? std::max(dragScale, reached) : dragScale;
}

// Temperatures outside what heat conduction and viscous heating can give.
void CheckTemperatureBounds(const CaseResult& c, const CalculationInputs& inputs,
                            std::vector<CaseWarning>& out) {
  const double lower = std::min(inputs.meltTemp, inputs.barrelTemp);
  const double upper = std::max(inputs.meltTemp, inputs.barrelTemp);
  const double scale =
      HeatingScaleReached(c, inputs, ComputeDimensionlessNumbers(inputs, c).heatingScale);
  const double allowance = kHeatingScaleMultiple * scale;
  const double floor = lower - kTemperatureBoundsTolerance;
  const double ceiling = upper + allowance;
  Extreme low{INFINITY}, high{-INFINITY}, hottest{-INFINITY};
  int below = 0, above = 0, degraded = 0;
  for (int i = 1; i <= Stations(c); ++i) {
    for (int j = 1; j <= Nodes(c); ++j) {
      const double t = c.temperature(j, i);
      // A value that is not a number is outside every bound.
      if (!(t >= floor)) {
        ++below;
        if (!(t >= low.value)) {
          low = {t, j, i};
        }
      }
      if (!(t <= ceiling)) {
        ++above;
        if (!(t <= high.value)) {
          high = {t, j, i};
        }
      }
      if (t > kNoMeltSurvives) {
        ++degraded;
        if (t > hottest.value) {
          hottest = {t, j, i};
        }
      }
    }
  }
  const std::string of = " of " + std::to_string(Nodes(c) * Stations(c)) + " points";
  const double far = kOrdersBeyondFactor * std::max(allowance, kTemperatureBoundsTolerance);
  constexpr double kAbsoluteZero = -273.15;  // degC
  if (below > 0) {
    const double under = lower - low.value;
    MeasuredText text;
    text << "a temperature of " << Measured(low.value, Q::Temperature, 5) << " at "
         << Place(low.node, low.station) << " lies " << Measured(under, Q::TemperatureDifference, 3)
         << " below the lower of the melt and barrel temperatures, "
         << Measured(lower, Q::Temperature, 5) << ", where heating only adds heat; " << below << of
         << " are more than " << Measured(kTemperatureBoundsTolerance, Q::TemperatureDifference)
         << " below it";
    if (!(under <= far) || !(low.value > kAbsoluteZero)) {
      text << ", orders of magnitude beyond any temperature the melt can reach";
    }
    text << ": the march is inaccurate or unstable here and the temperatures are unreliable";
    out.push_back(Warning("temperature_bounds", std::move(text), low.station, low.node));
  }
  if (above > 0) {
    const double beyond = high.value - upper;
    MeasuredText text;
    text << "a temperature of " << Measured(high.value, Q::Temperature, 5) << " at "
         << Place(high.node, high.station) << " lies "
         << Measured(beyond, Q::TemperatureDifference, 3)
         << " above the higher of the melt and barrel temperatures, "
         << Measured(upper, Q::Temperature, 5) << ", more than " << Num(kHeatingScaleMultiple)
         << " times the viscous heating scale the case reaches ("
         << Measured(scale, Q::TemperatureDifference, 4) << ") can raise it; " << above << of
         << " lie above " << Measured(ceiling, Q::Temperature, 5);
    if (!(beyond <= far)) {
      text << ", orders of magnitude beyond any temperature the melt can reach";
    }
    text << ": the march is unstable or ill-posed here and the temperatures are unreliable";
    out.push_back(Warning("temperature_bounds", std::move(text), high.station, high.node));
  } else if (degraded > 0) {
    // Within what heating can give, but hotter than any melt survives.
    MeasuredText text;
    text << "a temperature of " << Measured(hottest.value, Q::Temperature, 5) << " at "
         << Place(hottest.node, hottest.station) << " is above "
         << Measured(kNoMeltSurvives, Q::Temperature) << ", beyond the degradation range of any "
         << "polymer; " << degraded << of << " are above it: no melt survives this, and the "
         << "result cannot be trusted";
    out.push_back(Warning("temperature_bounds", std::move(text), hottest.station, hottest.node));
  }
}

// A leakage flow taken where its bracket closed, not where the exit pressure
// met the back pressure.
void CheckFlowResolution(const CaseResult& c, std::vector<CaseWarning>& out) {
  if (!(c.flowResolution > 0.0)) {
    return;
  }
  const double relative = c.leakageFlow != 0.0 ? c.flowResolution / std::fabs(c.leakageFlow) : 0.0;
  MeasuredText text;
  text << "the exit pressure jumps across the back pressure's tolerance band within a change of "
          "the leakage flow finer than the stations resolve it: the flow is known to "
       << Measured(c.flowResolution, Q::LeakageFlow, 3) << " (" << Num(relative, 3)
       << " of it), with the exit pressure " << Measured(c.exitPressureMiss, Q::Pressure, 4)
       << " from the back pressure at the flow reported";
  out.push_back(Warning("flow_resolution", std::move(text), 0, 0));
}

// Where a method that does not follow back flow (the standard one) says its
// temperatures are unreliable, or that the melt flows back, the method that
// follows it is the remedy: each such warning names it.
void NameRemedy(const CheckSettings& settings, std::vector<CaseWarning>& warnings) {
  if (TraitsOf(settings.method).backFlow) {
    return;
  }
  const auto follows = std::find_if(Methods().begin(), Methods().end(),
                                    [](const CaseMethod* m) { return m->Traits().backFlow; });
  if (follows == Methods().end()) {
    return;
  }
  const std::string remedy = "; --method " + std::string((*follows)->Traits().name) +
                             " is the remedy: it follows back flow and its march does not "
                             "oscillate";
  constexpr std::string_view kUnreliable = "unreliable";
  for (CaseWarning& w : warnings) {
    const bool unreliable = w.message.size() >= kUnreliable.size() &&
                            w.message.compare(w.message.size() - kUnreliable.size(),
                                              kUnreliable.size(), kUnreliable) == 0;
    if (unreliable || w.code == "back_flow" || w.code == "temperature_bounds") {
      w.message += remedy;
    }
  }
}

void MarkSeverity(std::vector<CaseWarning>& warnings) {
  for (CaseWarning& w : warnings) {
    w.serious = IsSeriousCode(w.code);
  }
}

}  // namespace

bool IsSeriousCode(std::string_view code) {
  return code == "back_flow" || code == "temperature_bounds";
}

bool HasSeriousWarning(const CaseResult& result) {
  return std::any_of(result.warnings.begin(), result.warnings.end(),
                     [](const CaseWarning& w) { return w.serious; });
}

bool HasSeriousWarning(const CalculationResult& result) {
  return std::any_of(result.cases.begin(), result.cases.end(),
                     [](const CaseResult& c) { return HasSeriousWarning(c); });
}

double LandLength(const CalculationInputs& inputs) {
  return static_cast<double>(inputs.flightWidth /
                             std::sin(kHelixAngleDegrees * std::numbers::pi_v<ld> / 180.0L));
}

bool HasTables(const CaseResult& result) {
  return result.converged && result.tableGrid.has_value();
}

std::optional<OddEvenRun> FindOddEvenOscillation(std::span<const double> values, double threshold,
                                                 int minStations) {
  const std::size_t n = values.size();
  if (n < 3 || minStations < 1) {
    return std::nullopt;
  }
  const auto oddEven = [&](std::size_t i) {
    return static_cast<ld>(values[i]) - (static_cast<ld>(values[i - 1]) + values[i + 1]) / 2.0L;
  };
  // Walk back from the last interior value while the odd-even part stays
  // beyond the threshold and flips sign from one value to the next.
  std::size_t first = n - 2;
  ld amplitude = 0;
  int sign = 0;
  int length = 0;
  for (std::size_t i = n - 2; i >= 1; --i) {
    const ld e = oddEven(i);
    if (!(std::fabs(e) / 2.0L > threshold) || (sign != 0 && Sign(e) != -sign)) {
      break;
    }
    sign = Sign(e);
    amplitude = std::max(amplitude, std::fabs(e) / 2.0L);
    first = i;
    ++length;
  }
  if (length < minStations) {
    return std::nullopt;
  }
  OddEvenRun run;
  run.firstStation = static_cast<int>(first) + 1;
  run.lastStation = static_cast<int>(n);
  run.amplitude = static_cast<double>(amplitude);
  ld jump = -1;
  for (std::size_t i = first; i + 1 < n; ++i) {
    const ld d = std::fabs(static_cast<ld>(values[i + 1]) - values[i]);
    if (d > jump) {
      jump = d;
      run.low = std::min(values[i], values[i + 1]);
      run.high = std::max(values[i], values[i + 1]);
    }
  }
  return run;
}

DimensionlessNumbers ComputeDimensionlessNumbers(const CalculationInputs& in,
                                                 const CaseResult& result) {
  DimensionlessNumbers d;
  const ld pi = std::numbers::pi_v<ld>;
  d.barrelSpeed = static_cast<double>(pi * in.screwSpeed * in.barrelDiameter / 60.0L);
  const double shearRate =
      in.clearance > 0.0 ? static_cast<double>(static_cast<ld>(d.barrelSpeed) / in.clearance) : 0.0;
  if (shearRate > 0.0 && std::isfinite(shearRate) && in.conductivity > 0.0) {
    const ViscosityCoefficients& v = in.viscosity;
    d.referenceViscosity =
        ViscosityModel(v.a0, v.a1, v.a11, v.a2, v.a22, v.a12, shearRate, in.meltTemp);
    d.heatingScale =
        static_cast<double>(static_cast<ld>(kHeatEquivalent) * d.referenceViscosity *
                            (static_cast<ld>(d.barrelSpeed) * d.barrelSpeed) / in.conductivity);
  }
  const ld difference = std::fabs(static_cast<ld>(in.barrelTemp) - in.meltTemp);
  if (difference > 0) {
    d.brinkman = static_cast<double>(d.heatingScale / difference);
  }
  const double landLength = LandLength(in);
  if (result.converged && landLength > 0.0 && in.conductivity > 0.0) {
    d.graetz =
        static_cast<double>(static_cast<ld>(in.meltDensity) * in.specificHeat * result.leakageFlow *
                            in.clearance / (static_cast<ld>(in.conductivity) * landLength));
  }
  return d;
}

std::vector<CaseWarning> CheckCase(const CaseResult& result, const CalculationInputs& inputs,
                                   const CheckSettings& settings) {
  std::vector<CaseWarning> out;
  if (!HasTables(result)) {
    return out;
  }
  const int points = Nodes(result) * Stations(result);
  if (!TraitsOf(settings.method).backFlow) {
    CheckBackFlow(result, out);
  }
  CheckTemperatureBounds(result, inputs, out);
  CheckOscillation(result, out);
  CheckMaxMeltTemp(result, settings, out);
  if (settings.viscosityWindow) {
    CheckViscosityWindow(result, *settings.viscosityWindow, points, out);
  } else {
    CheckPhysicalViscosity(result, inputs.viscosity, points, out);
  }
  CheckLastMarch(result, settings, out);
  CheckFlowResolution(result, out);
  NameRemedy(settings, out);
  MarkSeverity(out);
  return out;
}

void ApplyChecks(std::vector<CaseResult>& cases, const CalculationInputs& inputs,
                 const CheckSettings& settings) {
  for (CaseResult& c : cases) {
    // The one warning a method gives itself: its error-controlled grid could
    // not reach its tolerance (accurate method). It stays first.
    std::vector<CaseWarning> kept;
    std::copy_if(c.warnings.begin(), c.warnings.end(), std::back_inserter(kept),
                 [](const CaseWarning& w) { return w.code == "grid_tolerance"; });
    std::vector<CaseWarning> checked = CheckCase(c, inputs, settings);
    kept.insert(kept.end(), checked.begin(), checked.end());
    c.warnings = std::move(kept);
  }
}

std::vector<CaseWarning> CheckProfiles(const StationProfiles& profiles) {
  std::vector<CaseWarning> out;
  if (profiles.x.size() < 3 || profiles.pressure.size() != profiles.x.size() ||
      profiles.temperature.size() != profiles.nodes.size()) {
    return out;
  }
  for (const std::vector<double>& row : profiles.temperature) {
    if (row.size() != profiles.x.size()) {
      return out;
    }
  }
  CheckTemperatureOscillation(profiles.temperature, profiles.nodes, out);
  CheckGradientOscillation(profiles.x, profiles.pressure, out);
  MarkSeverity(out);
  return out;
}

void ApplyChecks(CalculationResult& result, const CalculationInputs& inputs,
                 const CheckSettings& settings) {
  ApplyChecks(result.cases, inputs, settings);
}

}  // namespace flightleak
