#include "solver/accurate/AccurateMethod.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "solver/FloatingPointFault.h"
#include "solver/accurate/FlowCurve.h"

namespace flightleak::accurate {

namespace {

using std::size_t;

// Why a march or a station solve stopped short.
enum class Status { Ok, OutsideModel, NotConverged };

struct Failure {
  Status status = Status::Ok;
  std::string reason;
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
  std::vector<double> xi;       // graded distances from the inflow end, cm
  const std::atomic<bool>* cancel = nullptr;
};

void SetUpProblem(Problem& p, const CalculationInputs& in, const GridSize& grid) {
  p.H = in.clearance;
  p.L = in.flightWidth / std::sin(0.30817278602463877);
  p.V = std::numbers::pi * in.screwSpeed * in.barrelDiameter / 60.0;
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
  // u_k = h (g_0/2 + g_1 + ... + g_{k-1} + g_k/2); flow = h (u_0/2 + u_1 +
  // ... + u_{n-1} + u_n/2). Both are linear in the shear rates.
  p.wBarrel.assign(static_cast<size_t>(n + 1), p.h);
  p.wBarrel.front() = p.wBarrel.back() = 0.5 * p.h;
  p.wFlow.assign(static_cast<size_t>(n + 1), 0.0);
  for (int k = 1; k <= n; ++k) {
    const double ck = (k == n ? 0.5 : 1.0) * p.h;
    for (int j = 0; j <= k; ++j) {
      const double du = (j == 0 || j == k ? 0.5 : 1.0) * p.h;
      p.wFlow[static_cast<size_t>(j)] += ck * du;
    }
  }
  p.xi.assign(static_cast<size_t>(p.steps + 1), 0.0);
  for (int i = 0; i <= p.steps; ++i) {
    p.xi[static_cast<size_t>(i)] = p.L * std::pow(static_cast<double>(i) / p.steps, kGrading);
  }
  p.xi.back() = p.L;
}

// The profiles across the clearance at one station.
struct StationSolution {
  double wallStress = 0, gradient = 0;  // gf/cm2, gf/cm2 per cm
  std::vector<double> stress, rate, viscosity, slope, byTemperature, velocity;
  void Resize(size_t nodes) {
    byTemperature.resize(nodes);
    stress.resize(nodes);
    rate.resize(nodes);
    viscosity.resize(nodes);
    slope.resize(nodes);
    velocity.resize(nodes);
  }
};

std::string StressText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// Shear rates, viscosities and slopes for a trial (wall stress, gradient);
// false, with the reason, when a node's stress is off the flow curve.
bool EvaluateProfile(const Problem& p, const std::vector<double>& T, double tw, double G,
                     StationSolution& s, Failure& failure) {
  const size_t nodes = p.y.size();
  for (size_t j = 0; j < nodes; ++j) {
    const double tau = tw + G * p.y[j];
    FlowPoint fp;
    const FlowStatus st = p.curve.At(tau, T[j], fp);
    if (st != FlowStatus::Ok) {
      failure.status = Status::OutsideModel;
      switch (st) {
        case FlowStatus::BeyondMaximum:
          failure.reason = "a shear stress of " + StressText(std::fabs(tau)) +
                           " gf/cm2 is beyond the maximum of the flow curve (" +
                           StressText(p.curve.MaxStress(T[j])) + " gf/cm2 at " + StressText(T[j]) +
                           " degC)";
          break;
        case FlowStatus::BelowMinimum:
          failure.reason = "a shear stress of " + StressText(std::fabs(tau)) +
                           " gf/cm2 is below the minimum of the flow curve at " + StressText(T[j]) +
                           " degC";
          break;
        default:
          failure.reason =
              "the flow curve does not rise at " + StressText(T[j]) + " degC (1 + a1 + a12 T <= 0)";
          break;
      }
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
  s.velocity[0] = 0.0;
  for (size_t j = 1; j < nodes; ++j) {
    s.velocity[j] = s.velocity[j - 1] + 0.5 * p.h * (s.rate[j - 1] + s.rate[j]);
  }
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

void ThrowIfCancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
    throw CalculationInterrupted();
  }
}

// The viscosity of the drag flow (shear rate V/H) at the melt temperature,
// gf.s/cm2.
double DragViscosity(const Problem& p) {
  const ViscosityCoefficients& c = p.curve.coefficients();
  const double Lr = std::log(p.V / p.H);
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
}

struct Marcher {
  const Problem& p;
  size_t nodes;
  StationSolution station;
  std::vector<double> guess, prev, prev2, lower, diag, upper, rhs;
  std::vector<double> residual, u1, u2, v1, v2, diagNewton, convection;
  static constexpr int kFreezePass = 6;
  std::vector<double> tauW, grad;  // by march index

  explicit Marcher(const Problem& problem)
      : p(problem), nodes(static_cast<size_t>(problem.strips + 1)) {
    station.Resize(nodes);
    guess.resize(nodes);
    prev.resize(nodes);
    prev2.resize(nodes);
    lower.resize(nodes);
    diag.resize(nodes);
    upper.resize(nodes);
    rhs.resize(nodes);
    residual.resize(nodes);
    u1.resize(nodes);
    u2.resize(nodes);
    v1.resize(nodes);
    v2.resize(nodes);
    diagNewton.resize(nodes);
    convection.resize(nodes);
  }

  // The march at leakage flow q; fills `out`. `start` holds the station
  // unknowns to start the first station from (updated to what it found).
  Failure March(double q, LandSolution& out, StationSolution& start) {
    const bool forward = q >= 0.0;
    const int n = p.steps;
    out.Resize(static_cast<int>(nodes), n + 1);
    const double sign = forward ? 1.0 : -1.0;
    const double tolT = 1e-12 * (std::fabs(p.meltTemp) + std::fabs(p.barrelTemp) + 1.0);
    Failure failure;
    station.wallStress = start.wallStress;
    station.gradient = start.gradient;
    std::fill(prev.begin(), prev.end(), p.meltTemp);
    std::fill(prev2.begin(), prev2.end(), p.meltTemp);
    auto store = [&](int i, const std::vector<double>& T) {
      const int at = forward ? i : n - i;
      const double xi = p.xi[static_cast<size_t>(i)];
      out.x[static_cast<size_t>(at)] = forward ? xi : p.L - xi;
      if (!forward && i == n) out.x[static_cast<size_t>(at)] = 0.0;
      out.gradient[static_cast<size_t>(at)] = station.gradient;
      std::copy(T.begin(), T.end(), out.Row(out.T, at));
      std::copy(station.velocity.begin(), station.velocity.end(), out.Row(out.u, at));
      std::copy(station.rate.begin(), station.rate.end(), out.Row(out.rate, at));
      std::copy(station.viscosity.begin(), station.viscosity.end(), out.Row(out.viscosity, at));
    };
    const size_t first = p.adiabatic ? 0 : 1;
    const size_t last = nodes - 2;
    const double K = p.k / (p.h * p.h);
    // Station 0 is the inflow: the melt temperature across the clearance.
    ThrowIfCancelled(p.cancel);
    if (!SolveStation(p, prev, q, station, failure)) {
      return failure;
    }
    CheckFloatingPoint("the accurate method's station solve", station.gradient);
    start.wallStress = station.wallStress;
    start.gradient = station.gradient;
    store(0, prev);
    for (int i = 1; i <= n; ++i) {
      ThrowIfCancelled(p.cancel);
      const size_t at = static_cast<size_t>(i);
      const double step = p.xi[at] - p.xi[at - 1];
      double b0 = 1.0, b1 = -1.0, b2 = 0.0;  // backward Euler on the first step
      if (i == 1) {
        guess = prev;
      } else {
        const double w = step / (p.xi[at - 1] - p.xi[at - 2]);
        b0 = (1.0 + 2.0 * w) / (1.0 + w);
        b1 = -(1.0 + w);
        b2 = w * w / (1.0 + w);
        for (size_t j = 0; j < nodes; ++j) {
          guess[j] = prev[j] + w * (prev[j] - prev2[j]);
        }
      }
      guess.back() = p.barrelTemp;
      if (!p.adiabatic) guess.front() = p.barrelTemp;
      bool settled = false;
      // The Newton update is damped while it does not shrink: a layer whose
      // velocity is near zero switches its convection on and off.
      double relax = 1.0, lastChange = HUGE_VAL;
      for (int pass = 0; pass < 400; ++pass) {
        if (!SolveStation(p, guess, q, station, failure)) {
          return failure;
        }
        // The step's equations A T = S(T) + c, with the convection
        // coefficients of this pass, solved for T by Newton's method: the
        // heating depends on T at each node directly (at fixed stress) and
        // through the station's wall stress and gradient (a rank-2 term,
        // taken in by the Sherman-Morrison-Woodbury formula).
        double m11 = 0, m12 = 0, m21 = 0, m22 = 0;
        for (size_t j = 0; j < nodes; ++j) {
          const double gs = station.slope[j];
          m11 += p.wBarrel[j] * gs;
          m12 += p.wBarrel[j] * gs * p.y[j];
          m21 += p.wFlow[j] * gs;
          m22 += p.wFlow[j] * gs * p.y[j];
        }
        const double det = m11 * m22 - m12 * m21;
        for (size_t j = first; j <= last; ++j) {
          // Convection only by a layer that moves along the march. A layer
          // whose velocity is near zero can switch its convection on and
          // off from pass to pass; after kFreezePass passes the coefficients
          // are kept, so that the heating's Newton iteration settles.
          if (pass < kFreezePass) {
            convection[j] = p.rhoC * std::max(sign * station.velocity[j], 0.0) / step;
          }
          const double a = convection[j];
          const double tau = station.stress[j];
          const double heat = kHeatEquivalent * tau * station.rate[j];
          lower[j] = -K;
          upper[j] = -K;
          diag[j] = a * b0 + 2.0 * K;
          rhs[j] = heat - a * (b1 * prev[j] + b2 * prev2[j]);
          // d heat / d stress, and the node's shear-rate change with T.
          const double dHeat = kHeatEquivalent * (station.rate[j] + tau * station.slope[j]);
          const double gT = station.byTemperature[j];
          u1[j] = dHeat;
          u2[j] = dHeat * p.y[j];
          // M^-1 (wBarrel gT, wFlow gT)
          const double r1 = p.wBarrel[j] * gT, r2 = p.wFlow[j] * gT;
          v1[j] = (m22 * r1 - m12 * r2) / det;
          v2[j] = (m11 * r2 - m21 * r1) / det;
          diagNewton[j] = -kHeatEquivalent * tau * gT;
        }
        if (p.adiabatic) {
          upper[0] = -2.0 * K;  // the half cell at the flight
        } else {
          rhs[first] += K * p.barrelTemp;
        }
        rhs[last] += K * p.barrelTemp;
        // Residual r = S + c - A T at the present temperatures.
        for (size_t j = first; j <= last; ++j) {
          double product = diag[j] * guess[j];
          if (j > first) product += lower[j] * guess[j - 1];
          if (j < last) product += upper[j] * guess[j + 1];
          residual[j] = rhs[j] - product;
          diag[j] += diagNewton[j];
        }
        SolveFactored(lower, diag, upper, first, last, {&residual, &u1, &u2});
        double s11 = 1.0, s12 = 0.0, s21 = 0.0, s22 = 1.0, t1 = 0.0, t2 = 0.0;
        for (size_t j = first; j <= last; ++j) {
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
        double change = 0.0;
        for (size_t j = first; j <= last; ++j) {
          residual[j] -= u1[j] * c1 + u2[j] * c2;
          change = std::max(change, std::fabs(residual[j]));
        }
        // A damped step of `relax` leaves (1 - relax) of the last update to
        // make; less progress than half of what it took means damp more.
        if (change > (1.0 - 0.5 * relax) * lastChange) {
          relax = std::max(relax * 0.5, 1.0 / 1024.0);
        } else if (change < 0.25 * lastChange) {
          relax = std::min(relax * 2.0, 1.0);
        }
        lastChange = change;
        for (size_t j = first; j <= last; ++j) {
          guess[j] += relax * residual[j];
        }
        CheckFloatingPoint("the accurate method's energy step", change);
        if (change <= tolT) {
          settled = true;
          break;
        }
      }
      if (!settled) {
        return {Status::NotConverged, "the temperatures of a step along the land did not settle"};
      }
      // The profiles of the settled temperatures.
      if (!SolveStation(p, guess, q, station, failure)) {
        return failure;
      }
      CheckFloatingPoint("the accurate method's station solve", station.gradient);
      store(i, guess);
      prev2.swap(prev);
      prev = guess;
    }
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

// Fills the summary and the report tables of a completed case from its land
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
  std::vector<double> cup(static_cast<size_t>(land.stations));
  for (int i = 0; i < land.stations; ++i) {
    cup[static_cast<size_t>(i)] = MixingCup(p, land.Row(land.T, i), land.Row(land.u, i));
  }
  c.exitMixingCupTemp = cup.back();

  // The report positions: 41 stations at the standard method's x (its step
  // added up from the entry), 21 nodes at equal spacing.
  const GridSize report;
  const double stepX = p.L / report.steps;
  double x = 0.0;
  int interval = 0;
  for (int k = 1; k <= report.stations(); ++k) {
    const double at = std::min(x, p.L);
    while (interval + 2 < land.stations && land.x[static_cast<size_t>(interval + 1)] < at) {
      ++interval;
    }
    const double x0 = land.x[static_cast<size_t>(interval)];
    const double x1 = land.x[static_cast<size_t>(interval + 1)];
    const double t = std::clamp((at - x0) / (x1 - x0), 0.0, 1.0);
    const size_t i0 = static_cast<size_t>(interval);
    const size_t i1 = i0 + 1;
    auto along = [&](const std::vector<double>& v) { return v[i0] + t * (v[i1] - v[i0]); };
    c.stationX[k] = x;
    c.stationPressure[k] = along(land.pressure) / 1000.0;
    c.mixingCupTemp[k] = along(cup);
    for (int r = 1; r <= report.nodes(); ++r) {
      const int scaled = (r - 1) * p.strips;
      const int j0 = std::min(scaled / report.strips, p.strips - 1);
      const double s = static_cast<double>(scaled) / report.strips - j0;
      auto value = [&](const std::vector<double>& v) {
        const double* a = land.Row(v, interval);
        const double* b = land.Row(v, interval + 1);
        const double left = a[j0] + s * (a[j0 + 1] - a[j0]);
        const double right = b[j0] + s * (b[j0 + 1] - b[j0]);
        return left + t * (right - left);
      };
      c.temperature(r, k) = value(land.T);
      c.velocity(r, k) = value(land.u);
      c.shearRate(r, k) = value(land.rate);
      c.viscosity(r, k) = value(land.viscosity);
    }
    x += stepX;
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
                     const CalculationOptions& options, double& q0) {
  CaseResult c;
  c.adiabatic = p.adiabatic;
  c.grid = options.grid;
  const int limit = std::clamp(options.maxMarches, kMinMarchLimit, kMaxMarchLimit);
  const double backPressure = in.backPressure * 1000.0;  // gf/cm2
  const double qDrag = p.V * p.H / 2.0;

  Marcher marcher(p);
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
    t.failure = marcher.March(q, work, first);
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
  auto finish = [&](CaseOutcome outcome, const std::string& reason, double q) {
    c.outcome = outcome;
    c.converged = outcome == CaseOutcome::Completed;
    c.marches = marches;
    c.detail = reason;
    if (outcome == CaseOutcome::NotConverged) c.notConvergedReason = reason;
    if (outcome != CaseOutcome::OutsideModel) c.leakageFlow = q;
    return c;
  };
  auto failed = [&](const Trial& t) {
    return finish(t.failure.status == Status::OutsideModel ? CaseOutcome::OutsideModel
                                                           : CaseOutcome::NotConverged,
                  t.failure.reason, t.q);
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
      return finish(CaseOutcome::NotConverged,
                    "the leakage flow did not meet the back pressure within " +
                        std::to_string(limit) + " marches",
                    a.q);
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
  // A bracket across zero net flow: the march changes direction there, and
  // the exit pressure may jump. Look just either side of zero first.
  if ((a.q > 0.0) != (b.q > 0.0) && a.ok && b.ok && marches + 2 <= limit) {
    const double epsilon = 1e-9 * qDrag;
    const Trial plus = evaluate(epsilon);
    const Trial minus = evaluate(-epsilon);
    if (plus.ok && minus.ok && (plus.f > 0) != (minus.f > 0)) {
      return finish(CaseOutcome::NotConverged,
                    "the back pressure is met only at a net flow of zero, where the exit "
                    "pressure of a march in one direction jumps (from " +
                        StressText((std::min(plus.f, minus.f) + backPressure) / 1000.0) + " to " +
                        StressText((std::max(plus.f, minus.f) + backPressure) / 1000.0) +
                        " kgf/cm2)",
                    0.0);
    }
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
      return finish(
          CaseOutcome::NotConverged,
          "the exit pressure jumps at a leakage flow of " + StressText(b.q) + " cm3/s per cm", b.q);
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
    a = b;
    if (marches >= limit) {
      return finish(CaseOutcome::NotConverged,
                    "the leakage flow did not meet the back pressure within " +
                        std::to_string(limit) + " marches",
                    b.q);
    }
    b = evaluate(b.q + (std::fabs(d) > tol1 ? d : (xm > 0 ? tol1 : -tol1)));
  }
  // `best` holds the march with the smallest residual, which is b's.
  q0 = b.q;
  FillResult(p, best, c);
  return finish(CaseOutcome::Completed, {}, b.q);
}

}  // namespace

CalculationResult Calculate(const CalculationInputs& inputs, const CalculationOptions& options) {
  if (const std::string problem = GridSizeProblem(options.grid); !problem.empty()) {
    throw std::invalid_argument(problem);
  }
  if (const std::string problem = options.tolerances.Problem(); !problem.empty()) {
    throw std::invalid_argument(problem);
  }
  CalculationResult result;
  result.cases.reserve(2);
  Problem p(inputs);
  p.cancel = options.cancel;
  double q = 0.0;
  bool previousFailed = false;
  for (const bool adiabatic : {true, false}) {
    if (previousFailed) {
      CaseResult skipped;
      skipped.adiabatic = adiabatic;
      skipped.outcome = CaseOutcome::NotRun;
      skipped.grid = options.grid;
      skipped.detail = "not calculated: case 1 did not complete";
      result.cases.push_back(std::move(skipped));
      continue;
    }
    CaseResult c;
    c.adiabatic = adiabatic;
    c.grid = options.grid;
    try {
      ClearFloatingPointFaults();
      SetUpProblem(p, inputs, options.grid);
      p.dragStress = DragViscosity(p) * p.V / p.H;
      p.adiabatic = adiabatic;
      CheckFloatingPoint("the accurate method's set-up", p.V);
      if (adiabatic) {
        // The Newtonian leakage flow with the drag flow's viscosity.
        q = p.V * p.H / 2.0 -
            inputs.backPressure * 1000.0 * p.H * p.H * p.H / (12.0 * DragViscosity(p) * p.L);
      }
      c = SolveCase(p, inputs, options, q);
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
    result.cases.push_back(std::move(c));
    previousFailed = !result.cases.back().converged;
  }
  return result;
}

}  // namespace flightleak::accurate
