// The run's JSON read back by its one reader: what the writer puts in comes
// out, and what no run of the program writes is refused with a reason.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "StandardMethod.h"
#include "base/InputNames.h"
#include "base/InputReading.h"
#include "base/Outcome.h"
#include "run/ResultJson.h"
#include "run/ResultJsonReader.h"

namespace flightleak {
namespace {

// The default run with its first case completed and its second not
// converged, warnings with and without a place, as the run writes it.
struct WrittenRun {
  // What the tests expect: the values read from the text are compared with this result, which the
  // text was written from.
  RunResult result;
  std::string text;
};

// Built on the first call and shared by the tests after it, so the calculation runs once. It is
// const: a test that needs a changed run parses the text into its own JSON and edits that.
const WrittenRun& Written() {
  static const WrittenRun written = [] {
    WrittenRun w;
    // Calculate is called directly, not through the run command, so no results file is needed.
    const CalculationResult calculated =
        Calculate(DefaultCalculationInputs(), testing_files::StandardOptions());
    w.result.outcome = Outcome::NotConverged;
    w.result.inputs = DefaultCalculationInputs();
    w.result.cases = calculated.cases;
    // Replaces whatever warnings the calculation gave, so the list is known. Station 12 and node 4
    // place the first one; 0 and 0 mean the second has no place.
    w.result.cases[0].warnings = {{"oscillation", "zigzag at node 4", 12, 4, false},
                                  {"max_melt_temp", "above the melt's limit", 0, 0, true}};
    // Only the flag, outcome and detail change. The calculated flow and tables stay in this
    // result, so their absence after reading shows that a case that did not converge passes on no
    // numbers.
    CaseResult& second = w.result.cases[1];
    second.converged = false;
    second.outcome = CaseOutcome::NotConverged;
    second.detail = "no flow met the back pressure";
    nlohmann::json json = RunResultJson(testing_files::WithStandard(DefaultRunRequest()), w.result);
    AddCaseChecksJson(json, w.result);
    w.text = json.dump(1);
    return w;
  }();
  return written;
}

// Stations count from 1 and the list from 0, so station 1 lands at index 0 and the last at
// kMaxStations - 1.
std::vector<double> Stations(const StationVector& v) {
  std::vector<double> out;
  for (int i = 1; i <= kMaxStations; ++i) {
    out.push_back(v[i]);
  }
  return out;
}

// One row per node, each running along the stations, the order the reader's tables have. The table
// takes the node first: t(3, 2) becomes rows[2][1].
std::vector<std::vector<double>> Rows(const StationTable& t) {
  std::vector<std::vector<double>> rows;
  for (int j = 1; j <= kMaxNodes; ++j) {
    std::vector<double> row;
    for (int i = 1; i <= kMaxStations; ++i) {
      row.push_back(t(j, i));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(RunJsonReader, ReadsBackWhatTheRunWrote) {
  const WrittenRun& w = Written();
  const RunJson run = ReadRunJson(w.text);
  EXPECT_EQ(run.schemaVersion, kJsonSchemaVersion);
  EXPECT_EQ(run.method, "standard");
  EXPECT_EQ(run.outcome, OutcomeName(Outcome::NotConverged));

  // Stops the test on a wrong size, since the loop indexes both lists by k.
  ASSERT_EQ(run.inputs.size(), kInputNames.size());
  for (std::size_t k = 0; k < kInputNames.size(); ++k) {
    SCOPED_TRACE(kInputNames[k].key);
    EXPECT_EQ(run.inputs[k].key, kInputNames[k].key);
    EXPECT_EQ(run.inputs[k].unit, kInputNames[k].unit);
    ASSERT_TRUE(run.inputs[k].value.has_value());
    // Exact equality is meant: the JSON library writes a double with enough digits to read back as
    // the same value.
    EXPECT_EQ(*run.inputs[k].value, InputValue(w.result.inputs, static_cast<int>(k)));
  }
  EXPECT_EQ(RunJsonClearance(run, "cm"), w.result.inputs.clearance);
  // The conversion may round, so this allows a few units in the last place where the cm reading
  // must be exact. A missing value becomes 0.0 and fails the comparison instead of being
  // dereferenced.
  EXPECT_DOUBLE_EQ(RunJsonClearance(run, "mm").value_or(0.0), w.result.inputs.clearance * 10.0);
  // An unknown unit gives no value, not an unconverted number.
  EXPECT_FALSE(RunJsonClearance(run, "furlong").has_value());

  ASSERT_EQ(run.cases.size(), 2u);
  const CaseResult& done = w.result.cases[0];
  const RunJsonCase& first = run.cases[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_TRUE(first.converged);
  EXPECT_EQ(first.outcome, "completed");
  EXPECT_EQ(first.leakageFlow, done.leakageFlow);
  EXPECT_EQ(first.marches, done.marches);
  EXPECT_EQ(first.units, RunJsonUnits{});
  EXPECT_EQ(first.x, Stations(done.stationX));
  EXPECT_EQ(first.pressure, Stations(done.stationPressure));
  EXPECT_EQ(first.mixingCup, Stations(done.mixingCupTemp));
  EXPECT_EQ(first.temperature, Rows(done.temperature));
  EXPECT_EQ(first.velocity, Rows(done.velocity));
  EXPECT_EQ(first.shearRate, Rows(done.shearRate));
  EXPECT_EQ(first.viscosity, Rows(done.viscosity));
  ASSERT_TRUE(first.warnings.has_value());
  // Covers the warning without a place too: its station and node must come back as 0.
  EXPECT_EQ(*first.warnings, done.warnings);
  // The summary of the method's own grid, of which the tables may be a sample.
  EXPECT_EQ(first.maxTemp, done.maxTemp);
  EXPECT_EQ(first.maxTempX, done.maxTempX);
  EXPECT_EQ(first.maxTempY, done.maxTempY);
  EXPECT_EQ(first.exitMixingCupTemp, done.exitMixingCupTemp);
  ASSERT_TRUE(first.grid.has_value());
  EXPECT_EQ(first.grid->strips, done.grid.strips);
  EXPECT_EQ(first.grid->steps, done.grid.steps);

  const RunJsonCase& second = run.cases[1];
  EXPECT_EQ(second.number, 2);
  EXPECT_FALSE(second.converged);
  EXPECT_EQ(second.outcome, "not_converged");
  EXPECT_EQ(second.detail, "no flow met the back pressure");
  // The written result still holds a flow and tables for this case, so these checks fail if they
  // get through.
  EXPECT_FALSE(second.leakageFlow.has_value());
  EXPECT_TRUE(second.x.empty());
  EXPECT_FALSE(second.maxTemp.has_value());
  EXPECT_FALSE(second.grid.has_value());

  // The parsed value and the text read the same.
  EXPECT_EQ(ReadParsedRunJson(nlohmann::json::parse(w.text)), run);
}

// A point of a study as its JSON lines hold it.
std::string StudyLine(nlohmann::json point, int number) {
  // The point is a by-value copy, so the caller's JSON keeps no number. dump() without an indent
  // gives a single line, as JSON lines need.
  point["point"] = number;
  return point.dump();
}

// What the readers must not take: more than a run holds, or text that is no
// run's JSON; each refusal says what is wrong.
TEST(RunJsonReader, RefusesWhatNoRunWrites) {
  const nlohmann::json good = nlohmann::json::parse(Written().text);
  const auto changed = [&](auto change) {
    // Each change starts from a fresh copy, so a row has just its own fault and its refusal can't
    // come from another's.
    nlohmann::json j = good;
    change(j);
    return j.dump();
  };
  // One byte over the bound; the messages expected below give its length as 2001.
  const std::string longText(kMaxJsonMessageBytes + 1, 'x');
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"not JSON", "{\"cases\": [", "parse error at byte"},
      {"a study's JSON lines", StudyLine(good, 0) + "\n" + StudyLine(good, 1) + "\n",
       "not the JSON of a single run"},
      {"no cases", "{\"outcome\": \"completed\"}", "no \"cases\""},
      {"three cases", changed([](nlohmann::json& j) { j["cases"].push_back(j["cases"][0]); }),
       "holds 3 cases: a run has two"},
      {"a case numbered 3", changed([](nlohmann::json& j) { j["cases"][1]["case"] = 3; }),
       "case 3: a run's cases are 1"},
      {"a case twice", changed([](nlohmann::json& j) { j["cases"][1]["case"] = 1; }),
       "two cases numbered 1"},
      {"too many warnings", changed([](nlohmann::json& j) {
         // The case already has two warnings, so adding kMaxJsonWarnings copies ends two above the
         // bound.
         for (std::size_t k = 0; k < kMaxJsonWarnings; ++k) {
           j["cases"][0]["warnings"].push_back(j["cases"][0]["warnings"][0]);
         }
       }),
       "warnings, more than the"},
      {"a long message",
       changed([&](nlohmann::json& j) { j["cases"][0]["warnings"][1]["message"] = longText; }),
       "case 1: a warning of 2001 bytes"},
      {"a long code",
       changed([&](nlohmann::json& j) { j["cases"][0]["warnings"][0]["code"] = longText; }),
       "a warning of 2001 bytes"},
      {"a long detail", changed([&](nlohmann::json& j) { j["cases"][1]["detail"] = longText; }),
       "case 2: a detail of 2001 bytes"},
      {"a viscosity row cut short",
       changed([](nlohmann::json& j) { j["cases"][0]["viscosity"][2].erase(0); }), "viscosity"},
      {"a grid of no steps", changed([](nlohmann::json& j) { j["cases"][0]["grid"]["steps"] = 0; }),
       "case 1: the grid is not two whole numbers"},
      {"a grid of a fraction",
       changed([](nlohmann::json& j) { j["cases"][0]["grid"]["strips"] = 20.5; }),
       "case 1: the grid is not two whole numbers"},
      {"no x", changed([](nlohmann::json& j) { j["cases"][0].erase("x"); }), "case 1: no \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadRunJson(c.text);
      // Reached only if nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "was read";
    } catch (const RunJsonError& e) {
      // Looks for a part of the message, so its other wording may change freely.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// A warning at the bounds is still read: the bounds refuse only what is
// beyond them.
TEST(RunJsonReader, TakesWarningsUpToItsBounds) {
  nlohmann::json j = nlohmann::json::parse(Written().text);
  // A reference into j, so the edits below change the document that is dumped.
  nlohmann::json& warnings = j["cases"][0]["warnings"];
  // Drops the two warnings already there; otherwise the loop would end two over the bound.
  warnings = nlohmann::json::array();
  for (std::size_t k = 0; k < kMaxJsonWarnings; ++k) {
    warnings.push_back({{"code", "oscillation"},
                        {"message", std::string(kMaxJsonMessageBytes, 'm')},
                        {"station", nullptr},
                        {"node", nullptr},
                        {"serious", false}});
  }
  const RunJson run = ReadRunJson(j.dump());
  ASSERT_TRUE(run.cases[0].warnings.has_value());
  EXPECT_EQ(run.cases[0].warnings->size(), kMaxJsonWarnings);
  // A null station reads back as 0, the mark for no place.
  EXPECT_EQ(run.cases[0].warnings->back().station, 0);
}

}  // namespace
}  // namespace flightleak
