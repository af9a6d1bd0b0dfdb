/*
 * Turns the results of a screw run over several clearances into figures: output loss and
 * temperatures against clearance, output against pressure rise, and the leakage's share of the
 * drag flow. ScrewFigures gives up when no clearance completed, otherwise it calls one builder per
 * figure. A builder passes over clearances that did not complete, gathers points in the run's
 * order and has Curve and MakeBand sort them for drawing. The order at a builder's end matters:
 * SetRanges needs the series and bands in place, MarkFailed needs the vertical limits, and
 * EmptiestCorner comes last so that it sees the finished figure. ScrewAccuracyOf supplies the
 * half-widths of the bands.
 */
#include "figures/ScrewFigures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "figures/RunFigures.h"
#include "figures/StudyFigures.h"
#include "materials/Units.h"
#include "screw/ScrewOutput.h"
#include "solver/Method.h"

namespace flightleak::figures {

namespace {

using screw::ClearanceResult;

// An unknown key gives the first column instead of an error, so a key passed here must match the
// table's spelling exactly. The table must hold at least one column.
const ScrewColumn& Column(std::string_view key) {
  for (const ScrewColumn& c : ScrewColumns()) {
    if (key == c.key) {
      return c;
    }
  }
  return ScrewColumns().front();
}

// A column's value of a clearance and its label in the run's units.
double Value(const PreparedScrew& p, std::string_view key, const ClearanceResult& c) {
  return ScrewColumnValue(Column(key), c, p.units);
}
std::string Unit(const PreparedScrew& p, std::string_view key) {
  return UnitText(ScrewColumnUnit(Column(key), p.units));
}

// Takes the solver's kgf/cm2, so callers do their arithmetic in that unit and convert only what is
// drawn or written.
double Pressure(const PreparedScrew& p, double kgfPerCm2) {
  return OutputUnitOf(Quantity::Pressure, p.units).Apply(kgfPerCm2);
}
std::string PressureUnit(const PreparedScrew& p) {
  return UnitText(OutputUnitOf(Quantity::Pressure, p.units).label);
}
double Temperature(const PreparedScrew& p, double degC) {
  return OutputUnitOf(Quantity::Temperature, p.units).Apply(degC);
}

std::string Number(double v, char separator) {
  return SensibleNumber(v, separator);
}

std::string ClearanceText(const PreparedScrew& p, const ClearanceResult& c, char separator) {
  return Number(Value(p, "clearance", c), separator) + " " + Unit(p, "clearance");
}

// The run's conditions, a note of every figure.
std::string ConditionsNote(const PreparedScrew& p, char separator) {
  const screw::ScrewInputs& in = p.inputs;
  std::string s = "Screw " + Number(in.land.screwSpeed, separator) + " rpm, ";
  // A positive die constant means the zone works against a die, so its pressure rise is a result
  // and differs between clearances; otherwise the rise is given and can be quoted here. The die
  // constant is written in its own fixed units whatever units the run reports in.
  if (in.dieConstant > 0.0) {
    s += "against a die of " + Number(in.dieConstant, separator) + " cm\u00b3/s per kgf/cm\u00b2";
  } else {
    s += "pressure rise " + Number(Pressure(p, in.pressureRise), separator) + " " + PressureUnit(p);
  }
  if (in.eccentricity > 0.0) {
    s += ", eccentricity " + Number(in.eccentricity, separator);
  }
  s += "; the clearance by the " + std::string(MethodName(p.options.calculation.method)) +
       " method, " + ModelName(p.options.calculation.model) + " model, case " +
       (p.options.adiabaticFlight ? "1 (adiabatic flight)" : "2 (isothermal flight)") +
       (p.options.flatPlate ? "; flat-plate channel" : "");
  return s;
}

// What the bands of the wear curves are, or why there are none.
std::string BandNote(const PreparedScrew& p) {
  const MethodTraits& traits = TraitsOf(p.options.calculation.method);
  // Without an error-controlled grid ScrewAccuracyOf returns nothing either, so this note and the
  // missing bands go together.
  if (!traits.errorControlledGrid) {
    return "The " + std::string(traits.name) +
           " method holds its land to no stated tolerance: no accuracy band";
  }
  const AccurateSettings& a = p.options.calculation.accurate;
  return "Bands: the " + std::string(traits.name) + " method's tolerances through the coupling " +
         "(the land's flows within " + SensibleNumber(a.flowTolerance, '.') +
         " of the larger of them and " + SensibleNumber(a.flowFloor, '.') +
         " V \u03b4, its highest temperature within " +
         SensibleNumber(a.temperatureTolerance, '.') + " \u2103)";
}

// A series of the completed clearances' (x, y), sorted by x.
Series Curve(std::string name, Rgb colour, LineStyle style,
             std::vector<std::pair<double, double>> xy) {
  // Sorting by x keeps the line from doubling back when clearances were given out of order, and
  // makes the first and last points the least and greatest x, which WearTemperature relies on.
  // Equal x values are ordered by y.
  std::sort(xy.begin(), xy.end());
  Series s;
  s.name = std::move(name);
  s.colour = colour;
  s.style = style;
  s.markers = true;
  for (const auto& [x, y] : xy) {
    s.x.push_back(x);
    s.y.push_back(y);
  }
  return s;
}

// Each row is {x, lower, upper}; the sort goes by x first, so the edges run left to right like the
// curve they belong to.
Band MakeBand(std::string name, Rgb colour, std::vector<std::array<double, 3>> rows) {
  std::sort(rows.begin(), rows.end());
  Band b;
  b.name = std::move(name);
  b.colour = colour;
  for (const auto& [x, lo, hi] : rows) {
    b.x.push_back(x);
    b.lower.push_back(lo);
    b.upper.push_back(hi);
  }
  return b;
}

// Both axes from what the figure draws, widened a little; `alsoY` values the
// vertical axis must show besides.
void SetRanges(Figure& f, const std::vector<double>& alsoY = {}) {
  // Bands widen only the vertical range, because their x values are those of a curve already
  // counted. An axis with no values keeps the limits it had.
  std::vector<double> xs, ys = alsoY;
  for (const Series& s : f.series) {
    xs.insert(xs.end(), s.x.begin(), s.x.end());
    ys.insert(ys.end(), s.y.begin(), s.y.end());
  }
  for (const Band& b : f.bands) {
    ys.insert(ys.end(), b.lower.begin(), b.lower.end());
    ys.insert(ys.end(), b.upper.begin(), b.upper.end());
  }
  if (!xs.empty()) {
    std::tie(f.x.min, f.x.max) = Padded(MinMax(xs).first, MinMax(xs).second);
  }
  if (!ys.empty()) {
    std::tie(f.y.min, f.y.max) = Padded(MinMax(ys).first, MinMax(ys).second);
  }
}

// The clearances that did not complete: crosses on the horizontal axis and
// a note naming them.
void MarkFailed(Figure& f, const PreparedScrew& p, const screw::ScrewResult& r, char separator) {
  // Call this after SetRanges: the crosses take their height from the lower vertical limit. Adding
  // them changes the horizontal limits only, so that height stays on the axis. The figure is left
  // untouched when every clearance completed.
  Series s;
  s.name = "Did not complete";
  s.colour = {0, 0, 0};
  s.markers = true;
  s.marker = Marker::Cross;
  s.line = false;
  std::string names;
  for (const ClearanceResult& c : r.clearances) {
    if (!c.zone.completed()) {
      s.x.push_back(Value(p, "clearance", c));
      s.y.push_back(f.y.min);
      names += (names.empty() ? "" : ", ") + ClearanceText(p, c, separator);
    }
  }
  if (s.x.empty()) {
    return;
  }
  const std::size_t n = s.x.size();
  f.notes.push_back(std::to_string(n) + (n == 1 ? " clearance" : " clearances") +
                    " did not complete (crosses): " + names);
  // A failed clearance may lie outside the completed ones, so the horizontal range is worked out
  // again. It starts from the data and not from the present limits, which would add the margin
  // twice.
  std::vector<double> xs = s.x;
  for (const Series& other : f.series) {
    xs.insert(xs.end(), other.x.begin(), other.x.end());
  }
  std::tie(f.x.min, f.x.max) = Padded(MinMax(xs).first, MinMax(xs).second);
  f.series.push_back(std::move(s));
}

constexpr Rgb kGrey = {110, 110, 110};

// Needs at least one completed clearance, since the line for the loss to mark reads the first and
// last points; ScrewFigures checks this beforehand.
Figure WearLoss(const PreparedScrew& p, const screw::ScrewResult& r, char separator) {
  Figure f;
  f.name = "wear_loss";
  f.title = "Output lost to wear against the clearance";
  f.decimalSeparator = separator;
  f.x.label = "Clearance (" + Unit(p, "clearance") + ")";
  f.y.label = "Output loss (% of the reference's)";
  std::vector<std::pair<double, double>> xy;
  std::vector<std::array<double, 3>> band;
  for (std::size_t i = 0; i < r.clearances.size(); ++i) {
    const ClearanceResult& c = r.clearances[i];
    if (!c.zone.completed()) {
      continue;
    }
    const double x = Value(p, "clearance", c);
    const double loss = Value(p, "loss", c);
    xy.emplace_back(x, loss);
    if (const std::optional<ScrewAccuracy> a = ScrewAccuracyOf(p, r, i)) {
      // The accuracy is in percentage points, like the loss: a loss of 8% with an accuracy of 0.5
      // gives a band from 7.5 to 8.5.
      band.push_back({x, loss - a->loss, loss + a->loss});
    }
  }
  if (!band.empty()) {
    f.bands.push_back(MakeBand("Output loss: accuracy", kCase1Colour, band));
  }
  // The points are passed as a copy because the line for the loss to mark still reads them below.
  f.series.push_back(Curve("Output loss", kCase1Colour, LineStyle::Solid, xy));
  std::vector<double> alsoY = {0.0};
  if (p.inputs.maxLoss > 0.0) {
    // The limit is held as a fraction and drawn as a percentage, so 0.1 is marked at 10%. It also
    // goes into the vertical range, so the line shows even when no loss comes near it. A limit of
    // zero draws no line.
    const double mark = 100.0 * p.inputs.maxLoss;
    alsoY.push_back(mark);
    Series line;
    line.name = "Loss to mark (" + Number(mark, separator) + "%)";
    line.colour = kGrey;
    line.style = LineStyle::Dotted;
    line.x = {xy.front().first, xy.back().first};
    line.y = {mark, mark};
    f.series.push_back(std::move(line));
  }
  SetRanges(f, alsoY);
  f.notes.push_back(ConditionsNote(p, separator));
  f.notes.push_back("The first clearance, " + ClearanceText(p, r.clearances.front(), separator) +
                    ", is the reference (as new)");
  if (const std::string summary = MaxLossSummary(p, r); !summary.empty()) {
    f.notes.push_back(summary);
  }
  f.notes.push_back(BandNote(p));
  MarkFailed(f, p, r, separator);
  f.legend = EmptiestCorner(f);
  return f;
}

Figure WearTemperature(const PreparedScrew& p, const screw::ScrewResult& r, char separator) {
  Figure f;
  f.name = "wear_temperature";
  f.title = "Temperatures in the clearance against the clearance";
  f.decimalSeparator = separator;
  f.x.label = "Clearance (" + Unit(p, "clearance") + ")";
  f.y.label = "Temperature (" + Unit(p, "max_temp") + ")";
  std::vector<std::pair<double, double>> highest, leaked;
  std::vector<std::array<double, 3>> highestBand, leakedBand;
  for (std::size_t i = 0; i < r.clearances.size(); ++i) {
    const ClearanceResult& c = r.clearances[i];
    if (!c.zone.completed()) {
      continue;
    }
    const double x = Value(p, "clearance", c);
    highest.emplace_back(x, Value(p, "max_temp", c));
    leaked.emplace_back(x, Value(p, "mixing_cup_temp", c));
    if (const std::optional<ScrewAccuracy> a = ScrewAccuracyOf(p, r, i)) {
      // The error is added in degC and the sum converted, since converting the error alone would
      // also apply a unit's offset. For example, 200 with an error of 2 becomes 198 to 202 degC,
      // which in Fahrenheit would be 388.4 to 395.6.
      highestBand.push_back({x, Temperature(p, c.zone.maxTemp - a->maxTemp),
                             Temperature(p, c.zone.maxTemp + a->maxTemp)});
      leakedBand.push_back({x, Temperature(p, c.zone.mixingCupTemp - a->mixingCupTemp),
                            Temperature(p, c.zone.mixingCupTemp + a->mixingCupTemp)});
    }
  }
  // Both bands gain their rows in the same step, so one test serves for the two.
  if (!highestBand.empty()) {
    f.bands.push_back(MakeBand("Highest: accuracy", kCase2Colour, highestBand));
    f.bands.push_back(MakeBand("Leaked melt: accuracy", kCase1Colour, leakedBand));
  }
  f.series.push_back(
      Curve("Highest in the clearance", kCase2Colour, LineStyle::Solid, std::move(highest)));
  // The curve is sorted, so its ends give the span of the two wall and melt lines. Reading them
  // needs at least one completed clearance.
  const double xMin = f.series.front().x.front();
  const double xMax = f.series.front().x.back();
  f.series.push_back(
      Curve("Mixing-cup of the leaked melt", kCase1Colour, LineStyle::Dashed, std::move(leaked)));
  Series melt;
  melt.name = "Melt temperature";
  melt.colour = kGrey;
  melt.style = LineStyle::Dotted;
  melt.x = {xMin, xMax};
  const double meltTemp = Temperature(p, p.inputs.land.meltTemp);
  melt.y = {meltTemp, meltTemp};
  f.series.push_back(std::move(melt));
  // The barrel's: where the clearance's highest temperature stays once the
  // melt's own heating no longer lifts it above the wall.
  Series barrel;
  barrel.name = "Barrel temperature";
  barrel.colour = kGrey;
  barrel.style = LineStyle::DashDot;
  barrel.x = {xMin, xMax};
  const double barrelTemp = Temperature(p, p.inputs.land.barrelTemp);
  barrel.y = {barrelTemp, barrelTemp};
  f.series.push_back(std::move(barrel));
  SetRanges(f);
  f.notes.push_back(ConditionsNote(p, separator));
  f.notes.push_back(BandNote(p));
  MarkFailed(f, p, r, separator);
  f.legend = EmptiestCorner(f);
  return f;
}

// Returns nothing when no completed clearance has a completed point on its characteristic. A
// clearance without such points gets neither a curve nor an operating point.
std::optional<Figure> Characteristic(const PreparedScrew& p, const screw::ScrewResult& r,
                                     char separator) {
  Figure f;
  f.name = "screw_characteristic";
  f.title = "Screw characteristic: output against pressure rise, as new and worn";
  f.decimalSeparator = separator;
  f.x.label = "Pressure rise over the zone (" + PressureUnit(p) + ")";
  f.y.label = "Output (" + Unit(p, "output") + ")";
  Series operating;
  operating.name = "Operating points";
  operating.colour = {0, 0, 0};
  operating.markers = true;
  operating.line = false;
  // Kept in kgf/cm2, unlike the drawn points, because it is later compared with a pressure derived
  // from the die constant, which is per kgf/cm2.
  double top = 0.0;
  for (std::size_t i = 0; i < r.clearances.size(); ++i) {
    const ClearanceResult& c = r.clearances[i];
    if (!c.zone.completed()) {
      continue;
    }
    std::vector<std::pair<double, double>> xy;
    for (const screw::CharacteristicPoint& point : c.characteristic) {
      if (point.outcome == CaseOutcome::Completed) {
        xy.emplace_back(Pressure(p, point.pressureRise), point.output);
        top = std::max(top, point.pressureRise);
      }
    }
    if (xy.empty()) {
      continue;
    }
    // Only the run's first clearance counts as new. Colours also follow the place in the run, so a
    // failed clearance does not shift those after it; they repeat after the seventh.
    const bool reference = i == 0;
    f.series.push_back(
        Curve("Clearance " + ClearanceText(p, c, separator) + (reference ? " (as new)" : ""),
              kRunColours[i % kRunColours.size()], reference ? LineStyle::Solid : LineStyle::Dashed,
              std::move(xy)));
    // Curve turns markers on; they are turned off here so that only the operating points carry
    // them.
    f.series.back().markers = false;
    operating.x.push_back(Pressure(p, c.zone.pressureRise));
    operating.y.push_back(c.zone.output);
  }
  if (f.series.empty()) {
    return std::nullopt;
  }
  f.series.push_back(std::move(operating));
  if (p.inputs.dieConstant > 0.0) {
    Series die;
    die.name = "Die: output = " + Number(p.inputs.dieConstant, separator) +
               " cm\u00b3/s per kgf/cm\u00b2 \u00d7 pressure rise";
    die.colour = kGrey;
    die.style = LineStyle::DashDot;
    // Up to the highest output drawn, or the characteristic's end: a line
    // no taller than the curves it crosses.
    double highest = 0.0;
    for (const Series& s : f.series) {
      for (const double y : s.y) highest = std::max(highest, y);
    }
    // With a die constant of 0.5, a highest output of 20 and curves reaching 100 kgf/cm2, the line
    // ends at 1.05 * 20 / 0.5 = 42, where the output is 21. Were the curves to end at 30, it would
    // stop there at 15.
    const double end = std::min(top, 1.05 * highest / p.inputs.dieConstant);
    die.x = {0.0, Pressure(p, end)};
    die.y = {0.0, p.inputs.dieConstant * end};
    f.series.push_back(std::move(die));
  }
  SetRanges(f, {0.0});
  f.notes.push_back(ConditionsNote(p, separator));
  f.legend = EmptiestCorner(f);
  return f;
}

// Draws one curve per place in the characteristic, each joining the same place across the
// clearances.
Figure LeakageShare(const PreparedScrew& p, const screw::ScrewResult& r, char separator) {
  Figure f;
  f.name = "leakage_share";
  f.title = "The leakage's share of the drag flow against the clearance";
  f.decimalSeparator = separator;
  f.x.label = "Clearance (" + Unit(p, "clearance") + ")";
  f.y.label = "Leakage over the drag flow (%)";
  // The families: the characteristic's points by their place, named by their
  // pressure rise when every clearance has the same there (a given pressure
  // rise), else by their share of the operating point's (against a die).
  std::size_t points = 0;
  for (const ClearanceResult& c : r.clearances) {
    if (c.zone.completed()) {
      points = std::max(points, c.characteristic.size());
    }
  }
  // Gives the pressure rise in kgf/cm2 and the share as a fraction for one family at one
  // clearance. Without any characteristic the operating point stands in as the single family. A
  // missing, failed or non-finite point gives nothing and is left out of its curve.
  const auto pointOf = [&](const ClearanceResult& c,
                           std::size_t k) -> std::optional<std::pair<double, double>> {
    if (!c.zone.completed()) {
      return std::nullopt;
    }
    if (points == 0) {
      return std::pair{c.zone.pressureRise, c.leakageShare};
    }
    if (k >= c.characteristic.size() || c.characteristic[k].outcome != CaseOutcome::Completed ||
        !std::isfinite(c.characteristic[k].leakageShare)) {
      return std::nullopt;
    }
    return std::pair{c.characteristic[k].pressureRise, c.characteristic[k].leakageShare};
  };
  const std::size_t families = std::max<std::size_t>(points, 1);
  for (std::size_t k = 0; k < families; ++k) {
    std::vector<std::pair<double, double>> xy;
    std::optional<double> pressure;
    bool same = true;
    for (const ClearanceResult& c : r.clearances) {
      const auto at = pointOf(c, k);
      if (!at) {
        continue;
      }
      // Each pressure is compared with the first one found, allowing for rounding: 1e-9 of its
      // size, or 1e-9 outright below 1. At 250 the allowance is 2.5e-7.
      if (pressure && std::abs(*pressure - at->first) > 1e-9 * std::max(1.0, std::abs(*pressure))) {
        same = false;
      }
      pressure = pressure.value_or(at->first);
      xy.emplace_back(Value(p, "clearance", c), 100.0 * at->second);
    }
    if (xy.empty()) {
      continue;
    }
    std::string name;
    if (same) {
      name = "Pressure rise " + Number(Pressure(p, *pressure), separator) + " " + PressureUnit(p);
    } else {
      // Takes the points as evenly spaced from zero to twice the operating pressure rise: five
      // families are named 0, 0.5, 1, 1.5 and 2. A change in how the characteristic is spaced must
      // be matched here.
      name = Number(families > 1 ? 2.0 * static_cast<double>(k) / (families - 1) : 1.0, separator) +
             " \u00d7 the operating point's pressure rise";
    }
    // Stops at 0.85 of the colour map, short of its pale yellow end, which shows poorly on white.
    // Five families get 0, 0.2125, 0.425, 0.6375 and 0.85.
    const double t = families > 1 ? 0.85 * static_cast<double>(k) / (families - 1) : 0.0;
    f.series.push_back(Curve(name, Viridis(t), LineStyle::Solid, std::move(xy)));
  }
  SetRanges(f, {0.0});
  f.notes.push_back(ConditionsNote(p, separator));
  f.notes.push_back(
      "The share is what the leakage takes off the output (p Z_f q_f) over the channel's drag "
      "flow");
  f.legend = EmptiestCorner(f);
  return f;
}

}  // namespace

// Carries the solver's tolerances through to output, loss and temperatures. The first clearance
// must have completed as well as the one asked for, because the loss is measured against it. An
// index past the end gives nothing.
std::optional<ScrewAccuracy> ScrewAccuracyOf(const PreparedScrew& p, const screw::ScrewResult& r,
                                             std::size_t index) {
  if (!TraitsOf(p.options.calculation.method).errorControlledGrid || index >= r.clearances.size() ||
      !r.clearances[index].zone.completed() || !r.clearances.front().zone.completed()) {
    return std::nullopt;
  }
  const AccurateSettings& a = p.options.calculation.accurate;
  const screw::ScrewGeometry g = p.inputs.Geometry();
  const auto outputError = [&](const screw::ZoneSolution& z) {
    // Barrel surface speed from revolutions per minute: a diameter of 10 cm at 60 rpm gives 31.4
    // cm/s.
    const double V = std::numbers::pi * g.barrelDiameter * z.screwSpeed / 60.0;
    const double floor = a.flowFloor * V * z.clearance;
    // The floor keeps the error from shrinking to nothing when a flow is close to zero, where a
    // purely relative tolerance would claim too much.
    const double leakage = a.flowTolerance * std::max(std::abs(z.leakageFlow), floor);
    const double along = a.flowTolerance * std::max(std::abs(z.alongFlightFlow), floor);
    // The flows are per unit width, so each error is multiplied by the length it crosses, then by
    // the number of flights. The two are added as magnitudes, with no cancelling assumed.
    return g.flights * (g.FlightSpacing() * leakage + g.flightWidth * along);
  };
  const screw::ZoneSolution& z = r.clearances[index].zone;
  const screw::ZoneSolution& ref = r.clearances.front().zone;
  ScrewAccuracy out;
  out.output = outputError(z);
  // The loss depends on the ratio of two outputs, so both errors count, the reference's scaled by
  // that ratio. Outputs of 80 and 100, each with an error of 1, give 100 * (1 + 0.8) / 100 = 1.8
  // percentage points. The reference itself is skipped, as is a zero reference output, which
  // cannot be divided by.
  if (index > 0 && ref.output != 0.0) {
    out.loss = 100.0 * (out.output + std::abs(z.output / ref.output) * outputError(ref)) /
               std::abs(ref.output);
  }
  out.maxTemp = a.temperatureTolerance;
  const double V = std::numbers::pi * g.barrelDiameter * z.screwSpeed / 60.0;
  // The temperature tolerance widens when the leakage is small beside V times the clearance, and
  // is never narrowed. With a cupFlow of 0.05, V of 30, a clearance of 0.02 and a leakage of 0.01
  // the factor is 0.05 * 0.6 / 0.01 = 3.
  out.mixingCupTemp =
      a.temperatureTolerance *
      std::max(1.0,
               z.leakageFlow != 0.0 ? a.cupFlow * V * z.clearance / std::abs(z.leakageFlow) : 1.0);
  return out;
}

std::vector<Figure> ScrewFigures(const PreparedScrew& prepared, const screw::ScrewResult& result,
                                 char separator) {
  // The wear figures read the first point of their curves, so they must not be built when nothing
  // completed.
  const bool any = std::any_of(result.clearances.begin(), result.clearances.end(),
                               [](const ClearanceResult& c) { return c.zone.completed(); });
  if (!any) {
    return {};
  }
  std::vector<Figure> figures;
  figures.push_back(WearLoss(prepared, result, separator));
  figures.push_back(WearTemperature(prepared, result, separator));
  if (std::optional<Figure> characteristic = Characteristic(prepared, result, separator)) {
    figures.push_back(std::move(*characteristic));
  }
  figures.push_back(LeakageShare(prepared, result, separator));
  return figures;
}

// Lists names whether or not a run draws the figure. The stems repeat the names set in the
// builders, so a figure renamed or added there must be changed here too.
std::vector<std::string> ScrewFigureFileNames() {
  std::vector<std::string> names;
  for (const char* stem :
       {"wear_loss", "wear_temperature", "screw_characteristic", "leakage_share"}) {
    names.push_back(std::string(stem) + ".png");
    names.push_back(std::string(stem) + ".pdf");
  }
  return names;
}

}  // namespace flightleak::figures
