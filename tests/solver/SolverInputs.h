// The inputs the solver's suites start from: the program's default input
// texts as numbers (the solver cannot read base/'s table of inputs).
#pragma once

#include "solver/Calculation.h"

namespace flightleak::solver_tests {

inline CalculationInputs DefaultInputs() {
  CalculationInputs in;
  in.barrelDiameter = 15.0;
  in.clearance = 0.01;
  in.flightWidth = 1.43;
  in.screwSpeed = 80.0;
  in.backPressure = 0.0;
  in.meltTemp = 150.0;
  in.barrelTemp = 180.0;
  in.meltDensity = 0.77;
  in.specificHeat = 0.62;
  in.conductivity = 0.00043;
  in.viscosity = {6.83729, -0.661828, -0.0158406, -0.0149381, -4.7079E-7, 0.0011946};
  return in;
}

}  // namespace flightleak::solver_tests
