// Running the command-line program from a test: one runner for every
// command-line suite. Each run happens in a folder of the test's own, with
// every locale variable unset except those the test gives, standard input
// closed, and standard output and error captured in files beside the folder.
// A run that hangs is killed after two minutes (status 137): a hang costs a
// bounded time and shows as a failed status, never as a stuck suite.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace flightleak::testing_files {

struct CliRun {
  int status = -1;  // exit status; -1 when the program did not exit (a signal)
  std::string out;  // standard output, unless it went to a named file
  std::string err;  // standard error
};

// `flightleak ARGS` under `settings` (variable assignments for the program,
// "LC_ALL=C" unless told), as one shell word list, killed after two minutes.
inline std::string CliCommand(const std::vector<std::string>& arguments,
                              const std::string& settings = "LC_ALL=C") {
  std::string command = "env -u LC_ALL -u LC_NUMERIC -u LANG " + settings +
                        " timeout -s KILL 120 " + ShellQuoted(FLIGHTLEAK_CLI);
  for (const std::string& argument : arguments) {
    command += " " + ShellQuoted(argument);
  }
  return command;
}

// Runs the shell command line `command` in `work`; standard output goes to
// `output` when given (/dev/full, say) and is then not captured. `root` holds
// the capture files.
inline CliRun RunShellIn(const std::filesystem::path& work, const std::filesystem::path& root,
                         const std::string& command, const std::string& output = "") {
  namespace fs = std::filesystem;
  const fs::path outFile = root / "stdout";
  const fs::path errFile = root / "stderr";
  std::error_code ignored;
  fs::remove(outFile, ignored);
  fs::remove(errFile, ignored);
  const std::string full = "cd " + ShellQuoted(work.string()) + " && " + command + " >" +
                           ShellQuoted(output.empty() ? outFile.string() : output) + " 2>" +
                           ShellQuoted(errFile.string()) + " </dev/null";
  CliRun run;
  const int raw = std::system(full.c_str());
  if (raw != -1 && WIFEXITED(raw)) {
    run.status = WEXITSTATUS(raw);
  }
  run.out = ReadFile(outFile);
  run.err = ReadFile(errFile);
  return run;
}

// A fresh folder for the running test with its working folder work/ inside,
// removed again at the end of the test.
class CliTest : public ::testing::Test {
 protected:
  explicit CliTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    root_ = FreshTestFolder(prefix_);
    work_ = root_ / "work";
    std::filesystem::create_directories(work_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // `flightleak ARGS` in work/; see CliCommand and RunShellIn.
  CliRun Run(const std::vector<std::string>& arguments, const std::string& settings = "LC_ALL=C",
             const std::string& output = "") const {
    return RunShellIn(work_, root_, "exec " + CliCommand(arguments, settings), output);
  }
  // A shell command line in work/.
  CliRun RunShell(const std::string& command) const { return RunShellIn(work_, root_, command); }

  std::string prefix_;
  std::filesystem::path root_;
  std::filesystem::path work_;
};

}  // namespace flightleak::testing_files
