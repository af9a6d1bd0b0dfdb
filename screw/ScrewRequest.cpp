/*
 * Merges typed values, an inputs file and defaults into one PreparedScrew, then checks the whole.
 * The steps run in order, and the first that fails sets refusal and returns, leaving the later
 * fields at their defaults; callers must look at refusal before using the rest.
 */
#include "screw/ScrewRequest.h"

#include <algorithm>
#include <string>

#include "base/InputReading.h"
#include "materials/InputsFile.h"
#include "solver/Method.h"

namespace flightleak {

namespace {

// The name a message gives an input: its key for keyword callers, its option with two dashes
// otherwise.
std::string Named(const char* option, const char* key, InputNaming naming) {
  return naming == InputNaming::Keyword ? std::string(key) : "--" + std::string(option);
}

}  // namespace

PreparedScrew PrepareScrew(const ScrewRequestOptions& options) {
  PreparedScrew out;
  RequestOptions land = options.land;
  ScrewFileValues screwFile{};
  InputsFileValues landFile{};
  if (land.inputsFile) {
    try {
      landFile = ReadInputsFile(*land.inputsFile, screwFile);
    } catch (const InputsFileError& error) {
      out.refusal = (options.naming == InputNaming::Keyword ? "inputs: " : "--inputs: ") +
                    std::string(error.what());
      return out;
    }
    // The file has been read here, together with the screw's keys, so PrepareRequest must not read
    // it again. Its values are passed on as typed ones, which ranks them above the material's; a
    // value the user typed is left alone.
    land.inputsFile.reset();
    for (std::size_t k = 0; k < kInputCount; ++k) {
      if (landFile[k] && !land.typed[k]) {
        land.typed[k] = true;
        land.inputValues[k] = landFile[k];
      }
    }
  }
  const PreparedRequest prepared = PrepareRequest(land);
  if (prepared.refusal) {
    const RefusedPart part = prepared.refusal->part;
    const char* prefix = options.naming == InputNaming::Keyword ? ""
                         : part == RefusedPart::Material        ? "--material: "
                                                                : "";
    out.refusal = prefix + prepared.refusal->message;
    return out;
  }
  out.units = prepared.units;
  out.material = prepared.material;
  CalculationInputs in{};
  for (std::size_t k = 0; k < kInputCount; ++k) {
    const std::optional<double>& value = prepared.request.inputValues[k];
    if (!value) {
      out.refusal = kBadInputMessage;
      return out;
    }
    kInputs[k].slot(in) = *value;
  }
  out.inputs.land = in;

  // The clearances.
  const int clearanceField = InputOfKey("clearance");
  // Numbers win over texts, and the lists are never mixed. With neither, the land's own clearance
  // becomes the single entry.
  if (!options.clearanceValues.empty()) {
    out.inputs.clearances = options.clearanceValues;
  } else if (!options.clearanceTexts.empty()) {
    for (const std::string& text : options.clearanceTexts) {
      const QuantityReading reading = ReadInputQuantity(
          static_cast<std::size_t>(clearanceField), text, land.decimalSeparator, options.naming);
      if (!reading.value) {
        out.refusal = reading.message;
        return out;
      }
      out.inputs.clearances.push_back(*reading.value);
    }
  } else {
    out.inputs.clearances = {in.clearance};
  }

  // The screw's inputs: typed, else the file's, else the default.
  for (std::size_t k = 0; k < kScrewInputCount; ++k) {
    const ScrewInputRow& inputRow = kScrewInputs[k];
    std::optional<double> value = options.screwValues[k];
    std::string message;
    if (!value && options.screwTexts[k]) {
      value = ReadScrewInputText(k, *options.screwTexts[k], land.decimalSeparator,
                                 Named(inputRow.option, inputRow.key, options.naming), message);
      if (!value) {
        out.refusal = message;
        return out;
      }
    }
    if (!value) value = screwFile[k];
    // The result is used without a test, so every defaultText in kScrewInputs must parse as a
    // number.
    if (!value) value = ParseNumberText(inputRow.defaultText);
    inputRow.slot(out.inputs) = *value;
  }

  screw::ScrewOptions& o = out.options;
  o.calculation.method = land.method;
  o.calculation.model = options.model;
  o.calculation.maxMarches = land.maxMarches;
  o.adiabaticFlight = options.adiabaticFlight;
  o.flatPlate = options.flatPlate;
  o.characteristicPoints = options.characteristicPoints;
  o.restoringSpeed = options.restoringSpeed;

  // Checked last, because it needs the land, the clearances and the screw's inputs all in place.
  if (std::string problem = out.inputs.Problem(); !problem.empty()) {
    out.refusal = problem;
    return out;
  }
  if (std::optional<std::string> problem =
          MethodModelProblem(land.method, options.model, out.inputs.land)) {
    out.refusal = std::move(*problem);
    return out;
  }
  return out;
}

}  // namespace flightleak
