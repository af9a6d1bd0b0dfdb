/*
 * Builds a run request from what the user typed, an inputs file and a material file, and turns the
 * texts into numbers. The sources are merged in request.inputValues, where a number stands in for
 * the text of the same index; typed inputs come first, then the inputs file, then the material,
 * then the default texts. PrepareRequest drives the other functions in a fixed order and returns
 * at the first refusal. Refusals come back as data in the PreparedRequest, with the request as far
 * as it was built.
 */
#include "run/RunInputs.h"

#include "base/InputNames.h"
#include "base/Inputs.h"
#include "base/PhysicalInputs.h"
#include "materials/InputsFile.h"
#include "materials/Units.h"
#include "solver/Method.h"

namespace flightleak {

std::optional<std::string> ReadRequestInputs(RunRequest& request, bool units) {
  // Works on a copy that is stored only after the whole loop, so a refused unit in a late text
  // does not leave the earlier ones half applied.
  std::array<std::optional<double>, kInputCount> values = request.inputValues;
  for (std::size_t k = 0; k < kInputs.size(); ++k) {
    // A number already present wins, and its text is not even parsed.
    if (values[k]) {
      continue;
    }
    if (!units) {
      values[k] = ParseNumberText(request.inputTexts[k], request.decimalSeparator);
      continue;
    }
    const QuantityReading reading =
        ReadInputQuantity(k, request.inputTexts[k], request.decimalSeparator);
    if (reading.value) {
      values[k] = reading.value;
    } else if (reading.error != QuantityError::NotANumber) {
      // Only unit errors end the reading. A text that is no number leaves its value empty and the
      // loop goes on.
      return reading.message;
    }
  }
  request.inputValues = values;
  return std::nullopt;
}

std::optional<std::string> PhysicalRequestProblem(
    const std::array<std::optional<double>, kInputCount>& values) {
  CalculationInputs inputs;
  for (std::size_t k = 0; k < kInputCount; ++k) {
    // One missing value skips the whole check, since the inputs would otherwise be judged with a
    // default in its place.
    if (!values[k]) {
      return std::nullopt;
    }
    SetInputValue(inputs, static_cast<int>(k), *values[k]);
  }
  return PhysicalInputProblem(inputs);
}

std::optional<std::string> RequestModelProblem(const RunRequest& request) {
  // Only the helix angle is filled in; the other inputs keep their defaults. The value is
  // preferred, then the text read as a plain number, so this also works on a request whose texts
  // were not read yet. If neither gives a number, the default angle is checked.
  CalculationInputs inputs;
  const int angle = InputOfKey("helix_angle");
  if (const std::optional<double>& value = request.inputValues[static_cast<std::size_t>(angle)]) {
    inputs.helixAngle = *value;
  } else if (const std::optional<double> text = ParseNumberText(
                 request.inputTexts[static_cast<std::size_t>(angle)], request.decimalSeparator)) {
    inputs.helixAngle = *text;
  }
  return MethodModelProblem(request.method, request.model, inputs);
}

std::array<std::optional<double>, kInputCount> MaterialInputValues(const Material& material) {
  std::array<std::optional<double>, kInputCount> values{};
  const auto set = [&](std::string_view key, std::optional<double> value) {
    // at() throws on an index outside the array, so a key that yields one cannot write past the
    // end.
    values.at(static_cast<std::size_t>(InputOfKey(key))) = value;
  };
  set("melt_density", material.density);
  set("specific_heat", material.specificHeat);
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
    // A typed input is skipped even when its text later proves unreadable: the material does not
    // replace it silently. For an untyped input the material's number overwrites any value already
    // there.
    if (values[k] && !typed[k]) {
      request.inputValues[k] = values[k];
    }
  }
}

namespace {

// A refusal before the texts were read to their numbers: they are read as
// plain numbers then, as the JSON of the rejected run shows them (a text
// with a unit shows as a text).
void RefuseUnread(PreparedRequest& prepared, RefusedPart part, std::string message) {
  // The returned message can be ignored, because reading without units has no path that returns
  // one. Values already set, such as a material's, are kept.
  ReadRequestInputs(prepared.request, false);
  prepared.refusal = RequestRefusal{part, std::move(message)};
}

}  // namespace

PreparedRequest PrepareRequest(const RequestOptions& options) {
  PreparedRequest prepared;
  RunRequest& request = prepared.request;
  request = DefaultRunRequest(options.decimalSeparator);
  request.maxMarches = options.maxMarches;
  request.method = options.method;
  // An unknown name falls back to the report units and is not a refusal.
  prepared.units = UnitSystemFromName(options.unitsName).value_or(UnitSystem::Report);
  request.messageUnits = prepared.units;
  for (std::size_t k = 0; k < kInputs.size(); ++k) {
    if (!options.typed[k]) {
      continue;
    }
    // When a number is given, the text at this index stays the default one, so the two can differ;
    // the number is what counts.
    if (options.inputValues[k]) {
      request.inputValues[k] = options.inputValues[k];
    } else {
      request.inputTexts[k] = options.inputTexts[k];
    }
  }

  // The inputs file, the material and the units are refused like a bad text,
  // before anything runs.
  InputsFileContents file;
  // The reference is bound to the member of `file`, so it sees the values assigned below; without
  // an inputs file it shows the contents as default-constructed.
  const InputsFileValues& fileValues = file.values;
  if (options.inputsFile) {
    try {
      file = ReadInputsFileContents(*options.inputsFile);
    } catch (const InputsFileError& error) {
      RefuseUnread(prepared, RefusedPart::InputsFile, error.what());
      return prepared;
    }
  }
  if (options.material) {
    // Asked before the search for the file, so an unknown material is refused with this message
    // and not with the text of a read error.
    if (std::optional<std::string> unknown = UnknownMaterialMessage(*options.material)) {
      RefuseUnread(prepared, RefusedPart::Material, std::move(*unknown));
      return prepared;
    }
    try {
      prepared.material = ReadMaterialFile(FindMaterialFile(*options.material));
    } catch (const std::runtime_error& error) {
      RefuseUnread(prepared, RefusedPart::Material, error.what());
      return prepared;
    }
    ApplyMaterial(request, *prepared.material, options.typed);
  }
  request.model = options.model.value_or(file.model.value_or(ClearanceModel::Circumferential));
  // Runs after ApplyMaterial so that the file's values replace the material's: if both give
  // melt_density, the file's number stays. Typed inputs are passed over in both steps.
  for (std::size_t k = 0; k < kInputCount; ++k) {
    if (fileValues[k] && !options.typed[k]) {
      request.inputValues[k] = fileValues[k];
    }
  }
  if (std::optional<std::string> refused = ReadRequestInputs(request, options.unitsInTexts)) {
    // ReadRequestInputs changed nothing when it refused, so the texts are read again here, this
    // time as plain numbers.
    RefuseUnread(prepared, RefusedPart::InputUnit, std::move(*refused));
    return prepared;
  }
  if (std::optional<std::string> impossible =
          options.refuseImpossible ? PhysicalRequestProblem(request.inputValues) : std::nullopt) {
    // From here on the texts have been read, so the refusal is set directly without RefuseUnread.
    prepared.refusal = RequestRefusal{RefusedPart::Physical, std::move(*impossible)};
    return prepared;
  }
  if (std::optional<std::string> unsolved = RequestModelProblem(request)) {
    prepared.refusal = RequestRefusal{RefusedPart::Model, std::move(*unsolved)};
    return prepared;
  }

  CheckSettings& checks = prepared.checks;
  checks.marchLimit = options.maxMarches;
  checks.method = options.method;
  // Without a material the viscosity window keeps its default, even if an inputs file or the user
  // gave the coefficients.
  if (prepared.material) {
    checks.viscosityWindow = prepared.material->window;
  }
  if (options.maxMeltTemp) {
    checks.maxMeltTemp = options.maxMeltTemp;
  } else if (options.maxMeltTempText) {
    const QuantityReading limit =
        ReadQuantity(Quantity::Temperature, *options.maxMeltTempText, options.decimalSeparator,
                     options.maxMeltTempName, options.maxMeltTempNaming);
    if (!limit.value) {
      prepared.refusal = RequestRefusal{RefusedPart::MaxMeltTemp, limit.message};
      return prepared;
    }
    checks.maxMeltTemp = limit.value;
  }
  return prepared;
}

}  // namespace flightleak
