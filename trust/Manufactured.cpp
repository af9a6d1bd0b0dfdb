#include "trust/Manufactured.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "trust/Warnings.h"

namespace flightleak {

namespace {

using namespace manufactured;

// The integrals of one trial (wall stress, gradient) across the clearance.
struct Integrals {
  double velocity = 0.0;  // int g dy: the barrel's velocity
  // Integrating u over the gap by parts, with u = 0 at y = 0, turns the flow into this single
  // integral, so no velocity profile is needed during the iteration.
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
    ends.back() = h;
    return ends;
  }
  return UniformPanelEnds(h);
}

}  // namespace

ManufacturedSolution::ManufacturedSolution(const CalculationInputs& base, double leakageFlow,
                                           double amplitude, ManufacturedShape shape)
    : inputs_(base), leakageFlow_(leakageFlow) {
  inputs_.barrelTemp = inputs_.meltTemp;
  landLength_ = flightleak::LandLength(inputs_);
  field_ = TemperatureField(inputs_.meltTemp, amplitude, inputs_.clearance, landLength_,
                            shape == ManufacturedShape::BackToMeltAtExit);
  barrelSpeed_ = flightleak::BarrelSpeed(inputs_);
  if (!(landLength_ > 0.0) || !(inputs_.clearance > 0.0) || !(barrelSpeed_ > 0.0)) {
    throw std::domain_error("the manufactured problem needs a land, a clearance and a speed");
  }

  // The pressure rise over the land, gf/cm2.
  double rise = 0.0;
  AlongLand(landLength_, [&](double x, double w) { rise += w * ProfileAt(x).gradient; });
  inputs_.backPressure = rise / 1000.0;

  // The exit mixing-cup temperature: int u T* dy / int u dy at x = L.
  const ManufacturedProfile& exit = ProfileAt(landLength_);
  exitMixing_ = MixingCup(
      exit.panelEnds, [&](double y) { return VelocityFrom(exit, landLength_, y); },
      [&](double y) { return Temperature(landLength_, y); });
}

double ManufacturedSolution::Temperature(double x, double y) const {
  return field_.At(x, y);
}

// The rising branch's shear rate, with the sign of the stress.
double ManufacturedSolution::ShearRateFor(double stress, double temperature) const {
  if (stress == 0.0) {
    return 0.0;
  }
  return std::copysign(RisingShearRate(inputs_.viscosity, std::fabs(stress), temperature), stress);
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
      GaussPoints(ends[k], ends[k + 1], [&](double y, double w) {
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
      });
    }
    return in;
  };
  const auto misfit = [&](const Integrals& in) {
    return std::hypot((in.velocity - v) / v, (in.flow - q) / (v * h));
  };

  // Start: the nearest solved profile, or a Newtonian melt at the nominal
  // shear rate (u = (tau_w y + G y^2 / 2) / eta).
  std::array<double, 2> z{};
  if (start != nullptr) {
    z = {start->wallStress, start->gradient};
  } else {
    const double eta = ViscosityAt(inputs_.viscosity, std::log(v / h), inputs_.meltTemp);
    // tau_w h + G h^2 / 2 = eta v and tau_w h^2 / 2 + G h^3 / 6 = eta q.
    const double det = h * h * h * h / 6.0 - h * h * h * h / 4.0;
    z = {(eta * v * h * h * h / 6.0 - eta * q * h * h / 2.0) / det,
         (h * eta * q - h * h / 2.0 * eta * v) / det};
  }
  z = Settle(
      z, [&](const std::array<double, 2>& t) { return integrate(t[0], t[1]); }, misfit,
      [&](const Integrals& at) {
        const double r0 = at.velocity - v, r1 = at.flow - q;
        const double det =
            at.velocityByStress * at.flowByGradient - at.velocityByGradient * at.flowByStress;
        return std::array<double, 2>{-(r0 * at.flowByGradient - r1 * at.velocityByGradient) / det,
                                     -(at.velocityByStress * r1 - at.flowByStress * r0) / det};
      });
  const double stress = z[0], gradient = z[1];

  ManufacturedProfile p;
  p.wallStress = stress;
  p.gradient = gradient;
  p.panelEnds = PanelEnds(h, stress, gradient);
  p.velocityAtEnds.assign(p.panelEnds.size(), 0.0);
  for (std::size_t k = 0; k + 1 < p.panelEnds.size(); ++k) {
    double panel = 0.0;
    GaussPoints(p.panelEnds[k], p.panelEnds[k + 1], [&](double y, double w) {
      panel += w * ShearRateFor(stress + gradient * y, Temperature(x, y));
    });
    p.velocityAtEnds[k + 1] = p.velocityAtEnds[k] + panel;
  }
  return p;
}

const ManufacturedProfile& ManufacturedSolution::ProfileAt(double x) const {
  return profiles_.At(
      x, [this](double at, const ManufacturedProfile* start) { return SolveProfile(at, start); });
}

double ManufacturedSolution::VelocityFrom(const ManufacturedProfile& p, double x, double y) const {
  const std::size_t k = PanelAt(p.panelEnds, y);
  double u = p.velocityAtEnds[k];
  GaussPoints(p.panelEnds[k], y, [&](double at, double w) {
    u += w * ShearRateFor(p.wallStress + p.gradient * at, Temperature(x, at));
  });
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
  const double dTdx = field_.SlopeAlong(x, y);
  const double d2Tdy2 = field_.CurvatureAcross(x, y);
  const double stress = p.wallStress + p.gradient * y;
  const double rate = ShearRateFor(stress, Temperature(x, y));
  const double convection =
      inputs_.meltDensity * inputs_.specificHeat * VelocityFrom(p, x, y) * dTdx;
  return convection - inputs_.conductivity * d2Tdy2 - kHeatEquivalent * stress * rate;
}

}  // namespace flightleak
