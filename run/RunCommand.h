// The run command: one whole calculation from the input texts to the results
// file, driven the same way by the window, the command line and the tests.
// What a person sees (message boxes, the finish dialog, the file list) goes
// through RunView; everything calculated comes back as data in RunResult.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/InputReading.h"
#include "base/Outcome.h"
#include "materials/Units.h"
#include "report/ResultsFile.h"
#include "solver/Calculation.h"
#include "solver/CalculationState.h"
#include "solver/Solver.h"

namespace flightleak {

inline constexpr char kNotConvergedMessage[] = "This case does not CONVERGE!";

struct RunRequest {
  std::array<std::string, kInputCount> inputTexts;  // as typed, in reading order
  // A number here, in the program's unit, is used instead of its text (the
  // command line's texts with units, a material file).
  std::array<std::optional<double>, kInputCount> inputValues{};
  // Relative to the current directory. A name over 255 bytes is not opened
  // ("File can not open!"): it is never cut to the name of another file.
  std::string resultFileName = "result.txt";
  char decimalSeparator = '.';
  SearchBounds bounds;
  int maxMarches = kFlowIterationLimit;  // kMinMarchLimit..kMaxMarchLimit
  // Every method's cases are written in the same format, each as it is
  // final (see CalculationOptions::afterCase); the input section of any
  // method's but the window's own ends with the method's name (see
  // MethodLineText).
  Method method = kDefaultMethod;
  // The model of the clearance, which the method must solve (the run refuses
  // the request as InputRejected otherwise, see MethodModelProblem); any
  // model but the circumferential one is named in a line after the method's,
  // followed by the inputs of the commands alone that the model uses and
  // that are not their defaults (StatedInputsText).
  ClearanceModel model = ClearanceModel::Circumferential;
  const std::atomic<bool>* cancel = nullptr;  // see CalculationOptions
  // false: no results file is opened, written or replaced (an existing file
  // of that name stays as it is); the run is otherwise the same.
  bool writeReport = true;
  // true: a regular results file is written as a whole. Its sections go to a
  // temporary file beside it (the results file itself locked meanwhile),
  // renamed over it when the run ends, the same bytes as without; a run
  // interrupted, or whose writing failed (a full disk), leaves the earlier
  // file as it was (or none, when there was none). false: each section is
  // written into the file as the run goes (the window's sequence).
  bool wholeReport = false;
  ReportEncoding reportEncoding = ReportEncoding::ShiftJisCrLf;
  // The units of the numbers in messages and warnings (the results file is
  // always in the program's units).
  UnitSystem messageUnits = UnitSystem::Report;
};

// Default texts of the sixteen inputs, written with `separator`, and the
// results file name.
RunRequest DefaultRunRequest(char separator = '.');

class RunView {
 public:
  virtual ~RunView() = default;
  // One of the fixed messages, shown modally with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // A floating-point fault or a write error that abandoned the run.
  virtual void ShowError(const std::string& text) = 0;
};

struct RunResult {
  Outcome outcome = Outcome::InputRejected;
  std::string detail;          // what went wrong, for faults and errors
  std::string resultFileName;  // the name actually used
  // Why the results file could not be opened (Outcome::FileNotOpened before
  // any case: strerror's text, or that another program holds it locked).
  std::string fileFailure;
  std::vector<CaseResult> cases;  // in the order calculated
  WorkCounters work;
  CalculationInputs inputs;  // the inputs as read; set unless they were rejected
};

RunResult RunCalculation(const RunRequest& request, RunView& view);

// The exit status of a completed run one of whose cases carries a serious
// warning (CaseWarning::serious: back flow in the march, temperatures outside
// what heating can reach): its results are written, but a script that reads
// only the status must not take them for good ones.
inline constexpr int kUntrustedResultStatus = 6;

// The command line's exit status of a run whose checks have been applied:
// ExitStatus of its outcome, or kUntrustedResultStatus as above.
int RunExitStatus(const RunResult& result);

}  // namespace flightleak
