/*
 * Turns the CSV text of a study into a figure of the leakage flow against a swept input.
 * StudyDataFromCsv checks the text, works out which inputs vary, and settles which one runs along
 * the horizontal axis and which one splits the points into families. StudyFigure then takes the
 * resulting StudyData and builds curves, axis ranges, crosses for the points that failed, and
 * notes. Both rely on the unit suffix of a column name to tell words from unit, so the column
 * names drive the labels as well as the lookup. Unusable CSV text or axis choices end in a
 * FigureSourceError before anything is drawn.
 */
#include "figures/StudyFigures.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "base/CsvText.h"
#include "materials/Units.h"
#include "solver/Method.h"
#include "study/Study.h"
#include "study/StudyColumns.h"

namespace flightleak::figures {

namespace {

// True only when the whole text is one number: "12" passes, "12 mm" and an empty text fail.
// std::from_chars ignores the locale, so the point is the decimal sign on every machine. On
// failure the value may still have been set from the leading digits, so callers must go by the
// result.
bool ReadNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end;
}

}  // namespace

namespace {

// The unit suffixes of column names and their units, from the units'
// table, the longest first so that "_g_cm3" is found before "_cm".
const std::vector<std::pair<std::string, std::string>>& UnitSuffixes() {
  // Built on the first call and shared by all later ones.
  static const std::vector<std::pair<std::string, std::string>> suffixes = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (int q = 0; q < kQuantityCount; ++q) {
      for (const UnitSystem system : {UnitSystem::Report, UnitSystem::SI, UnitSystem::US}) {
        const OutputUnit& unit = OutputUnitOf(static_cast<Quantity>(q), system);
        // A unit without a suffix would add a bare "_" to the table, which would match any longer
        // name ending in an underscore.
        if (!unit.suffix.empty()) {
          out.emplace_back("_" + unit.suffix, unit.label);
        }
      }
    }
    // Suffixes of equal length keep the order of the loops above, so if two systems share a
    // suffix, the entry added first is the one a search meets.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return out;
  }();
  return suffixes;
}

// A text no longer than the ending does not match, so at least one character is left once a suffix
// is cut: a column named just "_rpm" keeps its name.
bool EndsWithIgnoringCase(const std::string& text, const std::string& end) {
  if (text.size() <= end.size()) {
    return false;
  }
  const std::size_t from = text.size() - end.size();
  for (std::size_t k = 0; k < end.size(); ++k) {
    // The casts matter: std::tolower is undefined for a negative char, which bytes outside ASCII
    // can be.
    if (std::tolower(static_cast<unsigned char>(text[from + k])) !=
        std::tolower(static_cast<unsigned char>(end[k]))) {
      return false;
    }
  }
  return true;
}

// The words of a column name, blank-separated, and its unit: "screw_speed_rpm"
// -> {"screw speed", "rpm"}. A suffix is matched in either case: studies in
// SI units once wrote temperatures as "_C".
std::pair<std::string, std::string> WordsAndUnit(const std::string& column) {
  std::string words = column;
  std::string unit;
  for (const auto& [suffix, label] : UnitSuffixes()) {
    if (EndsWithIgnoringCase(words, suffix)) {
      words.resize(words.size() - suffix.size());
      unit = label;
      // One suffix at most is cut; going on could take a second one off the words that remain.
      break;
    }
  }
  // Has to follow the suffix search, since the suffixes begin with an underscore and would no
  // longer match.
  std::replace(words.begin(), words.end(), '_', ' ');
  return {words, UnitText(unit)};
}

}  // namespace

// Builds the message only; the caller throws it. Columns a, b and c give "the study sweeps 3
// inputs (a, b, c); its figure shows at most two".
std::string TooManySweptInputs(const std::vector<std::string>& columns) {
  std::string names;
  for (const std::string& column : columns) {
    names += (names.empty() ? "" : ", ") + column;
  }
  return "the study sweeps " + std::to_string(columns.size()) + " inputs (" + names +
         "); its figure shows at most two";
}

// The words with a capital first letter and the unit in brackets: "screw_speed_rpm" becomes "Screw
// speed (rpm)". Only the letters a to z are raised; any other first character stays.
std::string ColumnLabel(const std::string& column) {
  auto [words, unit] = WordsAndUnit(column);
  if (!words.empty() && words[0] >= 'a' && words[0] <= 'z') {
    words[0] = static_cast<char>(words[0] - 'a' + 'A');
  }
  return unit.empty() ? words : words + " (" + unit + ")";
}

// Compares without regard to case, with blanks and hyphens counted as underscores, and accepts the
// name with or without its unit: both "Screw speed" and "screw-speed-rpm" name the column
// "screw_speed_rpm".
bool ColumnIsNamed(const std::string& column, const std::string& name) {
  const auto key = [](std::string text) {
    for (char& ch : text) {
      ch = ch == ' ' || ch == '-' ? '_'
                                  : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return text;
  };
  return key(column) == key(name) || key(WordsAndUnit(column).first) == key(name);
}

// Works in two passes. The first checks every row and collects the distinct values of each input,
// because the choice of axis and family depends on how many there are; the second turns the rows
// into points once that choice is made. A CSV with a header but no rows has no swept input and is
// refused.
StudyData StudyDataFromCsv(std::string_view csv, const StudyAxes& axes) {
  const std::vector<std::string_view> lines = CsvLines(csv, true);
  if (lines.empty()) {
    throw FigureSourceError("the study CSV is empty");
  }
  const std::vector<std::string> header = SplitCsvLine(lines[0]);
  // The header must hold the name exactly, case included, unlike the names given in the axes,
  // which go through ColumnIsNamed.
  const auto column = [&](const std::string& name) -> std::size_t {
    const auto it = std::find(header.begin(), header.end(), name);
    if (it == header.end()) {
      throw FigureSourceError("the study CSV has no column \"" + name + "\"");
    }
    return static_cast<std::size_t>(it - header.begin());
  };
  const std::size_t pointColumn = column(kPointColumn);
  const std::size_t caseColumn = column(kCaseColumn);
  const std::size_t outcomeColumn = column(kOutcomeColumn);
  // The leakage flow in whichever unit system the study wrote: per cm of
  // axial length (the circumferential model's), or, in a study that names
  // its models, per cm of flight length, which compares them like with like.
  const bool models = std::find(header.begin(), header.end(), kModelColumn) != header.end();
  // This first value is what column() looks up, and names in its error, when the loop finds no
  // match. If several unit systems match, the last one in the loop stays.
  std::string flowName = LeakageFlowColumnName(UnitSystem::Report);
  for (const UnitSystem units : {UnitSystem::Report, UnitSystem::SI, UnitSystem::US}) {
    const std::string name =
        models ? ColumnName("leakage_flow_per_flight_length", Quantity::LeakageFlow, units)
               : LeakageFlowColumnName(units);
    if (std::find(header.begin(), header.end(), name) != header.end()) {
      flowName = name;
    }
  }
  const std::string flowLength = models ? "flight length" : "axial length";
  const std::size_t flowColumn = column(flowName);
  const std::string flowUnit = WordsAndUnit(flowName).second;
  // Also catches a "case" column that stands before "point". The loops below run strictly between
  // the two and would otherwise find nothing.
  if (caseColumn <= pointColumn + 1) {
    throw FigureSourceError("the study CSV has no input columns between \"point\" and \"case\"");
  }
  // The columns of the calculation's conditions, between the point and the
  // case: numbers, but for those the study's columns hold as words (the
  // method). A column no study writes is taken as a number.
  std::vector<bool> isText(caseColumn, false);
  // The vectors are indexed by header column, so the entries up to the point column exist but stay
  // unused.
  for (std::size_t k = pointColumn + 1; k < caseColumn; ++k) {
    const std::optional<FoundStudyColumn> found = FindStudyColumn(header[k]);
    isText[k] = found && found->column->kind == StudyColumnKind::Text;
  }

  // Every row's fields, checked; the distinct values of each condition.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::set<double>> distinct(caseColumn);
  std::vector<std::set<std::string>> distinctText(caseColumn);
  // Element 0 is the header, so element n is reported as line n + 1, counting from one.
  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::vector<std::string> fields = SplitCsvLine(lines[n]);
    // Later steps index the fields by header position without a bounds check, so a row of another
    // length must stop here.
    if (fields.size() != header.size()) {
      throw FigureSourceError("line " + std::to_string(n + 1) + " of the study CSV has " +
                              std::to_string(fields.size()) + " fields, the header " +
                              std::to_string(header.size()));
    }
    for (std::size_t k = pointColumn + 1; k < caseColumn; ++k) {
      if (isText[k]) {
        distinctText[k].insert(fields[k]);
        continue;
      }
      // Numbers are compared by value, so "1" and "1.0" count as one; words are compared exactly
      // as written.
      double v = 0.0;
      if (!ReadNumber(fields[k], v)) {
        throw FigureSourceError("line " + std::to_string(n + 1) + " of the study CSV: " +
                                header[k] + " is not a number: \"" + fields[k] + "\"");
      }
      distinct[k].insert(v);
    }
    rows.push_back(std::move(fields));
  }
  const auto values = [&](std::size_t k) {
    return isText[k] ? distinctText[k].size() : distinct[k].size();
  };
  std::vector<std::size_t> swept;
  std::vector<std::size_t> sweptNumbers;
  for (std::size_t k = pointColumn + 1; k < caseColumn; ++k) {
    // An input is swept when it takes more than one value over all rows, those of failed cases
    // included.
    if (values(k) > 1) {
      swept.push_back(k);
      if (!isText[k]) {
        sweptNumbers.push_back(k);
      }
    }
  }
  // The input columns a name given in `axes` may mean.
  const auto named = [&](const std::string& name, const char* what) -> std::size_t {
    for (std::size_t k = pointColumn + 1; k < caseColumn; ++k) {
      if (ColumnIsNamed(header[k], name)) {
        return k;
      }
    }
    std::string names;
    for (std::size_t k = pointColumn + 1; k < caseColumn; ++k) {
      names += (names.empty() ? "" : ", ") + header[k];
    }
    throw FigureSourceError(std::string(what) + ": the study has no input \"" + name +
                            "\" (its inputs: " + names + ")");
  };
  const auto sweptNames = [&] {
    std::string names;
    for (const std::size_t k : swept) {
      names += (names.empty() ? "" : ", ") + header[k];
    }
    return names.empty() ? std::string("none") : names;
  };
  std::optional<std::size_t> chosenX, chosenFamily;
  if (!axes.x.empty()) {
    chosenX = named(axes.x, "--x");
    // Words have no position along an axis, and a single value would leave nothing to draw
    // against.
    if (isText[*chosenX] || values(*chosenX) < 2) {
      throw FigureSourceError("--x: the study does not sweep " + header[*chosenX] +
                              " as a number (it sweeps " + sweptNames() + ")");
    }
  }
  if (!axes.family.empty()) {
    chosenFamily = named(axes.family, "--family");
    // With no --x given, chosenX is empty and compares unequal to any chosen family.
    if (chosenFamily == chosenX) {
      throw FigureSourceError("--family: " + header[*chosenFamily] +
                              " is already along the horizontal axis (--x)");
    }
  }
  // Every swept input but those chosen must be one of at most two.
  std::vector<std::size_t> others;
  for (const std::size_t k : swept) {
    // An empty optional never equals an index, so with no choice made every swept input lands
    // here.
    if (k != chosenX && k != chosenFamily) {
      others.push_back(k);
    }
  }
  const std::size_t chosen = (chosenX ? 1 : 0) + (chosenFamily ? 1 : 0);
  // Choosing axes does not hide a third sweep: with a, b and c swept and --x a, the count is 2 + 1
  // and the study is refused. Otherwise points that differ only in the third input would fall on
  // the same curve.
  if (others.size() + chosen > 2) {
    std::vector<std::string> names;
    for (const std::size_t k : swept) {
      names.push_back(header[k]);
    }
    throw FigureSourceError(TooManySweptInputs(names));
  }
  if (sweptNumbers.empty() && !chosenX) {
    throw FigureSourceError(swept.empty()
                                ? "the study sweeps no input: there is nothing to draw the leakage "
                                  "flow against"
                                : "the study sweeps no input but its " + header[swept[0]] +
                                      ": there is nothing to draw the leakage flow against");
  }
  // The input with the most values goes along the axis; on a tie, the first.
  // The other swept column, a number or words, makes the families.
  std::stable_sort(others.begin(), others.end(), [&](std::size_t a, std::size_t b) {
    // Numbers go ahead of words whatever their counts, so the front is words only when no number
    // is left. A method with five values and a speed with three put the speed along the axis.
    if (isText[a] != isText[b]) {
      return !isText[a];
    }
    return values(a) > values(b);
  });
  // From here on the list has another meaning: element 0 is the column along the axis and element
  // 1, if there is one, makes the families.
  swept.clear();
  if (chosenX) {
    swept.push_back(*chosenX);
  } else {
    // Happens when --family has taken the only number the study sweeps.
    if (others.empty() || isText[others.front()]) {
      throw FigureSourceError(
          "--family: the study sweeps no other input to draw the leakage flow "
          "against (it sweeps " +
          sweptNames() + ")");
    }
    swept.push_back(others.front());
    others.erase(others.begin());
  }
  if (chosenFamily) {
    swept.push_back(*chosenFamily);
  } else if (!others.empty()) {
    // At most one input can be left here, because the count above allowed two in all.
    swept.push_back(others.front());
  }

  StudyData data;
  data.flowUnit = flowUnit;
  data.flowLength = flowLength;
  for (std::size_t k = pointColumn + 1; k < caseColumn; ++k) {
    // A column already drawn is left out even with one value, which happens when --family names an
    // input the study holds constant.
    if (values(k) == 1 && !rows.empty() &&
        std::find(swept.begin(), swept.end(), k) == swept.end()) {
      data.fixed.emplace_back(header[k], rows.front()[k]);
      if (header[k] == kMethodColumn) {
        data.method = rows.front()[k];
      }
    }
  }
  // A study names its method in its rows unless it calculated every point
  // with the window's own method (see StudyNamesMethods): without the
  // column, that is the method.
  if (std::find(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(caseColumn),
                kMethodColumn) == header.begin() + static_cast<std::ptrdiff_t>(caseColumn)) {
    for (const CaseMethod* entry : Methods()) {
      if (entry->Traits().original) {
        data.method = std::string(entry->Traits().name);
      }
    }
  }
  data.sweptColumn = header[swept[0]];
  std::map<std::string, double> familyIndex;
  if (swept.size() == 2) {
    data.familyColumn = header[swept[1]];
    if (isText[swept[1]]) {
      // Words get a number so that StudyPoint::family can stay a double: their place in sorted
      // order, 0 for the first. FamilyText uses the same number as an index to get the words back.
      for (const std::string& name : distinctText[swept[1]]) {
        familyIndex.emplace(name, static_cast<double>(data.familyNames.size()));
        data.familyNames.push_back(name);
      }
    }
  }
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const std::vector<std::string>& fields = rows[n];
    StudyPoint p;
    // The result needs no check, since the first pass already read every number column of every
    // row.
    ReadNumber(fields[swept[0]], p.swept);
    if (swept.size() == 2) {
      if (isText[swept[1]]) {
        p.family = familyIndex.at(fields[swept[1]]);
      } else {
        ReadNumber(fields[swept[1]], p.family);
      }
    }
    double caseNumber = 0.0;
    if (!ReadNumber(fields[caseColumn], caseNumber) || (caseNumber != 1.0 && caseNumber != 2.0)) {
      throw FigureSourceError("line " + std::to_string(n + 2) + " of the study CSV: case is \"" +
                              fields[caseColumn] + "\", not 1 or 2");
    }
    p.caseNumber = static_cast<int>(caseNumber);
    // Sorted out before the flow is read, so a failed case may have anything in its flow field.
    // Its case number must still be valid, since the crosses are grouped by it.
    if (fields[outcomeColumn] != "completed") {
      data.failed.push_back(p);
      continue;
    }
    if (!ReadNumber(fields[flowColumn], p.leakageFlow)) {
      throw FigureSourceError("line " + std::to_string(n + 2) +
                              " of the study CSV: a completed case without a leakage flow");
    }
    data.points.push_back(p);
  }
  return data;
}

namespace {}  // namespace

// Six significant digits with trailing zeros dropped: 0.1234567 gives 0.123457, and 1234567 gives
// 1.23457e+06. The longest such text fits well within the buffer.
std::string SensibleNumber(double v, char separator) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  std::string out = text;
  std::replace(out.begin(), out.end(), '.', separator);
  return out;
}

namespace {

std::string ShortNumber(double v, char separator) {
  return SensibleNumber(v, separator);
}

// The value of a family for its label: its number, or its words.
std::string FamilyText(const StudyData& data, double family, char separator) {
  // Names are present only for families of words, and the family is then an index into them; at()
  // throws if it is out of range.
  if (!data.familyNames.empty()) {
    return data.familyNames.at(static_cast<std::size_t>(family));
  }
  return ShortNumber(family, separator);
}

}  // namespace

// The points that did not complete a figure names; the others it counts.
constexpr std::size_t kMaxListedFailures = 4;

// The order of steps matters: the curves come first, the axis ranges are taken from them, the
// crosses need the lower end of the vertical range, and the legend's corner is sought once every
// series is in place.
Figure StudyFigure(const StudyData& data, char separator) {
  Figure f;
  f.name = "study";
  f.x.label = ColumnLabel(data.sweptColumn);
  f.y.label = "Leakage flow (" + data.flowUnit + " of " + data.flowLength + ")";
  f.title = "Leakage flow against " + WordsAndUnit(data.sweptColumn).first;
  f.decimalSeparator = separator;

  std::set<double> families;
  // Only completed points count, so a family whose points all failed takes no colour and appears
  // just in the crosses and their note.
  for (const StudyPoint& p : data.points) {
    families.insert(p.family);
  }
  const auto [familyWords, familyUnit] = WordsAndUnit(data.familyColumn);
  std::size_t familyIndex = 0;
  for (const double family : families) {
    for (const int caseNumber : {1, 2}) {
      std::vector<std::pair<double, double>> xy;
      for (const StudyPoint& p : data.points) {
        // Exact comparison of doubles is sound here, as the families are copies of the points' own
        // values.
        if (p.family == family && p.caseNumber == caseNumber) {
          xy.emplace_back(p.swept, p.leakageFlow);
        }
      }
      if (xy.empty()) {
        continue;
      }
      // Orders by the swept value, so the line runs from left to right whatever the order of the
      // CSV's rows.
      std::sort(xy.begin(), xy.end());
      Series s;
      s.name = caseNumber == 1 ? "Case 1 (adiabatic flight)" : "Case 2 (isothermal flight)";
      if (data.familyColumn.empty()) {
        s.colour = caseNumber == 1 ? kCase1Colour : kCase2Colour;
      } else {
        // Families along the colour map; the case by the line style.
        // The case by its number alone: the legend has many entries.
        const std::string value = FamilyText(data, family, separator);
        s.name = caseNumber == 1 ? "Case 1" : "Case 2";
        s.name += ", " + familyWords + " " + value + (familyUnit.empty() ? "" : " " + familyUnit);
        // Spreads the families evenly from 0 to 0.85, short of the map's bright yellow end: three
        // families get 0, 0.425 and 0.85. A single family takes 0, which avoids a division by
        // zero.
        const double t = families.size() > 1
                             ? 0.85 * static_cast<double>(familyIndex) / (families.size() - 1)
                             : 0.0;
        s.colour = Viridis(t);
      }
      s.style = caseNumber == 1 ? LineStyle::Solid : LineStyle::Dashed;
      s.markers = true;
      for (const auto& [x, y] : xy) {
        s.x.push_back(x);
        s.y.push_back(y);
      }
      f.series.push_back(std::move(s));
    }
    ++familyIndex;
  }
  std::vector<double> xs, ys;
  for (const Series& s : f.series) {
    xs.insert(xs.end(), s.x.begin(), s.x.end());
    ys.insert(ys.end(), s.y.begin(), s.y.end());
  }
  // Failed points widen the horizontal range so that their crosses lie within it; they have no
  // flow to add to the vertical one.
  for (const StudyPoint& p : data.failed) {
    xs.push_back(p.swept);
  }
  // With no values there is no smallest or largest, so the axis keeps the range it started with.
  if (!xs.empty()) {
    std::tie(f.x.min, f.x.max) = Padded(MinMax(xs).first, MinMax(xs).second);
  }
  if (!ys.empty()) {
    std::tie(f.y.min, f.y.max) = Padded(MinMax(ys).first, MinMax(ys).second);
  }

  // The points that did not complete: a cross on the horizontal axis per
  // case, and their values in a note.
  const auto [sweptWords, sweptUnit] = WordsAndUnit(data.sweptColumn);
  // A set of family and value, so a point that failed in both cases is counted and named once, and
  // the note lists them by family, then by value.
  std::set<std::pair<double, double>> failedPoints;
  for (const int caseNumber : {1, 2}) {
    Series s;
    s.name = std::string(caseNumber == 1 ? "Case 1" : "Case 2") + " did not complete";
    s.colour = caseNumber == 1 ? kCase1Colour : kCase2Colour;
    s.markers = true;
    s.marker = Marker::Cross;
    s.line = false;
    for (const StudyPoint& p : data.failed) {
      if (p.caseNumber == caseNumber) {
        s.x.push_back(p.swept);
        // Puts the cross on the horizontal axis, which works only because the vertical range has
        // been set above.
        s.y.push_back(f.y.min);
        failedPoints.emplace(p.family, p.swept);
      }
    }
    if (!s.x.empty()) {
      f.series.push_back(std::move(s));
    }
  }
  if (!failedPoints.empty()) {
    std::string where;
    std::size_t listed = 0;
    for (const auto& [family, swept] : failedPoints) {
      // With six failed points, four are written out and the fifth turn adds " and 2 more".
      if (++listed > kMaxListedFailures) {
        where += " and " + std::to_string(failedPoints.size() - kMaxListedFailures) + " more";
        break;
      }
      where += (where.empty() ? "" : ", ") + ShortNumber(swept, separator) +
               (sweptUnit.empty() ? "" : " " + sweptUnit);
      if (!data.familyColumn.empty()) {
        where += " (" + familyWords + " " + FamilyText(data, family, separator) +
                 (familyUnit.empty() ? "" : " " + familyUnit) + ")";
      }
    }
    const std::size_t n = failedPoints.size();
    f.notes.push_back(std::to_string(n) + (n == 1 ? " point" : " points") +
                      " did not complete (crosses), at " + sweptWords + " " + where);
  }

  // The method, then the inputs held fixed, in one caption the drawing
  // breaks into lines: numbers with six significant digits at most.
  std::string fixed;
  for (const auto& [column, value] : data.fixed) {
    // The method gets a note of its own below.
    if (column == kMethodColumn) {
      continue;
    }
    const auto [words, unit] = WordsAndUnit(column);
    double number = 0.0;
    // Numbers are rewritten in the figure's style, so "12.50" shows as 12.5, or 12,5 with a comma
    // as separator; words stay as the CSV has them.
    const std::string shown = ReadNumber(value, number) ? SensibleNumber(number, separator) : value;
    fixed +=
        (fixed.empty() ? "Fixed: " : ", ") + words + " " + shown + (unit.empty() ? "" : " " + unit);
  }
  if (!data.method.empty()) {
    f.notes.push_back("Method: " + data.method);
  }
  if (!fixed.empty()) {
    f.notes.push_back(fixed);
  }
  f.legend = EmptiestCorner(f);
  return f;
}

}  // namespace flightleak::figures
