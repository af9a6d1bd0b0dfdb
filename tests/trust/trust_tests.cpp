// The accuracy estimate: the rule on hand-made sequences, and one refinement
// of the default inputs shared by the checks of its figures.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <string>

#include "StandardMethod.h"
#include "run/RunCommand.h"
#include "trust/Refinement.h"

namespace flightleak {
namespace {

// --- The estimate from three grids ----------------------------------------------

// f(h) = 1 + c h^p on h = 1, 1/2, 1/4: the error of f(1) is c.
std::array<double, 3> PowerLaw(double c, double p) {
  return {1.0 + c, 1.0 + c * std::pow(0.5, p), 1.0 + c * std::pow(0.25, p)};
}

TEST(EstimateDirection, AsymptoticSequencesAndTheOthers) {
  struct Case {
    const char* name;
    std::array<double, 3> values;
    int designOrder;
    bool asymptotic;
    const char* reason;  // part of it, when not asymptotic
  };
  const Case cases[] = {
      {"clean order 1", PowerLaw(-0.4, 1.0), 1, true, ""},
      {"clean order 2", PowerLaw(0.16, 2.0), 2, true, ""},
      {"order 1.3 for design 1", PowerLaw(0.05, 1.3), 1, true, ""},
      {"order 1.7 for design 2", PowerLaw(-0.05, 1.7), 2, true, ""},
      {"settled", {2.0, 2.0, 2.0}, 1, true, ""},
      {"oscillating", {1.0, 1.1, 1.05}, 1, false, "change sign"},
      {"growing differences", {1.0, 1.1, 1.3}, 1, false, "do not shrink"},
      {"non-monotone: a step that vanishes", {1.0, 1.0, 1.1}, 1, false, "change sign or vanish"},
      {"order 1 for design 2", PowerLaw(0.16, 1.0), 2, false, "far from the design order 2"},
      {"order 0.35 for design 1",
       {0.3346581, 0.3347191, 0.3347671},
       1,
       false,
       "the observed order 0.346 is far from the design order 1"},
      {"order 4 for design 2", PowerLaw(0.16, 4.0), 2, false, "far from the design order"},
  };
  for (const Case& c : cases) {
    const DirectionEstimate d = EstimateDirection(c.values, c.designOrder);
    EXPECT_EQ(d.asymptotic, c.asymptotic) << c.name << ": " << d.reason;
    EXPECT_EQ(d.designOrder, c.designOrder);
    if (!c.asymptotic) {
      EXPECT_NE(d.reason.find(c.reason), std::string::npos) << c.name << ": " << d.reason;
      continue;
    }
    EXPECT_TRUE(d.reason.empty()) << c.name;
    const double trueError = c.values[0] - (c.name == std::string("settled") ? 2.0 : 1.0);
    // The interval brackets the true error, and the design-order estimate
    // lies inside it.
    EXPECT_LE(d.errorLow, trueError) << c.name;
    EXPECT_GE(d.errorHigh, trueError) << c.name;
    EXPECT_LE(d.errorLow, d.error) << c.name;
    EXPECT_GE(d.errorHigh, d.error) << c.name;
  }
  // At the design order the estimate is exact and the interval is the
  // safety factor either side of it.
  const DirectionEstimate exact = EstimateDirection(PowerLaw(0.16, 2.0), 2);
  EXPECT_NEAR(exact.error, 0.16, 1e-12);
  EXPECT_NEAR(exact.errorHigh, 0.16 * kSafetyFactor, 1e-12);
  EXPECT_NEAR(exact.errorLow, 0.16 / kSafetyFactor, 1e-12);
  const DirectionEstimate below = EstimateDirection(PowerLaw(-0.4, 1.0), 1);
  EXPECT_NEAR(below.errorLow, -0.4 * kSafetyFactor, 1e-12);
  EXPECT_NEAR(below.errorHigh, -0.4 / kSafetyFactor, 1e-12);
}

TEST(EstimateConvergence, TheDirectionsAddUpAndEitherCanWithholdTheEstimate) {
  // f(hx, hy) = 1 + 0.4 hx + 0.1 hy^2: along the land at hy = 1 (so the
  // term across, 0.1, stays), across at hx = 1/4; a result 0.002 above the tight
  // value on the coarsest grid.
  const std::array<double, 3> along{1.0 + 0.4 + 0.1, 1.0 + 0.2 + 0.1, 1.0 + 0.1 + 0.1};
  const std::array<double, 3> across{1.0 + 0.1 + 0.1, 1.0 + 0.1 + 0.025, 1.0 + 0.1 + 0.00625};
  const double result = along[0] + 0.002;
  const ConvergenceEstimate e = EstimateConvergence(along, across, result, Method::Standard);
  ASSERT_TRUE(e.estimate.has_value()) << e.reason;
  EXPECT_NEAR(e.tolerancePart, 0.002, 1e-12);
  EXPECT_NEAR(e.estimate->refined, 1.0, 1e-12);
  EXPECT_NEAR(e.estimate->relativeError, result - 1.0, 1e-12);
  EXPECT_LE(e.estimate->low, result - 1.0);
  EXPECT_GE(e.estimate->high, result - 1.0);

  // The accurate method expects order 2 along the land too: this sequence is
  // not in its asymptotic range.
  const ConvergenceEstimate accurate = EstimateConvergence(along, across, result, Method::Accurate);
  EXPECT_FALSE(accurate.estimate.has_value());
  EXPECT_NE(accurate.reason.find("along the land"), std::string::npos) << accurate.reason;

  const ConvergenceEstimate zigzag =
      EstimateConvergence(along, {1.2, 1.25, 1.22}, result, Method::Standard);
  EXPECT_FALSE(zigzag.estimate.has_value());
  EXPECT_NE(zigzag.reason.find("across the clearance"), std::string::npos) << zigzag.reason;
}

// --- The default inputs --------------------------------------------------------

// One refinement of the default inputs (about ten seconds of work) serves
// every check below, so they live in one test. The references are solutions of
// the same equations on much finer grids by a second-order method: leakage
// flows 0.3348286 (case 1) and 0.3149018 (case 2), case-2 highest temperature
// 189.99 degC.
TEST(DefaultRefinement, FiguresOfTheDefaultInputs) {
  const CalculationResult run =
      Calculate(DefaultCalculationInputs(), testing_files::StandardOptions());
  ASSERT_TRUE(run.completed());
  const Refinement refinement = RefineCalculation(DefaultCalculationInputs(), run.cases,
                                                  testing_files::Standard<RefinementOptions>());
  ASSERT_EQ(refinement.cases.size(), 2u);
  const auto Case = [&](std::size_t k) -> const CaseRefinement& { return refinement.cases[k]; };
  for (std::size_t k = 0; k < 2; ++k) {
    ASSERT_TRUE(Case(k).available) << Case(k).detail;
  }

  {
    SCOPED_TRACE("GridsAndTheSharedSolves");
    EXPECT_EQ(Case(0).alongGrids[0], (GridSize{20, 40}));
    EXPECT_EQ(Case(0).alongGrids[2], (GridSize{20, 160}));
    EXPECT_EQ(Case(0).acrossGrids[0], (GridSize{20, 160}));
    EXPECT_EQ(Case(0).acrossGrids[2], (GridSize{80, 160}));
    const ConvergenceEstimate& q = Case(0).leakageFlow;
    EXPECT_EQ(q.alongLand.values[2], q.acrossGap.values[0]);
    const std::array<double, 3> expected{0.3346581, 0.3347644, 0.3348192};
    for (std::size_t g = 0; g < 3; ++g) {
      EXPECT_NEAR(q.alongLand.values[g], expected[g], 3e-7) << g;
    }
    for (int marches : Case(0).marches) {
      EXPECT_GT(marches, 0);
    }
  }

  {
    SCOPED_TRACE("TheIntervalOfCaseOneBracketsTheReference");
    const ConvergenceEstimate& q = Case(0).leakageFlow;
    EXPECT_EQ(q.result, run.cases[0].leakageFlow);
    ASSERT_TRUE(q.estimate.has_value()) << q.reason;
    EXPECT_NEAR(*q.alongLand.observedOrder, 1.0, 0.2);
    EXPECT_NEAR(*q.acrossGap.observedOrder, 2.0, 0.3);
    const double trueError = q.result - 0.3348286;
    EXPECT_LE(q.estimate->low, trueError);
    EXPECT_GE(q.estimate->high, trueError);
    EXPECT_LT(q.estimate->high, 0.0) << "the result is low";
    EXPECT_NEAR(q.estimate->refined, 0.3348286, 2e-5);
  }

  {
    SCOPED_TRACE("WhereTheStandardMethodDoesNotSettleThereIsNoEstimate");
    // Case 2: the highest temperature zigzags next to the flight, moving by
    // degrees from grid to grid (reference 189.99 degC): no number is offered.
    const ConvergenceEstimate& t = Case(1).maxTemp;
    EXPECT_GT(std::fabs(t.alongLand.values[2] - t.alongLand.values[0]), 1.0);
    EXPECT_FALSE(t.estimate.has_value());
    EXPECT_FALSE(t.reason.empty());
    // Any estimate that is offered brackets its reference.
    const ConvergenceEstimate& q2 = Case(1).leakageFlow;
    if (q2.estimate.has_value()) {
      EXPECT_LE(q2.estimate->low, q2.result - 0.3149018);
      EXPECT_GE(q2.estimate->high, q2.result - 0.3149018);
    }
  }

  {
    SCOPED_TRACE("TightRunGridMatchesTheEntryPointWithTheSameOptions");
    CalculationOptions options = testing_files::Standard<CalculationOptions>();
    options.tolerances = SearchTolerances{}.Tightened(1e4);
    options.maxMarches = 100;
    const CalculationResult r = Calculate(DefaultCalculationInputs(), options);
    ASSERT_TRUE(r.completed());
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(Case(k).leakageFlow.alongLand.values[0], r.cases[k].leakageFlow);
      EXPECT_EQ(Case(k).exitMixingCupTemp.alongLand.values[0], r.cases[k].exitMixingCupTemp);
      EXPECT_EQ(Case(k).maxTemp.alongLand.values[0], r.cases[k].maxTemp);
    }
  }

  {
    SCOPED_TRACE("StudyColumnsAndText");
    const std::optional<RefinedLeakage> columns = RefinedLeakageOf(Case(0));
    ASSERT_TRUE(columns.has_value());
    EXPECT_EQ(columns->refinedLeakageFlow, Case(0).leakageFlow.estimate->refined);
    EXPECT_EQ(columns->leakageFlowRelativeError, Case(0).leakageFlow.estimate->relativeError);
    EXPECT_EQ(RefinedLeakageOf(Case(1)).has_value(), Case(1).leakageFlow.estimate.has_value());

    const std::string text = RefinementText(refinement);
    for (const char* part :
         {"Refinement of the standard method", "Case 1 (adiabatic flight)",
          "Case 2 (isothermal flight)", "along the land: 0.3346581 (20x40), 0.3347644 (20x80)",
          "across the clearance: 0.3348192 (20x160)", "observed order 0.956 (design 1)",
          "standard result 0.3345762: error in [", "no estimate, along the land",
          "exit mixing-cup temperature (degC)", "highest temperature (degC)"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }
  }
}

// The accurate method, second order both ways, gets an estimate for every
// quantity, and each interval brackets the fine-grid reference.
TEST(DefaultRefinement, TheAccurateMethodsIntervalsBracketTheReferences) {
  CalculationOptions options = testing_files::Standard<CalculationOptions>();
  options.method = Method::Accurate;
  const CalculationResult run = Calculate(DefaultCalculationInputs(), options);
  ASSERT_TRUE(run.completed());
  RefinementOptions refine = testing_files::Standard<RefinementOptions>();
  refine.method = Method::Accurate;
  const Refinement r = RefineCalculation(DefaultCalculationInputs(), run.cases, refine);
  ASSERT_EQ(r.cases.size(), 2u);
  struct Reference {
    std::size_t k;
    const ConvergenceEstimate CaseRefinement::*quantity;
    double value;
    double uncertainty;  // of the reference itself
  };
  const Reference references[] = {{0, &CaseRefinement::leakageFlow, 0.3348286, 1e-7},
                                  {1, &CaseRefinement::leakageFlow, 0.3149018, 1e-7},
                                  {1, &CaseRefinement::maxTemp, 189.99, 0.005}};
  for (const Reference& ref : references) {
    ASSERT_TRUE(r.cases[ref.k].available) << r.cases[ref.k].detail;
    const ConvergenceEstimate& e = r.cases[ref.k].*ref.quantity;
    ASSERT_TRUE(e.estimate.has_value()) << e.reason;
    // In the asymptotic range the refinement accepts (case 2's flow across
    // the clearance is still settling at 20/40/80 strips: about 1.3).
    EXPECT_NEAR(*e.alongLand.observedOrder, 2.0, 2.0 * kOrderTolerance);
    EXPECT_NEAR(*e.acrossGap.observedOrder, 2.0, 2.0 * kOrderTolerance);
    EXPECT_LE(e.estimate->low, e.result - ref.value + ref.uncertainty) << ref.value;
    EXPECT_GE(e.estimate->high, e.result - ref.value - ref.uncertainty) << ref.value;
  }
  EXPECT_NE(RefinementText(r).find("accurate result "), std::string::npos) << RefinementText(r);
}

// Melt entering hotter than the barrel (220 degC, the barrel at 180): the
// hottest node of a grid may be the entry, at the melt temperature, while
// viscous heating lifts the melt just past the entry above it. Equal values
// on every grid are then no sign of a settled peak. For either method and
// case the highest temperature gets no estimate, or one whose interval holds
// the fine-grid reference (the accurate method on 320 x 640), never a
// certain [0, 0]; where the peak is the entry on every grid (a slow screw in
// a thin clearance, the standard method) no estimate, for that reason.
struct HotMeltPoint {
  const char* name;
  double screwSpeed;  // rpm
  double clearance;   // cm
  bool standardPeakAtEntry;
};

class PeakRefinement : public ::testing::TestWithParam<HotMeltPoint> {};

TEST_P(PeakRefinement, APeakAtTheEntryIsNoSettledPeak) {
  const HotMeltPoint& point = GetParam();
  CalculationInputs in = DefaultCalculationInputs();
  in.meltTemp = 220.0;
  in.barrelTemp = 180.0;
  in.screwSpeed = point.screwSpeed;
  in.clearance = point.clearance;
  CalculationOptions fine;
  fine.method = Method::Accurate;
  fine.grid = GridSize{320, 640};
  const CalculationResult reference = Calculate(in, fine);
  ASSERT_TRUE(reference.completed());
  for (const Method method : {Method::Standard, Method::Accurate}) {
    SCOPED_TRACE(MethodText(method));
    CalculationOptions options;
    options.method = method;
    const CalculationResult run = Calculate(in, options);
    ASSERT_TRUE(run.completed());
    RefinementOptions refine;
    refine.method = method;
    const Refinement r = RefineCalculation(in, run.cases, refine);
    ASSERT_EQ(r.cases.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      SCOPED_TRACE("case " + std::to_string(k + 1));
      ASSERT_TRUE(r.cases[k].available) << r.cases[k].detail;
      const ConvergenceEstimate& e = r.cases[k].maxTemp;
      const double peak = reference.cases[k].maxTemp;
      EXPECT_GT(peak, in.meltTemp) << "the melt heats past the entry";
      const bool entryReason =
          e.reason.find("entry temperature on every grid") != std::string::npos;
      if (method == Method::Standard && point.standardPeakAtEntry) {
        EXPECT_EQ(run.cases[k].maxTemp, in.meltTemp);
        EXPECT_TRUE(entryReason) << e.reason;
      }
      if (!e.estimate.has_value()) {
        EXPECT_FALSE(e.reason.empty());
        if (entryReason) {
          EXPECT_FALSE(e.alongLand.asymptotic);
          EXPECT_FALSE(e.acrossGap.asymptotic);
        }
        continue;
      }
      EXPECT_LT(e.estimate->low, e.estimate->high) << "a certain error";
      EXPECT_LE(e.estimate->low, e.result - peak + 0.005) << peak;
      EXPECT_GE(e.estimate->high, e.result - peak - 0.005) << peak;
    }
    if (method == Method::Standard && point.standardPeakAtEntry) {
      const std::string text = RefinementText(r);
      EXPECT_NE(text.find("no estimate, the highest temperature is the entry temperature"),
                std::string::npos)
          << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HotMelt, PeakRefinement,
                         ::testing::Values(HotMeltPoint{"SlowScrewThinClearance", 20.0, 0.005,
                                                        true},
                                           HotMeltPoint{"DefaultScrew", 80.0, 0.01, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Refinement, ACaseThatDidNotCompleteHasNoEstimate) {
  CalculationInputs in = DefaultCalculationInputs();
  in.backPressure = 5000.0;  // case 1 does not converge, case 2 is not run
  const CalculationResult run = Calculate(in, testing_files::StandardOptions());
  ASSERT_FALSE(run.cases[0].converged);
  const Refinement r =
      RefineCalculation(in, run.cases, testing_files::Standard<RefinementOptions>());
  ASSERT_EQ(r.cases.size(), 2u);
  for (const CaseRefinement& c : r.cases) {
    EXPECT_FALSE(c.available);
    EXPECT_NE(c.detail.find("did not complete"), std::string::npos) << c.detail;
    EXPECT_FALSE(RefinedLeakageOf(c).has_value());
  }
  EXPECT_EQ(r.work.viscosityEvaluations, 0) << "nothing to refine, nothing solved";
  EXPECT_NE(RefinementText(r).find("no estimate"), std::string::npos);
}

TEST(Refinement, CancelledSolvesLeaveNoEstimate) {
  std::atomic<bool> cancel{true};
  RefinementOptions options = testing_files::Standard<RefinementOptions>();
  options.cancel = &cancel;
  const CalculationResult run =
      Calculate(DefaultCalculationInputs(), testing_files::StandardOptions());
  const Refinement r = RefineCalculation(DefaultCalculationInputs(), run.cases, options);
  for (const CaseRefinement& c : r.cases) {
    EXPECT_FALSE(c.available);
    EXPECT_NE(c.detail.find("did not complete"), std::string::npos) << c.detail;
  }
  EXPECT_NE(r.cases[0].detail.find("interrupted"), std::string::npos) << r.cases[0].detail;
  EXPECT_TRUE(r.interrupted);
  options.cancel = nullptr;
  EXPECT_FALSE(RefineCalculation(DefaultCalculationInputs(), run.cases, options).interrupted);
}

}  // namespace
}  // namespace flightleak
