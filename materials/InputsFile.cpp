/*
 * Turns the TOML text of an inputs file into optional values, one slot per input, plus an optional
 * clearance model. The functions that take a path read the file and pass its text on with the path
 * as origin. Parsing ends in Parse, which walks the top-level keys and sends each to ModelValue,
 * to Value or, when the caller gave a screw array, to ReadScrewInputText. The first bad key ends
 * the parse. Errors of the file reader and of the TOML reader are rethrown as InputsFileError, so
 * callers have one type to catch for them.
 */
#include "materials/InputsFile.h"

#include <toml++/toml.h>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/InputFile.h"
#include "base/Inputs.h"
#include "base/NearestName.h"
#include "base/PhysicalInputs.h"
#include "materials/Material.h"
#include "materials/TomlText.h"
#include "materials/Units.h"
#include "solver/Method.h"

namespace flightleak {

namespace {

// Kept apart from kInputs because its value is a text, not a quantity; Parse tests for it before
// it looks a key up among the inputs.
constexpr char kModelKey[] = "model";

[[noreturn]] void Fail(const std::string& message) {
  throw InputsFileError(message);
}

std::string Where(std::string_view origin, const toml::node& node) {
  return TomlWhere(origin, node);
}

// The keys for the unknown-key message. `model` is added by hand since kInputs has no row for it;
// Parse appends the screw's keys when they are allowed.
std::string KeyList() {
  std::string list;
  for (const InputRow& input : kInputs) {
    list += (list.empty() ? "" : ", ") + std::string(input.key);
  }
  return list + ", " + kModelKey;
}

// The value of input `field` at `node`, in the program's unit.
double Value(std::string_view origin, const toml::node& node, int field, std::string_view key) {
  const std::string named = Where(origin, node) + ": " + std::string(key);
  const std::string where = named + ": ";
  double value = 0.0;
  if (const auto* text = node.as_string()) {
    // Named by the file and the key where the command line names the option.
    const QuantityReading reading =
        ReadQuantity(kInputs[static_cast<std::size_t>(field)].quantity, text->get(), '.', named);
    if (!reading.value) {
      Fail(reading.message);
    }
    value = *reading.value;
  } else if (const auto* f = node.as_floating_point()) {
    // TOML has literals for nan and inf, so a float that parsed well can still be unusable. An
    // integer needs no such test.
    if (!std::isfinite(f->get())) {
      Fail(where + "must be a finite number, not " + (std::isnan(f->get()) ? "nan" : "inf"));
    }
    value = f->get();
  } else if (const auto* i = node.as_integer()) {
    value = static_cast<double>(i->get());
  } else {
    Fail(where + "must be a number or a text with a unit");
  }
  // Checked after the three branches meet, so a text with a unit is judged by its converted value
  // and meets the same limits as a plain number.
  if (const std::optional<std::string> problem = PhysicalValueProblem(field, value)) {
    Fail(where + *problem);
  }
  return value;
}

ClearanceModel ModelValue(std::string_view origin, const toml::node& node) {
  const std::string where = Where(origin, node) + ": " + kModelKey + ": ";
  const auto* text = node.as_string();
  if (text == nullptr) {
    Fail(where + "must be a text, " + ModelNamesText("'", " or "));
  }
  if (const std::optional<ClearanceModel> model = ModelFromName(text->get())) {
    return *model;
  }
  std::vector<std::string> names;
  for (const ClearanceModel model : ClearanceModelList()) {
    names.emplace_back(ModelName(model));
  }
  // The nearest name goes into the message alone; a misspelt model is refused, not replaced by the
  // likely one.
  const std::optional<std::string> meant = NearestName(text->get(), names);
  Fail(where + "no model is called '" + std::string(text->get()) + "'; the models are " +
       ModelNamesText("'", " and ") + (meant ? "; did you mean '" + *meant + "'?" : ""));
}

}  // namespace

namespace {

// `screw` is null when the screw's keys are not allowed; they then count as unknown. Values are
// stored in it as the keys are met and it is not cleared first: slots whose keys the file lacks
// keep what the caller put there, and a later bad key throws with the earlier ones already stored.
InputsFileContents Parse(std::string_view text, std::string_view origin, ScrewFileValues* screw) {
  toml::table root;
  try {
    root = ParseTomlText(text, origin, "an inputs file holds only keys");
  } catch (const TomlTextError& error) {
    Fail(error.what());
  }
  InputsFileContents contents;
  InputsFileValues& values = contents.values;
  for (const auto& [key, node] : root) {
    if (key.str() == kModelKey) {
      contents.model = ModelValue(origin, node);
      continue;
    }
    const int field = InputOfKey(key.str());
    if (field < 0) {
      const int screwField = screw != nullptr ? ScrewInputOfKey(key.str()) : -1;
      // The key must equal the row's key exactly, whatever else the lookup may match; otherwise it
      // falls through to the unknown-key message.
      if (screwField >= 0 && key.str() == kScrewInputs[static_cast<std::size_t>(screwField)].key) {
        const std::string named = Where(origin, node) + ": " + std::string(key.str());
        std::string message;
        std::optional<double> value;
        if (const auto* t = node.as_string()) {
          value = ReadScrewInputText(static_cast<std::size_t>(screwField), t->get(), '.', named,
                                     message);
        } else if (node.is_number()) {
          const double number = node.is_integer() ? static_cast<double>(node.as_integer()->get())
                                                  : node.as_floating_point()->get();
          char shown[64];
          // A number takes the same route as a text, so the row's rule is applied in one place. 17
          // significant digits bring back the same double: 0.1 becomes "0.10000000000000001",
          // which reads as 0.1 again.
          std::snprintf(shown, sizeof shown, "%.17g", number);
          value =
              ReadScrewInputText(static_cast<std::size_t>(screwField), shown, '.', named, message);
        } else {
          message = named + ": must be a number or a text with a unit";
        }
        if (!value) Fail(message);
        (*screw)[static_cast<std::size_t>(screwField)] = *value;
        continue;
      }
      std::string keys = KeyList();
      if (screw != nullptr) {
        for (const ScrewInputRow& input : kScrewInputs) keys += ", " + std::string(input.key);
      }
      Fail(Where(origin, node) + ": unknown key '" + std::string(key.str()) +
           "'; the keys are: " + keys);
    }
    values[static_cast<std::size_t>(field)] = Value(origin, node, field, key.str());
  }
  return contents;
}

}  // namespace

InputsFileValues ParseInputsFile(std::string_view text, std::string_view origin) {
  // A `model` key is still checked here, and a bad one throws, but its value is dropped.
  return Parse(text, origin, nullptr).values;
}

InputsFileContents ParseInputsFileContents(std::string_view text, std::string_view origin) {
  return Parse(text, origin, nullptr);
}

InputsFileValues ParseInputsFile(std::string_view text, std::string_view origin,
                                 ScrewFileValues& screw) {
  return Parse(text, origin, &screw).values;
}

std::optional<double> ReadScrewInputText(std::size_t field, std::string_view text, char separator,
                                         std::string_view what, std::string& message) {
  const ScrewInputRow& input = kScrewInputs.at(field);
  std::string_view number = text;
  bool percent = false;
  // '%' is stripped here for this one input, so ReadQuantity sees just the number. Blanks after
  // the sign are removed first, or "10% " would not be seen as a percentage.
  if (std::string_view(input.key) == "max_loss") {
    while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
    if (!number.empty() && number.back() == '%') {
      number.remove_suffix(1);
      percent = true;
    }
  }
  const QuantityReading reading = ReadQuantity(input.quantity, number, separator, what);
  if (!reading.value) {
    message = reading.message;
    return std::nullopt;
  }
  // "10%" gives 10 / 100 = 0.1, the same as the plain text "0.1"; the rule below then applies to
  // the fraction.
  const double value = percent ? *reading.value / 100.0 : *reading.value;
  const std::string where = std::string(what) + ": '" + std::string(text) + "': ";
  // nan fails these comparisons, but infinity passes both `> 0.0` and `>= 0.0`, which is why the
  // next test asks for a finite value as well.
  const bool ok = input.rule == PhysicalRule::AboveZero     ? value > 0.0
                  : input.rule == PhysicalRule::NotNegative ? value >= 0.0
                                                            : std::isfinite(value);
  if (!ok || !std::isfinite(value)) {
    message = where + (input.rule == PhysicalRule::AboveZero ? "must be above zero"
                                                             : "must not be negative");
    return std::nullopt;
  }
  return value;
}

InputsFileValues ReadInputsFile(const std::filesystem::path& path) {
  return ReadInputsFileContents(path).values;
}

InputsFileContents ReadInputsFileContents(const std::filesystem::path& path) {
  std::string text;
  try {
    text = ReadInputFile(path, kMaxInputsFileBytes, "the inputs file");
  } catch (const InputFileError& error) {
    Fail(error.what());
  }
  return ParseInputsFileContents(text, path.string());
}

InputsFileValues ReadInputsFile(const std::filesystem::path& path, ScrewFileValues& screw) {
  std::string text;
  try {
    text = ReadInputFile(path, kMaxInputsFileBytes, "the inputs file");
  } catch (const InputFileError& error) {
    Fail(error.what());
  }
  return ParseInputsFile(text, path.string(), screw);
}

}  // namespace flightleak
