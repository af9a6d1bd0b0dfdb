// The zone's geometry, the Newtonian closed forms, the shape factors and the
// channel's two-component lubrication flow.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "solver/ViscosityModel.h"
#include "solver/accurate/FlowCurve.h"
#include "solver/screw/Screw.h"

namespace flightleak::screw {

namespace {

// Checks the zone's inputs, turns them into channel and flight lengths, and describes the melt
// flow in two ways: a closed formula for constant viscosities and a numerical solution on the flow
// curve. ScrewInputs::Problem builds a ScrewGeometry and has it check itself; the length formulas
// divide by the sine, cosine, flight count or zone length unchecked, so an empty Problem() must
// come first. SolveChannel runs a damped Newton iteration in which Sums integrates the shear rates
// over the depth and NewtonStep turns the result into a correction. The Gauss rule is the only
// shared state, constant once built.
constexpr double kPi = std::numbers::pi;
constexpr double kGfPerKgf = 1000.0;

double Radians(double degrees) {
  return degrees * kPi / 180.0;
}

}  // namespace

double ScrewGeometry::Sin() const {
  return std::sin(Radians(helixAngle));
}
double ScrewGeometry::Cos() const {
  return std::cos(Radians(helixAngle));
}
double ScrewGeometry::ChannelWidth() const {
  // The pitch pi D tan(theta) measured normal to the flight is pi D sin(theta); each flight takes
  // an equal part of it and loses its own width. With D = 10, one flight 1 cm wide and 17.657
  // degrees this is about 9.53 - 1 = 8.53 cm.
  return kPi * barrelDiameter * Sin() / flights - flightWidth;
}
double ScrewGeometry::FlightSpacing() const {
  return kPi * barrelDiameter * Cos() / flights;
}
double ScrewGeometry::FlightLengthOverZone() const {
  return flights * zoneLength / Sin();
}
double ScrewGeometry::FlightLengthPerTurn() const {
  return flights * kPi * barrelDiameter / Cos();
}
double ScrewGeometry::DownChannelGradient(double pressureRise) const {
  return pressureRise * Sin() / zoneLength;
}

std::string ScrewGeometry::Problem() const {
  // The comparisons are negated so that NaN, which fails every comparison, is rejected too.
  if (!(barrelDiameter > 0.0)) return "the barrel diameter must be above zero";
  if (!(channelDepth > 0.0)) return "the channel depth must be above zero";
  if (!(helixAngle > 0.0 && helixAngle < 90.0)) {
    return "the helix angle must lie between 0 and 90 degrees";
  }
  if (!(flightWidth > 0.0)) return "the flight width must be above zero";
  if (flights < 1) return "the number of flights must be at least 1";
  if (!(zoneLength > 0.0)) return "the zone length must be above zero";
  // Must stay after the checks on the angle and the flight count, since ChannelWidth divides by
  // the count. Many or wide flights can use up the whole pitch although each input is valid alone.
  if (!(ChannelWidth() > 0.0)) {
    return "the flights leave no channel: pi D sin(helix angle) / flights must exceed the "
           "flight width";
  }
  return {};
}

ScrewGeometry ScrewInputs::Geometry() const {
  ScrewGeometry g;
  g.barrelDiameter = land.barrelDiameter;
  g.channelDepth = channelDepth;
  g.helixAngle = land.helixAngle;
  g.flightWidth = land.flightWidth;
  // Rounding is harmless only for whole numbers: 1.6 would become 2 flights. Problem() therefore
  // tests the raw value before it calls this method.
  g.flights = static_cast<int>(std::lround(flights));
  g.zoneLength = zoneLength;
  return g;
}

std::string ScrewInputs::Problem() const {
  if (!(flights >= 1.0 && flights <= 16.0 && flights == std::floor(flights))) {
    return "the number of flights must be a whole number from 1 to 16";
  }
  if (std::string geometry = Geometry().Problem(); !geometry.empty()) return geometry;
  if (clearances.empty()) return "at least one clearance is needed";
  for (double c : clearances) {
    if (!(c > 0.0) || !std::isfinite(c)) return "every clearance must be above zero";
    if (!(c < channelDepth)) return "every clearance must be less than the channel depth";
  }
  // The narrowest gap is clearance * (1 - eccentricity), so 0.95 leaves 5% of the mean clearance
  // and 1 would close it.
  if (!(eccentricity >= 0.0 && eccentricity <= 0.95)) {
    return "the eccentricity must lie between 0 and 0.95";
  }
  if (!std::isfinite(pressureRise)) return "the pressure rise must be a finite number";
  if (!(dieConstant >= 0.0) || !std::isfinite(dieConstant)) {
    return "the die constant must be zero (no die) or above";
  }
  // The value is a fraction although the message speaks of percent: 0.05 marks a loss of 5%.
  if (!(maxLoss >= 0.0 && maxLoss < 1.0)) return "the loss to mark must lie between 0 and 100%";
  if (!(land.screwSpeed > 0.0)) return "the screw speed must be above zero";
  return {};
}

bool ScrewResult::completed() const {
  // all_of is true for an empty list, so a result without clearances has to be ruled out
  // separately.
  return !clearances.empty() &&
         std::all_of(clearances.begin(), clearances.end(),
                     [](const ClearanceResult& c) { return c.zone.completed(); });
}

ShapeFactors RectangularShapeFactors(double depthOverWidth) {
  ShapeFactors f;
  const double r = depthOverWidth;
  // Zero, negative and NaN ratios keep the defaults of 1, the flat plate, and never reach the
  // divisions by r.
  if (!(r > 0.0)) return f;
  // F_d = 16 / (pi^3 r) sum_odd tanh(i pi r / 2) / i^3 and
  // F_p = 1 - 192 r / pi^5 sum_odd tanh(i pi / (2 r)) / i^5. Once tanh is 1
  // to the last bit the rest of the first sum is sum_odd 1 / i^3 from there,
  // 1 / (4 (i - 1)^2) to well within its share.
  double drag = 0.0, pressure = 0.0;
  int i = 1;
  // At an argument of 20, 1 - tanh is about 1e-17, below double precision. For r = 0.01 the loop
  // ends after i = 1273; from r of about 12.7 upwards it sums nothing, and i stays 1. The cap on i
  // bounds the work for r below about 3e-6.
  for (; i < 4'000'000 && i * kPi * r / 2.0 < 20.0; i += 2) {
    const double di = i;
    drag += std::tanh(di * kPi * r / 2.0) / (di * di * di);
  }
  // (With no term summed the rest is the whole sum, 7 zeta(3) / 8.)
  drag += i == 1 ? 1.0517997902646449 : 1.0 / (4.0 * (i - 1.0) * (i - 1.0));
  // The terms fall at least as fast as 1 / k^4 for large k, so a fixed 200 of them suffice and no
  // remainder is added.
  for (int k = 1; k < 400; k += 2) {
    const double dk = k;
    pressure += std::tanh(dk * kPi / (2.0 * r)) / (dk * dk * dk * dk * dk);
  }
  // A square channel, r = 1, gives a drag factor of 0.5 and a pressure factor of about 0.42.
  f.drag = 16.0 / (kPi * kPi * kPi * r) * drag;
  f.pressure = 1.0 - 192.0 * r / (kPi * kPi * kPi * kPi * kPi) * pressure;
  return f;
}

NewtonianZone NewtonianClosedForm(const ScrewGeometry& g, double screwSpeed, double pressureRise,
                                  double muChannel, double muClearance, double clearance,
                                  double eccentricity, ShapeFactors shape) {
  const double V = kPi * g.barrelDiameter * screwSpeed / 60.0;
  const double Vx = V * g.Sin(), Vz = V * g.Cos();
  const double H = g.channelDepth, d = clearance, e = g.flightWidth;
  const double W = g.ChannelWidth(), Zf = g.FlightSpacing();
  const double p = g.flights;
  // The viscosities are in gf.s/cm2, so gradients are carried in gf here and divided back to kgf
  // in the results.
  const double Gz = kGfPerKgf * g.DownChannelGradient(pressureRise);
  // The mean of (1 + e cos phi)^3 around the barrel is 1 + 1.5 e^2, for example 1.375 at e = 0.5.
  // The mean of the clearance itself is unchanged, so the drag terms take no such factor.
  const double grow = 1.0 + 1.5 * eccentricity * eccentricity;
  const double a = H * H * H / (12.0 * muChannel);
  const double b = grow * d * d * d / (12.0 * muClearance * e);
  NewtonianZone z;
  // Eliminates Gx from two equations for the same flow: q = Vx H / 2 - a Gx in the channel and q =
  // Vx d / 2 + b (Gz Zf + Gx W) over the land. The next line recovers Gx from the first.
  z.leakageFlow = (Vx * (a * d + b * W * H) / 2.0 + a * b * Zf * Gz) / (a + b * W);
  const double Gx = (Vx * H / 2.0 - z.leakageFlow) / a;
  z.crossGradient = Gx / kGfPerKgf;
  z.landPressureDifference = -(Gz * Zf + Gx * W) / kGfPerKgf;
  // b already contains a division by the flight width e, which the along-flight flow does not
  // have; multiplying by e takes it out again.
  const double qs = Vz * d / 2.0 - b * e * Gz;
  z.dragFlow = p * W * Vz * H * shape.drag / 2.0;
  z.pressureFlow = p * W * a * shape.pressure * Gz;
  z.output = z.dragFlow - z.pressureFlow + p * e * qs - p * Zf * z.leakageFlow;
  return z;
}

namespace {

// Gauss-Legendre nodes and weights on [0, 1], kPoints points per panel.
constexpr int kPoints = 8;
// Every evaluation of Sums therefore reads the flow curve at up to 8 * 8 = 64 depths.
constexpr int kPanels = 8;

struct GaussRule {
  std::array<double, kPoints> x{}, w{};
};

// Finds the roots of the Legendre polynomial of degree kPoints by Newton's method from a cosine
// estimate. The recurrence leaves P_n in p1 and P_(n-1) in p0, which together give the derivative
// dp.
GaussRule MakeGaussRule() {
  GaussRule rule;
  for (int i = 0; i < kPoints; ++i) {
    double t = std::cos(kPi * (i + 0.75) / (kPoints + 0.5));
    double dp = 0.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = t;
      for (int k = 2; k <= kPoints; ++k) {
        const double p2 = ((2.0 * k - 1.0) * t * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = kPoints * (t * p1 - p0) / (t * t - 1.0);
      const double step = p1 / dp;
      t -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    // Maps [-1, 1] to [0, 1] in ascending order, as the roots come out from the largest down. The
    // interval is half as long, so the usual weight 2 / ((1 - t^2) dp^2) loses its factor 2.
    rule.x[static_cast<std::size_t>(i)] = (1.0 - t) / 2.0;
    rule.w[static_cast<std::size_t>(i)] = 1.0 / ((1.0 - t * t) * dp * dp);
  }
  return rule;
}

const GaussRule& Gauss() {
  // C++ initialises a local static once even when several threads arrive together, so concurrent
  // channel solves can share it.
  static const GaussRule rule = MakeGaussRule();
  return rule;
}

// The integrals of the shear rates over the depth and their derivatives by
// the unknowns (tau_x0, tau_z0, G_x) at a given G_z.
struct ChannelSums {
  std::array<double, 3> r{};                 // U - V_x, W - V_z, Q_x - q_x
  std::array<std::array<double, 3>, 3> j{};  // d r_i / d unknown_k
  double downFlow = 0.0;                     // int (H - y) g_z dy
  bool ok = true;
};

// Integrates from the resting wall at y = 0 to the barrel at y = H, with tx0 and tz0 the stresses
// at y = 0. The flows use int u dy = int (H - y) u' dy, which holds because u(0) = 0. When ok is
// false the sums are partial and must not be used.
ChannelSums Sums(const accurate::FlowCurve& curve, double T, double H, double tx0, double tz0,
                 double Gx, double Gz) {
  ChannelSums s;
  const GaussRule& rule = Gauss();
  const double panel = H / kPanels;
  for (int k = 0; k < kPanels; ++k) {
    for (int i = 0; i < kPoints; ++i) {
      const double y = panel * (k + rule.x[static_cast<std::size_t>(i)]);
      const double w = panel * rule.w[static_cast<std::size_t>(i)];
      const double tx = tx0 + Gx * y, tz = tz0 + Gz * y;
      const double m = std::hypot(tx, tz);
      accurate::FlowPoint pt;
      if (curve.At(m, T, pt) != accurate::FlowStatus::Ok) {
        s.ok = false;
        return s;
      }
      // g = phi(|tau|) tau; d g_i / d tau_j = phi delta_ij + (slope - phi) t_i t_j / |tau|^2.
      double phi = pt.slope, cxx = phi, czz = phi, cxz = 0.0;
      // At zero stress the ratio of rate to stress would be 0 / 0; the curve's slope stands in for
      // it, and the cross term is zero.
      if (m > 0.0) {
        phi = pt.shearRate / m;
        const double extra = (pt.slope - phi) / (m * m);
        cxx = phi + extra * tx * tx;
        czz = phi + extra * tz * tz;
        cxz = extra * tx * tz;
      }
      const double gx = phi * tx, gz = phi * tz, back = H - y;
      s.r[0] += w * gx;
      s.r[1] += w * gz;
      s.r[2] += w * back * gx;
      s.downFlow += w * back * gz;
      s.j[0][0] += w * cxx;
      s.j[0][1] += w * cxz;
      // Gx enters the stress as Gx * y, so each derivative by Gx is the one by tx0 with an extra
      // factor y.
      s.j[0][2] += w * cxx * y;
      s.j[1][0] += w * cxz;
      s.j[1][1] += w * czz;
      s.j[1][2] += w * cxz * y;
      s.j[2][0] += w * back * cxx;
      s.j[2][1] += w * back * cxz;
      s.j[2][2] += w * back * cxx * y;
    }
  }
  return s;
}

// Solves the 3x3 system j x = -r by Cramer's rule.
std::array<double, 3> NewtonStep(const ChannelSums& s) {
  const auto& a = s.j;
  const auto det = [](const std::array<std::array<double, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(a);
  std::array<double, 3> x{};
  for (int k = 0; k < 3; ++k) {
    auto m = a;
    for (int i = 0; i < 3; ++i) {
      m[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] =
          -s.r[static_cast<std::size_t>(i)];
    }
    // A singular matrix gives infinities or NaN here; SolveChannel tests the step for that before
    // using it.
    x[static_cast<std::size_t>(k)] = det(m) / d;
  }
  return x;
}

}  // namespace

ChannelFlow SolveChannel(const ViscosityCoefficients& viscosity, double T, double H, double Vx,
                         double Vz, double qx, double gradientKgf) {
  ChannelFlow out;
  const accurate::FlowCurve curve(viscosity);
  const double Gz = kGfPerKgf * gradientKgf;
  const double V = std::hypot(Vx, Vz);
  // The Newtonian start at the viscosity of the barrel's shear rate.
  const double rate = std::max(V / H, 1e-6);
  const double mu = ViscosityModel(viscosity.a0, viscosity.a1, viscosity.a11, viscosity.a2,
                                   viscosity.a22, viscosity.a12, rate, T);
  // Inverts qx = Vx H / 2 - Gx H^3 / (12 mu). The wall stresses below are the plain drag stress,
  // which holds at mid-depth, less the gradient's share over half the depth.
  double Gx = 12.0 * mu * (Vx * H / 2.0 - qx) / (H * H * H);
  double tx0 = mu * Vx / H - Gx * H / 2.0;
  double tz0 = mu * Vz / H - Gz * H / 2.0;
  // Makes the three residuals relative, so velocities and a flow can share one tolerance; the tiny
  // floors avoid dividing by zero at zero speed.
  const std::array<double, 3> scale{std::max(V, 1e-300), std::max(V, 1e-300),
                                    std::max(V * H, 1e-300)};
  const auto norm = [&](const ChannelSums& s) {
    double n = 0.0;
    for (std::size_t i = 0; i < 3; ++i) n = std::max(n, std::fabs(s.r[i]) / scale[i]);
    return n;
  };
  const auto sums = [&](double a, double b, double c) {
    ChannelSums s = Sums(curve, T, H, a, b, c, Gz);
    s.r[0] -= Vx;
    s.r[1] -= Vz;
    s.r[2] -= qx;
    return s;
  };
  ChannelSums s = sums(tx0, tz0, Gx);
  if (!s.ok) {
    out.problem = "the channel's flow needs a stress beyond the flow curve";
    return out;
  }
  double residual = norm(s);
  // Aims at 1e-14, but rounding may stall it earlier; the test after the loop accepts anything up
  // to 1e-10.
  for (int iteration = 0; iteration < 200 && residual > 1e-14; ++iteration) {
    const std::array<double, 3> step = NewtonStep(s);
    if (!std::isfinite(step[0]) || !std::isfinite(step[1]) || !std::isfinite(step[2])) break;
    double lambda = 1.0;
    bool taken = false;
    for (int halving = 0; halving < 40; ++halving, lambda /= 2.0) {
      const ChannelSums trial =
          sums(tx0 + lambda * step[0], tz0 + lambda * step[1], Gx + lambda * step[2]);
      // A trial that leaves the flow curve is not fatal: the step is halved and tried again. Only
      // the starting point has no shorter step to fall back on.
      if (!trial.ok) continue;
      const double n = norm(trial);
      // A shortened step must lower the residual; the full step may also leave it equal.
      if (n < residual || (n <= residual && halving == 0)) {
        tx0 += lambda * step[0];
        tz0 += lambda * step[1];
        Gx += lambda * step[2];
        // Keeps the sums in step with the accepted unknowns, since both the next Newton step and
        // the returned downFlow are read from s.
        s = trial;
        residual = n;
        taken = true;
        break;
      }
    }
    if (!taken) break;
  }
  if (!(residual <= 1e-10)) {
    out.problem = "the channel's flow did not settle";
    return out;
  }
  out.ok = true;
  out.crossGradient = Gx / kGfPerKgf;
  out.downFlow = s.downFlow;
  return out;
}

}  // namespace flightleak::screw
