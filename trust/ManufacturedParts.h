// What the manufactured solutions of both models of the clearance
// (trust/Manufactured.h, trust/HelicalManufactured.h) share: the quadrature,
// the chosen temperature field, the rising branch of the flow curve, the
// cache of profiles and the damped Newton iteration that settles a profile.
// Internal to trust/.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "solver/Calculation.h"

namespace flightleak::manufactured {

constexpr double kPi = std::numbers::pi;
constexpr int kPanelsAcross = 960;
constexpr int kPanelsAlong = 16;

// 4-point Gauss-Legendre rule on [-1, 1].
constexpr std::array<double, 4> kNodes{-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                       0.8611363115940526};
constexpr std::array<double, 4> kWeights{0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                         0.3478548451374538};

// f(y, weight) at the rule's points on [a, b].
template <class F>
void GaussPoints(double a, double b, F&& f) {
  for (std::size_t q = 0; q < kNodes.size(); ++q) {
    f(0.5 * (a + b) + 0.5 * (b - a) * kNodes[q], 0.5 * (b - a) * kWeights[q]);
  }
}

// f(x, weight) at the rule's points on kPanelsAlong panels over [0, length].
template <class F>
void AlongLand(double length, F&& f) {
  const double panel = length / kPanelsAlong;
  for (int k = 0; k < kPanelsAlong; ++k) {
    for (std::size_t q = 0; q < kNodes.size(); ++q) {
      f(panel * (k + 0.5 + 0.5 * kNodes[q]), 0.5 * panel * kWeights[q]);
    }
  }
}

// kPanelsAcross equal panels across [0, h]: their ends.
inline std::vector<double> UniformPanelEnds(double h) {
  std::vector<double> ends;
  for (int k = 0; k <= kPanelsAcross; ++k) {
    ends.push_back(h * k / kPanelsAcross);
  }
  ends.back() = h;
  return ends;
}

// The panel of `ends` that holds y (the first or last one outside them).
inline std::size_t PanelAt(const std::vector<double>& ends, double y) {
  const auto upper = std::upper_bound(ends.begin(), ends.end(), y);
  const std::size_t k =
      upper == ends.begin() ? 0 : static_cast<std::size_t>(upper - ends.begin()) - 1;
  return std::min(k, ends.size() - 2);
}

// The mixing-cup temperature across the panels `ends`: int u T dy / int u dy.
template <class Velocity, class Temperature>
double MixingCup(const std::vector<double>& ends, Velocity&& velocity, Temperature&& temperature) {
  double weighted = 0.0, weights = 0.0;
  for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
    GaussPoints(ends[k], ends[k + 1], [&](double y, double w) {
      const double u = velocity(y);
      weighted += w * u * temperature(y);
      weights += w * u;
    });
  }
  return weighted / weights;
}

// The chosen temperature T*(x, y) = T0 + A s(x) sin^2(pi y / H), x from the
// land's entry (0..L), y from the flight (0..H): s(x) = sin(pi x / (2 L)), or
// sin^2(pi x / L) with flat ends.
class TemperatureField {
 public:
  TemperatureField() = default;
  TemperatureField(double t0, double amplitude, double clearance, double landLength, bool flatEnds)
      : t0_(t0),
        amplitude_(amplitude),
        clearance_(clearance),
        wave_((flatEnds ? 1.0 : 0.5) * kPi / landLength),
        flatEnds_(flatEnds) {}

  double At(double x, double y) const {
    const double across = std::sin(kPi * y / clearance_);
    return t0_ + amplitude_ * Along(x) * (across * across);
  }
  double SlopeAlong(double x, double y) const {  // dT*/dx
    const double across = std::sin(kPi * y / clearance_);
    return amplitude_ * AlongSlope(x) * (across * across);
  }
  double CurvatureAcross(double x, double y) const {  // d2T*/dy2
    const double h = clearance_;
    return amplitude_ * Along(x) * 2.0 * (kPi / h) * (kPi / h) * std::cos(2.0 * kPi * y / h);
  }

 private:
  double Along(double x) const {
    const double s = std::sin(wave_ * x);
    return flatEnds_ ? s * s : s;
  }
  double AlongSlope(double x) const {
    return flatEnds_ ? wave_ * std::sin(2.0 * wave_ * x) : wave_ * std::cos(wave_ * x);
  }

  double t0_ = 0.0, amplitude_ = 0.0, clearance_ = 0.0;
  double wave_ = 0.0;  // 1/cm
  bool flatEnds_ = false;
};

// The shear rate (> 0) that carries a stress of `magnitude` (> 0) at
// `temperature`: ln eta + ln g - ln |tau| = c0 + c1 L + a11 L^2 with L = ln g,
// a quadratic whose root on the rising branch (slope c1 + 2 a11 L > 0) is
// taken, in long double. Throws std::domain_error beyond the flow curve's
// maximum.
inline double RisingShearRate(const ViscosityCoefficients& a, double magnitude,
                              double temperature) {
  using ld = long double;
  const ld t = temperature;
  const ld c0 = a.a0 + a.a2 * t + a.a22 * t * t - std::log(static_cast<ld>(magnitude));
  const ld c1 = 1.0L + a.a1 + a.a12 * t;
  const ld discriminant = c1 * c1 - 4.0L * a.a11 * c0;
  if (!(discriminant >= 0.0L) || !(c1 + std::sqrt(discriminant) > 0.0L)) {
    throw std::domain_error("the manufactured flow needs a stress beyond the flow curve's maximum");
  }
  return static_cast<double>(std::exp(-2.0L * c0 / (c1 + std::sqrt(discriminant))));
}

// The viscosity of the model at ln(shear rate) `logRate` and `temperature`.
inline double ViscosityAt(const ViscosityCoefficients& c, double logRate, double temperature) {
  const double l = logRate, t = temperature;
  return std::exp(c.a0 + c.a1 * l + c.a11 * l * l + c.a2 * t + c.a22 * t * t + c.a12 * l * t);
}

// Damped Newton iteration from z: integrate(z) gives the trial's integrals,
// misfit(integrals) its scaled residual, step(integrals) the full Newton
// step. Each step is halved until it lowers the misfit (a trial beyond the
// flow curve counts as no lower); stops at a misfit of 1e-14 or when no step
// lowers it (round-off), and throws std::domain_error when it does not
// settle within 100 steps or to 1e-10.
template <std::size_t N, class Integrate, class Misfit, class Step>
std::array<double, N> Settle(std::array<double, N> z, Integrate&& integrate, Misfit&& misfit,
                             Step&& step) {
  auto at = integrate(z);
  double residual = misfit(at);
  for (int iteration = 0; residual > 1e-14; ++iteration) {
    if (iteration >= 100) {
      throw std::domain_error("the manufactured flow did not settle");
    }
    const std::array<double, N> dz = step(at);
    bool improved = false;
    for (double length = 1.0; length > 1e-6; length /= 2.0) {
      try {
        std::array<double, N> t{};
        for (std::size_t k = 0; k < N; ++k) t[k] = z[k] + length * dz[k];
        const auto trial = integrate(t);
        const double m = misfit(trial);
        if (m < residual) {
          z = t;
          at = trial;
          residual = m;
          improved = true;
          break;
        }
      } catch (const std::domain_error&) {
        // beyond the flow curve: a shorter step
      }
    }
    if (!improved) {
      break;  // round-off: no step lowers the misfit any more
    }
  }
  if (residual > 1e-10) {
    throw std::domain_error("the manufactured flow did not settle");
  }
  return z;
}

// The profiles solved so far, by position along the land; a new one starts
// from the nearest solved one. Guarded: one cache may serve several threads.
template <class Profile>
class ProfileCache {
 public:
  // The profile at x: solve(x, start) on first use (start the nearest solved
  // profile, or null), then kept.
  template <class Solve>
  const Profile& At(double x, Solve&& solve) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = profiles_.find(x);
    if (found != profiles_.end()) {
      return found->second;
    }
    const Profile* start = nullptr;
    auto next = profiles_.lower_bound(x);
    if (next != profiles_.end()) {
      start = &next->second;
    }
    if (next != profiles_.begin()) {
      auto before = std::prev(next);
      if (start == nullptr || x - before->first < next->first - x) {
        start = &before->second;
      }
    }
    return profiles_.emplace(x, solve(x, start)).first->second;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::map<double, Profile> profiles_;
};

}  // namespace flightleak::manufactured
