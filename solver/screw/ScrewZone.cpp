// The coupling of channel and clearance, the mean over the circumference,
// the die's operating point, the speed that restores the output, the
// characteristic and the wear curve.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "solver/Method.h"
#include "solver/ViscosityModel.h"
#include "solver/screw/Screw.h"

namespace flightleak::screw {

namespace {

constexpr double kPi = std::numbers::pi;
// One gram-force centimetre is 980.665 erg, or 9.80665e-5 J; the factor turns the land's power
// into watts.
constexpr double kWattPerGfCmPerS = 9.80665e-5;
constexpr int kMaxTrials = 60;

// A root of a function that falls or rises through it, from a first point
// and a second guess: secant steps until a bracket is found, then the
// Illinois variant of false position within it. `eval` returns false when the
// function could not be evaluated (the search ends). Stops when |f| <= fTol
// or the bracket is narrower than xTol.
struct RootSearch {
  // The callers' functions keep the solution of their latest trial in captured variables, so after
  // a search those need not belong to `root`.
  std::function<bool(double x, double& f)> eval;
  double fTol = 0.0;
  double xTol = 0.0;
  double root = 0.0;
  bool failed = false;

  // The caller has already evaluated f0 at x0, so a good first point costs no further call. On
  // true `root` is set; on false `failed` is set and `root` keeps its old value.
  bool Run(double x0, double f0, double x1) {
    if (std::fabs(f0) <= fTol) {
      root = x0;
      return true;
    }
    double f1 = 0.0;
    if (!eval(x1, f1)) return Fail();
    double lo = 0.0, flo = 0.0, hi = 0.0, fhi = 0.0;
    bool bracket = false;
    int side = 0;
    const auto take = [&](double a, double fa, double b, double fb) {
      // Exactly zero counts as positive, so zero and a negative value make a bracket. The ends
      // carry no order: lo may be the greater one, hence the min and max further down.
      if ((fa < 0.0) != (fb < 0.0)) {
        lo = a;
        flo = fa;
        hi = b;
        fhi = fb;
        bracket = true;
      }
    };
    take(x0, f0, x1, f1);
    for (int trial = 0; trial < kMaxTrials; ++trial) {
      if (std::fabs(f1) <= fTol) {
        root = x1;
        return true;
      }
      double x;
      if (bracket) {
        if (std::fabs(hi - lo) <= xTol) {
          root = std::fabs(flo) < std::fabs(fhi) ? lo : hi;
          return true;
        }
        // The line through both ends crosses zero here; their values differ in sign, so the
        // divisor is not zero. Ends 0 and 1 with values -1 and 3 give x = 1 - 3 * 1 / 4 = 0.25.
        x = hi - fhi * (hi - lo) / (fhi - flo);
        // A secant step from the latest two points, when it lands inside.
        const double s = x1 - f1 * (x1 - x0) / (f1 - f0);
        // Equal values at the latest two points make s infinite or NaN; the false-position point
        // then stands. A step outside the bracket is dropped too.
        if (std::isfinite(s) && s > std::min(lo, hi) && s < std::max(lo, hi)) x = s;
      } else {
        const double slope = (f1 - f0) / (x1 - x0);
        double step = -f1 / slope;
        // A nearly flat function would send the secant far away, so a step is held to about four
        // times the last one. From points 1 and 2 with xTol 0 the next trial lies between -2 and
        // 6.
        const double limit = 4.0 * std::fabs(x1 - x0) + xTol;
        // Equal values at two points leave no slope to follow; the clamp would turn an infinite
        // step into an arbitrary one.
        if (!std::isfinite(step)) return Fail();
        step = std::clamp(step, -limit, limit);
        x = x1 + step;
      }
      double f = 0.0;
      if (!eval(x, f)) return Fail();
      // The history moves on before `take` is called, which has to see the two latest trials side
      // by side.
      x0 = x1;
      f0 = f1;
      x1 = x;
      f1 = f;
      if (bracket) {
        if ((f < 0.0) == (flo < 0.0)) {
          lo = x;
          flo = f;
          // A second trial in a row on lo's side has left hi where it was; halving hi's value
          // pulls the next false-position point towards it. With ends 0 and 1 and values -1 and 3,
          // the 3 becomes 1.5 and x moves from 0.25 to 0.4.
          if (side == -1) fhi /= 2.0;
          side = -1;
        } else {
          hi = x;
          fhi = f;
          if (side == 1) flo /= 2.0;
          side = 1;
        }
      } else {
        take(x0, f0, x1, f1);
      }
    }
    return Fail();
  }

  bool Fail() {
    failed = true;
    return false;
  }
};

// Rates below 1e-6, zero among them, are raised to 1e-6, so the model is not asked for a viscosity
// at rest.
double Viscosity(const ViscosityCoefficients& c, double rate, double T) {
  return ViscosityModel(c.a0, c.a1, c.a11, c.a2, c.a22, c.a12, std::max(rate, 1e-6), T);
}

// The side walls enter through depth over width: 0.1 for a channel 0.5 deep and 5 wide. A flat
// plate takes the default factors instead.
ShapeFactors ShapeOf(const ScrewGeometry& g, const ScrewOptions& options) {
  return options.flatPlate ? ShapeFactors{}
                           : RectangularShapeFactors(g.channelDepth / g.ChannelWidth());
}

// A solver given in the options replaces the method's own; the calculation options are then not
// passed to it from here.
ClearanceSolve LandOf(const ScrewInputs& inputs, const ScrewOptions& options) {
  return options.land ? options.land
                      : MethodLand(inputs.land, options.calculation, options.adiabaticFlight);
}

// A search can give up although each of its trials was solved; Completed then becomes
// NotConverged, so a failed zone does not pass for a solved one. What z already holds is kept.
ZoneSolution Failed(ZoneSolution z, CaseOutcome outcome, std::string detail) {
  z.outcome = outcome == CaseOutcome::Completed ? CaseOutcome::NotConverged : outcome;
  z.detail = std::move(detail);
  return z;
}

}  // namespace

// The two halves of the circumference mirror each other, so one half is sampled: its end points
// count once, the inner ones twice, and the weights add up to 1. Zero, negative or NaN gives the
// single concentric point. Above zero, e must stay below 1, where the strip still has a width.
CircumferenceRule EccentricityRule(double e) {
  CircumferenceRule rule;
  if (!(e > 0.0)) {
    rule.factor = {1.0};
    rule.weight = {1.0};
    return rule;
  }
  // The integrand (1 + e cos phi)^k is analytic in a strip of half-width
  // acosh(1 / e) about the real axis: the trapezoid rule's error falls as
  // exp(-n acosh(1 / e)); n at least 4 integrates a Newtonian cube exactly.
  const double width = std::acosh(1.0 / e);
  // A tenth of the land's flow tolerance (1e-4): 1e-5.
  int n = static_cast<int>(std::ceil(std::log(1e5) / width));
  // An even n puts a point at phi = pi, the narrowest clearance. For e = 0.5 the width is 1.317
  // and 11.51 / 1.317 = 8.7, which goes up to 9 and then to 10: six points, with factors from 1.5
  // down to 0.5.
  n = std::max(4, n + (n % 2));
  const int half = n / 2;
  for (int k = 0; k <= half; ++k) {
    rule.factor.push_back(1.0 + e * std::cos(2.0 * kPi * k / n));
    rule.weight.push_back((k == 0 || k == half ? 1.0 : 2.0) / n);
  }
  return rule;
}

// Solves the land at each clearance of the rule and adds up the weighted flows and power. The
// first land that fails ends the mean and is returned as it stands, with its own outcome. `grids`
// may be null; otherwise it has one entry for each point and is both read and filled.
LandSolution MeanOverCircumference(const ClearanceSolve& land, const LandPoint& point,
                                   double eccentricity,
                                   std::vector<std::optional<GridSize>>* grids) {
  const CircumferenceRule rule = EccentricityRule(eccentricity);
  // Another size means that the grids belong to another rule, so they are dropped and found anew.
  if (grids != nullptr && grids->size() != rule.factor.size()) {
    grids->assign(rule.factor.size(), std::nullopt);
  }
  LandSolution mean;
  mean.outcome = CaseOutcome::Completed;
  double cupWeight = 0.0, cupSum = 0.0, plainCup = 0.0;
  for (std::size_t k = 0; k < rule.factor.size(); ++k) {
    LandPoint at = point;
    at.clearance = point.clearance * rule.factor[k];
    if (grids != nullptr && (*grids)[k]) at.grid = (*grids)[k];
    const LandSolution s = land(at);
    if (!s.completed()) return s;
    // Later calls with the same vector reuse this grid. A grid chosen afresh for each trial could
    // make the flow jump between trials and upset the root search.
    if (grids != nullptr && !(*grids)[k]) (*grids)[k] = s.grid;
    const double w = rule.weight[k];
    mean.leakageFlow += w * s.leakageFlow;
    mean.alongFlightFlow += w * s.alongFlightFlow;
    mean.power += w * s.power;
    mean.maxTemp = k == 0 ? s.maxTemp : std::max(mean.maxTemp, s.maxTemp);
    cupWeight += w * s.leakageFlow;
    // Temperatures count by the flow that carries them: flows of 3 and 1 at 200 and 180, equally
    // weighted, give 195 and not 190.
    cupSum += w * s.leakageFlow * s.mixingCupTemp;
    plainCup += w * s.mixingCupTemp;
    if (k == 0) mean.grid = s.grid;
  }
  // With no net leakage there is nothing to divide by, so the plain mean stands in.
  mean.mixingCupTemp = cupWeight != 0.0 ? cupSum / cupWeight : plainCup;
  return mean;
}

// Finds the leakage q on which channel and land agree: the channel solved with q gives the cross
// gradient, this gives the pressure over the land, and the land's flow must be q again. Grids in
// `hold` are copied and reused; those in use at the end come back in the zone.
ZoneSolution SolveZone(const ScrewInputs& inputs, const ScrewOptions& options, double clearance,
                       double pressureRise, double screwSpeed,
                       const std::vector<std::optional<GridSize>>* hold) {
  const ScrewGeometry g = inputs.Geometry();
  const ClearanceSolve land = LandOf(inputs, options);
  const ShapeFactors shape = ShapeOf(g, options);
  const CalculationInputs& in = inputs.land;
  ZoneSolution z;
  z.clearance = clearance;
  z.screwSpeed = screwSpeed;
  z.pressureRise = pressureRise;
  z.downChannelGradient = g.DownChannelGradient(pressureRise);
  // The circumference times the turns per second, so screwSpeed is in turns per minute. A diameter
  // of 10 at 60 turns gives 31.4.
  const double V = kPi * g.barrelDiameter * screwSpeed / 60.0;
  const double Vx = V * g.Sin(), Vz = V * g.Cos();
  const double H = g.channelDepth, W = g.ChannelWidth(), Zf = g.FlightSpacing();
  const double T = in.meltTemp;

  // The Newtonian zone at the viscosities of the barrel's shear rates: the
  // first trial of q_f and the slope of the residual.
  const double muChannel = Viscosity(in.viscosity, V / H, T);
  const double muClearance = Viscosity(in.viscosity, V / clearance, T);
  const NewtonianZone guess = NewtonianClosedForm(g, screwSpeed, pressureRise, muChannel,
                                                  muClearance, clearance, inputs.eccentricity);
  const double a = H * H * H / (12.0 * muChannel);
  // The factor 1 + 1.5 e^2 is the mean of (1 + e cos phi)^3 over the circumference, 1.375 for e =
  // 0.5.
  const double b = (1.0 + 1.5 * inputs.eccentricity * inputs.eccentricity) * clearance * clearance *
                   clearance / (12.0 * muClearance * g.flightWidth);
  // In the Newtonian case one more unit of q lowers the land's flow by b W / a and the residual by
  // one unit more. The slope is thus steeper than -1, and dividing by it cannot blow up the first
  // step.
  const double slope = -(1.0 + b * W / a);

  std::vector<std::optional<GridSize>> grids;
  if (hold != nullptr) grids = *hold;
  double lastQ = 0.0;
  ChannelFlow channel;
  LandSolution atLand;
  std::string problem;
  CaseOutcome outcome = CaseOutcome::Completed;
  // Each trial overwrites `channel`, `atLand` and the land's pressure difference, from which the
  // zone's figures are taken at the end; the last call must therefore be the root's. On false,
  // `outcome` and `problem` hold the reason.
  const auto residual = [&](double q, double& r) {
    lastQ = q;
    channel = SolveChannel(in.viscosity, T, H, Vx, Vz, q, z.downChannelGradient);
    if (!channel.ok) {
      outcome = CaseOutcome::OutsideModel;
      problem = channel.problem;
      return false;
    }
    LandPoint point;
    point.clearance = clearance;
    // The pressure over the land closes the loop with the changes over the channel's width and
    // along Zf. Changes of 20 and -30 leave 10 for the land.
    point.landPressureDifference = -(z.downChannelGradient * Zf + channel.crossGradient * W);
    point.downChannelGradient = z.downChannelGradient;
    point.screwSpeed = screwSpeed;
    atLand = MeanOverCircumference(land, point, inputs.eccentricity, &grids);
    ++z.landSolves;
    if (!atLand.completed()) {
      outcome = atLand.outcome;
      problem = atLand.detail;
      return false;
    }
    z.landPressureDifference = point.landPressureDifference;
    r = atLand.leakageFlow - q;
    return true;
  };
  // Pressure can cancel the drag in the clearance and leave a guess near zero; the drag's part
  // then keeps the tolerance from vanishing. Trial and residual are both flows, so one scale
  // serves both tolerances.
  const double scale = std::max(std::fabs(guess.leakageFlow), Vx * clearance / 2.0);
  RootSearch search;
  search.eval = residual;
  search.fTol = options.tolerance * scale;
  search.xTol = options.tolerance * scale;
  double q0 = guess.leakageFlow, r0 = 0.0;
  if (!residual(q0, r0)) return Failed(z, outcome, problem);
  if (!search.Run(q0, r0, q0 - r0 / slope)) {
    return Failed(z, outcome,
                  problem.empty() ? "the leakage over the flight was not found" : problem);
  }
  // The last trial is the root or next to it: solve the root itself when it
  // is another point.
  double r = 0.0;
  // When the search ends on an older bracket end, this call brings `channel` and `atLand` back to
  // the root; r itself is not used.
  if (search.root != lastQ && !residual(search.root, r)) {
    return Failed(z, outcome, problem);
  }
  const double q = search.root;
  const double p = g.flights;
  const double drag = Vz * H / 2.0;
  z.crossGradient = channel.crossGradient;
  z.leakageFlow = q;
  z.alongFlightFlow = atLand.alongFlightFlow;
  z.dragFlow = p * W * shape.drag * drag;
  // The solved down flow already joins drag and pressure, so the pressure's part is what it lacks
  // of pure drag: 10 - 7 = 3. Splitting them lets each take its own shape factor.
  z.pressureFlow = p * W * shape.pressure * (drag - channel.downFlow);
  z.landFlow = p * g.flightWidth * atLand.alongFlightFlow;
  z.leakageOutput = p * Zf * q;
  z.output = z.dragFlow - z.pressureFlow + z.landFlow - z.leakageOutput;
  z.maxTemp = atLand.maxTemp;
  z.mixingCupTemp = atLand.mixingCupTemp;
  z.power = atLand.power * g.FlightLengthOverZone() * kWattPerGfCmPerS;
  z.grids = grids;
  z.outcome = CaseOutcome::Completed;
  return z;
}

// Without a die constant the pressure rise is the inputs' and one zone is enough. With one, the
// search looks for the dP at which the zone delivers K dP.
ZoneSolution SolveOperatingPoint(const ScrewInputs& inputs, const ScrewOptions& options,
                                 double clearance, double screwSpeed) {
  if (!(inputs.dieConstant > 0.0)) {
    return SolveZone(inputs, options, clearance, inputs.pressureRise, screwSpeed);
  }
  // Q(dP) falls and K dP rises: one crossing. The first trial is the
  // Newtonian zone's, whose output is linear in dP.
  const ScrewGeometry g = inputs.Geometry();
  const CalculationInputs& in = inputs.land;
  const double V = kPi * g.barrelDiameter * screwSpeed / 60.0;
  const double muChannel = Viscosity(in.viscosity, V / g.channelDepth, in.meltTemp);
  const double muClearance = Viscosity(in.viscosity, V / clearance, in.meltTemp);
  const ShapeFactors shape = ShapeOf(g, options);
  const double q0 = NewtonianClosedForm(g, screwSpeed, 0.0, muChannel, muClearance, clearance,
                                        inputs.eccentricity, shape)
                        .output;
  const double q1 = NewtonianClosedForm(g, screwSpeed, 1.0, muChannel, muClearance, clearance,
                                        inputs.eccentricity, shape)
                        .output;
  const double K = inputs.dieConstant;
  // Two points fix the Newtonian line. With q0 = 100, q1 = 98 and K = 3 the start is 100 / 5 = 20,
  // where 100 - 2 * 20 equals 3 * 20.
  const double start = q0 / (K + (q0 - q1));
  ZoneSolution last;
  std::vector<std::optional<GridSize>> grids;
  const auto f = [&](double dP, double& r) {
    // The first trial finds its own grids and the later ones keep them, so their outputs can be
    // compared.
    last = SolveZone(inputs, options, clearance, dP, screwSpeed, grids.empty() ? nullptr : &grids);
    if (!last.completed()) return false;
    grids = last.grids;
    r = last.output - K * dP;
    return true;
  };
  int solves = 0;
  const auto counted = [&](double dP, double& r) {
    const bool ok = f(dP, r);
    // Each zone counts its own land solves; the sum over the trials replaces that count at the
    // end.
    solves += last.landSolves;
    return ok;
  };
  RootSearch search;
  search.eval = counted;
  search.fTol = options.tolerance * std::max(std::fabs(q0), 1e-12);
  search.xTol = options.tolerance * std::max(std::fabs(start), 1e-6);
  double r0 = 0.0;
  if (!counted(start, r0)) return last;
  const double slope = -(q0 - q1) - K;
  if (!search.Run(start, r0, start - r0 / slope)) {
    // Either a zone failed, and its own outcome is the one to report, or the zones were solved and
    // the search did not settle.
    if (!last.completed()) return last;
    return Failed(last, CaseOutcome::NotConverged, "the die's operating point was not found");
  }
  if (last.pressureRise != search.root) {
    double r = 0.0;
    if (!counted(search.root, r)) return last;
  }
  last.landSolves = solves;
  return last;
}

namespace {

// Spreads n points from no pressure to twice the operating pressure. Five points lie at 0, 0.5, 1,
// 1.5 and 2 times it, and the middle one is taken from the zone already solved.
void Characteristic(const ScrewInputs& inputs, const ScrewOptions& options, ClearanceResult& c) {
  const int n = options.characteristicPoints;
  if (n <= 0) return;
  double top = 2.0 * c.zone.pressureRise;
  if (!(top > 0.0)) {
    // No pressure at the operating point: up to where the Newtonian channel
    // gives no output.
    const ScrewGeometry g = inputs.Geometry();
    const CalculationInputs& in = inputs.land;
    const double V = kPi * g.barrelDiameter * c.zone.screwSpeed / 60.0;
    const double mu = Viscosity(in.viscosity, V / g.channelDepth, in.meltTemp);
    // A clearance of 1e-9 practically shuts off the leakage. The output is linear in pressure, so
    // 50 at zero and 48 at one unit reach nothing at 50 / 2 = 25.
    const NewtonianZone z0 = NewtonianClosedForm(g, c.zone.screwSpeed, 0.0, mu, mu, 1e-9);
    const NewtonianZone z1 = NewtonianClosedForm(g, c.zone.screwSpeed, 1.0, mu, mu, 1e-9);
    top = z0.output / (z0.output - z1.output);
  }
  for (int k = 0; k < n; ++k) {
    CharacteristicPoint point;
    point.pressureRise = n == 1 ? c.zone.pressureRise : top * k / (n - 1);
    if (point.pressureRise == c.zone.pressureRise) {
      point.output = c.zone.output;
      point.leakageShare = c.leakageShare;
      point.outcome = c.zone.outcome;
    } else {
      // The zone's grids are held so that the curve does not step where the grid would change. A
      // point that fails still takes its place, with its outcome.
      const ZoneSolution z = SolveZone(inputs, options, c.zone.clearance, point.pressureRise,
                                       c.zone.screwSpeed, &c.zone.grids);
      point.output = z.output;
      point.leakageShare = z.dragFlow != 0.0 ? z.leakageOutput / z.dragFlow : 0.0;
      point.outcome = z.outcome;
    }
    c.characteristic.push_back(point);
  }
}

// Looks for the screw speed at which this clearance delivers the reference's output against the
// reference's pressure. It needs a completed zone in `c`, whose grids it reuses.
void RestoringSpeed(const ScrewInputs& inputs, const ScrewOptions& options,
                    const ZoneSolution& reference, ClearanceResult& c) {
  const double target = reference.output;
  const double N0 = c.zone.screwSpeed;
  // Against the die the reference's output comes with the reference's
  // pressure; else the pressure rise is the inputs'.
  const double dP = reference.pressureRise;
  if (!(c.zone.output > 0.0) || !(target > 0.0)) {
    c.restoringOutcome = CaseOutcome::OutsideModel;
    return;
  }
  ZoneSolution last;
  const auto f = [&](double N, double& r) {
    if (!(N > 0.0)) return false;
    last = SolveZone(inputs, options, c.zone.clearance, dP, N, &c.zone.grids);
    if (!last.completed()) return false;
    r = last.output - target;
    return true;
  };
  RootSearch search;
  search.eval = f;
  search.fTol = options.tolerance * target;
  search.xTol = options.tolerance * N0;
  // At the zone's own point the output is known (the die's point is the
  // reference's pressure only at the reference's output).
  double r0 = 0.0;
  double N = N0;
  if (inputs.dieConstant > 0.0) {
    if (!f(N0, r0)) {
      c.restoringOutcome = last.outcome;
      return;
    }
  } else {
    r0 = c.zone.output - target;
  }
  // Output is taken as proportional to speed for the second trial; r0 + target is the output at
  // N0. With 80 of 100 delivered at speed 60 the trial is 75.
  if (!search.Run(N, r0, N * target / (r0 + target))) {
    c.restoringOutcome =
        search.failed && !last.completed() ? last.outcome : CaseOutcome::NotConverged;
    return;
  }
  c.restoringSpeed = search.root;
  c.restoringOutcome = CaseOutcome::Completed;
}

}  // namespace

// Solves the first clearance before the others, because their losses and restoring speeds are
// measured against it. Inputs with a problem, or a method that does not cover the model, throw
// before any solving.
ScrewResult SolveScrew(const ScrewInputs& inputs, const ScrewOptions& options) {
  if (std::string problem = inputs.Problem(); !problem.empty()) {
    throw std::invalid_argument(problem);
  }
  if (!options.land) {
    const MethodTraits& traits = TraitsOf(options.calculation.method);
    if (std::find(traits.models.begin(), traits.models.end(), options.calculation.model) ==
        traits.models.end()) {
      throw std::invalid_argument(
          std::string("the ") + std::string(traits.name) + " method does not solve the " +
          (options.calculation.model == ClearanceModel::Helical ? "helical" : "circumferential") +
          " model of the clearance");
    }
  }
  const ScrewGeometry g = inputs.Geometry();
  const CalculationInputs& in = inputs.land;
  ScrewResult result;
  result.shape = ShapeOf(g, options);
  const std::size_t count = inputs.clearances.size();
  // The list gets its full size before the bodies run, so each can write its own element without
  // moving the others.
  result.clearances.resize(count);

  const auto finish = [&](ClearanceResult& c, const ZoneSolution& reference) {
    const ScrewGeometry& geometry = g;
    c.massOutput = c.zone.output * in.meltDensity * 3.6;
    c.leakagePerTurn = c.zone.leakageFlow * geometry.FlightLengthPerTurn();
    c.leakageOverZone = c.zone.leakageFlow * geometry.FlightLengthOverZone();
    c.leakageShare = c.zone.dragFlow != 0.0 ? c.zone.leakageOutput / c.zone.dragFlow : 0.0;
    c.specificRate = c.massOutput / c.zone.screwSpeed;
    if (reference.completed() && reference.output != 0.0) {
      // An output of 80 against 100 is a loss of 0.2. A limit of zero or below turns the check
      // off, and a loss equal to the limit is not past it.
      c.loss = 1.0 - c.zone.output / reference.output;
      c.pastMaxLoss = inputs.maxLoss > 0.0 && c.loss > inputs.maxLoss;
    }
  };

  ClearanceResult& first = result.clearances[0];
  first.zone = SolveOperatingPoint(inputs, options, inputs.clearances[0], in.screwSpeed);
  const ZoneSolution reference = first.zone;
  if (reference.completed()) {
    finish(first, reference);
    first.restoringSpeed = in.screwSpeed;
    first.restoringOutcome = CaseOutcome::Completed;
  }
  // Index 0 adds just the characteristic, its zone being solved already. The other bodies read the
  // shared reference and write their own element, so their order does not matter.
  const auto body = [&](int index) {
    ClearanceResult& c = result.clearances[static_cast<std::size_t>(index)];
    if (index > 0) {
      c.zone = SolveOperatingPoint(
          inputs, options, inputs.clearances[static_cast<std::size_t>(index)], in.screwSpeed);
      if (!c.zone.completed()) return;
      finish(c, reference);
      if (options.restoringSpeed && reference.completed())
        RestoringSpeed(inputs, options, reference, c);
    }
    if (c.zone.completed()) Characteristic(inputs, options, c);
  };
  const int n = static_cast<int>(count);
  if (options.parallelFor) {
    // The call must return only after the bodies have finished, since the loop below reads their
    // results.
    options.parallelFor(n, body);
  } else {
    for (int i = 0; i < n; ++i) body(i);
  }
  // The first entry past the limit in the order of the list, found after the solves so that the
  // threads' timing cannot change it.
  for (std::size_t i = 0; i < count; ++i) {
    if (result.clearances[i].pastMaxLoss) {
      result.maxLossIndex = static_cast<int>(i);
      break;
    }
  }
  // The channel alone, at the reference's pressure rise.
  const double V = kPi * g.barrelDiameter * in.screwSpeed / 60.0;
  // A failed reference has no pressure to offer, so the inputs' value stands in. The channel is
  // then solved with zero leakage.
  const double dP = reference.completed() ? reference.pressureRise : inputs.pressureRise;
  const ChannelFlow channel = SolveChannel(in.viscosity, in.meltTemp, g.channelDepth, V * g.Sin(),
                                           V * g.Cos(), 0.0, g.DownChannelGradient(dP));
  if (channel.ok) {
    const double drag = V * g.Cos() * g.channelDepth / 2.0;
    result.channelDragFlow = g.flights * g.ChannelWidth() * result.shape.drag * drag;
    result.channelPressureFlow =
        g.flights * g.ChannelWidth() * result.shape.pressure * (drag - channel.downFlow);
    result.channelOutput = result.channelDragFlow - result.channelPressureFlow;
  }
  return result;
}

}  // namespace flightleak::screw
