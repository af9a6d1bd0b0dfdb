// What every method in the list of methods must do, whatever it is: the
// Newtonian closed form within what it claims, refusals of what cannot be
// calculated, a fault and a cancellation as outcomes, the cases given to
// afterCase in order, a summary that agrees with its tables, and the same
// bits every time. A new entry of Methods() runs this suite as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "SolverInputs.h"
#include "solver/Calculation.h"
#include "solver/Method.h"
#include "solver/ReportSample.h"

namespace flightleak {
namespace {

using solver_tests::DefaultInputs;

double LandLength(const CalculationInputs& in) {
  return in.flightWidth / std::sin(17.657 * std::numbers::pi / 180.0);
}

bool SameBits(const void* a, const void* b, std::size_t size) {
  return std::memcmp(a, b, size) == 0;
}

class EveryMethod : public ::testing::TestWithParam<const CaseMethod*> {
 protected:
  const MethodTraits& Traits() const { return GetParam()->Traits(); }
  CalculationOptions Options() const {
    CalculationOptions options;
    options.method = Traits().handle();
    return options;
  }
};

TEST_P(EveryMethod, IsTheEntryOfItsHandleAndName) {
  const MethodTraits& t = Traits();
  EXPECT_EQ(&MethodOf(t.handle()), GetParam());
  EXPECT_EQ(MethodFromName(t.name), t.handle());
  EXPECT_EQ(std::string(MethodName(t.handle())), t.name);
  EXPECT_FALSE(t.help.empty());
  EXPECT_GE(t.orderAlong, 1);
  EXPECT_GE(t.orderAcross, 1);
  EXPECT_FALSE(t.models.empty());
}

// A Newtonian melt whose viscosity does not depend on temperature: the
// leakage flow is V H / 2 - H^3 dP / (12 eta L) whatever the heating. Each
// method meets it within its search tolerances where it claims to: forward
// flow everywhere for every method, back flow at the flight and net reverse
// flow for those that follow a layer flowing back.
TEST_P(EveryMethod, MeetsTheNewtonianClosedForm) {
  struct Point {
    const char* name;
    double flowFraction;  // q / (V H), which sets the back pressure
    bool backFlow;        // a layer at the flight moves backward (q < V H / 3)
  };
  const Point points[] = {{"drag flow", 0.5, false},
                          {"forward", 0.4, false},
                          {"back flow at the flight", 0.25, true},
                          {"net reverse flow", -0.1, true}};
  const double eta = 0.5;
  CalculationInputs in = DefaultInputs();
  in.viscosity = {std::log(eta), 0.0, 0.0, 0.0, 0.0, 0.0};
  in.meltTemp = in.barrelTemp = 200.0;
  in.clearance = 0.02;
  const double V = std::numbers::pi * in.barrelDiameter * in.screwSpeed / 60.0;
  const double H = in.clearance, L = LandLength(in);
  const double flowPerGf = H * H * H / (12.0 * eta * L);  // pressure flow per gf/cm2
  // The searches settle the flow to about 1e-3 of it, and the exit pressure
  // to its tolerance.
  const double pressureSlack = flowPerGf * SearchTolerances{}.exitPressureGf;
  for (const Point& point : points) {
    if (point.backFlow && !Traits().backFlow) {
      continue;
    }
    const double expected = point.flowFraction * V * H;
    in.backPressure = (V * H / 2.0 - expected) / flowPerGf / 1000.0;
    ASSERT_EQ(expected < V * H / 3.0, point.backFlow) << point.name;
    CalculationOptions options = Options();
    options.maxMarches = 100;  // a melt without shear thinning iterates slowly
    const CalculationResult r = Calculate(in, options);
    ASSERT_TRUE(r.completed()) << point.name << ": " << r.cases[0].detail;
    for (const CaseResult& c : r.cases) {
      EXPECT_NEAR(c.leakageFlow, expected, 2e-3 * std::fabs(expected) + pressureSlack)
          << point.name;
    }
  }
}

TEST_P(EveryMethod, RefusesWhatCannotBeCalculated) {
  struct Bad {
    const char* name;
    GridSize grid;
    SearchTolerances tolerances;
  };
  const Bad cases[] = {
      {"odd strips", {21, 40}, {}},
      {"too few strips", {2, 40}, {}},
      {"too many steps", {20, kMaxSteps + 1}, {}},
      {"zero exit-pressure tolerance", {20, 40}, {1e-4, 2e-4, 1e-3, 0.0}},
      {"NaN flow-rate tolerance", {20, 40}, {1e-4, 2e-4, std::nan(""), 500.0}},
  };
  for (const Bad& bad : cases) {
    CalculationOptions options = Options();
    options.grid = bad.grid;
    options.tolerances = bad.tolerances;
    EXPECT_THROW(Calculate(DefaultInputs(), options), std::invalid_argument) << bad.name;
  }
  // Bad tolerances are refused on the method's own choice of grid too.
  CalculationOptions options = Options();
  options.tolerances.barrelSpeed = -1.0;
  EXPECT_THROW(Calculate(DefaultInputs(), options), std::invalid_argument);
}

TEST_P(EveryMethod, AFaultIsTheOutcomeOfItsCase) {
  CalculationInputs in = DefaultInputs();
  in.clearance = 0.0;
  const CalculationResult r = Calculate(in, Options());
  ASSERT_EQ(r.cases.size(), 2u);
  EXPECT_EQ(r.cases[0].outcome, CaseOutcome::Fault) << r.cases[0].detail;
  EXPECT_FALSE(r.cases[0].detail.empty());
  EXPECT_EQ(r.cases[1].outcome, CaseOutcome::NotRun);
  EXPECT_FALSE(r.completed());
}

// A cancellation set from beforeStation at a known station: in case 1 it
// ends case 1 and case 2 is not run; in case 2 it leaves case 1 as it was.
TEST_P(EveryMethod, ACancellationEndsTheCaseItComesIn) {
  CalculationOptions options = Options();
  options.grid = GridSize{};
  long long stations = 0, case1Stations = 0;
  options.beforeStation = [&](const GridSize& grid) {
    EXPECT_EQ(grid, GridSize{});
    ++stations;
  };
  options.afterCase = [&](const CaseResult& c) {
    if (c.adiabatic) {
      case1Stations = stations;
    }
    return true;
  };
  const CalculationResult whole = Calculate(DefaultInputs(), options);
  ASSERT_TRUE(whole.completed());
  ASSERT_GT(case1Stations, 0);
  ASSERT_GT(stations, case1Stations);

  const struct {
    const char* name;
    long long at;  // the station call that cancels
    CaseOutcome case1, case2;
  } cancels[] = {
      {"in case 1", case1Stations / 2, CaseOutcome::Interrupted, CaseOutcome::NotRun},
      {"in case 2", case1Stations + 2, CaseOutcome::Completed, CaseOutcome::Interrupted},
  };
  for (const auto& cancel : cancels) {
    std::atomic<bool> flag{false};
    long long calls = 0;
    CalculationOptions o = Options();
    o.grid = GridSize{};
    o.cancel = &flag;
    o.beforeStation = [&](const GridSize&) {
      if (++calls == cancel.at) {
        flag = true;
      }
    };
    const CalculationResult r = Calculate(DefaultInputs(), o);
    ASSERT_EQ(r.cases.size(), 2u);
    EXPECT_EQ(r.cases[0].outcome, cancel.case1) << cancel.name;
    EXPECT_EQ(r.cases[1].outcome, cancel.case2) << cancel.name;
    EXPECT_EQ(calls, cancel.at) << cancel.name << ": no station after the cancellation";
    if (cancel.case1 == CaseOutcome::Completed) {
      EXPECT_EQ(r.cases[0].leakageFlow, whole.cases[0].leakageFlow) << cancel.name;
    }
  }
}

// afterCase gets the cases of the result in order, on a grid given and on
// the method's own choice; returning false after case 1 leaves case 2 not
// run.
TEST_P(EveryMethod, GivesEachFinalCaseToAfterCase) {
  for (const std::optional<GridSize> grid :
       {std::optional<GridSize>{GridSize{}}, std::optional<GridSize>{}}) {
    const std::string what = grid ? "given grid" : "own grid";
    for (const bool go : {true, false}) {
      CalculationOptions options = Options();
      options.grid = grid;
      std::vector<CaseResult> seen;
      options.afterCase = [&](const CaseResult& c) {
        seen.push_back(c);
        return go;
      };
      const CalculationResult r = Calculate(DefaultInputs(), options);
      ASSERT_EQ(r.cases.size(), 2u) << what;
      ASSERT_EQ(seen.size(), go ? 2u : 1u) << what;
      for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].adiabatic, k == 0) << what;
        EXPECT_EQ(seen[k].outcome, r.cases[k].outcome) << what;
        EXPECT_EQ(seen[k].leakageFlow, r.cases[k].leakageFlow) << what;
        EXPECT_EQ(seen[k].grid, r.cases[k].grid) << what;
      }
      EXPECT_EQ(r.cases[0].outcome, CaseOutcome::Completed) << what;
      EXPECT_EQ(r.cases[1].outcome, go ? CaseOutcome::Completed : CaseOutcome::NotRun) << what;
    }
  }
}

// The summary is taken on the method's own grid: its highest temperature is
// at least anything in the tables (a sample of that grid, or the grid), its
// place is inside the clearance, and the exit mixing cup lies within the
// temperatures the melt reaches.
TEST_P(EveryMethod, TheSummaryAgreesWithTheTables) {
  const CalculationInputs in = DefaultInputs();
  const CalculationResult r = Calculate(in, Options());
  ASSERT_TRUE(r.completed());
  for (const CaseResult& c : r.cases) {
    ASSERT_TRUE(c.tableGrid.has_value());
    double highest = -INFINITY;
    for (int i = 1; i <= c.tableGrid->stations(); ++i) {
      for (int j = 1; j <= c.tableGrid->nodes(); ++j) {
        highest = std::max(highest, c.temperature(j, i));
      }
    }
    EXPECT_GE(c.maxTemp, highest);
    EXPECT_LE(c.maxTemp, highest + 0.5) << "a sample between the grid's places";
    EXPECT_GE(c.maxTempX, 0.0);
    EXPECT_LE(c.maxTempX, LandLength(in) * (1.0 + 1e-12));
    EXPECT_GE(c.maxTempY, 0.0);
    EXPECT_LE(c.maxTempY, in.clearance * (1.0 + 1e-12));
    EXPECT_GE(c.maxTempStation, 1);
    EXPECT_LE(c.maxTempStation, c.grid.stations());
    EXPECT_GE(c.maxTempNode, 1);
    EXPECT_LE(c.maxTempNode, c.grid.nodes());
    EXPECT_GE(c.exitMixingCupTemp, std::min(in.meltTemp, in.barrelTemp));
    EXPECT_LE(c.exitMixingCupTemp, c.maxTemp);
  }
}

TEST_P(EveryMethod, GivesTheSameBitsEveryTime) {
  CalculationInputs in = DefaultInputs();
  in.backPressure = 50.0;
  const CalculationResult a = Calculate(in, Options());
  const CalculationResult b = Calculate(in, Options());
  ASSERT_TRUE(a.completed());
  ASSERT_EQ(b.cases.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const CaseResult& x = a.cases[k];
    const CaseResult& y = b.cases[k];
    EXPECT_EQ(x.grid, y.grid);
    EXPECT_EQ(x.marches, y.marches);
    for (const auto& [p, q] :
         {std::pair{&x.leakageFlow, &y.leakageFlow}, std::pair{&x.maxTemp, &y.maxTemp},
          std::pair{&x.exitMixingCupTemp, &y.exitMixingCupTemp}}) {
      EXPECT_TRUE(SameBits(p, q, sizeof(double))) << *p << " " << *q;
    }
    EXPECT_TRUE(SameBits(&x.temperature, &y.temperature, sizeof x.temperature)) << k;
    EXPECT_TRUE(SameBits(&x.velocity, &y.velocity, sizeof x.velocity)) << k;
    EXPECT_TRUE(SameBits(&x.stationPressure, &y.stationPressure, sizeof x.stationPressure)) << k;
  }
  EXPECT_EQ(a.work.viscosityEvaluations, b.work.viscosityEvaluations);
}

// Every completed case carries its fields on its own grid; the summary is
// taken on them, and the tables are what the one sampler makes of them.
TEST_P(EveryMethod, TheFieldsAreItsGridAndTheTablesTheirSample) {
  const CalculationInputs in = DefaultInputs();
  const CalculationResult r = Calculate(in, Options());
  ASSERT_TRUE(r.completed());
  for (const CaseResult& c : r.cases) {
    ASSERT_TRUE(c.fields.has_value());
    const GridFields& f = *c.fields;
    EXPECT_EQ(f.grid(), c.grid);
    ASSERT_EQ(f.y.size(), static_cast<std::size_t>(f.nodes));
    ASSERT_EQ(f.x.size(), static_cast<std::size_t>(f.stations));
    EXPECT_EQ(f.temperature.size(), f.y.size() * f.x.size());
    EXPECT_EQ(f.x.front(), 0.0);
    EXPECT_NEAR(f.x.back(), LandLength(in), 1e-12 * LandLength(in));
    EXPECT_TRUE(std::is_sorted(f.x.begin(), f.x.end()));
    EXPECT_EQ(f.y.front(), 0.0);
    EXPECT_NEAR(f.y.back(), in.clearance, 1e-12 * in.clearance);
    EXPECT_TRUE(std::is_sorted(f.y.begin(), f.y.end()));
    const auto highest = std::max_element(f.temperature.begin(), f.temperature.end());
    EXPECT_EQ(c.maxTemp, *highest);
    EXPECT_EQ(c.maxTemp, f.temperature[f.At(c.maxTempStation - 1, c.maxTempNode - 1)]);
    EXPECT_EQ(c.maxTempX, f.x[static_cast<std::size_t>(c.maxTempStation - 1)]);
    EXPECT_EQ(c.maxTempY, f.y[static_cast<std::size_t>(c.maxTempNode - 1)]);
    EXPECT_EQ(c.exitMixingCupTemp, f.mixingCupTemp.back());
    CaseResult again;
    SampleReport(f, again);
    EXPECT_EQ(again.tableGrid, c.tableGrid);
    EXPECT_TRUE(SameBits(&again.stationX, &c.stationX, sizeof c.stationX));
    EXPECT_TRUE(SameBits(&again.nodeY, &c.nodeY, sizeof c.nodeY));
    EXPECT_TRUE(SameBits(&again.stationPressure, &c.stationPressure, sizeof c.stationPressure));
    EXPECT_TRUE(SameBits(&again.mixingCupTemp, &c.mixingCupTemp, sizeof c.mixingCupTemp));
    EXPECT_TRUE(SameBits(&again.temperature, &c.temperature, sizeof c.temperature));
    EXPECT_TRUE(SameBits(&again.velocity, &c.velocity, sizeof c.velocity));
    EXPECT_TRUE(SameBits(&again.shearRate, &c.shearRate, sizeof c.shearRate));
    EXPECT_TRUE(SameBits(&again.viscosity, &c.viscosity, sizeof c.viscosity));
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod, ::testing::ValuesIn(Methods()),
                         [](const auto& param) { return std::string(param.param->Traits().name); });

TEST(MethodList, NamesAndHandlesAreDistinctAndTheDefaultIsListed) {
  std::set<std::string_view> names;
  std::set<Method> handles;
  for (const CaseMethod* m : Methods()) {
    EXPECT_TRUE(names.insert(m->Traits().name).second) << m->Traits().name;
    EXPECT_TRUE(handles.insert(m->Traits().handle()).second) << m->Traits().name;
  }
  EXPECT_TRUE(handles.count(kDefaultMethod));
  EXPECT_EQ(CalculationOptions{}.method, kDefaultMethod);
  EXPECT_FALSE(MethodFromName("Standard").has_value());
  EXPECT_FALSE(MethodFromName("").has_value());
  // A handle the list does not hold names no method.
  EXPECT_THROW(MethodOf(Method{"nonesuch"}), std::invalid_argument);
  const std::string text = MethodNamesText("'", " or ");
  for (const CaseMethod* m : Methods()) {
    EXPECT_NE(text.find("'" + std::string(m->Traits().name) + "'"), std::string::npos) << text;
  }
  if (Methods().size() > 1) {
    const std::string last = " or '" + std::string(Methods().back()->Traits().name) + "'";
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
  }
}

TEST(ModelList, NamesRoundTripAndTheCircumferentialModelIsFirst) {
  std::set<std::string> names;
  for (const ClearanceModel model : ClearanceModelList()) {
    EXPECT_TRUE(names.insert(ModelName(model)).second) << ModelName(model);
    EXPECT_EQ(ModelFromName(ModelName(model)), model) << ModelName(model);
    EXPECT_NE(std::string(ModelHelp(model)), "") << ModelName(model);
  }
  EXPECT_EQ(ClearanceModelList().front(), ClearanceModel::Circumferential);
  EXPECT_EQ(CalculationOptions{}.model, ClearanceModel::Circumferential);
  EXPECT_EQ(ModelNamesText("'", " or "), "'circumferential' or 'helical'");
  EXPECT_FALSE(ModelFromName("Helical").has_value());
  EXPECT_FALSE(ModelFromName("").has_value());
  EXPECT_STREQ(ModelLeakageLength(ClearanceModel::Circumferential), "axial length");
  EXPECT_STREQ(ModelLeakageLength(ClearanceModel::Helical), "flight length");
}

// What a method refuses is what its traits say it does not solve, in a
// message that names the method and what it refuses; Calculate refuses it
// too, before any work.
TEST(MethodModelProblem, RefusesWhatTheTraitsDoNotSolve) {
  const struct {
    const char* name;
    const char* method;
    ClearanceModel model;
    double angle;
    const char* message;  // nullptr: solved
  } rows[] = {
      {"standard, its own", "standard", ClearanceModel::Circumferential, 17.657, nullptr},
      {"standard, helical", "standard", ClearanceModel::Helical, 17.657,
       "the standard method does not solve the helical model (it solves the circumferential "
       "model)"},
      {"standard, another angle", "standard", ClearanceModel::Circumferential, 30.0,
       "the standard method solves only a helix angle of 17.657 degrees, not 30 degrees"},
      {"standard, an angle near the default", "standard", ClearanceModel::Circumferential,
       17.6570001,
       "the standard method solves only a helix angle of 17.657 degrees, not "
       "17.6570001 degrees"},
      {"standard, helical at another angle", "standard", ClearanceModel::Helical, 45.0,
       "the standard method does not solve the helical model (it solves the circumferential "
       "model)"},
      {"accurate, circumferential at 90", "accurate", ClearanceModel::Circumferential, 90.0,
       nullptr},
      {"accurate, helical", "accurate", ClearanceModel::Helical, 17.657, nullptr},
      {"accurate, helical at 30", "accurate", ClearanceModel::Helical, 30.0, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Method method = MethodFromName(row.method).value();
    CalculationInputs inputs = DefaultInputs();
    inputs.helixAngle = row.angle;
    const std::optional<std::string> problem = MethodModelProblem(method, row.model, inputs);
    ASSERT_EQ(problem.has_value(), row.message != nullptr) << problem.value_or("");
    if (!problem) {
      continue;
    }
    EXPECT_EQ(*problem, row.message);
    // The traits say the same.
    const MethodTraits& traits = TraitsOf(method);
    const bool solves =
        std::find(traits.models.begin(), traits.models.end(), row.model) != traits.models.end();
    EXPECT_TRUE(!solves || !traits.anyHelixAngle);
    CalculationOptions options;
    options.method = method;
    options.model = row.model;
    bool called = false;
    options.afterCase = [&](const CaseResult&) {
      called = true;
      return true;
    };
    EXPECT_THROW(Calculate(inputs, options), std::invalid_argument);
    EXPECT_FALSE(called);
  }
}

}  // namespace
}  // namespace flightleak
