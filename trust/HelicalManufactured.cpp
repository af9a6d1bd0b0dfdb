#include "trust/HelicalManufactured.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "solver/Geometry.h"

namespace flightleak {

namespace {

using namespace manufactured;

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
  if (!(std::fabs(d) > 0.0L)) {
    throw std::domain_error("the manufactured flow is singular");
  }
  std::array<double, 3> x{};
  for (int c = 0; c < 3; ++c) {
    std::array<std::array<ld, 3>, 3> mc = m;
    for (int r = 0; r < 3; ++r) mc[r][c] = b[r];
    x[c] = static_cast<double>(det(mc) / d);
  }
  return x;
}

}  // namespace

HelicalManufacturedSolution::HelicalManufacturedSolution(const CalculationInputs& base,
                                                         double leakageFlow, double amplitude,
                                                         ManufacturedShape shape)
    : inputs_(base), leakageFlow_(leakageFlow) {
  inputs_.barrelTemp = inputs_.meltTemp;
  landLength_ = inputs_.flightWidth;
  field_ = TemperatureField(inputs_.meltTemp, amplitude, inputs_.clearance, landLength_,
                            shape == ManufacturedShape::BackToMeltAtExit);
  const double v = BarrelSpeed(inputs_);
  const double theta = HelixAngleRadians(inputs_);
  acrossSpeed_ = v * std::sin(theta);
  alongSpeed_ = v * std::cos(theta);
  alongGradient_ = inputs_.downChannelGradient * 1000.0;
  if (!(landLength_ > 0.0) || !(inputs_.clearance > 0.0) || !(acrossSpeed_ > 0.0)) {
    throw std::domain_error("the manufactured problem needs a land, a clearance and a speed");
  }
  // The pressure rise across the land and the mean along-flight flux.
  double rise = 0.0, along = 0.0;
  AlongLand(landLength_, [&](double n, double w) {
    const HelicalManufacturedProfile& p = ProfileAt(n);
    rise += w * p.gradient;
    along += w * p.alongFlux;
  });
  inputs_.backPressure = rise / 1000.0;
  alongFlight_ = along / landLength_;
  // The exit mixing-cup temperature: int u T* dy / int u dy at n = e.
  const HelicalManufacturedProfile& exit = ProfileAt(landLength_);
  exitMixing_ = MixingCup(
      exit.panelEnds, [&](double y) { return VelocityFrom(exit, landLength_, y, 0); },
      [&](double y) { return Temperature(landLength_, y); });
}

double HelicalManufacturedSolution::Temperature(double n, double y) const {
  return field_.At(n, y);
}

// The shear rate (> 0) carrying the stress magnitude at the temperature.
double HelicalManufacturedSolution::ShearRateFor(double magnitude, double temperature) const {
  if (magnitude == 0.0) {
    return 0.0;
  }
  return RisingShearRate(inputs_.viscosity, magnitude, temperature);
}

HelicalManufacturedProfile HelicalManufacturedSolution::SolveProfile(
    double n, const HelicalManufacturedProfile* start) const {
  const double h = inputs_.clearance;
  const double vScale = std::hypot(acrossSpeed_, alongSpeed_);
  const std::array<double, 3> target{acrossSpeed_, leakageFlow_, alongSpeed_};
  const std::array<double, 3> scale{vScale, vScale * h, vScale};
  const ViscosityCoefficients& c = inputs_.viscosity;

  const auto integrate = [&](const std::array<double, 3>& z) {
    Integrals in;
    for (int k = 0; k < kPanelsAcross; ++k) {
      const double a = h * k / kPanelsAcross, b = h * (k + 1) / kPanelsAcross;
      GaussPoints(a, b, [&](double y, double w) {
        const double temperature = Temperature(n, y);
        const double tn = z[0] + z[1] * y, ts = z[2] + alongGradient_ * y;
        const double m = std::hypot(tn, ts);
        if (m == 0.0) return;  // no shear, no flow at this point
        const double g = ShearRateFor(m, temperature);
        const double cn = tn / m, cs = ts / m;
        // d gamma / d|tau| = gamma / (|tau| d ln tau / d ln gamma).
        const double slope = 1.0 + c.a1 + 2.0 * c.a11 * std::log(g) + c.a12 * temperature;
        const double along = g / (m * slope), normal = g / m;
        const double nn = along * cn * cn + normal * cs * cs;
        const double ns = (along - normal) * cn * cs;
        const double ss = along * cs * cs + normal * cn * cn;
        const double gn = g * cn, gs = g * cs;
        in.value[0] += w * gn;
        in.value[1] += w * (h - y) * gn;
        in.value[2] += w * gs;
        const std::array<double, 3> dn{nn, nn * y, ns}, ds{ns, ns * y, ss};
        for (int col = 0; col < 3; ++col) {
          in.by[0][col] += w * dn[col];
          in.by[1][col] += w * (h - y) * dn[col];
          in.by[2][col] += w * ds[col];
        }
      });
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
    const double eta = ViscosityAt(c, std::log(vScale / h), inputs_.meltTemp);
    const double gradient = 12.0 * eta * (acrossSpeed_ * h / 2.0 - leakageFlow_) / (h * h * h);
    z = {eta * acrossSpeed_ / h - gradient * h / 2.0, gradient,
         eta * alongSpeed_ / h - alongGradient_ * h / 2.0};
  }
  z = Settle(z, integrate, misfit, [&](const Integrals& at) {
    std::array<double, 3> r{};
    for (int k = 0; k < 3; ++k) r[k] = -(at.value[k] - target[k]);
    return Solve3(at.by, r);
  });

  HelicalManufacturedProfile p;
  p.acrossStress = z[0];
  p.gradient = z[1];
  p.alongStress = z[2];
  p.panelEnds = UniformPanelEnds(h);
  p.acrossAtEnds.assign(p.panelEnds.size(), 0.0);
  p.alongAtEnds.assign(p.panelEnds.size(), 0.0);
  double flux = 0.0;
  for (std::size_t k = 0; k + 1 < p.panelEnds.size(); ++k) {
    double across = 0.0, along = 0.0;
    GaussPoints(p.panelEnds[k], p.panelEnds[k + 1], [&](double y, double w) {
      const double tn = z[0] + z[1] * y, ts = z[2] + alongGradient_ * y;
      const double m = std::hypot(tn, ts);
      if (m == 0.0) return;
      const double g = ShearRateFor(m, Temperature(n, y));
      across += w * g * tn / m;
      along += w * g * ts / m;
      flux += w * (h - y) * g * ts / m;
    });
    p.acrossAtEnds[k + 1] = p.acrossAtEnds[k] + across;
    p.alongAtEnds[k + 1] = p.alongAtEnds[k] + along;
  }
  p.alongFlux = flux;
  return p;
}

const HelicalManufacturedProfile& HelicalManufacturedSolution::ProfileAt(double n) const {
  return profiles_.At(n, [this](double at, const HelicalManufacturedProfile* start) {
    return SolveProfile(at, start);
  });
}

double HelicalManufacturedSolution::VelocityFrom(const HelicalManufacturedProfile& p, double n,
                                                 double y, int component) const {
  const std::size_t k = PanelAt(p.panelEnds, y);
  double v = component == 0 ? p.acrossAtEnds[k] : p.alongAtEnds[k];
  GaussPoints(p.panelEnds[k], y, [&](double at, double w) {
    const double tn = p.acrossStress + p.gradient * at, ts = p.alongStress + alongGradient_ * at;
    const double m = std::hypot(tn, ts);
    if (m == 0.0) return;
    const double g = ShearRateFor(m, Temperature(n, at));
    v += w * g * (component == 0 ? tn : ts) / m;
  });
  return v;
}

double HelicalManufacturedSolution::AcrossVelocity(double n, double y) const {
  return VelocityFrom(ProfileAt(n), n, y, 0);
}

double HelicalManufacturedSolution::AlongVelocity(double n, double y) const {
  return VelocityFrom(ProfileAt(n), n, y, 1);
}

double HelicalManufacturedSolution::HeatSource(bool /*adiabaticFlight*/, double n, double y) const {
  calls_.fetch_add(1, std::memory_order_relaxed);
  const HelicalManufacturedProfile& p = ProfileAt(n);
  const double dTdn = field_.SlopeAlong(n, y);
  const double d2Tdy2 = field_.CurvatureAcross(n, y);
  const double m = std::hypot(p.acrossStress + p.gradient * y, p.alongStress + alongGradient_ * y);
  const double rate = ShearRateFor(m, Temperature(n, y));
  const double convection =
      inputs_.meltDensity * inputs_.specificHeat * VelocityFrom(p, n, y, 0) * dTdn;
  return convection - inputs_.conductivity * d2Tdy2 - kHeatEquivalent * m * rate;
}

}  // namespace flightleak
