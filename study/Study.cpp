/*
 * Turns the texts of a parameter study into lists of values, numbers the points of their full
 * combination, and writes results as CSV rows. A plan stores just what was given; an empty list
 * stands for the default, and the readers of the plan fill it in. A point is one integer read like
 * a number with mixed digits: the method varies fastest, then the model, then the inputs from the
 * last to the first. Counting, sharding and decoding must keep to this same order. The fingerprint
 * writes the plan out as text, so that two plans can be compared.
 */
#include "study/Study.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/InputNames.h"
#include "base/MessageText.h"
#include "base/Outcome.h"
#include "base/Version.h"
#include "run/RunCommand.h"
#include "solver/Geometry.h"
#include "solver/Method.h"
#include "study/StudyColumns.h"

namespace flightleak {

namespace {

// Ranges larger than this are refused: a study of one input this long would
// take years and its values alone would fill the memory.
constexpr std::int64_t kMaxRangeCount = 10'000'000;

std::string OptionText(int field) {
  return std::string("--") + kInputFields.at(static_cast<std::size_t>(field)).option;
}

// Empty parts are kept, so "1::3" gives three parts and a text without a colon gives one. The
// parts are views into `text`, which must outlive them.
std::vector<std::string_view> SplitColons(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) {
      return parts;
    }
    start = colon + 1;
  }
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// A count of a range: a whole number, its sign included, blanks around
// allowed.
std::optional<std::int64_t> ReadCount(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view digits = text.substr(first, last - first + 1);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The number must fill the whole trimmed text: "10x" and "2.5" stop early and are refused, as is
  // a value too large for 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return n;
}

// Called before a field number is used as an index, so that a bad one becomes a StudyError.
void CheckField(int field) {
  if (field < 0 || field >= kInputCount) {
    throw StudyError("there is no input number " + std::to_string(field));
  }
}

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to itself when the bits agree.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::uint64_t Fnv1a64(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char ch : text) {
    // The cast keeps bytes from 0x80 up from being sign-extended, which would flip the upper bits
    // of the hash on platforms where char is signed.
    hash ^= static_cast<unsigned char>(ch);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

// ---- Reading values -------------------------------------------------------

ValueReading ReadStudyValue(int field, std::string_view text) {
  CheckField(field);
  ValueReading reading;
  // The full stop always; the decimal separator of the user's settings too,
  // as the single run reads it.
  QuantityReading quantity = ReadInputQuantity(static_cast<std::size_t>(field), text, '.');
  // Only a text that is no number at all gets the second reading. A unit error means that the
  // number was understood, so it is reported as it is.
  if (quantity.error == QuantityError::NotANumber) {
    const char separator = DecimalSeparatorFromEnvironment();
    if (separator != '.') {
      quantity = ReadInputQuantity(static_cast<std::size_t>(field), text, separator);
    }
  }
  reading.value = quantity.value;
  if (!reading.value) {
    switch (quantity.error) {
      case QuantityError::UnknownUnit:
        reading.error = "not a number with a known unit";
        break;
      case QuantityError::WrongUnit:
        // A coefficient has no unit to suggest, so it needs a message of its own.
        reading.error = InputQuantity(static_cast<std::size_t>(field)) == Quantity::Coefficient
                            ? std::string("a coefficient, which takes no unit")
                            : std::string("not in a unit of ") +
                                  QuantityName(InputQuantity(static_cast<std::size_t>(field)));
        break;
      case QuantityError::NoUnitLibrary:
        reading.error = "a unit, and the unit database could not be read";
        break;
      case QuantityError::TooSmall:
        reading.error = "too small for a number: it would be read as 0 or lose its digits";
        break;
      default:
        reading.error = "not a number";
        break;
    }
  }
  return reading;
}

// Gives n values with both ends included: 1 to 2 in 5 values is 1, 1.25, 1.5, 1.75, 2. When a is
// above b they descend.
std::vector<double> EvenlySpaced(double a, double b, std::int64_t n) {
  if (n < 1) {
    throw StudyError("a range needs at least one value");
  }
  if (n == 1) {
    // Written as a negated equality so that a NaN is refused too.
    if (!(a == b)) {
      throw StudyError("a range of one value must start and end at the same value");
    }
    return {a};
  }
  using ld = long double;
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(n));
  const ld span = static_cast<ld>(b) - static_cast<ld>(a);
  for (std::int64_t i = 0; i + 1 < n; ++i) {
    // Each value comes from its index and not from the one before, so rounding does not build up
    // along the range.
    values.push_back(static_cast<double>(static_cast<ld>(a) +
                                         static_cast<ld>(i) * span / static_cast<ld>(n - 1)));
  }
  // The end is stored as given, since the formula could miss it by a rounding.
  values.push_back(b);
  return values;
}

// Takes single values and ranges mixed, and keeps their order and any repeats, so a value given
// twice makes two sets of points. The first bad text throws, and its message starts with the input
// and the text.
std::vector<double> ReadStudyValues(int field, const std::vector<std::string>& texts,
                                    InputNaming naming) {
  CheckField(field);
  const std::string option = OptionText(field);
  if (texts.empty()) {
    throw StudyError(option + ": no value given");
  }
  // The input and the text at the start of a message.
  const auto given = [&](std::string_view text) {
    return naming == InputNaming::Keyword
               ? std::string(kInputs[static_cast<std::size_t>(field)].key) + "=" + QuotedText(text)
               : option + " " + QuotedText(text);
  };
  std::vector<double> values;
  for (const std::string& text : texts) {
    // A colon marks a range; everything else is read as one value.
    if (text.find(':') == std::string::npos) {
      const ValueReading reading = ReadStudyValue(field, text);
      if (!reading.value) {
        throw StudyError(given(text) + ": " + reading.error);
      }
      values.push_back(*reading.value);
      continue;
    }
    const std::vector<std::string_view> parts = SplitColons(text);
    if (parts.size() != 3) {
      throw StudyError(given(text) + ": a range is written A:B:N (from A to B in N values)");
    }
    if (IsBlank(parts[0]) || IsBlank(parts[1]) || IsBlank(parts[2])) {
      throw StudyError(given(text) + ": empty range, A:B:N needs all three parts");
    }
    const ValueReading from = ReadStudyValue(field, parts[0]);
    const ValueReading to = ReadStudyValue(field, parts[1]);
    for (const auto* part : {&from, &to}) {
      if (!part->value) {
        // The address tells which end failed. When both are bad, the first is named.
        const std::string_view bad = part == &from ? parts[0] : parts[1];
        throw StudyError(given(text) + ": " + QuotedText(bad) + " is " + part->error);
      }
    }
    const std::optional<std::int64_t> count = ReadCount(parts[2]);
    if (!count) {
      throw StudyError(given(text) + ": the count " + QuotedText(parts[2]) +
                       " is not a whole number");
    }
    if (*count == 0) {
      throw StudyError(given(text) + ": zero count, a range needs N >= 1");
    }
    if (*count < 0) {
      throw StudyError(given(text) + ": the count " + QuotedText(parts[2]) +
                       " is negative, a range needs N >= 1");
    }
    // Checked before the range is built, because EvenlySpaced reserves memory for the full count.
    // The limit holds for one range, not for the sum of several.
    if (*count > kMaxRangeCount) {
      throw StudyError(given(text) + ": more than " + std::to_string(kMaxRangeCount) + " values");
    }
    try {
      const std::vector<double> range = EvenlySpaced(*from.value, *to.value, *count);
      values.insert(values.end(), range.begin(), range.end());
    } catch (const StudyError& e) {
      // EvenlySpaced knows neither the input nor the text, so its message gets them here, for
      // instance when 1:2:1 asks for one value with different ends.
      throw StudyError(given(text) + ": " + e.what());
    }
  }
  return values;
}

// ---- The study ------------------------------------------------------------

Shard ReadShard(std::string_view text) {
  // The first slash divides the text; with "1/2/3" the second part is "2/3", which is not a whole
  // number and is refused.
  const std::size_t slash = text.find('/');
  const auto error = [&](const std::string& why) {
    return StudyError("--shard " + QuotedText(text) + ": " + why);
  };
  if (slash == std::string_view::npos) {
    throw error("a shard is written K/N");
  }
  const std::optional<std::int64_t> k = ReadCount(text.substr(0, slash));
  const std::optional<std::int64_t> n = ReadCount(text.substr(slash + 1));
  if (!k || !n) {
    throw error("K and N must be whole numbers");
  }
  // K counts from 1, so 3/3 is the last shard of three. These bounds also make the casts to
  // unsigned below keep the value.
  if (*n < 1 || *k < 1 || *k > *n) {
    throw error("needs 1 <= K <= N");
  }
  return Shard{static_cast<std::uint64_t>(*k), static_cast<std::uint64_t>(*n)};
}

void SetStudyValues(StudyPlan& plan, int field, std::vector<double> values) {
  CheckField(field);
  // An empty list in a plan means that the input was not given, so storing one would silently
  // bring back the default.
  if (values.empty()) {
    throw StudyError(OptionText(field) + ": no value given");
  }
  plan.values[static_cast<std::size_t>(field)] = std::move(values);
}

void SetStudyValues(StudyPlan& plan, std::string_view option, std::vector<double> values) {
  const int field = InputFieldOfOption(option);
  if (field < 0) {
    throw StudyError("there is no input " + QuotedText(option));
  }
  SetStudyValues(plan, field, std::move(values));
}

// Returns what the plan holds or, for an input not given, its default as the only value.
std::vector<double> StudyValues(const StudyPlan& plan, int field) {
  CheckField(field);
  const std::vector<double>& given = plan.values[static_cast<std::size_t>(field)];
  if (!given.empty()) {
    return given;
  }
  return {InputValue(DefaultCalculationInputs(), field)};
}

std::vector<Method> StudyMethods(const StudyPlan& plan) {
  return plan.methods.empty() ? std::vector<Method>{kDefaultMethod} : plan.methods;
}

// False just for a single method whose traits mark it as original. The table and the fingerprint
// both ask this, so they name methods in the same cases.
bool StudyNamesMethods(const StudyPlan& plan) {
  const std::vector<Method> methods = StudyMethods(plan);
  return methods.size() != 1 || !TraitsOf(methods.front()).original;
}

std::vector<ClearanceModel> StudyModels(const StudyPlan& plan) {
  return plan.models.empty() ? std::vector<ClearanceModel>{ClearanceModel::Circumferential}
                             : plan.models;
}

// The same rule for models: a single circumferential one is left unnamed.
bool StudyNamesModels(const StudyPlan& plan) {
  const std::vector<ClearanceModel> models = StudyModels(plan);
  return models.size() != 1 || models.front() != ClearanceModel::Circumferential;
}

// Tries each method with each model at each helix angle and returns the first problem. The other
// inputs keep their initial values, since the angle is the one input varied here.
std::optional<std::string> StudyModelProblem(const StudyPlan& plan) {
  const int angleField = InputOfKey("helix_angle");
  for (const Method method : StudyMethods(plan)) {
    for (const ClearanceModel model : StudyModels(plan)) {
      for (const double angle : StudyValues(plan, angleField)) {
        CalculationInputs inputs;
        inputs.helixAngle = angle;
        if (std::optional<std::string> problem = MethodModelProblem(method, model, inputs)) {
          return problem;
        }
      }
    }
  }
  return std::nullopt;
}

std::uint64_t StudyPointCount(const StudyPlan& plan) {
  std::uint64_t count = StudyMethods(plan).size() * StudyModels(plan).size();
  for (const std::vector<double>& values : plan.values) {
    const std::uint64_t n = values.empty() ? 1 : values.size();
    // Dividing first finds the overflow before it happens: count * n exceeds the maximum exactly
    // when count exceeds the whole quotient. n is at least 1, as an empty list counts as one
    // value.
    if (count > std::numeric_limits<std::uint64_t>::max() / n) {
      throw StudyError("the study has more points than can be counted");
    }
    count *= n;
  }
  return count;
}

// A shard takes every N-th point from K - 1 on. Of 10 points, shard 2/3 has k = 1 and (10 - 1 - 1)
// / 3 + 1 = 3 of them: 1, 4 and 7.
std::uint64_t ShardPointCount(const StudyPlan& plan) {
  const std::uint64_t total = StudyPointCount(plan);
  const std::uint64_t k = plan.shard.index - 1;
  // The comparison comes first because the unsigned subtraction would wrap around when there are
  // fewer points than shards.
  return total > k ? (total - k - 1) / plan.shard.count + 1 : 0;
}

// Undoes the division into shards: ordinal 2 of shard 2/3 is point 2 * 3 + 1 = 7. Ordinals run
// from 0 to below ShardPointCount.
std::uint64_t ShardPoint(const StudyPlan& plan, std::uint64_t ordinal) {
  return ordinal * plan.shard.count + (plan.shard.index - 1);
}

Method StudyPointMethod(const StudyPlan& plan, std::uint64_t point) {
  const std::vector<Method> methods = StudyMethods(plan);
  return methods[point % methods.size()];
}

ClearanceModel StudyPointModel(const StudyPlan& plan, std::uint64_t point) {
  const std::vector<ClearanceModel> models = StudyModels(plan);
  // The division takes off the method's digit, so the model changes once the methods have gone
  // round.
  return models[(point / StudyMethods(plan).size()) % models.size()];
}

CalculationInputs StudyPointInputs(const StudyPlan& plan, std::uint64_t point) {
  CalculationInputs inputs = DefaultCalculationInputs();
  // Takes off the digits of method and model together. With two methods, one model and three
  // values of the last input, point 5 has the second method, and 5 / 2 = 2 picks the third value.
  point /= StudyMethods(plan).size() * StudyModels(plan).size();
  for (int field = kInputCount - 1; field >= 0; --field) {
    const std::vector<double>& values = plan.values[static_cast<std::size_t>(field)];
    // An input not given has one value, so it uses up no part of the point number and keeps its
    // default.
    if (values.empty()) {
      continue;
    }
    SetInputValue(inputs, field, values[point % values.size()]);
    point /= values.size();
  }
  return inputs;
}

// The cancel flag is passed on as a pointer and not owned; it has to live as long as calculations
// use these options.
CalculationOptions StudyCalculationOptions(const StudyPlan& plan, const std::atomic<bool>* cancel) {
  CalculationOptions options;
  options.standard.bounds = plan.bounds;
  options.maxMarches = plan.maxMarches;
  options.cancel = cancel;
  // A point's finer grids at once: the slowest points, which end a study,
  // take half as long (the results are the same).
  options.gridThreads = 2;
  return options;
}

// Writes the settings that decide the rows as text, one to a line, and puts a hash of that text in
// front. A change in the order or wording of the lines changes the fingerprint of each plan.
std::string StudyFingerprint(const StudyPlan& plan) {
  std::string body = std::string("program flightleak ") + ProgramVersion() + "\n";
  for (int field = 0; field < kInputCount; ++field) {
    body += kInputNames[static_cast<std::size_t>(field)].key;
    // Defaults are written out as values, so giving an input its default yields the same text as
    // leaving it out. The order of the values counts, because it sets the point numbers.
    for (const double value : StudyValues(plan, field)) {
      body += ' ';
      body += StudyNumberText(value);
    }
    body += '\n';
  }
  body += "march_limit " + std::to_string(plan.maxMarches) + "\n";
  body += "search_bounds " + std::to_string(plan.bounds.nodeShearRateTrials) + " " +
          std::to_string(plan.bounds.wallStressPasses) + " " +
          std::to_string(plan.bounds.gradientUpdates) + " " +
          std::to_string(plan.bounds.viscosityEvaluations) + "\n";
  body +=
      "shard " + std::to_string(plan.shard.index) + "/" + std::to_string(plan.shard.count) + "\n";
  // What changes the rows beyond the calculation; absent when as by default.
  if (plan.maxMeltTemp) {
    body += "max_melt_temp " + StudyNumberText(*plan.maxMeltTemp) + "\n";
  }
  if (plan.viscosityWindow) {
    const ViscosityWindow& w = *plan.viscosityWindow;
    body += "viscosity_window " + StudyNumberText(w.temperatureMin) + " " +
            StudyNumberText(w.temperatureMax) + " " + StudyNumberText(w.shearRateMin) + " " +
            StudyNumberText(w.shearRateMax) + "\n";
  }
  if (plan.refine) {
    body += "refine\n";
  }
  if (plan.units != UnitSystem::Report) {
    body += std::string("units ") + UnitSystemName(plan.units) + "\n";
  }
  if (StudyNamesMethods(plan)) {
    body += "method";
    for (const Method method : StudyMethods(plan)) {
      body += std::string(" ") + MethodName(method);
    }
    body += "\n";
  }
  if (StudyNamesModels(plan)) {
    body += "model";
    for (const ClearanceModel model : StudyModels(plan)) {
      body += std::string(" ") + ModelName(model);
    }
    body += "\n";
  }
  char hash[32];
  // Sixteen hexadecimal digits with leading zeros, so the hash has a fixed width and fits the
  // buffer.
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(body)));
  return std::string("flightleak study fingerprint ") + hash + "\n" + body;
}

// ---- Rows -----------------------------------------------------------------

StudyRow MakeStudyRow(std::uint64_t point, const CalculationInputs& inputs, int caseNumber,
                      const CaseResult& result, ClearanceModel model) {
  StudyRow row;
  row.point = point;
  row.inputs = inputs;
  row.model = model;
  row.caseNumber = caseNumber;
  row.outcome = result.outcome;
  row.marches = result.marches;
  // Each code once, in the order of its first warning: a check may warn
  // twice under one code (of the temperature and of the pressure gradient).
  for (const CaseWarning& warning : result.warnings) {
    if (std::find(row.warnings.begin(), row.warnings.end(), warning.code) == row.warnings.end()) {
      row.warnings.push_back(warning.code);
    }
  }
  // A case that failed keeps its point, inputs, outcome, marches and warnings, while `hasFigures`
  // and the figures stay as they were made.
  if (result.outcome != CaseOutcome::Completed) {
    return row;
  }
  row.hasFigures = true;
  row.leakageFlow = result.leakageFlow;
  row.leakageFlowPerFlightLength = LeakageFlowPerFlightLength(result.leakageFlow, inputs, model);
  // A NaN means that there is no flow per turn for these inputs; the field then stays unset and
  // does not carry the NaN into the table.
  if (const double perTurn = LeakageFlowPerTurn(result.leakageFlow, inputs, model);
      !std::isnan(perTurn)) {
    row.leakageFlowPerTurn = perTurn;
  }
  if (model != ClearanceModel::Circumferential) {
    row.alongFlightFlow = result.alongFlightFlow;
  }
  // The summary the method took on its own grid: its tables may be a sample
  // of it that misses the highest temperature between two stations.
  row.exitMixingCupTemp = result.exitMixingCupTemp;
  row.maxTemp = result.maxTemp;
  row.maxTempX = result.maxTempX;
  row.maxTempY = result.maxTempY;
  row.maxAbsShearRate = 0.0;
  for (int i = 1; i <= kMaxStations; ++i) {
    for (int j = 1; j <= kMaxNodes; ++j) {
      // Stations and nodes count from 1, and the node comes first. The magnitude is compared,
      // since a shear rate can be negative where the flow turns back.
      row.maxAbsShearRate = std::max(row.maxAbsShearRate, std::abs(result.shearRate(j, i)));
    }
  }
  // Both start from the first station, so the result comes from real pressures and not from a
  // starting value.
  row.minPressure = result.stationPressure[1];
  row.maxPressure = result.stationPressure[1];
  for (int i = 2; i <= kMaxStations; ++i) {
    row.minPressure = std::min(row.minPressure, result.stationPressure[i]);
    row.maxPressure = std::max(row.maxPressure, result.stationPressure[i]);
  }
  return row;
}

const std::vector<std::string>& StudyColumnNames() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = StudyColumnNames(StudyTableFormat{});
  return names;
}

std::string StudyCsvHeader() {
  return StudyCsvHeader(StudyTableFormat{});
}

// Header and lines of one table must be made with the same format, or their columns no longer
// match.
StudyTableFormat TableFormatOf(const StudyPlan& plan) {
  return StudyTableFormat{plan.units, plan.refine, StudyNamesMethods(plan), StudyNamesModels(plan)};
}

std::vector<std::string> StudyColumnNames(const StudyTableFormat& format) {
  std::vector<std::string> names;
  for (const StudyColumn& column : StudyColumns(format)) {
    names.push_back(column.name);
  }
  return names;
}

std::string StudyCsvHeader(const StudyTableFormat& format) {
  std::string line;
  for (const std::string& name : StudyColumnNames(format)) {
    // The comma goes in front of each name but the first; an empty line is the sign of the first,
    // so that name must not be empty.
    if (!line.empty()) {
      line += ',';
    }
    line += name;
  }
  return line + '\n';
}

// Writes the shortest text that the program's own reader turns back into the same bits. The result
// does not depend on the locale and has a full stop as its decimal point.
std::string StudyNumberText(double value) {
  char buffer[64];
  const std::to_chars_result shortest = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, shortest.ptr);
  const std::optional<double> back = ParseNumberText(text, '.');
  // The reader is asked because the shortest form promises the same value only to a reader that
  // rounds correctly. If the bits differ, 17 significant digits are written, which are enough to
  // tell any two doubles apart.
  if (back && SameBits(*back, value)) {
    return text;
  }
  const std::to_chars_result full =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  return std::string(buffer, full.ptr);
}

std::string StudyCsvLine(const StudyRow& row) {
  return StudyCsvLine(row, StudyTableFormat{});
}

std::string StudyCsvLine(const StudyRow& row, const StudyTableFormat& format) {
  std::string line;
  for (const StudyColumn& column : StudyColumns(format)) {
    // The Point column opens the line and is the one without a comma before it, so it has to be
    // the first column of the format.
    if (column.role != StudyColumnRole::Point) {
      line += ',';
    }
    line += StudyCsvField(column, column.value(row));
  }
  return line + '\n';
}

}  // namespace flightleak
