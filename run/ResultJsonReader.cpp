/*
 * Turns the JSON text of a run into a RunJson, checking its shape and bounds on the way.
 * ReadRunJson parses the text and hands the value to ReadParsedRunJson, which reads the run's own
 * fields and inputs and then passes each entry of "cases" to CaseOf. Descriptive fields are read
 * leniently, a missing or wrongly typed one keeping its default, while the tables of a converged
 * case are read strictly and throw RunJsonError. Member does the key lookups by returning pointers
 * into the parsed value, so that value must outlive them. RunJsonClearance works afterwards on the
 * finished RunJson alone.
 */
#include "run/ResultJsonReader.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "base/InputNames.h"
#include "run/ResultJson.h"

namespace flightleak {

namespace {

using Json = nlohmann::json;

// The value under the first of `keys` that `object` holds, or nullptr. The
// run's JSON spells its keys in camelCase (schema 1) or snake_case (schema
// 2); this is the one place that knows both.
const Json* Member(const Json& object, std::initializer_list<const char*> keys) {
  // A value of another shape counts as one without the key, so callers can look inside a nested
  // value without testing its type first.
  if (!object.is_object()) {
    return nullptr;
  }
  // When both spellings are present the one listed first wins. A key whose value is null is still
  // found, so a non-null result says nothing about the type.
  for (const char* key : keys) {
    const auto it = object.find(key);
    if (it != object.end()) {
      return &*it;
    }
  }
  return nullptr;
}

// A missing value and one that is not a string both come out empty; the caller cannot tell them
// apart.
std::string StringOf(const Json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// One bad element, a null for instance, rejects the whole array: skipping it would shift the later
// values to the wrong stations. Integers are accepted and widened to double.
std::vector<double> NumberArray(const Json& value, const std::string& what) {
  if (!value.is_array()) {
    throw RunJsonError(what + " is not an array of numbers");
  }
  std::vector<double> out;
  out.reserve(value.size());
  for (const Json& v : value) {
    if (!v.is_number()) {
      throw RunJsonError(what + " holds something other than a number");
    }
    out.push_back(v.get<double>());
  }
  return out;
}

// The outer array runs over the nodes and each row over the stations: with 5 stations in x, a
// table of 3 nodes must be 3 arrays of 5 numbers. Fewer than two node rows are refused.
std::vector<std::vector<double>> NumberTable(const Json& value, std::size_t stations,
                                             const std::string& what) {
  if (!value.is_array() || value.size() < 2) {
    throw RunJsonError(what + " is not an array of node rows");
  }
  std::vector<std::vector<double>> rows;
  rows.reserve(value.size());
  for (const Json& row : value) {
    rows.push_back(NumberArray(row, what));
    if (rows.back().size() != stations) {
      throw RunJsonError(what + " has rows of another length than x");
    }
  }
  return rows;
}

// The member of `u` that holds the unit of `quantity`, or nullptr.
std::string* UnitOf(RunJsonUnits& u, Quantity quantity) {
  switch (quantity) {
    case Quantity::LeakageFlow:
      return &u.leakageFlow;
    case Quantity::Length:
      return &u.length;
    case Quantity::Pressure:
      return &u.pressure;
    case Quantity::Temperature:
      return &u.temperature;
    case Quantity::Velocity:
      return &u.velocity;
    case Quantity::ShearRate:
      return &u.shearRate;
    case Quantity::Viscosity:
      return &u.viscosity;
    default:
      return nullptr;
  }
}

// Starts from the defaults of RunJsonUnits and overwrites those the case names, so a partial
// "units" object leaves the rest in the program's units.
RunJsonUnits UnitsOf(const Json& c) {
  RunJsonUnits u;
  const Json* units = Member(c, {"units"});
  if (units == nullptr) {
    return u;
  }
  // The temperatures and the mixing-cup temperatures share their unit: the
  // temperature's is taken.
  for (const CaseJsonKey& key : kCaseJsonKeys) {
    // Points into u, so the assignment below fills the result directly; it is null for a quantity
    // that has no member there.
    std::string* unit = UnitOf(u, key.quantity);
    if (const Json* v = Member(*units, {key.key, key.camelKey});
        unit != nullptr && v != nullptr && v->is_string() && key.key != kMixingCupKey.key) {
      *unit = v->get<std::string>();
    }
  }
  return u;
}

// No "warnings" array gives nullopt, while an empty one gives an empty list: the first means the
// checks left no record, the second that they found nothing. `what` is the "case N: " prefix of
// the messages.
std::optional<std::vector<CaseWarning>> WarningsOf(const Json& c, const std::string& what) {
  const Json* warnings = Member(c, {"warnings"});
  if (warnings == nullptr || !warnings->is_array()) {
    return std::nullopt;
  }
  // Checked before the reserve and the copying, so an oversized array costs no memory here. 200
  // warnings pass, 201 throw.
  if (warnings->size() > kMaxJsonWarnings) {
    throw RunJsonError(what + std::to_string(warnings->size()) + " warnings, more than the " +
                       std::to_string(kMaxJsonWarnings) + " a run's checks can give");
  }
  std::vector<CaseWarning> out;
  out.reserve(warnings->size());
  for (const Json& w : *warnings) {
    const Json* code = Member(w, {"code"});
    if (code == nullptr || !code->is_string()) {
      // A warning without a text code is skipped rather than refused, so the list may be shorter
      // than the JSON's array.
      continue;
    }
    CaseWarning warning;
    warning.code = code->get<std::string>();
    warning.message = StringOf(Member(w, {"message"}));
    for (const std::string* text : {&warning.code, &warning.message}) {
      if (text->size() > kMaxJsonMessageBytes) {
        throw RunJsonError(what + "a warning of " + std::to_string(text->size()) +
                           " bytes, longer than the " + std::to_string(kMaxJsonMessageBytes) +
                           " a run's checks write");
      }
    }
    // A place or flag of the wrong type is ignored and the CaseWarning keeps its default.
    if (const Json* v = Member(w, {"station"}); v != nullptr && v->is_number_integer()) {
      warning.station = v->get<int>();
    }
    if (const Json* v = Member(w, {"node"}); v != nullptr && v->is_number_integer()) {
      warning.node = v->get<int>();
    }
    if (const Json* v = Member(w, {"serious"}); v != nullptr && v->is_boolean()) {
      warning.serious = v->get<bool>();
    }
    out.push_back(std::move(warning));
  }
  return out;
}

// The inputs the JSON holds: {"value", "unit"} objects under their keys (a
// bare number, or a key with its unit's suffix, as older files wrote them).
std::vector<RunJsonInput> InputsOf(const Json& json) {
  std::vector<RunJsonInput> out;
  const Json* inputs = Member(json, {"inputs"});
  if (inputs == nullptr || !inputs->is_object()) {
    return out;
  }
  // Walking the known names, not the JSON's members, gives the result the order of kInputNames and
  // drops keys that are not among them.
  for (const InputName& name : kInputNames) {
    RunJsonInput input;
    input.key = name.key;
    input.unit = name.unit;
    const Json* entry = Member(*inputs, {name.key});
    // Tried when the plain key is absent, and just for inputs whose column suffix is cm. If only
    // the "_mm" key exists, the cm pass finds nothing, the mm pass sets both entry and unit, and
    // the in pass is skipped because entry is set. If none matches, the unit is left at "in", but
    // the input is dropped just below.
    for (const char* suffix : {"cm", "mm", "in"}) {
      if (entry == nullptr && name.columnSuffix == std::string_view("cm")) {
        entry = Member(*inputs, {(std::string(name.key) + "_" + suffix).c_str()});
        input.unit = suffix;
      }
    }
    if (entry == nullptr) {
      continue;
    }
    const Json* value = entry;
    if (entry->is_object()) {
      value = Member(*entry, {"value"});
      if (const Json* unit = Member(*entry, {"unit"}); unit != nullptr && unit->is_string()) {
        input.unit = unit->get<std::string>();
      }
      input.text = StringOf(Member(*entry, {"text"}));
    }
    // An input whose value is not a number is still returned, with `value` unset and `text`
    // telling what was entered.
    if (value != nullptr && value->is_number()) {
      input.value = value->get<double>();
    }
    out.push_back(std::move(input));
  }
  return out;
}

// Reads the number, outcome and summary of a case first, then its tables if it converged. `index`
// is the 1-based position in the array, used as the case number when the JSON gives none.
RunJsonCase CaseOf(const Json& j, int index) {
  RunJsonCase c;
  c.number = index;
  const Json* number = Member(j, {"case"});
  if (number != nullptr && number->is_number_integer()) {
    c.number = number->get<int>();
  } else if (number != nullptr && number->is_string()) {
    // The case given as a text: rfind from position 0 matches at the start alone, so "isothermal
    // flight" gives 2 and a text with any other beginning gives 1.
    c.number = number->get<std::string>().rfind("isothermal", 0) == 0 ? 2 : 1;
  }
  if (c.number != 1 && c.number != 2) {
    throw RunJsonError("case " + std::to_string(c.number) +
                       ": a run's cases are 1 (adiabatic flight) and 2 (isothermal flight)");
  }
  const std::string what = "case " + std::to_string(c.number) + ": ";
  c.outcome = StringOf(Member(j, {"outcome"}));
  c.detail = StringOf(Member(j, {"detail"}));
  if (c.detail.size() > kMaxJsonMessageBytes) {
    throw RunJsonError(what + "a detail of " + std::to_string(c.detail.size()) +
                       " bytes, longer than the " + std::to_string(kMaxJsonMessageBytes) +
                       " a run writes");
  }
  const Json* converged = Member(j, {"converged"});
  // Either sign is enough, so a case with the outcome "completed" must bring its tables even if
  // its "converged" is missing or false.
  c.converged = (converged != nullptr && converged->is_boolean() && converged->get<bool>()) ||
                c.outcome == "completed";
  if (const Json* flow = Member(j, {kLeakageFlowKey.key, kLeakageFlowKey.camelKey});
      flow != nullptr && flow->is_number()) {
    c.leakageFlow = flow->get<double>();
  }
  for (const auto& [key, value] : {std::pair{&kLeakagePerFlightKey, &c.leakageFlowPerFlightLength},
                                   std::pair{&kLeakagePerTurnKey, &c.leakageFlowPerTurn},
                                   std::pair{&kAlongFlightFlowKey, &c.alongFlightFlow}}) {
    if (const Json* v = Member(j, {key->key, key->camelKey}); v != nullptr && v->is_number()) {
      *value = v->get<double>();
    }
  }
  if (const Json* marches = Member(j, {"marches"});
      marches != nullptr && marches->is_number_integer()) {
    c.marches = marches->get<int>();
  }
  c.units = UnitsOf(j);
  // The required tables are demanded from here on. A case that did not converge returns with its
  // tables, grid and warnings unset, even where the JSON holds them.
  if (!c.converged) {
    return c;
  }
  // Looks up a required member and throws if it is absent, naming the first spelling in the
  // message. The reference points into j.
  const auto need = [&](std::initializer_list<const char*> keys) -> const Json& {
    const Json* v = Member(j, keys);
    if (v == nullptr) {
      throw RunJsonError(what + "no \"" + std::string(*keys.begin()) + "\"");
    }
    return *v;
  };
  c.x = NumberArray(need({kStationXKey.key}), what + "x");
  c.pressure = NumberArray(need({kPressureKey.key}), what + "pressure");
  c.mixingCup = NumberArray(need({kMixingCupKey.key, kMixingCupKey.camelKey}),
                            what + "mixing-cup temperature");
  // x sets the number of stations for all that follows; a single station is refused too.
  if (c.x.size() < 2 || c.pressure.size() != c.x.size() || c.mixingCup.size() != c.x.size()) {
    throw RunJsonError(what + "the station arrays differ in length");
  }
  c.temperature = NumberTable(need({kTemperatureKey.key}), c.x.size(), what + "temperature");
  c.velocity = NumberTable(need({kVelocityKey.key}), c.x.size(), what + "velocity");
  c.shearRate = NumberTable(need({kShearRateKey.key, kShearRateKey.camelKey}), c.x.size(),
                            what + "shear rate");
  // NumberTable has checked the row lengths against x; this checks that the tables have as many
  // nodes as the temperature's, so one [node][station] index fits them all.
  if (c.velocity.size() != c.temperature.size() || c.shearRate.size() != c.temperature.size()) {
    throw RunJsonError(what + "the node tables differ in size");
  }
  // Leaving the table out is allowed, but one that is present must be well formed: a null here
  // throws.
  if (const Json* viscosity = Member(j, {kViscosityKey.key}); viscosity != nullptr) {
    c.viscosity = NumberTable(*viscosity, c.x.size(), what + "viscosity");
    if (c.viscosity.size() != c.temperature.size()) {
      throw RunJsonError(what + "the node tables differ in size");
    }
  }
  if (const Json* along = Member(j, {kAlongVelocityKey.key}); along != nullptr) {
    c.alongVelocity = NumberTable(*along, c.x.size(), what + "along-flight velocity");
    if (c.alongVelocity.size() != c.temperature.size()) {
      throw RunJsonError(what + "the node tables differ in size");
    }
  }
  for (const auto& [key, value] :
       {std::pair{&kExitMixingCupKey, &c.exitMixingCupTemp}, std::pair{&kMaxTempKey, &c.maxTemp},
        std::pair{&kMaxTempXKey, &c.maxTempX}, std::pair{&kMaxTempYKey, &c.maxTempY}}) {
    if (const Json* v = Member(j, {key->key, key->camelKey}); v != nullptr && v->is_number()) {
      *value = v->get<double>();
    }
  }
  if (const Json* grid = Member(j, {"grid"}); grid != nullptr && grid->is_object()) {
    const Json* strips = Member(*grid, {"strips"});
    const Json* steps = Member(*grid, {"steps"});
    // The null tests come first because the later terms dereference. The values are compared as
    // long long before the narrowing to int, so 3000000000 is refused instead of being cut to some
    // other number.
    if (strips == nullptr || steps == nullptr || !strips->is_number_integer() ||
        !steps->is_number_integer() || strips->get<long long>() < 1 ||
        steps->get<long long>() < 1 || strips->get<long long>() > 100000 ||
        steps->get<long long>() > 100000) {
      throw RunJsonError(what + "the grid is not two whole numbers of strips and steps");
    }
    c.grid = GridSize{static_cast<int>(strips->get<long long>()),
                      static_cast<int>(steps->get<long long>())};
  }
  c.warnings = WarningsOf(j, what);
  return c;
}

// Centimetres per unit of the lengths a JSON may carry.
std::optional<double> CentimetresPer(const std::string& unit) {
  // The match is exact, so "CM" is unknown and gives nullopt.
  static const std::pair<const char*, double> kLengths[] = {
      {"cm", 1.0}, {"mm", 0.1}, {"m", 100.0}, {"in", 2.54}};
  for (const auto& [name, cm] : kLengths) {
    if (unit == name) {
      return cm;
    }
  }
  return std::nullopt;
}

// A short piece of `text` from `at`, for a message.
std::string Excerpt(std::string_view text, std::size_t at) {
  // substr throws for a position past the end, so the caller must make sure that `at` lies within
  // the text.
  std::string out(text.substr(at, 40));
  for (char& ch : out) {
    // Line breaks and tabs become spaces to keep the message on one line. Without the cast, bytes
    // of UTF-8 text from 0x80 up would be negative where char is signed and be blanked too.
    if (static_cast<unsigned char>(ch) < 0x20) {
      ch = ' ';
    }
  }
  return out;
}

}  // namespace

RunJson ReadParsedRunJson(const nlohmann::json& json) {
  const Json* cases = Member(json, {"cases"});
  if (cases == nullptr || !cases->is_array()) {
    throw RunJsonError("the JSON has no \"cases\" array: not a single-run result");
  }
  if (cases->size() > kMaxJsonCases) {
    throw RunJsonError("the JSON holds " + std::to_string(cases->size()) +
                       " cases: a run has two, the adiabatic and the isothermal flight");
  }
  RunJson run;
  // The version is recorded but does not steer the reading: Member tries the spellings it is given
  // whatever the version says.
  if (const Json* v = Member(json, {"schema_version"}); v != nullptr && v->is_number_integer()) {
    run.schemaVersion = v->get<int>();
  }
  run.method = StringOf(Member(json, {"method"}));
  run.model = StringOf(Member(json, {"model"}));
  run.outcome = StringOf(Member(json, {"outcome"}));
  run.detail = StringOf(Member(json, {"detail"}));
  run.unitSystem = StringOf(Member(json, {"unit_system"}));
  run.inputs = InputsOf(json);
  int index = 0;
  for (const Json& j : *cases) {
    run.cases.push_back(CaseOf(j, ++index));
    // Compares the case just added with those before it. A clash can come from the fallback
    // number: if the first case says 2 and the second has no "case", its position makes it 2 as
    // well, and the run is refused.
    for (std::size_t k = 0; k + 1 < run.cases.size(); ++k) {
      if (run.cases[k].number == run.cases.back().number) {
        throw RunJsonError("two cases numbered " + std::to_string(run.cases.back().number));
      }
    }
  }
  return run;
}

RunJson ReadRunJson(std::string_view text) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // A study's JSON lines: a run's JSON per line, each with its point.
    const std::size_t end = text.find('\n');
    // Needs something after the first line break, so a single line that merely ends in one is not
    // taken for a study.
    if (end != std::string_view::npos && end + 1 < text.size()) {
      // With exceptions turned off, a first line that is not JSON gives a discarded value, which
      // is no object. A broken run JSON spread over lines, starting with a lone "{", thus falls
      // through to the general message.
      const Json first = Json::parse(text.substr(0, end), nullptr, false);
      if (first.is_object() && first.contains("point")) {
        throw RunJsonError(
            "a study's JSON lines (one point per line), not the JSON of a single run: draw a "
            "study from its CSV (flightleak study --csv FILE), or a point from its line alone");
      }
    }
    // The parser counts bytes from 1, the text from 0. For a text of 10 bytes cut short the error
    // is at byte 11, so `at` is 10, past the last byte, and the excerpt is left out.
    const std::size_t at = e.byte > 0 ? static_cast<std::size_t>(e.byte - 1) : 0;
    throw RunJsonError("not valid JSON, parse error at byte " + std::to_string(e.byte) +
                       (at < text.size() ? " (near \"" + Excerpt(text, at) + "\")" : "") +
                       ": the JSON of a run is written by flightleak --json FILE");
  }
  return ReadParsedRunJson(json);
}

std::optional<double> RunJsonClearance(const RunJson& run, const std::string& lengthUnit) {
  for (const RunJsonInput& input : run.inputs) {
    // Tests whether a number is present, not whether it is zero: a clearance of 0 is converted
    // like another.
    if (input.key != "clearance" || !input.value) {
      continue;
    }
    const std::optional<double> from = CentimetresPer(input.unit);
    const std::optional<double> to = CentimetresPer(lengthUnit);
    if (from && to) {
      // Goes through centimetres: 254 mm asked for in inches is 254 * 0.1 / 2.54 = 10. With an
      // unknown unit on either side the loop moves on and the result is nullopt.
      return *input.value * *from / *to;
    }
  }
  return std::nullopt;
}

}  // namespace flightleak
