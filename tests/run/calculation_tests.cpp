// The file-free calculation: the same bits as the run command for the same
// inputs, outcomes for every way a case can end, cancellation and several
// threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "StandardMethod.h"
#include "TestFiles.h"
#include "base/InputReading.h"
#include "run/RunCommand.h"
#include "solver/Calculation.h"
#include "solver/FloatingPointFault.h"
#include "solver/Solver.h"

namespace flightleak {
namespace {

namespace fs = std::filesystem;

class SilentView : public RunView {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
};

std::size_t FieldIndex(const std::string& option) {
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    if (option == kInputFields[k].option) {
      return k;
    }
  }
  ADD_FAILURE() << "no input " << option;
  return 0;
}

struct Point {
  const char* name;
  std::map<std::string, std::string> inputs;  // texts by option name
  CaseOutcome case1;
  CaseOutcome case2;
};

// The same texts, once through the run command and once read into numbers for
// the entry point.
class SameBitsAsRunCommand : public ::testing::TestWithParam<Point> {};

TEST_P(SameBitsAsRunCommand, CasesAndCountersAreIdentical) {
  const fs::path dir = testing_files::FreshTestFolder("flightleak-calc");
  RunRequest request = DefaultRunRequest();
  request.method = Method::Standard;
  request.resultFileName = (dir / "result.txt").string();
  for (const auto& [option, text] : GetParam().inputs) {
    request.inputTexts[FieldIndex(option)] = text;
  }
  SilentView view;
  const RunResult run = RunCalculation(request, view);

  CalculationState s{};
  ReadInputs(s, request.inputTexts);
  ASSERT_EQ(s.InputOk, 1);
  // The standard grid and tolerances, spelt out.
  CalculationOptions standard = testing_files::Standard<CalculationOptions>();
  standard.grid = GridSize{20, 40};
  standard.tolerances = SearchTolerances{1e-4, 2e-4, 1e-3, 500.0};
  const CalculationResult calc = Calculate(InputsOf(s), standard);
  fs::remove_all(dir);

  ASSERT_EQ(calc.cases.size(), 2u);
  EXPECT_EQ(calc.cases[0].outcome, GetParam().case1);
  EXPECT_EQ(calc.cases[1].outcome, GetParam().case2);
  EXPECT_TRUE(calc.cases[0].adiabatic);
  EXPECT_FALSE(calc.cases[1].adiabatic);
  // Every case the run command calculated matches bit for bit.
  for (std::size_t k = 0; k < run.cases.size(); ++k) {
    const CaseResult& a = run.cases[k];
    const CaseResult& b = calc.cases[k];
    EXPECT_EQ(a.converged, b.converged) << k;
    EXPECT_EQ(a.marches, b.marches) << k;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.leakageFlow),
              std::bit_cast<std::uint64_t>(b.leakageFlow))
        << k;
    EXPECT_TRUE(a.stationX == b.stationX && a.stationPressure == b.stationPressure &&
                a.mixingCupTemp == b.mixingCupTemp && a.temperature == b.temperature &&
                a.velocity == b.velocity && a.shearRate == b.shearRate &&
                a.viscosity == b.viscosity)
        << k;
  }
  if (run.outcome == Outcome::Completed) {
    EXPECT_EQ(run.work.viscosityEvaluations, calc.work.viscosityEvaluations);
    EXPECT_EQ(run.work.linearSolves, calc.work.linearSolves);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, SameBitsAsRunCommand,
    ::testing::Values(
        Point{"Default", {}, CaseOutcome::Completed, CaseOutcome::Completed},
        Point{"BackPressure50",
              {{"back-pressure", "50"}, {"screw-speed", "120"}, {"barrel-temp", "200"}},
              CaseOutcome::Completed,
              CaseOutcome::Completed},
        Point{"Case1NotConverged",
              {{"back-pressure", "5000"}},
              CaseOutcome::NotConverged,
              CaseOutcome::NotRun},
        Point{"Case2NotConverged",
              {{"clearance", "0.1"}, {"barrel-temp", "250"}},
              CaseOutcome::Completed,
              CaseOutcome::NotConverged},
        Point{"Fault", {{"clearance", "0"}}, CaseOutcome::Fault, CaseOutcome::NotRun}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Calculation, FaultNamesItsKindAndStep) {
  CalculationInputs in = DefaultCalculationInputs();
  in.screwSpeed = 0.0;
  const CalculationResult r = Calculate(in, testing_files::StandardOptions());
  ASSERT_EQ(r.cases[0].outcome, CaseOutcome::Fault);
  EXPECT_NE(r.cases[0].detail.find("division by zero"), std::string::npos) << r.cases[0].detail;
  EXPECT_FALSE(r.completed());
}

TEST(Calculation, LargerMarchLimitKeepsTheBitsOfACaseThatConverges) {
  const CalculationInputs in = DefaultCalculationInputs();
  CalculationOptions wide = testing_files::Standard<CalculationOptions>();
  wide.maxMarches = 100;
  const CalculationResult a = Calculate(in, testing_files::StandardOptions());
  const CalculationResult b = Calculate(in, wide);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(a.cases[k].leakageFlow, b.cases[k].leakageFlow);
    EXPECT_TRUE(a.cases[k].temperature == b.cases[k].temperature);
  }
}

// The run's budget of viscosity evaluations grows with the march limit: a
// budget that would last 21 marches lasts a case its larger limit allows.
TEST(Calculation, EvaluationBudgetScalesWithTheMarchLimit) {
  CalculationInputs in = DefaultCalculationInputs();
  in.barrelDiameter = 27.18;
  in.clearance = 0.0099;
  in.flightWidth = 2.757;
  in.screwSpeed = 146.4;
  in.meltTemp = 168.1;
  in.barrelTemp = 158.0;
  CalculationOptions options = testing_files::Standard<CalculationOptions>();
  options.maxMarches = 100;
  const CalculationResult unbounded = Calculate(in, options);
  ASSERT_TRUE(unbounded.completed());
  ASSERT_GT(unbounded.cases[0].marches, kFlowIterationLimit);
  const long long used = unbounded.work.viscosityEvaluations;

  // The smallest 21-march budget that scales up to what the run used.
  const long long enough =
      (used * kFlowIterationLimit + options.maxMarches - 1) / options.maxMarches;
  options.standard.bounds.viscosityEvaluations = enough;
  const CalculationResult scaled = Calculate(in, options);
  EXPECT_TRUE(scaled.completed());
  EXPECT_EQ(scaled.cases[1].leakageFlow, unbounded.cases[1].leakageFlow);

  options.standard.bounds.viscosityEvaluations = enough - 2;
  const CalculationResult cut = Calculate(in, options);
  EXPECT_FALSE(cut.completed());
  const CaseResult& stopped = cut.cases[cut.cases[0].converged ? 1 : 0];
  EXPECT_EQ(stopped.outcome, CaseOutcome::NotConverged);
  EXPECT_NE(stopped.detail.find("budget"), std::string::npos) << stopped.detail;
}

TEST(Calculation, CancelFlagStopsTheCalculation) {
  std::atomic<bool> cancel{true};
  CalculationOptions options = testing_files::Standard<CalculationOptions>();
  options.cancel = &cancel;
  const CalculationResult r = Calculate(DefaultCalculationInputs(), options);
  EXPECT_EQ(r.cases[0].outcome, CaseOutcome::Interrupted);
  EXPECT_EQ(r.cases[1].outcome, CaseOutcome::NotRun);
}

TEST(Calculation, CancelFromAnotherThreadEndsALongCase) {
  // A case that runs all its marches without converging; cancelled by
  // another thread in its third march, it must end as interrupted at the
  // next station rather than run to its limit.
  CalculationInputs in = DefaultCalculationInputs();
  in.backPressure = 5000.0;
  std::atomic<bool> cancel{false};
  constexpr int kStationsBeforeCancel = 100;  // two marches of 40 stations and some
  std::promise<void> reached, cancelled;
  int stations = 0;
  CalculationOptions options = testing_files::Standard<CalculationOptions>();
  options.cancel = &cancel;
  options.maxMarches = kMaxMarchLimit;
  options.beforeStation = [&](const GridSize&) {
    if (++stations == kStationsBeforeCancel) {
      reached.set_value();
      cancelled.get_future().wait();  // until the other thread has set the flag
    }
  };
  std::thread stopper([&] {
    reached.get_future().wait();
    cancel = true;
    cancelled.set_value();
  });
  const CalculationResult r = Calculate(in, options);
  stopper.join();
  EXPECT_EQ(r.cases[0].outcome, CaseOutcome::Interrupted);
  EXPECT_EQ(r.cases[1].outcome, CaseOutcome::NotRun);
  EXPECT_EQ(stations, kStationsBeforeCancel) << "a station was solved after the cancel";
}

TEST(Calculation, ThreadsCalculatingAtOnceGetTheSameBits) {
  CalculationInputs faulty = DefaultCalculationInputs();
  faulty.clearance = 0.0;
  const CalculationInputs good = DefaultCalculationInputs();
  const CalculationResult expected = Calculate(good, testing_files::StandardOptions());
  std::vector<CalculationResult> results(4);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < results.size(); ++k) {
    // A fault on one thread must not leak into another's flags.
    threads.emplace_back([&, k] {
      results[k] = Calculate(k % 2 == 0 ? good : faulty, testing_files::StandardOptions());
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (std::size_t k = 0; k < results.size(); ++k) {
    if (k % 2 == 0) {
      ASSERT_TRUE(results[k].completed()) << k;
      EXPECT_EQ(results[k].cases[0].leakageFlow, expected.cases[0].leakageFlow);
      EXPECT_EQ(results[k].cases[1].leakageFlow, expected.cases[1].leakageFlow);
      EXPECT_TRUE(results[k].cases[1].temperature == expected.cases[1].temperature);
    } else {
      EXPECT_EQ(results[k].cases[0].outcome, CaseOutcome::Fault) << k;
    }
  }
}

// Values already at hand are reused (a node's last viscosity, the first
// station's velocity solves of the march before), but the work is counted as
// the method asks for it, so that the budget of SearchBounds stops the same
// runs at the same trial. The bits are those of the reference reports.
TEST(Calculation, ReusedWorkIsCountedAsAskedFor) {
  const CalculationResult r =
      Calculate(DefaultCalculationInputs(), testing_files::StandardOptions());
  ASSERT_TRUE(r.completed());
  EXPECT_EQ(r.work.viscosityEvaluations, 2052449) << "viscosities the method asks for";
  EXPECT_GT(r.work.viscosityReuses, 0);
  EXPECT_GT(r.work.logarithmReuses, 0);
  EXPECT_GT(r.work.velocitySolvesTakenOver, 0);
  EXPECT_GT(r.work.viscosityTakenOver, 0);
  const long long evaluated =
      r.work.viscosityEvaluations - r.work.viscosityReuses - r.work.viscosityTakenOver;
  EXPECT_LT(evaluated, r.work.viscosityEvaluations * 85 / 100);

  // A budget that ends the run mid-way ends it at the same place whether or
  // not the work was reused: just short of the whole run's count.
  CalculationOptions tight = testing_files::Standard<CalculationOptions>();
  tight.standard.bounds.viscosityEvaluations = r.work.viscosityEvaluations - 1;
  const CalculationResult cut = Calculate(DefaultCalculationInputs(), tight);
  EXPECT_TRUE(cut.cases[0].converged);
  EXPECT_EQ(cut.cases[1].outcome, CaseOutcome::NotConverged);
  EXPECT_NE(cut.cases[1].detail.find("budget"), std::string::npos) << cut.cases[1].detail;
}

// --- Grid size and search tolerances ------------------------------------------

// Both cases of the default inputs on `grid`, solved on a state of capacity
// N x M through the case procedure.
template <int N, int M>
std::vector<CaseResult> SolveOnCapacity(const GridSize& grid, const CalculationOptions& options) {
  auto s = std::make_unique<BasicCalculationState<N, M>>();
  LoadInputs(*s, DefaultCalculationInputs());
  ClearFloatingPointFaults();
  SetUpGrid(*s, grid);
  std::vector<CaseResult> cases;
  WorkCounters work;
  for (const Flag adiabatic : {Flag{1}, Flag{0}}) {
    s->AdiabaticCase = adiabatic;
    cases.push_back(SolveCase(*s, options, work));
  }
  return cases;
}

TEST(GridSize, TheCapacityOfTheStateChangesNoBit) {
  // The standard grid on the standard capacity and on the next larger one
  // (whose energy systems go through the elimination that skips zeros).
  const CalculationOptions options = testing_files::Standard<CalculationOptions>();
  const std::vector<CaseResult> a = SolveOnCapacity<kMaxNodes, kMaxStations>({20, 40}, options);
  const std::vector<CaseResult> b = SolveOnCapacity<41, 81>({20, 40}, options);
  for (std::size_t k = 0; k < 2; ++k) {
    ASSERT_TRUE(a[k].converged && b[k].converged) << k;
    EXPECT_EQ(a[k].marches, b[k].marches) << k;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[k].leakageFlow),
              std::bit_cast<std::uint64_t>(b[k].leakageFlow))
        << k;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[k].exitMixingCupTemp),
              std::bit_cast<std::uint64_t>(b[k].exitMixingCupTemp))
        << k;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[k].maxTemp),
              std::bit_cast<std::uint64_t>(b[k].maxTemp))
        << k;
  }
}

TEST(GridSize, SummariesAgreeWithTheTablesOnTheStandardGrid) {
  const CalculationResult r =
      Calculate(DefaultCalculationInputs(), testing_files::StandardOptions());
  ASSERT_TRUE(r.completed());
  for (const CaseResult& c : r.cases) {
    EXPECT_EQ(c.grid, (GridSize{20, 40}));
    EXPECT_EQ(c.exitMixingCupTemp, c.mixingCupTemp[kMaxStations]);
    double highest = c.temperature(1, 1);
    for (int i = 1; i <= kMaxStations; ++i) {
      for (int j = 1; j <= kMaxNodes; ++j) {
        highest = std::max(highest, c.temperature(j, i));
      }
    }
    EXPECT_EQ(c.maxTemp, highest);
    EXPECT_EQ(c.temperature(c.maxTempNode, c.maxTempStation), highest);
  }
  // The adiabatic flight is hottest at the flight; the isothermal one inside.
  EXPECT_EQ(r.cases[0].maxTempNode, 1);
  EXPECT_GT(r.cases[1].maxTempNode, 1);
}

TEST(GridSize, AFinerGridCarriesSummariesOnly) {
  CalculationOptions options = testing_files::Standard<CalculationOptions>();
  options.grid = GridSize::Scaled(2);
  const CalculationResult r = Calculate(DefaultCalculationInputs(), options);
  ASSERT_TRUE(r.completed());
  const CalculationResult standard =
      Calculate(DefaultCalculationInputs(), testing_files::StandardOptions());
  for (std::size_t k = 0; k < 2; ++k) {
    const CaseResult& c = r.cases[k];
    EXPECT_EQ(c.grid, (GridSize{40, 80}));
    EXPECT_TRUE(c.temperature == StationTable{}) << "no standard-grid tables for a finer grid";
    // The same physics on a finer grid: within a fraction of a percent.
    EXPECT_NEAR(c.leakageFlow, standard.cases[k].leakageFlow, 2e-3 * c.leakageFlow) << k;
    EXPECT_NEAR(c.exitMixingCupTemp, standard.cases[k].exitMixingCupTemp, 0.5) << k;
    EXPECT_GT(c.maxTemp, 180.0) << k;
  }
  EXPECT_GT(r.work.viscosityEvaluations, 3 * standard.work.viscosityEvaluations);
}

TEST(GridSize, ACoarserGridFillsTheTablesItHas) {
  CalculationOptions options = testing_files::Standard<CalculationOptions>();
  options.grid = GridSize{10, 20};
  const CalculationResult r = Calculate(DefaultCalculationInputs(), options);
  ASSERT_TRUE(r.completed());
  const CaseResult& c = r.cases[0];
  EXPECT_EQ(c.grid, (GridSize{10, 20}));
  EXPECT_GT(c.temperature(11, 21), 0.0);  // the barrel at the land exit
  EXPECT_EQ(c.temperature(12, 22), 0.0);  // beyond the grid
  EXPECT_EQ(c.exitMixingCupTemp, c.mixingCupTemp[21]);
}

TEST(GridSize, OptionsThatCannotBeCalculatedAreRefused) {
  struct Bad {
    const char* name;
    GridSize grid;
    SearchTolerances tolerances;
  };
  const SearchTolerances ok;
  const Bad cases[] = {
      {"odd strips (Simpson's rule)", {21, 40}, ok},
      {"too few strips", {2, 40}, ok},
      {"too few steps", {20, 1}, ok},
      {"more strips than any capacity", {kMaxStrips + 2, 40}, ok},
      {"more steps than any capacity", {20, kMaxSteps + 1}, ok},
      {"zero tolerance", {20, 40}, {0.0, 2e-4, 1e-3, 500.0}},
      {"negative tolerance", {20, 40}, {1e-4, 2e-4, -1e-3, 500.0}},
      {"undefined tolerance", {20, 40}, {1e-4, 2e-4, 1e-3, std::nan("")}},
  };
  for (const Bad& bad : cases) {
    CalculationOptions options = testing_files::Standard<CalculationOptions>();
    options.grid = bad.grid;
    options.tolerances = bad.tolerances;
    EXPECT_THROW(Calculate(DefaultCalculationInputs(), options), std::invalid_argument) << bad.name;
  }
}

TEST(SearchTolerances, TighterTolerancesMoveTheResultLittleAndNeedMoreWork) {
  const CalculationResult loose =
      Calculate(DefaultCalculationInputs(), testing_files::StandardOptions());
  CalculationOptions tight = testing_files::Standard<CalculationOptions>();
  tight.tolerances = SearchTolerances{}.Tightened(1e4);
  tight.maxMarches = 100;
  EXPECT_EQ(tight.tolerances.Tightening(), 1e4);
  const CalculationResult r = Calculate(DefaultCalculationInputs(), tight);
  ASSERT_TRUE(r.completed());
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_NE(r.cases[k].leakageFlow, loose.cases[k].leakageFlow) << k;
    EXPECT_NEAR(r.cases[k].leakageFlow, loose.cases[k].leakageFlow,
                5e-4 * loose.cases[k].leakageFlow)
        << k;
  }
  EXPECT_GT(r.work.viscosityEvaluations, loose.work.viscosityEvaluations);
}

// --- The remedies for cases that used to stop -------------------------------

// A node shear-rate search that reaches its bound is taken when its residual
// is small against the gap's largest stress, and refused otherwise. The
// fixture: a solved profile whose stress changes sign in the gap, then one
// node's shear rate put off its root and a bound of a single trial, so that
// this node, and only it, reaches the bound.
TEST(NodeShearRateBound, ResidualWithinTheToleranceOfTheLargestStressIsTaken) {
  struct Offset {
    double factor;  // the node's shear rate times this
    bool taken;
  };
  for (const Offset& o : {Offset{1.0005, true}, Offset{0.9995, true}, Offset{1.05, false}}) {
    auto s = std::make_unique<CalculationState>();
    LoadInputs(*s, DefaultCalculationInputs());
    ClearFloatingPointFaults();
    SetUpGrid(*s);
    InitialiseStation(*s);
    s->PressureGradient = -2.0 * s->WallStress / s->Clearance;
    ComputeVelocityProfile(*s);
    // The node nearest the stress's zero, with a small part of the largest.
    double largest = 0.0;
    int kNode = 1;
    for (int j = 1; j <= s->NodeCount; ++j) {
      largest = std::max(largest, std::fabs(s->ShearStress[j]));
      if (std::fabs(s->ShearStress[j]) < std::fabs(s->ShearStress[kNode])) {
        kNode = j;
      }
    }
    ASSERT_LT(std::fabs(s->ShearStress[kNode]), 0.1 * largest);
    s->ShearRate[kNode] *= o.factor;
    SearchBounds single;
    single.nodeShearRateTrials = 1;
    if (!o.taken) {
      EXPECT_THROW(ComputeVelocityProfile(*s, single), SearchBoundReached) << o.factor;
      continue;
    }
    ASSERT_NO_THROW(ComputeVelocityProfile(*s, single)) << o.factor;
    EXPECT_EQ(s->ProfileConverged, 1);
    const double r = s->Viscosity[kNode] * s->ShearRate[kNode] - s->ShearStress[kNode];
    // Beyond the node's own tolerance, within the gap's.
    EXPECT_GT(std::fabs(r / s->ShearStress[kNode]), s->Tolerances.nodeShearStress) << o.factor;
    EXPECT_LE(std::fabs(r), s->Tolerances.nodeShearStress * largest) << o.factor;
  }
}

// With a thin clearance the exit pressure is a staircase in the leakage flow:
// it jumps across the back pressure's tolerance band where the flow changes
// by less than the stations resolve, and no march lands in the band. Case 1
// of this point is then taken at the better end of its closed bracket.
TEST(FlowBracket, AClosedBracketIsTakenAtItsResolution) {
  CalculationInputs in = DefaultCalculationInputs();
  in.barrelDiameter = 4.50108;
  in.clearance = 0.00449896;
  in.screwSpeed = 168.87;
  in.backPressure = 249.175;
  in.meltTemp = 257.859;
  in.barrelTemp = 292.93;
  in.meltDensity = 0.894109;
  in.specificHeat = 0.438524;
  in.conductivity = 0.000345891;
  std::vector<CaseResult> taken;
  for (const int limit : {kFlowIterationLimit, 100}) {
    CalculationOptions options = testing_files::Standard<CalculationOptions>();
    options.maxMarches = limit;
    const CalculationResult r = Calculate(in, options);
    ASSERT_TRUE(r.completed()) << limit << ": " << r.cases[0].detail << r.cases[1].detail;
    const CaseResult& c = r.cases[0];
    // Beyond the limit by the one march that fills the tables.
    EXPECT_EQ(c.marches, limit + 1);
    EXPECT_GT(c.flowResolution, 0.0);
    EXPECT_LE(c.flowResolution, SearchTolerances{}.flowRate * c.leakageFlow);
    // Outside the band, and what the tables show.
    EXPECT_GT(std::fabs(c.exitPressureMiss), SearchTolerances{}.exitPressureGf / 1000.0);
    EXPECT_NEAR(c.stationPressure[c.grid.stations()] - in.backPressure, c.exitPressureMiss, 1e-9);
    // Case 2 met the tolerance.
    EXPECT_EQ(r.cases[1].flowResolution, 0.0);
    EXPECT_EQ(r.cases[1].exitPressureMiss, 0.0);
    taken.push_back(c);
  }
  // Both limits bracket the same flow.
  EXPECT_LE(std::fabs(taken[0].leakageFlow - taken[1].leakageFlow),
            taken[0].flowResolution + taken[1].flowResolution);
}

}  // namespace
}  // namespace flightleak
