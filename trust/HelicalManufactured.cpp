/*
 * Builds a melt flow that fits a temperature field chosen in closed form, so that a numerical
 * method can be checked against known answers. The constructor sets the speeds, gradients and wave
 * number, then integrates solved profiles over the land to get the back pressure, the mean
 * along-flight flux and the exit mixing-cup temperature. ProfileAt has SolveProfile solve a
 * position on first request and keeps the result in a locked map, which the velocities and the
 * heat source read later. Whatever the solve reads must be set before the first ProfileAt call,
 * since a kept profile is not solved again.
 */
#include "trust/HelicalManufactured.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "solver/Geometry.h"

namespace flightleak {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kPanelsAcross = 960;
constexpr int kPanelsAlong = 16;

// Nodes and weights are for the interval [-1, 1], where the weights sum to 2. That is why each use
// scales both by half the panel width: on a panel from 0 to 1 the first node lands at 0.5 - 0.5 *
// 0.8611 = 0.0694.
constexpr std::array<double, 4> kNodes{-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                       0.8611363115940526};
constexpr std::array<double, 4> kWeights{0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                         0.3478548451374538};

// The integrals of one trial across the clearance: u(H), int u dy, w(H), and
// their derivatives by (tau_n0, G_n, tau_s0), row by row.
struct Integrals {
  std::array<double, 3> value{};
  std::array<std::array<double, 3>, 3> by{};
};

// Solves a x = b (3 x 3) by Cramer's rule in long double.
std::array<double, 3> Solve3(const std::array<std::array<double, 3>, 3>& a,
                             const std::array<double, 3>& b) {
  using ld = long double;
  const auto det = [](const std::array<std::array<ld, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  std::array<std::array<ld, 3>, 3> m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = a[r][c];
  }
  const ld d = det(m);
  // Written as a negated comparison so that a NaN determinant is rejected along with a zero one.
  if (!(std::fabs(d) > 0.0L)) {
    throw std::domain_error("the manufactured flow is singular");
  }
  std::array<double, 3> x{};
  for (int c = 0; c < 3; ++c) {
    std::array<std::array<ld, 3>, 3> mc = m;
    // Each unknown takes a fresh copy of the matrix with its own column replaced by b, so the
    // replacements do not build up.
    for (int r = 0; r < 3; ++r) mc[r][c] = b[r];
    x[c] = static_cast<double>(det(mc) / d);
  }
  return x;
}

}  // namespace

HelicalManufacturedSolution::HelicalManufacturedSolution(const CalculationInputs& base,
                                                         double leakageFlow, double amplitude,
                                                         ManufacturedShape shape)
    : inputs_(base), leakageFlow_(leakageFlow), amplitude_(amplitude) {
  // The chosen field equals the melt temperature at both walls, so the barrel has to be at that
  // temperature too.
  inputs_.barrelTemp = inputs_.meltTemp;
  landLength_ = inputs_.flightWidth;
  flatEnds_ = shape == ManufacturedShape::BackToMeltAtExit;
  // The squared sine needs a half period over the land to return to zero at the exit, the plain
  // sine a quarter period to peak there.
  wave_ = (flatEnds_ ? 1.0 : 0.5) * kPi / landLength_;
  const double v = BarrelSpeed(inputs_);
  const double theta = HelixAngleRadians(inputs_);
  acrossSpeed_ = v * std::sin(theta);
  alongSpeed_ = v * std::cos(theta);
  // Converts kgf to gf, the unit of the stresses; the back pressure below is divided by 1000 to go
  // the other way.
  alongGradient_ = inputs_.downChannelGradient * 1000.0;
  if (!(landLength_ > 0.0) || !(inputs_.clearance > 0.0) || !(acrossSpeed_ > 0.0)) {
    throw std::domain_error("the manufactured problem needs a land, a clearance and a speed");
  }
  // The pressure rise across the land and the mean along-flight flux.
  double rise = 0.0, along = 0.0;
  const double panel = landLength_ / kPanelsAlong;
  for (int k = 0; k < kPanelsAlong; ++k) {
    for (std::size_t q = 0; q < kNodes.size(); ++q) {
      const double n = panel * (k + 0.5 + 0.5 * kNodes[q]);
      // The reference stays valid while later calls add profiles, because inserting into a
      // std::map does not move its existing elements.
      const HelicalManufacturedProfile& p = ProfileAt(n);
      rise += 0.5 * panel * kWeights[q] * p.gradient;
      along += 0.5 * panel * kWeights[q] * p.alongFlux;
    }
  }
  inputs_.backPressure = rise / 1000.0;
  alongFlight_ = along / landLength_;
  // The exit mixing-cup temperature: int u T* dy / int u dy at n = e.
  const HelicalManufacturedProfile& exit = ProfileAt(landLength_);
  double weighted = 0.0, weights = 0.0;
  for (std::size_t k = 0; k + 1 < exit.panelEnds.size(); ++k) {
    const double a = exit.panelEnds[k], b = exit.panelEnds[k + 1];
    for (std::size_t q = 0; q < kNodes.size(); ++q) {
      const double y = 0.5 * (a + b) + 0.5 * (b - a) * kNodes[q];
      const double u = VelocityFrom(exit, landLength_, y, 0);
      weighted += 0.5 * (b - a) * kWeights[q] * u * Temperature(landLength_, y);
      weights += 0.5 * (b - a) * kWeights[q] * u;
    }
  }
  // With flat ends the field is back at the melt temperature at the exit, so this ratio reduces to
  // that temperature apart from rounding.
  exitMixing_ = weighted / weights;
}

double HelicalManufacturedSolution::Along(double n) const {
  const double s = std::sin(wave_ * n);
  return flatEnds_ ? s * s : s;
}

// The derivative of Along: for the squared sine, 2 sin(a) cos(a) is folded into sin(2a), which is
// zero at both ends of the land. Any change to Along must be matched here, or the heat source no
// longer belongs to the field.
double HelicalManufacturedSolution::AlongSlope(double n) const {
  return flatEnds_ ? wave_ * std::sin(2.0 * wave_ * n) : wave_ * std::cos(wave_ * n);
}

double HelicalManufacturedSolution::Temperature(double n, double y) const {
  const double across = std::sin(kPi * y / inputs_.clearance);
  return inputs_.meltTemp + amplitude_ * Along(n) * (across * across);
}

// The shear rate (> 0) carrying the stress magnitude at the temperature: the
// root of a11 L^2 + c1 L + c0 = 0 (L = ln rate) on the rising branch.
double HelicalManufacturedSolution::ShearRateFor(double magnitude, double temperature) const {
  // The logarithm below has no finite value at zero stress, and the rate there is simply zero.
  if (magnitude == 0.0) {
    return 0.0;
  }
  using ld = long double;
  const ViscosityCoefficients& a = inputs_.viscosity;
  const ld t = temperature;
  const ld c0 = a.a0 + a.a2 * t + a.a22 * t * t - std::log(static_cast<ld>(magnitude));
  const ld c1 = 1.0L + a.a1 + a.a12 * t;
  const ld discriminant = c1 * c1 - 4.0L * a.a11 * c0;
  // A negative discriminant means that no shear rate gives this stress at this temperature. The
  // second test keeps the denominator below positive, and the negated form of both also rejects
  // NaN.
  if (!(discriminant >= 0.0L) || !(c1 + std::sqrt(discriminant) > 0.0L)) {
    throw std::domain_error("the manufactured flow needs a stress beyond the flow curve's maximum");
  }
  // This form of the quadratic root stays valid when a11 is 0, where it becomes L = -c0 / c1, and
  // avoids subtracting nearly equal numbers when a11 is small. With a1, a11 and a12 all 0 it gives
  // rate = stress / viscosity.
  return static_cast<double>(std::exp(-2.0L * c0 / (c1 + std::sqrt(discriminant))));
}

// Finds the three stress unknowns by Newton's method with step halving, then tabulates both
// velocities at the panel ends for VelocityFrom. `start` may be null; otherwise its stresses serve
// as the first guess. It runs while ProfileAt holds the mutex, so it must not call ProfileAt
// itself.
HelicalManufacturedProfile HelicalManufacturedSolution::SolveProfile(
    double n, const HelicalManufacturedProfile* start) const {
  const double h = inputs_.clearance;
  const double vScale = std::hypot(acrossSpeed_, alongSpeed_);
  const std::array<double, 3> target{acrossSpeed_, leakageFlow_, alongSpeed_};
  // Dividing by these makes the two velocity errors and the flow error dimensionless, so that one
  // tolerance fits all three.
  const std::array<double, 3> scale{vScale, vScale * h, vScale};
  const ViscosityCoefficients& c = inputs_.viscosity;

  const auto integrate = [&](const std::array<double, 3>& z) {
    Integrals in;
    for (int k = 0; k < kPanelsAcross; ++k) {
      const double a = h * k / kPanelsAcross, b = h * (k + 1) / kPanelsAcross;
      for (std::size_t p = 0; p < kNodes.size(); ++p) {
        const double y = 0.5 * (a + b) + 0.5 * (b - a) * kNodes[p];
        const double w = 0.5 * (b - a) * kWeights[p];
        const double temperature = Temperature(n, y);
        const double tn = z[0] + z[1] * y, ts = z[2] + alongGradient_ * y;
        const double m = std::hypot(tn, ts);
        if (m == 0.0) continue;  // no shear, no flow at this point
        const double g = ShearRateFor(m, temperature);
        const double cn = tn / m, cs = ts / m;
        // d gamma / d|tau| = gamma / (|tau| d ln tau / d ln gamma).
        const double slope = 1.0 + c.a1 + 2.0 * c.a11 * std::log(g) + c.a12 * temperature;
        // The rate responds differently to a change of stress along its direction and at right
        // angles to it: the first follows the local slope of the flow curve, the second only turns
        // the vector. With a1 = -0.6 and a11 = a12 = 0 the slope is 0.4, so `along` is 2.5 g / m
        // against g / m for `normal`. At slope 1 they agree and the coupling term ns vanishes.
        const double along = g / (m * slope), normal = g / m;
        const double nn = along * cn * cn + normal * cs * cs;
        const double ns = (along - normal) * cn * cs;
        const double ss = along * cs * cs + normal * cn * cn;
        const double gn = g * cn, gs = g * cs;
        in.value[0] += w * gn;
        // Swapping the order of integration turns the integral of u into one of (h - y) du/dy,
        // since u is zero at y = 0. The flow then needs no velocity table during the iteration.
        in.value[1] += w * (h - y) * gn;
        in.value[2] += w * gs;
        // tn is z[0] + z[1] * y, so the derivative by the gradient is the one by the wall stress
        // times y.
        const std::array<double, 3> dn{nn, nn * y, ns}, ds{ns, ns * y, ss};
        for (int col = 0; col < 3; ++col) {
          in.by[0][col] += w * dn[col];
          in.by[1][col] += w * (h - y) * dn[col];
          in.by[2][col] += w * ds[col];
        }
      }
    }
    return in;
  };
  const auto misfit = [&](const Integrals& in) {
    double sum = 0.0;
    for (int r = 0; r < 3; ++r) {
      const double e = (in.value[r] - target[r]) / scale[r];
      sum += e * e;
    }
    return std::sqrt(sum);
  };

  std::array<double, 3> z{};
  if (start != nullptr) {
    z = {start->acrossStress, start->gradient, start->alongStress};
  } else {
    // A Newtonian melt at the nominal shear rate.
    const double l = std::log(vScale / h), t = inputs_.meltTemp;
    const double eta =
        std::exp(c.a0 + c.a1 * l + c.a11 * l * l + c.a2 * t + c.a22 * t * t + c.a12 * l * t);
    // Solves the constant-viscosity flow for its barrel speed and flow rate. With eta = 1, h = 1,
    // across speed 2 and flow 0.5, the gradient is 12 * (1 - 0.5) = 6 and the wall stress 2 - 3 =
    // -1; integrating back gives speed -1 + 3 = 2 and flow -0.5 + 1 = 0.5.
    const double gradient = 12.0 * eta * (acrossSpeed_ * h / 2.0 - leakageFlow_) / (h * h * h);
    z = {eta * acrossSpeed_ / h - gradient * h / 2.0, gradient,
         eta * alongSpeed_ / h - alongGradient_ * h / 2.0};
  }
  // Evaluated outside the try block below, so a first guess beyond the flow curve ends the solve
  // with the exception.
  Integrals at = integrate(z);
  double residual = misfit(at);
  for (int iteration = 0; residual > 1e-14; ++iteration) {
    if (iteration >= 100) {
      throw std::domain_error("the manufactured flow did not settle");
    }
    std::array<double, 3> r{};
    for (int k = 0; k < 3; ++k) r[k] = -(at.value[k] - target[k]);
    const std::array<double, 3> dz = Solve3(at.by, r);
    bool improved = false;
    // Tries the full Newton step first and halves it until the misfit falls, at most 20 trials
    // down to 2^-19. Accepting only a decrease keeps the iteration from wandering off.
    for (double step = 1.0; step > 1e-6; step /= 2.0) {
      try {
        const std::array<double, 3> t{z[0] + step * dz[0], z[1] + step * dz[1],
                                      z[2] + step * dz[2]};
        const Integrals trial = integrate(t);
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
      // Rounding can stop progress before 1e-14 is reached, so a stall is not an error in itself;
      // the looser 1e-10 test after the loop decides.
      break;
    }
  }
  if (residual > 1e-10) {
    throw std::domain_error("the manufactured flow did not settle");
  }

  HelicalManufacturedProfile p;
  p.acrossStress = z[0];
  p.gradient = z[1];
  p.alongStress = z[2];
  p.panelEnds.resize(kPanelsAcross + 1);
  for (int k = 0; k <= kPanelsAcross; ++k)
    p.panelEnds[static_cast<std::size_t>(k)] = h * k / kPanelsAcross;
  // Pins the last end to h exactly, whatever rounding h * k / kPanelsAcross leaves.
  p.panelEnds.back() = h;
  p.acrossAtEnds.assign(p.panelEnds.size(), 0.0);
  p.alongAtEnds.assign(p.panelEnds.size(), 0.0);
  double flux = 0.0;
  for (std::size_t k = 0; k + 1 < p.panelEnds.size(); ++k) {
    const double a = p.panelEnds[k], b = p.panelEnds[k + 1];
    double across = 0.0, along = 0.0;
    for (std::size_t q = 0; q < kNodes.size(); ++q) {
      const double y = 0.5 * (a + b) + 0.5 * (b - a) * kNodes[q];
      const double w = 0.5 * (b - a) * kWeights[q];
      const double tn = z[0] + z[1] * y, ts = z[2] + alongGradient_ * y;
      const double m = std::hypot(tn, ts);
      if (m == 0.0) continue;
      const double g = ShearRateFor(m, Temperature(n, y));
      across += w * g * tn / m;
      along += w * g * ts / m;
      flux += w * (h - y) * g * ts / m;
    }
    // Running sums from zero at the flight. They use the same panels and nodes as the solve, so
    // the last entries reproduce the barrel speeds to within the accepted misfit.
    p.acrossAtEnds[k + 1] = p.acrossAtEnds[k] + across;
    p.alongAtEnds[k + 1] = p.alongAtEnds[k] + along;
  }
  p.alongFlux = flux;
  return p;
}

const HelicalManufacturedProfile& HelicalManufacturedSolution::ProfileAt(double n) const {
  // Held during the solve as well, so threads asking for the same n wait for one solution instead
  // of repeating it. If the solve throws, the lock is released and nothing is stored.
  const std::lock_guard<std::mutex> lock(mutex_);
  // The key is the exact double: an n that differs in its last bit is solved as a new position.
  const auto found = profiles_.find(n);
  if (found != profiles_.end()) {
    return found->second;
  }
  const HelicalManufacturedProfile* start = nullptr;
  auto next = profiles_.lower_bound(n);
  if (next != profiles_.end()) {
    start = &next->second;
  }
  if (next != profiles_.begin()) {
    auto before = std::prev(next);
    // Picks the closer solved neighbour as the first guess, the upper one on a tie. The pointer
    // stays good because the map is not changed until the solve returns.
    if (start == nullptr || n - before->first < next->first - n) {
      start = &before->second;
    }
  }
  return profiles_.emplace(n, SolveProfile(n, start)).first->second;
}

double HelicalManufacturedSolution::VelocityFrom(const HelicalManufacturedProfile& p, double n,
                                                 double y, int component) const {
  const auto upper = std::upper_bound(p.panelEnds.begin(), p.panelEnds.end(), y);
  std::size_t k =
      upper == p.panelEnds.begin() ? 0 : static_cast<std::size_t>(upper - p.panelEnds.begin()) - 1;
  // At y = h the search gives the last end, index 960, which starts no panel; the clamp moves it
  // to 959, and that panel is integrated in full.
  k = std::min(k, p.panelEnds.size() - 2);
  const double a = p.panelEnds[k];
  double v = component == 0 ? p.acrossAtEnds[k] : p.alongAtEnds[k];
  for (std::size_t q = 0; q < kNodes.size(); ++q) {
    // Only the stretch from the panel's lower end to y is integrated, on top of the tabulated
    // velocity; at a panel end it has zero length and adds nothing.
    const double at = 0.5 * (a + y) + 0.5 * (y - a) * kNodes[q];
    const double tn = p.acrossStress + p.gradient * at, ts = p.alongStress + alongGradient_ * at;
    const double m = std::hypot(tn, ts);
    if (m == 0.0) continue;
    const double g = ShearRateFor(m, Temperature(n, at));
    v += 0.5 * (y - a) * kWeights[q] * g * (component == 0 ? tn : ts) / m;
  }
  return v;
}

double HelicalManufacturedSolution::AcrossVelocity(double n, double y) const {
  return VelocityFrom(ProfileAt(n), n, y, 0);
}

double HelicalManufacturedSolution::AlongVelocity(double n, double y) const {
  return VelocityFrom(ProfileAt(n), n, y, 1);
}

// The flag can be ignored because the field has both the melt temperature and zero slope at y = 0,
// which suits either condition at the flight.
double HelicalManufacturedSolution::HeatSource(bool /*adiabaticFlight*/, double n, double y) const {
  calls_.fetch_add(1, std::memory_order_relaxed);
  const HelicalManufacturedProfile& p = ProfileAt(n);
  const double h = inputs_.clearance;
  const double across = std::sin(kPi * y / h);
  const double dTdn = amplitude_ * AlongSlope(n) * (across * across);
  // Differentiating sin^2(pi y / h) twice gives 2 (pi / h)^2 cos(2 pi y / h).
  const double d2Tdy2 =
      amplitude_ * Along(n) * 2.0 * (kPi / h) * (kPi / h) * std::cos(2.0 * kPi * y / h);
  const double m = std::hypot(p.acrossStress + p.gradient * y, p.alongStress + alongGradient_ * y);
  const double rate = ShearRateFor(m, Temperature(n, y));
  // Only the across velocity carries heat here, as the field does not vary along the flight.
  const double convection =
      inputs_.meltDensity * inputs_.specificHeat * VelocityFrom(p, n, y, 0) * dTdn;
  return convection - inputs_.conductivity * d2Tdy2 - kHeatEquivalent * m * rate;
}

}  // namespace flightleak
