// The figures as data: which figures a run gets, what each shows and with
// which labels and ranges, from a run, its JSON and its results file; the
// study figure from the study CSV. No Qt here.
#include <gtest/gtest.h>

#include "solver/Method.h"

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "StandardMethod.h"
#include "TestFiles.h"
#include "base/CsvText.h"
#include "base/InputReading.h"
#include "figures/FigureData.h"
#include "figures/FigureFiles.h"
#include "figures/ResultsKind.h"
#include "figures/RunFigures.h"
#include "figures/StudyFigures.h"
#include "report/ResultsFile.h"
#include "report/ResultsFileReader.h"
#include "run/JsonUnits.h"
#include "run/ResultJson.h"
#include "run/RunCommand.h"
#include "solver/Calculation.h"
#include "solver/Geometry.h"
#include "study/Study.h"
#include "study/StudyColumns.h"
#include "trust/Warnings.h"

namespace {

using namespace flightleak;
using namespace flightleak::figures;
using flightleak::testing_files::PngSize;

const std::filesystem::path kData = FLIGHTLEAK_TEST_DATA;

// The default run, calculated once for the suite.
const CalculationResult& DefaultRun() {
  static const CalculationResult result =
      Calculate(DefaultCalculationInputs(), testing_files::StandardOptions());
  return result;
}

std::vector<std::string> Names(const std::vector<Figure>& figures) {
  std::vector<std::string> names;
  for (const Figure& f : figures) {
    names.push_back(f.name);
  }
  return names;
}

const Figure& Named(const std::vector<Figure>& figures, const std::string& name) {
  const auto it =
      std::find_if(figures.begin(), figures.end(), [&](const Figure& f) { return f.name == name; });
  if (it == figures.end()) {
    ADD_FAILURE() << "no figure " << name;
    static const Figure none;
    return none;
  }
  return *it;
}

// What every figure must have, whatever it was drawn from.
void ExpectWellFormed(const Figure& f) {
  SCOPED_TRACE(f.name);
  EXPECT_FALSE(f.title.empty());
  EXPECT_FALSE(f.x.label.empty());
  EXPECT_FALSE(f.y.label.empty());
  EXPECT_NE(f.x.label.find('('), std::string::npos) << "no unit: " << f.x.label;
  EXPECT_LT(f.x.min, f.x.max);
  EXPECT_LT(f.y.min, f.y.max);
  EXPECT_TRUE(f.field.has_value() || !f.series.empty());
  for (const Series& s : f.series) {
    EXPECT_FALSE(s.name.empty());
    EXPECT_EQ(s.x.size(), s.y.size());
    EXPECT_GE(s.x.size(), s.line ? 2u : 1u);
    // Every point inside the axes.
    for (std::size_t k = 0; k < s.x.size(); ++k) {
      EXPECT_TRUE(s.x[k] >= f.x.min && s.x[k] <= f.x.max) << s.name << " x " << s.x[k];
      EXPECT_TRUE(s.y[k] >= f.y.min && s.y[k] <= f.y.max) << s.name << " y " << s.y[k];
    }
  }
  if (f.field) {
    EXPECT_EQ(f.field->values.size(), f.field->x.size() * f.field->y.size());
    EXPECT_FALSE(f.field->label.empty());
  }
}

TEST(RunFigures, EveryFigureOfTheDefaultRun) {
  const CalculationResult& run = DefaultRun();
  ASSERT_TRUE(run.completed());
  const std::vector<Figure> figures = RunFigures(SourceFromCases(run.cases, 0.01));
  const std::vector<std::string> expected = {
      "pressure",
      "temperature_along_land",
      "case1_temperature_field",
      "case1_temperature_profiles",
      "case1_velocity_profiles",
      "case1_shear_rate_profiles",
      "case2_temperature_field",
      "case2_temperature_profiles",
      "case2_velocity_profiles",
      "case2_shear_rate_profiles",
  };
  EXPECT_EQ(Names(figures), expected);
  // The files a --plots folder may receive, which the run keeps apart from
  // its other outputs, are every figure's.
  const std::vector<std::string> files = RunFigureFileNames();
  for (const Figure& f : figures) {
    ExpectWellFormed(f);
    for (const char* extension : {".png", ".pdf"}) {
      EXPECT_NE(std::find(files.begin(), files.end(), f.name + extension), files.end())
          << f.name << extension;
    }
  }

  const Figure& pressure = Named(figures, "pressure");
  ASSERT_EQ(pressure.series.size(), 2u);
  EXPECT_EQ(pressure.y.label, "Pressure relative to the land entry (kgf/cm\u00b2)");
  // The reference the label names: the pressure is nought at the land entry.
  EXPECT_EQ(pressure.series[0].y[0], 0.0);
  // The two cases differ in more than colour, for black-and-white print.
  EXPECT_NE(pressure.series[0].style, pressure.series[1].style);
  EXPECT_NE(pressure.series[0].colour, pressure.series[1].colour);
  EXPECT_EQ(pressure.series[1].y[40], run.cases[1].stationPressure[41]);

  // One colour scale for both cases: it spans exactly the temperatures of
  // both clearances, so that a colour is one temperature on both fields.
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (const CaseResult& r : run.cases) {
    for (int j = 1; j <= kMaxNodes; ++j) {
      for (int i = 1; i <= kMaxStations; ++i) {
        lo = std::min(lo, r.temperature(j, i));
        hi = std::max(hi, r.temperature(j, i));
      }
    }
  }
  for (int c = 0; c < 2; ++c) {
    const CaseResult& r = run.cases[static_cast<std::size_t>(c)];
    const std::string prefix = "case" + std::to_string(c + 1) + "_";
    const Figure& field = Named(figures, prefix + "temperature_field");
    ASSERT_TRUE(field.field.has_value());
    EXPECT_EQ(field.field->min, lo);
    EXPECT_EQ(field.field->max, hi);
    EXPECT_EQ(field.field->x.size(), static_cast<std::size_t>(kMaxStations));
    EXPECT_EQ(field.field->y.size(), static_cast<std::size_t>(kMaxNodes));
    EXPECT_EQ(field.field->y.back(), 0.01);  // the barrel, in cm
    EXPECT_EQ(field.field->values[20 * kMaxStations + 40], r.temperature(21, 41));

    // Entry, three stations inside and the exit; node 1 at height 0. Each
    // profile less the straight line between its wall velocities, in units
    // of their difference: nought at both walls.
    const Figure& velocity = Named(figures, prefix + "velocity_profiles");
    ASSERT_EQ(velocity.series.size(), kProfileStations.size());
    EXPECT_NE(velocity.series.front().name.find("entry"), std::string::npos);
    EXPECT_NE(velocity.series.back().name.find("exit"), std::string::npos);
    EXPECT_NE(velocity.x.label.find("drag"), std::string::npos) << velocity.x.label;
    const double u0 = r.velocity(1, 21), u1 = r.velocity(kMaxNodes, 21);
    ASSERT_NE(u1, u0);
    for (const int j : {1, 6, 11, 16, kMaxNodes}) {
      const double drag = u0 + (u1 - u0) * (j - 1) / (kMaxNodes - 1.0);
      EXPECT_NEAR(velocity.series[2].x[static_cast<std::size_t>(j - 1)],
                  (r.velocity(j, 21) - drag) / (u1 - u0), 1e-12)
          << j;
    }
    EXPECT_EQ(velocity.series[2].y[0], 0.0);
  }
  // What the departure is for: the five profiles no longer lie on one
  // another. Their widest spread at a node is a sizeable part of the axis.
  const Figure& velocity = Named(figures, "case1_velocity_profiles");
  double spread = 0.0;
  for (std::size_t j = 0; j < velocity.series[0].x.size(); ++j) {
    double a = HUGE_VAL, b = -HUGE_VAL;
    for (const Series& s : velocity.series) {
      a = std::min(a, s.x[j]);
      b = std::max(b, s.x[j]);
    }
    spread = std::max(spread, b - a);
  }
  EXPECT_GT(spread, 0.05 * (velocity.x.max - velocity.x.min));

  // Mixing-cup below the highest temperature at every station.
  const Figure& along = Named(figures, "temperature_along_land");
  ASSERT_EQ(along.series.size(), 4u);
  for (std::size_t i = 0; i < along.series[0].y.size(); ++i) {
    EXPECT_LE(along.series[0].y[i], along.series[1].y[i]);
  }
}

TEST(RunFigures, ACaseThatDidNotConvergeGetsNoFigures) {
  std::vector<CaseResult> cases = DefaultRun().cases;
  cases[1].converged = false;
  cases[1].outcome = CaseOutcome::NotConverged;
  const std::vector<Figure> figures = RunFigures(SourceFromCases(cases, std::nullopt));
  for (const Figure& f : figures) {
    EXPECT_EQ(f.name.find("case2"), std::string::npos) << f.name;
    for (const Series& s : f.series) {
      EXPECT_EQ(s.name.find("Case 2"), std::string::npos) << f.name << ": " << s.name;
    }
  }
  EXPECT_EQ(figures.size(), 6u);

  cases[0].converged = false;
  EXPECT_TRUE(RunFigures(SourceFromCases(cases, std::nullopt)).empty());
}

// The JSON of a run as schema 1 spelled it: camelCase keys, the case as a
// text, no outcome names and no inputs.
nlohmann::json SchemaOne(nlohmann::json j) {
  const std::pair<const char*, const char*> renames[] = {
      {"leakage_flow", "leakageFlow"},
      {"mixing_cup_temperature", "mixingCupTemperature"},
      {"shear_rate", "shearRate"}};
  for (nlohmann::json& c : j["cases"]) {
    for (const auto& [from, to] : renames) {
      if (c.contains(from)) {
        c[to] = c[from];
        c.erase(from);
      }
    }
    c["case"] = c["case"] == 1 ? "adiabatic flight" : "isothermal flight";
    c.erase("outcome");
  }
  j.erase("schema_version");
  j.erase("inputs");
  return j;
}

void ExpectSameFigures(const std::vector<Figure>& a, const std::vector<Figure>& b) {
  ASSERT_EQ(Names(a), Names(b));
  for (std::size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(a[k].name);
    EXPECT_EQ(a[k].y.label, b[k].y.label);
    ASSERT_EQ(a[k].series.size(), b[k].series.size());
    for (std::size_t s = 0; s < a[k].series.size(); ++s) {
      EXPECT_EQ(a[k].series[s].x, b[k].series[s].x);
      EXPECT_EQ(a[k].series[s].y, b[k].series[s].y);
    }
    ASSERT_EQ(a[k].field.has_value(), b[k].field.has_value());
    if (a[k].field) {
      EXPECT_EQ(a[k].field->values, b[k].field->values);
      EXPECT_EQ(a[k].field->y, b[k].field->y);
    }
  }
}

// The helical model's run adds each case's two velocity components, from
// the run in memory and from its JSON alike: u at the barrel is V sin(theta),
// w there V cos(theta).
TEST(RunFigures, TheHelicalModelsVelocityComponents) {
  RunRequest request = DefaultRunRequest();
  request.writeReport = false;
  request.model = ClearanceModel::Helical;
  struct Silent : RunView {
    void ShowMessage(const std::string&) override {}
    void ShowError(const std::string&) override {}
  } view;
  const RunResult run = RunCalculation(request, view);
  ASSERT_EQ(run.outcome, Outcome::Completed) << run.detail;
  const std::vector<Figure> figures =
      RunFigures(SourceFromCases(run.cases, 0.01, ClearanceModel::Helical));
  const double speed = BarrelSpeed(run.inputs);
  const double theta = HelixAngleRadians(run.inputs);
  for (const char* name : {"case1_velocity_components", "case2_velocity_components"}) {
    SCOPED_TRACE(name);
    const Figure& f = Named(figures, name);
    ExpectWellFormed(f);
    ASSERT_EQ(f.series.size(), 6u);
    for (const Series& s : f.series) {
      const double barrel =
          s.name.starts_with("u,") ? speed * std::sin(theta) : speed * std::cos(theta);
      EXPECT_NEAR(s.x.back(), barrel, 1e-9) << s.name;
      EXPECT_EQ(s.style, s.name.starts_with("u,") ? LineStyle::Solid : LineStyle::Dashed);
    }
  }
  ExpectSameFigures(figures, RunFigures(SourceFromJson(RunResultJson(request, run))));
  // The circumferential model has one component: no such figure.
  for (const Figure& f : RunFigures(SourceFromCases(run.cases, 0.01))) {
    EXPECT_FALSE(f.name.ends_with("velocity_components")) << f.name;
  }
}

TEST(RunFigures, TheJsonOfARunGivesTheSameFiguresInEitherSpelling) {
  RunResult run;
  run.outcome = Outcome::Completed;
  run.inputs = DefaultCalculationInputs();
  run.cases = DefaultRun().cases;
  // Through text, as a file would carry it.
  const nlohmann::json json = nlohmann::json::parse(
      RunResultJson(testing_files::WithStandard(DefaultRunRequest()), run).dump(1));
  ASSERT_TRUE(json.at("cases").at(0).contains("leakage_flow"));

  const std::vector<Figure> current = RunFigures(SourceFromJson(json));
  ExpectSameFigures(current, RunFigures(SourceFromCases(run.cases, 0.01)));
  EXPECT_EQ(Named(current, "case1_temperature_field").y.label,
            "Height above the flight surface (cm)");
  // Without the inputs, heights are fractions of the clearance.
  ExpectSameFigures(RunFigures(SourceFromJson(SchemaOne(json))),
                    RunFigures(SourceFromCases(run.cases, std::nullopt)));
}

TEST(RunFigures, JsonThatIsNotARunIsRefused) {
  RunResult run;
  run.outcome = Outcome::Completed;
  run.inputs = DefaultCalculationInputs();
  run.cases = DefaultRun().cases;
  const nlohmann::json good = RunResultJson(testing_files::WithStandard(DefaultRunRequest()), run);
  const auto broken = [&](auto change) {
    nlohmann::json j = good;
    change(j);
    return j;
  };
  const struct {
    const char* name;
    nlohmann::json json;
    const char* says;
  } cases[] = {
      {"an array", nlohmann::json::array(), "no \"cases\""},
      {"no cases", nlohmann::json{{"outcome", "completed"}}, "no \"cases\""},
      {"no x", broken([](nlohmann::json& j) { j["cases"][0].erase("x"); }), "case 1: no \"x\""},
      {"a text among the numbers",
       broken([](nlohmann::json& j) { j["cases"][1]["pressure"][3] = "high"; }), "pressure"},
      {"a short node row", broken([](nlohmann::json& j) { j["cases"][0]["velocity"][4].erase(0); }),
       "velocity"},
      {"a table that is a number",
       broken([](nlohmann::json& j) { j["cases"][0]["temperature"] = 1; }), "temperature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      SourceFromJson(c.json);
      ADD_FAILURE() << "was read";
    } catch (const FigureSourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(RunFigures, AResultsFileGivesTheFiguresOfWhatItHolds) {
  const ResultsFileContents contents = ReadResultsFile((kData / "report_h005.txt").string());
  const std::vector<Figure> figures = RunFigures(SourceFromResultsFile(contents));
  const std::vector<std::string> expected = {
      "pressure",
      "temperature_along_land",
      "case1_temperature_field",
      "case1_temperature_profiles",
      "case2_temperature_field",
      "case2_temperature_profiles",
  };
  EXPECT_EQ(Names(figures), expected);
  for (const Figure& f : figures) {
    ExpectWellFormed(f);
  }
  const Figure& field = Named(figures, "case2_temperature_field");
  ASSERT_TRUE(field.field.has_value());
  ASSERT_EQ(field.field->y.size(), 5u);
  EXPECT_EQ(field.field->y.back(), 0.05);
  // The colour scale of both cases' fields: every temperature the file holds.
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (const ReportedCase& reported : contents.cases) {
    for (const ReportedStation& s : reported.stations) {
      for (const StationColumn c :
           {StationColumn::TempFlight, StationColumn::Temp25, StationColumn::Temp50,
            StationColumn::Temp75, StationColumn::TempBarrel}) {
        lo = std::min(lo, s[c].value);
        hi = std::max(hi, s[c].value);
      }
    }
  }
  EXPECT_EQ(field.field->min, lo);
  EXPECT_EQ(field.field->max, hi);
  // Five points per profile, each marked.
  const Figure& profiles = Named(figures, "case1_temperature_profiles");
  for (const Series& s : profiles.series) {
    EXPECT_EQ(s.x.size(), 5u);
    EXPECT_TRUE(s.markers);
  }
  EXPECT_NE(Named(figures, "temperature_along_land").series[1].name.find("5 reported heights"),
            std::string::npos);

  // The input section alone: nothing to draw.
  ResultsFileContents partial = contents;
  partial.cases.clear();
  EXPECT_TRUE(RunFigures(SourceFromResultsFile(partial)).empty());
}

// A results file that names its method (any but the window's) has every
// figure say so first; one that names none says nothing of a method.
TEST(RunFigures, AResultsFileNamingItsMethodHasItInEveryFigure) {
  const std::string standard = testing_files::ReadFile(kData / "report_default.txt");
  std::size_t inputsEnd = 0;
  for (int line = 0; line < 19; ++line) {
    inputsEnd = standard.find('\n', inputsEnd) + 1;
  }
  const std::string named =
      standard.substr(0, inputsEnd) + MethodLineText("accurate") + standard.substr(inputsEnd);
  const std::vector<Figure> figures = RunFigures(SourceFromResultsFile(ParseResultsFile(named)));
  ASSERT_FALSE(figures.empty());
  for (const Figure& f : figures) {
    ASSERT_FALSE(f.notes.empty()) << f.name;
    EXPECT_EQ(f.notes.front(), "Method: accurate") << f.name;
  }
  for (const Figure& f : RunFigures(SourceFromResultsFile(ParseResultsFile(standard)))) {
    for (const std::string& note : f.notes) {
      EXPECT_EQ(note.find("Method"), std::string::npos) << f.name << ": " << note;
    }
  }
}

TEST(RunFigures, LegendNumbersUseTheGivenSeparator) {
  const std::vector<Figure> figures = RunFigures(SourceFromCases(DefaultRun().cases, 0.01), ',');
  const Figure& profiles = Named(figures, "case1_temperature_profiles");
  EXPECT_EQ(profiles.series[0].name, "x = 0,00 cm (entry)");
  EXPECT_EQ(profiles.decimalSeparator, ',');
}

// ---- Warnings on the figures ------------------------------------------------

// The figures of the default run with one warning given to case `number`.
std::vector<Figure> FiguresWithWarning(int number, const CaseWarning& warning) {
  std::vector<CaseResult> cases = DefaultRun().cases;
  for (CaseResult& c : cases) {
    c.warnings.clear();
  }
  cases[static_cast<std::size_t>(number - 1)].warnings.push_back(warning);
  return RunFigures(SourceFromCases(cases, 0.01));
}

bool HasNoteWith(const Figure& f, const std::string& part) {
  return std::any_of(f.notes.begin(), f.notes.end(),
                     [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

TEST(RunFigures, AWarningIsDrawnWhereItIsOnTheFiguresItConcerns) {
  const CaseResult& run2 = DefaultRun().cases[1];
  const double dx = run2.stationX[2] - run2.stationX[1];
  const double dy = 0.01 / (kMaxNodes - 1);
  // The region each figure gets, in its axis coordinates; NaN: to the
  // figure's own axis end. Figures not listed get no region.
  struct Region {
    const char* figure;
    double x0, x1, y0, y1;
  };
  const double end = std::nan("");
  const struct {
    const char* name;
    CaseWarning warning;
    std::vector<Region> regions;
  } cases[] = {
      {"a zigzag of the temperature from station 11 to the exit, worst at node 5",
       {"oscillation", "zigzag", 11, 5, false},
       {{"temperature_along_land", run2.stationX[11] - dx / 2, run2.stationX[41], end, end},
        // The worst node and its neighbours, from station 11 to the exit.
        {"case2_temperature_field", run2.stationX[11] - dx / 2, run2.stationX[41], 2.5 * dy,
         5.5 * dy},
        {"case2_temperature_profiles", end, end, 2.5 * dy, 5.5 * dy}}},
      {"a zigzag of the pressure gradient from station 7",
       {"oscillation", "steps", 7, 0, false},
       {{"pressure", run2.stationX[7] - dx / 2, run2.stationX[41], end, end}}},
      {"back flow at one station and node",
       {"back_flow", "flows back", 3, 21, true},
       {{"pressure", run2.stationX[3] - dx / 2, run2.stationX[3] + dx / 2, end, end},
        {"case2_temperature_field", run2.stationX[3] - dx / 2, run2.stationX[3] + dx / 2,
         0.01 - dy / 2, 0.01},
        {"case2_temperature_profiles", end, end, 0.01 - dy / 2, 0.01},
        {"case2_velocity_profiles", end, end, 0.01 - dy / 2, 0.01}}},
      {"a temperature out of bounds at the entry and the flight",
       {"temperature_bounds", "too hot", 1, 1, true},
       {{"temperature_along_land", run2.stationX[1], run2.stationX[1] + dx / 2, end, end},
        {"case2_temperature_field", run2.stationX[1], run2.stationX[1] + dx / 2, 0.0, dy / 2},
        {"case2_temperature_profiles", end, end, 0.0, dy / 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Figure> figures = FiguresWithWarning(2, c.warning);
    for (const Figure& f : figures) {
      SCOPED_TRACE(f.name);
      const auto it = std::find_if(c.regions.begin(), c.regions.end(),
                                   [&](const Region& r) { return f.name == r.figure; });
      if (it == c.regions.end()) {
        EXPECT_TRUE(f.regions.empty());
        EXPECT_FALSE(HasNoteWith(f, c.warning.code));
        continue;
      }
      ASSERT_EQ(f.regions.size(), 1u);
      const MarkedRegion& r = f.regions[0];
      const auto near = [](double got, double want, double axisEnd) {
        EXPECT_NEAR(got, std::isnan(want) ? axisEnd : want, 1e-9);
      };
      near(r.x0, it->x0, f.x.min);
      near(r.x1, it->x1, f.x.max);
      const bool shared = f.name.rfind("case", 0) != 0;
      if (!shared) {  // a figure of both cases: below
        near(r.y0, it->y0, f.y.min);
        near(r.y1, it->y1, f.y.max);
      }
      EXPECT_NE(r.note.find(c.warning.code), std::string::npos) << r.note;
      // The message in a note: what the hatching means.
      EXPECT_TRUE(HasNoteWith(f, c.warning.message));
      // On a figure of both cases, which case it is, and around its curves:
      // every point of case 2 there inside; on the pressure, case 1's dip
      // outside.
      if (shared) {
        EXPECT_NE(r.note.find("Case 2"), std::string::npos) << r.note;
        double case1Lowest = HUGE_VAL;
        for (const Series& s : f.series) {
          for (std::size_t k = 0; k < s.x.size(); ++k) {
            if (s.name.rfind("Case 2", 0) == 0 && s.x[k] >= r.x0 && s.x[k] <= r.x1) {
              EXPECT_GE(s.y[k], r.y0) << s.name;
              EXPECT_LE(s.y[k], r.y1) << s.name;
            }
            if (s.name.rfind("Case 1", 0) == 0) {
              case1Lowest = std::min(case1Lowest, s.y[k]);
            }
          }
        }
        if (f.name == "pressure") {
          EXPECT_LT(case1Lowest, r.y0);
        }
      }
    }
  }
}

TEST(RunFigures, AWarningWithoutAPlaceIsANote) {
  const std::vector<Figure> figures =
      FiguresWithWarning(1, {"last_march", "converged at the last march", 0, 0, false});
  for (const Figure& f : figures) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(f.regions.empty());
    EXPECT_EQ(HasNoteWith(f, "converged at the last march"), f.name.rfind("case2", 0) != 0);
  }
}

// However many warnings a case has and however long their messages, a
// figure writes a few notes of a few lines: the rest are counted, a long
// message is cut (not inside a character) and every region is still drawn.
TEST(RunFigures, ManyOrLongWarningsKeepTheNotesShort) {
  const std::string accented = std::string(299, 'm') + "\u00e9 and more";  // é across the cut
  const struct {
    const char* name;
    std::size_t warnings;
    std::string message;
    std::size_t notes;        // of a figure of case 1 alone
    const char* counted;      // the last note; empty: none
    std::size_t longestNote;  // in bytes, at most
  } cases[] = {
      {"a few", 3, "short", 3, "", 100},
      {"as many as are written", 8, "short", 8, "", 100},
      {"more", 30, "short", 9, "22 more warnings not written here", 100},
      {"one long", 1, std::string(100000, 'x'), 1, "", 400},
      {"cut at a character", 1, accented, 1, "", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CaseResult> cases2 = DefaultRun().cases;
    for (CaseResult& r : cases2) {
      r.warnings.clear();
    }
    for (std::size_t k = 0; k < c.warnings; ++k) {
      cases2[0].warnings.push_back({"last_march", c.message, 0, 0, false});
    }
    const std::vector<Figure> figures = RunFigures(SourceFromCases(cases2, 0.01));
    const Figure& f = Named(figures, "case1_temperature_profiles");
    ASSERT_EQ(f.notes.size(), c.notes);
    if (*c.counted != '\0') {
      EXPECT_EQ(f.notes.back(), c.counted);
    }
    for (const std::string& note : f.notes) {
      EXPECT_LE(note.size(), c.longestNote) << note.substr(0, 80);
      // Whole characters only: no lead byte of UTF-8 without its follower.
      EXPECT_EQ(note.find("\xc3."), std::string::npos);
    }
  }
  // Every placed warning keeps its hatched region.
  std::vector<CaseResult> placed = DefaultRun().cases;
  for (CaseResult& r : placed) {
    r.warnings.clear();
  }
  for (int k = 0; k < 20; ++k) {
    placed[0].warnings.push_back({"back_flow", "back flow", 5 + k, 0, false});
  }
  const std::vector<Figure> figures = RunFigures(SourceFromCases(placed, 0.01));
  const Figure& field = Named(figures, "case1_temperature_field");
  EXPECT_EQ(field.regions.size(), 20u);
  EXPECT_TRUE(HasNoteWith(field, "12 more warnings not written here"));
}

TEST(RunFigures, TheDefaultRunsOwnWarningsReachItsFiguresFromTheRunAndItsJson) {
  RunResult run;
  run.outcome = Outcome::Completed;
  run.inputs = DefaultCalculationInputs();
  CalculationResult checked = DefaultRun();
  ApplyChecks(checked, run.inputs, testing_files::Standard<CheckSettings>());
  run.cases = checked.cases;
  std::size_t placed = 0;
  for (const CaseResult& c : run.cases) {
    for (const CaseWarning& w : c.warnings) {
      placed += w.station > 0 ? 1 : 0;
    }
  }
  ASSERT_GT(placed, 0u) << "the default run has no warning with a place";
  nlohmann::json json = RunResultJson(testing_files::WithStandard(DefaultRunRequest()), run);
  AddCaseChecksJson(json, run);
  // The run's source named by its request's method, as the run's figures are.
  RunFigureSource source = SourceFromCases(run.cases, 0.01);
  source.method = MethodName(testing_files::WithStandard(DefaultRunRequest()).method);
  const std::vector<Figure> fromRun = RunFigures(source);
  const std::vector<Figure> fromJson =
      RunFigures(SourceFromJson(nlohmann::json::parse(json.dump())));
  ASSERT_EQ(Names(fromRun), Names(fromJson));
  for (const Figure& f : fromJson) {
    EXPECT_EQ(f.notes.front(), "Method: " + source.method) << f.name;
  }
  std::size_t regions = 0;
  for (std::size_t k = 0; k < fromRun.size(); ++k) {
    SCOPED_TRACE(fromRun[k].name);
    EXPECT_EQ(fromRun[k].notes, fromJson[k].notes);
    ASSERT_EQ(fromRun[k].regions.size(), fromJson[k].regions.size());
    for (std::size_t r = 0; r < fromRun[k].regions.size(); ++r) {
      EXPECT_EQ(fromRun[k].regions[r].x0, fromJson[k].regions[r].x0);
      EXPECT_EQ(fromRun[k].regions[r].note, fromJson[k].regions[r].note);
    }
    regions += fromRun[k].regions.size();
  }
  EXPECT_GT(regions, 0u);
  // A results file carries no warnings: its figures say nothing of them.
  for (const Figure& f : RunFigures(
           SourceFromResultsFile(ReadResultsFile((kData / "report_default.txt").string())))) {
    EXPECT_TRUE(f.regions.empty()) << f.name;
    EXPECT_FALSE(HasNoteWith(f, "Hatched")) << f.name;
  }
}

// ---- Units --------------------------------------------------------------------

TEST(FigureData, UnitsAreWrittenWithTheirPowersAndSigns) {
  const std::pair<const char*, const char*> cases[] = {
      {"kgf/cm2", "kgf/cm\u00b2"},
      {"cm3/s per cm", "cm\u00b3/s per cm"},
      {"mm3/s per mm", "mm\u00b3/s per mm"},
      {"in3/s per in", "in\u00b3/s per in"},
      {"kg/m3", "kg/m\u00b3"},
      {"lbf.s/in2", "lbf.s/in\u00b2"},
      {"degC", "\u2103"},
      {"Btu/(lb.degF)", "Btu/(lb.\u2109)"},
      {"cm/s", "cm/s"},
      {"1/s", "1/s"},
      {"bar", "bar"},
      {"cm30", "cm30"},  // not a power
      {"acm3", "acm3"},  // not a length
      {"", ""},
  };
  for (const auto& [unit, text] : cases) {
    EXPECT_EQ(UnitText(unit), text) << unit;
  }
}

TEST(RunFigures, LabelsCarryTheUnitsOfTheJson) {
  RunResult run;
  run.outcome = Outcome::Completed;
  run.inputs = DefaultCalculationInputs();
  run.cases = DefaultRun().cases;
  nlohmann::json json = RunResultJson(testing_files::WithStandard(DefaultRunRequest()), run);
  const struct {
    UnitSystem system;
    const char* pressure;
    const char* length;
    double clearance;  // in the unit of length
  } cases[] = {
      {UnitSystem::Report, "kgf/cm\u00b2", "cm", 0.01},
      {UnitSystem::SI, "bar", "mm", 0.1},
      {UnitSystem::US, "psi", "in", 0.01 / 2.54},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    nlohmann::json converted = json;
    ConvertRunJsonUnits(converted, c.system);
    const std::vector<Figure> figures = RunFigures(SourceFromJson(converted));
    const std::string length = std::string(" (") + c.length + ")";
    EXPECT_EQ(Named(figures, "pressure").y.label,
              std::string("Pressure relative to the land entry (") + c.pressure + ")");
    EXPECT_NE(Named(figures, "pressure").x.label.find(length), std::string::npos);
    const Figure& field = Named(figures, "case1_temperature_field");
    EXPECT_EQ(field.y.label, "Height above the flight surface" + length);
    ASSERT_TRUE(field.field.has_value());
    EXPECT_NEAR(field.field->y.back(), c.clearance, 1e-12);
    // No power written as a plain digit in any label.
    for (const Figure& f : figures) {
      for (const std::string& label : {f.x.label, f.y.label}) {
        EXPECT_EQ(label.find("cm2"), std::string::npos) << label;
        EXPECT_EQ(label.find("cm3"), std::string::npos) << label;
      }
    }
  }
}

TEST(FigureData, ViridisRunsFromDarkPurpleToYellow) {
  EXPECT_EQ(Viridis(0.0), kViridisStops.front());
  EXPECT_EQ(Viridis(1.0), kViridisStops.back());
  EXPECT_EQ(Viridis(-3.0), kViridisStops.front());
  EXPECT_EQ(Viridis(0.5), kViridisStops[4]);
  // Lightness rises along the map, so that it reads in grey too.
  double last = -1.0;
  for (int k = 0; k <= 20; ++k) {
    const Rgb c = Viridis(k / 20.0);
    const double luma = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    EXPECT_GT(luma, last) << k;
    last = luma;
  }
}

TEST(FigureData, TheLegendGoesWhereTheCurvesAreNot) {
  Figure f;
  f.x = {"x (cm)", 0.0, 1.0};
  f.y = {"y (cm)", 0.0, 1.0};
  // A rising line leaves the top-left and bottom-right corners free.
  f.series.push_back({"rising", {0.0, 1.0}, {0.0, 1.0}, kCase1Colour});
  const LegendCorner corner = EmptiestCorner(f);
  EXPECT_TRUE(corner == LegendCorner::TopLeft || corner == LegendCorner::BottomRight);
  f.series.push_back({"high", {0.0, 1.0}, {0.9, 0.9}, kCase1Colour});
  EXPECT_EQ(EmptiestCorner(f), LegendCorner::BottomRight);
}

// A study CSV as the study command writes it, for points of (clearance, speed).
std::string StudyCsv(const std::vector<std::array<double, 2>>& points,
                     const std::string& failingOutcome = "") {
  std::string csv =
      "point,barrel_diameter_cm,clearance_cm,screw_speed_rpm,case,outcome,marches,"
      "leakage_flow_cm3_s_cm,max_temp_c,warnings\n";
  int n = 0;
  for (const auto& [clearance, speed] : points) {
    for (const int c : {1, 2}) {
      const bool fails = !failingOutcome.empty() && n == 1 && c == 2;
      const double flow = clearance * 30.0 + speed / 1000.0 + (c == 2 ? -0.01 : 0.0);
      csv += std::to_string(n) + ",15," + std::to_string(clearance) + "," + std::to_string(speed) +
             "," + std::to_string(c) + "," +
             (fails ? failingOutcome + ",21,," : "completed,9," + std::to_string(flow) + ",") +
             "190.5,\"oscillation;last_march\"\n";
    }
    ++n;
  }
  return csv;
}

TEST(StudyFigures, OneCurvePerCaseAlongTheSweptInput) {
  const StudyData data = StudyDataFromCsv(StudyCsv({{0.03, 80}, {0.01, 80}, {0.02, 80}}));
  EXPECT_EQ(data.sweptColumn, "clearance_cm");
  EXPECT_EQ(data.familyColumn, "");
  const Figure f = StudyFigure(data);
  ExpectWellFormed(f);
  EXPECT_EQ(f.x.label, "Clearance (cm)");
  EXPECT_EQ(f.title, "Leakage flow against clearance");
  EXPECT_EQ(f.y.label, "Leakage flow (cm\u00b3/s per cm of axial length)");
  ASSERT_EQ(f.series.size(), 2u);
  EXPECT_EQ(f.series[0].x, (std::vector<double>{0.01, 0.02, 0.03}));  // sorted along the axis
  EXPECT_EQ(f.series[0].y[0], 0.01 * 30.0 + 0.08);
  EXPECT_NE(f.series[0].style, f.series[1].style);
}

// A study that names its models draws the leakage per cm of flight length,
// the like-with-like figure, a family per model.
TEST(StudyFigures, ModelsComparedPerCmOfFlightLength) {
  std::string csv =
      "point,clearance_cm,method,model,case,outcome,marches,leakage_flow_cm3_s_cm,"
      "leakage_flow_per_flight_length_cm3_s_cm,warnings\n";
  int n = 0;
  for (const char* model : {"circumferential", "helical"}) {
    for (const double clearance : {0.01, 0.02}) {
      for (const int c : {1, 2}) {
        const double perFlight = clearance * 10.0 + (c == 2 ? -0.01 : 0.0);
        csv += std::to_string(n) + "," + std::to_string(clearance) + ",accurate," + model + "," +
               std::to_string(c) + ",completed,6," + std::to_string(perFlight * 3.3) + "," +
               std::to_string(perFlight) + ",\n";
      }
      ++n;
    }
  }
  const StudyData data = StudyDataFromCsv(csv);
  EXPECT_EQ(data.sweptColumn, "clearance_cm");
  EXPECT_EQ(data.familyColumn, "model");
  const Figure f = StudyFigure(data);
  ExpectWellFormed(f);
  EXPECT_EQ(f.y.label, "Leakage flow (cm\u00b3/s per cm of flight length)");
  ASSERT_EQ(f.series.size(), 4u);
  for (const Series& series : f.series) {
    ASSERT_EQ(series.y.size(), 2u) << series.name;
    EXPECT_NEAR(series.y[1] - series.y[0], 0.1, 1e-9) << series.name;  // per flight length
  }
}

TEST(StudyFigures, AFamilyPerValueOfASecondSweptInput) {
  const StudyData data = StudyDataFromCsv(StudyCsv(
      {{0.01, 40}, {0.02, 40}, {0.03, 40}, {0.01, 80}, {0.02, 80}, {0.03, 80}}, "not_converged"));
  EXPECT_EQ(data.sweptColumn, "clearance_cm");  // the input with more values
  EXPECT_EQ(data.familyColumn, "screw_speed_rpm");
  const Figure f = StudyFigure(data);
  ASSERT_EQ(f.series.size(), 5u);  // 2 speeds x 2 cases, and the point that failed
  EXPECT_EQ(f.series[0].name, "Case 1, screw speed 40 rpm");
  EXPECT_EQ(f.series[3].name, "Case 2, screw speed 80 rpm");
  // The point that did not converge is left out of its curve, and marked.
  EXPECT_EQ(f.series[1].x.size(), 2u);
  EXPECT_EQ(f.series[0].x.size(), 3u);
  EXPECT_EQ(f.series[4].x, std::vector<double>{0.02});
  EXPECT_TRUE(HasNoteWith(f,
                          "1 point did not complete (crosses), at clearance 0.02 cm (screw "
                          "speed 40 rpm)"));
  // Families by colour, cases by line style.
  EXPECT_EQ(f.series[0].colour, f.series[1].colour);
  EXPECT_NE(f.series[0].colour, f.series[2].colour);
  EXPECT_NE(f.series[0].style, f.series[1].style);
}

TEST(StudyFigures, PointsThatFailedAreMarkedAndTheFixedInputsStated) {
  const struct {
    const char* name;
    std::string csv;
    std::vector<double> crosses;  // of case 2, along the axis
    const char* note;             // naming them; empty: none
  } cases[] = {
      {"all completed", StudyCsv({{0.01, 80}, {0.02, 80}, {0.03, 80}}), {}, ""},
      {"one failed",
       StudyCsv({{0.01, 80}, {0.02, 80}, {0.03, 80}}, "not_converged"),
       {0.02},
       "1 point did not complete (crosses), at clearance 0.02 cm"},
      {"one refused",
       StudyCsv({{0.01, 80}, {0.025, 80}, {0.03, 80}}, "input_rejected"),
       {0.025},
       "1 point did not complete (crosses), at clearance 0.025 cm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Figure f = StudyFigure(StudyDataFromCsv(c.csv));
    ExpectWellFormed(f);
    const auto crosses =
        std::find_if(f.series.begin(), f.series.end(), [](const Series& s) { return !s.line; });
    if (c.crosses.empty()) {
      EXPECT_EQ(crosses, f.series.end());
      EXPECT_FALSE(HasNoteWith(f, "did not complete"));
    } else {
      ASSERT_NE(crosses, f.series.end());
      EXPECT_EQ(crosses->x, c.crosses);
      EXPECT_EQ(crosses->marker, Marker::Cross);
      EXPECT_TRUE(crosses->markers);
      EXPECT_EQ(crosses->colour, kCase2Colour);
      // On the horizontal axis, inside the figure.
      for (const double y : crosses->y) {
        EXPECT_EQ(y, f.y.min);
      }
      EXPECT_TRUE(HasNoteWith(f, c.note));
    }
    // The barrel diameter and the speed are the same in every row: the
    // conditions of the curves.
    EXPECT_TRUE(HasNoteWith(f, "Fixed: barrel diameter 15 cm, screw speed 80 rpm"));
    EXPECT_FALSE(HasNoteWith(f, "clearance 0.01 cm,"));
  }
  // A fixed value keeps every digit the CSV gives it, however small.
  const Figure small = StudyFigure(
      StudyDataFromCsv("point,clearance_cm,a22,case,outcome,leakage_flow_cm3_s_cm\n"
                       "0,0.01,-4.7079e-07,1,completed,0.3\n1,0.02,-4.7079e-07,1,completed,0.6\n"));
  EXPECT_TRUE(HasNoteWith(small, "Fixed: a22 -4.7079e-07"));
}

// The fixed inputs as a study in other units writes them, every digit of
// the conversion: a caption of six significant digits at most.
TEST(StudyFigures, FixedInputsAreWrittenWithSensibleDigits) {
  const struct {
    const char* written;
    char separator;
    const char* shown;
  } cases[] = {
      {"2.5958159999999997", '.', "specific heat 2.59582 kJ/(kg.K)"},
      {"14.299999999999999", ',', "specific heat 14,3 kJ/(kg.K)"},
      {"-4.7079e-07", '.', "specific heat -4.7079e-07 kJ/(kg.K)"},
      {"770", '.', "specific heat 770 kJ/(kg.K)"},
      {"0.1800324", ',', "specific heat 0,180032 kJ/(kg.K)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string csv =
        std::string(
            "point,clearance_mm,specific_heat_kJ_kg_K,case,outcome,leakage_flow_mm3_s_mm\n") +
        "0,0.1," + c.written + ",1,completed,3\n1,0.2," + c.written + ",1,completed,6\n";
    const Figure f = StudyFigure(StudyDataFromCsv(csv), c.separator);
    EXPECT_TRUE(HasNoteWith(f, std::string("Fixed: ") + c.shown));
  }
}

// --x and --family choose the inputs of the figure among the swept ones,
// by column or by words; what the study does not sweep is refused.
TEST(StudyFigures, TheAxisAndTheFamilyCanBeChosen) {
  std::string csv =
      "point,clearance_cm,back_pressure_kgf_cm2,screw_speed_rpm,case,outcome,"
      "leakage_flow_cm3_s_cm\n";
  int point = 0;
  for (const char* h : {"0.01", "0.02", "0.03"}) {
    for (const char* p : {"100", "200"}) {
      csv += std::to_string(point) + "," + h + "," + p + ",80,1,completed," +
             std::to_string(0.1 + point) + "\n";
      ++point;
    }
  }
  const struct {
    StudyAxes axes;
    const char* x;       // column along the axis; empty: refused
    const char* family;  // or the refusal's words
  } cases[] = {
      {{}, "clearance_cm", "back_pressure_kgf_cm2"},  // the most values along the axis
      {{"back-pressure", ""}, "back_pressure_kgf_cm2", "clearance_cm"},
      {{"", "clearance"}, "back_pressure_kgf_cm2", "clearance_cm"},
      {{"CLEARANCE_CM", "back pressure"}, "clearance_cm", "back_pressure_kgf_cm2"},
      {{"screw-speed", ""}, "", "--x: the study does not sweep screw_speed_rpm"},
      {{"clearance", "screw_speed"}, "", "the study sweeps 2 inputs"},
      {{"melt-temp", ""}, "", "--x: the study has no input \"melt-temp\""},
      {{"clearance", "clearance"}, "", "--family: clearance_cm is already along"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axes.x + " / " + c.axes.family);
    if (*c.x == '\0') {
      try {
        StudyDataFromCsv(csv, c.axes);
        ADD_FAILURE() << "not refused";
      } catch (const FigureSourceError& e) {
        EXPECT_NE(std::string(e.what()).find(c.family), std::string::npos) << e.what();
      }
      continue;
    }
    const StudyData data = StudyDataFromCsv(csv, c.axes);
    EXPECT_EQ(data.sweptColumn, c.x);
    EXPECT_EQ(data.familyColumn, c.family);
    // Every point in one of the families, at its own place along the axis.
    const Figure f = StudyFigure(data);
    std::size_t points = 0;
    for (const Series& s : f.series) {
      points += s.x.size();
      EXPECT_NE(s.name.find(ColumnLabel(c.family).substr(1, 5)), std::string::npos) << s.name;
    }
    EXPECT_EQ(points, 6u);
    EXPECT_EQ(f.x.label, ColumnLabel(c.x));
  }
}

// Two runs on one figure: each run its own colour, its entries led by its
// label, the cases and stations by line style; a case a run did not converge
// in left out and said so; the methods named.
TEST(ComparisonFigures, RunsShareTheAxesEachInItsColour) {
  const CalculationResult calculated = Calculate(DefaultCalculationInputs());
  RunFigureSource fresh = SourceFromCases(calculated.cases, 0.01);
  fresh.method = "standard";
  RunFigureSource worn = fresh;
  worn.clearance = 0.02;
  worn.method = "accurate";
  for (double& p : worn.cases[0].pressure) {
    p *= 0.5;
  }
  worn.cases[1].converged = false;
  const std::vector<Figure> figures = ComparisonFigures({{"new", fresh}, {"worn", worn}});
  std::vector<std::string> names;
  for (const Figure& f : figures) {
    names.push_back(f.name);
    ExpectWellFormed(f);
    EXPECT_TRUE(HasNoteWith(f, "Methods: new standard; worn accurate")) << f.name;
    EXPECT_TRUE(HasNoteWith(f, "worn: Case 2 (isothermal flight) did not converge")) << f.name;
    for (const Series& s : f.series) {
      const bool isWorn = s.name.rfind("worn, ", 0) == 0;
      EXPECT_TRUE(isWorn || s.name.rfind("new, ", 0) == 0) << s.name;
      EXPECT_EQ(s.colour, kRunColours[isWorn ? 1 : 0]) << s.name;
      EXPECT_FALSE(isWorn && s.name.find("case 2") != std::string::npos) << s.name;
    }
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"pressure", "temperature_along_land",
                                      "case1_temperature_profiles", "case1_velocity_profiles",
                                      "case1_shear_rate_profiles", "case2_temperature_profiles",
                                      "case2_velocity_profiles", "case2_shear_rate_profiles"}));
  // The pressure of each run and case as it was calculated.
  const Figure& pressure = figures[0];
  ASSERT_EQ(pressure.series.size(), 3u);
  EXPECT_EQ(pressure.series[0].y, fresh.cases[0].pressure);
  EXPECT_EQ(pressure.series[1].style, LineStyle::Dashed);
  EXPECT_EQ(pressure.series[2].y, worn.cases[0].pressure);
  // Heights in each run's own clearance: the worn run's barrel at 0.02.
  const Figure& profiles = figures[2];
  ASSERT_EQ(profiles.series.size(), 6u);
  EXPECT_EQ(profiles.series[0].y.back(), 0.01);
  EXPECT_EQ(profiles.series[5].y.back(), 0.02);
  EXPECT_EQ(profiles.series[0].style, LineStyle::Solid);
  EXPECT_EQ(profiles.series[2].style, LineStyle::Dotted);

  // One method: named once.
  worn.method = "standard";
  EXPECT_TRUE(HasNoteWith(ComparisonFigures({{"a", fresh}, {"b", worn}})[0], "Method: standard"));
  // Runs in other units are refused.
  worn.units.length = "mm";
  EXPECT_THROW(ComparisonFigures({{"a", fresh}, {"b", worn}}), FigureSourceError);
}

TEST(StudyFigures, CsvThatCannotBeDrawnIsRefused) {
  const std::string header =
      "point,clearance_cm,screw_speed_rpm,case,outcome,marches,leakage_flow_cm3_s_cm\n";
  const struct {
    const char* name;
    std::string csv;
    const char* says;
  } cases[] = {
      {"empty", "", "empty"},
      {"no leakage column", "point,clearance_cm,case,outcome\n0,0.01,1,completed\n",
       "leakage_flow_cm3_s_cm"},
      {"nothing swept", header + "0,0.01,80,1,completed,9,0.3\n1,0.01,80,1,completed,9,0.3\n",
       "sweeps no input"},
      {"three swept",
       "point,a_cm,b_cm,c_cm,case,outcome,leakage_flow_cm3_s_cm\n0,1,1,1,1,completed,1\n"
       "1,2,2,2,1,completed,1\n",
       "at most two"},
      {"a short row", header + "0,0.01,80,1,completed\n", "line 2"},
      {"a word for an input", header + "0,wide,80,1,completed,9,0.3\n", "clearance_cm"},
      {"a case that is neither",
       header + "0,0.01,80,3,completed,9,0.3\n1,0.02,80,1,completed,9,0.3\n", "case"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      StudyDataFromCsv(c.csv);
      ADD_FAILURE() << "was read";
    } catch (const FigureSourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Rows as the study writes them: three clearances, both cases, the second
// case of the second point not converged, each method of `methods` in turn.
std::string WrittenStudyCsv(const StudyTableFormat& format, const std::vector<Method>& methods) {
  std::string csv = StudyCsvHeader(format);
  std::uint64_t point = 0;
  for (const Method method : methods) {
    for (const double clearance : {0.01, 0.02, 0.03}) {
      for (const int caseNumber : {1, 2}) {
        StudyRow row;
        row.point = point;
        row.inputs = DefaultCalculationInputs();
        row.inputs.clearance = clearance;
        row.method = method;
        row.caseNumber = caseNumber;
        row.marches = 7;
        row.outcome = clearance == 0.02 && caseNumber == 2 ? CaseOutcome::NotConverged
                                                           : CaseOutcome::Completed;
        row.hasFigures = row.outcome == CaseOutcome::Completed;
        row.leakageFlow = clearance * 30.0 + (method == Method::Accurate ? 0.01 : 0.0);
        row.maxTemp = 190.5;
        row.warnings = {"oscillation", "last_march"};
        if (format.refine && row.hasFigures) {
          row.refinedLeakageFlow = row.leakageFlow * 1.001;
          row.leakageFlowRelativeError = -0.001;
        }
        csv += StudyCsvLine(row, format);
      }
      ++point;
    }
  }
  return csv;
}

// Every column the study writes as words (the method, the outcome, the
// warnings) in every format a study writes: the CSV is read and drawn, the
// words taken for what they are.
TEST(StudyFigures, ColumnsOfWordsAreReadInEveryFormat) {
  for (const UnitSystem units : {UnitSystem::Report, UnitSystem::SI, UnitSystem::US}) {
    for (const bool refine : {false, true}) {
      for (const bool method : {false, true}) {
        const StudyTableFormat format{units, refine, method};
        SCOPED_TRACE(std::string(UnitSystemName(units)) + (refine ? " refine" : "") +
                     (method ? " method" : ""));
        const std::string csv = WrittenStudyCsv(format, {Method::Accurate});
        // Each column of words holds a text that is no number.
        const std::vector<StudyColumn>& columns = StudyColumns(format);
        const std::vector<std::string> first = SplitCsvLine(CsvLines(csv, true).at(1));
        ASSERT_EQ(first.size(), columns.size());
        std::size_t words = 0;
        for (std::size_t k = 0; k < columns.size(); ++k) {
          if (columns[k].kind == StudyColumnKind::Text) {
            ++words;
            EXPECT_FALSE(first[k].empty()) << columns[k].name;
            EXPECT_EQ(first[k].find_first_of("0123456789"), std::string::npos) << columns[k].name;
          }
        }
        EXPECT_EQ(words, method ? 3u : 2u);

        StudyData data;
        ASSERT_NO_THROW(data = StudyDataFromCsv(csv));
        EXPECT_EQ(data.sweptColumn, ColumnName("clearance", Quantity::Length, units));
        EXPECT_EQ(data.familyColumn, "");
        EXPECT_EQ(data.points.size(), 5u);
        EXPECT_EQ(data.failed.size(), 1u);
        const Figure f = StudyFigure(data);
        ExpectWellFormed(f);
        // The method is named whether the rows name it or not: rows that
        // name none were all calculated with the window's own method.
        EXPECT_EQ(HasNoteWith(f, "Method: accurate"), method);
        EXPECT_EQ(HasNoteWith(f, "Method: standard"), !method);
        EXPECT_TRUE(HasNoteWith(f, "Method: "));
        EXPECT_FALSE(HasNoteWith(f, "Fixed: method"));
      }
    }
  }
}

// A study that compares methods draws a family of curves per method.
TEST(StudyFigures, ComparedMethodsAreFamiliesOfCurves) {
  const StudyData data = StudyDataFromCsv(WrittenStudyCsv(
      StudyTableFormat{UnitSystem::Report, false, true}, {Method::Standard, Method::Accurate}));
  EXPECT_EQ(data.sweptColumn, "clearance_cm");
  EXPECT_EQ(data.familyColumn, "method");
  EXPECT_EQ(data.familyNames, (std::vector<std::string>{"accurate", "standard"}));
  const Figure f = StudyFigure(data);
  ExpectWellFormed(f);
  std::vector<std::string> names;
  for (const Series& s : f.series) {
    names.push_back(s.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Case 1, method accurate",
                       "Case 2, method accurate",
                       "Case 1, method standard",
                       "Case 2, method standard",
                       "Case 2 did not complete",
                   }));
  EXPECT_EQ(f.series[0].y,
            (std::vector<double>{0.01 * 30.0 + 0.01, 0.02 * 30.0 + 0.01, 0.03 * 30.0 + 0.01}));
  EXPECT_TRUE(HasNoteWith(f, "at clearance 0.02 cm (method accurate), 0.02 cm (method standard)"));

  // Methods and two swept inputs are more than one figure shows; methods
  // alone leave nothing for the horizontal axis.
  const std::string header =
      "point,clearance_cm,screw_speed_rpm,method,case,outcome,"
      "leakage_flow_cm3_s_cm\n";
  const struct {
    const char* name;
    std::string csv;
    const char* says;
  } refused[] = {
      {"methods and two inputs",
       header + "0,0.01,40,standard,1,completed,0.3\n1,0.02,80,accurate,1,completed,0.6\n",
       "sweeps 3 inputs (clearance_cm, screw_speed_rpm, method)"},
      {"methods only",
       header + "0,0.01,40,standard,1,completed,0.3\n1,0.01,40,accurate,1,completed,0.6\n",
       "sweeps no input but its method"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      StudyDataFromCsv(c.csv);
      ADD_FAILURE() << "was read";
    } catch (const FigureSourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// The kind of a file is told from its first bytes, with or without a UTF-8
// byte-order mark, and the text handed on has no mark.
TEST(ResultsKind, IsToldFromTheFirstBytes) {
  const std::string report = flightleak::testing_files::ReadFile(kData / "report_default.txt");
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;  // without a mark
    ResultsKind kind;
  };
  const std::vector<Case> cases = {
      {"results file", report, ResultsKind::ResultsFile},
      {"run JSON", "\n {\"cases\": []}", ResultsKind::RunJson},
      {"JSON array", "[{\"cases\": []}]", ResultsKind::OtherJson},
      {"JSON array of numbers", " [1, 2]", ResultsKind::OtherJson},
      {"empty JSON array", "[\n]", ResultsKind::OtherJson},
      {"study CSV", "point,clearance_cm,case\n", ResultsKind::StudyCsv},
      {"fit CSV", "temperature_C,shear_rate_1_s,viscosity_Pa_s\n200,10,1\n", ResultsKind::FitCsv},
      {"fit CSV after comments",
       "# rheometer\r\n\r\nshear_rate_1_min, temperature_K ,viscosity_mPa_s\r\n",
       ResultsKind::FitCsv},
      {"empty", "", ResultsKind::ResultsFile},
      {"anything else", "hello\r\n", ResultsKind::ResultsFile},
  };
  for (const Case& c : cases) {
    for (const std::string& mark : {std::string(), bom}) {
      SCOPED_TRACE(std::string(c.name) + (mark.empty() ? "" : " with a byte-order mark"));
      const std::string bytes = mark + c.text;
      const ResultsText read = ResultsKindOf(bytes);
      EXPECT_EQ(read.kind, c.kind);
      EXPECT_EQ(read.text, c.text);
      const bool drawable = c.kind != ResultsKind::OtherJson && c.kind != ResultsKind::FitCsv;
      EXPECT_EQ(NotDrawableReason(read.kind).empty(), drawable);
    }
  }
}

// Figures that share a name share their files: the count is of the files.
TEST(FigureFiles, CountIsOfTheFilesWritten) {
  std::vector<Figure> figures(5);
  const char* const names[] = {"pressure", "case1_temperature_field", "pressure", "pressure",
                               "case2_temperature_field"};
  for (std::size_t k = 0; k < figures.size(); ++k) {
    figures[k].name = names[k];
  }
  EXPECT_EQ(FigureFolderFileCount(figures), 6u);
  EXPECT_EQ(FigureFolderFileCount({}), 0u);
}

// The format of a figure file comes from the end of its name, in any case.
TEST(FigureFiles, FormatComesFromTheEndOfTheNameInAnyCase) {
  struct Case {
    const char* path;
    std::optional<FigureFormat> format;  // none: refused
  };
  const Case cases[] = {
      {"s.png", FigureFormat::Png}, {"s.PNG", FigureFormat::Png},
      {".PNG", FigureFormat::Png},  {"out/s.Pdf", FigureFormat::Pdf},
      {".pdf", FigureFormat::Pdf},  {"s.png.gif", std::nullopt},
      {"png", std::nullopt},        {"figs.png/", std::nullopt},
      {"figs.pdf/s", std::nullopt}, {"s.jpeg", std::nullopt},
  };
  for (const Case& c : cases) {
    FigureFormat format{};
    std::string error;
    const bool known = FormatOfPath(c.path, format, error);
    EXPECT_EQ(known, c.format.has_value()) << c.path << ": " << error;
    if (known && c.format) {
      EXPECT_EQ(format, *c.format) << c.path;
    } else {
      EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
  }
}

TEST(StudyFigures, ColumnNamesBecomeAxisLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"clearance_cm", "Clearance (cm)"},
      {"back_pressure_kgf_cm2", "Back pressure (kgf/cm\u00b2)"},
      {"back_pressure_bar", "Back pressure (bar)"},
      {"barrel_temp_c", "Barrel temp (\u2103)"},
      {"barrel_temp_F", "Barrel temp (\u2109)"},
      {"melt_density_g_cm3", "Melt density (g/cm\u00b3)"},
      {"melt_density_kg_m3", "Melt density (kg/m\u00b3)"},
      {"conductivity_cal_cm_s_c", "Conductivity (cal/(cm.s.\u2103))"},
      {"melt_temp_C", "Melt temp (\u2103)"},  // the spelling of older studies in SI units
      {"melt_temp_F", "Melt temp (\u2109)"},
      {"a11", "A11"},
  };
  for (const auto& [column, label] : cases) {
    EXPECT_EQ(ColumnLabel(column), label);
  }
}

TEST(FigureFiles, PrintedSizesAreOfTheirWidthInPointsAndAtTheirResolution) {
  constexpr double kPointsPerCm = 72.0 / 2.54;
  const struct {
    const char* name;
    FigureSize size;
    double widthCm;  // 0: the screen's
    int textSize;
  } cases[] = {
      {"column", FigureSize::Column, 8.5, 8},
      {"page", FigureSize::Page, 17.0, 9},
      {"screen", FigureSize::Screen, 0.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FigureSize size = FigureSize::Screen == c.size ? FigureSize::Column : FigureSize::Screen;
    ASSERT_TRUE(FigureSizeFromName(c.name, size));
    EXPECT_EQ(size, c.size);
    const FigureGeometry g = GeometryOf(c.size);
    EXPECT_EQ(g.textSize, c.textSize);
    if (c.widthCm > 0.0) {
      EXPECT_NEAR(g.width, c.widthCm * kPointsPerCm, 0.5);
      EXPECT_LT(g.height, g.width);
      // The PNG prints at the same width at the resolution it states.
      EXPECT_NEAR(g.width * g.pngScale / g.dotsPerInch * 2.54, c.widthCm, 0.01);
      EXPECT_GE(g.dotsPerInch, 300);
    } else {
      EXPECT_EQ(g.width * g.pngScale, kFigureFileWidth);
      EXPECT_EQ(g.height * g.pngScale, kFigureFileHeight);
    }
  }
  FigureSize size = FigureSize::Page;
  for (const char* wrong : {"", "Column", "a4", "screen "}) {
    EXPECT_FALSE(FigureSizeFromName(wrong, size)) << wrong;
  }
  EXPECT_EQ(size, FigureSize::Page);
}

// The entry point the study command calls: a program without Qt draws
// through the figures module.
TEST(StudyPlot, DrawsTheStudyCsvIntoTheFileItNames) {
#ifndef FLIGHTLEAK_FIGURES_MODULE
  GTEST_SKIP() << "built without the figures module";
#endif
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("flightleak-study-plot-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string csv = StudyCsv({{0.01, 80}, {0.02, 80}, {0.04, 80}});
  EXPECT_EQ(WriteStudyPlotFromCsvText(csv, (folder / "study.png").string()), "");
  EXPECT_EQ(PngSize(folder / "study.png"), std::make_pair(kFigureFileWidth, kFigureFileHeight));
  // A journal's column: 8.5 cm at 300 dpi.
  EXPECT_EQ(WriteStudyPlotFromCsvText(csv, (folder / "column.png").string(), FigureSize::Column),
            "");
  EXPECT_NEAR(PngSize(folder / "column.png").first, 8.5 / 2.54 * 300, 1.0);

  std::ofstream(folder / "study.csv") << csv;
  EXPECT_EQ(
      WriteStudyPlotFromCsvFile((folder / "study.csv").string(), (folder / "study.PDF").string()),
      "");
  std::ifstream pdf(folder / "study.PDF", std::ios::binary);
  std::string magic(5, ' ');
  pdf.read(magic.data(), 5);
  EXPECT_EQ(magic, "%PDF-");

  const struct {
    const char* name;
    std::string csv;
    std::string output;
    const char* says;
  } failures[] = {
      {"another format", csv, (folder / "study.svg").string(), ".png or .pdf"},
      {"nothing swept", StudyCsv({{0.01, 80}}), (folder / "one.png").string(), "sweeps no input"},
      {"an unwritable file", csv, (folder / "study.png" / "inside.png").string(), "cannot write"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    const std::string error = WriteStudyPlotFromCsvText(f.csv, f.output);
    EXPECT_NE(error.find(f.says), std::string::npos) << error;
  }
  EXPECT_NE(
      WriteStudyPlotFromCsvFile((folder / "missing.csv").string(), (folder / "x.png").string())
          .find("cannot open"),
      std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
