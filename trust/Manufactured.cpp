#include "trust/Manufactured.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "trust/Warnings.h"

namespace flightleak {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kPanelsAcross = 960;
constexpr int kPanelsAlong = 16;

// 4-point Gauss-Legendre rule on [-1, 1].
constexpr std::array<double, 4> kNodes{-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                       0.8611363115940526};
constexpr std::array<double, 4> kWeights{0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                         0.3478548451374538};

// The integrals of one trial (wall stress, gradient) across the clearance.
struct Integrals {
  double velocity = 0.0;  // int g dy: the barrel's velocity
  double flow = 0.0;      // int (H - y) g dy: the flow
  // Their derivatives by wall stress and gradient.
  double velocityByStress = 0.0, velocityByGradient = 0.0;
  double flowByStress = 0.0, flowByGradient = 0.0;
};

// Panel ends across [0, h]: `panels` equal panels, or, when the stress
// changes sign at y0 inside, panels on each side ending at y0.
std::vector<double> PanelEnds(double h, double wallStress, double gradient) {
  std::vector<double> ends;
  const double y0 = gradient != 0.0 ? -wallStress / gradient : -1.0;
  if (y0 > 0.0 && y0 < h) {
    const int below =
        std::clamp(static_cast<int>(std::lround(kPanelsAcross * y0 / h)), 1, kPanelsAcross - 1);
    const int above = kPanelsAcross - below;
    for (int k = 0; k < below; ++k) {
      ends.push_back(y0 * k / below);
    }
    for (int k = 0; k <= above; ++k) {
      ends.push_back(y0 + (h - y0) * k / above);
    }
  } else {
    for (int k = 0; k <= kPanelsAcross; ++k) {
      ends.push_back(h * k / kPanelsAcross);
    }
  }
  ends.back() = h;
  return ends;
}

}  // namespace

ManufacturedSolution::ManufacturedSolution(const CalculationInputs& base, double leakageFlow,
                                           double amplitude, ManufacturedShape shape)
    : inputs_(base), leakageFlow_(leakageFlow), amplitude_(amplitude) {
  inputs_.barrelTemp = inputs_.meltTemp;
  landLength_ = flightleak::LandLength(inputs_);
  flatEnds_ = shape == ManufacturedShape::BackToMeltAtExit;
  wave_ = (flatEnds_ ? 1.0 : 0.5) * kPi / landLength_;
  barrelSpeed_ = flightleak::BarrelSpeed(inputs_);
  if (!(landLength_ > 0.0) || !(inputs_.clearance > 0.0) || !(barrelSpeed_ > 0.0)) {
    throw std::domain_error("the manufactured problem needs a land, a clearance and a speed");
  }

  // The pressure rise over the land, gf/cm2.
  double rise = 0.0;
  const double panel = landLength_ / kPanelsAlong;
  for (int k = 0; k < kPanelsAlong; ++k) {
    for (std::size_t q = 0; q < kNodes.size(); ++q) {
      const double x = panel * (k + 0.5 + 0.5 * kNodes[q]);
      rise += 0.5 * panel * kWeights[q] * ProfileAt(x).gradient;
    }
  }
  inputs_.backPressure = rise / 1000.0;

  // The exit mixing-cup temperature: int u T* dy / int u dy at x = L.
  const ManufacturedProfile& exit = ProfileAt(landLength_);
  double weighted = 0.0, weights = 0.0;
  for (std::size_t k = 0; k + 1 < exit.panelEnds.size(); ++k) {
    const double a = exit.panelEnds[k], b = exit.panelEnds[k + 1];
    for (std::size_t q = 0; q < kNodes.size(); ++q) {
      const double y = 0.5 * (a + b) + 0.5 * (b - a) * kNodes[q];
      const double u = VelocityFrom(exit, landLength_, y);
      weighted += 0.5 * (b - a) * kWeights[q] * u * Temperature(landLength_, y);
      weights += 0.5 * (b - a) * kWeights[q] * u;
    }
  }
  exitMixing_ = weighted / weights;
}

double ManufacturedSolution::Along(double x) const {
  const double s = std::sin(wave_ * x);
  return flatEnds_ ? s * s : s;
}

double ManufacturedSolution::AlongSlope(double x) const {
  return flatEnds_ ? wave_ * std::sin(2.0 * wave_ * x) : wave_ * std::cos(wave_ * x);
}

double ManufacturedSolution::Temperature(double x, double y) const {
  const double across = std::sin(kPi * y / inputs_.clearance);
  return inputs_.meltTemp + amplitude_ * Along(x) * (across * across);
}

// ln eta + ln g - ln |tau| = c0 + c1 L + a11 L^2 with L = ln g: a quadratic,
// whose root on the rising branch (slope c1 + 2 a11 L > 0) is the shear rate.
double ManufacturedSolution::ShearRateFor(double stress, double temperature) const {
  if (stress == 0.0) {
    return 0.0;
  }
  using ld = long double;
  const ViscosityCoefficients& a = inputs_.viscosity;
  const ld t = temperature;
  const ld c0 = a.a0 + a.a2 * t + a.a22 * t * t - std::log(std::fabs(static_cast<ld>(stress)));
  const ld c1 = 1.0L + a.a1 + a.a12 * t;
  const ld discriminant = c1 * c1 - 4.0L * a.a11 * c0;
  if (!(discriminant >= 0.0L) || !(c1 + std::sqrt(discriminant) > 0.0L)) {
    throw std::domain_error("the manufactured flow needs a stress beyond the flow curve's maximum");
  }
  const ld logRate = -2.0L * c0 / (c1 + std::sqrt(discriminant));
  return static_cast<double>(std::copysign(std::exp(logRate), static_cast<ld>(stress)));
}

ManufacturedProfile ManufacturedSolution::SolveProfile(double x,
                                                       const ManufacturedProfile* start) const {
  const double h = inputs_.clearance;
  const double v = barrelSpeed_;
  const double q = leakageFlow_;

  const auto integrate = [&](double wallStress, double gradient) {
    Integrals in;
    const std::vector<double> ends = PanelEnds(h, wallStress, gradient);
    for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
      const double a = ends[k], b = ends[k + 1];
      for (std::size_t p = 0; p < kNodes.size(); ++p) {
        const double y = 0.5 * (a + b) + 0.5 * (b - a) * kNodes[p];
        const double w = 0.5 * (b - a) * kWeights[p];
        const double temperature = Temperature(x, y);
        const double stress = wallStress + gradient * y;
        const double g = ShearRateFor(stress, temperature);
        // dg/dtau = 1 / (eta * slope) from d ln tau / d ln g = slope.
        const ViscosityCoefficients& c = inputs_.viscosity;
        const double slope =
            1.0 + c.a1 + 2.0 * c.a11 * std::log(std::fabs(g)) + c.a12 * temperature;
        const double byStress = g / (stress * slope);
        in.velocity += w * g;
        in.flow += w * (h - y) * g;
        in.velocityByStress += w * byStress;
        in.velocityByGradient += w * y * byStress;
        in.flowByStress += w * (h - y) * byStress;
        in.flowByGradient += w * (h - y) * y * byStress;
      }
    }
    return in;
  };
  const auto misfit = [&](const Integrals& in) {
    return std::hypot((in.velocity - v) / v, (in.flow - q) / (v * h));
  };

  // Start: the nearest solved profile, or a Newtonian melt at the nominal
  // shear rate (u = (tau_w y + G y^2 / 2) / eta).
  double stress = 0.0, gradient = 0.0;
  if (start != nullptr) {
    stress = start->wallStress;
    gradient = start->gradient;
  } else {
    const ViscosityCoefficients& c = inputs_.viscosity;
    const double l = std::log(v / h), t = inputs_.meltTemp;
    const double eta =
        std::exp(c.a0 + c.a1 * l + c.a11 * l * l + c.a2 * t + c.a22 * t * t + c.a12 * l * t);
    // tau_w h + G h^2 / 2 = eta v and tau_w h^2 / 2 + G h^3 / 6 = eta q.
    const double det = h * h * h * h / 6.0 - h * h * h * h / 4.0;
    stress = (eta * v * h * h * h / 6.0 - eta * q * h * h / 2.0) / det;
    gradient = (h * eta * q - h * h / 2.0 * eta * v) / det;
  }

  Integrals at = integrate(stress, gradient);
  double residual = misfit(at);
  for (int iteration = 0; residual > 1e-14; ++iteration) {
    if (iteration >= 100) {
      throw std::domain_error("the manufactured flow did not settle");
    }
    const double r0 = at.velocity - v, r1 = at.flow - q;
    const double det =
        at.velocityByStress * at.flowByGradient - at.velocityByGradient * at.flowByStress;
    const double dStress = -(r0 * at.flowByGradient - r1 * at.velocityByGradient) / det;
    const double dGradient = -(at.velocityByStress * r1 - at.flowByStress * r0) / det;
    bool improved = false;
    for (double step = 1.0; step > 1e-6; step /= 2.0) {
      try {
        const Integrals trial = integrate(stress + step * dStress, gradient + step * dGradient);
        const double m = misfit(trial);
        if (m < residual) {
          stress += step * dStress;
          gradient += step * dGradient;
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

  ManufacturedProfile p;
  p.wallStress = stress;
  p.gradient = gradient;
  p.panelEnds = PanelEnds(h, stress, gradient);
  p.velocityAtEnds.assign(p.panelEnds.size(), 0.0);
  for (std::size_t k = 0; k + 1 < p.panelEnds.size(); ++k) {
    const double a = p.panelEnds[k], b = p.panelEnds[k + 1];
    double panel = 0.0;
    for (std::size_t n = 0; n < kNodes.size(); ++n) {
      const double y = 0.5 * (a + b) + 0.5 * (b - a) * kNodes[n];
      panel += 0.5 * (b - a) * kWeights[n] * ShearRateFor(stress + gradient * y, Temperature(x, y));
    }
    p.velocityAtEnds[k + 1] = p.velocityAtEnds[k] + panel;
  }
  return p;
}

const ManufacturedProfile& ManufacturedSolution::ProfileAt(double x) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = profiles_.find(x);
  if (found != profiles_.end()) {
    return found->second;
  }
  const ManufacturedProfile* start = nullptr;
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
  return profiles_.emplace(x, SolveProfile(x, start)).first->second;
}

double ManufacturedSolution::VelocityFrom(const ManufacturedProfile& p, double x, double y) const {
  const auto upper = std::upper_bound(p.panelEnds.begin(), p.panelEnds.end(), y);
  std::size_t k =
      upper == p.panelEnds.begin() ? 0 : static_cast<std::size_t>(upper - p.panelEnds.begin()) - 1;
  k = std::min(k, p.panelEnds.size() - 2);
  const double a = p.panelEnds[k];
  double u = p.velocityAtEnds[k];
  for (std::size_t n = 0; n < kNodes.size(); ++n) {
    const double at = 0.5 * (a + y) + 0.5 * (y - a) * kNodes[n];
    u += 0.5 * (y - a) * kWeights[n] *
         ShearRateFor(p.wallStress + p.gradient * at, Temperature(x, at));
  }
  return u;
}

double ManufacturedSolution::Velocity(double x, double y) const {
  return VelocityFrom(ProfileAt(x), x, y);
}

double ManufacturedSolution::ShearRate(double x, double y) const {
  const ManufacturedProfile& p = ProfileAt(x);
  return ShearRateFor(p.wallStress + p.gradient * y, Temperature(x, y));
}

double ManufacturedSolution::HeatSource(bool /*adiabaticFlight*/, double x, double y) const {
  calls_.fetch_add(1, std::memory_order_relaxed);
  const ManufacturedProfile& p = ProfileAt(x);
  const double h = inputs_.clearance;
  const double across = std::sin(kPi * y / h);
  const double dTdx = amplitude_ * AlongSlope(x) * (across * across);
  const double d2Tdy2 =
      amplitude_ * Along(x) * 2.0 * (kPi / h) * (kPi / h) * std::cos(2.0 * kPi * y / h);
  const double stress = p.wallStress + p.gradient * y;
  const double rate = ShearRateFor(stress, Temperature(x, y));
  const double convection =
      inputs_.meltDensity * inputs_.specificHeat * VelocityFrom(p, x, y) * dTdx;
  return convection - inputs_.conductivity * d2Tdy2 - kHeatEquivalent * stress * rate;
}

}  // namespace flightleak
