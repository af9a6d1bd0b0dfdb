// Melt viscosity as a function of shear rate and temperature:
//   ln eta = a0 + a1 ln g + a11 (ln g)^2 + a2 T + a22 T^2 + a12 ln g T
// with g the shear rate (1/s), T the temperature (degC) and eta in gf.s/cm2.
#pragma once

#include <cmath>

namespace flightleak {

// ln g in extended precision. A shear rate of zero or below is a
// floating-point fault.
inline long double LogShearRate(double shearRate) {
  return std::log(static_cast<long double>(shearRate));
}

// The model from ln g (as LogShearRate gives it); only the result is rounded
// to double. An exponent beyond the range of a double is an overflow.
inline double ViscosityFromLog(double A0, double A1, double A11, double A2, double A22, double A12,
                               long double L, double temperature) {
  const long double T = temperature;
  const long double E =
      ((((L * A1 + A0) + (L * A11) * L) + A2 * T) + (A22 * T) * T) + (L * A12) * T;
  return static_cast<double>(std::exp(E));
}

// Evaluated afresh at every call in extended precision: the same bits as
// ViscosityFromLog(LogShearRate(shearRate), temperature).
inline double ViscosityModel(double A0, double A1, double A11, double A2, double A22, double A12,
                             double shearRate, double temperature) {
  return ViscosityFromLog(A0, A1, A11, A2, A22, A12, LogShearRate(shearRate), temperature);
}

}  // namespace flightleak
