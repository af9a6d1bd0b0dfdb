/*
 * Decides whether input values are physically possible and words the refusal when one is not.
 * PhysicalValueProblem judges a single value: it looks up the field's row in kInputs, applies that
 * row's rule and joins caption, value, unit and quantity into one sentence. The other two public
 * functions walk the fields in ascending order, hand each value to it and stop at the first
 * problem. An empty optional means no objection.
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
  const InputRow& input = kInputs.at(static_cast<std::size_t>(field));
  std::string caption = input.caption;
  // Without " (" in the caption, find gives npos, which erase would reject with an exception;
  // clamped to the size, the erase removes nothing.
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
  char text[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  // to_chars writes no terminating null, hence the string built from the pointer range.
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  const std::string number(text, written.ptr);
  const std::string unit = kInputs.at(static_cast<std::size_t>(field)).unit;
  return unit.empty() ? number : number + " " + unit;
}

// The quantity as the reason of a refusal names it: "a length".
std::string QuantityNoun(Quantity quantity) {
  switch (quantity) {
    case Quantity::Length:
      return "a length";
    case Quantity::ScrewSpeed:
      return "a screw speed";
    case Quantity::Pressure:
      return "a pressure";
    case Quantity::Temperature:
      return "a temperature";
    case Quantity::Density:
      return "a density";
    case Quantity::SpecificHeat:
      return "a specific heat capacity";
    case Quantity::Conductivity:
      return "a thermal conductivity";
    case Quantity::Viscosity:
      return "a viscosity";
    case Quantity::LeakageFlow:
      return "a leakage flow";
    case Quantity::Velocity:
      return "a velocity";
    case Quantity::ShearRate:
      return "a shear rate";
    case Quantity::Angle:
      return "an angle";
    case Quantity::PressureGradient:
      return "a pressure gradient";
    case Quantity::VolumeFlow:
      return "a volume flow";
    case Quantity::Coefficient:
      break;
  }
  return "a coefficient";
}

}  // namespace

std::optional<std::string> PhysicalValueProblem(int field, double value) {
  // Must come before InputNoun, whose at() would throw on a bad index, and before the unchecked
  // kInputs[] below.
  if (field < 0 || field >= kInputCount) {
    return "there is no input number " + std::to_string(field);
  }
  const std::string what = InputNoun(field) + " ";
  // Must precede the rules: NaN < 0.0 is false, so NotNegative would let a NaN pass, and AboveZero
  // would accept infinity.
  if (!std::isfinite(value)) {
    return what + "is not a finite number";
  }
  const std::string is = what + "is " + ValueText(field, value) + ": ";
  const InputRow& input = kInputs[static_cast<std::size_t>(field)];
  switch (input.rule) {
    case PhysicalRule::AnyFinite:
      break;
    case PhysicalRule::NotNegative:
      if (value < 0.0) {
        return is + QuantityNoun(input.quantity) + " cannot be negative";
      }
      break;
    case PhysicalRule::AboveZero:
      if (!(value > 0.0)) {
        // A length that must be above zero is a gap the melt flows through.
        return is +
               (input.quantity == Quantity::Length ? std::string("a clearance")
                                                   : QuantityNoun(input.quantity)) +
               " must be above zero";
      }
      break;
    case PhysicalRule::AboveAbsoluteZero:
      // The bound itself is refused: -273.15 fails, -273.14 passes.
      if (!(value > kAbsoluteZeroCelsius)) {
        return is + QuantityNoun(input.quantity) +
               " must be above absolute zero (-273.15 degC, 0 K)";
      }
      break;
    case PhysicalRule::AcuteOrRightAngle:
      // 90 passes and 0 does not.
      if (!(value > 0.0 && value <= 90.0)) {
        return is + "a helix angle must be above 0 and at most 90 deg";
      }
      break;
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
    // An empty list runs no iteration, so the default it stands for is not checked here.
    for (const double value : values[static_cast<std::size_t>(field)]) {
      if (std::optional<std::string> problem = PhysicalValueProblem(field, value)) {
        return problem;
      }
    }
  }
  return std::nullopt;
}

}  // namespace flightleak
