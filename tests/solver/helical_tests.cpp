// The accurate method's helical model of the clearance: the Newtonian closed
// forms across the land and along the flight (forward, back and net reverse
// flow), the circumferential model as its limit at a helix angle of 90
// degrees, the figures of the default inputs and of two points with a
// down-channel gradient against an independent prototype, and the points
// where the model does not hold. On the solver library alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "RealisticPoints.h"
#include "SolverInputs.h"
#include "solver/Calculation.h"
#include "solver/Geometry.h"
#include "solver/Method.h"

namespace flightleak {
namespace {

using solver_tests::DefaultInputs;

CalculationResult SolveHelical(const CalculationInputs& in,
                               std::optional<GridSize> grid = std::nullopt,
                               ClearanceModel model = ClearanceModel::Helical) {
  CalculationOptions options;
  options.method = Method::Accurate;
  options.model = model;
  options.grid = grid;
  return Calculate(in, options);
}

TEST(HelicalModel, TheAccurateMethodSolvesIt) {
  const auto& models = TraitsOf(Method::Accurate).models;
  EXPECT_NE(std::find(models.begin(), models.end(), ClearanceModel::Helical), models.end());
  EXPECT_NE(std::find(models.begin(), models.end(), ClearanceModel::Circumferential), models.end());
}

// A Newtonian melt whose viscosity does not depend on temperature: across
// the land q_n = V sin(theta) H / 2 - H^3 dP / (12 eta e) (e the flight
// width), along the flight q_s = V cos(theta) H / 2 - H^3 G_s / (12 eta),
// whatever the heating; the shear rates are linear in y, so Simpson's rule
// meets both to round-off. The pressure rises linearly across the land, and
// the stress along the flight at the flight is eta V cos(theta) / H - G_s H / 2
// (read from w at the node next to the flight, exact for the quadratic w).
struct NewtonianPoint {
  const char* name;
  double helixAngle;      // degrees
  double backPressure;    // kgf/cm2
  double alongGradient;   // kgf/cm2 per cm
  double screwSpeed;      // rpm
  double clearance;       // cm
  bool backFlowAtFlight;  // the melt next to the flight moves back across the land
  bool reverse;           // the net flow across the land is backward
};

class HelicalNewtonian : public ::testing::TestWithParam<NewtonianPoint> {};

TEST_P(HelicalNewtonian, MeetsTheClosedForms) {
  const NewtonianPoint& point = GetParam();
  CalculationInputs in = DefaultInputs();
  const double eta = 0.1;
  in.viscosity = {std::log(eta), 0.0, 0.0, 0.0, 0.0, 0.0};
  in.meltTemp = in.barrelTemp = 200.0;
  in.helixAngle = point.helixAngle;
  in.backPressure = point.backPressure;
  in.downChannelGradient = point.alongGradient;
  in.screwSpeed = point.screwSpeed;
  in.clearance = point.clearance;
  const CalculationResult r = SolveHelical(in);
  ASSERT_TRUE(r.completed()) << r.cases[0].detail << " / " << r.cases[1].detail;
  const double theta = point.helixAngle * std::numbers::pi / 180.0;
  const double V = BarrelSpeed(in), H = in.clearance, e = in.flightWidth;
  const double Vn = V * std::sin(theta), Vs = V * std::cos(theta);
  const double Gs = point.alongGradient * 1000.0;
  const double qn = Vn * H / 2.0 - H * H * H * in.backPressure * 1000.0 / (12.0 * eta * e);
  const double qs = Vs * H / 2.0 - H * H * H * Gs / (12.0 * eta);
  ASSERT_EQ(qn < 0.0, point.reverse);
  ASSERT_EQ(qn < Vn * H / 3.0, point.backFlowAtFlight);
  for (const CaseResult& c : r.cases) {
    const std::string what = std::string(point.name) + (c.adiabatic ? " case 1" : " case 2");
    EXPECT_NEAR(c.leakageFlow, qn, 1e-9 * V * H) << what;
    EXPECT_NEAR(c.alongFlightFlow, qs, 1e-9 * V * H) << what;
    ASSERT_TRUE(c.fields.has_value()) << what;
    const GridFields& f = *c.fields;
    const double y1 = f.y[1];
    for (int i = 0; i < f.stations; ++i) {
      EXPECT_NEAR(f.pressureGf[static_cast<std::size_t>(i)],
                  in.backPressure * 1000.0 * f.x[static_cast<std::size_t>(i)] / e,
                  1e-9 * (in.backPressure * 1000.0 + 1.0))
          << what << " station " << i;
      const double w1 = f.Row(f.alongVelocity, i)[1];
      EXPECT_NEAR(eta * (w1 - Gs * y1 * y1 / (2.0 * eta)) / y1, eta * Vs / H - Gs * H / 2.0,
                  1e-7 * eta * V / H)
          << what << " station " << i;
      // Both components reach the barrel's speed at the barrel.
      EXPECT_NEAR(f.Row(f.velocity, i)[f.nodes - 1], Vn, 1e-12 * V) << what;
      EXPECT_NEAR(f.Row(f.alongVelocity, i)[f.nodes - 1], Vs, 1e-12 * V) << what;
      EXPECT_EQ(f.Row(f.velocity, i)[0], 0.0) << what;
      EXPECT_EQ(f.Row(f.alongVelocity, i)[0], 0.0) << what;
    }
    bool backward = false;
    for (int j = 1; j <= 21; ++j) backward = backward || c.velocity(j, 20) < 0.0;
    EXPECT_EQ(backward, point.backFlowAtFlight) << what;
    // The report's along-flight table is sampled like the others.
    EXPECT_NEAR(c.alongVelocity(21, 20), Vs, 1e-12 * V) << what;
    // Heating only: nothing below the melt (= barrel) temperature.
    for (int k = 1; k <= 41; ++k) {
      for (int j = 1; j <= 21; ++j) {
        EXPECT_GE(c.temperature(j, k), in.meltTemp - 1e-9) << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flows, HelicalNewtonian,
    ::testing::Values(
        NewtonianPoint{"Forward", 17.657, 3.0, 0.0, 80.0, 0.01, false, false},
        NewtonianPoint{"ForwardWithGradient", 17.657, 3.0, 2.0, 80.0, 0.01, false, false},
        NewtonianPoint{"BackFlowAtTheFlight", 30.0, 20.0, -3.0, 60.0, 0.02, true, false},
        NewtonianPoint{"NetReverseFlow", 17.657, 30.0, 5.0, 40.0, 0.02, true, true},
        NewtonianPoint{"SteepAngleReverse", 60.0, 60.0, 0.0, 40.0, 0.02, true, true},
        NewtonianPoint{"ShallowAngle", 5.0, 1.0, 10.0, 120.0, 0.01, false, false},
        NewtonianPoint{"NinetyDegrees", 90.0, 100.0, 0.0, 80.0, 0.02, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

// At a helix angle of 90 degrees the flight's land lies across the barrel's
// motion: with no down-channel gradient the helical model is the
// circumferential one over the land length e / sin 90 = e, in every field,
// on a grid given and on the error-controlled grid; w is nothing but the
// barrel's speed along the flight, V cos 90 (round-off).
struct NinetyPoint {
  const char* name;
  double backPressure;  // kgf/cm2
  double clearance;     // cm
  std::optional<GridSize> grid;
};

class HelicalAtNinety : public ::testing::TestWithParam<NinetyPoint> {};

void ExpectFieldNear(const std::vector<double>& a, const std::vector<double>& b,
                     const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  double scale = 0.0;
  for (double v : b) scale = std::max(scale, std::fabs(v));
  for (std::size_t k = 0; k < a.size(); ++k) {
    ASSERT_NEAR(a[k], b[k], 1e-9 * scale) << what << " at " << k;
  }
}

TEST_P(HelicalAtNinety, IsTheCircumferentialModel) {
  const NinetyPoint& point = GetParam();
  CalculationInputs in = DefaultInputs();
  in.helixAngle = 90.0;
  in.backPressure = point.backPressure;
  in.clearance = point.clearance;
  const CalculationResult h = SolveHelical(in, point.grid);
  const CalculationResult c = SolveHelical(in, point.grid, ClearanceModel::Circumferential);
  ASSERT_TRUE(h.completed()) << h.cases[0].detail << " / " << h.cases[1].detail;
  ASSERT_TRUE(c.completed()) << c.cases[0].detail << " / " << c.cases[1].detail;
  const double V = BarrelSpeed(in);
  for (std::size_t k = 0; k < 2; ++k) {
    const CaseResult& a = h.cases[k];
    const CaseResult& b = c.cases[k];
    const std::string what = std::string(point.name) + " case " + std::to_string(k + 1);
    EXPECT_EQ(a.grid, b.grid) << what;
    EXPECT_NEAR(a.leakageFlow, b.leakageFlow, 1e-9 * std::fabs(b.leakageFlow)) << what;
    EXPECT_NEAR(a.exitMixingCupTemp, b.exitMixingCupTemp, 1e-9 * b.exitMixingCupTemp) << what;
    EXPECT_NEAR(a.maxTemp, b.maxTemp, 1e-9 * b.maxTemp) << what;
    EXPECT_EQ(a.maxTempStation, b.maxTempStation) << what;
    EXPECT_EQ(a.maxTempNode, b.maxTempNode) << what;
    EXPECT_EQ(b.alongFlightFlow, 0.0) << what;
    EXPECT_LT(std::fabs(a.alongFlightFlow), 1e-12 * V * in.clearance) << what;
    ASSERT_TRUE(a.fields.has_value() && b.fields.has_value()) << what;
    const GridFields& fa = *a.fields;
    const GridFields& fb = *b.fields;
    ExpectFieldNear(fa.x, fb.x, what + " x");
    ExpectFieldNear(fa.pressureGf, fb.pressureGf, what + " pressure");
    ExpectFieldNear(fa.mixingCupTemp, fb.mixingCupTemp, what + " mixing cup");
    ExpectFieldNear(fa.temperature, fb.temperature, what + " temperature");
    ExpectFieldNear(fa.velocity, fb.velocity, what + " velocity");
    ExpectFieldNear(fa.shearRate, fb.shearRate, what + " shear rate");
    ExpectFieldNear(fa.viscosity, fb.viscosity, what + " viscosity");
    EXPECT_TRUE(fb.alongVelocity.empty()) << what;
    for (double w : fa.alongVelocity) ASSERT_LT(std::fabs(w), 1e-12 * V) << what;
    for (int i = 1; i <= 41; ++i) {
      for (int j = 1; j <= 21; ++j) {
        ASSERT_NEAR(a.temperature(j, i), b.temperature(j, i), 1e-9 * b.temperature(j, i)) << what;
        ASSERT_NEAR(a.velocity(j, i), b.velocity(j, i), 1e-9 * V) << what;
        ASSERT_EQ(b.alongVelocity(j, i), 0.0) << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, HelicalAtNinety,
    ::testing::Values(NinetyPoint{"Defaults", 0.0, 0.01, std::nullopt},
                      NinetyPoint{"BackPressure", 50.0, 0.01, GridSize{20, 40}},
                      NinetyPoint{"BackFlowAtTheFlight", 400.0, 0.04, GridSize{20, 40}},
                      NinetyPoint{"NetReverseFlow", 150.0, 0.06, GridSize{20, 40}}),
    [](const auto& param) { return std::string(param.param.name); });

// The figures of an independent prototype of the model (Richardson from 400
// and 800 strips, 17.657 degrees unless said): the leakage flow across the
// land to 2e-4 of itself, the exit mixing-cup and highest temperatures to
// 0.1 degC, on the error-controlled grid.
struct CheckRow {
  const char* name;
  double helixAngle, screwSpeed, clearance, backPressure, alongGradient;
  double flow1, cup1, highest1, flow2, cup2, highest2;
};

class HelicalCheckValues : public ::testing::TestWithParam<CheckRow> {};

TEST_P(HelicalCheckValues, MeetThePrototype) {
  const CheckRow& row = GetParam();
  CalculationInputs in = DefaultInputs();
  in.helixAngle = row.helixAngle;
  in.screwSpeed = row.screwSpeed;
  in.clearance = row.clearance;
  in.backPressure = row.backPressure;
  in.downChannelGradient = row.alongGradient;
  const CalculationResult r = SolveHelical(in);
  ASSERT_TRUE(r.completed()) << r.cases[0].detail << " / " << r.cases[1].detail;
  const CaseResult& c1 = r.cases[0];
  const CaseResult& c2 = r.cases[1];
  EXPECT_NEAR(c1.leakageFlow / row.flow1, 1.0, 2e-4);
  EXPECT_NEAR(c2.leakageFlow / row.flow2, 1.0, 2e-4);
  EXPECT_NEAR(c1.exitMixingCupTemp, row.cup1, 0.1);
  EXPECT_NEAR(c2.exitMixingCupTemp, row.cup2, 0.1);
  EXPECT_NEAR(c1.maxTemp, row.highest1, 0.1);
  EXPECT_NEAR(c2.maxTemp, row.highest2, 0.1);
  // The barrel drags more melt along the flight than the down-channel
  // gradient of these rows takes away or adds, and a shear-thinning melt
  // sheared across the land too carries more than a Newtonian one.
  const double theta = row.helixAngle * std::numbers::pi / 180.0;
  const double drag = BarrelSpeed(in) * std::cos(theta) * in.clearance / 2.0;
  for (const CaseResult& c : r.cases) {
    EXPECT_GT(c.alongFlightFlow, 0.5 * drag) << row.name;
    EXPECT_LT(c.alongFlightFlow, 2.0 * drag) << row.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HelicalCheckValues,
    ::testing::Values(CheckRow{"Defaults", 17.657, 80.0, 0.01, 0.0, 0.0, 0.101354, 198.9086,
                               218.2038, 0.0955234, 186.6262, 189.9900},
                      CheckRow{"BackPressureAndGradient", 17.657, 80.0, 0.01, 50.0, 2.0, 0.0911207,
                               197.8373, 217.1308, 0.0855395, 186.5236, 189.9806},
                      CheckRow{"ThirtyDegrees", 30.0, 120.0, 0.015, 20.0, -3.0, 0.354629, 197.7317,
                               221.7781, 0.343615, 191.0947, 197.0869}),
    [](const auto& param) { return std::string(param.param.name); });

// The prototype's Newtonian row (a0 = 0: eta = 1 gf.s/cm2), at Delta P 50
// kgf/cm2 and G_s 2 kgf/cm2 per cm: q_n, q_s and tau_s0 as it gave them.
TEST(HelicalModel, NewtonianRowOfThePrototype) {
  CalculationInputs in = DefaultInputs();
  in.viscosity = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  in.backPressure = 50.0;
  in.downChannelGradient = 2.0;
  const CalculationResult r = SolveHelical(in);
  ASSERT_TRUE(r.completed()) << r.cases[0].detail;
  for (const CaseResult& c : r.cases) {
    EXPECT_NEAR(c.leakageFlow, 0.0923764106, 1e-10);
    EXPECT_NEAR(c.alongFlightFlow, 0.299192363, 1e-9);
    const GridFields& f = *c.fields;
    const double y1 = f.y[1];
    const double w1 = f.Row(f.alongVelocity, 0)[1];
    EXPECT_NEAR((w1 - 2000.0 * y1 * y1 / 2.0) / y1, 5977.18060, 1e-5);
  }
}

// Points drawn as the realistic range (as the accurate method's suite draws
// them): most of them flow back next to the flight or in net, across the
// land, since the back pressure falls over the flight width alone. Every
// case that completes stays within the physical bounds: no temperature below
// min(melt, barrel) (to round-off) nor above max(melt, barrel) + 3 J S H^2 /
// k, S the largest of eta V^2 / H^2 and of eta gamma^2 in the case's tables.
// Those that do not complete (within the default march limit) are wide
// clearances against high back pressures, whose wall stress (about dP H / 2e)
// reaches the maximum of the flow curve: at most 3 of these 12.
TEST(HelicalModel, RealisticPointsWithinBounds) {
  int completed = 0, reverse = 0, backFlow = 0;
  constexpr int kPoints = 12;
  const std::vector<CalculationInputs> points =
      solver_tests::RealisticPoints(DefaultInputs(), kPoints, 5);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const CalculationInputs& point = points[k];
    const CalculationResult r = SolveHelical(point);
    if (!r.completed()) {
      continue;
    }
    ++completed;
    const double V = BarrelSpeed(point), H = point.clearance;
    const double Lr = std::log(V / H);
    const ViscosityCoefficients& v = point.viscosity;
    const double eta =
        std::exp(v.a0 + v.a1 * Lr + v.a11 * Lr * Lr + v.a2 * point.meltTemp +
                 v.a22 * point.meltTemp * point.meltTemp + v.a12 * Lr * point.meltTemp);
    for (const CaseResult& c : r.cases) {
      const GridFields& f = *c.fields;
      double heating = eta * V * V / (H * H);
      for (std::size_t m = 0; m < f.temperature.size(); ++m) {
        heating = std::max(heating, f.viscosity[m] * f.shearRate[m] * f.shearRate[m]);
      }
      const double low = std::min(point.meltTemp, point.barrelTemp);
      const double high = std::max(point.meltTemp, point.barrelTemp) +
                          3.0 * kHeatEquivalent * heating * H * H / point.conductivity;
      const double lowest = *std::min_element(f.temperature.begin(), f.temperature.end());
      EXPECT_GE(lowest, low - 1e-9 * (std::fabs(low) + 1.0)) << "point " << k;
      EXPECT_LE(c.maxTemp, high) << "point " << k;
      reverse += c.leakageFlow < 0.0;
      bool backward = false;
      for (int j = 1; j <= 21; ++j) backward = backward || c.velocity(j, 20) < 0.0;
      backFlow += backward && c.leakageFlow > 0.0;
    }
  }
  EXPECT_GE(completed, kPoints - 3);
  EXPECT_GT(reverse, 0);
  EXPECT_GT(backFlow, 0);
}

// A realistic point (scripts/realistic_points.py, seed 17) whose melt next
// to the flight is near rest at the land's exit in case 2 (the isothermal
// flight). The flight's corner there is at the flight's temperature while
// that melt leaves and at the melt temperature while it enters. Held at one
// or the other, here a corner at the (lower) melt temperature cooled node 1
// until it flowed forward and one at the barrel temperature warmed it until
// it flowed back: the exit pressure jumped in the leakage flow, and case 2
// did not complete on the 20 x 40 grid. The corner turns continuously with
// node 1's velocity: the point completes on that grid, and on a grid given,
// case 2's leakage flow falls evenly with the back pressure across the turn
// (second differences within 2% of the first), with node 1 flowing back at
// the exit and the corner between the two temperatures.
TEST(HelicalModel, TheFlightCornerTurnsWithTheMeltNextToIt) {
  const CalculationInputs in = solver_tests::AtPoint(
      DefaultInputs(), {15.13848822506397, 0.016329096705486587, 51.92539401531789,
                        64.75406353683941, 229.894510877417, 246.7264456132575, 0.9789343123667811,
                        0.7646658094268366, 0.00032508408197554826});
  const CalculationResult r = SolveHelical(in, GridSize{20, 40});
  ASSERT_TRUE(r.completed()) << r.cases[0].detail << " / " << r.cases[1].detail;
  std::vector<double> flows;
  for (int k = 0; k <= 4; ++k) {
    CalculationInputs at = in;
    at.backPressure = 64.5 + 0.05 * k;
    const CalculationResult g = SolveHelical(at, GridSize{20, 80});
    ASSERT_TRUE(g.completed()) << at.backPressure << " kgf/cm2: " << g.cases[0].detail << " / "
                               << g.cases[1].detail;
    const CaseResult& c = g.cases[1];
    flows.push_back(c.leakageFlow);
    const GridFields& f = *c.fields;
    EXPECT_LT(f.Row(f.velocity, f.stations - 1)[1], 0.0) << at.backPressure;
    const double corner = f.Row(f.temperature, f.stations - 1)[0];
    EXPECT_GT(corner, in.meltTemp + 0.1) << at.backPressure;
    EXPECT_LT(corner, in.barrelTemp - 0.1) << at.backPressure;
  }
  for (std::size_t k = 1; k + 1 < flows.size(); ++k) {
    const double first = flows[k + 1] - flows[k];
    EXPECT_LT(first, 0.0) << k;
    EXPECT_LE(std::fabs(flows[k + 1] - 2.0 * flows[k] + flows[k - 1]), 0.02 * std::fabs(first))
        << k;
  }
}

// A realistic point whose exit pressure, with the one-pass sweeps, is rough
// at the root of case 1 (the search stalls there at the march limit): the
// case is searched again in full passes and completes, both cases.
TEST(HelicalModel, ASearchTheOnePassSweepsStallCompletesInFullPasses) {
  const CalculationInputs in = solver_tests::AtPoint(
      DefaultInputs(), {22.47687344637441, 0.019629767377994146, 30.178928725028854,
                        38.46373003860069, 279.4891050987109, 277.5728188807563, 0.6817346925205151,
                        0.67359607222525, 0.0003791228816534001});
  const CalculationResult r = SolveHelical(in);
  for (const CaseResult& c : r.cases) {
    EXPECT_EQ(c.outcome, CaseOutcome::Completed) << c.detail;
  }
}

// Where the model does not hold: the magnitude of the stress beyond the
// maximum of the flow curve (a curve with a low maximum, or the default
// material under a steep down-channel gradient, whose stress along the
// flight takes the magnitude beyond it; without it the defaults complete),
// a realistic wide clearance against a high back pressure, whose search
// closes in on the flow curve's edge with the exit pressure still far from
// the back pressure, and a curve that never rises. No numbers.
TEST(HelicalModel, OutsideTheModelGivesAReasonAndNoNumbers) {
  struct Point {
    const char* name;
    CalculationInputs inputs;
    const char* reason;
  };
  CalculationInputs hard = DefaultInputs();
  hard.viscosity.a11 = -0.2;
  CalculationInputs along = DefaultInputs();
  along.downChannelGradient = 1000.0;
  CalculationInputs falling = DefaultInputs();
  falling.viscosity = {std::log(0.1), -1.5, 0.0, 0.0, 0.0, 0.0};
  const CalculationInputs wide = solver_tests::AtPoint(
      DefaultInputs(), {15.31, 0.055, 129.5, 399.2, 152.0, 137.9, 0.812, 0.736, 0.000473});
  for (const Point& p :
       {Point{"BeyondTheMaximum", hard, "beyond the maximum of the flow curve"},
        Point{"AlongTheFlight", along, "beyond the maximum of the flow curve"},
        Point{"WideClearanceHighPressure", wide, "beyond the maximum of the flow curve"},
        Point{"NotRising", falling, "does not rise"}}) {
    const CalculationResult r = SolveHelical(p.inputs);
    const CaseResult& c = r.cases[0];
    EXPECT_EQ(c.outcome, CaseOutcome::OutsideModel) << p.name << ": " << c.detail;
    EXPECT_NE(c.detail.find(p.reason), std::string::npos) << p.name << ": " << c.detail;
    EXPECT_EQ(c.leakageFlow, 0.0) << p.name;
    EXPECT_EQ(c.alongFlightFlow, 0.0) << p.name;
    EXPECT_EQ(c.maxTemp, 0.0) << p.name;
    EXPECT_EQ(r.cases[1].outcome, CaseOutcome::NotRun) << p.name;
  }
}

}  // namespace
}  // namespace flightleak
