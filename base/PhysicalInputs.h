// Inputs that no melt and no screw can have, by the rule of each input's row
// of kInputs: a negative length, a clearance, density or specific heat that
// is not above zero, a negative conductivity, a temperature at or below
// absolute zero, a value that is not a finite number.
// The front ends (the command line, the study, Python) refuse them before
// calculating; the window's own run keeps the outcome the calculation gives.
// Merely unusual values pass: a zero width or conductivity, a negative screw
// speed or back pressure.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/InputReading.h"

#include "solver/Calculation.h"

namespace flightleak {

// Absolute zero in the program's temperature unit, degC.
inline constexpr double kAbsoluteZeroCelsius = -273.15;

// Why the value of input `field` (0-based, kInputs order) in the
// program's unit cannot be physical, or nothing. The message names the input
// as a person would ("the melt density"), its value with the unit, and why.
std::optional<std::string> PhysicalValueProblem(int field, double value);

// The first input, in kInputs order, that cannot be physical.
std::optional<std::string> PhysicalInputProblem(const CalculationInputs& inputs);

// The first value, in kInputs order, of lists of values per input (a
// study's) that cannot be physical; an empty list stands for the default.
std::optional<std::string> PhysicalValuesProblem(
    const std::array<std::vector<double>, kInputCount>& values);

}  // namespace flightleak
