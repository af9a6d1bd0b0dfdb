/*
 * Reaches inputs by their position in kInputs. Row checks the index for the name and value
 * functions, which then work through the row it returns.
 */
#include "base/InputNames.h"

#include <stdexcept>

namespace flightleak {

namespace {

const InputRow& Row(int field) {
  if (field < 0 || field >= kInputCount) {
    throw std::out_of_range("no input field " + std::to_string(field));
  }
  return kInputs[static_cast<std::size_t>(field)];
}

}  // namespace

std::string InputColumnName(int field) {
  const InputRow& input = Row(field);
  std::string column = input.key;
  if (input.columnSuffix[0] != '\0') {
    column += '_';
    column += input.columnSuffix;
  }
  return column;
}

double InputValue(const CalculationInputs& inputs, int field) {
  // A slot takes a non-const reference, so reading from const inputs needs a copy to point into.
  CalculationInputs copy = inputs;
  return Row(field).slot(copy);
}

void SetInputValue(CalculationInputs& inputs, int field, double value) {
  Row(field).slot(inputs) = value;
}

int InputFieldOfOption(std::string_view option) {
  return InputOfOption(option);
}

}  // namespace flightleak
