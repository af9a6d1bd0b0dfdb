// Whole runs through the run command: the reports against reference files,
// what the user sees on every way a run can end, the state of the results
// file after each, and physical checks of the calculated flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "TestFiles.h"
#include "base/InputNames.h"
#include "base/InputReading.h"
#include "report/ResultsFileReader.h"
#include "run/ResultJson.h"
#include "run/ResultJsonReader.h"
#include "run/RunCommand.h"
#include "run/RunFinish.h"
#include "run/RunInputs.h"
#include "solver/Geometry.h"
#include "solver/Method.h"

namespace flightleak {
namespace {

namespace fs = std::filesystem;
using namespace testing_files;

// Records what a person would have seen, in order.
class RecordingView : public RunView {
 public:
  std::vector<std::string> events;

  void ShowMessage(const std::string& text) override { events.push_back("message: " + text); }
  void ShowError(const std::string& text) override { events.push_back("error: " + text); }
};

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::size_t FieldIndex(const std::string& option) {
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    if (option == kInputFields[k].option) {
      return k;
    }
  }
  ADD_FAILURE() << "no input " << option;
  return 0;
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = FreshTestFolder("flightleak-run"); }
  void TearDown() override { fs::remove_all(dir_); }

  RunRequest Request(const std::map<std::string, std::string>& overrides = {}) const {
    RunRequest request = DefaultRunRequest();
    request.method = Method::Standard;  // the reference reports' method
    request.resultFileName = (dir_ / "result.txt").string();
    for (const auto& [option, text] : overrides) {
      request.inputTexts[FieldIndex(option)] = text;
    }
    return request;
  }

  fs::path ResultPath() const { return dir_ / "result.txt"; }

  fs::path dir_;
};

// --- Reference reports --------------------------------------------------------

struct ReferenceCase {
  const char* file;
  std::map<std::string, std::string> inputs;
};

class ReferenceReport : public RunTest, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReferenceReport, MatchesByteForByte) {
  RecordingView view;
  const RunResult result = RunCalculation(Request(GetParam().inputs), view);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.detail;
  const std::string expected = ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / GetParam().file);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadFile(ResultPath()), expected);
  EXPECT_TRUE(view.events.empty()) << "a whole run shows no message";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReferenceReport,
    ::testing::Values(ReferenceCase{"report_default.txt", {}},
                      ReferenceCase{"report_bp200.txt", {{"back-pressure", "200"}}},
                      ReferenceCase{"report_h0005.txt", {{"clearance", "0.005"}}},
                      ReferenceCase{"report_h005.txt", {{"clearance", "0.05"}}},
                      ReferenceCase{"report_n160.txt", {{"screw-speed", "160"}}},
                      ReferenceCase{"report_tb150.txt", {{"barrel-temp", "150"}}}),
    [](const auto& p) {
      std::string name = p.param.file;
      name = name.substr(7, name.size() - 11);
      return name;
    });

// --- The result as data -------------------------------------------------------

TEST_F(RunTest, RepeatedRunsAreIdenticalAndTablesAreComplete) {
  RecordingView view;
  const RunResult first = RunCalculation(Request({{"back-pressure", "50"}}), view);
  const std::string firstFile = ReadFile(ResultPath());
  const RunResult second = RunCalculation(Request({{"back-pressure", "50"}}), view);
  ASSERT_EQ(first.outcome, Outcome::Completed);
  ASSERT_EQ(second.outcome, Outcome::Completed);
  EXPECT_EQ(ReadFile(ResultPath()), firstFile);
  EXPECT_EQ(LineCount(firstFile), 19u + 50u + 50u);
  ASSERT_EQ(first.cases.size(), 2u);

  for (std::size_t k = 0; k < 2; ++k) {
    const CaseResult& a = first.cases[k];
    const CaseResult& b = second.cases[k];
    EXPECT_EQ(a.adiabatic, k == 0);
    EXPECT_TRUE(a.converged);
    EXPECT_GE(a.marches, 1);
    EXPECT_LE(a.marches, 21);
    EXPECT_EQ(a.leakageFlow, b.leakageFlow);
    EXPECT_EQ(a.temperature, b.temperature);
    EXPECT_EQ(a.velocity, b.velocity);

    // The exit column repeats the profiles solved at the last station.
    for (int j = 1; j <= kMaxNodes; ++j) {
      EXPECT_EQ(a.velocity(j, 41), a.velocity(j, 40));
      EXPECT_EQ(a.shearRate(j, 41), a.shearRate(j, 40));
      EXPECT_EQ(a.viscosity(j, 41), a.viscosity(j, 40));
    }
    // Positions are accumulated by repeated addition of the step.
    const double stepX = a.stationX[2];
    double x = 0.0;
    for (int i = 1; i <= 41; ++i) {
      EXPECT_EQ(a.stationX[i], x) << "station " << i;
      x = static_cast<double>(static_cast<long double>(x) + stepX);
    }
    EXPECT_EQ(a.stationPressure[1], 0.0);
    // The exit pressure meets the back pressure within 500 gf/cm2.
    EXPECT_LE(std::fabs(a.stationPressure[41] * 1000.0 - 50000.0), 500.0 + 1e-6);
    // The flight is at rest; the barrel moves at the barrel speed.
    EXPECT_EQ(a.velocity(1, 20), 0.0);
  }
  // Case 2 holds the flight at the barrel temperature from the second station on.
  EXPECT_EQ(first.cases[1].temperature(1, 2), 180.0);
  EXPECT_EQ(first.cases[1].temperature(1, 41), 180.0);
  EXPECT_GT(first.work.viscosityEvaluations, 0);
  EXPECT_EQ(first.work.linearSolves, 40LL * (first.cases[0].marches + first.cases[1].marches));
}

// The accurate method writes the same results file, case by case, from the
// tables at the report's stations and nodes; its flows are those of
// Calculate with the same method, bit for bit.
// The accurate method's report is the standard one's format with one line
// more, after the inputs, naming the method; the reader reads it back.
TEST_F(RunTest, AccurateMethodWritesTheSameReportFormat) {
  RecordingView view;
  const RunResult standard = RunCalculation(Request(), view);
  const std::string standardFile = ReadFile(ResultPath());
  RunRequest request = Request();
  request.method = Method::Accurate;
  const RunResult accurate = RunCalculation(request, view);
  const std::string accurateFile = ReadFile(ResultPath());
  ASSERT_EQ(accurate.outcome, Outcome::Completed) << accurate.detail;
  ASSERT_EQ(standard.outcome, Outcome::Completed);
  EXPECT_TRUE(view.events.empty());
  EXPECT_EQ(LineCount(accurateFile), LineCount(standardFile) + 1);
  // The input section (19 lines) is the same, the accurate one's followed by
  // the method's line; the cases differ.
  const auto lines = [](const std::string& text, int count) {
    std::size_t at = 0;
    for (int line = 0; line < count && at != std::string::npos; ++line) {
      at = text.find("\r\n", at);
      at = at == std::string::npos ? at : at + 2;
    }
    return text.substr(0, at);
  };
  EXPECT_EQ(lines(accurateFile, 20),
            lines(standardFile, 19) + std::string(kMethodLabel) + "accurate\r\n");
  EXPECT_EQ(standardFile.find("Calculation Method"), std::string::npos);
  EXPECT_NE(accurateFile, standardFile);
  EXPECT_EQ(ParseResultsFile(accurateFile).method, "accurate");
  EXPECT_EQ(ParseResultsFile(standardFile).method, "");

  CalculationOptions options;
  options.method = Method::Accurate;
  const CalculationResult direct = Calculate(accurate.inputs, options);
  ASSERT_EQ(accurate.cases.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(accurate.cases[k].leakageFlow, direct.cases[k].leakageFlow) << k;
    EXPECT_EQ(accurate.cases[k].temperature, direct.cases[k].temperature) << k;
  }
  EXPECT_NEAR(accurate.cases[0].leakageFlow, 0.3348286, 2e-4 * 0.3348286);
  EXPECT_NEAR(accurate.cases[1].leakageFlow, 0.3149018, 2e-4 * 0.3149018);
}

// A completed run whose case carries a serious warning is not a good result
// to a script that reads only the exit status; other warnings leave it 0.
TEST(RunExitStatus, SeriousWarningsMakeACompletedRunUntrusted) {
  struct Case {
    Outcome outcome;
    std::vector<CaseWarning> warnings;
    int status;
  };
  const CaseWarning serious{"back_flow", "melt flows back", 3, 2, true};
  const CaseWarning mild{"oscillation", "zigzag", 2, 1, false};
  const std::vector<Case> cases = {
      {Outcome::Completed, {}, 0},
      {Outcome::Completed, {mild}, 0},
      {Outcome::Completed, {mild, serious}, kUntrustedResultStatus},
      {Outcome::NotConverged, {serious}, 4},
      {Outcome::Fault, {serious}, 5},
      {Outcome::OutsideModel, {}, 4},
  };
  for (const Case& c : cases) {
    RunResult result;
    result.outcome = c.outcome;
    result.cases.resize(2);
    result.cases[1].warnings = c.warnings;
    EXPECT_EQ(RunExitStatus(result), c.status) << OutcomeName(c.outcome);
  }
}

// With a Newtonian melt the flow is the drag flow less the pressure flow
// between parallel plates, whatever the temperatures do.
TEST_F(RunTest, NewtonianMeltGivesTheParallelPlateFlow) {
  const double eta = 0.03;  // gf.s/cm2
  const double backPressure = 50.0;
  std::map<std::string, std::string> inputs = {
      {"a0", std::to_string(std::log(eta))},
      {"a1", "0"},
      {"a11", "0"},
      {"a2", "0"},
      {"a22", "0"},
      {"a12", "0"},
      {"back-pressure", "50"},
  };
  RecordingView view;
  const RunResult hot = RunCalculation(Request(inputs), view);
  ASSERT_EQ(hot.outcome, Outcome::Completed) << hot.detail;
  inputs["barrel-temp"] = "220";
  inputs["melt-temp"] = "240";
  const RunResult cold = RunCalculation(Request(inputs), view);
  ASSERT_EQ(cold.outcome, Outcome::Completed) << cold.detail;

  const double etaStored = std::exp(std::stod(std::to_string(std::log(eta))));
  const double d = 15.0, h = 0.01, n = 80.0;
  const double landLength = 1.43 / std::sin(0.30817278602463877);
  const double v = std::numbers::pi * n * d / 60.0;
  const double dp = backPressure * 1000.0;
  const double exact = v * h / 2.0 - h * h * h * dp / (12.0 * etaStored * landLength);
  // The flow is matched to 1e-3 at every station and the exit pressure to
  // 500 gf/cm2, which is worth this much flow.
  const double tolerance = 1e-3 * exact + h * h * h * 500.0 / (12.0 * etaStored * landLength);
  for (const RunResult* r : {&hot, &cold}) {
    for (const CaseResult& c : r->cases) {
      EXPECT_NEAR(c.leakageFlow, exact, tolerance);
    }
  }
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(hot.cases[k].leakageFlow, cold.cases[k].leakageFlow)
        << "temperature must not change a Newtonian flow";
    EXPECT_EQ(hot.cases[k].stationPressure, cold.cases[k].stationPressure);
    EXPECT_NE(hot.cases[k].temperature, cold.cases[k].temperature);
  }
}

// --- How runs end -------------------------------------------------------------

TEST_F(RunTest, BadInputChangesNothing) {
  const std::string before = "an earlier report\r\n";
  std::ofstream(ResultPath(), std::ios::binary) << before;
  for (const std::size_t field : {0u, 6u, 15u}) {
    RunRequest request = Request();
    request.inputTexts[field] = "1,000.0";
    request.inputTexts[field == 0 ? 1 : 0] = "15..0";  // a second bad text: still one message
    RecordingView view;
    const RunResult result = RunCalculation(request, view);
    EXPECT_EQ(result.outcome, Outcome::InputRejected);
    EXPECT_EQ(ExitStatus(result.outcome), 2);
    EXPECT_EQ(
        view.events,
        (std::vector<std::string>{"message: Input data is not proper, change and try again!"}));
    EXPECT_EQ(ReadFile(ResultPath()), before);
  }
}

TEST_F(RunTest, UnopenableFileStopsBeforeAnyCalculation) {
  for (const std::string& name :
       {(dir_ / "missing" / "result.txt").string(), std::string(), dir_.string()}) {
    RunRequest request = Request();
    request.resultFileName = name;
    RecordingView view;
    const RunResult result = RunCalculation(request, view);
    EXPECT_EQ(result.outcome, Outcome::FileNotOpened) << name;
    EXPECT_EQ(ExitStatus(result.outcome), 3);
    EXPECT_TRUE(result.cases.empty());
    EXPECT_EQ(result.work.viscosityEvaluations, 0);
    EXPECT_EQ(view.events, (std::vector<std::string>{"message: File can not open!"})) << name;
  }
}

// A name longer than a file name may be is refused, never cut to the name of
// another file; 255 bytes are a name like any other.
TEST_F(RunTest, LongFileNameIsRefusedNotCut) {
  const fs::path sub = dir_ / "sub";
  fs::create_directories(sub / "d");
  // The names are relative to the current folder, as the window's are.
  struct CurrentFolder {
    explicit CurrentFolder(const fs::path& folder) : old(fs::current_path()) {
      fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(old); }
    fs::path old;
  };
  const CurrentFolder inSub(sub);
  struct Case {
    std::string name;
    Outcome outcome;
  };
  const Case cases[] = {{std::string(255, 'r'), Outcome::Completed},
                        {std::string(256, 'r'), Outcome::FileNotOpened},
                        {"d/" + std::string(254, 'r'), Outcome::FileNotOpened}};
  for (const Case& c : cases) {
    RunRequest request = Request();
    request.resultFileName = c.name;
    RecordingView view;
    const RunResult result = RunCalculation(request, view);
    EXPECT_EQ(result.outcome, c.outcome) << c.name.size();
    EXPECT_EQ(result.resultFileName, c.name);
    if (c.outcome == Outcome::FileNotOpened) {
      EXPECT_EQ(view.events, (std::vector<std::string>{"message: File can not open!"}));
    }
  }
  EXPECT_EQ(FolderEntries(sub), (std::vector<std::string>{"d", std::string(255, 'r')}));
  EXPECT_TRUE(FolderEntries(sub / "d").empty());
}

struct FaultCase {
  const char* option;
  const char* text;
};

class FloatingPointFaultRun : public RunTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FloatingPointFaultRun, AbandonsTheRunAfterTheInputSection) {
  RecordingView view;
  const RunResult result = RunCalculation(Request({{GetParam().option, GetParam().text}}), view);
  EXPECT_EQ(result.outcome, Outcome::Fault);
  EXPECT_EQ(ExitStatus(result.outcome), 5);
  ASSERT_EQ(view.events.size(), 1u) << "no refresh and no finish dialog";
  EXPECT_EQ(view.events[0].rfind("error: ", 0), 0u) << view.events[0];
  EXPECT_NE(result.detail.find(" in "), std::string::npos) << "names the step: " << result.detail;
  const std::string file = ReadFile(ResultPath());
  EXPECT_EQ(LineCount(file), 19u);
  EXPECT_EQ(file.find("INF"), std::string::npos);
  EXPECT_EQ(file.find("NAN"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    ZeroInputs, FloatingPointFaultRun,
    ::testing::Values(FaultCase{"clearance", "0"}, FaultCase{"screw-speed", "0"},
                      FaultCase{"barrel-diameter", "0"}, FaultCase{"conductivity", "0"},
                      FaultCase{"screw-speed", "-80"}, FaultCase{"a0", "1E300"}),
    [](const auto& p) {
      std::string name = p.param.option;
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name + "_" + std::to_string(p.index);
    });

struct NotConvergedCase {
  const char* name;
  std::map<std::string, std::string> inputs;
  std::size_t casesWritten;
};

class NotConvergedRun : public RunTest, public ::testing::WithParamInterface<NotConvergedCase> {};

TEST_P(NotConvergedRun, ShowsTheMessageOnceAndKeepsWhatWasWritten) {
  RecordingView view;
  const RunResult result = RunCalculation(Request(GetParam().inputs), view);
  EXPECT_EQ(result.outcome, Outcome::NotConverged);
  EXPECT_EQ(ExitStatus(result.outcome), 4);
  EXPECT_EQ(view.events, (std::vector<std::string>{"message: This case does not CONVERGE!"}));
  ASSERT_EQ(result.cases.size(), GetParam().casesWritten + 1);
  EXPECT_FALSE(result.cases.back().converged);
  EXPECT_EQ(result.cases.back().marches, 21);
  EXPECT_EQ(LineCount(ReadFile(ResultPath())), 19u + 50u * GetParam().casesWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotConvergedRun,
    ::testing::Values(NotConvergedCase{"Case1", {{"back-pressure", "5000"}}, 0},
                      NotConvergedCase{"Case2", {{"clearance", "0.1"}, {"barrel-temp", "250"}}, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// With a narrow clearance and a cold barrel the wall-stress search of case 2
// keeps oscillating without ever meeting its tolerance; the run must still end.
TEST_F(RunTest, WallStressSearchThatNeverSettlesEndsTheCase) {
  RecordingView view;
  const RunResult result =
      RunCalculation(Request({{"clearance", "0.003"}, {"barrel-temp", "150"}}), view);
  EXPECT_EQ(result.outcome, Outcome::NotConverged);
  EXPECT_EQ(view.events, (std::vector<std::string>{"message: This case does not CONVERGE!"}));
  EXPECT_NE(result.detail.find("wall-stress"), std::string::npos) << result.detail;
  ASSERT_EQ(result.cases.size(), 2u);
  EXPECT_TRUE(result.cases[0].converged);
  EXPECT_EQ(LineCount(ReadFile(ResultPath())), 19u + 50u);
}

TEST_F(RunTest, SearchBoundEndsTheCaseLikeNonConvergence) {
  struct Bound {
    const char* name;
    SearchBounds bounds;
  };
  for (const Bound& b :
       {Bound{"node", {1, 2000, 2000, 100'000'000}}, Bound{"wall", {5000, 1, 2000, 100'000'000}},
        Bound{"gradient", {5000, 2000, 1, 100'000'000}},
        Bound{"budget", {5000, 2000, 2000, 1000}}}) {
    RunRequest request = Request({{"back-pressure", "100"}});
    request.bounds = b.bounds;
    RecordingView view;
    const RunResult result = RunCalculation(request, view);
    EXPECT_EQ(result.outcome, Outcome::NotConverged) << b.name;
    EXPECT_EQ(view.events, (std::vector<std::string>{"message: This case does not CONVERGE!"}))
        << b.name;
    EXPECT_NE(result.detail.find(b.name == std::string("budget") ? "budget" : b.name),
              std::string::npos)
        << result.detail;
    EXPECT_EQ(LineCount(ReadFile(ResultPath())), 19u) << b.name;
  }
}

TEST_F(RunTest, WriteFailureIsReportedAndNothingStaysOpen) {
  RunRequest request = Request();
  request.resultFileName = "/dev/full";
  RecordingView view;
  const RunResult result = RunCalculation(request, view);
  EXPECT_EQ(result.outcome, Outcome::WriteFailed);
  EXPECT_EQ(ExitStatus(result.outcome), 3);
  ASSERT_EQ(view.events.size(), 1u);
  EXPECT_EQ(view.events[0].rfind("error: ", 0), 0u);
  // The next run opens its file as usual.
  RecordingView next;
  EXPECT_EQ(RunCalculation(Request(), next).outcome, Outcome::Completed);
}

}  // namespace
}  // namespace flightleak

namespace flightleak {
namespace {

// Whether another program could lock the file now: F_OFD_GETLK through a
// description of our own, which conflicts with the run's lock even within
// this process.
bool HeldLocked(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// From the moment the file is created until its last section is written, the
// run holds it locked: no other run can slip its own sections in between.
TEST_F(RunTest, ResultsFileStaysLockedForTheWholeRun) {
  const RunRequest request = Request();
  std::atomic<bool> done{false};
  std::thread run([&] {
    RecordingView view;
    EXPECT_EQ(RunCalculation(request, view).outcome, Outcome::Completed);
    done.store(true);
  });
  const std::string lastLine = "Leakage Flow through Clearance";
  int lockedLooks = 0;
  int unlockedWhileIncomplete = 0;
  while (!done.load()) {
    std::this_thread::yield();
    if (!fs::exists(ResultPath()) || fs::file_size(ResultPath()) == 0) {
      continue;
    }
    const bool locked = HeldLocked(ResultPath());
    // Read after the look: an unlocked file must then be complete.
    const std::string text = ReadFile(ResultPath());
    const std::size_t first = text.find(lastLine);
    const bool complete =
        first != std::string::npos && text.find(lastLine, first + 1) != std::string::npos;
    if (locked) {
      ++lockedLooks;
    } else if (!complete) {
      ++unlockedWhileIncomplete;
    }
  }
  run.join();
  EXPECT_EQ(unlockedWhileIncomplete, 0);
  EXPECT_GT(lockedLooks, 0);
  EXPECT_FALSE(HeldLocked(ResultPath()));

  // A second run while another program holds the file is refused and
  // changes nothing.
  const std::string before = ReadFile(ResultPath());
  const int holder = ::open(ResultPath().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
  RecordingView view;
  EXPECT_EQ(RunCalculation(request, view).outcome, Outcome::FileNotOpened);
  ::close(holder);
  EXPECT_EQ(view.events, std::vector<std::string>{"message: File can not open!"});
  EXPECT_EQ(ReadFile(ResultPath()), before);
}

// A named pipe, with or without a reader, is refused at once.
TEST_F(RunTest, NamedPipeIsRefusedWithoutBlocking) {
  RunRequest request = Request();
  request.resultFileName = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(request.resultFileName.c_str(), 0600), 0);
  for (const bool withReader : {false, true}) {
    const int reader =
        withReader ? ::open(request.resultFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    RecordingView view;
    EXPECT_EQ(RunCalculation(request, view).outcome, Outcome::FileNotOpened) << withReader;
    EXPECT_EQ(view.events, std::vector<std::string>{"message: File can not open!"});
    if (reader >= 0) {
      ::close(reader);
    }
  }
}

// The command line refuses impossible inputs by the numbers the request read
// (a value given, else the text's); the run command itself keeps the
// calculation's own outcome for them, as the window sees it.
TEST_F(RunTest, ImpossibleInputsAreFoundBeforeTheRunWhichKeepsItsOutcome) {
  const struct {
    const char* option;
    const char* text;
    std::optional<double> value;
    const char* problem;  // part of PhysicalRequestProblem's message; nullptr for none
    Outcome runOutcome;   // of the run command itself
  } cases[] = {
      {"melt-density", "-0.5", std::nullopt, "the melt density is -0.5 g/cm3",
       Outcome::NotConverged},
      {"melt-density", "0.77", -0.77, "the melt density is -0.77 g/cm3", Outcome::NotConverged},
      {"melt-temp", "-300", std::nullopt, "above absolute zero", Outcome::NotConverged},
      {"conductivity", "-1", std::nullopt, "cannot be negative", Outcome::Completed},
      {"clearance", "0", std::nullopt, "a clearance must be above zero", Outcome::Fault},
      // A text that is no number is the run command's to refuse.
      {"melt-density", "-0.5x", std::nullopt, nullptr, Outcome::InputRejected},
  };
  for (const auto& c : cases) {
    RunRequest request = Request();
    const std::size_t field = FieldIndex(c.option);
    request.inputTexts[field] = c.text;
    request.inputValues[field] = c.value;
    ASSERT_EQ(ReadRequestInputs(request, false), std::nullopt);
    const std::optional<std::string> problem = PhysicalRequestProblem(request.inputValues);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, std::nullopt) << c.option << " " << c.text;
    } else {
      ASSERT_TRUE(problem.has_value()) << c.option << " " << c.text;
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
    RecordingView view;
    EXPECT_EQ(RunCalculation(request, view).outcome, c.runOutcome) << c.option << " " << c.text;
  }
}

// The request reads each text once: a value for every text that is a number
// (with or without a unit), none for a text that is not, and nothing changed
// when a unit is refused. A value already there is not read again.
TEST_F(RunTest, RequestReadsEveryTextToItsNumberOnce) {
  const struct {
    const char* option;
    const char* text;
    std::optional<double> given;     // a value already in the request
    std::optional<double> expected;  // the input's value afterwards
    const char* refusal;             // part of the message; nullptr for none
  } cases[] = {
      {"clearance", "0.02", std::nullopt, 0.02, nullptr},
      {"clearance", "0.2 mm", std::nullopt, 0.02, nullptr},
      {"back-pressure", " 50 ", std::nullopt, 50.0, nullptr},
      {"melt-temp", "32 degF", std::nullopt, 0.0, nullptr},
      {"a0", "seven", std::nullopt, std::nullopt, nullptr},          // the run command refuses it
      {"melt-density", "0,8", std::nullopt, std::nullopt, nullptr},  // not with this separator
      {"clearance", "1 blorp", 0.03, 0.03, nullptr},                 // the value is not read again
      {"clearance", "0.2 bar", std::nullopt, std::nullopt, "length"},
      {"a0", "7.5 mm", std::nullopt, std::nullopt, "no unit"},
  };
  for (const auto& c : cases) {
    RunRequest request = Request({{c.option, c.text}});
    const std::size_t field = FieldIndex(c.option);
    request.inputValues[field] = c.given;
    const RunRequest before = request;
    const std::optional<std::string> refused = ReadRequestInputs(request);
    const std::string what = std::string(c.option) + "=" + c.text;
    EXPECT_EQ(request.inputTexts, before.inputTexts) << what;
    if (c.refusal != nullptr) {
      ASSERT_TRUE(refused.has_value()) << what;
      EXPECT_NE(refused->find(c.refusal), std::string::npos) << *refused;
      EXPECT_EQ(request.inputValues, before.inputValues) << what;
      continue;
    }
    EXPECT_EQ(refused, std::nullopt) << what;
    ASSERT_EQ(request.inputValues[field].has_value(), c.expected.has_value()) << what;
    if (c.expected) {
      EXPECT_DOUBLE_EQ(*request.inputValues[field], *c.expected) << what;
    }
    // The others hold their default texts' numbers.
    const CalculationInputs defaults = DefaultCalculationInputs();
    for (std::size_t k = 0; k < kInputs.size(); ++k) {
      if (k != field) {
        EXPECT_EQ(request.inputValues[k], InputValue(defaults, static_cast<int>(k))) << what;
      }
    }
  }
}

// The explanation after the not-converged message: the last case, how far it
// got and why; a larger march limit only where the limit gave it up and a
// larger one may be set; another method only where the run's does not
// follow back flow.
TEST(ExplainGivenUp, NamesTheCaseItsMarchesAndWhatMayHelp) {
  struct Row {
    const char* name;
    Outcome outcome;
    bool adiabatic;
    int marches;
    GivenUpBy by;
    const char* reason;
    int maxMarches;
    const char* what;  // nullptr: no explanation
    std::optional<int> marchLimit;
  };
  const Row rows[] = {
      {"march limit", Outcome::NotConverged, true, 21, GivenUpBy::MarchLimit,
       "no flow met the back pressure within 21 marches", 21,
       "case 1 (adiabatic flight) gave up after 21 marches, the last at a leakage flow of "
       "0,0412 cm3/s per cm of axial length: no flow met the back pressure within 21 marches",
       21},
      {"march limit at its largest", Outcome::NotConverged, true, kMaxMarchLimit,
       GivenUpBy::MarchLimit, "", kMaxMarchLimit,
       "case 1 (adiabatic flight) gave up after 500 marches, the last at a leakage flow of "
       "0,0412 cm3/s per cm of axial length",
       std::nullopt},
      {"search bound after one march", Outcome::NotConverged, false, 1, GivenUpBy::SearchBound,
       "a search reached its bound", 21,
       "case 2 (isothermal flight) gave up after 1 march, the last at a leakage flow of 0,0412 "
       "cm3/s per cm of axial length: a search reached its bound",
       std::nullopt},
      {"completed", Outcome::Completed, true, 9, GivenUpBy::Nothing, "", 21, nullptr, std::nullopt},
      {"a fault", Outcome::Fault, true, 3, GivenUpBy::Nothing, "", 21, nullptr, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunResult result;
    result.outcome = row.outcome;
    CaseResult c;
    c.adiabatic = row.adiabatic;
    c.marches = row.marches;
    c.leakageFlow = 0.0412;
    c.givenUpBy = row.by;
    c.notConvergedReason = row.reason;
    result.cases.push_back(c);
    for (const CaseMethod* method : Methods()) {
      const MethodTraits& traits = method->Traits();
      const std::optional<GivenUpExplanation> why =
          ExplainGivenUp(result, traits.handle(), row.maxMarches, UnitSystem::Report, ',');
      ASSERT_EQ(why.has_value(), row.what != nullptr) << traits.name;
      if (!why) {
        continue;
      }
      EXPECT_EQ(why->what, row.what);
      EXPECT_EQ(why->marchLimit, row.marchLimit);
      // The helical model's leakage flow is per cm of flight length.
      const std::string helical = ExplainGivenUp(result, traits.handle(), row.maxMarches,
                                                 UnitSystem::Report, ',', ClearanceModel::Helical)
                                      ->what;
      EXPECT_NE(helical.find("cm3/s per cm of flight length"), std::string::npos) << helical;
      // Another method is suggested only to a run whose method does not
      // follow back flow, and only methods that do.
      EXPECT_EQ(why->backFlowMethods.empty(), traits.backFlow) << traits.name;
      for (const Method other : why->backFlowMethods) {
        EXPECT_TRUE(TraitsOf(other).backFlow) << MethodName(other);
      }
    }
  }
  // Nothing calculated: nothing to explain.
  RunResult empty;
  empty.outcome = Outcome::NotConverged;
  EXPECT_FALSE(
      ExplainGivenUp(empty, Methods().front()->Traits().handle(), 21, UnitSystem::Report, '.')
          .has_value());
}

// The model travels from an inputs file through the request and the run to
// the results file's line and the JSON, and back through the JSON's reader;
// the leakage compared like with like follows the model's convention.
TEST_F(RunTest, TheModelGoesFromTheInputsFileToTheResultsFileAndTheJson) {
  struct Row {
    const char* name;
    const char* file;  // the inputs file
    std::optional<ClearanceModel> typed;
    const char* model;
    double angle;
  };
  const Row rows[] = {
      {"the file's helical model", "model = \"helical\"\nhelix_angle = 30\n", std::nullopt,
       "helical", 30.0},
      {"the circumferential model by default", "helix_angle = \"0.5 radian\"\n", std::nullopt,
       "circumferential", 0.5 * 180.0 / std::numbers::pi},
      {"a typed model wins over the file's", "model = \"helical\"\n",
       ClearanceModel::Circumferential, "circumferential", 17.657},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = dir_ / "inputs.toml";
    std::ofstream(file) << row.file;
    RequestOptions options;
    options.inputsFile = file.string();
    options.model = row.typed;
    PreparedRequest prepared = PrepareRequest(options);
    ASSERT_FALSE(prepared.refusal) << prepared.refusal->message;
    RunRequest request = prepared.request;
    EXPECT_STREQ(ModelName(request.model), row.model);
    request.resultFileName = ResultPath().string();
    RecordingView view;
    const RunResult result = RunCalculation(request, view);
    ASSERT_EQ(result.outcome, Outcome::Completed) << result.detail;
    EXPECT_DOUBLE_EQ(result.inputs.helixAngle, row.angle);

    const std::string report = ReadFile(ResultPath());
    const bool helical = request.model == ClearanceModel::Helical;
    EXPECT_EQ(report.find(kModelLabel) != std::string::npos, helical);
    const ResultsFileContents contents = ParseResultsFile(report);
    EXPECT_EQ(contents.model, helical ? row.model : "");

    const RunJson json = ReadRunJson(RunResultJson(request, result).dump());
    EXPECT_EQ(json.model, row.model);
    ASSERT_EQ(json.cases.size(), 2u);
    const double sine = std::sin(row.angle * std::numbers::pi / 180.0);
    for (std::size_t k = 0; k < 2; ++k) {
      const RunJsonCase& c = json.cases[k];
      const double q = result.cases[k].leakageFlow;
      const double perFlight = helical ? q : q * sine;
      EXPECT_EQ(c.leakageFlowPerFlightLength, perFlight);
      ASSERT_TRUE(c.leakageFlowPerTurn);
      EXPECT_NEAR(*c.leakageFlowPerTurn,
                  perFlight * std::numbers::pi * result.inputs.barrelDiameter /
                      std::cos(row.angle * std::numbers::pi / 180.0),
                  1e-12 * *c.leakageFlowPerTurn);
      EXPECT_EQ(c.alongFlightFlow.has_value(), helical);
      EXPECT_EQ(c.alongVelocity.empty(), !helical);
      if (helical) {
        // w at the barrel is the barrel's speed along the flight.
        EXPECT_NEAR(c.alongVelocity.back().back(),
                    BarrelSpeed(result.inputs) * std::cos(row.angle * std::numbers::pi / 180.0),
                    1e-9);
        EXPECT_GT(*c.alongFlightFlow, 0.0);
      }
    }
  }
}

// What no method solves is refused before anything runs: by the request,
// naming the method and the model or the angle, and by the run command.
TEST_F(RunTest, AMethodRefusesAModelOrHelixAngleItDoesNotSolve) {
  const struct {
    const char* name;
    Method method;
    ClearanceModel model;
    const char* angle;
    const char* words;
  } rows[] = {
      {"standard, helical", Method::Standard, ClearanceModel::Helical, "17.657",
       "the standard method does not solve the helical model"},
      {"standard, another angle", Method::Standard, ClearanceModel::Circumferential, "45",
       "the standard method solves only a helix angle of 17.657 degrees, not 45 degrees"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RequestOptions options;
    options.method = row.method;
    options.model = row.model;
    const std::size_t angle = FieldIndex("helix-angle");
    options.typed[angle] = true;
    options.inputTexts[angle] = row.angle;
    const PreparedRequest prepared = PrepareRequest(options);
    ASSERT_TRUE(prepared.refusal);
    EXPECT_EQ(prepared.refusal->part, RefusedPart::Model);
    EXPECT_NE(prepared.refusal->message.find(row.words), std::string::npos)
        << prepared.refusal->message;

    RunRequest request = prepared.request;
    request.resultFileName = ResultPath().string();
    RecordingView view;
    const RunResult result = RunCalculation(request, view);
    EXPECT_EQ(result.outcome, Outcome::InputRejected);
    EXPECT_NE(result.detail.find(row.words), std::string::npos) << result.detail;
    EXPECT_FALSE(fs::exists(ResultPath()));
  }
}

}  // namespace
}  // namespace flightleak
