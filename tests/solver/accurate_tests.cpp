// The accurate method (solver/accurate/): its figures on the default inputs,
// its order in each direction, the Newtonian closed form with forward, back
// and reverse flow, bounds on a random realistic set, and the points where
// the model does not hold. On the solver library alone.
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
#include "solver/Method.h"
#include "solver/accurate/AccurateMethod.h"

namespace flightleak {
namespace {

using solver_tests::DefaultInputs;

// The accurate method on its error-controlled default grid, or on `grid` as
// given.
CalculationResult SolveAccurate(const CalculationInputs& in,
                                std::optional<GridSize> grid = std::nullopt) {
  CalculationOptions options;
  options.method = Method::Accurate;
  options.grid = grid;
  return Calculate(in, options);
}

double BarrelSpeed(const CalculationInputs& in) {
  return std::numbers::pi * in.screwSpeed * in.barrelDiameter / 60.0;
}

double LandLength(const CalculationInputs& in) {
  return in.flightWidth / std::sin(0.30817278602463877);
}

// The viscous heating scale: J eta V^2 / k with eta at the shear rate V/H
// and the melt temperature, or J S H^2 / k with S the largest eta g^2 in the
// case's tables when that is larger (a flow driven by pressure heats more
// than its drag): any heating up to S raises no temperature more than
// J S H^2 / (2 k) above the higher of the melt and barrel temperatures.
double HeatingScale(const CalculationInputs& in, const CaseResult& c) {
  const double V = BarrelSpeed(in);
  const double L = std::log(V / in.clearance);
  const ViscosityCoefficients& v = in.viscosity;
  const double T = in.meltTemp;
  const double eta =
      std::exp(v.a0 + v.a1 * L + v.a11 * L * L + v.a2 * T + v.a22 * T * T + v.a12 * L * T);
  double heating = 0.0;
  for (int i = 1; i <= 41; ++i) {
    for (int j = 1; j <= 21; ++j) {
      heating = std::max(heating, c.viscosity(j, i) * c.shearRate(j, i) * c.shearRate(j, i));
    }
  }
  const double H = in.clearance;
  return 2.343e-5 * std::max(eta * V * V, heating * H * H) / in.conductivity;
}

// Every report temperature within min(melt, barrel) (to round-off: heating
// only adds heat, and the method holds a temperature that its second-order
// step would put below it) and max(melt, barrel) + 3 x the heating scale;
// the highest temperature too.
void ExpectBounded(const CaseResult& c, const CalculationInputs& in, const std::string& what) {
  const double low = std::min(in.meltTemp, in.barrelTemp);
  const double high = std::max(in.meltTemp, in.barrelTemp) + 3.0 * HeatingScale(in, c);
  const double roundOff = 1e-9 * (std::fabs(low) + 1.0);
  double lowest = HUGE_VAL;
  for (int i = 1; i <= 41; ++i) {
    for (int j = 1; j <= 21; ++j) {
      lowest = std::min(lowest, c.temperature(j, i));
    }
  }
  EXPECT_GE(lowest, low - roundOff) << what;
  EXPECT_LE(c.maxTemp, high) << what;
}

TEST(AccurateMethod, MethodNamesReadBack) {
  for (const Method m : {Method::Standard, Method::Accurate}) {
    EXPECT_EQ(MethodFromName(MethodName(m)), m);
  }
  EXPECT_STREQ(MethodName(Method::Accurate), "accurate");
  EXPECT_FALSE(MethodFromName("Accurate").has_value());
  // The default of every front end, and so of a calculation not told otherwise.
  EXPECT_EQ(CalculationOptions{}.method, Method::Accurate);
  EXPECT_EQ(kDefaultMethod, Method::Accurate);
}

// The default inputs on the default grid against a fine reference: the
// leakage flows and the case-2 highest temperature, which the standard
// method's odd-even oscillation puts near 201 degC.
TEST(AccurateMethod, DefaultInputsMeetTheReference) {
  const CalculationInputs in = DefaultInputs();
  const CalculationResult r = SolveAccurate(in);
  ASSERT_TRUE(r.completed());
  EXPECT_NEAR(r.cases[0].leakageFlow / 0.3348286, 1.0, 2e-4);
  EXPECT_NEAR(r.cases[1].leakageFlow / 0.3149018, 1.0, 2e-4);
  EXPECT_NEAR(r.cases[1].maxTemp, 189.99, 0.2);
  for (const CaseResult& c : r.cases) {
    EXPECT_GT(c.marches, 0);
    ExpectBounded(c, in, c.adiabatic ? "case 1" : "case 2");
    // The report tables at the standard positions: x by the standard step,
    // the pressure from 0 at the entry to the back pressure at the exit,
    // the barrel node at the barrel speed.
    const double step = LandLength(in) / 40.0;
    double x = 0.0;
    for (int k = 1; k <= 41; ++k) {
      EXPECT_DOUBLE_EQ(c.stationX[k], x) << k;
      x += step;
      EXPECT_NEAR(c.velocity(21, k), BarrelSpeed(in), 1e-9 * BarrelSpeed(in)) << k;
      EXPECT_EQ(c.velocity(1, k), 0.0) << k;
    }
    EXPECT_EQ(c.stationPressure[1], 0.0);
    EXPECT_NEAR(c.stationPressure[41], in.backPressure, 1e-6);
    EXPECT_NEAR(c.mixingCupTemp[41], c.exitMixingCupTemp, 1e-9);
  }
  // The barrel at its temperature past the entry; case 2 the flight too.
  EXPECT_DOUBLE_EQ(r.cases[0].temperature(21, 20), in.barrelTemp);
  EXPECT_DOUBLE_EQ(r.cases[1].temperature(1, 20), in.barrelTemp);
}

// Case 1 alone (CalculationOptions::firstCaseOnly): case 2 is not run; on a
// given grid case 1 is the one of both cases to the bit; with the error
// control it is held to its tolerances by itself, on a grid no finer than
// both cases need.
TEST(AccurateMethod, FirstCaseOnlyLeavesCaseTwoAndHoldsCaseOne) {
  const CalculationInputs in = DefaultInputs();
  const struct {
    const char* name;
    Method method;
    std::optional<GridSize> grid;
  } rows[] = {{"standard", Method::Standard, std::nullopt},
              {"accurate on 20 x 40", Method::Accurate, GridSize{20, 40}},
              {"accurate, error control", Method::Accurate, std::nullopt}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CalculationOptions options;
    options.method = row.method;
    options.grid = row.grid;
    const CalculationResult both = Calculate(in, options);
    options.firstCaseOnly = true;
    int reported = 0;
    options.afterCase = [&reported](const CaseResult&) { return ++reported > 0; };
    const CalculationResult first = Calculate(in, options);
    ASSERT_TRUE(both.completed());
    EXPECT_EQ(first.cases[0].outcome, CaseOutcome::Completed);
    EXPECT_EQ(first.cases[1].outcome, CaseOutcome::NotRun);
    EXPECT_EQ(reported, 1);
    const CaseResult& a = first.cases[0];
    const CaseResult& b = both.cases[0];
    if (row.grid || row.method == Method::Standard) {
      EXPECT_EQ(a.leakageFlow, b.leakageFlow);
      EXPECT_EQ(a.maxTemp, b.maxTemp);
      EXPECT_EQ(a.exitMixingCupTemp, b.exitMixingCupTemp);
    } else {
      EXPECT_LE(a.grid.strips * a.grid.steps, b.grid.strips * b.grid.steps);
      EXPECT_NEAR(a.leakageFlow / b.leakageFlow, 1.0, 2e-4);
      EXPECT_NEAR(a.maxTemp, b.maxTemp, 0.2);
    }
  }
}

// The standard method and the accurate method agree on the default inputs
// to the standard method's own accuracy (0.1% in the leakage flow), and the
// accurate method is no copy of it.
TEST(AccurateMethod, AgreesWithTheStandardMethodToItsAccuracy) {
  const CalculationInputs in = DefaultInputs();
  CalculationOptions standardOptions;
  standardOptions.method = Method::Standard;
  const CalculationResult standard = Calculate(in, standardOptions);
  const CalculationResult accurate = SolveAccurate(in);
  ASSERT_TRUE(standard.completed());
  ASSERT_TRUE(accurate.completed());
  for (int k = 0; k < 2; ++k) {
    const double qs = standard.cases[static_cast<std::size_t>(k)].leakageFlow;
    const double qa = accurate.cases[static_cast<std::size_t>(k)].leakageFlow;
    EXPECT_NEAR(qa / qs, 1.0, 1e-3) << k;
    EXPECT_NE(qa, qs) << k;
  }
}

// Second differences along the land of the temperature next to the flight
// alternate in sign where the march oscillates odd-even; the case-2 march
// of the standard method does so at the default inputs.
TEST(AccurateMethod, NoOddEvenOscillationNextToTheFlight) {
  const CalculationResult r = SolveAccurate(DefaultInputs());
  ASSERT_TRUE(r.completed());
  for (const CaseResult& c : r.cases) {
    int run = 0, longest = 0;
    double previous = 0.0;
    for (int i = 2; i <= 40; ++i) {
      const double d2 =
          c.temperature(2, i + 1) - 2.0 * c.temperature(2, i) + c.temperature(2, i - 1);
      run = (d2 * previous < 0.0) ? run + 1 : 0;
      longest = std::max(longest, run);
      previous = d2;
    }
    EXPECT_LT(longest, 3) << (c.adiabatic ? "case 1" : "case 2");
  }
}

// Observed order from three grids refined by 2 in one direction:
// log2((f1 - f2) / (f2 - f3)).
double ObservedOrder(double f1, double f2, double f3) {
  return std::log2((f1 - f2) / (f2 - f3));
}

struct Refinement {
  const char* direction;
  GridSize grids[3];
};

class AccurateOrder : public ::testing::TestWithParam<Refinement> {};

// Refined in one direction at a time, the leakage flows of both cases and
// the case-1 highest temperature converge at second order. Across the gap
// from 80 strips: on 20 strips the case-2 leakage flow errs by only 3e-6 of
// itself, where two error terms of opposite sign nearly cancel, and the
// order of 20/40/80 strips (1.3) is not yet the asymptotic one.
TEST_P(AccurateOrder, IsSecondOrder) {
  const Refinement& refinement = GetParam();
  const CalculationInputs in = DefaultInputs();
  std::vector<CalculationResult> results;
  for (const GridSize& grid : refinement.grids) {
    results.push_back(SolveAccurate(in, grid));
    ASSERT_TRUE(results.back().completed()) << grid.text();
  }
  for (int k = 0; k < 2; ++k) {
    const auto q = [&](int g) {
      return results[static_cast<std::size_t>(g)].cases[static_cast<std::size_t>(k)].leakageFlow;
    };
    const double order = ObservedOrder(q(0), q(1), q(2));
    EXPECT_GE(order, 1.8) << refinement.direction << " case " << k + 1;
    EXPECT_LE(order, 3.0) << refinement.direction << " case " << k + 1;
  }
  const auto t = [&](int g) { return results[static_cast<std::size_t>(g)].cases[0].maxTemp; };
  EXPECT_GE(ObservedOrder(t(0), t(1), t(2)), 1.8) << refinement.direction;
}

INSTANTIATE_TEST_SUITE_P(
    Directions, AccurateOrder,
    ::testing::Values(Refinement{"along the land", {{20, 40}, {20, 80}, {20, 160}}},
                      Refinement{"across the gap", {{80, 40}, {160, 40}, {320, 40}}}),
    [](const auto& param) { return param.index == 0 ? "AlongTheLand" : "AcrossTheGap"; });

// A Newtonian melt whose viscosity does not depend on temperature: the
// leakage flow is V H / 2 - H^3 dP / (12 eta L) whatever the heating.
// Simpson's rule across the gap is exact for it (the shear rate is linear
// in y), so the method meets it to round-off, with back flow at the flight
// and with net reverse flow too.
struct NewtonianPoint {
  const char* name;
  double backPressure;  // kgf/cm2
  double barrelDiameter, screwSpeed, clearance;
  bool backFlowAtFlight;  // a layer moves backward
  bool reverse;           // the net flow is backward
};

class AccurateNewtonian : public ::testing::TestWithParam<NewtonianPoint> {};

TEST_P(AccurateNewtonian, MeetsTheClosedForm) {
  const NewtonianPoint& point = GetParam();
  CalculationInputs in = DefaultInputs();
  const double eta = 0.1;
  in.viscosity = {std::log(eta), 0.0, 0.0, 0.0, 0.0, 0.0};
  in.meltTemp = in.barrelTemp = 200.0;
  in.backPressure = point.backPressure;
  in.barrelDiameter = point.barrelDiameter;
  in.screwSpeed = point.screwSpeed;
  in.clearance = point.clearance;
  const CalculationResult r = SolveAccurate(in);
  ASSERT_TRUE(r.completed()) << r.cases[0].detail << " / " << r.cases[1].detail;
  const double V = BarrelSpeed(in), H = in.clearance, L = LandLength(in);
  const double pressureFlow = H * H * H * in.backPressure * 1000.0 / (12.0 * eta * L);
  const double expected = V * H / 2.0 - pressureFlow;
  ASSERT_EQ(expected < 0.0, point.reverse);
  ASSERT_EQ(expected < V * H / 3.0, point.backFlowAtFlight);
  for (const CaseResult& c : r.cases) {
    EXPECT_NEAR(c.leakageFlow, expected, 1e-9 * V * H) << point.name;
    // The pressure rises linearly along the land.
    for (int k = 1; k <= 41; ++k) {
      EXPECT_NEAR(c.stationPressure[k], in.backPressure * c.stationX[k] / L,
                  1e-9 * (in.backPressure + 1.0))
          << point.name << " station " << k;
    }
    bool backward = false;
    for (int j = 1; j <= 21; ++j) backward = backward || c.velocity(j, 20) < 0.0;
    EXPECT_EQ(backward, point.backFlowAtFlight) << point.name;
    // Heating only: nothing below the melt (= barrel) temperature. (The
    // drag flow's heating scale does not bound a flow driven by pressure.)
    for (int k = 1; k <= 41; ++k) {
      for (int j = 1; j <= 21; ++j) {
        EXPECT_GE(c.temperature(j, k), in.meltTemp - 1e-9) << point.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flows, AccurateNewtonian,
    ::testing::Values(NewtonianPoint{"Forward", 3.0, 5.0, 10.0, 0.02, false, false},
                      NewtonianPoint{"BackFlowAtTheFlight", 10.0, 5.0, 10.0, 0.02, true, false},
                      NewtonianPoint{"NetReverseFlow", 40.0, 5.0, 10.0, 0.02, true, true},
                      NewtonianPoint{"FastBackFlow", 300.0, 15.0, 80.0, 0.02, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Points drawn as the realistic range: barrel 3-25 cm, clearance D/2000 to
// D/250 (log-uniform), 10-200 rpm, back pressure 0-400 kgf/cm2, melt
// 150-280 degC, barrel within 40 degC of it, density, specific heat and
// conductivity within 30% of the default material's. All of them complete,
// with temperatures inside the physical bounds; the set holds points of net
// reverse flow and of back flow at the flight.
TEST(AccurateMethod, RealisticPointsCompleteWithinBounds) {
  const std::vector<CalculationInputs> points =
      solver_tests::RealisticPoints(DefaultInputs(), 40, 5);
  int reverse = 0, backFlow = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const CalculationInputs& point = points[k];
    const CalculationResult r = SolveAccurate(point);
    ASSERT_TRUE(r.completed()) << "point " << k << ": " << r.cases[0].detail << " / "
                               << r.cases[1].detail;
    for (const CaseResult& c : r.cases) {
      ExpectBounded(c, point, "point " + std::to_string(k));
      bool backward = false;
      for (int j = 1; j <= 21; ++j) backward = backward || c.velocity(j, 20) < 0.0;
      reverse += c.leakageFlow < 0.0;
      backFlow += backward && c.leakageFlow > 0.0;
    }
  }
  // The set exercises both kinds of backward flow.
  EXPECT_GT(reverse, 0);
  EXPECT_GT(backFlow, 0);
}

// Zero net flow: the melt next to the barrel leaves at the land exit while
// the melt next to the flight, flowing back, leaves at the land entry. The
// leakage flow falls continuously with the back pressure through zero, so
// a search on the back pressure toward q = 0 meets only runs that
// complete, whose flows fall as the back pressure rises, and closes on a
// flow of zero (regula falsi, which needs the flow continuous). The default material
// (shear-thinning, temperature dependent) in thick clearances, where zero net flow lies within 400
// kgf/cm2, with the barrel at the melt temperature, hotter and cooler.
struct ZeroFlowPoint {
  const char* name;
  double barrelDiameter, screwSpeed, clearance, meltTemp, barrelTemp;
};

class AccurateZeroFlow : public ::testing::TestWithParam<ZeroFlowPoint> {};

TEST_P(AccurateZeroFlow, SearchOnTheBackPressureClosesOnZeroFlow) {
  const ZeroFlowPoint& point = GetParam();
  CalculationInputs in = DefaultInputs();
  in.barrelDiameter = point.barrelDiameter;
  in.screwSpeed = point.screwSpeed;
  in.clearance = point.clearance;
  in.meltTemp = point.meltTemp;
  in.barrelTemp = point.barrelTemp;
  const double VH = BarrelSpeed(in) * in.clearance;
  // flow(P) for case 1 and case 2; every run must complete.
  struct Flows {
    double q1, q2;
  };
  // On one grid: the error-controlled default grid changes with the inputs,
  // and its flow steps by up to its tolerance where it does.
  const auto flows = [&](double backPressure) {
    in.backPressure = backPressure;
    const CalculationResult r = SolveAccurate(in, GridSize{});
    EXPECT_TRUE(r.completed()) << point.name << " at " << backPressure
                               << " kgf/cm2: " << r.cases[0].detail << " / " << r.cases[1].detail;
    return Flows{r.cases[0].leakageFlow, r.cases[1].leakageFlow};
  };
  double low = 0.0, high = 400.0;  // kgf/cm2
  Flows atLow = flows(low), atHigh = flows(high);
  ASSERT_GT(atLow.q1, 0.0) << point.name;
  ASSERT_LT(atHigh.q1, 0.0) << point.name;
  // The Illinois variant of regula falsi on q1(P).
  double closest = HUGE_VAL;
  int side = 0;
  for (int k = 0; k < 12 && closest > 1e-6 * VH; ++k) {
    const double middle = (low * atHigh.q1 - high * atLow.q1) / (atHigh.q1 - atLow.q1);
    const Flows at = flows(middle);
    if (::testing::Test::HasFailure()) return;
    EXPECT_LT(at.q1, atLow.q1) << point.name << " at " << middle;
    EXPECT_GT(at.q1, atHigh.q1) << point.name << " at " << middle;
    EXPECT_LT(at.q2, atLow.q2) << point.name << " at " << middle;
    EXPECT_GT(at.q2, atHigh.q2) << point.name << " at " << middle;
    closest = std::min(closest, std::fabs(at.q1));
    if (at.q1 > 0.0) {
      low = middle;
      atLow = at;
      if (side == 1) atHigh.q1 *= 0.5;
      side = 1;
    } else {
      high = middle;
      atHigh = at;
      if (side == -1) atLow.q1 *= 0.5;
      side = -1;
    }
  }
  EXPECT_LT(closest, 1e-6 * VH) << point.name;
}

INSTANTIATE_TEST_SUITE_P(
    Points, AccurateZeroFlow,
    ::testing::Values(ZeroFlowPoint{"Isothermal", 20.0, 30.0, 0.06, 220.0, 220.0},
                      ZeroFlowPoint{"HotterBarrel", 12.0, 25.0, 0.045, 220.0, 250.0},
                      ZeroFlowPoint{"CoolerBarrel", 20.0, 30.0, 0.06, 250.0, 220.0}),
    [](const auto& param) { return std::string(param.param.name); });

// Where the model does not hold: a stress beyond the maximum of the flow
// curve (the default material's curve tops out near 1e4 gf/cm2 at 280 degC
// when sheared hard), and a curve that never rises (1 + a1 <= 0). No numbers.
TEST(AccurateMethod, OutsideTheModelGivesAReasonAndNoNumbers) {
  struct Point {
    const char* name;
    CalculationInputs inputs;
    const char* reason;
  };
  CalculationInputs hard = DefaultInputs();
  hard.viscosity.a11 = -0.2;  // a flow curve with a low maximum
  CalculationInputs falling = DefaultInputs();
  falling.viscosity = {std::log(0.1), -1.5, 0.0, 0.0, 0.0, 0.0};
  for (const Point& p : {Point{"BeyondTheMaximum", hard, "beyond the maximum of the flow curve"},
                         Point{"NotRising", falling, "does not rise"}}) {
    const CalculationResult r = SolveAccurate(p.inputs);
    const CaseResult& c = r.cases[0];
    EXPECT_EQ(c.outcome, CaseOutcome::OutsideModel) << p.name << ": " << c.detail;
    EXPECT_NE(c.detail.find(p.reason), std::string::npos) << p.name << ": " << c.detail;
    EXPECT_FALSE(c.converged);
    EXPECT_EQ(c.leakageFlow, 0.0);
    EXPECT_EQ(c.maxTemp, 0.0);
    EXPECT_EQ(c.temperature(11, 20), 0.0);
    EXPECT_EQ(r.cases[1].outcome, CaseOutcome::NotRun) << p.name;
  }
}

// A cancel flag already set stops the first case before its first station;
// a grid the method cannot take is refused as for the standard method.
TEST(AccurateMethod, CancelAndGridChecks) {
  std::atomic<bool> cancel{true};
  CalculationOptions options;
  options.method = Method::Accurate;
  options.cancel = &cancel;
  const CalculationResult r = Calculate(DefaultInputs(), options);
  EXPECT_EQ(r.cases[0].outcome, CaseOutcome::Interrupted);
  EXPECT_EQ(r.cases[1].outcome, CaseOutcome::NotRun);
  options.cancel = nullptr;
  options.grid = {21, 40};
  EXPECT_THROW(Calculate(DefaultInputs(), options), std::invalid_argument);
}

// --- the error-controlled default grid -------------------------------------
// Settings the error control cannot hold a grid to are refused; with a grid
// given they are not read.
TEST(AccurateMethod, SettingsThatCannotHoldAGridAreRefused) {
  const struct {
    const char* what;
    void (*change)(AccurateSettings&);
  } cases[] = {
      {"flow tolerance zero", [](AccurateSettings& a) { a.flowTolerance = 0.0; }},
      {"flow floor negative", [](AccurateSettings& a) { a.flowFloor = -0.05; }},
      {"temperature tolerance NaN", [](AccurateSettings& a) { a.temperatureTolerance = NAN; }},
      {"cup flow infinite", [](AccurateSettings& a) { a.cupFlow = INFINITY; }},
      {"cap below the start across", [](AccurateSettings& a) { a.maxStrips = 10; }},
      {"cap beyond any grid along", [](AccurateSettings& a) { a.maxSteps = kMaxSteps + 1; }},
  };
  EXPECT_EQ(AccurateSettings{}.Problem(), "");
  for (const auto& t : cases) {
    CalculationOptions options;
    options.method = Method::Accurate;
    t.change(options.accurate);
    EXPECT_NE(options.accurate.Problem(), "") << t.what;
    EXPECT_THROW(Calculate(DefaultInputs(), options), std::invalid_argument) << t.what;
    options.grid = GridSize{4, 2};
    EXPECT_TRUE(Calculate(DefaultInputs(), options).completed()) << t.what;
  }
}

// The error control reads its own settings: tolerances loose enough take the
// start grid as it is; a cap at the start grid leaves it unrefined, with the
// warning that it is the largest.
TEST(AccurateMethod, TheErrorControlHoldsTheGridToItsSettings) {
  const GridSize start{accurate::kStartStrips, accurate::kStartSteps};
  CalculationOptions given;
  given.method = Method::Accurate;
  given.grid = start;
  const CalculationResult base = Calculate(DefaultInputs(), given);
  ASSERT_TRUE(base.completed());
  const struct {
    const char* what;
    void (*change)(AccurateSettings&);
    bool warned;
  } cases[] = {
      {"loose",
       [](AccurateSettings& a) {
         a.flowTolerance = 1.0;
         a.temperatureTolerance = 100.0;
       },
       false},
      {"capped",
       [](AccurateSettings& a) {
         a.maxStrips = accurate::kStartStrips;
         a.maxSteps = accurate::kStartSteps;
       },
       true},
  };
  for (const auto& t : cases) {
    CalculationOptions options;
    options.method = Method::Accurate;
    t.change(options.accurate);
    const CalculationResult r = Calculate(DefaultInputs(), options);
    ASSERT_TRUE(r.completed()) << t.what;
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(r.cases[k].grid, start) << t.what;
      EXPECT_EQ(r.cases[k].leakageFlow, base.cases[k].leakageFlow) << t.what;
      const std::vector<CaseWarning>& w = r.cases[k].warnings;
      EXPECT_EQ(std::any_of(w.begin(), w.end(),
                            [](const CaseWarning& x) { return x.code == "grid_tolerance"; }),
                t.warned)
          << t.what;
    }
  }
}

// A cancel in one of the finer grids that estimate the error ends the run as
// interrupted: neither the coarser grid's numbers nor a warning that the grid
// could not be refined. The cancel comes at the first station of the first
// grid finer than the start (along the land), and at the first station of
// the second finer grid (across the clearance).
// With the finer grids on threads of their own (gridThreads 2), a cancel in
// either stops both.
TEST(AccurateMethod, ACancelInAFinerGridInterruptsTheRun) {
  const GridSize start{accurate::kStartStrips, accurate::kStartSteps};
  const struct {
    const char* name;
    GridSize at;
    int threads;
  } cases[] = {{"along", {start.strips, start.steps * 2}, 1},
               {"across", {start.strips * 2, start.steps}, 1},
               {"along, on two threads", {start.strips, start.steps * 2}, 2},
               {"across, on two threads", {start.strips * 2, start.steps}, 2}};
  for (const auto& t : cases) {
    std::atomic<bool> cancel{false};
    bool reached = false;
    CalculationOptions options;
    options.method = Method::Accurate;
    options.gridThreads = t.threads;
    options.cancel = &cancel;
    options.beforeStation = [&](const GridSize& grid) {
      if (grid == t.at) {
        reached = true;
        cancel = true;
      }
    };
    const CalculationResult r = Calculate(DefaultInputs(), options);
    ASSERT_TRUE(reached) << t.name;
    EXPECT_FALSE(r.completed()) << t.name;
    EXPECT_EQ(r.cases[0].outcome, CaseOutcome::Interrupted) << t.name;
    EXPECT_EQ(r.cases[1].outcome, CaseOutcome::NotRun) << t.name;
    for (const CaseResult& c : r.cases) {
      EXPECT_TRUE(c.warnings.empty()) << t.name << ": " << c.warnings.front().message;
    }
  }
}

// The work counters count the flow-curve points evaluated and the energy
// balances solved: more on a finer grid, and on the error-controlled grid the
// sum over the grids it solved (at least its own and its two finer
// neighbours).
TEST(AccurateMethod, WorkCountsTheFlowCurvePointsAndSolves) {
  CalculationOptions options;
  options.method = Method::Accurate;
  std::vector<WorkCounters> onGrid;
  for (const GridSize grid :
       {GridSize{10, 20}, GridSize{20, 40}, GridSize{20, 80}, GridSize{40, 40}}) {
    options.grid = grid;
    const CalculationResult r = Calculate(DefaultInputs(), options);
    ASSERT_TRUE(r.completed()) << grid.text();
    onGrid.push_back(r.work);
  }
  EXPECT_GT(onGrid[0].viscosityEvaluations, 0);
  EXPECT_GT(onGrid[0].linearSolves, 0);
  EXPECT_GT(onGrid[1].viscosityEvaluations, onGrid[0].viscosityEvaluations);
  EXPECT_GT(onGrid[1].linearSolves, onGrid[0].linearSolves);
  options.grid.reset();
  const CalculationResult controlled = Calculate(DefaultInputs(), options);
  ASSERT_TRUE(controlled.completed());
  EXPECT_GE(controlled.work.viscosityEvaluations, onGrid[1].viscosityEvaluations +
                                                      onGrid[2].viscosityEvaluations +
                                                      onGrid[3].viscosityEvaluations);
}

// The finer grids solved at once give the bits they give in turn: forward
// flow, back flow at the flight and net reverse flow, in both models.
TEST(AccurateMethod, GridsOnTwoThreadsGiveTheSameBits) {
  const struct {
    const char* name;
    double backPressure, clearance, screwSpeed;
    ClearanceModel model;
  } cases[] = {
      {"forward flow", 20.0, 0.0, 0.0, ClearanceModel::Circumferential},
      {"back flow at the flight", 300.0, 0.03, 0.0, ClearanceModel::Circumferential},
      {"net reverse flow", 400.0, 0.05, 10.0, ClearanceModel::Circumferential},
      {"helical, back flow", 100.0, 0.03, 0.0, ClearanceModel::Helical},
  };
  for (const auto& t : cases) {
    CalculationInputs in = DefaultInputs();
    in.backPressure = t.backPressure;
    if (t.clearance > 0.0) in.clearance = t.clearance;
    if (t.screwSpeed > 0.0) in.screwSpeed = t.screwSpeed;
    CalculationOptions options;
    options.method = Method::Accurate;
    options.model = t.model;
    const CalculationResult inTurn = Calculate(in, options);
    options.gridThreads = 2;
    const CalculationResult atOnce = Calculate(in, options);
    ASSERT_TRUE(inTurn.completed()) << t.name;
    ASSERT_EQ(inTurn.cases.size(), atOnce.cases.size()) << t.name;
    for (size_t k = 0; k < inTurn.cases.size(); ++k) {
      const CaseResult &a = inTurn.cases[k], &b = atOnce.cases[k];
      EXPECT_EQ(a.outcome, b.outcome) << t.name;
      EXPECT_EQ(a.grid, b.grid) << t.name;
      EXPECT_EQ(a.leakageFlow, b.leakageFlow) << t.name;
      EXPECT_EQ(a.exitMixingCupTemp, b.exitMixingCupTemp) << t.name;
      EXPECT_EQ(a.maxTemp, b.maxTemp) << t.name;
      ASSERT_TRUE(a.fields && b.fields) << t.name;
      EXPECT_EQ(a.fields->temperature, b.fields->temperature) << t.name;
    }
  }
}

// The tolerances the default grid holds a case to, at the flow of `c`.
struct GridTolerances {
  double flow, cup, highest;
};
GridTolerances TolerancesAt(const CalculationInputs& in, const CaseResult& c) {
  const double vh = BarrelSpeed(in) * in.clearance;
  const double q = std::fabs(c.leakageFlow);
  const AccurateSettings held;
  return {held.flowTolerance * std::max(q, held.flowFloor * vh),
          held.temperatureTolerance * std::max(1.0, held.cupFlow * vh / std::max(q, 1e-300)),
          held.temperatureTolerance};
}

bool HasGridWarning(const CaseResult& c) {
  return std::any_of(c.warnings.begin(), c.warnings.end(),
                     [](const CaseWarning& w) { return w.code == "grid_tolerance"; });
}

// Strong back flow at the flight and net reverse flow (the default material
// in a wide clearance against a high back pressure) and the default inputs.
// The default grid's answer is the solve of the grid it reports: to the bit
// where every layer flows forward, and within a thousandth of the grid's
// tolerances where layers flow back (their search starts from the grid
// solved before, and stops within its own tolerance of the root);
// against a grid twice as fine both ways (solved here) it is within twice its
// tolerances (the finer grid carries a quarter of the error), or, where the
// grid reached its largest size, it says so with `grid_tolerance` and is
// still nearer that grid than the starting grid is.
struct GridPoint {
  const char* name;
  double clearance;     // cm
  double backPressure;  // kgf/cm2
  double flowAbove;     // q / (V H) of case 1 is above this ...
  double flowBelow;     // ... and below this
};

class AccurateDefaultGrid : public ::testing::TestWithParam<GridPoint> {};

TEST_P(AccurateDefaultGrid, MeetsAFinerGrid) {
  const GridPoint& point = GetParam();
  CalculationInputs in = DefaultInputs();
  in.clearance = point.clearance;
  in.backPressure = point.backPressure;
  const CalculationResult r = SolveAccurate(in);
  ASSERT_TRUE(r.completed()) << r.cases[0].detail << " / " << r.cases[1].detail;
  const double vh = BarrelSpeed(in) * in.clearance;
  EXPECT_GT(r.cases[0].leakageFlow / vh, point.flowAbove);
  EXPECT_LT(r.cases[0].leakageFlow / vh, point.flowBelow);

  const GridSize grid = r.cases[0].grid;
  EXPECT_EQ(r.cases[1].grid, grid);
  CalculationOptions options;
  options.method = Method::Accurate;
  options.grid = grid;
  const CalculationResult same = Calculate(in, options);
  options.grid = {std::min(2 * grid.strips, kMaxStrips), std::min(2 * grid.steps, kMaxSteps)};
  const CalculationResult fine = Calculate(in, options);
  options.grid = {accurate::kStartStrips, accurate::kStartSteps};
  const CalculationResult start = Calculate(in, options);
  ASSERT_TRUE(same.completed() && fine.completed() && start.completed());
  for (std::size_t k = 0; k < 2; ++k) {
    const CaseResult& c = r.cases[k];
    const CaseResult& f = fine.cases[k];
    const std::string what = std::string(point.name) + " case " + std::to_string(k + 1);
    const CaseResult& s = same.cases[k];
    const bool flowsBack = std::any_of(c.fields->velocity.begin(), c.fields->velocity.end(),
                                       [](double u) { return u < 0.0; });
    if (!flowsBack) {
      EXPECT_EQ(c.leakageFlow, s.leakageFlow) << what;
      EXPECT_EQ(c.maxTemp, s.maxTemp) << what;
      EXPECT_EQ(c.exitMixingCupTemp, s.exitMixingCupTemp) << what;
    } else {
      const GridTolerances held = TolerancesAt(in, s);
      EXPECT_NEAR(c.leakageFlow, s.leakageFlow, 1e-3 * held.flow) << what;
      EXPECT_NEAR(c.maxTemp, s.maxTemp, 1e-3 * held.highest) << what;
      EXPECT_NEAR(c.exitMixingCupTemp, s.exitMixingCupTemp, 1e-3 * held.cup) << what;
    }
    ExpectBounded(c, in, what.c_str());
    const GridTolerances t = TolerancesAt(in, f);
    if (!HasGridWarning(c)) {
      EXPECT_NEAR(c.leakageFlow, f.leakageFlow, 2.0 * t.flow) << what;
      EXPECT_NEAR(c.exitMixingCupTemp, f.exitMixingCupTemp, 2.0 * t.cup) << what;
      EXPECT_NEAR(c.maxTemp, f.maxTemp, 2.0 * t.highest) << what;
    } else {
      const auto w = std::find_if(c.warnings.begin(), c.warnings.end(),
                                  [](const CaseWarning& x) { return x.code == "grid_tolerance"; });
      EXPECT_NE(w->message.find(grid.text()), std::string::npos) << what << ": " << w->message;
      const CaseResult& st = start.cases[k];
      EXPECT_LT(std::fabs(c.leakageFlow - f.leakageFlow) / t.flow +
                    std::fabs(c.maxTemp - f.maxTemp) / t.highest,
                std::fabs(st.leakageFlow - f.leakageFlow) / t.flow +
                    std::fabs(st.maxTemp - f.maxTemp) / t.highest)
          << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Points, AccurateDefaultGrid,
                         ::testing::Values(GridPoint{"DefaultInputs", 0.01, 0.0, 0.4, 0.6},
                                           GridPoint{"BackFlowAtTheFlight", 0.04, 400.0, 0.05,
                                                     1.0 / 3.0},
                                           GridPoint{"NearZeroNetFlow", 0.05, 400.0, -0.3, 0.1},
                                           GridPoint{"NetReverseFlow", 0.06, 400.0, -2.0, -0.1}),
                         [](const auto& param) { return std::string(param.param.name); });

// A grid the caller sets is solved as given, GridSize{} included; without
// one the grid is error-controlled.
TEST(AccurateMethod, AGivenGridIsUsedAsGiven) {
  CalculationOptions options;
  options.method = Method::Accurate;
  for (const GridSize grid : {GridSize{30, 60}, GridSize{20, 80}, GridSize{8, 10}}) {
    options.grid = grid;
    const CalculationResult r = Calculate(DefaultInputs(), options);
    ASSERT_TRUE(r.completed()) << grid.text();
    for (const CaseResult& c : r.cases) {
      EXPECT_EQ(c.grid, grid);
      EXPECT_FALSE(HasGridWarning(c));
    }
  }
  options.grid = GridSize{};
  const CalculationResult start = Calculate(DefaultInputs(), options);
  ASSERT_TRUE(start.completed());
  EXPECT_EQ(start.cases[0].grid, GridSize{});
}

// A trial of the search on the leakage flow whose march overflows (a flow
// far from the root, here where a fast screw against a high back pressure
// heats the melt beyond what the energy step can carry) is a failed trial:
// the search goes on and the case ends as given up, never as a fault.
TEST(AccurateMethod, AFaultInATrialIsAFailedTrial) {
  CalculationInputs in = DefaultInputs();
  in.clearance = 0.02736;
  in.screwSpeed = 534.12782;
  in.backPressure = 1784.39092;
  in.barrelTemp = 111.47956;
  CalculationOptions options;
  options.method = Method::Accurate;
  options.maxMarches = 500;
  const CalculationResult r = Calculate(in, options);
  EXPECT_EQ(r.cases[0].outcome, CaseOutcome::NotConverged) << r.cases[0].detail;
  EXPECT_GT(r.cases[0].marches, 1);
  EXPECT_EQ(r.cases[1].outcome, CaseOutcome::NotRun);
}

// A zero clearance is a floating-point fault, as in the standard method.
TEST(AccurateMethod, ZeroClearanceIsAFault) {
  CalculationInputs in = DefaultInputs();
  in.clearance = 0.0;
  const CalculationResult r = SolveAccurate(in);
  EXPECT_EQ(r.cases[0].outcome, CaseOutcome::Fault) << r.cases[0].detail;
  EXPECT_EQ(r.cases[1].outcome, CaseOutcome::NotRun);
}

}  // namespace
}  // namespace flightleak
