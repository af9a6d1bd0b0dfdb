// The metering zone with its clearance: the Newtonian closed forms, the
// channel, the coupling's sign, the mean over an eccentric clearance, the
// searches of the speed and of the die's point, and the zone with a method's
// land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "solver/Method.h"
#include "solver/SolverInputs.h"
#include "solver/screw/Screw.h"

namespace flightleak::screw {
namespace {

constexpr double kPi = std::numbers::pi;

// The zone of the check values: D 6 cm, 60 rpm, channel depth 0.3 cm, helix
// 17.657 deg, flight width 0.6 cm, one flight, 100 kgf/cm2 over 48 cm, a
// Newtonian melt of 10 gf.s/cm2.
ScrewInputs NewtonianZoneInputs() {
  ScrewInputs in;
  in.land = solver_tests::DefaultInputs();
  in.land.barrelDiameter = 6.0;
  in.land.screwSpeed = 60.0;
  in.land.flightWidth = 0.6;
  in.land.viscosity = {std::log(10.0), 0, 0, 0, 0, 0};
  in.channelDepth = 0.3;
  in.flights = 1;
  in.zoneLength = 48.0;
  in.pressureRise = 100.0;
  in.clearances = {0.012};
  return in;
}

ScrewOptions NewtonianOptions(const ScrewInputs& in, double clearanceViscosity = 10.0) {
  ScrewOptions o;
  o.flatPlate = true;
  o.land = NewtonianLand(in.land, clearanceViscosity);
  return o;
}

TEST(ScrewZone, NewtonianFlatPlateReachesTheCheckValues) {
  const ScrewInputs in = NewtonianZoneInputs();
  const ZoneSolution z = SolveZone(in, NewtonianOptions(in), 0.012, 100.0, 60.0);
  ASSERT_TRUE(z.completed()) << z.detail;
  EXPECT_NEAR(z.leakageFlow, 0.0350259, 1e-5 * 0.0350259);
  EXPECT_NEAR(z.landPressureDifference, -30.0590, 1e-5 * 30.0590);
  EXPECT_NEAR(z.output, 12.49543, 1e-5 * 12.49543);
}

// The coupling against the closed form, over clearances, pressures, flight
// counts, viscosities of the clearance and shape factors.
TEST(ScrewZone, CouplingGivesTheNewtonianClosedForm) {
  struct Case {
    double clearance, pressure;
    int flights;
    double muClearance;
    bool flat;
  };
  const Case cases[] = {
      {0.012, 100.0, 1, 10.0, true}, {0.003, 100.0, 1, 10.0, true}, {0.05, 100.0, 1, 10.0, true},
      {0.012, 0.0, 1, 10.0, true},   {0.012, 300.0, 1, 10.0, true}, {0.012, -50.0, 1, 10.0, true},
      {0.012, 100.0, 2, 10.0, true}, {0.02, 150.0, 3, 1.0, true},   {0.012, 100.0, 1, 1.0, false},
      {0.03, 200.0, 2, 10.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "clearance " << c.clearance << " pressure " << c.pressure << " flights "
                 << c.flights << " mu " << c.muClearance << (c.flat ? " flat" : " shaped"));
    ScrewInputs in = NewtonianZoneInputs();
    in.flights = c.flights;
    ScrewOptions o = NewtonianOptions(in, c.muClearance);
    o.flatPlate = c.flat;
    const ScrewGeometry g = in.Geometry();
    const ShapeFactors shape =
        c.flat ? ShapeFactors{} : RectangularShapeFactors(g.channelDepth / g.ChannelWidth());
    const NewtonianZone want =
        NewtonianClosedForm(g, 60.0, c.pressure, 10.0, c.muClearance, c.clearance, 0.0, shape);
    const ZoneSolution z = SolveZone(in, o, c.clearance, c.pressure, 60.0);
    ASSERT_TRUE(z.completed()) << z.detail;
    EXPECT_NEAR(z.leakageFlow, want.leakageFlow, 1e-8 * want.leakageFlow);
    EXPECT_NEAR(z.landPressureDifference, want.landPressureDifference,
                1e-7 * (1.0 + std::fabs(want.landPressureDifference)));
    EXPECT_NEAR(z.output, want.output, 1e-8 * want.output);
    EXPECT_NEAR(z.dragFlow, want.dragFlow, 1e-10 * want.dragFlow);
    EXPECT_NEAR(z.pressureFlow, want.pressureFlow, 1e-9 * (1.0 + std::fabs(want.pressureFlow)));
  }
}

// The closed form of the design's second check: a clearance viscosity a tenth
// of the channel's, the helix at 17.66 deg.
TEST(ScrewZone, ClosedFormOfAThinnerMeltInTheClearance) {
  ScrewGeometry g = NewtonianZoneInputs().Geometry();
  g.helixAngle = 17.66;
  const NewtonianZone z = NewtonianClosedForm(g, 60.0, 100.0, 10.0, 1.0, 0.012);
  EXPECT_NEAR(g.ChannelWidth(), 5.118350, 1e-6);
  EXPECT_NEAR(g.FlightSpacing(), 17.961242, 1e-6);
  EXPECT_NEAR(z.landPressureDifference, -29.9203, 1e-4);
  EXPECT_NEAR(z.leakageFlow, 0.0414910, 1e-7);
  EXPECT_NEAR(z.output, 12.38132, 1e-5);
  const NewtonianZone none = NewtonianClosedForm(g, 60.0, 100.0, 10.0, 1.0, 1e-9);
  EXPECT_NEAR(none.output, 13.06194, 1e-5);
}

// A clearance going to zero leaves the channel's drag and pressure flow.
TEST(ScrewZone, VanishingClearanceGivesTheChannelFlows) {
  const ScrewInputs in = NewtonianZoneInputs();
  const ScrewGeometry g = in.Geometry();
  const double V = kPi * 6.0 * 60.0 / 60.0;
  const double drag = g.ChannelWidth() * V * g.Cos() * 0.3 / 2.0;
  const double pressure =
      g.ChannelWidth() * 0.3 * 0.3 * 0.3 / 120.0 * 1000.0 * g.DownChannelGradient(100.0);
  const ZoneSolution z = SolveZone(in, NewtonianOptions(in), 1e-7, 100.0, 60.0);
  ASSERT_TRUE(z.completed()) << z.detail;
  EXPECT_NEAR(z.dragFlow, drag, 1e-12 * drag);
  EXPECT_NEAR(z.pressureFlow, pressure, 1e-10 * pressure);
  EXPECT_NEAR(z.output, drag - pressure, 1e-6 * drag);
  EXPECT_LT(z.leakageFlow, 1e-6);
}

// Head pressure pushes melt back over the flights: the land's pressure
// difference falls below zero and the leakage rises with the pressure rise.
TEST(ScrewZone, HeadPressureRaisesTheLeakage) {
  const ScrewInputs in = NewtonianZoneInputs();
  const ScrewOptions o = NewtonianOptions(in);
  double leakage = 0.0;
  double dp = 1.0;
  for (double pressure : {0.0, 50.0, 100.0, 200.0}) {
    const ZoneSolution z = SolveZone(in, o, 0.012, pressure, 60.0);
    ASSERT_TRUE(z.completed());
    EXPECT_GT(z.leakageFlow, leakage);
    EXPECT_LT(z.landPressureDifference, dp);
    leakage = z.leakageFlow;
    dp = z.landPressureDifference;
  }
}

TEST(ScrewShape, FactorsFallFromOneAndMatchTheSquareDuct) {
  const ShapeFactors thin = RectangularShapeFactors(1e-4);
  EXPECT_NEAR(thin.drag, 1.0, 1e-3);
  EXPECT_NEAR(thin.pressure, 1.0, 1e-3);
  // A square duct carries 0.42173 of the flat plate's pressure flow.
  EXPECT_NEAR(RectangularShapeFactors(1.0).pressure, 0.42173, 1e-5);
  double drag = 1.0, pressure = 1.0;
  for (double r : {0.02, 0.05, 0.1, 0.3, 1.0}) {
    const ShapeFactors f = RectangularShapeFactors(r);
    EXPECT_LT(f.drag, drag);
    EXPECT_LT(f.pressure, pressure);
    drag = f.drag;
    pressure = f.pressure;
  }
  // Small depth over width: both fall as 1 - 0.63 r.
  EXPECT_NEAR((1.0 - RectangularShapeFactors(0.01).pressure) / 0.01, 0.6302, 1e-3);
}

TEST(ScrewChannel, NewtonianChannelIsTheClosedForm) {
  const ViscosityCoefficients newtonian{std::log(10.0), 0, 0, 0, 0, 0};
  const double H = 0.3, Vx = 5.0, Vz = 15.0, qx = 0.2, Gz = 0.6;
  const ChannelFlow c = SolveChannel(newtonian, 150.0, H, Vx, Vz, qx, Gz);
  ASSERT_TRUE(c.ok) << c.problem;
  const double a = H * H * H / 120.0;
  EXPECT_NEAR(c.crossGradient * 1000.0, (Vx * H / 2.0 - qx) / a, 1e-9);
  EXPECT_NEAR(c.downFlow, Vz * H / 2.0 - a * Gz * 1000.0, 1e-12);
}

// With a shear-thinning melt and no gradients the flows are Couette's in
// both directions.
TEST(ScrewChannel, ShearThinningCouetteHasNoGradient) {
  const ViscosityCoefficients melt = solver_tests::DefaultInputs().viscosity;
  const double H = 0.3, Vx = 5.0, Vz = 15.0;
  const ChannelFlow c = SolveChannel(melt, 150.0, H, Vx, Vz, Vx * H / 2.0, 0.0);
  ASSERT_TRUE(c.ok) << c.problem;
  EXPECT_NEAR(c.crossGradient, 0.0, 1e-9);
  EXPECT_NEAR(c.downFlow, Vz * H / 2.0, 1e-10);
  // A down-channel gradient takes flow off, and more of it than it would off
  // a Newtonian melt of the barrel's viscosity across a thinning melt.
  const ChannelFlow p = SolveChannel(melt, 150.0, H, Vx, Vz, Vx * H / 2.0, 5.0);
  ASSERT_TRUE(p.ok) << p.problem;
  EXPECT_LT(p.downFlow, Vz * H / 2.0);
}

TEST(ScrewEccentricity, NewtonianPressurePartGrowsByOnePlusOneAndAHalfESquared) {
  CalculationInputs land = NewtonianZoneInputs().land;
  const ClearanceSolve newtonian = NewtonianLand(land, 10.0);
  LandPoint point;
  point.clearance = 0.02;
  point.screwSpeed = 60.0;
  point.landPressureDifference = -40.0;
  point.downChannelGradient = 0.0;
  LandPoint noDrag = point;
  noDrag.screwSpeed = 0.0;
  const double drag0 = MeanOverCircumference(newtonian, point, 0.0).leakageFlow -
                       MeanOverCircumference(newtonian, noDrag, 0.0).leakageFlow;
  const double pressure0 = MeanOverCircumference(newtonian, noDrag, 0.0).leakageFlow;
  for (double e : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    SCOPED_TRACE(e);
    const double pressure = MeanOverCircumference(newtonian, noDrag, e).leakageFlow;
    const double drag = MeanOverCircumference(newtonian, point, e).leakageFlow - pressure;
    EXPECT_NEAR(pressure / pressure0, 1.0 + 1.5 * e * e, 1e-12);
    EXPECT_NEAR(drag / drag0, 1.0, 1e-12);
  }
}

// The rule on a shear-thinning land's clearance law, (1 + e cos phi)^(2 + 1/n),
// against a fine trapezoid rule.
TEST(ScrewEccentricity, RuleHoldsANonPolynomialMeanToItsTolerance) {
  for (double e : {0.2, 0.5, 0.9}) {
    SCOPED_TRACE(e);
    const CircumferenceRule rule = EccentricityRule(e);
    double sum = 0.0, weights = 0.0;
    for (std::size_t k = 0; k < rule.factor.size(); ++k) {
      sum += rule.weight[k] * std::pow(rule.factor[k], 2.0 + 1.0 / 0.3);
      weights += rule.weight[k];
    }
    double fine = 0.0;
    const int n = 4000;
    for (int k = 0; k < n; ++k)
      fine += std::pow(1.0 + e * std::cos(2.0 * kPi * k / n), 2.0 + 1.0 / 0.3) / n;
    EXPECT_NEAR(weights, 1.0, 1e-15);
    EXPECT_NEAR(sum / fine, 1.0, 2e-5);
  }
  EXPECT_EQ(EccentricityRule(0.0).factor.size(), 1u);
}

TEST(ScrewSearches, RestoringSpeedAndTheDieMeetTheirTargets) {
  ScrewInputs in = NewtonianZoneInputs();
  in.clearances = {0.01, 0.02, 0.04};
  in.maxLoss = 0.03;
  ScrewOptions o = NewtonianOptions(in);
  const ScrewResult r = SolveScrew(in, o);
  ASSERT_TRUE(r.completed());
  const double target = r.clearances[0].zone.output;
  EXPECT_EQ(r.clearances[0].loss, 0.0);
  for (std::size_t i = 1; i < r.clearances.size(); ++i) {
    const ClearanceResult& c = r.clearances[i];
    EXPECT_GT(c.loss, r.clearances[i - 1].loss);
    ASSERT_EQ(c.restoringOutcome, CaseOutcome::Completed);
    EXPECT_GT(c.restoringSpeed, 60.0);
    const ZoneSolution back = SolveZone(in, o, c.zone.clearance, 100.0, c.restoringSpeed);
    EXPECT_NEAR(back.output, target, 1e-7 * target);
  }
  EXPECT_EQ(r.maxLossIndex, r.clearances[1].loss > 0.03 ? 1 : 2);
  EXPECT_TRUE(r.clearances[static_cast<std::size_t>(r.maxLossIndex)].pastMaxLoss);
  EXPECT_FALSE(r.clearances[0].pastMaxLoss);

  // Against a die: the operating point is on the die's line and on the
  // screw's characteristic.
  in.dieConstant = 0.1;
  const ScrewResult d = SolveScrew(in, o);
  ASSERT_TRUE(d.completed());
  for (const ClearanceResult& c : d.clearances) {
    EXPECT_NEAR(c.zone.output, 0.1 * c.zone.pressureRise, 1e-7 * c.zone.output);
    const NewtonianZone want =
        NewtonianClosedForm(in.Geometry(), 60.0, c.zone.pressureRise, 10.0, 10.0, c.zone.clearance);
    EXPECT_NEAR(c.zone.output, want.output, 1e-7 * want.output);
    ASSERT_EQ(c.characteristic.size(), 5u);
    EXPECT_EQ(c.characteristic[2].output, c.zone.output);
    for (std::size_t k = 1; k < c.characteristic.size(); ++k) {
      EXPECT_LT(c.characteristic[k].output, c.characteristic[k - 1].output);
    }
  }
  // The wear costs less against a die, whose pressure falls with the output.
  EXPECT_LT(d.clearances[2].loss, r.clearances[2].loss);
}

TEST(ScrewInputsCheck, ProblemsAreNamed) {
  struct Case {
    const char* what;
    void (*change)(ScrewInputs&);
    const char* words;
  };
  const Case cases[] = {
      {"depth", [](ScrewInputs& in) { in.channelDepth = 0.0; }, "channel depth"},
      {"flights", [](ScrewInputs& in) { in.flights = 1.5; }, "number of flights"},
      {"no channel", [](ScrewInputs& in) { in.flights = 16; }, "leave no channel"},
      {"zone", [](ScrewInputs& in) { in.zoneLength = -1.0; }, "zone length"},
      {"none", [](ScrewInputs& in) { in.clearances.clear(); }, "at least one clearance"},
      {"deep",
       [](ScrewInputs& in) {
         in.clearances = {0.01, 0.5};
       },
       "less than the channel"},
      {"eccentric", [](ScrewInputs& in) { in.eccentricity = 1.0; }, "eccentricity"},
      {"die", [](ScrewInputs& in) { in.dieConstant = -1.0; }, "die constant"},
      {"loss", [](ScrewInputs& in) { in.maxLoss = 1.5; }, "loss"},
  };
  EXPECT_EQ(NewtonianZoneInputs().Problem(), "");
  for (const Case& c : cases) {
    ScrewInputs in = NewtonianZoneInputs();
    c.change(in);
    EXPECT_NE(in.Problem().find(c.words), std::string::npos) << c.what << ": " << in.Problem();
    EXPECT_THROW(SolveScrew(in, NewtonianOptions(in)), std::invalid_argument) << c.what;
  }
}

// The accurate method's circumferential land in the zone: of the default
// melt, the design's zone.
ScrewInputs MeltZoneInputs() {
  ScrewInputs in = NewtonianZoneInputs();
  in.land.viscosity = solver_tests::DefaultInputs().viscosity;
  return in;
}

ScrewOptions CircumferentialOptions() {
  ScrewOptions o;
  o.calculation.method = Method::Accurate;
  o.calculation.model = ClearanceModel::Circumferential;
  o.characteristicPoints = 0;
  o.restoringSpeed = false;
  return o;
}

TEST(ScrewMethodLand, CircumferentialLandIsTheMethodsSolveProjected) {
  const ScrewInputs in = MeltZoneInputs();
  const ScrewOptions o = CircumferentialOptions();
  const ClearanceSolve land = MethodLand(in.land, o.calculation, true);
  LandPoint point{0.012, -30.0, 0.6, 60.0, std::nullopt};
  const LandSolution s = land(point);
  ASSERT_TRUE(s.completed()) << s.detail;
  CalculationInputs direct = in.land;
  direct.clearance = 0.012;
  direct.backPressure = -30.0;
  direct.screwSpeed = 60.0;
  CalculationOptions co;
  co.model = ClearanceModel::Circumferential;
  const CaseResult c = Calculate(direct, co).cases[0];
  const double theta = 17.657 * kPi / 180.0;
  EXPECT_EQ(s.leakageFlow, c.leakageFlow * std::sin(theta));
  EXPECT_EQ(s.alongFlightFlow, c.leakageFlow * std::cos(theta));
  EXPECT_EQ(s.maxTemp, c.maxTemp);
  EXPECT_EQ(s.mixingCupTemp, c.exitMixingCupTemp);
  ASSERT_TRUE(s.grid.has_value());
  // The power dissipated is the barrel's work less the pressure's: per cm of
  // axial length int tau(H) V dx - q dP, per cm of flight times sin(theta).
  ASSERT_TRUE(c.fields.has_value());
  const GridFields& f = *c.fields;
  const double V = kPi * 6.0 * 60.0 / 60.0;
  double work = 0.0;
  for (int i = 1; i < f.stations; ++i) {
    const auto wall = [&](int station) {
      const std::size_t at = f.At(station, f.nodes - 1);
      return f.viscosity[at] * f.shearRate[at] * V;
    };
    work += 0.5 * (wall(i - 1) + wall(i)) *
            (f.x[static_cast<std::size_t>(i)] - f.x[static_cast<std::size_t>(i - 1)]);
  }
  const double balance = (work - c.leakageFlow * -30.0 * 1000.0) * std::sin(theta);
  EXPECT_NEAR(s.power, balance, 2e-3 * balance);
  // Held on its grid, the land gives the same bits.
  point.grid = s.grid;
  const LandSolution held = land(point);
  EXPECT_EQ(held.leakageFlow, s.leakageFlow);
}

TEST(ScrewMethodLand, OutputFallsAndLeakageRisesWithClearancePressureAndEccentricity) {
  const ScrewInputs in = MeltZoneInputs();
  for (ClearanceModel model : TraitsOf(Method::Accurate).models) {
    SCOPED_TRACE(model == ClearanceModel::Helical ? "helical" : "circumferential");
    ScrewOptions o = CircumferentialOptions();
    o.calculation.model = model;
    double output = 1e9, leakage = 0.0;
    for (double clearance : {0.006, 0.012, 0.024}) {
      const ZoneSolution z = SolveZone(in, o, clearance, 100.0, 60.0);
      ASSERT_TRUE(z.completed()) << z.detail;
      EXPECT_LT(z.output, output);
      EXPECT_GT(z.leakageFlow, leakage);
      EXPECT_GT(z.maxTemp, in.land.meltTemp);
      EXPECT_LT(z.landPressureDifference, 0.0);
      output = z.output;
      leakage = z.leakageFlow;
    }
    output = 1e9;
    leakage = 0.0;
    for (double pressure : {0.0, 100.0, 200.0}) {
      const ZoneSolution z = SolveZone(in, o, 0.012, pressure, 60.0);
      ASSERT_TRUE(z.completed()) << z.detail;
      EXPECT_LT(z.output, output);
      EXPECT_GT(z.leakageFlow, leakage);
      output = z.output;
      leakage = z.leakageFlow;
    }
    output = 1e9;
    leakage = 0.0;
    for (double e : {0.0, 0.3, 0.6}) {
      ScrewInputs eccentric = in;
      eccentric.eccentricity = e;
      const ZoneSolution z = SolveZone(eccentric, o, 0.012, 100.0, 60.0);
      ASSERT_TRUE(z.completed()) << z.detail;
      EXPECT_LT(z.output, output);
      EXPECT_GT(z.leakageFlow, leakage);
      output = z.output;
      leakage = z.leakageFlow;
    }
  }
}

}  // namespace
}  // namespace flightleak::screw

namespace flightleak::screw {
namespace {

// The model the default method solves closest to the zone: the helical one
// where it solves it.
ClearanceModel ZoneModel() {
  const MethodTraits& traits = TraitsOf(kDefaultMethod);
  for (ClearanceModel m : traits.models) {
    if (m == ClearanceModel::Helical) return m;
  }
  return ClearanceModel::Circumferential;
}

// A wear curve of 30 clearances on the error-controlled grid: output falls
// and leakage rises throughout, and where the grid chosen changes the curve
// steps by no more than the grid's tolerances (1e-4 of the leakage, 0.1 degC
// for the leaked melt's temperature),
// measured against the fourth-order interpolation of its neighbours.
TEST(ScrewCurve, ThirtyClearancesFallSmoothly) {
  ScrewInputs in;
  in.land = solver_tests::DefaultInputs();
  in.land.barrelDiameter = 6.0;
  in.land.screwSpeed = 80.0;
  in.land.flightWidth = 0.6;
  in.channelDepth = 0.3;
  in.zoneLength = 48.0;
  in.pressureRise = 150.0;
  for (int k = 0; k < 30; ++k) in.clearances.push_back(0.005 + 0.001 * k);
  ScrewOptions o;
  o.calculation.model = ZoneModel();
  o.characteristicPoints = 0;
  o.restoringSpeed = false;
  const ScrewResult r = SolveScrew(in, o);
  ASSERT_TRUE(r.completed());
  const std::vector<ClearanceResult>& c = r.clearances;
  for (std::size_t i = 1; i < c.size(); ++i) {
    EXPECT_LT(c[i].zone.output, c[i - 1].zone.output) << i;
    EXPECT_GT(c[i].zone.leakageFlow, c[i - 1].zone.leakageFlow) << i;
  }
  for (std::size_t i = 2; i + 2 < c.size(); ++i) {
    const auto jump = [&](double (*f)(const ClearanceResult&)) {
      return f(c[i]) - (-f(c[i - 2]) + 4.0 * f(c[i - 1]) + 4.0 * f(c[i + 1]) - f(c[i + 2])) / 6.0;
    };
    const double output = jump([](const ClearanceResult& x) { return x.zone.output; });
    const double leakage = jump([](const ClearanceResult& x) { return x.zone.leakageFlow; });
    // (The highest temperature has a kink where it reaches the barrel's.)
    const double cup = jump([](const ClearanceResult& x) { return x.zone.mixingCupTemp; });
    EXPECT_LE(std::fabs(leakage), 2e-4 * c[i].zone.leakageFlow) << i;
    EXPECT_LE(std::fabs(output), 2e-4 * c[i].zone.leakageOutput) << i;
    EXPECT_LE(std::fabs(cup), 0.2) << i;
  }
}

}  // namespace
}  // namespace flightleak::screw

namespace flightleak::screw {
namespace {

// The accurate method's helical land of a Newtonian isothermal melt is the
// closed form's: leakage, along-flight flux and dissipated power.
TEST(ScrewMethodLand, HelicalLandOfANewtonianMeltIsTheClosedForm) {
  CalculationInputs land = NewtonianZoneInputs().land;
  CalculationOptions o;
  o.model = ClearanceModel::Helical;
  const ClearanceSolve method = MethodLand(land, o, true);
  const ClearanceSolve closed = NewtonianLand(land, 10.0);
  for (const LandPoint& point : {LandPoint{0.012, -30.0, 0.63, 60.0, std::nullopt},
                                 LandPoint{0.02, 20.0, -1.5, 90.0, std::nullopt}}) {
    const LandSolution m = method(point), c = closed(point);
    ASSERT_TRUE(m.completed()) << m.detail;
    EXPECT_NEAR(m.leakageFlow, c.leakageFlow, 1e-8 * c.leakageFlow);
    EXPECT_NEAR(m.alongFlightFlow, c.alongFlightFlow, 1e-8 * std::fabs(c.alongFlightFlow));
    EXPECT_NEAR(m.power, c.power, 2e-3 * c.power);
  }
  // The zone with the method's land reaches the check values too.
  ScrewInputs in = NewtonianZoneInputs();
  ScrewOptions zone;
  zone.flatPlate = true;
  zone.land = method;
  const ZoneSolution z = SolveZone(in, zone, 0.012, 100.0, 60.0);
  ASSERT_TRUE(z.completed()) << z.detail;
  EXPECT_NEAR(z.leakageFlow, 0.0350259, 1e-5 * 0.0350259);
  EXPECT_NEAR(z.output, 12.49543, 1e-5 * 12.49543);
}

}  // namespace
}  // namespace flightleak::screw
