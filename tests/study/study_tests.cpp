// Studies as a library: reading values and ranges, the product and its
// shards, the rows and their CSV text, the runner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/InputNames.h"
#include "base/Outcome.h"
#include "run/ResultJson.h"
#include "run/RunCommand.h"
#include "solver/Geometry.h"
#include "solver/Method.h"
#include "solver/accurate/AccurateMethod.h"
#include "study/Study.h"
#include "study/StudyColumns.h"
#include "study/StudyOutput.h"
#include "study/StudyProgress.h"
#include "study/StudySchedule.h"

namespace {

using namespace flightleak;

constexpr int kClearance = InputOfKey("clearance");
constexpr int kBackPressure = InputOfKey("back_pressure");

std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(sep, start);
    parts.push_back(line.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// ---- Values ---------------------------------------------------------------

struct ValuesCase {
  const char* name;
  std::vector<std::string> texts;
  std::vector<double> expected;
};

class StudyValuesRead : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(StudyValuesRead, GivesTheValuesInOrder) {
  const std::vector<double> values = ReadStudyValues(kClearance, GetParam().texts);
  ASSERT_EQ(values.size(), GetParam().expected.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    EXPECT_EQ(Bits(values[k]), Bits(GetParam().expected[k])) << k << ": " << values[k];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StudyValuesRead,
    ::testing::Values(ValuesCase{"One", {"0.01"}, {0.01}},
                      ValuesCase{"Several", {"0.005", "1E-2", " 0.02 "}, {0.005, 0.01, 0.02}},
                      ValuesCase{"Range", {"0:1:5"}, {0.0, 0.25, 0.5, 0.75, 1.0}},
                      // The last value of a range is B exactly, whatever the steps round to.
                      ValuesCase{"RangeEndsAtB", {"0.1:0.7:4"}, {0.1, 0.3, 0.5, 0.7}},
                      ValuesCase{"Descending", {"3:1:3"}, {3.0, 2.0, 1.0}},
                      ValuesCase{"RangeOfOne", {"0.01:0.01:1"}, {0.01}},
                      ValuesCase{"ValuesAndRanges", {"0.5", "1:2:2", "-4"}, {0.5, 1.0, 2.0, -4.0}},
                      // A unit converts to the bits of the value typed in cm.
                      ValuesCase{"WithUnit", {"0.2 mm", "0.02cm", "1 in"}, {0.02, 0.02, 2.54}},
                      // Each end of a range carries its own unit, or none (cm).
                      ValuesCase{"RangeWithUnits", {"1mm:7mm:4"}, {0.1, 0.3, 0.5, 0.7}},
                      ValuesCase{"RangeMixedUnits", {"0.1:7 mm:4"}, {0.1, 0.3, 0.5, 0.7}}),
    [](const auto& p) { return std::string(p.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<std::string> texts;
  const char* messagePart;
};

class StudyValuesRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(StudyValuesRefused, NamesTheOptionAndTheText) {
  try {
    ReadStudyValues(kClearance, GetParam().texts);
    FAIL() << "accepted";
  } catch (const StudyError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("--clearance"), std::string::npos) << message;
    if (!GetParam().texts.empty()) {
      EXPECT_NE(message.find("'" + GetParam().texts.back() + "'"), std::string::npos) << message;
    }
    EXPECT_NE(message.find(GetParam().messagePart), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StudyValuesRefused,
    ::testing::Values(RefusedCase{"NoValue", {}, "no value"},
                      RefusedCase{"NotANumber", {"0.01", "abc"}, "not a number"},
                      RefusedCase{"Comma", {"0,01x"}, "not a number"},
                      RefusedCase{"EmptyRange", {"0.01::3"}, "empty range"},
                      RefusedCase{"EmptyCount", {"0.01:0.02:"}, "empty range"},
                      RefusedCase{"TwoParts", {"0.01:0.02"}, "A:B:N"},
                      RefusedCase{"FourParts", {"1:2:3:4"}, "A:B:N"},
                      RefusedCase{"ZeroCount", {"0.01:0.02:0"}, "zero count"},
                      RefusedCase{"NegativeCount", {"0.01:0.02:-2"}, "'-2' is negative"},
                      RefusedCase{"FractionalCount", {"0.01:0.02:2.5"}, "whole number"},
                      RefusedCase{"BadEnd", {"0.01:x:3"}, "'x' is not a number"},
                      RefusedCase{"OneValueTwoEnds", {"0.01:0.02:1"}, "same value"},
                      RefusedCase{"HugeCount", {"0:1:1000000000"}, "more than"},
                      RefusedCase{"WrongDimension", {"0.2 bar"}, "not in a unit of a length"},
                      RefusedCase{"UnknownUnit", {"0.2 blorps"}, "known unit"},
                      RefusedCase{"WrongUnitAtRangeEnd", {"1mm:2 bar:3"}, "'2 bar' is not in"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StudyShard, ReadsKOfN) {
  EXPECT_EQ(ReadShard("1/1"), (Shard{1, 1}));
  EXPECT_EQ(ReadShard("3/3"), (Shard{3, 3}));
  for (const char* bad : {"0/3", "4/3", "3", "a/b", "1/0", "-1/3", "1/3/4", ""}) {
    EXPECT_THROW(ReadShard(bad), StudyError) << bad;
  }
}

// ---- The product ----------------------------------------------------------

TEST(StudyProduct, LastInputVariesFastestAndOthersKeepTheirDefaults) {
  StudyPlan plan;
  SetStudyValues(plan, "clearance", {0.02, 0.03});
  SetStudyValues(plan, kBackPressure, {0.0, 10.0, 20.0});
  ASSERT_EQ(StudyPointCount(plan), 6u);
  const CalculationInputs defaults = DefaultCalculationInputs();
  const double expected[6][2] = {{0.02, 0}, {0.02, 10}, {0.02, 20},
                                 {0.03, 0}, {0.03, 10}, {0.03, 20}};
  for (std::uint64_t p = 0; p < 6; ++p) {
    CalculationInputs want = defaults;
    want.clearance = expected[p][0];
    want.backPressure = expected[p][1];
    EXPECT_EQ(StudyPointInputs(plan, p), want) << p;
  }
  EXPECT_THROW(SetStudyValues(plan, "no-such-input", {1.0}), StudyError);
  EXPECT_THROW(SetStudyValues(plan, flightleak::kInputCount, {1.0}), StudyError);
  EXPECT_THROW(SetStudyValues(plan, kClearance, {}), StudyError);
}

TEST(StudyProduct, ShardsSplitThePointsByIndexModuloN) {
  StudyPlan plan;
  SetStudyValues(plan, kClearance, EvenlySpaced(0.01, 0.07, 7));
  std::multiset<std::uint64_t> seen;
  const std::uint64_t expectedCounts[] = {3, 2, 2};
  for (std::uint64_t k = 1; k <= 3; ++k) {
    plan.shard = {k, 3};
    ASSERT_EQ(ShardPointCount(plan), expectedCounts[k - 1]) << k;
    for (std::uint64_t ordinal = 0; ordinal < ShardPointCount(plan); ++ordinal) {
      const std::uint64_t point = ShardPoint(plan, ordinal);
      EXPECT_EQ(point % 3, k - 1);
      seen.insert(point);
    }
  }
  EXPECT_EQ(seen, (std::multiset<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  // More shards than points: some shards are empty.
  plan.shard = {9, 9};
  EXPECT_EQ(ShardPointCount(plan), 0u);
}

TEST(StudyProduct, ACountBeyondSixtyFourBitsIsRefused) {
  StudyPlan plan;
  for (int field = 0; field < 4; ++field) {
    plan.values[static_cast<std::size_t>(field)].assign(100'000, 1.0);
  }
  EXPECT_THROW(StudyPointCount(plan), StudyError);
}

TEST(StudyFingerprint, ChangesExactlyWithWhatMakesTheRows) {
  StudyPlan base;
  SetStudyValues(base, kClearance, {0.01, 0.02});
  const std::string print = StudyFingerprint(base);

  StudyPlan same = base;
  SetStudyValues(same, kBackPressure, {0.0});  // the default, given explicitly
  EXPECT_EQ(StudyFingerprint(same), print);

  StudyPlan values = base;
  SetStudyValues(values, kClearance, {0.01, 0.020000000000000004});
  StudyPlan marches = base;
  marches.maxMarches = 40;
  StudyPlan shard = base;
  shard.shard = {1, 2};
  StudyPlan bounds = base;
  bounds.bounds.gradientUpdates = 10;
  StudyPlan order = base;
  SetStudyValues(order, kClearance, {0.02, 0.01});
  StudyPlan limit = base;
  limit.maxMeltTemp = 260.0;
  StudyPlan window = base;
  window.viscosityWindow = ViscosityWindow{180.0, 260.0, 1.0, 1e4};
  StudyPlan refine = base;
  refine.refine = true;
  StudyPlan units = base;
  units.units = UnitSystem::SI;
  for (const StudyPlan* other :
       {&values, &marches, &shard, &bounds, &order, &limit, &window, &refine, &units}) {
    EXPECT_NE(StudyFingerprint(*other), print);
  }
}

// ---- Numbers, rows, CSV ---------------------------------------------------

TEST(StudyNumberText, ShortestTextThatBothReadersReadBack) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.01, "0.01"},
      {15.0, "15"},
      {-4.7079e-07, "-4.7079e-07"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      // The shortest text of this value rounds twice to a neighbour through
      // the program's own reader, so it gets 17 digits.
      {-0x1.6e871124a6f67p-23, "-1.7067771653367919e-07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StudyNumberText(c.value), c.text);
  }
}

TEST(StudyNumberText, EveryFiniteDoubleReadsBackThroughBothReaders) {
  std::mt19937_64 random(20261216);
  int checked = 0;
  while (checked < 200'000) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) {
      continue;
    }
    ++checked;
    const std::string text = StudyNumberText(value);
    const std::optional<double> own = ParseNumberText(text, '.');
    ASSERT_TRUE(own.has_value()) << text;
    ASSERT_EQ(Bits(*own), Bits(value)) << text;
    ASSERT_EQ(Bits(std::strtod(text.c_str(), nullptr)), Bits(value)) << text;
    ASSERT_LE(text.size(), 24u) << text;
  }
}

// A completed case with known extremes in its tables.
CaseResult FixtureCase() {
  CaseResult c;
  c.outcome = CaseOutcome::Completed;
  c.converged = true;
  c.marches = 4;
  c.leakageFlow = 1.25;
  for (int i = 1; i <= kMaxStations; ++i) {
    c.stationX[i] = 0.1 * (i - 1);
    c.stationPressure[i] = 10.0 - i;  // falls from 9 to -31
    c.mixingCupTemp[i] = 150.0 + i;
    for (int j = 1; j <= kMaxNodes; ++j) {
      c.temperature(j, i) = 170.0 + 0.01 * i;
      c.shearRate(j, i) = 100.0 * j;
    }
  }
  c.temperature(5, 7) = 230.0;
  c.shearRate(3, 40) = -9000.0;
  // The summary on the method's own grid: its highest temperature lies
  // between the stations of the tables, above anything in them.
  c.exitMixingCupTemp = 191.0;
  c.maxTemp = 230.5;
  c.maxTempX = 0.1 * 6 + 0.025;
  c.maxTempY = 4 * (0.02 / 20);
  c.warnings = {{"oscillation", "", 0, 0}, {"max_melt_temp", "", 7, 5}};
  return c;
}

// A check that warns twice under one code (the temperature and the pressure
// gradient oscillate) gives the code once, in the order of first warning.
TEST(StudyRows, EachWarningCodeOnce) {
  CaseResult c = FixtureCase();
  c.warnings = {{"oscillation", "temperature", 0, 0},
                {"max_melt_temp", "", 7, 5},
                {"oscillation", "pressure gradient", 0, 0}};
  const StudyRow row = MakeStudyRow(0, DefaultCalculationInputs(), 1, c);
  EXPECT_EQ(row.warnings, (std::vector<std::string>{"oscillation", "max_melt_temp"}));
  EXPECT_TRUE(StudyCsvLine(row).ends_with(",oscillation;max_melt_temp\n")) << StudyCsvLine(row);
}

// ---- Pace -----------------------------------------------------------------

// The time left: each method's points left at the mean time of its points
// done, over the workers that still have a point; unknown while a method
// with points left has none done.
TEST(StudyPace, TimeLeftFromThePointsDonePerMethod) {
  struct Case {
    const char* name;
    std::vector<MethodPace> methods;
    int workers;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"one method, one worker", {{4, 2.0, 6}}, 1, 3.0},
      {"one method, four workers", {{4, 2.0, 8}}, 4, 1.0},
      // A cheap and a dear method: the mean of both would say 100 x 1.5 / 2.
      {"two methods", {{50, 5.0, 100}, {50, 250.0, 100}}, 2, (100 * 0.1 + 100 * 5.0) / 2},
      {"fewer points left than workers", {{10, 10.0, 2}}, 8, 1.0},  // not 2 / 8
      {"a method not timed yet", {{3, 1.0, 5}, {0, 0.0, 5}}, 2, std::nullopt},
      {"a method done needs no time", {{3, 1.0, 0}, {2, 8.0, 1}}, 4, 4.0},
      {"nothing left", {{3, 1.0, 0}, {0, 0.0, 0}}, 4, 0.0},
      {"no worker counts as one", {{1, 2.0, 3}}, 0, 6.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EstimateSecondsLeft(c.methods, c.workers), c.seconds) << c.name;
  }
}

// The points of each method from an ordinal on, as the shard orders them:
// the methods alternate point by point, so a shard of every second point
// of two methods holds one method only.
TEST(StudyPace, PointsPerMethodOfAShard) {
  StudyPlan plan;
  SetStudyValues(plan, "clearance", {0.01, 0.02, 0.03, 0.04, 0.05});
  plan.methods = {Method::Standard, Method::Accurate};  // 10 points, alternating
  EXPECT_EQ(StudyPointsPerMethod(plan, 0), (std::vector<std::uint64_t>{5, 5}));
  EXPECT_EQ(StudyPointsPerMethod(plan, 3), (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(StudyPointsPerMethod(plan, 10), (std::vector<std::uint64_t>{0, 0}));
  plan.shard = {2, 2};  // points 1, 3, 5, 7, 9: all accurate
  EXPECT_EQ(StudyPointsPerMethod(plan, 0), (std::vector<std::uint64_t>{0, 5}));
  plan.shard = {1, 3};  // points 0, 3, 6, 9
  EXPECT_EQ(StudyPointsPerMethod(plan, 1), (std::vector<std::uint64_t>{1, 2}));

  // Fed the points as they come, the pace counts them to their method.
  plan.shard = {1, 1};
  StudyPace pace(plan, 8);
  StudyPointResult point;
  point.method = Method::Accurate;
  point.seconds = 0.5;
  pace.Add(point);
  EXPECT_EQ(pace.Methods()[1].done, 1u);
  EXPECT_EQ(pace.Methods()[1].left, 0u);
  EXPECT_EQ(pace.SecondsLeft(1), std::nullopt);  // the standard point left is not timed
}

TEST(StudyPace, EndLineAndTimes) {
  struct Case {
    std::uint64_t points, failed;
    double seconds;
    char separator;
    const char* line;
  };
  const Case cases[] = {
      {200, 0, 60.04, '.', "flightleak study: 200 points in 60.0 s; every case completed"},
      {2, 1, 0.25, ',',
       "flightleak study: 2 points in 250,0 ms; 1 of 2 points have a case that did not "
       "complete (see the outcome column)"},
      {1, 1, 3725.0, '.',
       "flightleak study: 1 point in 1:02:05; 1 of 1 point has a case that did not complete "
       "(see the outcome column)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StudyEndLine(c.points, c.failed, c.seconds, c.separator), c.line);
  }
  EXPECT_EQ(StudyDurationText(119.9, '.'), "119.9 s");
  EXPECT_EQ(StudyDurationText(120.0, '.'), "0:02:00");
  EXPECT_EQ(StudyDurationText(0.9996, '.'), "1.0 s");
  EXPECT_EQ(StudyDurationText(-1.0, '.'), "0.0 ms");
}

TEST(StudyRows, FiguresOfACompletedCase) {
  CalculationInputs inputs = DefaultCalculationInputs();
  inputs.clearance = 0.02;
  const StudyRow row = MakeStudyRow(12, inputs, 2, FixtureCase());
  EXPECT_EQ(row.point, 12u);
  EXPECT_EQ(row.caseNumber, 2);
  EXPECT_TRUE(row.hasFigures);
  EXPECT_EQ(row.leakageFlow, 1.25);
  EXPECT_EQ(row.exitMixingCupTemp, 191.0);
  EXPECT_EQ(row.maxTemp, 230.5);
  EXPECT_EQ(Bits(row.maxTempX), Bits(0.1 * 6 + 0.025));
  EXPECT_EQ(Bits(row.maxTempY), Bits(4 * (0.02 / 20)));
  EXPECT_EQ(row.minPressure, -31.0);
  EXPECT_EQ(row.maxPressure, 9.0);
  EXPECT_EQ(row.maxAbsShearRate, 9000.0);
  EXPECT_EQ(row.warnings, (std::vector<std::string>{"oscillation", "max_melt_temp"}));

  const std::vector<std::string> fields = Split(StudyCsvLine(row), ',');
  const std::vector<std::string>& names = StudyColumnNames();
  ASSERT_EQ(fields.size(), names.size());
  const auto field = [&](const std::string& name) {
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? std::string("<no column>") : fields[at - names.begin()];
  };
  EXPECT_EQ(field("point"), "12");
  EXPECT_EQ(field("clearance_cm"), "0.02");
  EXPECT_EQ(field("case"), "2");
  EXPECT_EQ(field("outcome"), "completed");
  EXPECT_EQ(field("marches"), "4");
  EXPECT_EQ(field("max_temp_c"), "230.5");
  EXPECT_EQ(field("max_temp_y_cm"), "0.004");
  EXPECT_EQ(field("max_abs_shear_rate_1_s"), "9000");
  EXPECT_EQ(field("warnings"), "oscillation;max_melt_temp\n");
}

TEST(StudyRows, ACaseThatDidNotCompleteHasEmptyFigures) {
  for (const CaseOutcome outcome :
       {CaseOutcome::NotConverged, CaseOutcome::Fault, CaseOutcome::NotRun}) {
    CaseResult c = FixtureCase();
    c.outcome = outcome;
    c.converged = false;
    c.warnings.clear();
    const StudyRow row = MakeStudyRow(3, DefaultCalculationInputs(), 1, c);
    EXPECT_FALSE(row.hasFigures);
    const std::string line = StudyCsvLine(row);
    const std::string tail = std::string(",1,") + OutcomeName(outcome) + ",4,,,,,,,,,,,,\n";
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  }
}

// Where a column of the plain table is: point, the inputs, case, outcome,
// marches, the figures (the leakage flow first), warnings.
std::size_t InputAt(const char* key) {
  return 1 + static_cast<std::size_t>(InputOfKey(key));
}
constexpr std::size_t kCaseAt = 1 + kInputCount;
constexpr std::size_t kLeakageFlowAt = kCaseAt + 3;

TEST(StudyRows, HeaderNamesEveryColumnWithItsUnit) {
  const std::vector<std::string> names = Split(StudyCsvHeader(), ',');
  ASSERT_EQ(names.size(), kLeakageFlowAt + 11 + 1);
  EXPECT_EQ(names.front(), "point");
  EXPECT_EQ(names[InputAt("barrel_diameter")], "barrel_diameter_cm");
  EXPECT_EQ(names[InputAt("back_pressure")], "back_pressure_kgf_cm2");
  EXPECT_EQ(names[InputAt("melt_temp")], "melt_temp_c");
  EXPECT_EQ(names[InputAt("conductivity")], "conductivity_cal_cm_s_c");
  EXPECT_EQ(names[InputAt("a12")], "a12");
  EXPECT_EQ(names[kCaseAt], "case");
  EXPECT_EQ(names[kCaseAt + 1], "outcome");
  EXPECT_EQ(names[kCaseAt + 2], "marches");
  EXPECT_EQ(names[kLeakageFlowAt], "leakage_flow_cm3_s_cm");
  EXPECT_EQ(names[InputAt("helix_angle")], "helix_angle_deg");
  EXPECT_EQ(names[InputAt("down_channel_gradient")], "down_channel_gradient_kgf_cm2_cm");
  EXPECT_EQ(names[kLeakageFlowAt + 8], "leakage_flow_per_flight_length_cm3_s_cm");
  EXPECT_EQ(names[kLeakageFlowAt + 9], "leakage_flow_per_turn_cm3_s");
  EXPECT_EQ(names[kLeakageFlowAt + 10], "along_flight_flow_cm3_s_cm");
  EXPECT_EQ(names.back(), "warnings\n");
}

// Readers of a study's CSV (its figures, scripts) look for the leakage-flow
// column by LeakageFlowColumnName; it must be the name the study writes in
// each unit system, and the name scripts know.
TEST(StudyRows, LeakageFlowColumnOfEachUnitSystemIsTheOneReadersLookFor) {
  const struct {
    UnitSystem units;
    const char* name;
  } cases[] = {{UnitSystem::Report, "leakage_flow_cm3_s_cm"},
               {UnitSystem::SI, "leakage_flow_mm3_s_mm"},
               {UnitSystem::US, "leakage_flow_in3_s_in"}};
  for (const auto& c : cases) {
    const std::vector<std::string> names = StudyColumnNames(StudyTableFormat{c.units, false});
    EXPECT_EQ(LeakageFlowColumnName(c.units), c.name);
    EXPECT_EQ(names[kLeakageFlowAt], c.name) << UnitSystemName(c.units);
    EXPECT_EQ(names[kCaseAt], kCaseColumn);
  }
}

// A unit has one spelling in column names whatever the unit system: where
// two systems write a quantity in the same unit (degC in report and SI
// units), they name its columns alike.
TEST(StudyRows, ColumnsOfOneUnitHaveOneNameInEveryUnitSystem) {
  const std::vector<std::string> report = StudyColumnNames(StudyTableFormat{UnitSystem::Report});
  // The temperatures of the figures.
  std::vector<std::size_t> temperatures;
  const std::vector<StudyColumn>& columns = StudyColumns(StudyTableFormat{UnitSystem::Report});
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (columns[k].role == StudyColumnRole::Figure &&
        columns[k].quantity == Quantity::Temperature) {
      temperatures.push_back(k);
    }
  }
  ASSERT_FALSE(temperatures.empty());
  for (const UnitSystem system : {UnitSystem::SI, UnitSystem::US}) {
    const std::vector<std::string> names = StudyColumnNames(StudyTableFormat{system});
    ASSERT_EQ(names.size(), report.size());
    for (int field = 0; field < kInputCount; ++field) {
      const Quantity q = InputQuantity(static_cast<std::size_t>(field));
      if (OutputUnitOf(q, system).label == OutputUnitOf(q, UnitSystem::Report).label) {
        const auto k = static_cast<std::size_t>(field) + 1;
        EXPECT_EQ(names[k], report[k]) << UnitSystemName(system);
      }
    }
    for (const std::size_t k : temperatures) {
      EXPECT_EQ(names[k] == report[k], system == UnitSystem::SI) << names[k];
    }
  }
}

// The table in other units and with the refinement columns: names and
// numbers follow the format; the report format is the plain table.
TEST(StudyRows, FormatSetsTheColumnsAndTheirNumbers) {
  CalculationInputs inputs = DefaultCalculationInputs();
  inputs.clearance = 0.02;
  StudyRow row = MakeStudyRow(1, inputs, 1, FixtureCase());
  row.refinedLeakageFlow = 1.5;
  row.leakageFlowRelativeError = -0.25;
  struct Case {
    StudyTableFormat format;
    std::vector<std::pair<std::string, std::string>> fields;  // column, text
  };
  const std::vector<Case> cases = {
      {{UnitSystem::Report, false}, {{"clearance_cm", "0.02"}, {"max_temp_c", "230.5"}}},
      {{UnitSystem::Report, true},
       {{"refined_leakage_flow_cm3_s_cm", "1.5"}, {"leakage_flow_relative_error", "-0.25"}}},
      {{UnitSystem::SI, true},
       {{"clearance_mm", "0.2"},
        {"leakage_flow_mm3_s_mm", "125"},
        {"refined_leakage_flow_mm3_s_mm", "150"},
        {"leakage_flow_relative_error", "-0.25"},
        {"a12", StudyNumberText(InputValue(inputs, InputOfKey("a12")))},
        {"warnings", "oscillation;max_melt_temp\n"}}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> names = Split(StudyCsvHeader(c.format), ',');
    const std::vector<std::string> fields = Split(StudyCsvLine(row, c.format), ',');
    ASSERT_EQ(names.size(), fields.size());
    // The refinement's two columns, or none, beside the plain table's.
    EXPECT_EQ(names.size(), Split(StudyCsvHeader(), ',').size() + (c.format.refine ? 2 : 0));
    for (const auto& [column, text] : c.fields) {
      const std::string name = column == "warnings" ? "warnings\n" : column;
      const auto at = std::find(names.begin(), names.end(), name);
      ASSERT_NE(at, names.end()) << column;
      EXPECT_EQ(fields[static_cast<std::size_t>(at - names.begin())], text) << column;
    }
  }
  EXPECT_EQ(StudyCsvHeader(StudyTableFormat{}), StudyCsvHeader());
  EXPECT_EQ(StudyCsvLine(row, StudyTableFormat{}), StudyCsvLine(row));
  // No estimate: empty fields.
  const std::string line =
      StudyCsvLine(MakeStudyRow(1, inputs, 1, FixtureCase()), {UnitSystem::US, true});
  EXPECT_NE(line.find(",,,oscillation;max_melt_temp\n"), std::string::npos) << line;
}

TEST(Outcomes, OneNameEachReadBack) {
  const std::vector<std::string> expected = {"completed",    "input_rejected", "file_not_opened",
                                             "write_failed", "not_converged",  "fault",
                                             "interrupted",  "not_run",        "outside_model"};
  for (int k = 0; k < kOutcomeCount; ++k) {
    const auto code = static_cast<Outcome>(k);
    EXPECT_EQ(OutcomeName(code), expected[static_cast<std::size_t>(k)]);
    EXPECT_EQ(OutcomeFromName(OutcomeName(code)), code);
  }
  EXPECT_FALSE(OutcomeFromName("case-not-converged").has_value());
  EXPECT_STREQ(OutcomeName(Outcome::FileNotOpened), "file_not_opened");
  EXPECT_STREQ(OutcomeName(Outcome::NotConverged), "not_converged");
  EXPECT_STREQ(OutcomeName(CaseOutcome::NotRun), "not_run");
}

// ---- Running --------------------------------------------------------------

// Cheap points: two faults (no clearance), a case 1 that is given up by the
// march limit, one that completes.
StudyPlan SmallStudy() {
  StudyPlan plan;
  plan.methods = {Method::Standard};  // whose outcomes these points are chosen for
  SetStudyValues(plan, kClearance, {0.0, 0.04});
  SetStudyValues(plan, kBackPressure, {0.0, 500.0});
  return plan;
}

void ExpectSameRows(const std::vector<StudyRow>& a, const std::vector<StudyRow>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(StudyCsvLine(a[k]), StudyCsvLine(b[k])) << k;
  }
}

TEST(StudyRunner, RowsAreTheCalculationsOfTheirPointsWithAnyNumberOfJobs) {
  const StudyPlan plan = SmallStudy();
  const std::vector<StudyRow> one = RunStudyRows(plan, 1);
  ASSERT_EQ(one.size(), 8u);
  std::set<CaseOutcome> outcomes;
  for (std::uint64_t p = 0; p < 4; ++p) {
    CalculationOptions standard;
    standard.method = Method::Standard;
    const CalculationResult direct = Calculate(StudyPointInputs(plan, p), standard);
    for (int c = 0; c < 2; ++c) {
      const StudyRow& row = one[2 * p + static_cast<std::size_t>(c)];
      EXPECT_EQ(row.point, p);
      EXPECT_EQ(row.caseNumber, c + 1);
      const CaseResult& expected = direct.cases[static_cast<std::size_t>(c)];
      EXPECT_EQ(row.outcome, expected.outcome) << p;
      EXPECT_EQ(row.marches, expected.marches) << p;
      if (row.hasFigures) {
        EXPECT_EQ(Bits(row.leakageFlow), Bits(expected.leakageFlow)) << p;
      }
      outcomes.insert(row.outcome);
    }
  }
  EXPECT_EQ(outcomes, (std::set<CaseOutcome>{CaseOutcome::Completed, CaseOutcome::NotConverged,
                                             CaseOutcome::Fault, CaseOutcome::NotRun}));
  ExpectSameRows(RunStudyRows(plan, 3), one);
}

// Methods are one more axis, the fastest: the two methods of one set of inputs
// are adjacent points, each row names its method, and each is the method's
// own calculation bit for bit.
TEST(StudyRunner, MethodsAreAnAxisAndRowsNameTheirMethod) {
  StudyPlan plan;
  SetStudyValues(plan, kClearance, {0.01, 0.02});
  // The default method alone names its method, as its results file does;
  // the window's own method alone names none.
  EXPECT_TRUE(TableFormatOf(plan).method);
  plan.methods = {Method::Standard};
  const std::string standardOnly = StudyFingerprint(plan);
  EXPECT_FALSE(TableFormatOf(plan).method);
  plan.methods = {Method::Standard, Method::Accurate};
  ASSERT_EQ(StudyPointCount(plan), 4u);
  EXPECT_NE(StudyFingerprint(plan), standardOnly);
  ASSERT_TRUE(TableFormatOf(plan).method);
  const std::vector<std::string> names = StudyColumnNames(TableFormatOf(plan));
  EXPECT_EQ(names[1 + kInputCount], kMethodColumn);
  EXPECT_EQ(names[2 + kInputCount], kCaseColumn);

  const std::vector<StudyRow> rows = RunStudyRows(plan, 2);
  ASSERT_EQ(rows.size(), 8u);
  for (std::uint64_t p = 0; p < 4; ++p) {
    const Method method = p % 2 == 0 ? Method::Standard : Method::Accurate;
    EXPECT_EQ(StudyPointMethod(plan, p), method);
    EXPECT_EQ(StudyPointInputs(plan, p).clearance, p < 2 ? 0.01 : 0.02);
    CalculationOptions options;
    options.method = method;
    const CalculationResult direct = Calculate(StudyPointInputs(plan, p), options);
    for (std::size_t c = 0; c < 2; ++c) {
      const StudyRow& row = rows[2 * p + c];
      EXPECT_EQ(row.method, method);
      EXPECT_EQ(row.outcome, direct.cases[c].outcome) << p;
      EXPECT_EQ(row.leakageFlow, direct.cases[c].leakageFlow) << p;
      const std::string line = StudyCsvLine(row, TableFormatOf(plan));
      EXPECT_NE(line.find(std::string(",") + MethodName(method) + ","), std::string::npos) << line;
    }
  }
}

// The models are an axis next to the methods: each point's rows are the
// calculation of its model, named in a model column after the method's, with
// the leakage compared like with like.
TEST(StudyRunner, ModelsAreAnAxisAndRowsNameTheirModel) {
  StudyPlan plan;
  SetStudyValues(plan, kClearance, {0.01, 0.02});
  EXPECT_FALSE(TableFormatOf(plan).model);
  const std::string circumferentialOnly = StudyFingerprint(plan);
  plan.models = {ClearanceModel::Circumferential};
  EXPECT_FALSE(TableFormatOf(plan).model);
  EXPECT_EQ(StudyFingerprint(plan), circumferentialOnly);
  plan.models = {ClearanceModel::Circumferential, ClearanceModel::Helical};
  ASSERT_EQ(StudyPointCount(plan), 4u);
  EXPECT_NE(StudyFingerprint(plan), circumferentialOnly);
  ASSERT_TRUE(TableFormatOf(plan).model);
  EXPECT_FALSE(StudyModelProblem(plan).has_value());
  const std::vector<std::string> names = StudyColumnNames(TableFormatOf(plan));
  EXPECT_EQ(names[1 + kInputCount], kMethodColumn);
  EXPECT_EQ(names[2 + kInputCount], kModelColumn);
  EXPECT_EQ(names[3 + kInputCount], kCaseColumn);

  const std::vector<StudyRow> rows = RunStudyRows(plan, 2);
  ASSERT_EQ(rows.size(), 8u);
  for (std::uint64_t p = 0; p < 4; ++p) {
    const ClearanceModel model =
        p % 2 == 0 ? ClearanceModel::Circumferential : ClearanceModel::Helical;
    EXPECT_EQ(StudyPointModel(plan, p), model);
    const CalculationInputs inputs = StudyPointInputs(plan, p);
    EXPECT_EQ(inputs.clearance, p < 2 ? 0.01 : 0.02);
    CalculationOptions options;
    options.model = model;
    const CalculationResult direct = Calculate(inputs, options);
    for (std::size_t c = 0; c < 2; ++c) {
      const StudyRow& row = rows[2 * p + c];
      EXPECT_EQ(row.model, model);
      ASSERT_EQ(row.outcome, CaseOutcome::Completed) << p;
      EXPECT_EQ(row.leakageFlow, direct.cases[c].leakageFlow) << p;
      EXPECT_EQ(row.leakageFlowPerFlightLength,
                LeakageFlowPerFlightLength(direct.cases[c].leakageFlow, inputs, model));
      EXPECT_EQ(row.alongFlightFlow.has_value(), model == ClearanceModel::Helical);
      ASSERT_TRUE(row.leakageFlowPerTurn);
      const std::string line = StudyCsvLine(row, TableFormatOf(plan));
      EXPECT_NE(line.find(std::string(",accurate,") + ModelName(model) + ","), std::string::npos)
          << line;
    }
  }
  // At a helix angle of 90 degrees a flight never turns: no leakage per turn.
  plan.models = {ClearanceModel::Helical};
  SetStudyValues(plan, kClearance, {0.02});
  SetStudyValues(plan, "helix-angle", {90.0});
  const std::vector<StudyRow> upright = RunStudyRows(plan, 1);
  ASSERT_EQ(upright.size(), 2u);
  ASSERT_EQ(upright[0].outcome, CaseOutcome::Completed);
  EXPECT_FALSE(upright[0].leakageFlowPerTurn);
  EXPECT_EQ(upright[0].leakageFlowPerFlightLength, upright[0].leakageFlow);
}

TEST(StudyPlan, AMethodThatDoesNotSolveAModelOrAnAngleIsRefused) {
  const struct {
    const char* name;
    std::vector<Method> methods;
    std::vector<ClearanceModel> models;
    std::vector<double> angles;
    const char* words;  // nullptr: every point can be calculated
  } rows[] = {
      {"accurate, both models",
       {Method::Accurate},
       {ClearanceModel::Circumferential, ClearanceModel::Helical},
       {17.657, 30.0},
       nullptr},
      {"standard, the circumferential model", {Method::Standard}, {}, {17.657}, nullptr},
      {"both methods, the helical model",
       {Method::Standard, Method::Accurate},
       {ClearanceModel::Helical},
       {17.657},
       "the standard method does not solve the helical model"},
      {"both methods, a second angle",
       {Method::Accurate, Method::Standard},
       {},
       {17.657, 20.0},
       "the standard method solves only a helix angle of 17.657 degrees, not 20 degrees"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StudyPlan plan;
    plan.methods = row.methods;
    plan.models = row.models;
    SetStudyValues(plan, "helix-angle", row.angles);
    const std::optional<std::string> problem = StudyModelProblem(plan);
    ASSERT_EQ(problem.has_value(), row.words != nullptr) << problem.value_or("");
    if (problem) {
      EXPECT_NE(problem->find(row.words), std::string::npos) << *problem;
    }
  }
}

// The checks run on every point with the study's settings.
TEST(StudyRunner, RowsCarryTheWarningsOfTheChecks) {
  StudyPlan plan;
  SetStudyValues(plan, kClearance, {0.03});
  const std::vector<StudyRow> plain = RunStudyRows(plan, 1);
  plan.maxMeltTemp = -1000.0;  // every completed case is hotter
  const std::vector<StudyRow> limited = RunStudyRows(plan, 1);
  ASSERT_EQ(limited.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    ASSERT_EQ(limited[k].outcome, CaseOutcome::Completed);
    EXPECT_EQ(std::count(plain[k].warnings.begin(), plain[k].warnings.end(), "max_melt_temp"), 0);
    EXPECT_EQ(std::count(limited[k].warnings.begin(), limited[k].warnings.end(), "max_melt_temp"),
              1);
  }
}

TEST(StudyRunner, StartsAtAnOrdinalAndDeliversInOrder) {
  StudyPlan plan = SmallStudy();
  SetStudyValues(plan, kBackPressure, {0.0, 1.0, 2.0});
  plan.shard = {2, 2};  // points 1, 3, 5
  StudyRunOptions options;
  options.jobs = 2;
  options.firstOrdinal = 1;
  std::vector<std::uint64_t> points;
  const StudyRunSummary summary = RunStudy(plan, options, [&](const StudyPointResult& p) {
    EXPECT_EQ(ShardPoint(plan, p.ordinal), p.point);
    points.push_back(p.point);
  });
  EXPECT_EQ(points, (std::vector<std::uint64_t>{3, 5}));
  EXPECT_EQ(summary.delivered, 2u);
  EXPECT_FALSE(summary.interrupted);
}

// However many jobs are asked for, the workers are no more than the points
// and the CPUs, and a cancel stops them all. The cancel comes from the
// calculation itself, at the station where point 2 would begin if the points
// were calculated in turn: the point in flight there is dropped as
// interrupted, every point handed over is complete and comes in order, and
// each other worker reaches at most one more station, where it sees the
// flag. With one worker, exactly the two points before it are handed over.
TEST(StudyRunner, CancelStopsWithoutHandingOverAnInterruptedPoint) {
  StudyPlan plan;
  SetStudyValues(plan, kClearance, EvenlySpaced(0.03, 0.05, 8));
  int stationsOfTwoPoints = 0;
  CalculationOptions counting = StudyCalculationOptions(plan);
  counting.beforeStation = [&](const GridSize&) { ++stationsOfTwoPoints; };
  for (const std::uint64_t p : {0u, 1u}) {
    counting.method = StudyPointMethod(plan, p);
    Calculate(StudyPointInputs(plan, p), counting);
  }
  ASSERT_GT(stationsOfTwoPoints, 0);

  for (const int jobs : {1, 2, kMaxStudyJobs}) {
    SCOPED_TRACE(jobs);
    std::atomic<bool> cancel{false};
    std::atomic<int> stations{0};
    std::atomic<int> stationsAfterCancel{0};
    StudyRunOptions options;
    options.jobs = jobs;
    options.cancel = &cancel;
    options.beforeStation = [&](const GridSize&) {
      if (cancel.load()) {
        ++stationsAfterCancel;
      } else if (++stations == stationsOfTwoPoints + 1) {
        cancel = true;
      }
    };
    std::vector<std::uint64_t> points;
    const StudyRunSummary summary = RunStudy(plan, options, [&](const StudyPointResult& p) {
      for (const CaseResult& c : p.result.cases) {
        EXPECT_NE(c.outcome, CaseOutcome::Interrupted) << p.point;
      }
      points.push_back(p.point);
    });
    ASSERT_TRUE(cancel) << "the study ended before the cancel";
    EXPECT_TRUE(summary.interrupted);
    EXPECT_GE(summary.workers, 1);
    EXPECT_LE(summary.workers, std::min(jobs, AvailableCpus()));
    EXPECT_EQ(summary.delivered, points.size());
    EXPECT_LT(points.size(), 8u);
    for (std::size_t k = 0; k < points.size(); ++k) {
      EXPECT_EQ(points[k], k);
    }
    EXPECT_LT(stationsAfterCancel.load(), summary.workers);
    if (summary.workers == 1) {
      EXPECT_EQ(points, (std::vector<std::uint64_t>{0, 1}));
      EXPECT_EQ(stationsAfterCancel.load(), 0);
    }
  }

  std::atomic<bool> cancel{true};  // set before the start: nothing runs
  EXPECT_TRUE(RunStudyRows(plan, 2, &cancel).empty());
}

// A point cancelled while it refines is dropped, never written half done (the
// refinement itself stopping at the flag is a test of the trust library).
// The cancel comes at the first station of the refinement on a finer grid
// than the run's; the worker must stop at once.
TEST(StudyRunner, CancelDuringARefiningPointDropsIt) {
  StudyPlan plan;
  SetStudyValues(plan, kClearance, {0.03});
  plan.refine = true;
  std::atomic<bool> cancel{false};
  int stationsAfterCancel = 0;
  StudyRunOptions options;
  options.cancel = &cancel;
  options.beforeStation = [&](const GridSize& grid) {
    if (cancel) {
      ++stationsAfterCancel;
    } else if (grid.steps != GridSize{}.steps || grid.strips != GridSize{}.strips) {
      cancel = true;
    }
  };
  bool delivered = false;
  const StudyRunSummary summary =
      RunStudy(plan, options, [&](const StudyPointResult&) { delivered = true; });
  EXPECT_TRUE(cancel) << "the refinement never reached a finer grid";
  EXPECT_TRUE(summary.interrupted);
  EXPECT_FALSE(delivered);
  EXPECT_EQ(stationsAfterCancel, 0);
}

// A point of the accurate method cancelled in a finer grid of its error
// control is dropped too: the coarser grid it had is no complete point. The
// cancel comes at the first station of the first grid finer than the start.
TEST(StudyRunner, CancelInAFinerGridOfTheAccurateMethodDropsThePoint) {
  StudyPlan plan;
  SetStudyValues(plan, kClearance, {0.01});
  plan.methods = {Method::Accurate};
  std::atomic<bool> cancel{false};
  StudyRunOptions options;
  options.cancel = &cancel;
  const GridSize start{accurate::kStartStrips, accurate::kStartSteps};
  options.beforeStation = [&](const GridSize& grid) {
    if (!(grid == start)) {
      cancel = true;
    }
  };
  bool delivered = false;
  const StudyRunSummary summary =
      RunStudy(plan, options, [&](const StudyPointResult&) { delivered = true; });
  EXPECT_TRUE(cancel) << "the error control never reached a finer grid";
  EXPECT_TRUE(summary.interrupted);
  EXPECT_FALSE(delivered);
}

TEST(StudyRunner, AFailingCallbackStopsTheStudyAndItsErrorComesBack) {
  StudyPlan plan;
  SetStudyValues(plan, kClearance, EvenlySpaced(0.03, 0.05, 6));
  StudyRunOptions options;
  options.jobs = 2;
  int calls = 0;
  EXPECT_THROW(RunStudy(plan, options,
                        [&](const StudyPointResult&) {
                          ++calls;
                          throw std::runtime_error("disk full");
                        }),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
}

// ---- The schedule ---------------------------------------------------------

// The ordinals Next gives, each handed over as soon as it starts.
std::vector<std::uint64_t> StartOrder(StudySchedule schedule, std::uint64_t first) {
  std::vector<std::uint64_t> order;
  std::uint64_t delivered = first;
  while (const std::optional<std::uint64_t> next = schedule.Next(delivered)) {
    order.push_back(*next);
    ++delivered;
  }
  EXPECT_TRUE(schedule.Done());
  return order;
}

TEST(StudySchedule, StartsTheCostliestFirstAndTheEarliestOfEqualCosts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<double> costs;
    std::uint64_t first;
    std::vector<std::uint64_t> order;
  } cases[] = {
      {"costs", {1, 5, 3, 5, 0}, 0, {1, 3, 2, 0, 4}},
      {"equal costs: in turn", {2, 2, 2, 2}, 0, {0, 1, 2, 3}},
      {"from an ordinal on", {1, 5, 3, 5, 0}, 2, {3, 2, 4}},
      {"NaN taken as 0", {nan, -1, 0, nan}, 0, {0, 2, 3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    const StudySchedule schedule(c.first, c.costs.size(), 100, [&](std::uint64_t ordinal) {
      ++calls;
      return c.costs.at(ordinal);
    });
    EXPECT_EQ(StartOrder(schedule, c.first), c.order);
    EXPECT_EQ(calls, static_cast<int>(c.costs.size() - c.first));
  }
}

// No point starts `window` points or more ahead of the delivery: with the
// costliest last, the window full waits for the delivery.
TEST(StudySchedule, StartsNoPointBeyondTheWindowAheadOfTheDelivery) {
  StudySchedule schedule(0, 5, 2, [](std::uint64_t ordinal) { return 1.0 * ordinal; });
  EXPECT_EQ(schedule.Next(0), 1u);
  EXPECT_EQ(schedule.Next(0), 0u);
  EXPECT_EQ(schedule.Next(0), std::nullopt);
  EXPECT_EQ(schedule.Next(1), 2u);
  EXPECT_EQ(schedule.Next(1), std::nullopt);
  EXPECT_FALSE(schedule.Done());
  EXPECT_EQ(schedule.Next(3), 4u);
  EXPECT_EQ(schedule.Next(3), 3u);
  EXPECT_EQ(schedule.Next(5), std::nullopt);
  EXPECT_TRUE(schedule.Done());
}

// The estimate is the Newtonian pressure flow over the drag flow: 0 without
// back pressure, 1/3 where a Newtonian melt starts to flow back at the
// flight, above 1 where the leakage flow runs back; 0 for inputs that have
// none, without a floating-point flag left behind.
TEST(StudySchedule, TheCostEstimateRisesWithTheShareOfTheFlowDrivenBack) {
  CalculationInputs in = StudyPointInputs(StudyPlan{}, 0);
  in.backPressure = 0.0;
  EXPECT_EQ(EstimatedPointCost(in), 0.0);
  double before = 0.0;
  for (const double pressure : {10.0, 100.0, 1000.0, 10000.0, 100000.0}) {
    SCOPED_TRACE(pressure);
    in.backPressure = pressure;
    const double cost = EstimatedPointCost(in);
    EXPECT_GT(cost, before);
    before = cost;
    const double r = NewtonianLeakageFlow(in) / (BarrelSpeed(in) * in.clearance);
    EXPECT_EQ(cost > 1.0, r < 0.0);
    EXPECT_EQ(cost > 1.0 / 3.0, r < 1.0 / 3.0);
  }
  EXPECT_GT(before, 1.0) << "no pressure drove the flow back";

  for (const auto spoil : {+[](CalculationInputs& x) { x.clearance = 0.0; },
                           +[](CalculationInputs& x) { x.screwSpeed = 0.0; },
                           +[](CalculationInputs& x) { x.viscosity.a0 = 1e6; }}) {
    CalculationInputs bad = StudyPointInputs(StudyPlan{}, 0);
    spoil(bad);
    std::feclearexcept(FE_ALL_EXCEPT);
    const double cost = EstimatedPointCost(bad);
    EXPECT_FALSE(std::isnan(cost));
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  }
}

// The stations every point of `plan` is calculated at, point by point.
std::vector<int> StationsPerPoint(const StudyPlan& plan) {
  std::vector<int> stations;
  for (std::uint64_t p = 0; p < ShardPointCount(plan); ++p) {
    int count = 0;
    CalculationOptions counting = StudyCalculationOptions(plan);
    counting.method = StudyPointMethod(plan, p);
    counting.beforeStation = [&](const GridSize&) { ++count; };
    Calculate(StudyPointInputs(plan, p), counting);
    stations.push_back(count);
  }
  return stations;
}

// Whatever order the points are calculated in, the rows are those of the
// points in turn and come in point order. One worker follows the schedule
// exactly: with the points in reverse, the first row comes once every point
// is calculated.
TEST(StudyRunner, AnyScheduleGivesTheSameRowsInThePointOrder) {
  StudyPlan plan;
  plan.methods = {Method::Standard};
  SetStudyValues(plan, kClearance, EvenlySpaced(0.02, 0.04, 3));
  SetStudyValues(plan, kBackPressure, {0.0, 50.0});
  const std::uint64_t points = ShardPointCount(plan);
  const std::vector<StudyRow> inTurn = RunStudyRows(plan, 1);
  const std::vector<int> stations = StationsPerPoint(plan);
  int allStations = 0;
  for (const int n : stations) {
    allStations += n;
  }

  std::vector<double> shuffled(points);
  std::iota(shuffled.begin(), shuffled.end(), 0.0);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(27));
  const struct {
    const char* name;
    std::function<double(std::uint64_t)> cost;
  } schedules[] = {
      {"reversed", [](std::uint64_t ordinal) { return static_cast<double>(ordinal); }},
      {"shuffled", [&](std::uint64_t ordinal) { return shuffled.at(ordinal); }},
      {"estimated", {}},
  };
  for (const auto& schedule : schedules) {
    for (const int jobs : {1, 3}) {
      SCOPED_TRACE(std::string(schedule.name) + ", jobs " + std::to_string(jobs));
      StudyRunOptions options;
      options.jobs = jobs;
      options.pointCost = schedule.cost;
      std::atomic<int> stationsRun{0};
      options.beforeStation = [&](const GridSize&) { ++stationsRun; };
      std::vector<StudyRow> rows;
      int stationsAtFirstRow = -1;
      const StudyRunSummary summary = RunStudy(plan, options, [&](const StudyPointResult& p) {
        if (stationsAtFirstRow < 0) {
          stationsAtFirstRow = stationsRun.load();
        }
        EXPECT_EQ(p.ordinal, rows.size() / 2);
        rows.push_back(p.rows[0]);
        rows.push_back(p.rows[1]);
      });
      EXPECT_EQ(summary.delivered, points);
      ExpectSameRows(rows, inTurn);
      EXPECT_EQ(stationsRun.load(), allStations);
      if (jobs == 1 && std::string(schedule.name) == "reversed") {
        EXPECT_EQ(stationsAtFirstRow, allStations);
      }
    }
  }
}

// ---- Outputs and resuming ------------------------------------------------

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The first `lines` lines of `text` and `extra` bytes of the next.
std::string Cut(const std::string& text, int lines, std::size_t extra) {
  std::size_t end = 0;
  for (int k = 0; k < lines; ++k) {
    end = text.find('\n', end) + 1;
  }
  return text.substr(0, end + extra);
}

// Three points, each calculated in a fraction of a second.
StudyPlan ThreePoints() {
  StudyPlan plan;
  SetStudyValues(plan, kClearance, EvenlySpaced(0.03, 0.05, 3));
  return plan;
}

// Opens the outputs and writes the plan's points into them from the ordinal
// Start decided on.
void CalculateInto(const StudyPlan& plan, StudyOutputs& outputs) {
  outputs.Open();
  StudyRunOptions options;
  options.firstOrdinal = outputs.firstOrdinal();
  RunStudy(plan, options, [&](const StudyPointResult& p) { outputs.Write(p); });
  outputs.Close();
}

// Each test writes into a folder of its own, s.csv and s.jsonl.
class StudyOutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "flightleak-study-output-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    folder_ = name;
    csv_ = folder_ / "s.csv";
    jsonl_ = folder_ / "s.jsonl";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The outputs of the three points written without a stop: CSV, JSON lines.
  static const std::pair<std::string, std::string>& Whole() {
    static const std::pair<std::string, std::string> whole = [] {
      const fs::path folder =
          fs::temp_directory_path() / ("flightleak-study-whole-" + std::to_string(::getpid()));
      fs::create_directories(folder);
      const StudyPlan plan = ThreePoints();
      StudyOutputs outputs(plan, (folder / "w.csv").string(), (folder / "w.jsonl").string());
      outputs.Start(false, false);
      CalculateInto(plan, outputs);
      std::pair<std::string, std::string> bytes{ReadBytes(folder / "w.csv"),
                                                ReadBytes(folder / "w.jsonl")};
      fs::remove_all(folder);
      return bytes;
    }();
    return whole;
  }

  // Both outputs as a study of `plan` left them: `csv` and `jsonl` with the
  // fingerprint beside each.
  void Leave(const StudyPlan& plan, const std::string& csv, const std::string& jsonl) {
    WriteBytes(csv_, csv);
    WriteBytes(csv_.string() + ".study", StudyFingerprint(plan));
    WriteBytes(jsonl_, jsonl);
    WriteBytes(jsonl_.string() + ".study", StudyFingerprint(plan));
  }

  fs::path folder_, csv_, jsonl_;
};

// A study stopped while its points were calculated out of turn keeps the
// points before the first unfinished one, and resumed with another schedule
// ends with the bytes of a study that never stopped. One worker starts the
// points 1, 0, 2; the stop comes at the first station of point 2.
TEST_F(StudyOutputFiles, AStudyStoppedOutOfTurnResumesToTheWholeOutputs) {
  const auto& [csv, jsonl] = Whole();
  const StudyPlan plan = ThreePoints();
  const std::vector<int> stations = StationsPerPoint(plan);
  {
    StudyOutputs outputs(plan, csv_.string(), jsonl_.string());
    ASSERT_EQ(outputs.Start(false, false), 0u);
    outputs.Open();
    std::atomic<bool> cancel{false};
    int stationsRun = 0;
    StudyRunOptions options;
    options.cancel = &cancel;
    options.pointCost = [](std::uint64_t ordinal) { return ordinal == 1 ? 2.0 : -1.0 * ordinal; };
    options.beforeStation = [&](const GridSize&) {
      if (++stationsRun == stations[0] + stations[1] + 1) {
        cancel = true;
      }
    };
    const StudyRunSummary summary =
        RunStudy(plan, options, [&](const StudyPointResult& p) { outputs.Write(p); });
    outputs.Close();
    EXPECT_TRUE(summary.interrupted);
    EXPECT_EQ(summary.delivered, 2u);
  }
  EXPECT_EQ(ReadBytes(csv_), Cut(csv, 5, 0));
  EXPECT_EQ(ReadBytes(jsonl_), Cut(jsonl, 2, 0));

  StudyOutputs outputs(plan, csv_.string(), jsonl_.string());
  EXPECT_EQ(outputs.Start(true, false), 2u);
  outputs.Open();
  StudyRunOptions options;
  options.jobs = 2;
  options.firstOrdinal = outputs.firstOrdinal();
  options.pointCost = [](std::uint64_t ordinal) { return static_cast<double>(ordinal); };
  RunStudy(plan, options, [&](const StudyPointResult& p) { outputs.Write(p); });
  outputs.Close();
  EXPECT_EQ(ReadBytes(csv_), csv);
  EXPECT_EQ(ReadBytes(jsonl_), jsonl);
}

TEST_F(StudyOutputFiles, AFreshStudyWritesTheHeaderRowsAndLinesInPointOrder) {
  const auto& [csv, jsonl] = Whole();
  const StudyPlan plan = ThreePoints();
  const std::vector<StudyRow> rows = RunStudyRows(plan);
  std::string expected = StudyCsvHeader(TableFormatOf(plan));
  for (const StudyRow& row : rows) {
    expected += StudyCsvLine(row, TableFormatOf(plan));
  }
  EXPECT_EQ(csv, expected);
  std::size_t from = 0;
  for (std::uint64_t point = 0; point < 3; ++point) {
    const std::size_t end = jsonl.find('\n', from);
    ASSERT_NE(end, std::string::npos) << point;
    EXPECT_NE(jsonl.substr(from, end - from).find("\"point\":" + std::to_string(point) + ","),
              std::string::npos)
        << point;
    from = end + 1;
  }
  EXPECT_EQ(from, jsonl.size());
}

// Where a stop left the two outputs: whole lines and bytes of the next one.
struct ResumeCase {
  const char* name;
  int csvLines;  // the header is line 1, each point two rows
  std::size_t csvExtra;
  int jsonlLines;  // one line per point
  std::size_t jsonlExtra;
  std::uint64_t firstOrdinal;  // the complete points both outputs hold
  // Each cut line (extra > 0) ends there with its '\n' and the lines after
  // it follow, as in a file spoilt in the middle: a row is done only when
  // whole.
  bool linesFollow = false;
};

// Cut(text, lines, extra), then, with `linesFollow` and a line cut, a '\n'
// and every line after the one cut.
std::string CutAt(const std::string& text, int lines, std::size_t extra, bool linesFollow) {
  std::string cut = Cut(text, lines, extra);
  if (linesFollow && extra > 0) {
    cut += '\n' + text.substr(Cut(text, lines + 1, 0).size());
  }
  return cut;
}

class StudyResume : public StudyOutputFiles, public ::testing::WithParamInterface<ResumeCase> {};

// Resuming keeps the complete points both outputs hold, cuts each back to
// them and finishes with the bytes of a study that never stopped.
TEST_P(StudyResume, GoesOnFromTheCompletePointsOfEveryOutput) {
  const ResumeCase& c = GetParam();
  const auto& [csv, jsonl] = Whole();
  const StudyPlan plan = ThreePoints();
  Leave(plan, CutAt(csv, c.csvLines, c.csvExtra, c.linesFollow),
        CutAt(jsonl, c.jsonlLines, c.jsonlExtra, c.linesFollow));
  StudyOutputs outputs(plan, csv_.string(), jsonl_.string());
  EXPECT_EQ(outputs.Start(true, false), c.firstOrdinal);
  CalculateInto(plan, outputs);
  EXPECT_EQ(ReadBytes(csv_), csv);
  EXPECT_EQ(ReadBytes(jsonl_), jsonl);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, StudyResume,
    ::testing::Values(
        ResumeCase{"EmptyFiles", 0, 0, 0, 0, 0}, ResumeCase{"WithinTheHeader", 0, 9, 0, 0, 0},
        ResumeCase{"HeaderOnly", 1, 0, 1, 0, 0}, ResumeCase{"HalfAPoint", 2, 0, 1, 0, 0},
        ResumeCase{"HalfALine", 3, 20, 2, 15, 1}, ResumeCase{"OnePointEach", 3, 0, 1, 0, 1},
        ResumeCase{"CsvBehind", 3, 0, 3, 0, 1}, ResumeCase{"JsonlBehind", 7, 0, 2, 0, 2},
        ResumeCase{"Complete", 7, 0, 3, 0, 3},
        ResumeCase{"CsvRowCutInTheMiddle", 3, 20, 3, 0, 1, true},
        ResumeCase{"JsonlLineCutInTheMiddle", 7, 0, 1, 15, 1, true}),
    [](const ::testing::TestParamInfo<ResumeCase>& param) { return param.param.name; });

// An output that is not this study's prefix: refused with a message naming
// the fault, and left as it was.
struct ResumeRefusedCase {
  const char* name;
  bool resume;
  // Spoils an output of a complete study of the plan (given the CSV's path).
  std::function<void(const fs::path&)> spoil;
  const char* message;
};

class StudyResumeRefused : public StudyOutputFiles,
                           public ::testing::WithParamInterface<ResumeRefusedCase> {};

TEST_P(StudyResumeRefused, LeavesTheFilesAlone) {
  const ResumeRefusedCase& c = GetParam();
  const StudyPlan plan = ThreePoints();
  Leave(plan, Whole().first, Whole().second);
  c.spoil(csv_);
  const std::string csvBefore = ReadBytes(csv_);
  const std::string jsonlBefore = ReadBytes(jsonl_);
  const bool hadFingerprint = fs::exists(csv_.string() + ".study");
  StudyOutputs outputs(plan, csv_.string(), jsonl_.string());
  try {
    outputs.Start(c.resume, false);
    ADD_FAILURE() << "not refused";
  } catch (const StudyError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadBytes(csv_), csvBefore);
  EXPECT_EQ(fs::exists(csv_.string() + ".study"), hadFingerprint);
  EXPECT_EQ(ReadBytes(jsonl_), jsonlBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StudyResumeRefused,
    ::testing::Values(
        ResumeRefusedCase{"ExistsWithoutResumeOrForce", false, [](const fs::path&) {},
                          "exists: use --resume to go on with it or --force"},
        ResumeRefusedCase{"NoFingerprint", true,
                          [](const fs::path& csv) { fs::remove(csv.string() + ".study"); },
                          "which says what study wrote it, does not"},
        ResumeRefusedCase{"AnotherStudy", true,
                          [](const fs::path& csv) {
                            StudyPlan other = ThreePoints();
                            other.maxMarches = 30;
                            WriteBytes(csv.string() + ".study", StudyFingerprint(other));
                          },
                          "was written by a different study"},
        ResumeRefusedCase{"NotTheHeader", true,
                          [](const fs::path& csv) { WriteBytes(csv, "x" + ReadBytes(csv)); },
                          "does not start with the study's header"},
        ResumeRefusedCase{"RowOfAnotherPoint", true,
                          [](const fs::path& csv) {
                            // The rows of point 1 say point 2.
                            const std::string bytes = ReadBytes(csv);
                            const std::size_t row = Cut(bytes, 3, 0).size();
                            WriteBytes(csv, bytes.substr(0, row) + "2" + bytes.substr(row + 1));
                          },
                          "line 4 is not the row of point 1"},
        ResumeRefusedCase{"MorePointsThanTheStudy", true,
                          [](const fs::path& csv) { WriteBytes(csv, ReadBytes(csv) + "3,\n"); },
                          "line 8 is not the row of point 3"},
        ResumeRefusedCase{"JsonLineOfAnotherPoint", true,
                          [](const fs::path& csv) {
                            // The JSON line of point 1 (its line 2) says point 2.
                            const fs::path jsonl = csv.parent_path() / "s.jsonl";
                            std::string bytes = ReadBytes(jsonl);
                            const std::size_t at = bytes.find("\"point\":1,");
                            bytes.replace(at, 10, "\"point\":2,");
                            WriteBytes(jsonl, bytes);
                          },
                          "s.jsonl: line 2 is not the row of point 1"}),
    [](const ::testing::TestParamInfo<ResumeRefusedCase>& param) { return param.param.name; });

// A study that cannot start every output (here the fingerprint's name is
// one byte too long for a file, the CSV's own fits) leaves no file behind:
// a next study must not take an empty output for an existing one.
TEST_F(StudyOutputFiles, AStudyThatCannotStartLeavesNothingBehind) {
  const std::string name(kMaxFileNameBytes - std::string(".study").size() + 1, 'c');
  const StudyPlan plan = ThreePoints();
  StudyOutputs outputs(plan, csv_.string(), (folder_ / name).string());
  EXPECT_EQ(outputs.Start(false, false), 0u);
  EXPECT_THROW(outputs.Open(), StudyOutputError);
  EXPECT_TRUE(fs::is_empty(folder_));
  StudyOutputs again(plan, csv_.string(), (folder_ / name).string());
  EXPECT_EQ(again.Start(false, false), 0u);  // nothing exists: no --resume or --force needed
}

TEST_F(StudyOutputFiles, ForceStartsOverWhateverTheFilesHold) {
  WriteBytes(csv_, "not a study\n");
  WriteBytes(jsonl_, "{}\n");
  const StudyPlan plan = ThreePoints();
  StudyOutputs outputs(plan, csv_.string(), jsonl_.string());
  EXPECT_EQ(outputs.Start(false, true), 0u);
  CalculateInto(plan, outputs);
  EXPECT_EQ(ReadBytes(csv_), Whole().first);
  EXPECT_EQ(ReadBytes(jsonl_), Whole().second);
  EXPECT_EQ(ReadBytes(csv_.string() + ".study"), StudyFingerprint(plan));
}

}  // namespace

// On this point the accurate method's highest temperature lies between two
// stations of the 21 x 41 tables, well above anything in them: the row, its
// CSV line and the JSON give the method's own, and no number of the tables.
TEST(StudyRows, TheHighestTemperatureIsTheMethodsOwnNotTheTables) {
  CalculationInputs in = DefaultCalculationInputs();
  in.barrelDiameter = 4.714;
  in.clearance = 0.0045841;
  in.screwSpeed = 197.5;
  in.backPressure = 57.49;
  in.meltTemp = 239.72;
  in.barrelTemp = 217.40;
  in.meltDensity = 0.57843;
  in.specificHeat = 0.70643;
  in.conductivity = 0.00046827;
  CalculationOptions options;
  options.method = Method::Accurate;
  const CalculationResult result = Calculate(in, options);
  ASSERT_TRUE(result.completed()) << result.cases[0].detail;
  const nlohmann::json json = StudyPointJson(0, in, options, result);
  const std::vector<std::string>& names = StudyColumnNames();
  const auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  double highestSampled = -INFINITY;
  for (std::size_t k = 0; k < 2; ++k) {
    const CaseResult& c = result.cases[k];
    double sampled = -INFINITY;
    for (int i = 1; i <= kMaxStations; ++i) {
      for (int j = 1; j <= kMaxNodes; ++j) {
        sampled = std::max(sampled, c.temperature(j, i));
      }
    }
    highestSampled = std::max(highestSampled, sampled);
    EXPECT_GE(c.maxTemp, sampled) << k;
    const StudyRow row = MakeStudyRow(0, in, static_cast<int>(k) + 1, c);
    EXPECT_EQ(Bits(row.maxTemp), Bits(c.maxTemp)) << k;
    EXPECT_EQ(Bits(row.maxTempX), Bits(c.maxTempX)) << k;
    EXPECT_EQ(Bits(row.exitMixingCupTemp), Bits(c.exitMixingCupTemp)) << k;
    const std::vector<std::string> fields = Split(StudyCsvLine(row), ',');
    ASSERT_EQ(fields.size(), names.size());
    EXPECT_EQ(fields[column("max_temp_c")], StudyNumberText(c.maxTemp)) << k;
    EXPECT_EQ(fields[column("max_temp_x_cm")], StudyNumberText(c.maxTempX)) << k;
    const nlohmann::json& one = json.at("cases").at(k);
    EXPECT_EQ(Bits(one.at("max_temp").get<double>()), Bits(c.maxTemp)) << k;
    EXPECT_EQ(Bits(one.at("max_temp_y").get<double>()), Bits(c.maxTempY)) << k;
    EXPECT_EQ(Bits(one.at("exit_mixing_cup_temp").get<double>()), Bits(c.exitMixingCupTemp)) << k;
  }
  // Case 1 peaks at about 242.5 degC; the tables reach about 239.8 degC.
  EXPECT_GT(result.cases[0].maxTemp, highestSampled + 2.0);
}
