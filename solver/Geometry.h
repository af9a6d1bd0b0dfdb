// The constants of the screw and of the heat balance that every method and
// every check shares, and the two lengths and speeds made of them. Each
// formula here is the one its users evaluated before, to the bit: the
// standard method keeps its own long double forms of them (GridSetup.cpp,
// StationInit.cpp, TemperatureStep.cpp).
#pragma once

#include <cmath>
#include <limits>
#include <numbers>

#include "solver/Calculation.h"

namespace flightleak {

// The default helix angle of the flight, the one the standard method solves:
// 17.657 degrees, in radians as the standard method's grid takes it, and in
// degrees for the checks' long double form.
inline constexpr double kHelixAngle = 0.30817278602463877;
inline constexpr long double kHelixAngleDegrees = 17.657L;

// Mechanical equivalent of heat, cal per gf.cm: viscous work in
// gf.cm/(cm3.s) times this is heat in cal/(cm3.s).
inline constexpr double kHeatEquivalent = 2.343e-5;

// The barrel's speed over the flight, pi D N / 60, cm/s.
inline double BarrelSpeed(const CalculationInputs& in) {
  return std::numbers::pi * in.screwSpeed * in.barrelDiameter / 60.0;
}

// The inputs' helix angle in radians (kHelixAngle, to the bit, at its
// default of kHelixAngleDegrees).
inline double HelixAngleRadians(const CalculationInputs& in) {
  return in.helixAngle * std::numbers::pi / 180.0;
}

// The land's length in the direction of the barrel's motion, flight width /
// sin(helix angle), cm.
inline double LandLengthAlongMotion(const CalculationInputs& in) {
  return in.flightWidth / std::sin(HelixAngleRadians(in));
}

// A case's leakage flow per cm of flight length, cm3/s per cm: the
// circumferential model's flux per cm of axial length (CaseResult::
// leakageFlow) projected on the flight's normal, q sin(helix angle); the
// helical model's is that already.
inline double LeakageFlowPerFlightLength(double leakageFlow, const CalculationInputs& in,
                                         ClearanceModel model) {
  return model == ClearanceModel::Circumferential ? leakageFlow * std::sin(HelixAngleRadians(in))
                                                  : leakageFlow;
}

// The leakage flow over one turn of one flight, cm3/s: the flow per cm of
// flight length over the flight's length in a turn, pi D / cos(helix angle).
// Not a number at a helix angle of 90 degrees, whose flight never turns.
inline double LeakageFlowPerTurn(double leakageFlow, const CalculationInputs& in,
                                 ClearanceModel model) {
  if (!(in.helixAngle < 90.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return LeakageFlowPerFlightLength(leakageFlow, in, model) * std::numbers::pi * in.barrelDiameter /
         std::cos(HelixAngleRadians(in));
}

}  // namespace flightleak
