#include "solver/accurate/AccurateMethod.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <future>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "solver/FloatingPointFault.h"
#include "solver/Geometry.h"
#include "solver/Method.h"
#include "solver/accurate/FlowCurve.h"

namespace flightleak::accurate {

namespace {

using std::size_t;

// Why a march or a station solve stopped short.
enum class Status { Ok, OutsideModel, NotConverged };

struct Failure {
  Status status = Status::Ok;
  std::string reason;
  std::vector<MeasuredSpan> measured = {};  // the reason's numbers and units
};

// The inputs in the method's terms.
struct Problem {
  explicit Problem(const CalculationInputs& in) : curve(in.viscosity) {}
  FlowCurve curve;
  double H = 0, L = 0, V = 0;  // cm, cm, cm/s
  double rhoC = 0;             // cal/(cm3.degC)
  double k = 0;                // cal/(cm.s.degC)
  double meltTemp = 0, barrelTemp = 0;
  bool adiabatic = true;
  int strips = 0, steps = 0;
  double h = 0;                 // strip height, cm
  double dragStress = 0;        // stress of the drag flow at the melt temperature, gf/cm2
  std::vector<double> y;        // node positions, cm
  std::vector<double> wBarrel;  // u(H) = sum wBarrel[j] gamma[j]
  std::vector<double> wFlow;    // flow = sum wFlow[j] gamma[j]
  std::vector<double> x;        // station positions from the land entry, ascending, cm
  // The manufactured heat source at [station * nodes + node], cal/(cm3.s);
  // empty without one.
  std::vector<double> source;
  const ManufacturedSource* manufactured = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  const std::function<void(const GridSize&)>* beforeStation = nullptr;  // never null when set
  // The helical model (CalculationOptions::model): the land is the strip
  // across the flight, L its width and V the barrel's speed across it,
  // V sin(theta); the melt also moves along the flight, driven by the
  // barrel's speed along it and by the down-channel gradient. The drag
  // viscosity is at the shear rate of the whole barrel speed, dragSpeed / H
  // (dragSpeed = V in the circumferential model).
  bool helical = false;
  double alongSpeed = 0;       // V cos(theta), cm/s
  double alongGradient = 0;    // dP/ds along the flight, gf/cm2 per cm
  double dragSpeed = 0;        // cm/s
  double dragAlongStress = 0;  // the drag flow's stress along the flight, gf/cm2
  // The work done (WorkCounters): points of the flow curve evaluated, and
  // the energy balance's tridiagonal solves.
  mutable long long flowCurvePoints = 0, linearSolves = 0;
};

// The share of the flow that the layer moving -x carries, against the one
// moving +x, for a Newtonian melt at leakage flow q: with s = y / H and
// r = q / (V H), u / V = s + 6 (r - 1/2) s (1 - s), which flows back next
// to the flight for r < 1/3, over 0 < s < s0 = 1 - 1 / (3 - 6 r). 0 without
// back flow, 1 when the backward layer carries as much as the forward one.
double BackwardShare(double q, double V, double H) {
  const double r = q / (V * H);
  if (!(r < 1.0 / 3.0)) {
    return 0.0;
  }
  const double c = 6.0 * (r - 0.5);
  const double s0 = 1.0 - 1.0 / (3.0 - 6.0 * r);
  const double back = -(0.5 * s0 * s0 + c * (0.5 * s0 * s0 - s0 * s0 * s0 / 3.0));
  const double forward = r + back;
  return std::clamp(back / forward, 0.0, 1.0);
}

// The graded station positions x = L X(i / steps), fine where the melt of
// a layer enters the land: X(s) = (1 - b) s^g + b s^g / (s^g + (1 - s)^g),
// g = kGrading, 0 <= b <= 1. Without back flow (b = 0) the grid is graded
// toward the land entry only; with b > 0 toward the land exit too, where
// the melt that flows back enters (b = 1: symmetric). X rises from 0 to 1
// for every b.
double GradedPosition(int i, int steps, double b) {
  const double s = static_cast<double>(i) / steps;
  const double rising = std::pow(s, kGrading);
  const double falling = std::pow(1.0 - s, kGrading);
  return (1.0 - b) * rising + b * rising / (rising + falling);
}

double DragViscosity(const Problem& p);

void SetUpProblem(Problem& p, const CalculationInputs& in, const GridSize& grid) {
  p.H = in.clearance;
  p.L = LandLengthAlongMotion(in);
  p.V = BarrelSpeed(in);
  p.dragSpeed = p.V;
  if (p.helical) {
    const double theta = HelixAngleRadians(in);
    p.L = in.flightWidth;
    p.alongSpeed = p.V * std::cos(theta);
    p.V *= std::sin(theta);
    p.alongGradient = in.downChannelGradient * 1000.0;
  }
  p.rhoC = in.meltDensity * in.specificHeat;
  p.k = in.conductivity;
  p.meltTemp = in.meltTemp;
  p.barrelTemp = in.barrelTemp;
  p.strips = grid.strips;
  p.steps = grid.steps;
  const int n = p.strips;
  p.h = p.H / n;
  p.y.assign(static_cast<size_t>(n + 1), 0.0);
  for (int j = 0; j <= n; ++j) {
    p.y[static_cast<size_t>(j)] = p.H * j / n;
  }
  // Simpson's rule on the (even number of) strips: u(H) = int g dy and, by
  // parts, flow = int u dy = int (H - y) g dy. Both are linear in the shear
  // rates, and exact for a Newtonian melt (g linear in y).
  p.wBarrel.assign(static_cast<size_t>(n + 1), 0.0);
  for (int j = 0; j <= n; ++j) {
    const double w = (j == 0 || j == n) ? 1.0 : (j % 2 == 1 ? 4.0 : 2.0);
    p.wBarrel[static_cast<size_t>(j)] = w * p.h / 3.0;
  }
  p.wFlow.assign(static_cast<size_t>(n + 1), 0.0);
  for (int j = 0; j <= n; ++j) {
    p.wFlow[static_cast<size_t>(j)] =
        p.wBarrel[static_cast<size_t>(j)] * (p.H - p.y[static_cast<size_t>(j)]);
  }
  if (p.helical) {
    p.dragAlongStress = DragViscosity(p) * p.alongSpeed / p.H;
  }
}

// The stations of a case whose leakage flow is expected near q: graded at
// both ends in full once a Newtonian melt at q would carry kFullGradingShare
// of its flow back, in part below that.
double GradingShare(const Problem& p, double q) {
  return std::min(1.0, BackwardShare(q, p.V, p.H) / kFullGradingShare);
}

void SetUpStations(Problem& p, double q) {
  const double share = GradingShare(p, q);
  p.x.assign(static_cast<size_t>(p.steps + 1), 0.0);
  for (int i = 0; i <= p.steps; ++i) {
    p.x[static_cast<size_t>(i)] = p.L * GradedPosition(i, p.steps, share);
  }
  p.x.front() = 0.0;
  p.x.back() = p.L;
}

// The manufactured source at every station and node of the case.
void SetUpSource(Problem& p) {
  p.source.clear();
  if (p.manufactured == nullptr) {
    return;
  }
  const size_t nodes = p.y.size();
  p.source.resize(p.x.size() * nodes);
  for (size_t i = 0; i < p.x.size(); ++i) {
    for (size_t j = 0; j < nodes; ++j) {
      p.source[i * nodes + j] = p.manufactured->HeatSource(p.adiabatic, p.x[i], p.y[j]);
    }
  }
}

// The profiles across the clearance at one station.
// In the helical model wallStress and gradient are the stress across the
// land at the flight and its gradient (tau_n0, G_n), alongStress the stress
// along the flight at the flight (tau_s0); stress, rate, slope and
// byTemperature are those of the magnitude of the stress (|tau|, the shear
// rate it carries, and their derivatives), acrossShare and alongShare the
// components of the stress's direction (tau_n / |tau|, tau_s / |tau|),
// acrossRate and alongRate the shear rates du/dy and dw/dy, velocity u and
// alongVelocity w, alongFlux the flux along the flight.
struct StationSolution {
  double wallStress = 0, gradient = 0;    // gf/cm2, gf/cm2 per cm
  double alongStress = 0, alongFlux = 0;  // helical: gf/cm2, cm3/s per cm
  std::vector<double> stress, rate, viscosity, slope, byTemperature, velocity;
  std::vector<double> acrossShare, alongShare, acrossRate, alongRate, alongVelocity;  // helical
  void Resize(size_t nodes) {
    byTemperature.resize(nodes);
    stress.resize(nodes);
    rate.resize(nodes);
    viscosity.resize(nodes);
    slope.resize(nodes);
    velocity.resize(nodes);
    for (std::vector<double>* v :
         {&acrossShare, &alongShare, &acrossRate, &alongRate, &alongVelocity}) {
      v->resize(nodes);
    }
  }
};

// The reason why a stress `tau` at temperature T is off the flow curve.
void OffCurve(const Problem& p, FlowStatus st, double tau, double T, Failure& failure) {
  failure.status = Status::OutsideModel;
  using Q = MeasuredQuantity;
  MeasuredText text;
  switch (st) {
    case FlowStatus::BeyondMaximum:
      text << "a shear stress of " << Measured(std::fabs(tau), Q::Stress)
           << " is beyond the maximum of the flow curve ("
           << Measured(p.curve.MaxStress(T), Q::Stress) << " at " << Measured(T, Q::Temperature)
           << ")";
      break;
    case FlowStatus::BelowMinimum:
      text << "a shear stress of " << Measured(std::fabs(tau), Q::Stress)
           << " is below the minimum of the flow curve at " << Measured(T, Q::Temperature);
      break;
    default:
      text << "the flow curve does not rise at " << Measured(T, Q::Temperature)
           << " (1 + a1 + a12 T <= 0)";
      break;
  }
  failure.measured = text.TakeSpans();
  failure.reason = text.TakeText();
}

// Shear rates, viscosities and slopes for a trial (wall stress, gradient);
// false, with the reason, when a node's stress is off the flow curve.
bool EvaluateProfile(const Problem& p, const std::vector<double>& T, double tw, double G,
                     StationSolution& s, Failure& failure) {
  const size_t nodes = p.y.size();
  for (size_t j = 0; j < nodes; ++j) {
    const double tau = tw + G * p.y[j];
    FlowPoint fp;
    ++p.flowCurvePoints;
    const FlowStatus st = p.curve.At(tau, T[j], fp);
    if (st != FlowStatus::Ok) {
      OffCurve(p, st, tau, T[j], failure);
      return false;
    }
    s.stress[j] = tau;
    s.rate[j] = fp.shearRate;
    s.viscosity[j] = fp.viscosity;
    s.slope[j] = fp.slope;
    s.byTemperature[j] = fp.byTemperature;
  }
  return true;
}

// Solves u(H) = V and flow = q for the wall stress and the pressure gradient
// at one station with temperatures T, starting from s.wallStress and
// s.gradient; leaves the profiles in s.
bool SolveStation(const Problem& p, const std::vector<double>& T, double q, StationSolution& s,
                  Failure& failure) {
  const size_t nodes = p.y.size();
  const double scaleU = p.V;
  const double scaleQ = p.V * p.H;
  auto residuals = [&](double& r1, double& r2) {
    double u = 0, f = 0;
    for (size_t j = 0; j < nodes; ++j) {
      u += p.wBarrel[j] * s.rate[j];
      f += p.wFlow[j] * s.rate[j];
    }
    r1 = (u - p.V) / scaleU;
    r2 = (f - q) / scaleQ;
  };
  double tw = s.wallStress, G = s.gradient;
  // A start off the flow curve is drawn toward the drag flow (the stress
  // p.dragStress across the clearance) until it is on it.
  for (double theta = 0.5; !EvaluateProfile(p, T, tw, G, s, failure); theta *= 0.5) {
    if (theta < 1e-3) {
      if (!EvaluateProfile(p, T, p.dragStress, 0.0, s, failure)) {
        return false;
      }
      tw = p.dragStress;
      G = 0.0;
      break;
    }
    tw = p.dragStress + theta * (s.wallStress - p.dragStress);
    G = theta * s.gradient;
  }
  double r1, r2;
  residuals(r1, r2);
  double merit = r1 * r1 + r2 * r2;
  constexpr double kTolerance = 1e-14;
  Failure offCurve;  // the last trial that left the flow curve
  for (int iteration = 0; iteration < 100; ++iteration) {
    if (std::sqrt(merit) <= kTolerance) {
      break;
    }
    double j11 = 0, j12 = 0, j21 = 0, j22 = 0;
    for (size_t j = 0; j < nodes; ++j) {
      j11 += p.wBarrel[j] * s.slope[j];
      j12 += p.wBarrel[j] * s.slope[j] * p.y[j];
      j21 += p.wFlow[j] * s.slope[j];
      j22 += p.wFlow[j] * s.slope[j] * p.y[j];
    }
    j11 /= scaleU;
    j12 /= scaleU;
    j21 /= scaleQ;
    j22 /= scaleQ;
    const double det = j11 * j22 - j12 * j21;
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) {
      failure = {Status::NotConverged, "the momentum balance at a station is singular"};
      return false;
    }
    const double dtw = -(r1 * j22 - r2 * j12) / det;
    const double dG = -(j11 * r2 - j21 * r1) / det;
    double lambda = 1.0;
    bool accepted = false;
    Failure last;
    for (int halving = 0; halving < 60; ++halving, lambda *= 0.5) {
      const double ttw = tw + lambda * dtw;
      const double tG = G + lambda * dG;
      Failure trial;
      if (!EvaluateProfile(p, T, ttw, tG, s, trial)) {
        last = trial;
        offCurve = trial;
        continue;
      }
      double t1, t2;
      residuals(t1, t2);
      const double m = t1 * t1 + t2 * t2;
      if (m < merit || (lambda == 1.0 && m <= merit * 4.0 && merit < 1e-20)) {
        tw = ttw;
        G = tG;
        r1 = t1;
        r2 = t2;
        merit = m;
        accepted = true;
        break;
      }
      last = {Status::NotConverged, "the momentum balance at a station did not settle"};
    }
    if (!accepted) {
      // Settled as far as round-off lets it: accept a residual near round-off.
      if (std::sqrt(merit) <= 1e-11) {
        EvaluateProfile(p, T, tw, G, s, failure);
        break;
      }
      // A balance that cannot be met on the flow curve: it needs more
      // stress than the curve carries.
      failure = offCurve.status == Status::OutsideModel ? offCurve : last;
      return false;
    }
    if (std::fabs(lambda * dtw) <= 1e-16 * (std::fabs(tw) + std::fabs(G) * p.H) &&
        std::fabs(lambda * dG) * p.H <= 1e-16 * (std::fabs(tw) + std::fabs(G) * p.H)) {
      break;
    }
  }
  if (!(std::sqrt(merit) <= 1e-11)) {
    failure =
        offCurve.status == Status::OutsideModel
            ? offCurve
            : Failure{Status::NotConverged, "the momentum balance at a station did not settle"};
    return false;
  }
  s.wallStress = tw;
  s.gradient = G;
  // The velocity at the nodes: the trapezoid integral of the shear rate,
  // with the difference from Simpson's u(H) (= V, settled above) spread
  // linearly across the clearance, so that the barrel node moves at V.
  s.velocity[0] = 0.0;
  for (size_t j = 1; j < nodes; ++j) {
    s.velocity[j] = s.velocity[j - 1] + 0.5 * p.h * (s.rate[j - 1] + s.rate[j]);
  }
  double barrel = 0.0;
  for (size_t j = 0; j < nodes; ++j) {
    barrel += p.wBarrel[j] * s.rate[j];
  }
  const double correction = barrel - s.velocity[nodes - 1];
  for (size_t j = 1; j < nodes; ++j) {
    s.velocity[j] += correction * p.y[j] / p.H;
  }
  return true;
}

// --- The helical model's station -------------------------------------------
// The unknowns are (tau_n0, G_n, tau_s0) and the equations u(H) = V sin(theta),
// flow = q, w(H) = V cos(theta), in that order (the circumferential station's
// two first, the flow along the flight third), with the same quadratures.

// The stresses of a trial (tau_n0, G_n, tau_s0) at every node, tau_n = tau_n0
// + G_n y across the land and tau_s = tau_s0 + G_s y along the flight; the
// flow curve at |tau|; du/dy = gamma tau_n / |tau|, dw/dy = gamma tau_s /
// |tau|. False, with the reason, when a node's |tau| is off the flow curve.
bool EvaluateHelicalProfile(const Problem& p, const std::vector<double>& T, double tn0, double G,
                            double ts0, StationSolution& s, Failure& failure) {
  const size_t nodes = p.y.size();
  for (size_t j = 0; j < nodes; ++j) {
    const double tn = tn0 + G * p.y[j];
    const double ts = ts0 + p.alongGradient * p.y[j];
    // |tau| and its direction; scaled where a square would under- or
    // overflow.
    const double square = tn * tn + ts * ts;
    double magnitude = 0.0, cn = 1.0, cs = 0.0;
    if (square >= 1e-290 && square <= 1e290) {
      magnitude = std::sqrt(square);
      const double inverse = 1.0 / magnitude;
      cn = tn * inverse;
      cs = ts * inverse;
    } else if (const double big = std::max(std::fabs(tn), std::fabs(ts)); big > 0.0) {
      const double a = tn / big, b = ts / big;
      const double r = std::sqrt(a * a + b * b);
      magnitude = big * r;
      cn = a / r;
      cs = b / r;
    }
    FlowPoint fp;
    ++p.flowCurvePoints;
    const FlowStatus st = p.curve.AtMagnitude(magnitude, T[j], fp);
    if (st != FlowStatus::Ok) {
      OffCurve(p, st, magnitude, T[j], failure);
      return false;
    }
    s.stress[j] = magnitude;
    s.rate[j] = fp.shearRate;
    s.viscosity[j] = fp.viscosity;
    s.slope[j] = fp.slope;
    s.byTemperature[j] = fp.byTemperature;
    s.acrossShare[j] = cn;
    s.alongShare[j] = cs;
    s.acrossRate[j] = fp.shearRate * cn;
    s.alongRate[j] = fp.shearRate * cs;
  }
  return true;
}

// The derivatives of (du/dy, dw/dy) by (tau_n, tau_s) at node j: the slope of
// the flow curve along the stress's direction, gamma / |tau| = 1 / eta across
// it (1 / eta stays finite as |tau| goes to zero).
struct RateDerivatives {
  double nn, ns, ss;
};

RateDerivatives RateDerivativesAt(const StationSolution& s, size_t j) {
  const double phi = 1.0 / s.viscosity[j], g = s.slope[j];
  const double cn = s.acrossShare[j], cs = s.alongShare[j];
  return {g * cn * cn + phi * cs * cs, (g - phi) * cn * cs, g * cs * cs + phi * cn * cn};
}

// The Jacobian of (u(H), flow, w(H)) by (tau_n0, G_n, tau_s0), unscaled.
void HelicalJacobian(const Problem& p, const StationSolution& s, double m[3][3]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = 0.0;
  }
  for (size_t j = 0; j < p.y.size(); ++j) {
    const RateDerivatives d = RateDerivativesAt(s, j);
    const double wb = p.wBarrel[j], wf = p.wFlow[j], y = p.y[j];
    m[0][0] += wb * d.nn;
    m[0][1] += wb * d.nn * y;
    m[0][2] += wb * d.ns;
    m[1][0] += wf * d.nn;
    m[1][1] += wf * d.nn * y;
    m[1][2] += wf * d.ns;
    m[2][0] += wb * d.ns;
    m[2][1] += wb * d.ns * y;
    m[2][2] += wb * d.ss;
  }
}

// Solves a x = b (3 x 3) by elimination with partial pivoting, b becomes x;
// false when a is singular.
bool Solve3(double a[3][3], double b[3]) {
  for (int c = 0; c < 3; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 3; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    if (!(std::fabs(a[pivot][c]) > 0.0) || !std::isfinite(a[pivot][c])) {
      return false;
    }
    if (pivot != c) {
      for (int k = 0; k < 3; ++k) std::swap(a[c][k], a[pivot][k]);
      std::swap(b[c], b[pivot]);
    }
    for (int r = c + 1; r < 3; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 3; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int r = 3; r-- > 0;) {
    double v = b[r];
    for (int k = r + 1; k < 3; ++k) v -= a[r][k] * b[k];
    b[r] = v / a[r][r];
  }
  return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]);
}

// The inverse of the station's Jacobian (HelicalJacobian), by columns;
// false when it is singular.
bool HelicalInverse(const Problem& p, const StationSolution& s, double inverse[3][3]) {
  double m[3][3];
  HelicalJacobian(p, s, m);
  for (int c = 0; c < 3; ++c) {
    double a[3][3];
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) a[r][k] = m[r][k];
    }
    double e[3] = {0.0, 0.0, 0.0};
    e[c] = 1.0;
    if (!Solve3(a, e)) return false;
    for (int r = 0; r < 3; ++r) inverse[r][c] = e[r];
  }
  return true;
}

// The velocity at the nodes from the shear rates `rate`: the trapezoid
// integral, with its difference from Simpson's (the barrel's speed once the
// station is solved) spread linearly across the clearance.
void NodeVelocity(const Problem& p, const std::vector<double>& rate, std::vector<double>& v) {
  const size_t nodes = p.y.size();
  v[0] = 0.0;
  for (size_t j = 1; j < nodes; ++j) {
    v[j] = v[j - 1] + 0.5 * p.h * (rate[j - 1] + rate[j]);
  }
  double barrel = 0.0;
  for (size_t j = 0; j < nodes; ++j) {
    barrel += p.wBarrel[j] * rate[j];
  }
  const double correction = barrel - v[nodes - 1];
  for (size_t j = 1; j < nodes; ++j) {
    v[j] += correction * p.y[j] / p.H;
  }
}

// The velocities u and w at the nodes and the flux along the flight of the
// helical profiles in s.
void HelicalVelocities(const Problem& p, StationSolution& s) {
  NodeVelocity(p, s.acrossRate, s.velocity);
  NodeVelocity(p, s.alongRate, s.alongVelocity);
  double flux = 0.0;
  for (size_t j = 0; j < p.y.size(); ++j) {
    flux += p.wFlow[j] * s.alongRate[j];
  }
  s.alongFlux = flux;
}

// Solves u(H) = V sin(theta), flow = q and w(H) = V cos(theta) for (tau_n0,
// G_n, tau_s0) at one station with temperatures T, starting from
// s.wallStress, s.gradient and s.alongStress, by Newton's method with a line
// search, to round-off; leaves the profiles in s (as SolveStation).
bool SolveHelicalStation(const Problem& p, const std::vector<double>& T, double q,
                         StationSolution& s, Failure& failure) {
  const size_t nodes = p.y.size();
  const double scaleU = p.dragSpeed;
  const double scaleQ = p.dragSpeed * p.H;
  auto residuals = [&](double r[3]) {
    double u = 0, f = 0, w = 0;
    for (size_t j = 0; j < nodes; ++j) {
      u += p.wBarrel[j] * s.acrossRate[j];
      f += p.wFlow[j] * s.acrossRate[j];
      w += p.wBarrel[j] * s.alongRate[j];
    }
    r[0] = (u - p.V) / scaleU;
    r[1] = (f - q) / scaleQ;
    r[2] = (w - p.alongSpeed) / scaleU;
  };
  double z[3] = {s.wallStress, s.gradient, s.alongStress};
  const double drag[3] = {p.dragStress, 0.0, p.dragAlongStress};
  // A start off the flow curve is drawn toward the drag flow until it is on it.
  for (double theta = 0.5; !EvaluateHelicalProfile(p, T, z[0], z[1], z[2], s, failure);
       theta *= 0.5) {
    if (theta < 1e-3) {
      if (!EvaluateHelicalProfile(p, T, drag[0], drag[1], drag[2], s, failure)) {
        return false;
      }
      for (int k = 0; k < 3; ++k) z[k] = drag[k];
      break;
    }
    z[0] = drag[0] + theta * (s.wallStress - drag[0]);
    z[1] = theta * s.gradient;
    z[2] = drag[2] + theta * (s.alongStress - drag[2]);
  }
  double r[3];
  residuals(r);
  double merit = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
  constexpr double kTolerance = 1e-14;
  const double rowScale[3] = {scaleU, scaleQ, scaleU};
  Failure offCurve;  // the last trial that left the flow curve
  for (int iteration = 0; iteration < 100; ++iteration) {
    if (std::sqrt(merit) <= kTolerance) {
      break;
    }
    double m[3][3];
    HelicalJacobian(p, s, m);
    double dz[3];
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) m[k][c] /= rowScale[k];
      dz[k] = -r[k];
    }
    if (!Solve3(m, dz)) {
      failure = {Status::NotConverged, "the momentum balance at a station is singular"};
      return false;
    }
    double lambda = 1.0;
    bool accepted = false;
    Failure last;
    for (int halving = 0; halving < 60; ++halving, lambda *= 0.5) {
      const double t[3] = {z[0] + lambda * dz[0], z[1] + lambda * dz[1], z[2] + lambda * dz[2]};
      Failure trial;
      if (!EvaluateHelicalProfile(p, T, t[0], t[1], t[2], s, trial)) {
        last = trial;
        offCurve = trial;
        continue;
      }
      double tr[3];
      residuals(tr);
      const double mt = tr[0] * tr[0] + tr[1] * tr[1] + tr[2] * tr[2];
      if (mt < merit || (lambda == 1.0 && mt <= merit * 4.0 && merit < 1e-20)) {
        for (int k = 0; k < 3; ++k) {
          z[k] = t[k];
          r[k] = tr[k];
        }
        merit = mt;
        accepted = true;
        break;
      }
      last = {Status::NotConverged, "the momentum balance at a station did not settle"};
    }
    if (!accepted) {
      if (std::sqrt(merit) <= 1e-11) {
        EvaluateHelicalProfile(p, T, z[0], z[1], z[2], s, failure);
        break;
      }
      failure = offCurve.status == Status::OutsideModel ? offCurve : last;
      return false;
    }
    const double size = std::fabs(z[0]) + std::fabs(z[1]) * p.H + std::fabs(z[2]);
    if (std::fabs(lambda * dz[0]) <= 1e-16 * size &&
        std::fabs(lambda * dz[1]) * p.H <= 1e-16 * size &&
        std::fabs(lambda * dz[2]) <= 1e-16 * size) {
      break;
    }
  }
  if (!(std::sqrt(merit) <= 1e-11)) {
    failure =
        offCurve.status == Status::OutsideModel
            ? offCurve
            : Failure{Status::NotConverged, "the momentum balance at a station did not settle"};
    return false;
  }
  s.wallStress = z[0];
  s.gradient = z[1];
  s.alongStress = z[2];
  HelicalVelocities(p, s);
  return true;
}

// The solution of one march, stored by station in ascending x.
struct LandSolution {
  int nodes = 0, stations = 0;
  std::vector<double> x;                      // cm
  std::vector<double> pressure;               // gf/cm2
  std::vector<double> gradient;               // gf/cm2 per cm
  std::vector<double> T, u, rate, viscosity;  // [station * nodes + node]
  double exitPressure = 0;                    // gf/cm2
  double pressureScale = 0;                   // integral of |G| along the land, gf/cm2
  // The helical model's velocity along the flight [station * nodes + node]
  // and flux along it per station; empty for the circumferential model.
  std::vector<double> w, alongFlux;
  double* Row(std::vector<double>& v, int station) {
    return v.data() + static_cast<size_t>(station) * static_cast<size_t>(nodes);
  }
  const double* Row(const std::vector<double>& v, int station) const {
    return v.data() + static_cast<size_t>(station) * static_cast<size_t>(nodes);
  }
  void Resize(int nodeCount, int stationCount) {
    nodes = nodeCount;
    stations = stationCount;
    const size_t cells = static_cast<size_t>(nodeCount) * static_cast<size_t>(stationCount);
    x.assign(static_cast<size_t>(stationCount), 0.0);
    pressure.assign(static_cast<size_t>(stationCount), 0.0);
    gradient.assign(static_cast<size_t>(stationCount), 0.0);
    T.assign(cells, 0.0);
    u.assign(cells, 0.0);
    rate.assign(cells, 0.0);
    viscosity.assign(cells, 0.0);
  }
};

void ThrowIfCancelled(const Problem& p) {
  if (p.beforeStation != nullptr && *p.beforeStation) {
    (*p.beforeStation)(GridSize{p.strips, p.steps});
  }
  if (p.cancel != nullptr && p.cancel->load(std::memory_order_relaxed)) {
    throw CalculationInterrupted();
  }
}

// The viscosity of the drag flow (shear rate V/H) at the melt temperature,
// gf.s/cm2.
double DragViscosity(const Problem& p) {
  const ViscosityCoefficients& c = p.curve.coefficients();
  const double Lr = std::log(p.dragSpeed / p.H);
  const double T = p.meltTemp;
  return std::exp(c.a0 + c.a1 * Lr + c.a11 * Lr * Lr + c.a2 * T + c.a22 * T * T + c.a12 * Lr * T);
}

// Solves the tridiagonal system (lower, diag, upper) on rows first..last for
// each right-hand side in `columns`, in place; diag is left as it was.
void SolveFactored(const std::vector<double>& lower, const std::vector<double>& diag,
                   const std::vector<double>& upper, size_t first, size_t last,
                   std::initializer_list<std::vector<double>*> columns) {
  thread_local std::vector<double> d;
  d.assign(diag.begin(), diag.end());
  thread_local std::vector<double> m;
  m.assign(diag.size(), 0.0);
  for (size_t i = first + 1; i <= last; ++i) {
    m[i] = lower[i] / d[i - 1];
    d[i] -= m[i] * upper[i - 1];
  }
  for (std::vector<double>* column : columns) {
    std::vector<double>& r = *column;
    for (size_t i = first + 1; i <= last; ++i) {
      r[i] -= m[i] * r[i - 1];
    }
    r[last] /= d[last];
    for (size_t i = last; i-- > first;) {
      r[i] = (r[i] - upper[i] * r[i + 1]) / d[i];
    }
  }
}

// A first guess of the station unknowns: the Newtonian solution with the
// viscosity of the drag flow at the melt temperature.
void NewtonianGuess(const Problem& p, double q, StationSolution& s) {
  const double eta = DragViscosity(p);
  s.gradient = 12.0 * eta * (p.V * p.H / 2.0 - q) / (p.H * p.H * p.H);
  s.wallStress = eta * p.V / p.H - s.gradient * p.H / 2.0;
  if (p.helical) {
    s.alongStress = eta * p.alongSpeed / p.H - p.alongGradient * p.H / 2.0;
  }
}

// Backward-difference coefficients of dT/ds at a station, s the distance
// along the direction a layer moves: dT/ds = (b0 T + b1 T1 + b2 T2) / step,
// T1 and T2 one and two stations upstream, `step` the distance to T1 and
// `before` the one from T1 to T2 (zero: backward Euler).
struct Difference {
  double b0 = 1.0, b1 = -1.0, b2 = 0.0, step = 0.0;
};

Difference Backward(double step, double before) {
  Difference d;
  d.step = step;
  if (before > 0.0) {
    const double w = step / before;
    d.b0 = (1.0 + 2.0 * w) / (1.0 + w);
    d.b1 = -(1.0 + w);
    d.b2 = w * w / (1.0 + w);
  }
  return d;
}

// The melt enters the land at the melt temperature: at the end station
// where a layer enters, its nodes take in the melt temperature through a
// backward-Euler step from a virtual station this distance upstream, cm. The
// weight of the melt temperature against the conduction of the node's strips
// (2 k / h^2) is |u| / (kEntrySpeed V): a node that moves fast is held at the
// melt temperature, a node at rest (the flight) takes the temperature that
// conduction and heating give it, and in between the change is continuous in
// the velocity, so that the exit pressure is continuous in the leakage flow
// when a node of an end station changes direction. The distance goes with
// h^2, so the entry is held exactly in the limit of fine strips.
double EntryDistance(const Problem& p) {
  return kEntrySpeed * p.rhoC * p.V * p.h * p.h / (2.0 * p.k);
}

// The flight's node at an end station in case 2 (the flight held at the
// barrel temperature), where the held flight meets the melt entering or
// leaving the land next to it. Where the melt next to the flight enters,
// the corner is at the melt temperature, where it leaves at the flight's: at
// the land entry the melt temperature whenever node 1 (velocity u1, at y1 =
// h) moves forward or rests, at the exit the barrel temperature. When node 1
// flows back, the corner turns from the one to the other linearly in the
// back flow's shear rate at the flight, -u1 / y1, over kCornerShear V / H
// (a layer flowing back about kCornerShear H thick; beyond it the corner is
// as it was): at the exit from the flight's temperature to the melt
// temperature of the back flow entering, at the entry from the melt
// temperature to the flight's. So the corner, and with it the exit pressure,
// is continuous in the leakage flow where node 1 changes direction, and the
// turn is the same layer of back flow on every grid.
constexpr double kCornerShear = 0.05;

double FlightCorner(const Problem& p, bool atEntry, double u1) {
  const double forward = atEntry ? p.meltTemp : p.barrelTemp;  // u1 >= 0
  if (!(u1 < 0.0)) {
    return forward;
  }
  const double backward = atEntry ? p.barrelTemp : p.meltTemp;
  const double share = -(u1 / p.h) / (kCornerShear * p.V / p.H);
  return share >= 1.0 ? backward : forward + share * (backward - forward);
}

// The coefficients c minimising |f - sum c_k columns[k]| (2-norm), by the
// normal equations with a small ridge; columns that add nothing get zero.
std::vector<double> LeastSquares(const std::vector<std::vector<double>>& columns,
                                 const std::vector<double>& f) {
  const size_t m = columns.size();
  std::vector<double> a(m * m, 0.0), b(m, 0.0);
  for (size_t r = 0; r < m; ++r) {
    for (size_t c = 0; c <= r; ++c) {
      double sum = 0.0;
      for (size_t k = 0; k < f.size(); ++k) sum += columns[r][k] * columns[c][k];
      a[r * m + c] = a[c * m + r] = sum;
    }
    for (size_t k = 0; k < f.size(); ++k) b[r] += columns[r][k] * f[k];
  }
  double trace = 0.0;
  for (size_t r = 0; r < m; ++r) trace += a[r * m + r];
  for (size_t r = 0; r < m; ++r) a[r * m + r] += 1e-12 * trace + DBL_MIN;
  // Cholesky: a = L L^T, in place.
  for (size_t c = 0; c < m; ++c) {
    double d = a[c * m + c];
    for (size_t k = 0; k < c; ++k) d -= a[c * m + k] * a[c * m + k];
    d = std::sqrt(std::max(d, DBL_MIN));
    a[c * m + c] = d;
    for (size_t r = c + 1; r < m; ++r) {
      double v = a[r * m + c];
      for (size_t k = 0; k < c; ++k) v -= a[r * m + k] * a[c * m + k];
      a[r * m + c] = v / d;
    }
  }
  std::vector<double> y(m);
  for (size_t r = 0; r < m; ++r) {
    double v = b[r];
    for (size_t k = 0; k < r; ++k) v -= a[r * m + k] * y[k];
    y[r] = v / a[r * m + r];
  }
  for (size_t r = m; r-- > 0;) {
    double v = y[r];
    for (size_t k = r + 1; k < m; ++k) v -= a[k * m + r] * y[k];
    y[r] = v / a[r * m + r];
  }
  return y;
}

// Where a case starts when a case of the same point has been solved with
// layers flowing both ways (the same case on the grid solved before, or case
// 1 on the same grid for case 2): that case's leakage flow, and its
// temperatures (at stations x and nodes y, by station) as the first march's
// start.
struct CaseStart {
  double flow = 0.0;
  std::vector<double> x, y, T;
  std::vector<double> byFlow;  // dT/dq there, as T; empty: unknown
};

// The start a completed case gives (its fields filled), with its dT/dq.
CaseStart StartOf(const CaseResult& c, std::vector<double> byFlow = {}) {
  const GridFields& f = *c.fields;
  return {c.leakageFlow, f.x, f.y, f.temperature, std::move(byFlow)};
}

// The starts of a grid's two cases; none for a case that flowed forward
// everywhere or did not complete on the grid solved before.
struct StartFlows {
  std::optional<CaseStart> cases[2];
};

// Linear interpolation of the samples v (`stride` apart) at ascending
// positions xs, held at the ends.
double Interpolate(const std::vector<double>& xs, const double* v, size_t stride, double x) {
  const auto upper = std::upper_bound(xs.begin(), xs.end(), x);
  if (upper == xs.begin()) return v[0];
  if (upper == xs.end()) return v[(xs.size() - 1) * stride];
  const size_t b = static_cast<size_t>(upper - xs.begin()), a = b - 1;
  const double w = (x - xs[a]) / (xs[b] - xs[a]);
  return v[a * stride] + w * (v[b * stride] - v[a * stride]);
}

struct Marcher {
  const Problem& p;
  size_t nodes;
  int n;  // steps
  StationSolution station;
  // The temperatures of the last sweep at [station * nodes + node], and
  // the station unknowns; kept from march to march as the next start.
  std::vector<double> field, fieldStress, fieldGradient;
  std::vector<double> fieldAlong;  // the helical model's tau_s0 by station
  // The settled fields of the last two marches with layers flowing both
  // ways, at their leakage flows.
  struct Settled {
    double q;
    std::vector<double> field, stress, gradient, along;
  };
  std::vector<Settled> lastFields;
  // dT/dq: of another grid's solution (interpolated onto this grid), for
  // the second march's start; and this grid's own, from its first two
  // settled marches with layers flowing both ways.
  std::vector<double> byFlow, ownByFlow;
  bool warm = false;
  std::vector<double> guess, lower, diag, upper, rhs, residual, u1, u2, v1, v2, diagNewton;
  std::vector<double> convection, history, fixedValue;
  std::vector<double> u3, v3;  // the helical model's third coupling
  std::vector<int> direction;
  std::vector<char> fixed;
  static constexpr int kFreezePass = 6;
  static constexpr double kJointStep = 1e-2;
  static constexpr int kMaxSweeps = 300;
  static constexpr size_t kAndersonDepth = 5;
  int sweeps = 1;            // of the last march
  bool onePass = false;      // one Newton pass per station in the sweeps after the first
  bool fullPasses = false;   // never one pass: every station solved in full on every sweep
  bool usedOnePass = false;  // a march swept in one pass
  bool borrowed = false;     // the field is another solution's, not yet marched from

  explicit Marcher(const Problem& problem)
      : p(problem), nodes(static_cast<size_t>(problem.strips + 1)), n(problem.steps) {
    station.Resize(nodes);
    for (std::vector<double>* v : {&guess, &lower, &diag, &upper, &rhs, &residual, &u1, &u2, &v1,
                                   &v2, &diagNewton, &convection, &history, &fixedValue}) {
      v->resize(nodes);
    }
    direction.resize(nodes);
    fixed.resize(nodes);
    Clear();
  }

  // Nothing known: the melt temperature everywhere, no station unknowns.
  void Clear() {
    const size_t stations = static_cast<size_t>(n + 1);
    field.assign(stations * nodes, p.meltTemp);
    fieldStress.assign(stations, 0.0);
    fieldGradient.assign(stations, 0.0);
    fieldAlong.assign(stations, 0.0);
    warm = false;
    lastFields.clear();
  }

  // What a march starts from, kept to march again from it.
  struct Kept {
    std::vector<double> field, stress, gradient, along;
    std::vector<Settled> settled;
    bool warm;
  };
  Kept Keep() const { return {field, fieldStress, fieldGradient, fieldAlong, lastFields, warm}; }
  void Restore(const Kept& k) {
    field = k.field;
    fieldStress = k.stress;
    fieldGradient = k.gradient;
    fieldAlong = k.along;
    lastFields = k.settled;
    warm = k.warm;
  }

  double* Row(int i) { return field.data() + static_cast<size_t>(i) * nodes; }

  // The field v of another solution (at stations xs, nodes ys) interpolated
  // onto this grid's nodes, into `to`.
  void Prolong(const std::vector<double>& xs, const std::vector<double>& ys,
               const std::vector<double>& v, std::vector<double>& to) const {
    const size_t fromNodes = ys.size();
    to.assign(static_cast<size_t>(n + 1) * nodes, 0.0);
    std::vector<double> column(fromNodes);
    for (int i = 0; i <= n; ++i) {
      for (size_t m = 0; m < fromNodes; ++m) {
        column[m] = Interpolate(xs, v.data() + m, fromNodes, p.x[static_cast<size_t>(i)]);
      }
      double* row = to.data() + static_cast<size_t>(i) * nodes;
      for (size_t j = 0; j < nodes; ++j) row[j] = Interpolate(ys, column.data(), 1, p.y[j]);
    }
  }

  // The temperatures of another solution, interpolated onto this grid's
  // nodes, as the start of the first march, and their change with the
  // leakage flow there as the start of the second's.
  void StartFrom(const CaseStart& from) {
    const size_t size = from.y.size() * from.x.size();
    if (from.y.size() < 2 || from.x.size() < 2 || from.T.size() != size) return;
    Prolong(from.x, from.y, from.T, field);
    if (from.byFlow.size() == size) Prolong(from.x, from.y, from.byFlow, byFlow);
    warm = true;
    borrowed = true;
  }

  // The march at leakage flow q; fills `out`. `start` holds the station
  // unknowns to start the first station from (updated to what it found).
  // Where layers flow both ways, the sweeps after the first take one Newton
  // pass per station (a station's temperatures and unknowns then settle with
  // the sweeps, not within each); a march that does not settle so, or leaves
  // the model, is marched again from the same start with every station
  // solved in full on each sweep.
  Failure March(double q, LandSolution& out, StationSolution& start) {
    const Kept kept = Keep();
    const StationSolution start0 = start;
    onePass = !fullPasses;
    bool swept = false;
    Failure failure;
    try {
      failure = MarchOnce(q, out, start, swept);
    } catch (const FloatingPointFault&) {
      if (!swept) throw;
      ClearFloatingPointFaults();
      failure = {Status::NotConverged, "the one-pass sweeps left the model"};
    }
    if (swept && onePass) usedOnePass = true;
    if (failure.status == Status::Ok) borrowed = false;
    if (failure.status == Status::Ok || (!swept && !borrowed)) {
      return failure;
    }
    Restore(kept);
    start = start0;
    onePass = false;
    failure = MarchOnce(q, out, start, swept);
    if (failure.status != Status::Ok && borrowed) {
      // Not from another solution's temperatures either: from the melt
      // temperature, as a march without a start.
      Clear();
      start = start0;
      borrowed = false;
      return March(q, out, start);
    }
    if (failure.status == Status::Ok) borrowed = false;
    return failure;
  }

  Failure MarchOnce(double q, LandSolution& out, StationSolution& start, bool& swept) {
    out.Resize(static_cast<int>(nodes), n + 1);
    for (int i = 0; i <= n; ++i) {
      out.x[static_cast<size_t>(i)] = p.x[static_cast<size_t>(i)];
    }
    const double tolT = 1e-12 * (std::fabs(p.meltTemp) + std::fabs(p.barrelTemp) + 1.0);
    Failure failure;
    sweeps = 0;
    // Where the last two marches had layers flowing both ways, the field
    // starts from the secant through their fields at q: near the root of
    // the outer search the trials differ little, and the sweeps then start
    // within the square of that difference.
    if (lastFields.size() == 2 && lastFields[0].q != lastFields[1].q) {
      const Settled& a = lastFields[0];
      const Settled& b = lastFields[1];
      const double w = (q - b.q) / (b.q - a.q);
      const double lowest = std::min(p.meltTemp, p.barrelTemp);
      for (size_t k = 0; k < field.size(); ++k) {
        field[k] = b.field[k] + w * (b.field[k] - a.field[k]);
        if (p.source.empty()) field[k] = std::max(field[k], lowest);
      }
      for (size_t k = 0; k < fieldStress.size(); ++k) {
        fieldStress[k] = b.stress[k] + w * (b.stress[k] - a.stress[k]);
        fieldGradient[k] = b.gradient[k] + w * (b.gradient[k] - a.gradient[k]);
        fieldAlong[k] = b.along[k] + w * (b.along[k] - a.along[k]);
      }
    } else if (lastFields.size() == 1 && byFlow.size() == field.size()) {
      // One settled march so far: on along another grid's dT/dq.
      const Settled& a = lastFields[0];
      const double lowest = std::min(p.meltTemp, p.barrelTemp);
      for (size_t k = 0; k < field.size(); ++k) {
        field[k] = a.field[k] + (q - a.q) * byFlow[k];
        if (p.source.empty()) field[k] = std::max(field[k], lowest);
      }
    }
    // One sweep in the direction of the land. It is the solution when
    // every layer moves +x.
    bool againstFlow = false;
    if (!Sweep(true, true, q, start, out, failure, againstFlow)) {
      return failure;
    }
    swept = againstFlow;
    // With a layer moving -x: a sweep back and one forward again, as one
    // map of the temperatures, iterated to its fixed point with Anderson
    // acceleration (the last kAndersonDepth differences).
    std::vector<std::vector<double>> dF, dG;
    std::vector<double> x, f, fLast, gLast;
    for (int iteration = 0; againstFlow; ++iteration) {
      x = field;
      bool unused = false;
      if (!Sweep(false, false, q, start, out, failure, unused) ||
          !Sweep(true, false, q, start, out, failure, unused)) {
        if (dF.empty()) {
          return failure;
        }
        // The accelerated temperatures left the model: back to the last
        // plain sweep's and on without acceleration history.
        field = gLast;
        dF.clear();
        dG.clear();
        fLast.clear();
        continue;
      }
      f.resize(field.size());
      double change = 0.0;
      for (size_t k = 0; k < field.size(); ++k) {
        f[k] = field[k] - x[k];
        change = std::max(change, std::fabs(f[k]));
      }
      if (change <= 10.0 * tolT) {
        break;
      }
      if (sweeps >= kMaxSweeps || !std::isfinite(change)) {
        return {Status::NotConverged,
                "the temperatures of the layers that flow in opposite directions did not settle"};
      }
      if (!fLast.empty()) {
        dF.emplace_back(f.size());
        dG.emplace_back(f.size());
        for (size_t k = 0; k < f.size(); ++k) {
          dF.back()[k] = f[k] - fLast[k];
          dG.back()[k] = field[k] - gLast[k];
        }
        if (dF.size() > kAndersonDepth) {
          dF.erase(dF.begin());
          dG.erase(dG.begin());
        }
      }
      fLast = f;
      gLast = field;
      if (!dF.empty()) {
        const std::vector<double> gamma = LeastSquares(dF, f);
        for (size_t c = 0; c < dF.size(); ++c) {
          for (size_t k = 0; k < field.size(); ++k) {
            field[k] -= gamma[c] * dG[c][k];
          }
        }
      }
    }
    warm = true;
    if (againstFlow) {
      if (lastFields.size() == 2) lastFields.erase(lastFields.begin());
      lastFields.push_back({q, field, fieldStress, fieldGradient, fieldAlong});
      if (ownByFlow.empty() && lastFields.size() == 2 && lastFields[0].q != lastFields[1].q) {
        const Settled& a = lastFields[0];
        ownByFlow.resize(field.size());
        for (size_t k = 0; k < field.size(); ++k) {
          ownByFlow[k] = (field[k] - a.field[k]) / (q - a.q);
        }
      }
    } else {
      lastFields.clear();
    }
    start.wallStress = fieldStress[0];
    start.gradient = fieldGradient[0];
    start.alongStress = fieldAlong[0];
    // The pressure: the trapezoid integral of G from the land entry.
    out.pressure[0] = 0.0;
    double scale = 0.0;
    for (int s = 1; s <= n; ++s) {
      const size_t a = static_cast<size_t>(s);
      const double dx = out.x[a] - out.x[a - 1];
      const double dp = 0.5 * dx * (out.gradient[a] + out.gradient[a - 1]);
      out.pressure[a] = out.pressure[a - 1] + dp;
      scale += std::fabs(dp);
    }
    out.exitPressure = out.pressure.back();
    out.pressureScale = scale;
    CheckFloatingPoint("the accurate method's pressure", out.exitPressure);
    return {};
  }

  // One sweep over the stations, +x (`forward`) or -x; `againstFlow` is set
  // when a layer moving against the sweep used the last sweep's
  // temperatures. The first sweep of a march starts from `start`.
  bool Sweep(bool forward, bool first, double q, const StationSolution& start, LandSolution& out,
             Failure& failure, bool& againstFlow) {
    ++sweeps;
    double change = 0.0;
    for (int k = 0; k <= n; ++k) {
      const int i = forward ? k : n - k;
      if (k == 0) {
        station.wallStress = first ? start.wallStress : fieldStress[static_cast<size_t>(i)];
        station.gradient = first ? start.gradient : fieldGradient[static_cast<size_t>(i)];
        station.alongStress = first ? start.alongStress : fieldAlong[static_cast<size_t>(i)];
      }
      if (!SolveAt(i, forward, first, q, failure, change, againstFlow)) {
        return false;
      }
      Store(i, out);
    }
    return true;
  }

  void Store(int i, LandSolution& out) {
    const size_t at = static_cast<size_t>(i);
    out.gradient[at] = station.gradient;
    std::copy(Row(i), Row(i) + nodes, out.Row(out.T, i));
    std::copy(station.velocity.begin(), station.velocity.end(), out.Row(out.u, i));
    std::copy(station.viscosity.begin(), station.viscosity.end(), out.Row(out.viscosity, i));
    if (!p.helical) {
      std::copy(station.rate.begin(), station.rate.end(), out.Row(out.rate, i));
      return;
    }
    // The helical model's shear rate: the magnitude that sets the viscosity,
    // with the sign of du/dy (the circumferential model's at 90 degrees).
    if (out.w.size() != out.u.size()) {
      out.w.assign(out.u.size(), 0.0);
      out.alongFlux.assign(static_cast<size_t>(out.stations), 0.0);
    }
    double* rate = out.Row(out.rate, i);
    for (size_t j = 0; j < nodes; ++j) {
      rate[j] = station.acrossShare[j] < 0.0 ? -station.rate[j] : station.rate[j];
    }
    std::copy(station.alongVelocity.begin(), station.alongVelocity.end(), out.Row(out.w, i));
    out.alongFlux[at] = station.alongFlux;
  }

  // The momentum residuals of the station's profiles, u(H) - V, flow - q
  // and (helical model) w(H) - V cos(theta), with the velocity u at the
  // nodes.
  void MomentumMisses(double q, double& barrelMiss, double& flowMiss, double& alongMiss) {
    const std::vector<double>& across = p.helical ? station.acrossRate : station.rate;
    NodeVelocity(p, across, station.velocity);
    barrelMiss = -p.V;
    flowMiss = -q;
    alongMiss = 0.0;
    for (size_t j = 0; j < nodes; ++j) {
      barrelMiss += p.wBarrel[j] * across[j];
      flowMiss += p.wFlow[j] * across[j];
    }
    if (p.helical) {
      alongMiss = -p.alongSpeed;
      for (size_t j = 0; j < nodes; ++j) {
        alongMiss += p.wBarrel[j] * station.alongRate[j];
      }
    }
  }

  // The largest of the momentum residuals, each over its scale.
  double MomentumMiss(double barrelMiss, double flowMiss, double alongMiss) const {
    return std::max({std::fabs(barrelMiss) / p.dragSpeed, std::fabs(flowMiss) / (p.dragSpeed * p.H),
                     std::fabs(alongMiss) / p.dragSpeed});
  }

  // The station's momentum balance in the problem's model.
  bool SolveAnyStation(const std::vector<double>& T, double q, Failure& failure) {
    return p.helical ? SolveHelicalStation(p, T, q, station, failure)
                     : SolveStation(p, T, q, station, failure);
  }

  // The temperatures of station i given the others in `field`, with the
  // station's profiles left in `station`. A node whose layer moves along the
  // sweep uses the stations this sweep has just solved; one that moves
  // against it uses the last sweep's (`backward` is set then). `change`
  // takes the largest change of a temperature from the last sweep.
  bool SolveAt(int i, bool forward, bool firstSweep, double q, Failure& failure, double& change,
               bool& backward) {
    ThrowIfCancelled(p);
    const size_t at = static_cast<size_t>(i);
    const double tolT = 1e-12 * (std::fabs(p.meltTemp) + std::fabs(p.barrelTemp) + 1.0);
    const double K = p.k / (p.h * p.h);
    const double lowest = std::min(p.meltTemp, p.barrelTemp);
    // The differences for a layer moving +x (from stations i-1, i-2) and
    // for one moving -x (from i+1, i+2).
    const Difference plus =
        i >= 1 ? Backward(p.x[at] - p.x[at - 1], i >= 2 ? p.x[at - 1] - p.x[at - 2] : 0.0)
               : Backward(EntryDistance(p), 0.0);
    const Difference minus =
        i < n ? Backward(p.x[at + 1] - p.x[at], i + 2 <= n ? p.x[at + 2] - p.x[at + 1] : 0.0)
              : Backward(EntryDistance(p), 0.0);
    // The start: the last sweep's temperatures, or on the first sweep of a
    // march the extrapolation from the stations just solved.
    const double* here = Row(i);
    if (!firstSweep || (forward ? i == 0 : i == n)) {
      std::copy(here, here + nodes, guess.begin());
      if (firstSweep && !warm) std::fill(guess.begin(), guess.end(), p.meltTemp);
    } else {
      const int s1 = forward ? i - 1 : i + 1;
      const int s2 = forward ? i - 2 : i + 2;
      const double* t1 = Row(s1);
      if (s2 < 0 || s2 > n) {
        std::copy(t1, t1 + nodes, guess.begin());
      } else {
        const double* t2 = Row(s2);
        const double w = std::fabs(p.x[at] - p.x[static_cast<size_t>(s1)]) /
                         std::fabs(p.x[static_cast<size_t>(s1)] - p.x[static_cast<size_t>(s2)]);
        for (size_t j = 0; j < nodes; ++j) {
          guess[j] = t1[j] + w * (t1[j] - t2[j]);
        }
      }
    }
    const double* source = p.source.empty() ? nullptr : p.source.data() + at * nodes;
    bool settled = false;
    // The Newton update is damped while it does not shrink: a layer whose
    // velocity is near zero switches its convection on and off.
    double relax = 1.0, lastChange = HUGE_VAL;
    if (p.helical && u3.size() != nodes) {
      u3.assign(nodes, 0.0);
      v3.assign(nodes, 0.0);
    }
    // In the sweeps after a march's first (where layers flow both ways) the
    // station's unknowns are not solved anew for every pass: a station
    // starts from its own last temperatures and unknowns, which are near a
    // solution, and while the temperatures change by less than kJointStep
    // of their scale, the pass's Newton step updates the unknowns with the
    // temperatures (from the linearised momentum balance: two unknowns, or
    // the helical model's three) and the profiles are evaluated once at
    // both; a pass whose unknowns leave the flow curve solves them anew. The
    // helical model solves its unknowns anew on the first pass (from its own
    // last: with a joint first pass the sweeps of cases whose melt next to
    // the flight turns at an end station did not settle) and joins from the
    // second. The first sweep (a forward march's only one) solves them every
    // pass.
    bool predicted = false;
    if (!firstSweep) {
      station.wallStress = fieldStress[at];
      station.gradient = fieldGradient[at];
      station.alongStress = fieldAlong[at];
      predicted = true;
    }
    // The momentum residuals u(H) - V, flow - q and, in the helical model,
    // w(H) - V cos(theta) of the pass's profiles.
    double barrelMiss = 0.0, flowMiss = 0.0, alongMiss = 0.0;
    for (int pass = 0; pass < 400; ++pass) {
      Failure offCurve;
      const bool joint =
          predicted && (pass >= 1 || !p.helical) &&
          (p.helical ? EvaluateHelicalProfile(p, guess, station.wallStress, station.gradient,
                                              station.alongStress, station, offCurve)
                     : EvaluateProfile(p, guess, station.wallStress, station.gradient, station,
                                       offCurve));
      if (joint) {
        MomentumMisses(q, barrelMiss, flowMiss, alongMiss);
      } else {
        if (!SolveAnyStation(guess, q, failure)) {
          return false;
        }
        barrelMiss = flowMiss = alongMiss = 0.0;
      }
      // The step's equations A T = S(T) + c, with the convection
      // coefficients of this pass, solved for T by Newton's method: the
      // heating depends on T at each node directly (at fixed stress) and
      // through the station's wall stress and gradient (a rank-2 term,
      // taken in by the Sherman-Morrison-Woodbury formula). In the helical
      // model the heating J |tau| gamma depends on the three unknowns of the
      // station: a rank-3 term.
      double m11 = 0, m12 = 0, m21 = 0, m22 = 0;
      double inverse[3][3] = {};
      if (p.helical) {
        if (!HelicalInverse(p, station, inverse)) {
          failure = {Status::NotConverged, "the momentum balance at a station is singular"};
          return false;
        }
      } else {
        for (size_t j = 0; j < nodes; ++j) {
          const double gs = station.slope[j];
          m11 += p.wBarrel[j] * gs;
          m12 += p.wBarrel[j] * gs * p.y[j];
          m21 += p.wFlow[j] * gs;
          m22 += p.wFlow[j] * gs * p.y[j];
        }
      }
      const double det = m11 * m22 - m12 * m21;
      // Which way each node's melt moves, its convection and what is held:
      // the melt entering the land (at the land entry for a layer moving
      // +x, at the land exit for one moving -x), the barrel, and the flight
      // in case 2. A node at rest (the flight) goes with its neighbour. A
      // layer whose velocity is near zero can switch its direction and
      // convection from pass to pass; after kFreezePass passes they are
      // kept, so that the heating's Newton iteration settles.
      if (pass < kFreezePass) {
        for (size_t j = nodes; j-- > 0;) {
          const double u = station.velocity[j];
          direction[j] = u > 0.0 ? 1 : (u < 0.0 ? -1 : (j + 1 < nodes ? direction[j + 1] : 1));
          const bool inflow = (i == 0 && direction[j] > 0) || (i == n && direction[j] < 0);
          const bool wall = j + 1 == nodes || (j == 0 && !p.adiabatic);
          fixed[j] = wall;
          fixedValue[j] = inflow ? p.meltTemp : p.barrelTemp;
          if (j == 0 && wall && (i == 0 || i == n)) {
            fixedValue[j] = FlightCorner(p, i == 0, station.velocity[1]);
          }
          const Difference& d = direction[j] > 0 ? plus : minus;
          convection[j] = fixed[j] ? 0.0 : p.rhoC * std::fabs(u) / d.step;
          if (!fixed[j]) {
            if (inflow) {
              history[j] = -p.meltTemp;
            } else {
              const int s1 = direction[j] > 0 ? i - 1 : i + 1;
              const int s2 = direction[j] > 0 ? i - 2 : i + 2;
              history[j] = d.b1 * Row(s1)[j];
              if (d.b2 != 0.0) history[j] += d.b2 * Row(s2)[j];
            }
          }
        }
      }
      for (size_t j = 0; j < nodes; ++j) {
        if (fixed[j]) {
          lower[j] = upper[j] = 0.0;
          diag[j] = 1.0;
          rhs[j] = fixedValue[j];
          u1[j] = u2[j] = v1[j] = v2[j] = diagNewton[j] = 0.0;
          if (p.helical) u3[j] = v3[j] = 0.0;
          continue;
        }
        const Difference& d = direction[j] > 0 ? plus : minus;
        const double a = convection[j];
        const double tau = station.stress[j];
        const double heat =
            kHeatEquivalent * tau * station.rate[j] + (source != nullptr ? source[j] : 0.0);
        lower[j] = -K;
        upper[j] = -K;
        diag[j] = a * d.b0 + 2.0 * K;
        rhs[j] = heat - a * history[j];
        // d heat / d stress, and the node's shear-rate change with T.
        const double dHeat = kHeatEquivalent * (station.rate[j] + tau * station.slope[j]);
        const double gT = station.byTemperature[j];
        if (p.helical) {
          // The heating changes with |tau| in the stress's direction, the
          // shear rates with T in it too.
          const double cn = station.acrossShare[j], cs = station.alongShare[j];
          u1[j] = dHeat * cn;
          u2[j] = dHeat * cn * p.y[j];
          u3[j] = dHeat * cs;
          const double r1 = p.wBarrel[j] * gT * cn, r2 = p.wFlow[j] * gT * cn;
          const double r3 = p.wBarrel[j] * gT * cs;
          v1[j] = inverse[0][0] * r1 + inverse[0][1] * r2 + inverse[0][2] * r3;
          v2[j] = inverse[1][0] * r1 + inverse[1][1] * r2 + inverse[1][2] * r3;
          v3[j] = inverse[2][0] * r1 + inverse[2][1] * r2 + inverse[2][2] * r3;
        } else {
          u1[j] = dHeat;
          u2[j] = dHeat * p.y[j];
          // M^-1 (wBarrel gT, wFlow gT)
          const double r1 = p.wBarrel[j] * gT, r2 = p.wFlow[j] * gT;
          v1[j] = (m22 * r1 - m12 * r2) / det;
          v2[j] = (m11 * r2 - m21 * r1) / det;
        }
        diagNewton[j] = -kHeatEquivalent * tau * gT;
      }
      if (!fixed[0]) {
        upper[0] = -2.0 * K;  // the half cell at the adiabatic flight
      }
      lower[0] = 0.0;
      upper[nodes - 1] = 0.0;
      // Residual r = S + c - A T at the present temperatures.
      for (size_t j = 0; j < nodes; ++j) {
        double product = diag[j] * guess[j];
        if (j > 0) product += lower[j] * guess[j - 1];
        if (j + 1 < nodes) product += upper[j] * guess[j + 1];
        residual[j] = rhs[j] - product;
        diag[j] += diagNewton[j];
      }
      double step = 0.0;
      double e1 = 0.0, e2 = 0.0, e3 = 0.0;
      if (p.helical) {
        // As below: the momentum residual moves the unknowns by -M^-1 r.
        const double miss[3] = {barrelMiss, flowMiss, alongMiss};
        if (barrelMiss != 0.0 || flowMiss != 0.0 || alongMiss != 0.0) {
          e1 = inverse[0][0] * miss[0] + inverse[0][1] * miss[1] + inverse[0][2] * miss[2];
          e2 = inverse[1][0] * miss[0] + inverse[1][1] * miss[1] + inverse[1][2] * miss[2];
          e3 = inverse[2][0] * miss[0] + inverse[2][1] * miss[1] + inverse[2][2] * miss[2];
          for (size_t j = 0; j < nodes; ++j) {
            residual[j] -= u1[j] * e1 + u2[j] * e2 + u3[j] * e3;
          }
        }
        SolveFactored(lower, diag, upper, 0, nodes - 1, {&residual, &u1, &u2, &u3});
        ++p.linearSolves;
        const std::vector<double>* us[3] = {&u1, &u2, &u3};
        const std::vector<double>* vs[3] = {&v1, &v2, &v3};
        double sm[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
        double c[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 3; ++k) {
          const std::vector<double>& v = *vs[k];
          for (size_t j = 0; j < nodes; ++j) {
            for (int l = 0; l < 3; ++l) sm[k][l] += v[j] * (*us[l])[j];
            c[k] += v[j] * residual[j];
          }
        }
        if (!Solve3(sm, c)) {
          failure = {Status::NotConverged,
                     "the temperatures of a step along the land did not settle"};
          return false;
        }
        for (size_t j = 0; j < nodes; ++j) {
          residual[j] -= u1[j] * c[0] + u2[j] * c[1] + u3[j] * c[2];
          step = std::max(step, std::fabs(residual[j]));
        }
      } else {
        // The momentum residual moves the unknowns by -M^-1 r at fixed
        // temperatures, which heats by -U M^-1 r.
        e1 = (m22 * barrelMiss - m12 * flowMiss) / det;
        e2 = (m11 * flowMiss - m21 * barrelMiss) / det;
        if (barrelMiss != 0.0 || flowMiss != 0.0) {
          for (size_t j = 0; j < nodes; ++j) {
            residual[j] -= u1[j] * e1 + u2[j] * e2;
          }
        }
        SolveFactored(lower, diag, upper, 0, nodes - 1, {&residual, &u1, &u2});
        ++p.linearSolves;
        double s11 = 1.0, s12 = 0.0, s21 = 0.0, s22 = 1.0, t1 = 0.0, t2 = 0.0;
        for (size_t j = 0; j < nodes; ++j) {
          s11 += v1[j] * u1[j];
          s12 += v1[j] * u2[j];
          s21 += v2[j] * u1[j];
          s22 += v2[j] * u2[j];
          t1 += v1[j] * residual[j];
          t2 += v2[j] * residual[j];
        }
        const double sdet = s11 * s22 - s12 * s21;
        const double c1 = (s22 * t1 - s12 * t2) / sdet;
        const double c2 = (s11 * t2 - s21 * t1) / sdet;
        for (size_t j = 0; j < nodes; ++j) {
          residual[j] -= u1[j] * c1 + u2[j] * c2;
          step = std::max(step, std::fabs(residual[j]));
        }
      }
      // A damped step of `relax` leaves (1 - relax) of the last update to
      // make; less progress than half of what it took means damp more, at
      // least 90% of it (or a fourth left) means the update can be longer.
      if (step > (1.0 - 0.5 * relax) * lastChange) {
        relax = std::max(relax * 0.5, 1.0 / 1024.0);
      } else if (step < std::max(0.25, 1.0 - 0.9 * relax) * lastChange) {
        relax = std::min(relax * 2.0, 1.0);
      }
      lastChange = step;
      predicted = !firstSweep && step <= kJointStep * tolT / 1e-12;
      double dStress = -e1, dGradient = -e2, dAlong = -e3;
      for (size_t j = 0; j < nodes; ++j) {
        guess[j] += relax * residual[j];
        dStress -= v1[j] * residual[j];
        dGradient -= v2[j] * residual[j];
        if (p.helical) dAlong -= v3[j] * residual[j];
      }
      if (predicted) {
        station.wallStress += relax * dStress;
        station.gradient += relax * dGradient;
        if (p.helical) station.alongStress += relax * dAlong;
      }
      CheckFloatingPoint("the accurate method's energy step", step);
      const double settledMomentum = MomentumMiss(barrelMiss, flowMiss, alongMiss);
      if ((step <= tolT && pass >= 1 && settledMomentum <= 1e-12) || (onePass && !firstSweep)) {
        settled = true;
        break;
      }
    }
    if (!settled) {
      failure = {Status::NotConverged, "the temperatures of a step along the land did not settle"};
      return false;
    }
    // How far the temperatures moved since the station was last solved: the
    // last update, and what the holds below change.
    double moved = relax * lastChange;
    for (size_t j = 0; j < nodes; ++j) {
      const double before = guess[j];
      if (fixed[j]) {
        guess[j] = fixedValue[j];
      } else if (p.source.empty()) {
        // Heating only adds heat: the second-order difference may undershoot
        // the lower of the melt and barrel temperatures where the melt
        // changes fast; such a node is held at it.
        guess[j] = std::max(guess[j], lowest);
      }
      moved = std::max(moved, std::fabs(guess[j] - before) + relax * lastChange);
      if (!fixed[j] && direction[j] * (forward ? 1 : -1) < 0) {
        backward = true;
      }
    }
    // The profiles of the settled temperatures; in the helical model only
    // when they moved by more than round-off since the last solve. Where the
    // last pass moved the helical unknowns with the temperatures
    // (`predicted`), the profiles at the moved unknowns are the station's
    // once they meet the momentum balance as the passes settle it (else it
    // is solved anew).
    bool solved = false;
    if (p.helical && predicted && moved <= tolT) {
      Failure unused;
      double b = 0.0, f = 0.0, a = 0.0;
      if (EvaluateHelicalProfile(p, guess, station.wallStress, station.gradient,
                                 station.alongStress, station, unused)) {
        MomentumMisses(q, b, f, a);
        if (MomentumMiss(b, f, a) <= 1e-12) {
          HelicalVelocities(p, station);
          solved = true;
        }
      }
    }
    if (!solved && (!p.helical || moved > tolT || predicted) &&
        !SolveAnyStation(guess, q, failure)) {
      return false;
    }
    CheckFloatingPoint("the accurate method's station solve", station.gradient);
    double* row = Row(i);
    for (size_t j = 0; j < nodes; ++j) {
      change = std::max(change, std::fabs(guess[j] - row[j]));
      row[j] = guess[j];
    }
    fieldStress[at] = station.wallStress;
    fieldGradient[at] = station.gradient;
    fieldAlong[at] = station.alongStress;
    return true;
  }
};

// The mixing-cup temperature of one station: the flow-weighted mean of the
// temperature across the clearance (trapezoid rule), degC. Where the flow
// through the station is zero to round-off, the plain mean.
double MixingCup(const Problem& p, const double* T, const double* u) {
  double weighted = 0.0, flow = 0.0, mean = 0.0, scale = 0.0;
  const size_t nodes = p.y.size();
  for (size_t j = 0; j < nodes; ++j) {
    const double w = (j == 0 || j + 1 == nodes) ? 0.5 : 1.0;
    weighted += w * u[j] * T[j];
    flow += w * u[j];
    scale += w * std::fabs(u[j]);
    mean += w * T[j];
  }
  if (std::fabs(flow) <= 1e-12 * scale || flow == 0.0) {
    return mean / (nodes - 1);
  }
  return weighted / flow;
}

// Fills the summary and the fields of a completed case from its land
// solution.
void FillResult(const Problem& p, const LandSolution& land, CaseResult& c) {
  const int nodes = land.nodes;
  // Highest temperature, first reached along the land.
  c.maxTemp = land.T[0];
  c.maxTempStation = 1;
  c.maxTempNode = 1;
  for (int i = 0; i < land.stations; ++i) {
    const double* T = land.Row(land.T, i);
    for (int j = 0; j < nodes; ++j) {
      if (T[j] > c.maxTemp) {
        c.maxTemp = T[j];
        c.maxTempStation = i + 1;
        c.maxTempNode = j + 1;
      }
    }
  }
  c.maxTempX = land.x[static_cast<size_t>(c.maxTempStation - 1)];
  c.maxTempY = p.y[static_cast<size_t>(c.maxTempNode - 1)];
  std::vector<double> cup(static_cast<size_t>(land.stations));
  for (int i = 0; i < land.stations; ++i) {
    cup[static_cast<size_t>(i)] = MixingCup(p, land.Row(land.T, i), land.Row(land.u, i));
  }
  c.exitMixingCupTemp = cup.back();

  // The fields on the case's own grid; the report tables are sampled from
  // them (solver/ReportSample.h).
  GridFields& f = c.fields.emplace();
  f.nodes = land.nodes;
  f.stations = land.stations;
  f.equalSteps = false;
  f.clearance = p.H;
  f.y = p.y;
  f.x = land.x;
  f.pressureGf = land.pressure;
  f.mixingCupTemp = std::move(cup);
  f.temperature = land.T;
  f.velocity = land.u;
  f.shearRate = land.rate;
  f.viscosity = land.viscosity;
  if (p.helical) {
    f.alongVelocity = land.w;
    // The mean over the land of the flux along the flight (trapezoid rule).
    double sum = 0.0;
    for (size_t i = 1; i < land.x.size(); ++i) {
      sum += 0.5 * (land.x[i] - land.x[i - 1]) * (land.alongFlux[i] + land.alongFlux[i - 1]);
    }
    c.alongFlightFlow = sum / (land.x.back() - land.x.front());
  }
}

// One trial of the outer search.
struct Trial {
  double q = 0;
  double f = 0;  // exit pressure - back pressure, gf/cm2; +-inf for a failed march
  bool ok = false;
  Failure failure;
};

CaseResult SolveCase(const Problem& p, const CalculationInputs& in,
                     const CalculationOptions& options, double& q0, const CaseStart* from = nullptr,
                     std::vector<double>* byFlow = nullptr, bool fullPasses = false,
                     bool* stalledInOnePass = nullptr) {
  CaseResult c;
  c.adiabatic = p.adiabatic;
  c.grid = options.grid.value_or(GridSize{});
  const int limit = std::clamp(options.maxMarches, kMinMarchLimit, kMaxMarchLimit);
  const double backPressure = in.backPressure * 1000.0;  // gf/cm2
  const double qDrag = p.V * p.H / 2.0;

  Marcher marcher(p);
  marcher.fullPasses = fullPasses;
  if (from != nullptr) marcher.StartFrom(*from);
  LandSolution work, best;
  StationSolution start;
  NewtonianGuess(p, q0, start);
  double bestAbs = HUGE_VAL;
  double scale = std::fabs(backPressure);
  int marches = 0;
  Failure lastFailure;

  auto evaluate = [&](double q) {
    Trial t;
    t.q = q;
    ++marches;
    StationSolution first = start;
    try {
      t.failure = marcher.March(q, work, first);
    } catch (const FloatingPointFault& fault) {
      // A trial flow that overflows the march (far from the root, where
      // the temperatures run away) is a failed trial, not the end of the
      // search: the search goes on from the trials it has.
      ClearFloatingPointFaults();
      t.failure = {Status::NotConverged, fault.what()};
    }
    if (t.failure.status == Status::Ok) {
      t.ok = true;
      start = first;
      t.f = work.exitPressure - backPressure;
      scale = std::max(scale, std::fabs(backPressure) + work.pressureScale);
      if (std::fabs(t.f) < bestAbs) {
        bestAbs = std::fabs(t.f);
        std::swap(best, work);
      }
    } else {
      lastFailure = t.failure;
      // A march that fails needs more stress than the model carries: far
      // from the drag flow. Its sign is the side it lies on.
      t.f = q > qDrag ? -HUGE_VAL : HUGE_VAL;
    }
    return t;
  };
  auto tolerance = [&] { return std::min(options.tolerances.exitPressureGf, 1e-10 * scale); };
  auto finish = [&](CaseOutcome outcome, const std::string& reason, double q,
                    std::vector<MeasuredSpan> measured = {}) {
    if (byFlow != nullptr)
      *byFlow = outcome == CaseOutcome::Completed ? marcher.ownByFlow : std::vector<double>{};
    c.outcome = outcome;
    c.converged = outcome == CaseOutcome::Completed;
    c.marches = marches;
    c.detail = reason;
    c.detailMeasured = std::move(measured);
    if (outcome == CaseOutcome::NotConverged) {
      c.notConvergedReason = reason;
      c.givenUpBy = GivenUpBy::Unsettled;
    }
    if (outcome != CaseOutcome::OutsideModel) c.leakageFlow = q;
    return c;
  };
  auto atMarchLimit = [&](double q) {
    CaseResult r = finish(CaseOutcome::NotConverged,
                          "the leakage flow did not meet the back pressure within " +
                              std::to_string(limit) + " marches",
                          q);
    r.givenUpBy = GivenUpBy::MarchLimit;
    return r;
  };
  auto failed = [&](const Trial& t) {
    return finish(t.failure.status == Status::OutsideModel ? CaseOutcome::OutsideModel
                                                           : CaseOutcome::NotConverged,
                  t.failure.reason, t.q, t.failure.measured);
  };

  // Bracket the root: the exit pressure falls as the leakage flow rises.
  const double slopeEstimate = -12.0 * DragViscosity(p) * p.L / (p.H * p.H * p.H);  // dP(L)/dq
  Trial a = evaluate(q0);
  if (!a.ok && a.failure.status == Status::OutsideModel && q0 != qDrag) {
    // Off the flow curve at the first guess: is even the drag flow?
    a = evaluate(qDrag);
  }
  if (!a.ok && a.failure.status == Status::OutsideModel) {
    return failed(a);
  }
  if (a.ok && std::fabs(a.f) <= tolerance()) {
    FillResult(p, best, c);
    return finish(CaseOutcome::Completed, {}, a.q);
  }
  Trial b;
  double stepQ = a.ok ? -a.f / slopeEstimate : (a.f > 0 ? 0.1 : -0.1) * qDrag;
  stepQ *= 1.02;
  if (std::fabs(stepQ) < 1e-9 * qDrag) stepQ = (a.f > 0 ? 1e-9 : -1e-9) * qDrag;
  for (;;) {
    if (marches >= limit) {
      return atMarchLimit(a.q);
    }
    b = evaluate(a.q + stepQ);
    if ((a.f > 0) != (b.f > 0) || b.f == 0.0) break;
    // Onward by the secant through the two trials, with a margin, at least
    // a tenth and at most four times the last step.
    double next = 2.0 * stepQ;
    if (a.ok && b.ok && a.f != b.f) {
      const double secant = -b.f * (b.q - a.q) / (b.f - a.f) * 1.1;
      if (secant / stepQ > 0.0) {
        next = stepQ * std::clamp(secant / stepQ, 0.1, 4.0);
      }
    }
    a = b;
    stepQ = next;
  }
  if (b.ok && std::fabs(b.f) <= tolerance()) {
    FillResult(p, best, c);
    return finish(CaseOutcome::Completed, {}, b.q);
  }
  // Brent's method on [a, b].
  Trial cc = a;
  double d = b.q - a.q, e = d;
  constexpr double eps = std::numeric_limits<double>::epsilon();
  for (;;) {
    if ((b.f > 0 && cc.f > 0) || (b.f < 0 && cc.f < 0)) {
      cc = a;
      d = e = b.q - a.q;
    }
    if (std::fabs(cc.f) < std::fabs(b.f)) {
      a = b;
      b = cc;
      cc = a;
    }
    const double tol1 = 2.0 * eps * std::fabs(b.q) + 1e-300;
    const double xm = 0.5 * (cc.q - b.q);
    if (b.ok && std::fabs(b.f) <= tolerance()) {
      break;
    }
    if (std::fabs(xm) <= tol1) {
      // The bracket is closed without the residual falling to round-off.
      if (!b.ok) return failed(b);
      if (!cc.ok) return failed(cc);
      if (std::fabs(b.f) <= 1e-6 * scale) break;
      MeasuredText text;
      text << "the exit pressure jumps at a leakage flow of "
           << Measured(b.q, MeasuredQuantity::LeakageFlow);
      std::vector<MeasuredSpan> measured = text.TakeSpans();
      return finish(CaseOutcome::NotConverged, text.TakeText(), b.q, std::move(measured));
    }
    const bool finite = std::isfinite(a.f) && std::isfinite(b.f) && std::isfinite(cc.f);
    if (finite && std::fabs(e) >= tol1 && std::fabs(a.f) > std::fabs(b.f)) {
      double s = b.f / a.f, pp, qq;
      if (a.q == cc.q) {
        pp = 2.0 * xm * s;
        qq = 1.0 - s;
      } else {
        const double r = b.f / cc.f;
        qq = a.f / cc.f;
        pp = s * (2.0 * xm * qq * (qq - r) - (b.q - a.q) * (r - 1.0));
        qq = (qq - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (pp > 0) qq = -qq;
      pp = std::fabs(pp);
      const double min1 = 3.0 * xm * qq - std::fabs(tol1 * qq);
      const double min2 = std::fabs(e * qq);
      if (2.0 * pp < std::min(min1, min2)) {
        e = d;
        d = pp / qq;
      } else {
        d = xm;
        e = d;
      }
    } else {
      d = xm;
      e = d;
    }
    if (marches >= limit && stalledInOnePass != nullptr) {
      // Stalled with the root bracketed far inside the flow tolerance, after
      // sweeps in one pass.
      *stalledInOnePass = marcher.usedOnePass && b.ok && cc.ok &&
                          std::fabs(cc.q - b.q) <= kClosedBracket * std::max(std::fabs(b.q), qDrag);
    }
    a = b;
    if (marches >= limit) {
      // The search closing in on the edge of the flow curve, with the exit
      // pressure on the model's side still far from the back pressure: no
      // flow the model carries meets it.
      const Trial* outside = !b.ok ? &b : (!cc.ok ? &cc : nullptr);
      const Trial* inside = !b.ok ? &cc : &b;
      if (outside != nullptr && outside->failure.status == Status::OutsideModel && inside->ok &&
          std::fabs(inside->f) > kFarFromTheBackPressure * scale) {
        return failed(*outside);
      }
      return atMarchLimit(b.q);
    }
    b = evaluate(b.q + (std::fabs(d) > tol1 ? d : (xm > 0 ? tol1 : -tol1)));
  }
  // `best` holds the march with the smallest residual, which is b's.
  q0 = b.q;
  FillResult(p, best, c);
  return finish(CaseOutcome::Completed, {}, b.q);
}

// Whether any layer of a completed case flows against the land's direction.
bool FlowsBack(const CaseResult& c) {
  if (!c.converged || !c.fields) return false;
  const std::vector<double>& u = c.fields->velocity;
  return std::any_of(u.begin(), u.end(), [](double v) { return v < 0.0; });
}

// The two cases on one grid: case 2 starts from the leakage flow of case 1,
// or each case from `starts` where it gives one.
class GridCases final : public CaseSolver {
 public:
  GridCases(const CalculationInputs& inputs, const CalculationOptions& options,
            const GridSize& grid, const StartFlows& starts = {})
      : inputs_(inputs), options_(options), grid_(grid), p_(inputs), starts_(starts) {
    p_.cancel = options.cancel;
    p_.beforeStation = &options.beforeStation;
    p_.helical = options.model == ClearanceModel::Helical;
  }

  // The case on the stations set up, from q (left at its root). A search
  // that stalls at the march limit after one-pass sweeps, with the root
  // bracketed far inside the flow tolerance (their settled states can make
  // the exit pressure rough at the root), is searched again from q with
  // every station solved in full on every sweep; its marches count both.
  CaseResult SolveOnce(double& q, const CaseStart* start, bool adiabatic) {
    const double from = q;
    bool stalled = false;
    std::vector<double>& byFlow = byFlow_[adiabatic ? 0 : 1];
    CaseResult c = SolveCase(p_, inputs_, options_, q, start, &byFlow, false, &stalled);
    if (stalled && c.outcome == CaseOutcome::NotConverged && c.givenUpBy == GivenUpBy::MarchLimit) {
      const int marches = c.marches;
      q = from;
      c = SolveCase(p_, inputs_, options_, q, start, &byFlow, true);
      c.marches += marches;
    }
    return c;
  }

  // dT/dq of each case's solve (by station, as its temperatures) where it
  // was swept both ways; empty otherwise.
  const std::array<std::vector<double>, 2>& ByFlow() const { return byFlow_; }

  CaseResult Solve(bool adiabatic, WorkCounters& work) override {
    Problem& p = p_;
    // The work of this case, whatever ends it.
    struct Count {
      const Problem& p;
      WorkCounters& work;
      long long points = p.flowCurvePoints, solves = p.linearSolves;
      ~Count() {
        work.viscosityEvaluations += p.flowCurvePoints - points;
        work.linearSolves += p.linearSolves - solves;
      }
    } count{p, work};
    double& q = q_;
    CaseResult c;
    c.adiabatic = adiabatic;
    c.grid = grid_;
    try {
      ClearFloatingPointFaults();
      SetUpProblem(p, inputs_, grid_);
      p.dragStress = DragViscosity(p) * p.V / p.H;
      p.adiabatic = adiabatic;
      p.manufactured = options_.manufactured;
      CheckFloatingPoint("the accurate method's set-up", p.V);
      if (adiabatic) {
        // The Newtonian leakage flow with the drag flow's viscosity.
        q = p.V * p.H / 2.0 -
            inputs_.backPressure * 1000.0 * p.H * p.H * p.H / (12.0 * DragViscosity(p) * p.L);
      }
      // Case 2 is graded for the leakage flow of case 1. Case 1 is graded
      // for the Newtonian guess first; when the flow it finds grades the
      // land otherwise (a shear-thinning melt flows back more or less than
      // a Newtonian one), it is solved again on the grid of that flow.
      // The grading does not depend on where the search starts, so that a
      // grid's answer is the same whichever grids were solved before it.
      // A case with layers flowing both ways, solved on the grid before,
      // starts from its leakage flow and temperatures there (the grids'
      // roots differ by their discretisation error); case 2 without one
      // from case 1's temperatures where case 1 flowed back. Where that
      // flow grades the land clearly otherwise than the Newtonian guess
      // (by kRegradeMargin times kRegradeShare), so that this grid's root
      // would too, case 1 is graded for it at once: a solve fewer, on a
      // grading that differs from the root's by the grids' difference.
      const std::optional<CaseStart>& from = starts_.cases[adiabatic ? 0 : 1];
      const CaseStart* start = from ? &*from : (!adiabatic && first_ ? &*first_ : nullptr);
      double graded = q;
      if (adiabatic && from &&
          std::fabs(GradingShare(p, from->flow) - GradingShare(p, q)) >
              kRegradeMargin * kRegradeShare) {
        graded = from->flow;
      }
      SetUpStations(p, graded);
      SetUpSource(p);
      if (from) q = from->flow;
      c = SolveOnce(q, start, adiabatic);
      if (adiabatic && c.converged &&
          std::fabs(GradingShare(p, q) - GradingShare(p, graded)) > kRegradeShare) {
        const int first = c.marches;
        SetUpStations(p, q);
        SetUpSource(p);
        c = SolveOnce(q, start, adiabatic);
        c.marches += first;
      }
      if (adiabatic && FlowsBack(c)) {
        first_ = StartOf(c);
      }
    } catch (const FloatingPointFault& fault) {
      ClearFloatingPointFaults();
      c.outcome = CaseOutcome::Fault;
      c.converged = false;
      c.detail = fault.what();
    } catch (const CalculationInterrupted& interrupted) {
      c.outcome = CaseOutcome::Interrupted;
      c.converged = false;
      c.detail = interrupted.what();
    }
    return c;
  }

 private:
  const CalculationInputs& inputs_;
  const CalculationOptions& options_;
  const GridSize grid_;
  Problem p_;
  const StartFlows starts_;
  std::optional<CaseStart> first_;             // case 1's, for case 2
  std::array<std::vector<double>, 2> byFlow_;  // by case, its solve's dT/dq
  double q_ = 0.0;
};

// Both cases on options.grid as given (empty: GridSize{}).
CalculationResult CalculateOnGrid(const CalculationInputs& inputs,
                                  const CalculationOptions& options, const StartFlows& starts = {},
                                  std::array<std::vector<double>, 2>* byFlow = nullptr) {
  const GridSize grid = options.grid.value_or(GridSize{});
  if (const std::string problem = GridSizeProblem(grid); !problem.empty()) {
    throw std::invalid_argument(problem);
  }
  if (const std::string problem = options.tolerances.Problem(); !problem.empty()) {
    throw std::invalid_argument(problem);
  }
  GridCases cases(inputs, options, grid, starts);
  CalculationResult r = SolveCases(cases, grid, options);
  if (byFlow != nullptr) *byFlow = cases.ByFlow();
  return r;
}

// The error-controlled grid: the three quantities a user reads of each case,
// with the tolerance each is held to.
struct Quantities {
  double flow, cup, highest;
};

Quantities QuantitiesOf(const CaseResult& c) {
  return {c.leakageFlow, c.exitMixingCupTemp, c.maxTemp};
}

// V H of the model's land, cm2/s: the barrel's speed across it (V sin(theta)
// in the helical model) times the clearance, twice its drag flow, the scale
// of the leakage-flow tolerance's floor and of the mixing cup's.
double FlowScale(const CalculationInputs& in, ClearanceModel model) {
  const double speed = BarrelSpeed(in);
  return (model == ClearanceModel::Helical ? speed * std::sin(HelixAngleRadians(in)) : speed) *
         in.clearance;
}

// max over the quantities of |a - b| over its tolerance at the flow of `a`
// (vh: FlowScale).
double Normalised(const CaseResult& a, const CaseResult& b, double vh,
                  const AccurateSettings& held) {
  const Quantities x = QuantitiesOf(a), y = QuantitiesOf(b);
  const double q = std::fabs(x.flow);
  const double flowTolerance = held.flowTolerance * std::max(q, held.flowFloor * vh);
  // The mixing cup is a flow-weighted mean: near zero net flow it weighs
  // temperatures by up to about V H / |q|, and is held to that much less.
  const double cupTolerance =
      held.temperatureTolerance * std::max(1.0, held.cupFlow * vh / std::max(q, 1e-300));
  return std::max({std::fabs(x.flow - y.flow) / flowTolerance,
                   std::fabs(x.cup - y.cup) / cupTolerance,
                   std::fabs(x.highest - y.highest) / held.temperatureTolerance});
}

// The signed differences a - b of the three quantities, each over its
// tolerance at the flow of `at` (as Normalised).
std::array<double, 3> Differences(const CaseResult& a, const CaseResult& b, const CaseResult& at,
                                  double vh, const AccurateSettings& held) {
  const Quantities x = QuantitiesOf(a), y = QuantitiesOf(b);
  const double q = std::fabs(at.leakageFlow);
  const double flowTolerance = held.flowTolerance * std::max(q, held.flowFloor * vh);
  const double cupTolerance =
      held.temperatureTolerance * std::max(1.0, held.cupFlow * vh / std::max(q, 1e-300));
  return {(x.flow - y.flow) / flowTolerance, (x.cup - y.cup) / cupTolerance,
          (x.highest - y.highest) / held.temperatureTolerance};
}

// The error in one direction of a grid and of the grid twice as fine in it,
// from the differences (in tolerances) of three grids refined by 2 each time:
// d1 = coarse - middle and d2 = middle - fine. Where they shrink with one
// sign, Richardson with the order p they show (2^p = d1 / d2), never more
// than the design order 2, times the safety factor 1.25: the middle grid's
// error is 1.25 |d2| 2^p / (2^p - 1), the fine grid's 1.25 |d2| / (2^p - 1).
// Where they change sign or shrink by less than sqrt 2 (an order below 0.5)
// there is no order to extrapolate with: three times the larger difference
// for the middle grid, three times d2 for the fine one (the factor of a grid
// convergence index without an observed order).
struct DirectionError {
  double middle = 0.0, fine = 0.0;
};

DirectionError ErrorInDirection(double coarseDifference, double fineDifference) {
  // Differences this small (in tolerances) are the searches' own tolerance
  // more than grid error: they take the design order.
  constexpr double kNegligible = 0.02;
  constexpr double kSafety = 1.25, kNoOrderSafety = 3.0;
  // Below the order 0.5 the extrapolation 1 / (2^p - 1) grows without
  // bound on differences that barely shrink: no order either (the two
  // rules nearly meet there).
  const double kLowestRatio = std::numbers::sqrt2;
  const double d1 = std::fabs(coarseDifference), d2 = std::fabs(fineDifference);
  double ratio = 4.0;  // 2^p
  if (std::max(d1, d2) > kNegligible) {
    if (!(coarseDifference * fineDifference > 0.0 && d2 * kLowestRatio < d1)) {
      return {kNoOrderSafety * std::max(d1, d2), kNoOrderSafety * d2};
    }
    ratio = std::min(4.0, d1 / d2);
  }
  return {kSafety * d2 * ratio / (ratio - 1.0), kSafety * d2 / (ratio - 1.0)};
}

void AddWork(WorkCounters& total, const WorkCounters& w) {
  total.viscosityEvaluations += w.viscosityEvaluations;
  total.linearSolves += w.linearSolves;
  total.maxNodeShearRateTrials = std::max(total.maxNodeShearRateTrials, w.maxNodeShearRateTrials);
  total.maxWallStressPasses = std::max(total.maxWallStressPasses, w.maxWallStressPasses);
  total.maxGradientUpdates = std::max(total.maxGradientUpdates, w.maxGradientUpdates);
}

std::string ErrorText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g", v);
  return buf;
}

bool Interrupted(const CalculationResult& r) {
  return std::any_of(r.cases.begin(), r.cases.end(),
                     [](const CaseResult& c) { return c.outcome == CaseOutcome::Interrupted; });
}

}  // namespace

CalculationResult Calculate(const CalculationInputs& inputs, const CalculationOptions& options) {
  if (options.grid) {
    return CalculateOnGrid(inputs, options);
  }
  if (const std::string problem = options.tolerances.Problem(); !problem.empty()) {
    throw std::invalid_argument(problem);
  }
  const AccurateSettings& held = options.accurate;
  const double vh = FlowScale(inputs, options.model);
  if (const std::string problem = held.Problem(); !problem.empty()) {
    throw std::invalid_argument(problem);
  }
  // Grids solved so far, by strips and steps.
  std::vector<std::pair<GridSize, CalculationResult>> solved;
  // The cases that flowed back on the grid solved last start there on the
  // next (forward flow starts as on a grid of its own, so that its results
  // do not depend on the grids solved before). The two grids of a pair both
  // start from the grid before them, so that their results do not depend
  // on whether they are solved at once or in turn.
  StartFlows starts;
  WorkCounters work;
  // beforeStation is called by one grid's thread at a time, and not once the
  // cancel flag is up: a grid that stops at the flag stops the other at its
  // next station.
  std::mutex stationCallback;
  CalculationOptions o = options;
  if (options.firstCaseOnly) {
    o.afterCase = [](const CaseResult& c) { return !c.adiabatic; };
  }
  if (options.gridThreads > 1 && options.beforeStation) {
    o.beforeStation = [&](const GridSize& g) {
      const std::lock_guard<std::mutex> lock(stationCallback);
      if (options.cancel == nullptr || !options.cancel->load()) options.beforeStation(g);
    };
  }
  const auto find = [&](const GridSize& grid) -> const CalculationResult* {
    for (const auto& [g, r] : solved) {
      if (g == grid) return &r;
    }
    return nullptr;
  };
  struct GridSolve {
    CalculationResult result;
    std::array<std::vector<double>, 2> byFlow;
  };
  const auto onGrid = [&](const GridSize& grid) {
    CalculationOptions on = o;
    on.grid = grid;
    GridSolve s;
    s.result = CalculateOnGrid(inputs, on, starts, &s.byFlow);
    return s;
  };
  const auto keep = [&](const GridSize& grid, GridSolve s) {
    const CalculationResult& r = s.result;
    AddWork(work, r.work);
    for (size_t k = 0; k < 2; ++k) {
      starts.cases[k].reset();
      if (k < r.cases.size() && FlowsBack(r.cases[k])) {
        starts.cases[k] = StartOf(r.cases[k], std::move(s.byFlow[k]));
      }
    }
    solved.emplace_back(grid, std::move(s.result));
  };
  const auto solve = [&](const GridSize& grid) -> CalculationResult {
    if (const CalculationResult* r = find(grid)) return *r;
    keep(grid, onGrid(grid));
    return solved.back().second;
  };
  // Two grids from the same start: the second on a thread of its own when
  // options.gridThreads allows, else after the first.
  const auto solvePair = [&](const GridSize& first, const GridSize& second) {
    const CalculationResult* known[2] = {find(first), find(second)};
    std::optional<GridSolve> results[2];
    std::future<GridSolve> other;
    if (!known[1] && !known[0] && options.gridThreads > 1) {
      other = std::async(std::launch::async, onGrid, second);
    }
    if (!known[0]) results[0] = onGrid(first);
    if (other.valid()) {
      results[1] = other.get();
    } else if (!known[1]) {
      results[1] = onGrid(second);
    }
    std::pair<CalculationResult, CalculationResult> out{known[0] ? *known[0] : results[0]->result,
                                                        known[1] ? *known[1] : results[1]->result};
    if (results[0]) keep(first, std::move(*results[0]));
    if (results[1]) keep(second, std::move(*results[1]));
    return out;
  };
  const auto finish = [&](CalculationResult r) {
    r.work = work;
    return r;
  };
  // The cases held to the tolerances: case 1 alone when only it is wanted.
  const size_t wanted = options.firstCaseOnly ? 1 : 2;
  const auto completed = [&](const CalculationResult& r) {
    return options.firstCaseOnly ? r.cases[0].converged : r.completed();
  };
  GridSize grid{kStartStrips, kStartSteps};
  for (;;) {
    const CalculationResult base = solve(grid);
    if (!completed(base)) {
      return finish(base);
    }
    const GridSize along{grid.strips, grid.steps * 2};
    const GridSize across{grid.strips * 2, grid.steps};
    const bool canRefine = along.steps <= held.maxSteps && across.strips <= held.maxStrips;
    std::string why;
    if (canRefine) {
      // A finer grid cut short by the cancel flag ends the run as
      // interrupted; only one that failed on its own means no estimate.
      const auto [a, c] = solvePair(along, across);
      if (Interrupted(a)) {
        return finish(a);
      }
      if (Interrupted(c)) {
        return finish(c);
      }
      if (completed(a) && completed(c)) {
        // The errors of `base` along the land and across the clearance, in
        // tolerances: Richardson with the order 2, E = 4/3 |f(2) - f(1)|.
        double errorAlong = 0.0, errorAcross = 0.0;
        for (size_t k = 0; k < wanted; ++k) {
          errorAlong =
              std::max(errorAlong, Normalised(a.cases[k], base.cases[k], vh, held) * 4.0 / 3.0);
          errorAcross =
              std::max(errorAcross, Normalised(c.cases[k], base.cases[k], vh, held) * 4.0 / 3.0);
        }
        // The grids solved, cheapest first, with their estimated errors.
        const struct {
          const CalculationResult* result;
          double error;
        } candidates[] = {{&base, errorAlong + errorAcross},
                          {&a, errorAlong / 4.0 + errorAcross},
                          {&c, errorAlong + errorAcross / 4.0}};
        const auto* best = &candidates[0];
        for (const auto& candidate : candidates) {
          if (candidate.error < best->error) best = &candidate;
        }
        for (const auto& candidate : candidates) {
          if (candidate.error <= 1.0) {
            return finish(*candidate.result);
          }
        }
        // Refine the directions whose error is more than half of what is
        // allowed (one of them is).
        const GridSize next{errorAcross > 0.5 ? grid.strips * 2 : grid.strips,
                            errorAlong > 0.5 ? grid.steps * 2 : grid.steps};
        if (next.strips * 2 <= held.maxStrips && next.steps * 2 <= held.maxSteps) {
          grid = next;
          continue;
        }
        // The largest grid: the solved grid of the smallest estimated error,
        // with a warning and its error. The error stated is not the order-2
        // estimate the grid was chosen by but one from the orders the grids
        // show: the grids half as fine as the base in each direction make
        // three in a row with the base and its finer neighbour there.
        const auto [ca, cc] =
            solvePair({grid.strips, grid.steps / 2}, {grid.strips / 2, grid.steps});
        if (Interrupted(ca)) {
          return finish(ca);
        }
        if (Interrupted(cc)) {
          return finish(cc);
        }
        // Without the coarser grids (one did not complete) each direction
        // has only its finer difference, and no order.
        const bool coarser = completed(ca) && completed(cc);
        double errors[3] = {0.0, 0.0, 0.0};  // of base, a and c, as candidates
        for (size_t k = 0; k < wanted; ++k) {
          const CaseResult& at = base.cases[k];
          const auto along2 = Differences(base.cases[k], a.cases[k], at, vh, held);
          const auto across2 = Differences(base.cases[k], c.cases[k], at, vh, held);
          const auto along1 =
              coarser ? Differences(ca.cases[k], base.cases[k], at, vh, held) : along2;
          const auto across1 =
              coarser ? Differences(cc.cases[k], base.cases[k], at, vh, held) : across2;
          for (size_t i = 0; i < along2.size(); ++i) {
            const DirectionError e1 = ErrorInDirection(along1[i], along2[i]);
            const DirectionError e2 = ErrorInDirection(across1[i], across2[i]);
            errors[0] = std::max(errors[0], e1.middle + e2.middle);
            errors[1] = std::max(errors[1], e1.fine + e2.middle);
            errors[2] = std::max(errors[2], e1.middle + e2.fine);
          }
        }
        const double stated = errors[best - candidates];
        CalculationResult r = *best->result;
        for (size_t at = 0; at < wanted; ++at) {
          CaseResult& k = r.cases[at];
          MeasuredText text;
          text << "the grid could not be refined beyond " << k.grid.text()
               << ": its estimated error is " << ErrorText(stated)
               << " times the tolerance (leakage flow " << ErrorText(held.flowTolerance)
               << " relative, temperatures "
               << Measured(held.temperatureTolerance, MeasuredQuantity::TemperatureDifference, 2)
               << ")";
          CaseWarning w;
          w.code = "grid_tolerance";
          w.measured = text.TakeSpans();
          w.message = text.TakeText();
          k.warnings.push_back(std::move(w));
        }
        return finish(std::move(r));
      }
      why = "a finer grid did not complete";
    } else {
      why = "the grid is the largest";
    }
    CalculationResult r = base;
    for (size_t at = 0; at < wanted; ++at) {
      CaseResult& k = r.cases[at];
      k.warnings.push_back(
          {"grid_tolerance",
           "the error of the " + k.grid.text() + " grid could not be estimated: " + why, 0, 0,
           false});
    }
    return finish(std::move(r));
  }
}

}  // namespace flightleak::accurate

namespace flightleak {

std::string AccurateSettings::Problem() const {
  const auto bad = [](double v) { return !(v > 0.0) || !std::isfinite(v); };
  if (bad(flowTolerance)) return "the grid's leakage-flow tolerance must be positive";
  if (bad(flowFloor)) return "the grid's leakage-flow floor must be positive";
  if (bad(temperatureTolerance)) return "the grid's temperature tolerance must be positive";
  if (bad(cupFlow)) return "the grid's mixing-cup flow must be positive";
  if (maxStrips < accurate::kStartStrips || maxStrips > kMaxStrips) {
    return "the grid's largest strips must be from " + std::to_string(accurate::kStartStrips) +
           " to " + std::to_string(kMaxStrips) + ", not " + std::to_string(maxStrips);
  }
  if (maxSteps < accurate::kStartSteps || maxSteps > kMaxSteps) {
    return "the grid's largest steps must be from " + std::to_string(accurate::kStartSteps) +
           " to " + std::to_string(kMaxSteps) + ", not " + std::to_string(maxSteps);
  }
  return {};
}

}  // namespace flightleak
