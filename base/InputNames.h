// Machine-readable names of the sixteen inputs, in the order of kInputFields:
// the JSON key, the unit and the CSV column of the studies.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/InputReading.h"
#include "solver/Calculation.h"

namespace flightleak {

struct InputName {
  const char* key;           // snake_case, e.g. "back_pressure"
  const char* unit;          // as the JSON shows it, e.g. "kgf/cm2"; "" for the coefficients
  const char* columnSuffix;  // unit in a CSV column name, e.g. "kgf_cm2"; "" for none
};

extern const std::array<InputName, kInputCount> kInputNames;

// "back_pressure_kgf_cm2", "a0", ...
std::string InputColumnName(int field);

// Input `field` (0-based, kInputFields order) of a set of inputs.
double InputValue(const CalculationInputs& inputs, int field);
void SetInputValue(CalculationInputs& inputs, int field, double value);

// The field of an option name of the command line ("clearance", "a12"), -1
// for none.
int InputFieldOfOption(std::string_view option);

}  // namespace flightleak
