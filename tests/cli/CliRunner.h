// Running the command-line program from a test: one runner for every
// command-line suite. Each run happens in a folder of the test's own, with
// every locale variable unset except those the test gives, standard input
// closed, and standard output and error captured in files beside the folder.
// A run that hangs is killed after two minutes (status 137): a hang costs a
// bounded time and shows as a failed status, never as a stuck suite.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"

extern char** environ;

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

// The program started in `work` with `arguments`, under LC_ALL=C, its
// standard output on a pipe that the test reads and its standard error on
// /dev/null: a test waits for a line the program writes at a known point,
// then acts (sends a signal, say), with no waiting on the clock.
class PipedRun {
 public:
  PipedRun(const std::filesystem::path& work, const std::vector<std::string>& arguments) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      return;
    }
    std::vector<std::string> words = {FLIGHTLEAK_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("LC_ALL=", 0) != 0 && entry.rfind("LC_NUMERIC=", 0) != 0 &&
          entry.rfind("LANG=", 0) != 0) {
        settings.push_back(entry);
      }
    }
    settings.emplace_back("LC_ALL=C");
    std::vector<char*> envp;
    for (std::string& entry : settings) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    fd_ = ends[0];
  }
  ~PipedRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Finish();
    }
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads standard output until it holds a whole line containing `text`;
  // false when the output ends first.
  bool ReadUntilLineWith(const std::string& text) {
    while (true) {
      for (std::size_t start = 0, end = out.find('\n'); end != std::string::npos;
           start = end + 1, end = out.find('\n', start)) {
        if (out.substr(start, end - start).find(text) != std::string::npos) {
          return true;
        }
      }
      if (!ReadMore()) {
        return false;
      }
    }
  }

  void Signal(int signal) const { ::kill(pid_, signal); }

  // Reads the rest of standard output and waits for the program: its exit
  // status, or -1 when a signal ended it.
  int Finish() {
    while (ReadMore()) {
    }
    int raw = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &raw, 0) != pid_) {
      return -1;
    }
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  std::string out;  // standard output read so far

 private:
  bool ReadMore() {
    char buffer[65536];
    while (fd_ >= 0) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      ::close(fd_);
      fd_ = -1;
    }
    return false;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
};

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
  // `arguments` with the standard method named: the runs that the reference
  // reports, the window's output or the standard method's warnings are about.
  static std::vector<std::string> Standard(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--method", "standard"});
    return arguments;
  }
  // A shell command line in work/.
  CliRun RunShell(const std::string& command) const { return RunShellIn(work_, root_, command); }

  std::string prefix_;
  std::filesystem::path root_;
  std::filesystem::path work_;
};

}  // namespace flightleak::testing_files
