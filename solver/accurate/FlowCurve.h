// The flow curve of the viscosity model read backwards: the shear rate that
// carries a given shear stress at a given temperature, in closed form.
//
// With L = ln(shear rate) the model ln eta = a0 + a1 L + a11 L^2 + a2 T +
// a22 T^2 + a12 L T makes ln|stress| = ln eta + L a quadratic in L:
//   a11 L^2 + (1 + a1 + a12 T) L + (a0 + a2 T + a22 T^2 - ln|stress|) = 0.
// The melt flows on the rising branch of that curve (a larger stress gives a
// larger shear rate), where d ln|stress| / dL = sqrt(discriminant) > 0. The
// root on it is taken in the form that stays exact as a11 goes to zero. A
// negative discriminant means the stress lies beyond the curve's maximum
// (a11 < 0) or below its minimum (a11 > 0); a curve that does not rise at
// all (1 + a1 + a12 T <= 0 with a11 = 0) has no rising branch. In those
// cases the model does not hold.
//
// Units: stress in gf/cm2, temperature in degC, shear rate in 1/s, viscosity
// in gf.s/cm2.
#pragma once

#include <cfloat>
#include <cmath>

#include "solver/Calculation.h"

namespace flightleak::accurate {

// One point of the flow curve. The shear rate has the sign of the stress.
struct FlowPoint {
  double shearRate = 0.0;      // 1/s
  double viscosity = 0.0;      // gf.s/cm2
  double slope = 0.0;          // d(shear rate)/d(stress), 1/(s.gf/cm2), > 0
  double byTemperature = 0.0;  // d(shear rate)/dT at fixed stress, 1/(s.degC)
};

enum class FlowStatus {
  Ok,
  BeyondMaximum,  // |stress| above the maximum of the flow curve (a11 < 0)
  BelowMinimum,   // |stress| below the minimum of the flow curve (a11 > 0)
  NotRising,      // the curve has no rising branch at this temperature
};

class FlowCurve {
 public:
  explicit FlowCurve(const ViscosityCoefficients& c) : c_(c) {}

  // The point that carries `stress` at `temperature`. A stress of exactly
  // zero gives a zero shear rate, with the viscosity and slope of the
  // smallest normal stress (the limit the model approaches there).
  FlowStatus At(double stress, double temperature, FlowPoint& out) const {
    const double magnitude = std::fabs(stress) < DBL_MIN ? DBL_MIN : std::fabs(stress);
    const double lnStress = std::log(magnitude);
    const double a = c_.a11;
    const double b = 1.0 + c_.a1 + c_.a12 * temperature;
    const double c = c_.a0 + c_.a2 * temperature + c_.a22 * temperature * temperature - lnStress;
    const double discriminant = b * b - 4.0 * a * c;
    if (!(discriminant > 0.0)) {
      if (a < 0.0) return FlowStatus::BeyondMaximum;
      if (a > 0.0) return FlowStatus::BelowMinimum;
      return FlowStatus::NotRising;
    }
    const double root = std::sqrt(discriminant);
    double L;
    if (b > 0.0) {
      L = -2.0 * c / (b + root);
    } else if (a != 0.0) {
      L = (root - b) / (2.0 * a);
    } else {
      return FlowStatus::NotRising;
    }
    const double lnViscosity = lnStress - L;
    out.viscosity = std::exp(lnViscosity);
    const double rate = std::exp(L);
    out.shearRate = stress > 0.0 ? rate : (stress < 0.0 ? -rate : 0.0);
    out.slope = std::exp(-lnViscosity) / root;
    out.byTemperature = -out.shearRate * (c_.a12 * L + c_.a2 + 2.0 * c_.a22 * temperature) / root;
    return FlowStatus::Ok;
  }

  // The point that carries a stress of magnitude `magnitude` (>= 0) at
  // `temperature`, as At gives it to rounding, with one exponential fewer
  // (the shear rate as the magnitude over the viscosity, the slope through
  // the viscosity).
  FlowStatus AtMagnitude(double magnitude, double temperature, FlowPoint& out) const {
    const double lnStress = std::log(magnitude < DBL_MIN ? DBL_MIN : magnitude);
    const double a = c_.a11;
    const double b = 1.0 + c_.a1 + c_.a12 * temperature;
    const double c = c_.a0 + c_.a2 * temperature + c_.a22 * temperature * temperature - lnStress;
    const double discriminant = b * b - 4.0 * a * c;
    if (!(discriminant > 0.0)) {
      if (a < 0.0) return FlowStatus::BeyondMaximum;
      if (a > 0.0) return FlowStatus::BelowMinimum;
      return FlowStatus::NotRising;
    }
    const double root = std::sqrt(discriminant);
    double L;
    if (b > 0.0) {
      L = -2.0 * c / (b + root);
    } else if (a != 0.0) {
      L = (root - b) / (2.0 * a);
    } else {
      return FlowStatus::NotRising;
    }
    out.viscosity = std::exp(lnStress - L);
    const double inverse = 1.0 / out.viscosity;
    out.shearRate = magnitude * inverse;
    out.slope = inverse / root;
    out.byTemperature = -out.shearRate * (c_.a12 * L + c_.a2 + 2.0 * c_.a22 * temperature) / root;
    return FlowStatus::Ok;
  }

  // The largest stress on the rising branch at `temperature`, gf/cm2;
  // infinity when the curve rises without bound (a11 >= 0).
  double MaxStress(double temperature) const {
    if (c_.a11 >= 0.0) {
      return HUGE_VAL;
    }
    const double b = 1.0 + c_.a1 + c_.a12 * temperature;
    const double c0 = c_.a0 + c_.a2 * temperature + c_.a22 * temperature * temperature;
    // ln|stress| at L = -b / (2 a11), the top of the quadratic.
    const double lnMax = c0 - b * b / (4.0 * c_.a11);
    return lnMax > 700.0 ? HUGE_VAL : std::exp(lnMax);
  }

  const ViscosityCoefficients& coefficients() const { return c_; }

 private:
  ViscosityCoefficients c_;
};

}  // namespace flightleak::accurate
