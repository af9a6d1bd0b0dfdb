#include "run/RunInputs.h"

#include "base/InputNames.h"
#include "base/PhysicalInputs.h"
#include "materials/Units.h"

namespace flightleak {

std::optional<std::string> ConvertTypedUnits(RunRequest& request, const TypedInputs& typed) {
  std::array<std::optional<double>, kInputCount> values = request.inputValues;
  for (std::size_t k = 0; k < kInputCount; ++k) {
    if (!typed[k]) {
      continue;
    }
    const QuantityReading reading =
        ReadInputQuantity(k, request.inputTexts[k], request.decimalSeparator);
    if (reading.value && reading.hasUnit) {
      values[k] = reading.value;
    } else if (!reading.value && reading.error != QuantityError::NotANumber) {
      return reading.message;
    }
  }
  request.inputValues = values;
  return std::nullopt;
}

std::optional<std::string> PhysicalRequestProblem(const RunRequest& request) {
  CalculationInputs inputs;
  for (std::size_t k = 0; k < kInputCount; ++k) {
    const std::optional<double> value =
        request.inputValues[k] ? request.inputValues[k]
                               : ParseNumberText(request.inputTexts[k], request.decimalSeparator);
    if (!value) {
      return std::nullopt;
    }
    SetInputValue(inputs, static_cast<int>(k), *value);
  }
  return PhysicalInputProblem(inputs);
}

std::array<std::optional<double>, kInputCount> MaterialInputValues(const Material& material) {
  std::array<std::optional<double>, kInputCount> values{};
  const auto set = [&](std::string_view option, std::optional<double> value) {
    for (std::size_t k = 0; k < kInputCount; ++k) {
      if (option == kInputFields[k].option) {
        values[k] = value;
      }
    }
  };
  set("melt-density", material.density);
  set("specific-heat", material.specificHeat);
  set("conductivity", material.conductivity);
  const ViscosityCoefficients& v = material.viscosity;
  set("a0", v.a0);
  set("a1", v.a1);
  set("a11", v.a11);
  set("a2", v.a2);
  set("a22", v.a22);
  set("a12", v.a12);
  return values;
}

void ApplyMaterial(RunRequest& request, const Material& material, const TypedInputs& typed) {
  const std::array<std::optional<double>, kInputCount> values = MaterialInputValues(material);
  for (std::size_t k = 0; k < kInputCount; ++k) {
    if (values[k] && !typed[k]) {
      request.inputValues[k] = values[k];
    }
  }
}

}  // namespace flightleak
