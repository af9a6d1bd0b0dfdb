#include "trust/Verify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "solver/Geometry.h"
#include "trust/HelicalManufactured.h"
#include "trust/Manufactured.h"
#include "trust/Warnings.h"

namespace flightleak {

namespace {

using ld = long double;

constexpr int kVerifyMarchLimit = 100;

ld BarrelSpeedLong(const CalculationInputs& in) {
  return std::numbers::pi_v<ld> * in.screwSpeed * in.barrelDiameter / 60.0L;
}

// A melt of constant viscosity `eta` (gf.s/cm2): all coefficients but A0 zero.
CalculationInputs ConstantViscosityInputs(double eta) {
  CalculationInputs in;
  in.barrelDiameter = 15.0;
  in.clearance = 0.01;
  in.flightWidth = 1.43;
  in.screwSpeed = 80.0;
  in.backPressure = 0.0;
  in.meltTemp = 200.0;
  in.barrelTemp = 200.0;
  in.meltDensity = 0.77;
  in.specificHeat = 0.62;
  in.conductivity = 0.00043;
  in.viscosity.a0 = std::log(eta);
  return in;
}

std::string Num(double value, const char* format) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::vector<VerifyCheck> ClosedFormChecks(Method method) {
  std::vector<VerifyCheck> checks;

  // Newtonian leakage flow: drag flow V H / 2 less the pressure flow
  // H^3 dP / (12 eta L) against the back pressure. The flow match at each
  // station, the barrel speed and the node stresses each err by up to their
  // tolerance; the exit pressure by up to 500 gf/cm2, worth H^3 500 / (12 eta L).
  // Four back pressures with forward flow everywhere, then the back pressures
  // that leave q = V H / 4 (the melt next to the flight flows back, which it
  // does below V H / 3) and q = -V H / 10 (net reverse flow).
  const double eta = 0.5;
  struct Pressure {
    double kgfPerCm2;           // the back pressure, or
    double flowFraction = 0.0;  // q / (V H) when kgfPerCm2 < 0
    const char* flow = "";
  };
  const Pressure pressures[] = {{0.0},
                                {100.0},
                                {200.0},
                                {400.0},
                                {-1.0, 0.25, ", back flow at the flight"},
                                {-1.0, -0.1, ", net reverse flow"}};
  for (const Pressure& p : pressures) {
    CalculationInputs in = ConstantViscosityInputs(eta);
    in.clearance = 0.02;
    const ld h = in.clearance;
    const ld pressureFlowPerGf = h * h * h / (12.0L * eta * static_cast<ld>(LandLength(in)));
    const ld drag = BarrelSpeedLong(in) * h / 2.0L;
    in.backPressure = p.kgfPerCm2 >= 0.0
                          ? p.kgfPerCm2
                          : static_cast<double>((drag - p.flowFraction * 2.0L * drag) /
                                                pressureFlowPerGf / 1000.0L);
    const ld q = drag - pressureFlowPerGf * (in.backPressure * 1000.0L);
    VerifyCheck c;
    c.name = "Newtonian leakage flow, back pressure " + Num(in.backPressure, "%.0f") + " kgf/cm2" +
             p.flow;
    c.unit = "cm3/s.cm";
    c.inputs = in;
    c.method = method;
    c.quantity = VerifyQuantity::LeakageFlowCase1;
    c.expected = static_cast<double>(q);
    c.threshold =
        static_cast<double>(kFlowMatchTolerance + kBarrelSpeedTolerance + kNodeStressTolerance +
                            pressureFlowPerGf * kExitPressureTolerance / std::fabs(q));
    // Below two thirds of the drag flow the melt at the flight flows back.
    c.claimed = TraitsOf(method).backFlow || q > drag * 2.0L / 3.0L;
    checks.push_back(std::move(c));
  }

  // Viscous heating of a pure drag flow with constant viscosity, fully
  // developed: uniform heating J eta (V/H)^2 across the clearance gives a
  // parabolic temperature profile with the highest rise J eta V^2 / (8 k)
  // midway when both walls are held at the entry temperature, and
  // J eta V^2 / (2 k) at an adiabatic flight. The heating goes with the square
  // of the shear rate, so the barrel-speed and stress tolerances count twice.
  {
    CalculationInputs in = ConstantViscosityInputs(eta);
    in.screwSpeed = 40.0;
    const ld v = BarrelSpeedLong(in);
    const ld scale = static_cast<ld>(kHeatEquivalent) * eta * v * v / in.conductivity;
    const double threshold = 2.0 * kBarrelSpeedTolerance + 2.0 * kNodeStressTolerance;
    checks.push_back({"viscous heating, adiabatic flight: J eta V^2/(2k)", "degC", in, method,
                      VerifyQuantity::MaxTemperatureRiseCase1, static_cast<double>(scale / 2.0L),
                      threshold});
    checks.push_back({"viscous heating, both walls isothermal: J eta V^2/(8k)", "degC", in, method,
                      VerifyQuantity::MaxTemperatureRiseCase2, static_cast<double>(scale / 8.0L),
                      threshold});
    // The three-point conduction across the clearance is second order in the
    // strip width. The threshold allows for the terms of higher order that
    // 20 to 80 strips still show, and the tight tolerances keep the searches'
    // noise far below the differences between the grids.
    constexpr double kStripOrderThreshold = 0.1;
    const double design = DesignOrderAcrossGap(method);
    checks.push_back({"heating order in strips 20/40/80, adiabatic flight", "-", in, method,
                      VerifyQuantity::StripOrderCase1, design, kStripOrderThreshold});
    checks.push_back({"heating order in strips 20/40/80, both walls isothermal", "-", in, method,
                      VerifyQuantity::StripOrderCase2, design, kStripOrderThreshold});
  }
  return checks;
}

namespace {

// The observed order of the highest temperature rise in the strips across the
// clearance; NaN, with a note, when it cannot be had.
double StripOrder(const VerifyCheck& check, std::size_t index, std::string& note) {
  CalculationOptions options = OptionsFor(check.method);
  options.maxMarches = kVerifyMarchLimit;
  options.tolerances = SearchTolerances{}.Tightened(kOrderTightening);
  std::vector<ld> rise;
  for (const int strips : kOrderStrips) {
    options.grid = GridSize{strips, GridSize{}.steps};
    const CalculationResult result = Calculate(check.inputs, options);
    if (result.cases.size() <= index || !result.cases[index].converged) {
      note = std::to_string(strips) +
             " strips: " + (result.cases.size() > index ? result.cases[index].detail : "no result");
      return std::nan("");
    }
    rise.push_back(static_cast<ld>(result.cases[index].maxTemp) - check.inputs.meltTemp);
  }
  const ld coarse = rise[1] - rise[0];
  const ld fine = rise[2] - rise[1];
  if (!(coarse / fine > 0)) {
    note = "the differences between the grids do not shrink in one direction";
    return std::nan("");
  }
  return static_cast<double>(std::log2(coarse / fine));
}

}  // namespace

VerifyRow RunVerifyCheck(const VerifyCheck& check) {
  VerifyRow row;
  row.name = check.name;
  row.unit = check.unit;
  row.expected = check.expected;
  row.threshold = check.threshold;
  row.claimed = check.claimed;

  if (check.quantity == VerifyQuantity::StripOrderCase1 ||
      check.quantity == VerifyQuantity::StripOrderCase2) {
    row.obtained =
        StripOrder(check, check.quantity == VerifyQuantity::StripOrderCase2 ? 1 : 0, row.note);
    row.difference = static_cast<double>(static_cast<ld>(row.obtained) / check.expected - 1.0L);
    row.pass = std::fabs(row.difference) <= check.threshold;
    return row;
  }

  CalculationOptions options = OptionsFor(check.method);
  options.maxMarches = kVerifyMarchLimit;
  const CalculationResult result = Calculate(check.inputs, options);
  const std::size_t index = check.quantity == VerifyQuantity::MaxTemperatureRiseCase2 ? 1 : 0;
  if (result.cases.size() <= index || !result.cases[index].converged) {
    row.obtained = std::nan("");
    row.difference = std::nan("");
    row.note = result.cases.size() > index ? result.cases[index].detail : "no result";
    return row;
  }
  const CaseResult& c = result.cases[index];
  if (check.quantity == VerifyQuantity::LeakageFlowCase1) {
    row.obtained = c.leakageFlow;
  } else {
    ld highest = -INFINITY;
    const GridSize tables = c.tableGrid.value_or(c.grid);
    const int exit = tables.stations();
    for (int j = 1; j <= tables.nodes(); ++j) {
      const ld mean = (static_cast<ld>(c.temperature(j, exit)) + c.temperature(j, exit - 1)) / 2.0L;
      highest = std::max(highest, mean);
    }
    row.obtained = static_cast<double>(highest - check.inputs.meltTemp);
  }
  row.difference = static_cast<double>(static_cast<ld>(row.obtained) / check.expected - 1.0L);
  row.pass = std::fabs(row.difference) <= check.threshold;
  return row;
}

std::vector<VerifyRow> RunVerifyChecks(const std::vector<VerifyCheck>& checks) {
  std::vector<VerifyRow> rows;
  rows.reserve(checks.size());
  for (const VerifyCheck& check : checks) {
    rows.push_back(RunVerifyCheck(check));
  }
  return rows;
}

CalculationInputs ManufacturedBaseInputs() {
  CalculationInputs in;
  in.barrelDiameter = 15.0;
  in.clearance = 0.01;
  in.flightWidth = 1.43;
  in.screwSpeed = 80.0;
  in.meltTemp = 200.0;
  in.barrelTemp = 200.0;
  in.meltDensity = 0.77;
  in.specificHeat = 0.62;
  in.conductivity = 0.00043;
  in.viscosity = {6.83729, -0.661828, -0.0158406, -0.0149381, -0.47079e-6, 0.11946e-2};
  return in;
}

double ManufacturedLeakageFraction(ManufacturedFlow flow) {
  return flow == ManufacturedFlow::Forward ? 0.42 : 0.12;
}

namespace {

// The amplitude of the manufactured temperature, degC.
constexpr double kManufacturedAmplitude = 20.0;

struct GridRun {
  bool done = false;
  std::string note;
  std::array<double, 2> leakageFlow{}, exitMixingCupTemp{};  // case 1, case 2
  std::array<double, 2> alongFlightFlow{};                   // the helical model's
};

template <class Solution>
GridRun RunManufactured(Method method, const Solution& m, const GridSize& grid,
                        ClearanceModel model) {
  CalculationOptions options = OptionsFor(method);
  options.model = model;
  options.grid = grid;
  options.tolerances = SearchTolerances{}.Tightened(kOrderTightening);
  options.maxMarches = kVerifyMarchLimit;
  options.manufactured = &m;
  const long long callsBefore = m.HeatSourceCalls();
  const CalculationResult result = Calculate(m.Inputs(), options);
  GridRun run;
  if (result.completed() && m.HeatSourceCalls() == callsBefore) {
    run.note = grid.text() + ": the " + MethodText(method) +
               " method does not apply the manufactured heat source";
    return run;
  }
  for (std::size_t k = 0; k < 2; ++k) {
    if (result.cases.size() <= k || !result.cases[k].converged) {
      run.note = grid.text() + ", case " + std::to_string(k + 1) + ": " +
                 (result.cases.size() > k ? result.cases[k].detail : "no result");
      return run;
    }
    run.leakageFlow[k] = result.cases[k].leakageFlow;
    run.exitMixingCupTemp[k] = result.cases[k].exitMixingCupTemp;
    run.alongFlightFlow[k] = result.cases[k].alongFlightFlow;
  }
  run.done = true;
  return run;
}

// Runs `grids` coarse to fine, stopping at the first that does not complete.
template <class Solution>
std::vector<GridRun> RunSequence(Method method, const Solution& m,
                                 const std::vector<GridSize>& grids, std::string& note,
                                 ClearanceModel model) {
  std::vector<GridRun> runs;
  for (const GridSize& grid : grids) {
    runs.push_back(RunManufactured(method, m, grid, model));
    if (!runs.back().done) {
      note = runs.back().note;
      break;
    }
  }
  return runs;
}

// The observed order of the last three values, refined by 2 each time.
double LastOrder(const std::vector<double>& v) {
  const std::size_t n = v.size();
  const ld coarse = static_cast<ld>(v[n - 3]) - v[n - 2];
  const ld fine = static_cast<ld>(v[n - 2]) - v[n - 1];
  if (!(coarse / fine > 0.0L)) {
    return std::nan("");
  }
  return static_cast<double>(std::log2(coarse / fine));
}

// The limit of a sequence refined by 2 each time, extrapolated from its last
// two values with order p.
double Limit(const std::vector<double>& v, double p) {
  const std::size_t n = v.size();
  return static_cast<double>(static_cast<ld>(v[n - 1]) +
                             (static_cast<ld>(v[n - 1]) - v[n - 2]) /
                                 (std::exp2(static_cast<ld>(p)) - 1.0L));
}

// The rows of one manufactured problem `m` of `model`: per case the leakage
// flow, the exit mixing-cup temperature and, for the helical model, the
// along-flight flow.
template <class Solution>
std::vector<VerifyRow> RowsOf(Method method, ManufacturedFlow flow, const Solution& m,
                              ClearanceModel model, const std::string& problem) {
  const bool claimed = TraitsOf(method).backFlow || flow == ManufacturedFlow::Forward;

  std::vector<GridSize> along, across;
  for (const int steps : kManufacturedSteps) {
    along.push_back({kManufacturedStrips[0], steps});
  }
  for (const int strips : kManufacturedStrips) {
    across.push_back({strips, kManufacturedSteps[0]});
  }
  std::string note;
  const std::vector<GridRun> alongRuns = RunSequence(method, m, along, note, model);
  std::vector<GridRun> acrossRuns;
  if (note.empty()) {
    acrossRuns.push_back(alongRuns.front());  // the same coarsest grid
    std::vector<GridSize> finer(across.begin() + 1, across.end());
    for (GridRun& r : RunSequence(method, m, finer, note, model)) {
      acrossRuns.push_back(std::move(r));
    }
  }
  const bool complete = note.empty();

  const double pAlong = DesignOrderAlongLand(method);
  const double pAcross = DesignOrderAcrossGap(method);
  std::vector<VerifyRow> rows;
  const int quantities = model == ClearanceModel::Helical ? 3 : 2;
  for (std::size_t k = 0; k < 2; ++k) {
    for (int which = 0; which < quantities; ++which) {
      const bool temperature = which == 1;
      const std::string quantity = temperature
                                       ? "exit mixing-cup temperature"
                                       : (which == 2 ? "along-flight flow" : "leakage flow");
      const std::string unit = temperature ? "degC" : "cm3/s.cm";
      double exact = temperature ? m.ExitMixingCupTemp() : m.LeakageFlow();
      if constexpr (requires { m.AlongFlightFlow(); }) {
        if (which == 2) exact = m.AlongFlightFlow();
      }
      const std::string prefix =
          problem + ", case " + std::to_string(k + 1) + ", " + quantity + ": ";
      const auto values = [&](const std::vector<GridRun>& runs) {
        std::vector<double> out;
        for (const GridRun& r : runs) {
          out.push_back(temperature  ? r.exitMixingCupTemp[k]
                        : which == 2 ? r.alongFlightFlow[k]
                                     : r.leakageFlow[k]);
        }
        return out;
      };
      VerifyRow orderAlong{prefix + "order along the land",
                           "-",
                           pAlong,
                           std::nan(""),
                           std::nan(""),
                           kOrderThreshold,
                           false,
                           claimed,
                           note};
      VerifyRow orderAcross{prefix + "order across the clearance",
                            "-",
                            pAcross,
                            std::nan(""),
                            std::nan(""),
                            kOrderThreshold,
                            false,
                            claimed,
                            note};
      VerifyRow limit{prefix + "refined limit", unit,  exact,   std::nan(""), std::nan(""),
                      kLimitThreshold,          false, claimed, note};
      if (complete) {
        const std::vector<double> a = values(alongRuns);
        const std::vector<double> c = values(acrossRuns);
        orderAlong.obtained = LastOrder(a);
        orderAcross.obtained = LastOrder(c);
        orderAlong.difference = orderAlong.obtained / pAlong - 1.0;
        orderAcross.difference = orderAcross.obtained / pAcross - 1.0;
        // The coarsest grid's value less the error each refinement finds in
        // it, with the design orders.
        // The difference is taken over the largest of the coarsest grid's
        // error and the two corrections: where the errors of the two
        // directions cancel on the coarsest grid its own error says nothing
        // of what the refinements had to correct.
        const double coarsest = a.front();
        const ld alongCorrection = static_cast<ld>(Limit(a, pAlong)) - coarsest;
        const ld acrossCorrection = static_cast<ld>(Limit(c, pAcross)) - coarsest;
        limit.obtained = static_cast<double>(coarsest + alongCorrection + acrossCorrection);
        const ld scale = std::max({std::fabs(static_cast<ld>(coarsest) - exact),
                                   std::fabs(alongCorrection), std::fabs(acrossCorrection)});
        limit.difference = static_cast<double>((static_cast<ld>(limit.obtained) - exact) / scale);
        for (VerifyRow* r : {&orderAlong, &orderAcross}) {
          r->pass = r->difference >= -r->threshold && r->difference <= kOrderExcess;
        }
        limit.pass = std::fabs(limit.difference) <= limit.threshold;
      }
      rows.push_back(std::move(orderAlong));
      rows.push_back(std::move(orderAcross));
      rows.push_back(std::move(limit));
    }
  }
  return rows;
}

}  // namespace

std::vector<VerifyRow> ManufacturedRows(Method method, ManufacturedFlow flow,
                                        ClearanceModel model) {
  CalculationInputs base = ManufacturedBaseInputs();
  const double v = flightleak::BarrelSpeed(base);
  // With back flow at the flight that melt enters at the land exit, at the
  // melt temperature: the shape that returns to it there.
  const ManufacturedShape shape = flow == ManufacturedFlow::Forward
                                      ? ManufacturedShape::RisingToExit
                                      : ManufacturedShape::BackToMeltAtExit;
  if (model == ClearanceModel::Helical) {
    // The melt is driven along the flight by a down-channel gradient too.
    base.downChannelGradient = kManufacturedAlongGradient;
    const double across = v * std::sin(HelixAngleRadians(base));
    const HelicalManufacturedSolution m(base,
                                        ManufacturedLeakageFraction(flow) * across * base.clearance,
                                        kManufacturedAmplitude, shape);
    return RowsOf(method, flow, m, model,
                  flow == ManufacturedFlow::Forward ? "manufactured helical, forward flow"
                                                    : "manufactured helical, back flow");
  }
  const ManufacturedSolution m(base, ManufacturedLeakageFraction(flow) * v * base.clearance,
                               kManufacturedAmplitude, shape);
  return RowsOf(
      method, flow, m, model,
      flow == ManufacturedFlow::Forward ? "manufactured, forward flow" : "manufactured, back flow");
}

std::vector<VerifyRow> RunVerification(Method method, ClearanceModel model) {
  std::vector<VerifyRow> rows;
  if (model == ClearanceModel::Circumferential) {
    rows = RunVerifyChecks(ClosedFormChecks(method));
  }
  for (const ManufacturedFlow flow : {ManufacturedFlow::Forward, ManufacturedFlow::BackAtFlight}) {
    for (VerifyRow& r : ManufacturedRows(method, flow, model)) {
      rows.push_back(std::move(r));
    }
  }
  return rows;
}

int FailedCount(const std::vector<VerifyRow>& rows) {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                        [](const VerifyRow& r) { return !r.pass && r.claimed; }));
}

int LimitationCount(const std::vector<VerifyRow>& rows) {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                        [](const VerifyRow& r) { return !r.pass && !r.claimed; }));
}

std::string VerifyTable(const std::vector<VerifyRow>& rows, Method method) {
  std::size_t width = 5;
  for (const VerifyRow& r : rows) {
    width = std::max(width, r.name.size());
  }
  const auto padded = [width](const std::string& text) {
    return text + std::string(width - std::min(width, text.size()), ' ');
  };
  char line[256];
  std::string out = padded("check");
  std::snprintf(line, sizeof line, "  %-9s %14s %14s %10s %9s  %s\n", "unit", "expected",
                "obtained", "difference", "threshold", "result");
  out += line;
  for (const VerifyRow& r : rows) {
    out += padded(r.name);
    std::snprintf(line, sizeof line, "  %-9s %14.7g %14.7g %10.2e %9.1e  %s\n", r.unit.c_str(),
                  r.expected, r.obtained, r.difference, r.threshold,
                  r.pass ? "pass" : (r.claimed ? "FAIL" : "LIMIT"));
    out += line;
    if (!r.note.empty()) {
      out += "    (" + r.note + ")\n";
    }
  }
  const int failed = FailedCount(rows);
  const int limits = LimitationCount(rows);
  if (failed == 0 && limits == 0) {
    out += "all checks pass\n";
  } else if (failed == 0) {
    out += "all checks the " + MethodText(method) + " method claims pass\n";
  } else {
    out += std::to_string(failed) + " of " + std::to_string(rows.size()) + " checks failed\n";
  }
  if (limits > 0) {
    out += std::to_string(limits) + (limits == 1 ? " check fails" : " checks fail") +
           " beyond what the " + MethodText(method) +
           " method handles (LIMIT: back flow at the flight or net reverse flow)\n";
  }
  return out;
}

}  // namespace flightleak
