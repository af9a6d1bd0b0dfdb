/*
 * Tests input values against physical limits and words the refusal. PhysicalValueProblem holds all
 * the rules; the other two public functions feed it values in field order, from one set of inputs
 * or from lists, and stop at the first message.
 */
#include "base/PhysicalInputs.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/InputNames.h"

namespace flightleak {

namespace {

// The input's caption without its unit, in lower case: "the melt density";
// a coefficient keeps its own name ("the A0").
std::string InputNoun(int field) {
  const InputField& input = kInputFields.at(static_cast<std::size_t>(field));
  std::string caption = input.caption;
  // Without " (" find gives npos, for which erase would throw; the size as upper bound makes it
  // erase nothing.
  caption.erase(std::min(caption.find(" ("), caption.size()));
  if (input.editable) {
    for (char& ch : caption) {
      if (ch >= 'A' && ch <= 'Z') {
        ch = static_cast<char>(ch - 'A' + 'a');
      }
    }
  }
  return "the " + caption;
}

// The value in the shortest text that reads back to it, with the unit.
std::string ValueText(int field, double value) {
  // The shortest text of a double takes at most 24 characters, so 64 are enough and the conversion
  // cannot run out of room.
  char text[64];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  const std::string number(text, written.ptr);
  const std::string unit = kInputNames.at(static_cast<std::size_t>(field)).unit;
  return unit.empty() ? number : number + " " + unit;
}

}  // namespace

std::optional<std::string> PhysicalValueProblem(int field, double value) {
  // Must come first: the tables below are indexed by `field`, once without a bounds check.
  if (field < 0 || field >= kInputCount) {
    return "there is no input number " + std::to_string(field);
  }
  const std::string what = InputNoun(field) + " ";
  // Tested before the limits, since a NaN makes `value < 0.0` false and would pass as a length.
  if (!std::isfinite(value)) {
    return what + "is not a finite number";
  }
  const std::string is = what + "is " + ValueText(field, value) + ": ";
  // The rules recognise an input by the member it fills, not by its number, so reordering
  // kInputFields does not break them. An input without a rule passes with any finite value.
  const double CalculationState::*slot = kInputFields[static_cast<std::size_t>(field)].field;
  if ((slot == &CalculationState::BarrelDiameter || slot == &CalculationState::Clearance ||
       slot == &CalculationState::FlightWidth) &&
      value < 0.0) {
    return is + "a length cannot be negative";
  }
  // Exactly -273.15 is refused too.
  if ((slot == &CalculationState::MeltTemp || slot == &CalculationState::BarrelTemp) &&
      !(value > kAbsoluteZeroCelsius)) {
    return is + "a temperature must be above absolute zero (-273.15 degC, 0 K)";
  }
  if (slot == &CalculationState::MeltDensity && !(value > 0.0)) {
    return is + "a density must be above zero";
  }
  if (slot == &CalculationState::SpecificHeat && !(value > 0.0)) {
    return is + "a specific heat capacity must be above zero";
  }
  if (slot == &CalculationState::Conductivity && value < 0.0) {
    return is + "a thermal conductivity cannot be negative";
  }
  return std::nullopt;
}

std::optional<std::string> PhysicalInputProblem(const CalculationInputs& inputs) {
  for (int field = 0; field < kInputCount; ++field) {
    if (std::optional<std::string> problem =
            PhysicalValueProblem(field, InputValue(inputs, field))) {
      return problem;
    }
  }
  return std::nullopt;
}

std::optional<std::string> PhysicalValuesProblem(
    const std::array<std::vector<double>, kInputCount>& values) {
  for (int field = 0; field < kInputCount; ++field) {
    for (const double value : values[static_cast<std::size_t>(field)]) {
      if (std::optional<std::string> problem = PhysicalValueProblem(field, value)) {
        return problem;
      }
    }
  }
  return std::nullopt;
}

}  // namespace flightleak
