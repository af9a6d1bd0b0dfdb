#include "run/RunCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "materials/MeasuredUnits.h"
#include "report/ResultsFile.h"
#include "solver/FloatingPointFault.h"
#include "solver/Method.h"

namespace flightleak {

RunRequest DefaultRunRequest(char separator) {
  RunRequest request;
  request.inputTexts = DefaultInputTexts(separator);
  request.decimalSeparator = separator;
  return request;
}

namespace {

// The report tables of a case calculated elsewhere, into the state the
// results file is written from (its grid set up as the standard method's).
void LoadCaseTables(CalculationState& s, const CaseResult& c) {
  s.AdiabaticCase = c.adiabatic ? Flag{1} : Flag{0};
  s.LeakageFlow = c.leakageFlow;
  s.StationX = c.stationX;
  s.StationPressure = c.stationPressure;
  s.MixingCupTemp = c.mixingCupTemp;
  s.TempTable = c.temperature;
  s.VelocityTable = c.velocity;
  s.ShearRateTable = c.shearRate;
  s.ViscosityTable = c.viscosity;
}

// The message a case that ended without a result shows: the window's for a
// case given up, the reason for a point where the model does not hold.
std::string EndedCaseMessage(const CaseResult& c) {
  if (c.outcome == CaseOutcome::OutsideModel) {
    return "This case is outside the viscosity model: " + c.detail;
  }
  return kNotConvergedMessage;
}

// Closes the results file of a run; nothing for a run without one.
void CloseReport(ResultsFile& file) {
  if (file.is_open()) {
    file.Close();
  }
}

// The results file of a run written as a whole (RunRequest::wholeReport):
// the target opened and locked as the window's run opens it, the sections
// written into a temporary file beside it, renamed over it by Finish.
class StagedReport {
 public:
  StagedReport() = default;
  StagedReport(const StagedReport&) = delete;
  StagedReport& operator=(const StagedReport&) = delete;
  ~StagedReport() { Discard(); }

  // Opens the target `name` (see ResultsFile); when it is a regular file,
  // also the temporary the sections go to. Returns the file to write.
  ResultsFile& Open(const std::string& name) {
    struct stat before {};
    existed_ = ::lstat(name.c_str(), &before) == 0;
    target_.emplace(name, ResultsFile::Mode::Create);
    struct stat info {};
    if (!target_->is_open() || ::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return *target_;  // a device, or not opened: written (or refused) as it is
    }
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(name, error);
    if (error) {
      return *target_;
    }
    std::string pattern = (resolved.parent_path() / ".flightleak-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
      return *target_;
    }
    const bool moded = ::fchmod(fd, info.st_mode & 07777) == 0;
    ::close(fd);
    temporary_ = pattern;
    if (moded) {
      staged_.emplace(temporary_, ResultsFile::Mode::Create);
    }
    if (!staged_ || !staged_->is_open()) {
      Discard();
      return *target_;
    }
    name_ = name;
    resolved_ = resolved.string();
    return *staged_;
  }

  // True while the sections go to the temporary.
  bool active() const { return !temporary_.empty(); }

  // Renames the temporary over the target for a run that ended with its
  // report (every outcome but an interruption or a failed write), else
  // leaves the target as it was before the run. False, with the outcome
  // and detail set, when the rename failed.
  bool Finish(RunResult& result) {
    if (temporary_.empty()) {
      return true;
    }
    staged_->Abandon();  // closed already when the run closed the report
    if (result.outcome == Outcome::Interrupted || result.outcome == Outcome::WriteFailed ||
        result.outcome == Outcome::FileNotOpened) {
      Discard();
      return true;
    }
    const int synced = [&] {
      const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
      const int status = fd >= 0 ? ::fsync(fd) : -1;
      if (fd >= 0) {
        ::close(fd);
      }
      return status;
    }();
    if (synced != 0 || ::rename(temporary_.c_str(), resolved_.c_str()) != 0) {
      const int error = errno;
      Discard();
      result.outcome = Outcome::WriteFailed;
      result.detail = "Could not replace the results file " + name_ + ": " + std::strerror(error) +
                      ". The results file is unchanged.";
      return false;
    }
    temporary_.clear();
    return true;
  }

 private:
  // Removes the temporary, and the target when this run made it (empty).
  void Discard() noexcept {
    if (temporary_.empty()) {
      return;
    }
    ::unlink(temporary_.c_str());
    temporary_.clear();
    struct stat info {};
    if (!existed_ && ::stat(resolved_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size == 0) {
      ::unlink(resolved_.c_str());
    }
  }

  std::optional<ResultsFile> target_;  // holds the lock until the rename
  std::optional<ResultsFile> staged_;
  std::string name_, resolved_, temporary_;
  bool existed_ = false;
};

RunResult RunWritingReport(const RunRequest& request, RunView& view, StagedReport* staged);

}  // namespace

RunResult RunCalculation(const RunRequest& request, RunView& view) {
  if (!request.wholeReport || !request.writeReport) {
    return RunWritingReport(request, view, nullptr);
  }
  StagedReport staged;
  RunResult result = RunWritingReport(request, view, &staged);
  if (!staged.Finish(result)) {
    view.ShowError(result.detail);
  }
  return result;
}

namespace {

RunResult RunWritingReport(const RunRequest& request, RunView& view, StagedReport* staged) {
  RunResult result;
  const ResultsFileTarget target{request.resultFileName, request.decimalSeparator};
  result.resultFileName = target.name;
  // A name longer than a file name may be is never cut to another file's
  // name: the results file is not opened and the run says so.
  const bool nameFits = ClipResultFileName(target.name) == target.name;

  auto state = std::make_unique<CalculationState>();
  CalculationState& s = *state;

  ReadInputs(s, request.inputTexts, request.decimalSeparator, request.inputValues);
  if (s.InputOk != 1) {
    view.ShowMessage(kBadInputMessage);
    result.outcome = Outcome::InputRejected;
    return result;
  }
  // The state holds the window's inputs; the others are read beside it.
  result.inputs =
      ReadCalculationInputs(request.inputTexts, request.decimalSeparator, request.inputValues)
          .value_or(InputsOf(s));
  if (const std::optional<std::string> unsolved =
          MethodModelProblem(request.method, request.model, result.inputs)) {
    view.ShowMessage(*unsolved);
    result.outcome = Outcome::InputRejected;
    result.detail = *unsolved;
    return result;
  }

  // One descriptor, locked from the creation of the file until its last
  // section is written: a second run on the same file is refused, never
  // interleaved.
  // Without a report nothing is opened; the file is a closed one then.
  const std::string opened = request.writeReport && nameFits ? target.name : std::string();
  std::optional<ResultsFile> own;
  ResultsFile& file = staged != nullptr && !opened.empty()
                          ? staged->Open(opened)
                          : own.emplace(opened, ResultsFile::Mode::Create);
  const ReportEncoding encoding = request.reportEncoding;
  try {
    if (request.writeReport) {
      // A report of any method but the window's own names its method, of
      // any model but the circumferential one its model, and the inputs of
      // the commands alone that are not their defaults.
      const MethodTraits& traits = TraitsOf(request.method);
      WriteInputSection(
          s, file, target.separator, encoding, traits.original ? std::string_view() : traits.name,
          request.model == ClearanceModel::Circumferential ? "" : ModelName(request.model),
          StatedInputsText(result.inputs, request.model, target.separator));
      if (s.FileOk != 1) {
        result.fileFailure = nameFits ? file.OpenFailure() : "the name is longer than 255 bytes";
        view.ShowMessage(kFileOpenMessage);
        result.outcome = Outcome::FileNotOpened;
        return result;
      }
    }

    result.cases.reserve(2);
    ClearFloatingPointFaults();
    SetUpGrid(s);

    // Appends the case in the state to the results file; false, with the
    // outcome set, when the file was lost.
    const auto appendCase = [&] {
      if (!request.writeReport) {
        return true;
      }
      AppendCaseResults(s, file, target.separator, encoding);
      if (s.FileOk == 1) {
        return true;
      }
      file.Abandon();
      view.ShowMessage(kAppendOpenMessage);
      result.outcome = Outcome::FileNotOpened;
      result.detail = kAppendOpenMessage;
      return false;
    };
    CalculationOptions options;
    options.standard.bounds = request.bounds;
    options.maxMarches = request.maxMarches;
    options.cancel = request.cancel;
    options.method = request.method;
    options.model = request.model;
    // A run's finer grids at once: a slow point answers sooner.
    options.gridThreads = 2;
    // Each case is written as it is final, in the standard method's format
    // whatever the method; the first that does not complete, or a file lost,
    // ends the run. A case that a fault or an interruption ended is not among
    // the run's cases: the run's outcome and detail tell of it.
    bool fileLost = false;
    CaseResult last;
    options.afterCase = [&](const CaseResult& c) {
      last = c;
      if (c.outcome == CaseOutcome::Fault || c.outcome == CaseOutcome::Interrupted) {
        return false;
      }
      result.cases.push_back(c);
      if (c.outcome != CaseOutcome::Completed) {
        return false;
      }
      LoadCaseTables(s, c);
      fileLost = !appendCase();
      return !fileLost;
    };
    const CalculationResult calculated = Calculate(result.inputs, options);
    ShowMeasuredIn(result.cases, request.messageUnits);
    std::vector<CaseResult> ended{last};
    ShowMeasuredIn(ended, request.messageUnits);
    last = std::move(ended.front());
    result.work = calculated.work;
    if (fileLost) {
      return result;
    }
    switch (last.outcome) {
      case CaseOutcome::Completed:
        break;
      case CaseOutcome::Fault:
        file.Abandon();
        result.outcome = Outcome::Fault;
        result.detail = "The calculation was abandoned: " + last.detail + ".";
        view.ShowError(result.detail);
        return result;
      case CaseOutcome::Interrupted:
        throw CalculationInterrupted();
      case CaseOutcome::NotConverged:
      case CaseOutcome::OutsideModel:
      case CaseOutcome::NotRun:
        CloseReport(file);
        view.ShowMessage(EndedCaseMessage(last));
        result.outcome = OutcomeOf(last.outcome);
        result.detail = last.detail;
        return result;
    }
    CloseReport(file);
  } catch (const FloatingPointFault& fault) {
    file.Abandon();
    ClearFloatingPointFaults();
    result.outcome = Outcome::Fault;
    result.detail = std::string("The calculation was abandoned: ") + fault.what() + ".";
    view.ShowError(result.detail);
    return result;
  } catch (const CalculationInterrupted&) {
    file.Abandon();
    result.outcome = Outcome::Interrupted;
    result.detail = std::string("The calculation was interrupted.");
    return result;
  } catch (const ResultsWriteError& error) {
    file.Abandon();
    result.outcome = Outcome::WriteFailed;
    result.detail = std::string(error.what()) + (staged != nullptr && staged->active()
                                                     ? ". The results file is unchanged."
                                                     : ". The results file is incomplete.");
    view.ShowError(result.detail);
    return result;
  }

  result.outcome = Outcome::Completed;
  return result;
}

}  // namespace

int RunExitStatus(const RunResult& result) {
  const int status = ExitStatus(result.outcome);
  if (status != 0) {
    return status;
  }
  for (const CaseResult& c : result.cases) {
    for (const CaseWarning& w : c.warnings) {
      if (w.serious) {
        return kUntrustedResultStatus;
      }
    }
  }
  return 0;
}

}  // namespace flightleak
