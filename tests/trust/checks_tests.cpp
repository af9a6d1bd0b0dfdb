// The checks after a run (warnings and dimensionless numbers) and the
// comparison of the method with closed-form solutions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "StandardMethod.h"
#include "solver/Calculation.h"
#include "solver/ViscosityModel.h"
#include "trust/HelicalManufactured.h"
#include "trust/Manufactured.h"
#include "trust/Verify.h"
#include "trust/Warnings.h"

namespace flightleak {
namespace {

// The default inputs of the program.
CalculationInputs DefaultInputs() {
  return {15.0,
          0.01,
          1.43,
          80.0,
          0.0,
          150.0,
          180.0,
          0.77,
          0.62,
          0.00043,
          {6.83729, -0.661828, -0.0158406, -0.0149381, -0.47079E-6, 0.11946E-2}};
}

// --- The odd-even detector on hand-made profiles ---------------------------

std::vector<double> Profile(int n, double (*f)(int)) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) {
    v.push_back(f(i));
  }
  return v;
}

struct ProfileCase {
  const char* name;
  std::vector<double> values;
  double threshold;
  std::optional<int> firstStation;  // empty: nothing found
};

void PrintTo(const ProfileCase& p, std::ostream* os) {
  *os << p.name;
}

class OddEvenDetector : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(OddEvenDetector, FindsPersistingZigzagsOnly) {
  const ProfileCase& p = GetParam();
  const std::optional<OddEvenRun> run = FindOddEvenOscillation(p.values, p.threshold);
  ASSERT_EQ(run.has_value(), p.firstStation.has_value());
  if (run) {
    EXPECT_EQ(run->firstStation, *p.firstStation);
    EXPECT_EQ(run->lastStation, static_cast<int>(p.values.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, OddEvenDetector,
    ::testing::Values(
        // A rise with a zigzag of +-3 on top, all the way along.
        ProfileCase{"ZigzagOnARise",
                    Profile(41, [](int i) { return 150.0 + 0.5 * i + (i % 2 ? 3.0 : -3.0); }), 0.5,
                    2},
        ProfileCase{"SmoothRise",
                    Profile(41, [](int i) { return 150.0 + 60.0 * (1.0 - std::exp(-i / 8.0)); }),
                    0.5, std::nullopt},
        ProfileCase{"ZigzagBelowTheThreshold",
                    Profile(41, [](int i) { return 150.0 + 0.5 * i + (i % 2 ? 0.2 : -0.2); }), 0.5,
                    std::nullopt},
        // Ringing after the entry that the march damps out before the exit.
        ProfileCase{
            "DecayingRinging",
            Profile(41,
                    [](int i) { return 180.0 + (i % 2 ? 1.0 : -1.0) * 20.0 * std::pow(0.7, i); }),
            0.5, std::nullopt},
        // A zigzag that starts half-way and persists to the exit: station 19
        // is pulled by its neighbour already.
        ProfileCase{
            "StartsHalfWay",
            Profile(41, [](int i) { return 200.0 + (i >= 20 ? (i % 2 ? 4.0 : -4.0) : 0.0); }), 0.5,
            19},
        // Too few stations to be more than a wiggle.
        ProfileCase{
            "OnlyTheLastFourStations",
            Profile(41, [](int i) { return 200.0 + (i >= 37 ? (i % 2 ? 2.0 : -2.0) : 0.0); }), 0.5,
            std::nullopt},
        // Large odd-even parts of one sign (a bump) are no alternation.
        ProfileCase{"SameSignBumps",
                    Profile(41, [](int i) { return 200.0 + (i % 3 == 0 ? 5.0 : 0.0); }), 0.5,
                    std::nullopt},
        ProfileCase{"TooShort", {1.0, 5.0}, 0.5, std::nullopt}),
    [](const ::testing::TestParamInfo<ProfileCase>& p) { return p.param.name; });

TEST(OddEvenDetector, ReportsTheLargestJumpAndAmplitude) {
  const std::vector<double> v =
      Profile(41, [](int i) { return 150.0 + (i % 2 ? 10.0 : -10.0) * (1.0 + 0.01 * i); });
  const std::optional<OddEvenRun> run = FindOddEvenOscillation(v, 1.0);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->firstStation, 2);
  // The jump between stations 40 and 41 is the largest: 150 - 14 and 150 + 14.1.
  EXPECT_DOUBLE_EQ(run->low, v[39]);
  EXPECT_DOUBLE_EQ(run->high, v[40]);
  // Half of v[40] - (v[39] + v[41]) / 2 = -14 - (13.9 + 14.1) / 2.
  EXPECT_NEAR(run->amplitude, 14.0, 1e-9);
}

// --- The checks on real solutions -----------------------------------------

std::vector<CaseWarning> WithCode(const std::vector<CaseWarning>& warnings, const char* code) {
  std::vector<CaseWarning> out;
  for (const CaseWarning& w : warnings) {
    if (w.code == code) {
      out.push_back(w);
    }
  }
  return out;
}

std::string Messages(const std::vector<CaseWarning>& warnings) {
  std::string out;
  for (const CaseWarning& w : warnings) {
    out += w.code + ": " + w.message + "\n";
  }
  return out;
}

// One calculation of the default inputs shared by the tests below.
class DefaultChecks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    result_ = new CalculationResult(Calculate(DefaultInputs(), testing_files::StandardOptions()));
    ASSERT_TRUE(result_->completed());
  }
  static void TearDownTestSuite() {
    delete result_;
    result_ = nullptr;
  }
  static const CaseResult& Case(int k) { return result_->cases[static_cast<std::size_t>(k - 1)]; }

  static CalculationResult* result_;
};
CalculationResult* DefaultChecks::result_ = nullptr;

TEST_F(DefaultChecks, OscillationFiresOnTheIsothermalFlightOnly) {
  const std::vector<CaseWarning> case1 =
      CheckCase(Case(1), DefaultInputs(), testing_files::Standard<CheckSettings>());
  EXPECT_TRUE(case1.empty()) << Messages(case1);

  const std::vector<CaseWarning> case2 = WithCode(
      CheckCase(Case(2), DefaultInputs(), testing_files::Standard<CheckSettings>()), "oscillation");
  ASSERT_EQ(case2.size(), 2u) << Messages(case2);
  // The temperature next to the flight, about 201 and 159 degC in turn.
  EXPECT_EQ(case2[0].node, 2);
  EXPECT_EQ(case2[0].station, 2);
  EXPECT_NE(case2[0].message.find("between about 158.7 and 200.9 degC"), std::string::npos)
      << case2[0].message;
  EXPECT_NEAR(Case(2).temperature(2, 2), 200.9, 0.05);
  EXPECT_NEAR(Case(2).temperature(2, 3), 158.7, 0.05);
  // The pressure gradient rises and falls with it.
  EXPECT_EQ(case2[1].node, 0);
  EXPECT_NE(case2[1].message.find("pressure gradient"), std::string::npos) << case2[1].message;
}

// The profiles of some nodes of a case, as a results file holds them.
StationProfiles ProfilesOf(const CaseResult& c, const std::vector<int>& nodes) {
  StationProfiles p;
  p.nodes = nodes;
  for (int i = 1; i <= c.grid.stations(); ++i) {
    p.x.push_back(c.stationX[i]);
    p.pressure.push_back(c.stationPressure[i]);
  }
  for (const int j : nodes) {
    std::vector<double>& row = p.temperature.emplace_back();
    for (int i = 1; i <= c.grid.stations(); ++i) {
      row.push_back(c.temperature(j, i));
    }
  }
  return p;
}

TEST_F(DefaultChecks, ProfilesOfEveryNodeGiveTheOscillationsOfTheCase) {
  std::vector<int> all;
  for (int j = 1; j <= Case(2).grid.nodes(); ++j) {
    all.push_back(j);
  }
  // Profiles carry no method, so their warnings name no remedy: the checks of
  // a method that follows back flow name none either.
  CheckSettings noRemedy;
  noRemedy.method = Method::Accurate;
  for (const int k : {1, 2}) {
    EXPECT_EQ(CheckProfiles(ProfilesOf(Case(k), all)),
              WithCode(CheckCase(Case(k), DefaultInputs(), noRemedy), "oscillation"))
        << "case " << k;
  }
}

TEST_F(DefaultChecks, ProfilesOfSomeNodesNameTheNodesHeld) {
  const std::vector<CaseWarning> warnings = CheckProfiles(ProfilesOf(Case(2), {1, 2, 11}));
  ASSERT_EQ(warnings.size(), 2u) << Messages(warnings);
  EXPECT_EQ(warnings[0].node, 2);
  EXPECT_EQ(warnings[0].station, 2);
  EXPECT_EQ(warnings[1].node, 0);
  EXPECT_TRUE(CheckProfiles(ProfilesOf(Case(1), {1, 6, 11, 16, 21})).empty());
}

TEST_F(DefaultChecks, ProfilesOfUnequalLengthsGetNoChecks) {
  StationProfiles p = ProfilesOf(Case(2), {2});
  p.pressure.pop_back();
  EXPECT_TRUE(CheckProfiles(p).empty());
  p = ProfilesOf(Case(2), {2});
  p.nodes.push_back(3);
  EXPECT_TRUE(CheckProfiles(p).empty());
  p = ProfilesOf(Case(2), {2});
  p.temperature[0].pop_back();
  EXPECT_TRUE(CheckProfiles(p).empty());
}

TEST_F(DefaultChecks, MeltTemperatureLimit) {
  struct Limit {
    double limit;
    bool warns;
  };
  // The highest temperature of case 1 is 217.44 degC, at the flight, station 40.
  for (const Limit& l :
       {Limit{210.0, true}, Limit{217.4, true}, Limit{217.5, false}, Limit{250.0, false}}) {
    CheckSettings settings = testing_files::Standard<CheckSettings>();
    settings.maxMeltTemp = l.limit;
    const std::vector<CaseWarning> w =
        WithCode(CheckCase(Case(1), DefaultInputs(), settings), "max_melt_temp");
    ASSERT_EQ(w.size(), l.warns ? 1u : 0u) << l.limit;
    if (l.warns) {
      EXPECT_EQ(w[0].node, 1);
      EXPECT_EQ(w[0].station, 40);
      EXPECT_NE(w[0].message.find("217.44 degC"), std::string::npos) << w[0].message;
    }
  }
  EXPECT_TRUE(
      WithCode(CheckCase(Case(1), DefaultInputs(), testing_files::Standard<CheckSettings>()),
               "max_melt_temp")
          .empty());
}

// A method whose tables sample its own grid: on this point the accurate
// method's case 1 peaks at about 242.5 degC between two stations of its
// tables, which reach about 239.8 degC. A limit between the two is exceeded.
TEST(Checks, TheMeltTemperatureLimitHoldsForTheMethodsOwnHighest) {
  CalculationInputs in = DefaultInputs();
  in.barrelDiameter = 4.714;
  in.clearance = 0.0045841;
  in.screwSpeed = 197.5;
  in.backPressure = 57.49;
  in.meltTemp = 239.72;
  in.barrelTemp = 217.40;
  in.meltDensity = 0.57843;
  in.specificHeat = 0.70643;
  in.conductivity = 0.00046827;
  CalculationOptions options = testing_files::Standard<CalculationOptions>();
  options.method = Method::Accurate;
  const CalculationResult r = Calculate(in, options);
  ASSERT_TRUE(r.completed());
  const CaseResult& c = r.cases[0];
  double sampled = -INFINITY;
  for (int i = 1; i <= kMaxStations; ++i) {
    for (int j = 1; j <= kMaxNodes; ++j) {
      sampled = std::max(sampled, c.temperature(j, i));
    }
  }
  ASSERT_GT(c.maxTemp, sampled + 1.0);
  CheckSettings settings = testing_files::Standard<CheckSettings>();
  settings.method = Method::Accurate;
  settings.maxMeltTemp = (c.maxTemp + sampled) / 2.0;
  const std::vector<CaseWarning> w = WithCode(CheckCase(c, in, settings), "max_melt_temp");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_NE(w[0].message.find("242.5"), std::string::npos) << w[0].message;
  settings.maxMeltTemp = c.maxTemp + 0.01;
  EXPECT_TRUE(WithCode(CheckCase(c, in, settings), "max_melt_temp").empty());
}

TEST_F(DefaultChecks, ViscosityModelOutsideItsPhysicalRange) {
  // The solution's shear rates and temperatures checked against other
  // coefficients: what each set does there.
  struct Model {
    const char* name;
    void (*change)(ViscosityCoefficients&);
    const char* expected;  // a part of the message, or nullptr for no warning
  };
  const Model models[] = {
      {"default", [](ViscosityCoefficients&) {}, nullptr},
      {"Newtonian", [](ViscosityCoefficients& v) { v = {v.a0, 0, 0, 0, 0, 0}; }, nullptr},
      {"shear thickening", [](ViscosityCoefficients& v) { v.a11 = 0.1; }, "flow index"},
      {"negative flow index", [](ViscosityCoefficients& v) { v.a1 = -2.0; }, "flow index"},
      {"rising with temperature", [](ViscosityCoefficients& v) { v.a2 = 0.01; },
       "rises with temperature"},
  };
  for (const Model& m : models) {
    CalculationInputs inputs = DefaultInputs();
    m.change(inputs.viscosity);
    const std::vector<CaseWarning> w = WithCode(
        CheckCase(Case(1), inputs, testing_files::Standard<CheckSettings>()), "viscosity_range");
    if (m.expected == nullptr) {
      EXPECT_TRUE(w.empty()) << m.name << ": " << Messages(w);
      continue;
    }
    ASSERT_EQ(w.size(), 1u) << m.name << ": " << Messages(w);
    EXPECT_NE(w[0].message.find(m.expected), std::string::npos) << m.name << ": " << w[0].message;
    // Every point of these models is outside: the first is at the entry.
    EXPECT_EQ(w[0].station, 1) << m.name;
    EXPECT_EQ(w[0].node, 1) << m.name;
  }
}

TEST_F(DefaultChecks, ViscosityWindowOfTheMaterial) {
  // Case 1 reaches 150 to 217.4 degC and shear rates of 4571 to 8582 1/s.
  struct Window {
    ViscosityWindow window;
    std::vector<std::string> expected;  // parts of the messages, in order
  };
  const Window windows[] = {
      {{140.0, 250.0, 1000.0, 10000.0}, {}},
      {{160.0, 250.0, 1000.0, 10000.0}, {"temperatures from 150 to 217.4 degC"}},
      {{140.0, 200.0, 1000.0, 10000.0}, {"temperatures from 150 to 217.4 degC"}},
      {{140.0, 250.0, 100.0, 5000.0}, {"shear rates from 4571 to 8582 1/s"}},
      {{170.0, 250.0, 5000.0, 10000.0}, {"temperatures", "shear rates"}},
  };
  for (const Window& w : windows) {
    CheckSettings settings = testing_files::Standard<CheckSettings>();
    settings.viscosityWindow = w.window;
    // Coefficients that break the physical range too: a material window
    // replaces that check.
    CalculationInputs inputs = DefaultInputs();
    inputs.viscosity.a2 = 0.01;
    const std::vector<CaseWarning> found =
        WithCode(CheckCase(Case(1), inputs, settings), "viscosity_range");
    ASSERT_EQ(found.size(), w.expected.size()) << Messages(found);
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_NE(found[k].message.find(w.expected[k]), std::string::npos) << found[k].message;
      EXPECT_GT(found[k].station, 0);
      EXPECT_GT(found[k].node, 0);
    }
  }
}

TEST_F(DefaultChecks, ConvergedOnlyAtTheLastPermittedMarch) {
  struct Marches {
    int marches;
    int limit;
    bool warns;
  };
  for (const Marches& m : {Marches{9, 21, false}, Marches{20, 21, false}, Marches{21, 21, true},
                           Marches{21, 50, false}, Marches{50, 50, true},
                           // A limit below the method's is raised to it, as the calculation does.
                           Marches{21, 5, true}}) {
    CaseResult c = Case(1);
    c.marches = m.marches;
    CheckSettings settings = testing_files::Standard<CheckSettings>();
    settings.marchLimit = m.limit;
    const std::vector<CaseWarning> w =
        WithCode(CheckCase(c, DefaultInputs(), settings), "last_march");
    EXPECT_EQ(w.size(), m.warns ? 1u : 0u) << m.marches << " of " << m.limit;
  }
}

TEST_F(DefaultChecks, ACaseThatDidNotCompleteGetsNoWarnings) {
  CaseResult c = Case(2);
  c.converged = false;
  c.outcome = CaseOutcome::NotConverged;
  CheckSettings settings = testing_files::Standard<CheckSettings>();
  settings.maxMeltTemp = 100.0;
  EXPECT_TRUE(CheckCase(c, DefaultInputs(), settings).empty());
  EXPECT_FALSE(ComputeDimensionlessNumbers(DefaultInputs(), c).graetz);
}

TEST(Checks, ReadTheGridOfTheCase) {
  // A coarser grid fills part of the tables; the checks read that part.
  CalculationOptions coarse = testing_files::Standard<CalculationOptions>();
  coarse.grid = GridSize{10, 20};
  CalculationResult result = Calculate(DefaultInputs(), coarse);
  ASSERT_TRUE(result.completed());
  ApplyChecks(result, DefaultInputs(), testing_files::Standard<CheckSettings>());
  ASSERT_FALSE(result.cases[1].warnings.empty());
  EXPECT_EQ(result.cases[1].warnings[0].code, "oscillation");
  EXPECT_EQ(result.cases[1].warnings[0].node, 2);
  for (const CaseResult& c : result.cases) {
    for (const CaseWarning& w : c.warnings) {
      EXPECT_LE(w.station, 21) << w.message;
      EXPECT_LE(w.node, 11) << w.message;
    }
  }

  // A finer grid carries no tables: nothing to check, the numbers remain.
  CalculationOptions fine = testing_files::Standard<CalculationOptions>();
  fine.grid = GridSize::Scaled(2);
  result = Calculate(DefaultInputs(), fine);
  ASSERT_TRUE(result.completed());
  CheckSettings settings = testing_files::Standard<CheckSettings>();
  settings.maxMeltTemp = 100.0;
  ApplyChecks(result, DefaultInputs(), settings);
  for (const CaseResult& c : result.cases) {
    EXPECT_FALSE(HasTables(c));
    EXPECT_TRUE(c.warnings.empty()) << Messages(c.warnings);
    EXPECT_TRUE(ComputeDimensionlessNumbers(DefaultInputs(), c).graetz);
  }
}

TEST_F(DefaultChecks, ApplyChecksFillsEveryCase) {
  CalculationResult copy = *result_;
  copy.cases[0].warnings.push_back({"stale", "left from before", 0, 0});
  ApplyChecks(copy, DefaultInputs(), testing_files::Standard<CheckSettings>());
  EXPECT_TRUE(copy.cases[0].warnings.empty());
  EXPECT_EQ(copy.cases[1].warnings.size(), 2u);
}

TEST_F(DefaultChecks, DimensionlessNumbers) {
  const CalculationInputs in = DefaultInputs();
  const double pi = std::numbers::pi;
  const double v = pi * 80.0 * 15.0 / 60.0;  // cm/s
  const double eta = ViscosityModel(6.83729, -0.661828, -0.0158406, -0.0149381, -0.47079E-6,
                                    0.11946E-2, v / 0.01, 150.0);
  const double scale = 2.343e-5 * eta * v * v / 0.00043;  // degC
  const double land = 1.43 / std::sin(17.657 * pi / 180.0);

  for (int k : {1, 2}) {
    const DimensionlessNumbers d = ComputeDimensionlessNumbers(in, Case(k));
    EXPECT_NEAR(d.barrelSpeed, v, 1e-12 * v);
    EXPECT_NEAR(d.heatingScale, scale, 1e-9 * scale);
    ASSERT_TRUE(d.brinkman);
    EXPECT_NEAR(*d.brinkman, scale / 30.0, 1e-9 * scale);
    ASSERT_TRUE(d.graetz);
    const double graetz = 0.77 * 0.62 * Case(k).leakageFlow * 0.01 / (0.00043 * land);
    EXPECT_NEAR(*d.graetz, graetz, 1e-9 * graetz) << "case " << k;
  }
  EXPECT_NEAR(ComputeDimensionlessNumbers(in, Case(1)).heatingScale, 92.26, 0.01);

  // Barrel and melt equally hot: no Brinkman number, the heating scale stays.
  CalculationInputs equal = in;
  equal.barrelTemp = equal.meltTemp;
  const DimensionlessNumbers d = ComputeDimensionlessNumbers(equal, Case(1));
  EXPECT_FALSE(d.brinkman);
  EXPECT_NEAR(d.heatingScale, scale, 1e-9 * scale);
}

// --- Results that cannot be trusted ---------------------------------------

// The default inputs' case 2 oscillates next to the flight: warned, but not
// serious (its leakage flow stands, and the default run exits 0); a serious
// warning beside it makes the whole result serious.
TEST_F(DefaultChecks, TheIsothermalOscillationIsWarnedButNotSerious) {
  const std::vector<CaseWarning> case2 =
      CheckCase(Case(2), DefaultInputs(), testing_files::Standard<CheckSettings>());
  ASSERT_FALSE(case2.empty());
  for (const CaseWarning& w : case2) {
    EXPECT_EQ(w.code, "oscillation");
    EXPECT_FALSE(w.serious) << w.code;
  }
  CalculationResult both = *result_;
  ApplyChecks(both, DefaultInputs(), testing_files::Standard<CheckSettings>());
  EXPECT_FALSE(HasSeriousWarning(both));
  both.cases[1].warnings.push_back({"temperature_bounds", "too hot", 2, 2, true});
  EXPECT_TRUE(HasSeriousWarning(both.cases[1]));
  EXPECT_TRUE(HasSeriousWarning(both));
}

// The heating scale of the bounds check: J S H^2 / k with S the largest
// eta g^2 of the case's tables, or the drag flow's J eta V^2 / k if larger.
double HeatingScaleReached(const CaseResult& c) {
  double heating = 0.0;
  for (int i = 1; i <= 41; ++i) {
    for (int j = 1; j <= 21; ++j) {
      heating = std::max(heating, c.viscosity(j, i) * c.shearRate(j, i) * c.shearRate(j, i));
    }
  }
  const CalculationInputs in = DefaultInputs();
  return std::max(ComputeDimensionlessNumbers(in, c).heatingScale,
                  kHeatEquivalent * heating * in.clearance * in.clearance / in.conductivity);
}

// Case 1 of the default inputs, which draws no warning, with exactly one thing
// wrong: the one warning it should draw. The allowance above the higher
// temperature counts the heating the case reaches: a node sheared harder
// (as by a back pressure) raises it.
TEST_F(DefaultChecks, OneThingWrongDrawsOneWarning) {
  const double scale = HeatingScaleReached(Case(1));
  struct Wrong {
    const char* name;
    void (*change)(CaseResult&, double scale);
    const char* code;         // nullptr: no warning
    int station, node;        // of the warning
    const char* messagePart;  // a part of its message
  };
  const Wrong cases[] = {
      {"melt flowing back", [](CaseResult& c, double) { c.velocity(3, 10) = -0.5; }, "back_flow",
       10, 3, "down to -0.5 cm/s at node 3, station 10"},
      {"below the melt temperature", [](CaseResult& c, double) { c.temperature(5, 20) = 140.0; },
       "temperature_bounds", 20, 5,
       "lies 10 degC below the lower of the melt and barrel temperatures, 150 degC"},
      {"below it within the tolerance", [](CaseResult& c, double) { c.temperature(5, 20) = 149.5; },
       nullptr, 0, 0, ""},
      {"above what heating can give",
       [](CaseResult& c, double h) { c.temperature(11, 30) = 180.0 + 3.0 * h + 5.0; },
       "temperature_bounds", 30, 11, "above the higher of the melt and barrel temperatures"},
      // Up to what heating can give is no bound crossed; here that is above
      // kNoMeltSurvives, which no melt survives: that warning alone.
      {"up to what heating can give",
       [](CaseResult& c, double h) { c.temperature(11, 30) = 180.0 + 3.0 * h - 1.0; },
       "temperature_bounds", 30, 11, "beyond the degradation range of any polymer"},
      {"up to what heating can give below what a melt survives",
       [](CaseResult& c, double) { c.temperature(11, 30) = kNoMeltSurvives - 1.0; }, nullptr, 0, 0,
       ""},
      // A node sheared to 1.2 heating scales: up to 3.6 scales above.
      {"up to what a harder shear can give",
       [](CaseResult& c, double h) {
         c.shearRate(11, 30) =
             std::sqrt(1.2 * h * 0.00043 / (kHeatEquivalent * c.viscosity(11, 30) * 0.01 * 0.01));
         c.temperature(12, 30) = 180.0 + 3.6 * h - 1.0;
       },
       "temperature_bounds", 30, 12, "beyond the degradation range of any polymer"},
      {"above what a harder shear can give",
       [](CaseResult& c, double h) {
         c.shearRate(11, 30) =
             std::sqrt(1.2 * h * 0.00043 / (kHeatEquivalent * c.viscosity(11, 30) * 0.01 * 0.01));
         c.temperature(12, 30) = 180.0 + 3.6 * h + 5.0;
       },
       "temperature_bounds", 30, 12, "above the higher of the melt and barrel temperatures"},
      {"flow at its bracket's resolution",
       [](CaseResult& c, double) {
         c.flowResolution = 2e-6;
         c.exitPressureMiss = -0.7;
         c.marches = kFlowIterationLimit + 1;
       },
       "flow_resolution", 0, 0, "the flow is known to 2e-06 cm3/s per cm"},
  };
  for (const Wrong& w : cases) {
    CaseResult c = Case(1);
    w.change(c, scale);
    c.warnings = CheckCase(c, DefaultInputs(), testing_files::Standard<CheckSettings>());
    if (w.code == nullptr) {
      EXPECT_TRUE(c.warnings.empty()) << w.name << ": " << Messages(c.warnings);
      continue;
    }
    ASSERT_EQ(c.warnings.size(), 1u) << w.name << ": " << Messages(c.warnings);
    const CaseWarning& found = c.warnings[0];
    EXPECT_EQ(found.code, w.code) << w.name;
    EXPECT_EQ(found.station, w.station) << w.name;
    EXPECT_EQ(found.node, w.node) << w.name;
    EXPECT_NE(found.message.find(w.messagePart), std::string::npos)
        << w.name << ": " << found.message;
    EXPECT_EQ(found.serious, IsSeriousCode(w.code)) << w.name;
    EXPECT_EQ(HasSeriousWarning(c), found.serious) << w.name;
  }
  EXPECT_TRUE(IsSeriousCode("back_flow"));
  EXPECT_TRUE(IsSeriousCode("temperature_bounds"));
  EXPECT_FALSE(IsSeriousCode("flow_resolution"));
}

// A Newtonian melt pushed back by the back pressure: the march runs against
// the flow near the flight and its temperatures grow without bound, a result
// that the run reports as complete.
TEST(Checks, BackFlowAndItsImpossibleTemperatures) {
  CalculationInputs in = DefaultInputs();
  in.viscosity = {-2.302585093, 0, 0, 0, 0, 0};
  in.clearance = 0.02;
  in.backPressure = 300.0;
  in.meltTemp = 200.0;
  in.barrelTemp = 200.0;
  CalculationOptions options = testing_files::Standard<CalculationOptions>();
  options.maxMarches = 100;
  CalculationResult result = Calculate(in, options);
  ASSERT_TRUE(result.cases[0].converged) << result.cases[0].detail;
  EXPECT_GT(result.cases[0].maxTemp, 1e6);
  ApplyChecks(result, in, testing_files::Standard<CheckSettings>());
  const std::vector<CaseWarning>& w = result.cases[0].warnings;
  const std::vector<CaseWarning> back = WithCode(w, "back_flow");
  ASSERT_EQ(back.size(), 1u) << Messages(w);
  EXPECT_EQ(back[0].station, 1);
  EXPECT_GE(back[0].node, 2);
  const std::vector<CaseWarning> bounds = WithCode(w, "temperature_bounds");
  ASSERT_EQ(bounds.size(), 2u) << Messages(w);  // below the lower, above the higher
  for (const CaseWarning& b : bounds) {
    EXPECT_NE(b.message.find("orders of magnitude"), std::string::npos) << b.message;
    EXPECT_TRUE(b.serious);
  }
  EXPECT_TRUE(HasSeriousWarning(result.cases[0]));
}

// Temperature rows along the land: an odd-even zigzag that dies out before
// the exit counts when it moves the highest or lowest temperature by more
// than a degree.
struct RowCase {
  const char* name;
  double (*temperature)(int station);  // 1-based
  const char* which;                   // "highest" or "lowest"; nullptr: no warning
  int firstStation;
};

void PrintTo(const RowCase& r, std::ostream* os) {
  *os << r.name;
}

class DecayingOscillation : public ::testing::TestWithParam<RowCase> {};

TEST_P(DecayingOscillation, CountsWhenItMovesAnExtreme) {
  const RowCase& r = GetParam();
  StationProfiles p;
  p.nodes = {1, 2};
  p.temperature.resize(2);
  for (int i = 1; i <= 41; ++i) {
    p.x.push_back(0.1 * (i - 1));
    p.pressure.push_back(2.0 * (i - 1));
    p.temperature[0].push_back(175.0);  // the flight, held
    p.temperature[1].push_back(r.temperature(i));
  }
  const std::vector<CaseWarning> w = CheckProfiles(p);
  if (r.which == nullptr) {
    EXPECT_TRUE(w.empty()) << Messages(w);
    return;
  }
  ASSERT_EQ(w.size(), 1u) << Messages(w);
  EXPECT_EQ(w[0].code, "oscillation");
  EXPECT_FALSE(w[0].serious) << "an oscillation qualifies a result";
  EXPECT_EQ(w[0].node, 2);
  EXPECT_EQ(w[0].station, r.firstStation);
  EXPECT_NE(w[0].message.find("dies out before the land exit"), std::string::npos) << w[0].message;
  EXPECT_NE(w[0].message.find(std::string("the ") + r.which + " temperature"), std::string::npos)
      << w[0].message;
}

double Zigzag(int i, double size) {
  return (i % 2 ? -1.0 : 1.0) * size * std::pow(0.8, i);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DecayingOscillation,
    ::testing::Values(
        RowCase{"CoolingWithRingingOnTop",
                [](int i) { return 200.0 - 20.0 * (1.0 - std::exp(-i / 5.0)) + Zigzag(i, 8.0); },
                "highest", 2},
        RowCase{"HeatingWithRingingBelow",
                [](int i) { return 150.0 + 20.0 * (1.0 - std::exp(-i / 5.0)) - Zigzag(i, 8.0); },
                "lowest", 2},
        // The same ringing, too small to move an extreme by a degree.
        RowCase{"SmallRinging",
                [](int i) { return 200.0 - 20.0 * (1.0 - std::exp(-i / 5.0)) + Zigzag(i, 1.0); },
                nullptr, 0},
        // A peak along the land is no zigzag, however sharp.
        RowCase{"SmoothPeak",
                [](int i) { return 180.0 + 10.0 * std::exp(-std::pow((i - 20) / 3.0, 2)); },
                nullptr, 0}),
    [](const ::testing::TestParamInfo<RowCase>& p) { return p.param.name; });

// --- verify ----------------------------------------------------------------

TEST(Verify, ClosedFormChecksOfTheStandardMethod) {
  const std::vector<VerifyCheck> checks = ClosedFormChecks(Method::Standard);
  const std::vector<VerifyRow> rows = RunVerifyChecks(checks);
  ASSERT_EQ(rows.size(), checks.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const VerifyRow& r = rows[k];
    EXPECT_GT(r.threshold, 0.0);
    const bool order = checks[k].quantity == VerifyQuantity::StripOrderCase1 ||
                       checks[k].quantity == VerifyQuantity::StripOrderCase2;
    // Closed-form values within the method's tolerances; orders within a tenth.
    EXPECT_LE(r.threshold, order ? 0.1 : 3e-3) << r.name;
    if (r.claimed) {
      EXPECT_TRUE(r.pass) << r.name << ": expected " << r.expected << ", obtained " << r.obtained
                          << " (" << r.note << ")";
    }
  }
  // Net reverse flow is beyond the standard method: its leakage-flow search
  // never gets there. The row says so instead of passing.
  const VerifyRow& reverse = rows[5];
  ASSERT_NE(reverse.name.find("net reverse flow"), std::string::npos) << reverse.name;
  EXPECT_LT(reverse.expected, 0.0);
  EXPECT_FALSE(reverse.claimed);
  EXPECT_FALSE(reverse.pass);
  EXPECT_EQ(FailedCount(rows), 0);
  EXPECT_EQ(LimitationCount(rows), 1);
  const std::string table = VerifyTable(rows, Method::Standard);
  EXPECT_NE(table.find("LIMIT\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\nall checks the standard method claims pass\n1 check fails beyond"),
            std::string::npos)
      << table;
}

TEST(Verify, TheNewtonianBackPressuresGiveBackFlowAndReverseFlow) {
  // q = V H / 2 - H^3 dP / (12 eta L): the fifth check leaves q = V H / 4
  // (back flow at the flight below V H / 3), the sixth q = -V H / 10.
  const std::vector<VerifyCheck> checks = ClosedFormChecks(Method::Standard);
  const double drag = checks[0].expected;  // no back pressure: V H / 2
  EXPECT_NEAR(checks[4].expected / drag, 0.5, 1e-12);
  EXPECT_NEAR(checks[5].expected / drag, -0.2, 1e-12);
  for (const Method m : {Method::Standard, Method::Accurate}) {
    for (const VerifyCheck& c : ClosedFormChecks(m)) {
      EXPECT_EQ(c.method, m);
      // Every check the accurate method claims; the standard one not back flow.
      EXPECT_EQ(c.claimed, m == Method::Accurate || c.expected > 2.0 * drag / 3.0 ||
                               c.quantity != VerifyQuantity::LeakageFlowCase1)
          << c.name;
    }
  }
}

TEST(Verify, AWrongExpectationFails) {
  // Every check the method claims, given an expectation just beyond its
  // threshold on either side.
  for (const VerifyCheck& check : ClosedFormChecks(Method::Standard)) {
    if (!check.claimed) {
      continue;
    }
    const VerifyRow right = RunVerifyCheck(check);
    for (const double side : {-1.0, 1.0}) {
      VerifyCheck wrong = check;
      wrong.expected = check.expected * (1.0 + side * 2.0 * check.threshold);
      const VerifyRow row = RunVerifyCheck(wrong);
      EXPECT_FALSE(row.pass) << check.name << ", side " << side;
      EXPECT_GT(std::fabs(row.difference), check.threshold) << check.name;

      const std::string table = VerifyTable({right, row});
      EXPECT_NE(table.find("FAIL\n"), std::string::npos) << table;
      EXPECT_TRUE(table.ends_with("\n1 of 2 checks failed\n")) << table;
    }
  }
}

TEST(Verify, ACalculationThatDoesNotCompleteFails) {
  VerifyCheck check = ClosedFormChecks(Method::Standard).front();
  check.inputs.clearance = 0.0;  // no clearance, no flow: the calculation faults
  const VerifyRow row = RunVerifyCheck(check);
  EXPECT_FALSE(row.pass);
  EXPECT_TRUE(std::isnan(row.obtained));
  EXPECT_FALSE(row.note.empty());
  EXPECT_EQ(FailedCount({row}), 1);
}

// --- manufactured solutions ------------------------------------------------

// With a Newtonian melt the manufactured flow is known in closed form whatever
// the temperature: u = (tau_w y + G y^2 / 2) / eta with G = 12 eta (V H / 2 -
// q) / H^3, and the heat source is what makes T* solve the energy equation.
TEST(ManufacturedSolution, NewtonianFlowAndSourceInClosedForm) {
  CalculationInputs in = ManufacturedBaseInputs();
  const double eta = 0.5;
  in.viscosity = {std::log(eta), 0, 0, 0, 0, 0};
  const double h = in.clearance;
  const double v = std::numbers::pi * in.screwSpeed * in.barrelDiameter / 60.0;
  // T* - T0 = A s(x) sin^2(pi y / H): s(x) = sin(pi x / 2L) rising to the
  // exit, or sin^2(pi x / L), back to T0 and flat at both ends.
  struct Shape {
    ManufacturedShape shape;
    double (*along)(double x, double l);
    double (*slope)(double x, double l);
  };
  const Shape shapes[] = {
      {ManufacturedShape::RisingToExit,
       [](double x, double l) { return std::sin(std::numbers::pi * x / (2.0 * l)); },
       [](double x, double l) {
         return std::numbers::pi / (2.0 * l) * std::cos(std::numbers::pi * x / (2.0 * l));
       }},
      {ManufacturedShape::BackToMeltAtExit,
       [](double x, double l) { return std::pow(std::sin(std::numbers::pi * x / l), 2); },
       [](double x, double l) {
         return std::numbers::pi / l * std::sin(2.0 * std::numbers::pi * x / l);
       }},
  };
  for (const Shape& shape : shapes) {
    for (const double fraction : {0.42, 0.12, -0.1}) {
      const double q = fraction * v * h;
      const double amplitude = 20.0;
      const ManufacturedSolution m(in, q, amplitude, shape.shape);
      const double l = m.LandLength();
      const double gradient = 12.0 * eta * (v * h / 2.0 - q) / (h * h * h);
      EXPECT_NEAR(m.Inputs().backPressure, gradient * l / 1000.0, 1e-9 * gradient * l / 1000.0)
          << fraction;
      EXPECT_EQ(m.Inputs().barrelTemp, in.meltTemp);
      for (const double x : {0.0, 0.3 * l, l}) {
        const ManufacturedProfile& p = m.ProfileAt(x);
        EXPECT_NEAR(p.gradient, gradient, 1e-9 * gradient) << fraction;
        const double wallStress = eta * v / h - gradient * h / 2.0;
        EXPECT_NEAR(p.wallStress, wallStress, 1e-9 * std::fabs(gradient * h)) << fraction;
        for (const double y : {0.0, 0.1 * h, 0.5 * h, 0.93 * h, h}) {
          const double u = (wallStress * y + gradient * y * y / 2.0) / eta;
          EXPECT_NEAR(m.Velocity(x, y), u, 1e-9 * v) << fraction << " at " << x << ", " << y;
          const double rate = (wallStress + gradient * y) / eta;
          EXPECT_NEAR(m.ShearRate(x, y), rate, 1e-9 * v / h);
          // rho Cp u dT/dx - k d2T/dy2 - J eta g^2 with T* = T0 + A s(x) sin^2(pi y / H).
          const double b = std::numbers::pi / h;
          const double dTdx = amplitude * shape.slope(x, l) * std::pow(std::sin(b * y), 2);
          const double d2Tdy2 = amplitude * shape.along(x, l) * 2.0 * b * b * std::cos(2.0 * b * y);
          const double source = in.meltDensity * in.specificHeat * u * dTdx -
                                in.conductivity * d2Tdy2 - kHeatEquivalent * eta * rate * rate;
          EXPECT_NEAR(m.HeatSource(true, x, y), source,
                      1e-9 * std::fabs(in.conductivity * d2Tdy2) + 1e-9);
        }
      }
      // The walls of both cases and the entry.
      for (const double y : {0.0, 0.37 * h, h}) {
        EXPECT_EQ(m.Temperature(0.0, y), in.meltTemp);
      }
      EXPECT_NEAR(m.Temperature(l, h), in.meltTemp, 1e-12);
      EXPECT_NEAR(m.Temperature(l, h / 2.0), in.meltTemp + amplitude * shape.along(l, l), 1e-12);
      EXPECT_NEAR(m.Temperature(0.5 * l, h / 2.0),
                  in.meltTemp + amplitude * shape.along(0.5 * l, l), 1e-12);
      if (shape.shape == ManufacturedShape::BackToMeltAtExit) {
        // The melt that flows back enters at the exit at T0, and T* meets it.
        EXPECT_NEAR(m.ExitMixingCupTemp(), in.meltTemp, 1e-9);
        EXPECT_NEAR(m.Temperature(l, h / 2.0), in.meltTemp, 1e-12);
      }
    }
  }
}

// The default material: the flow meets the barrel speed and the chosen
// leakage flow, and the back-flow problem has its back flow.
TEST(ManufacturedSolution, ShearThinningFlowMeetsItsConditions) {
  const CalculationInputs in = ManufacturedBaseInputs();
  const double h = in.clearance;
  const double v = std::numbers::pi * in.screwSpeed * in.barrelDiameter / 60.0;
  for (const ManufacturedFlow flow : {ManufacturedFlow::Forward, ManufacturedFlow::BackAtFlight}) {
    const double q = ManufacturedLeakageFraction(flow) * v * h;
    const ManufacturedSolution m(in, q, 20.0);
    const bool back = flow == ManufacturedFlow::BackAtFlight;
    EXPECT_GT(m.Inputs().backPressure, 0.0);
    for (const double x : {0.0, 0.5 * m.LandLength(), m.LandLength()}) {
      EXPECT_NEAR(m.Velocity(x, h), v, 1e-10 * v);
      // The flow by the trapezoid rule on 2000 strips, second order: within
      // 1e-6 of the drag flow V H.
      double flowThrough = 0.0;
      constexpr int kStrips = 2000;
      for (int k = 0; k < kStrips; ++k) {
        flowThrough += 0.5 *
                       (m.Velocity(x, h * k / kStrips) + m.Velocity(x, h * (k + 1) / kStrips)) * h /
                       kStrips;
      }
      EXPECT_NEAR(flowThrough, q, 1e-6 * v * h);
      EXPECT_EQ(m.ProfileAt(x).wallStress < 0.0, back) << x;
      EXPECT_EQ(m.Velocity(x, 0.05 * h) < 0.0, back) << x;
    }
  }
}

// The standard method against the forward-flow problem: first order along the
// land, second across the clearance, and refined to the exact values; the
// back-flow problem is beyond it and is reported as such. About 20 s.
TEST(Verify, ManufacturedSolutionsOfTheStandardMethod) {
  const std::vector<VerifyRow> forward =
      ManufacturedRows(Method::Standard, ManufacturedFlow::Forward);
  ASSERT_EQ(forward.size(), 12u);
  for (const VerifyRow& r : forward) {
    EXPECT_TRUE(r.claimed) << r.name;
    EXPECT_TRUE(r.pass) << r.name << ": expected " << r.expected << ", obtained " << r.obtained
                        << " (" << r.note << ")";
    if (r.unit == "-") {
      EXPECT_NEAR(r.obtained, r.expected, 0.1 * r.expected) << r.name;
    }
  }
  EXPECT_EQ(forward[0].expected, 1.0);  // along the land
  EXPECT_EQ(forward[1].expected, 2.0);  // across the clearance

  const std::vector<VerifyRow> back =
      ManufacturedRows(Method::Standard, ManufacturedFlow::BackAtFlight);
  for (const VerifyRow& r : back) {
    EXPECT_FALSE(r.claimed) << r.name;
  }
  EXPECT_EQ(FailedCount(back), 0);
}

// The accurate method claims everything verify runs, back flow included: every
// row passes (so `flightleak verify --method accurate` exits 0), and each
// observed order is at least 1.8 both ways. About a minute.
TEST(Verify, ManufacturedSolutionsOfTheAccurateMethodAndEveryOtherCheck) {
  const std::vector<VerifyRow> rows = RunVerification(Method::Accurate);
  ASSERT_EQ(rows.size(), ClosedFormChecks(Method::Accurate).size() + 24u);
  for (const VerifyRow& r : rows) {
    EXPECT_TRUE(r.claimed) << r.name;
    EXPECT_TRUE(r.pass) << r.name << ": expected " << r.expected << ", obtained " << r.obtained
                        << " (" << r.note << ")";
    if (r.name.find(": order ") != std::string::npos) {
      EXPECT_GE(r.obtained, 1.8) << r.name;
      EXPECT_LE(r.obtained, 2.5) << r.name;
    }
  }
  EXPECT_EQ(FailedCount(rows), 0);
  EXPECT_EQ(LimitationCount(rows), 0);
}

// The helical model's manufactured flow meets its conditions at the barrel
// (u = V sin(theta), w = V cos(theta)), carries the chosen flow across the
// land, and for a Newtonian melt the closed forms across the land and along
// the flight.
TEST(HelicalManufacturedSolution, FlowMeetsItsConditions) {
  for (const bool newtonian : {false, true}) {
    CalculationInputs in = ManufacturedBaseInputs();
    in.downChannelGradient = kManufacturedAlongGradient;
    if (newtonian) in.viscosity = {std::log(0.1), 0.0, 0.0, 0.0, 0.0, 0.0};
    const double h = in.clearance;
    const double v = std::numbers::pi * in.screwSpeed * in.barrelDiameter / 60.0;
    const double theta = in.helixAngle * std::numbers::pi / 180.0;
    const double vn = v * std::sin(theta), vs = v * std::cos(theta);
    for (const ManufacturedFlow flow :
         {ManufacturedFlow::Forward, ManufacturedFlow::BackAtFlight}) {
      const double q = ManufacturedLeakageFraction(flow) * vn * h;
      const HelicalManufacturedSolution m(in, q, 20.0);
      const std::string what = std::string(newtonian ? "Newtonian " : "") +
                               (flow == ManufacturedFlow::Forward ? "forward" : "back flow");
      for (const double n : {0.0, 0.5 * m.LandLength(), m.LandLength()}) {
        EXPECT_NEAR(m.AcrossVelocity(n, h), vn, 1e-10 * v) << what;
        EXPECT_NEAR(m.AlongVelocity(n, h), vs, 1e-10 * v) << what;
        double across = 0.0;
        constexpr int kStrips = 2000;
        for (int k = 0; k < kStrips; ++k) {
          across +=
              0.5 *
              (m.AcrossVelocity(n, h * k / kStrips) + m.AcrossVelocity(n, h * (k + 1) / kStrips)) *
              h / kStrips;
        }
        EXPECT_NEAR(across, q, 1e-6 * v * h) << what;
        EXPECT_EQ(m.AcrossVelocity(n, 0.05 * h) < 0.0, flow == ManufacturedFlow::BackAtFlight)
            << what;
      }
      if (newtonian) {
        // The Newtonian closed forms, whatever the temperature.
        const double gs = kManufacturedAlongGradient * 1000.0;
        EXPECT_NEAR(m.AlongFlightFlow(), vs * h / 2.0 - h * h * h * gs / (12.0 * 0.1),
                    1e-10 * v * h)
            << what;
        const double dp = 12.0 * 0.1 * (vn * h / 2.0 - q) / (h * h * h) * in.flightWidth;
        EXPECT_NEAR(m.Inputs().backPressure * 1000.0, dp, 1e-9 * dp) << what;
      }
    }
  }
}

// The accurate method on the helical model's manufactured problems, forward
// and with back flow at the flight: every row passes (the observed order 1.8
// to 2.5 in each direction, for the leakage flow, the exit mixing-cup
// temperature and the along-flight flow), as `flightleak verify --model
// helical` runs them. About ten seconds.
TEST(Verify, ManufacturedSolutionsOfTheHelicalModel) {
  const std::vector<VerifyRow> rows = RunVerification(Method::Accurate, ClearanceModel::Helical);
  ASSERT_EQ(rows.size(), 36u);
  for (const VerifyRow& r : rows) {
    EXPECT_TRUE(r.claimed) << r.name;
    EXPECT_TRUE(r.pass) << r.name << ": expected " << r.expected << ", obtained " << r.obtained
                        << " (" << r.note << ")";
    if (r.name.find(": order ") != std::string::npos) {
      EXPECT_GE(r.obtained, 1.8) << r.name;
      EXPECT_LE(r.obtained, 2.5) << r.name;
    }
  }
  EXPECT_EQ(FailedCount(rows), 0);
}

}  // namespace
}  // namespace flightleak
