// Machine-readable names of the inputs, from the table of inputs (kInputs):
// the JSON key, the unit and the CSV column of the studies.
#pragma once

#include <string>
#include <string_view>

#include "base/InputReading.h"
#include "base/Inputs.h"
#include "solver/Calculation.h"

namespace flightleak {

// The table under its former name, for the callers that read keys and units
// through it.
using InputName = InputRow;
static constexpr const auto& kInputNames = kInputs;

// How a message names an input the user gave: as the command line's option
// ("--clearance") or as the Python module's keyword ("clearance=").
enum class InputNaming { Option, Keyword };

// "back_pressure_kgf_cm2", "a0", ...
std::string InputColumnName(int field);

// Input `field` (0-based, kInputs order) of a set of inputs; std::out_of_range
// for no such input.
double InputValue(const CalculationInputs& inputs, int field);
void SetInputValue(CalculationInputs& inputs, int field, double value);

// The field of an option name of the command line ("clearance", "a12"), -1
// for none.
int InputFieldOfOption(std::string_view option);

}  // namespace flightleak
