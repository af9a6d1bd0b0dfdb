#include "trust/Verify.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "trust/Warnings.h"

namespace flightleak {

namespace {

using ld = long double;

constexpr int kVerifyMarchLimit = 100;

ld BarrelSpeed(const CalculationInputs& in) {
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

std::vector<VerifyCheck> StandardVerifyChecks() {
  std::vector<VerifyCheck> checks;

  // Newtonian leakage flow: drag flow V H / 2 less the pressure flow
  // H^3 dP / (12 eta L) against the back pressure. The flow match at each
  // station, the barrel speed and the node stresses each err by up to their
  // tolerance; the exit pressure by up to 500 gf/cm2, worth H^3 500 / (12 eta L).
  const double eta = 0.5;
  for (const double backPressure : {0.0, 100.0, 200.0, 400.0}) {
    CalculationInputs in = ConstantViscosityInputs(eta);
    in.clearance = 0.02;
    in.backPressure = backPressure;
    const ld h = in.clearance;
    const ld pressureFlowPerGf = h * h * h / (12.0L * eta * static_cast<ld>(LandLength(in)));
    const ld q = BarrelSpeed(in) * h / 2.0L - pressureFlowPerGf * (backPressure * 1000.0L);
    VerifyCheck c;
    c.name = "Newtonian leakage flow, back pressure " + Num(backPressure, "%.0f") + " kgf/cm2";
    c.unit = "cm3/s.cm";
    c.inputs = in;
    c.quantity = VerifyQuantity::LeakageFlowCase1;
    c.expected = static_cast<double>(q);
    c.threshold =
        static_cast<double>(kFlowMatchTolerance + kBarrelSpeedTolerance + kNodeStressTolerance +
                            pressureFlowPerGf * kExitPressureTolerance / q);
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
    const ld v = BarrelSpeed(in);
    const ld scale = static_cast<ld>(kHeatEquivalent) * eta * v * v / in.conductivity;
    const double threshold = 2.0 * kBarrelSpeedTolerance + 2.0 * kNodeStressTolerance;
    checks.push_back({"viscous heating, adiabatic flight: J eta V^2/(2k)", "degC", in,
                      VerifyQuantity::MaxTemperatureRiseCase1, static_cast<double>(scale / 2.0L),
                      threshold});
    checks.push_back({"viscous heating, both walls isothermal: J eta V^2/(8k)", "degC", in,
                      VerifyQuantity::MaxTemperatureRiseCase2, static_cast<double>(scale / 8.0L),
                      threshold});
    // The three-point conduction across the clearance is second order in the
    // strip width. The threshold allows for the terms of higher order that
    // 20 to 80 strips still show, and the tight tolerances keep the searches'
    // noise far below the differences between the grids.
    constexpr double kOrderThreshold = 0.1;
    checks.push_back({"heating order in strips 20/40/80, adiabatic flight", "-", in,
                      VerifyQuantity::StripOrderCase1, 2.0, kOrderThreshold});
    checks.push_back({"heating order in strips 20/40/80, both walls isothermal", "-", in,
                      VerifyQuantity::StripOrderCase2, 2.0, kOrderThreshold});
  }
  return checks;
}

namespace {

// The observed order of the highest temperature rise in the strips across the
// clearance; NaN, with a note, when it cannot be had.
double StripOrder(const VerifyCheck& check, std::size_t index, std::string& note) {
  CalculationOptions options;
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

  if (check.quantity == VerifyQuantity::StripOrderCase1 ||
      check.quantity == VerifyQuantity::StripOrderCase2) {
    row.obtained =
        StripOrder(check, check.quantity == VerifyQuantity::StripOrderCase2 ? 1 : 0, row.note);
    row.relativeDifference =
        static_cast<double>(static_cast<ld>(row.obtained) / check.expected - 1.0L);
    row.pass = std::fabs(row.relativeDifference) <= check.threshold;
    return row;
  }

  CalculationOptions options;
  options.maxMarches = kVerifyMarchLimit;
  const CalculationResult result = Calculate(check.inputs, options);
  const std::size_t index = check.quantity == VerifyQuantity::MaxTemperatureRiseCase2 ? 1 : 0;
  if (result.cases.size() <= index || !result.cases[index].converged) {
    row.obtained = std::nan("");
    row.relativeDifference = std::nan("");
    row.note = result.cases.size() > index ? result.cases[index].detail : "no result";
    return row;
  }
  const CaseResult& c = result.cases[index];
  if (check.quantity == VerifyQuantity::LeakageFlowCase1) {
    row.obtained = c.leakageFlow;
  } else {
    ld highest = -INFINITY;
    const int exit = c.grid.stations();
    for (int j = 1; j <= c.grid.nodes(); ++j) {
      const ld mean = (static_cast<ld>(c.temperature(j, exit)) + c.temperature(j, exit - 1)) / 2.0L;
      highest = std::max(highest, mean);
    }
    row.obtained = static_cast<double>(highest - check.inputs.meltTemp);
  }
  row.relativeDifference =
      static_cast<double>(static_cast<ld>(row.obtained) / check.expected - 1.0L);
  row.pass = std::fabs(row.relativeDifference) <= check.threshold;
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

int FailedCount(const std::vector<VerifyRow>& rows) {
  return static_cast<int>(
      std::count_if(rows.begin(), rows.end(), [](const VerifyRow& r) { return !r.pass; }));
}

std::string VerifyTable(const std::vector<VerifyRow>& rows) {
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
                "obtained", "rel. diff", "threshold", "result");
  out += line;
  for (const VerifyRow& r : rows) {
    out += padded(r.name);
    std::snprintf(line, sizeof line, "  %-9s %14.7g %14.7g %10.2e %9.1e  %s\n", r.unit.c_str(),
                  r.expected, r.obtained, r.relativeDifference, r.threshold,
                  r.pass ? "pass" : "FAIL");
    out += line;
    if (!r.note.empty()) {
      out += "    (" + r.note + ")\n";
    }
  }
  const int failed = FailedCount(rows);
  if (failed == 0) {
    out += "all checks pass\n";
  } else {
    out += std::to_string(failed) + " of " + std::to_string(rows.size()) + " checks failed\n";
  }
  return out;
}

}  // namespace flightleak
