// The command-line program as a user runs it: options, messages, exit
// statuses and the files it leaves behind.
#include <fcntl.h>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace flightleak::testing_files;

// The first two texts end in a newline because the tests compare them with the whole of standard
// error, so any extra output fails. The third has none, as it is only searched for inside a longer
// output.
constexpr char kBadInputMessage[] = "Input data is not proper, change and try again!\n";
constexpr char kFileOpenMessage[] = "File can not open!\n";
constexpr char kNotConvergedMessage[] = "This case does not CONVERGE!";

// The degree-Celsius sign in UTF-8, as the help text shows it.
#define DEGC "\xE2\x84\x83"

// The values of the input section for the default inputs, lines 3 to 12 and
// 14 to 19.
const char* const kDefaultValueTexts[] = {"15.00",      "0.010",      "1.430",      "80.0",
                                          "0.000",      "150.0",      "180.0",      "0.770",
                                          "0.620",      "0.00043",    "6.83729",    "-0.661828",
                                          "-0.0158406", "-0.0149381", "-4.7079E-7", "0.0011946"};

// The value printed after the label of an input-section line.
std::string InputValue(const std::vector<std::string>& lines, std::size_t lineNumber) {
  const std::size_t labelBytes = lineNumber <= 12 ? 54 : 40;
  // The line count is tested first, so a short file is never indexed past its end. The marker text
  // matches no expected value, and the comparison then fails showing which line was absent.
  if (lines.size() < lineNumber || lines[lineNumber - 1].size() < labelBytes) {
    return "<missing line " + std::to_string(lineNumber) + ">";
  }
  return lines[lineNumber - 1].substr(labelBytes);
}

// Inside single quotes the shell expands nothing. A quote in the text closes the string, adds an
// escaped quote and opens a new string, so it's becomes 'it'\''s'. An empty text becomes '', which
// the shell still passes on as an argument; the tests with an empty value or file name rely on
// that.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char ch : text) {
    if (ch == '\'') {
      quoted += "'\\''";
    } else {
      quoted += ch;
    }
  }
  return quoted + "'";
}

// Asks for the numeric category only and frees the handle at once, so the test process keeps its
// own locale. A null handle means that the named locale cannot be loaded here.
bool LocaleAvailable(const char* name) {
  const locale_t locale = ::newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    return false;
  }
  ::freelocale(locale);
  return true;
}

// What one run left behind. A status of -1 means that no exit status was obtained; it equals none
// of the statuses the tests expect.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Every test runs the program in a fresh folder of its own (work/); what the
// program prints is captured beside it.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    // The captures stdout and stderr go directly into root_, outside work_, so a listing of work_
    // shows only what the program or the test itself put there.
    root_ = FreshTestFolder("flightleak-cli");
    fs::create_directories(root_ / "work");
    work_ = root_ / "work";
  }
  void TearDown() override {
    // The overload taking an error code does not throw on a file system error, so a failed cleanup
    // cannot fail a test that has already passed.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // `settings` are the regional settings the program sees, as variable
  // assignments; every other locale variable is unset.
  CliRun Run(const std::vector<std::string>& arguments,
             const std::string& settings = "LC_ALL=C") const {
    // The program starts only if the change of folder succeeds, and relative file names then
    // resolve inside work_. The settings are inserted unquoted because they may hold several
    // assignments separated by blanks; a caller must quote awkward values in them itself.
    std::string command = "cd " + ShellQuoted(work_.string()) +
                          " && env -u LC_ALL -u LC_NUMERIC -u LANG " + settings + " " +
                          ShellQuoted(FLIGHTLEAK_CLI);
    for (const std::string& argument : arguments) {
      // Each argument is quoted separately, so blanks, commas and empty texts reach the program
      // exactly as the test wrote them.
      command += " " + ShellQuoted(argument);
    }
    // The redirections truncate both capture files, so a second run in the same test does not see
    // the output of the first. Standard input is /dev/null, so a read from it ends at once instead
    // of blocking the test.
    command += " >" + ShellQuoted((root_ / "stdout").string()) + " 2>" +
               ShellQuoted((root_ / "stderr").string()) + " </dev/null";
    CliRun run;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, so it has to be decoded: a raw value of
    // 256 stands for exit status 1. The decoding is valid only if the shell was started and ended
    // normally.
    if (raw != -1 && WIFEXITED(raw)) {
      run.status = WEXITSTATUS(raw);
    }
    run.out = ReadFile(root_ / "stdout");
    run.err = ReadFile(root_ / "stderr");
    return run;
  }

  // Parent of everything a test creates: the work folder, the two captures and, where needed, a
  // private locale. Removing it removes them all.
  fs::path root_;
  fs::path work_;
};

// Parses the number after `key` in `text`, NaN when there is none.
double NumberAfter(const std::string& text, const std::string& key, std::size_t from = 0) {
  // The search begins at byte `from`, which lets a caller skip an earlier occurrence of the same
  // key. If the key is there but no number follows, strtod gives 0. NaN fails the near and
  // greater-than checks made on the result.
  const std::size_t at = text.find(key, from);
  if (at == std::string::npos) {
    return std::nan("");
  }
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

TEST_F(Cli, DefaultRunWritesTheWholeFileAndTheJson) {
  const CliRun run = Run({"--json", "out.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
  // Later checks index up to lines[118], so the size check must stop the test when it fails.
  ASSERT_EQ(lines.size(), 119u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "    [ Input Data ]");
  for (std::size_t k = 0; k < 16; ++k) {
    const std::size_t lineNumber = k < 10 ? k + 3 : k + 4;
    EXPECT_EQ(InputValue(lines, lineNumber), kDefaultValueTexts[k]) << "line " << lineNumber;
  }
  EXPECT_EQ(lines[21], "    [ Calculated Result - 1 ]");
  EXPECT_EQ(lines[71], "    [ Calculated Result - 2 ]");
  for (int i = 1; i <= 41; ++i) {
    // Row numbers are right-aligned in three columns and followed by a blank, giving "  1 " and "
    // 41 ". The rows of case 1 lie at indexes 26 to 66 and those of case 2 at 76 to 116.
    const std::string number = (i < 10 ? "  " : " ") + std::to_string(i) + " ";
    EXPECT_EQ(lines[static_cast<std::size_t>(25 + i)].substr(0, 4), number) << "case 1, row " << i;
    EXPECT_EQ(lines[static_cast<std::size_t>(75 + i)].substr(0, 4), number) << "case 2, row " << i;
  }
  const std::string leakageLabel = "    Leakage Flow through Clearance (cm3/sec.cm)    =  ";
  // A matching caption also proves that the line has at least 54 bytes, without which substr(54)
  // below would throw.
  ASSERT_EQ(lines[68].substr(0, 54), leakageLabel);
  ASSERT_EQ(lines[118].substr(0, 54), leakageLabel);
  const double fileFlow[] = {std::stod(lines[68].substr(54)), std::stod(lines[118].substr(54))};

  // Both leakage flows on standard output, agreeing with the file.
  const std::size_t case2 = run.out.find("Case 2");
  ASSERT_NE(case2, std::string::npos) << run.out;
  // Both cases print the same caption. The first search starts at the beginning of the output and
  // the second at the "Case 2" heading; the order check below confirms that the first one belongs
  // to case 1.
  const double printedFlow[] = {NumberAfter(run.out, "leakage flow "),
                                NumberAfter(run.out, "leakage flow ", case2)};
  EXPECT_LT(run.out.find("Case 1"), case2) << run.out;
  for (int c = 0; c < 2; ++c) {
    // The tolerance is absolute, half a unit in the fourth decimal, and leaves room for the file
    // and the console to round differently.
    EXPECT_NEAR(printedFlow[c], fileFlow[c], 0.00005) << "case " << c + 1 << ": " << run.out;
    EXPECT_GT(printedFlow[c], 0.0) << run.out;
  }

  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
  EXPECT_EQ(json.at("outcome"), "completed");
  ASSERT_EQ(json.at("cases").size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) {
    const nlohmann::json& result = json.at("cases").at(c);
    EXPECT_EQ(result.at("converged"), true) << "case " << c + 1;
    // Here the tolerance is relative: a flow of 0.5 may differ by 0.0000005. It needs a positive
    // flow, which the loop above has checked.
    EXPECT_NEAR(result.at("leakage_flow").get<double>(), printedFlow[c], 1e-6 * printedFlow[c])
        << "case " << c + 1;
    EXPECT_EQ(result.at("x").size(), 41u) << "case " << c + 1;
  }
  EXPECT_EQ(FolderEntries(work_), (std::vector<std::string>{"out.json", "result.txt"}));
}

TEST_F(Cli, TypedTextsAndALongFileName) {
  // The name is cut to its first 255 bytes, the most a file name may hold.
  const std::string name(300, 'r');
  // A negative value right after its option is a value, not an option.
  const CliRun run = Run({"--barrel-diameter", "12.5", "--a1", "-0.661828", "-o", name});
  // Success here also shows that "-0.661828" was accepted as the value of --a1. Taken for an
  // unknown option, it would have ended the run with a usage error.
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string clipped(255, 'r');
  ASSERT_EQ(FolderEntries(work_), std::vector<std::string>{clipped});
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / clipped));
  EXPECT_EQ(lines.size(), 119u);
  EXPECT_EQ(InputValue(lines, 3), "12.50");
  EXPECT_EQ(InputValue(lines, 15), "-0.661828");
}

TEST_F(Cli, ScrewSpeedTooWideForItsFormat) {
  const CliRun run = Run({"--screw-speed", "1234567"});
  // Whether the solver copes with such a speed is a matter of the physics;
  // the input is valid and the input section is written either way.
  EXPECT_TRUE(run.status == 0 || run.status == 4 || run.status == 5)
      << "status " << run.status << ": " << run.err;
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
  ASSERT_GE(lines.size(), 19u);
  EXPECT_EQ(lines[5], "    Screw RPM (rpm)                                =  1.23457E6");
  if (run.status == 4) {
    EXPECT_NE(run.err.find(kNotConvergedMessage), std::string::npos) << run.err;
    // Without convergence the file stops at a section boundary: 19 lines if case 1 failed, or 69
    // if case 1 was written in full and case 2 failed. A complete file has 119.
    EXPECT_TRUE(lines.size() == 19u || lines.size() == 69u) << lines.size() << " lines";
  }
}

TEST_F(Cli, BadInputTextLeavesAnExistingFileAlone) {
  // Each list breaks the number format in its own way: a thousands separator, a trailing unit or
  // letter, an empty text, a value beyond the range of a double, a doubled point, and an exponent
  // without digits before it. Two bad values in one call still give a single message. In the last
  // list, opening the file first would give status 3 instead of 2.
  const std::vector<std::vector<std::string>> argumentLists = {
      {"--clearance", "1,000.0"},
      {"--barrel-diameter", "15.0 cm"},
      {"--a12", "0.11946E-2x"},
      {"--melt-temp", ""},
      {"--conductivity", "1E400"},
      {"--clearance", "15..0", "--screw-speed", "abc"},
      // The inputs are read before the results file is touched.
      {"--back-pressure", "E3", "-o", "missing/result.txt"},
  };
  const std::string before = "results of an earlier run\r\n";
  for (const auto& arguments : argumentLists) {
    const std::string shown = arguments[0] + " '" + arguments[1] + "'";
    // The file is written anew for each list, so damage done by one run cannot carry over into the
    // checks of the next.
    WriteFile(work_ / "result.txt", before);
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(run.err, kBadInputMessage) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(ReadFile(work_ / "result.txt"), before) << shown;
    EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"result.txt"}) << shown;
  }
}

TEST_F(Cli, ResultsFileThatCannotBeOpened) {
  fs::create_directory(work_ / "a-folder");
  // The three names fail for different reasons: the parent folder does not exist, the name is
  // itself a folder, and the name is empty. The listing below also shows that an empty name does
  // not fall back to result.txt.
  for (const std::string& name :
       {std::string("missing/result.txt"), std::string("a-folder"), std::string("")}) {
    const CliRun run = Run({"-o", name});
    EXPECT_EQ(run.status, 3) << "name '" << name << "'";
    EXPECT_EQ(run.err, kFileOpenMessage) << "name '" << name << "'";
    EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"a-folder"})
        << "name '" << name << "'";
    EXPECT_TRUE(FolderEntries(work_ / "a-folder").empty()) << "name '" << name << "'";
  }
}

TEST_F(Cli, ResultsFileLockedByAnotherProgram) {
  const std::string before = "held by another program\r\n";
  WriteFile(work_ / "result.txt", before);
  // A write lock needs a descriptor open for writing. The lock belongs to this process and is not
  // inherited by children, so the program meets it as a foreign lock. Closing any descriptor of
  // this file here would drop the lock, so the file must not be read in this process until the run
  // is over.
  const int fd = ::open((work_ / "result.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The braces zero the start and length fields. With SEEK_SET and a length of 0, the lock covers
  // the file from its first byte to its end, however long it grows.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_SETLK fails at once rather than waiting, so a lock that cannot be had ends the test instead
  // of hanging it.
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
  const CliRun run = Run({});
  ::close(fd);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, kFileOpenMessage);
  EXPECT_EQ(ReadFile(work_ / "result.txt"), before);
}

TEST_F(Cli, FullDeviceIsAWriteError) {
  // On Linux /dev/full can be opened, but writes to it fail for lack of space. That separates a
  // write error from an open error; both end with status 3, so only the message tells them apart.
  const CliRun run = Run({"-o", "/dev/full"});
  EXPECT_EQ(run.status, 3);
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find("File can not open!"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Can not write results to file!"), std::string::npos) << run.err;
  EXPECT_TRUE(FolderEntries(work_).empty());
}

TEST_F(Cli, ValuesTheCalculationCannotHandleAreAFloatingPointFault) {
  for (const char* option : {"--clearance", "--screw-speed"}) {
    // Removing the file ensures that the 19 lines counted below come from this run. On the first
    // pass there is nothing to remove, which is not an error.
    fs::remove(work_ / "result.txt");
    const CliRun run = Run({option, "0"});
    EXPECT_EQ(run.status, 5) << option << ": " << run.err;
    // Any of the three names is accepted, so the test does not depend on which floating-point
    // exception the calculation raises first.
    const bool named = run.err.find("division by zero") != std::string::npos ||
                       run.err.find("invalid operation") != std::string::npos ||
                       run.err.find("overflow") != std::string::npos;
    EXPECT_TRUE(named) << option << ": " << run.err;
    EXPECT_EQ(run.err.find(kNotConvergedMessage), std::string::npos) << option << ": " << run.err;
    // The input section was written before the calculation began.
    const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
    EXPECT_EQ(lines.size(), 19u) << option;
  }
}

TEST_F(Cli, DecimalSeparatorOfTheRegionalSettings) {
  const char* const locale = "de_DE.UTF-8";
  // Where the machine has no German locale, compile a private one from the
  // locale sources. glibc keeps memory of a locale loaded through LOCPATH for
  // good, which LeakSanitizer would report, hence detect_leaks=0 there.
  std::string environment;
  // The private locale is passed to the program through its environment alone. When the locale is
  // installed, `environment` stays empty.
  if (!LocaleAvailable(locale)) {
    const fs::path privateLocales = root_ / "locales";
    fs::create_directories(privateLocales / locale);
    const std::string command = "localedef -i de_DE -f UTF-8 " +
                                ShellQuoted((privateLocales / locale).string()) +
                                " >/dev/null 2>&1";
    (void)std::system(command.c_str());
    // The compiled file decides, not the exit status, since localedef can report failure for mere
    // warnings.
    if (!fs::exists(privateLocales / locale / "LC_NUMERIC")) {
      GTEST_SKIP() << "locale " << locale << " is neither installed nor can be compiled";
    }
    // The trailing blank separates these assignments from the LC_NUMERIC or LC_ALL assignment
    // appended to them.
    environment =
        "LOCPATH=" + ShellQuoted(privateLocales.string()) + " ASAN_OPTIONS=detect_leaks=0 ";
  }
  // The default texts are written with a full stop.
  const CliRun dotted = Run({}, environment + "LC_NUMERIC=" + locale);
  EXPECT_EQ(dotted.status, 2);
  EXPECT_EQ(dotted.err, kBadInputMessage);
  EXPECT_TRUE(FolderEntries(work_).empty());

  // All sixteen inputs are given, because any one left out would take its default with a full stop
  // and be rejected, as in the run above.
  const std::vector<std::string> comma = {"--barrel-diameter",
                                          "15,0",
                                          "--clearance",
                                          "0,01",
                                          "--flight-width",
                                          "1,43",
                                          "--screw-speed",
                                          "80,0",
                                          "--back-pressure",
                                          "0,0",
                                          "--melt-temp",
                                          "150,0",
                                          "--barrel-temp",
                                          "180,0",
                                          "--melt-density",
                                          "0,77",
                                          "--specific-heat",
                                          "0,62",
                                          "--conductivity",
                                          "0,00043",
                                          "--a0",
                                          "6,83729",
                                          "--a1",
                                          "-0,661828",
                                          "--a11",
                                          "-0,0158406",
                                          "--a2",
                                          "-0,0149381",
                                          "--a22",
                                          "-0,47079E-6",
                                          "--a12",
                                          "0,11946E-2"};
  const CliRun run = Run(comma, environment + "LC_ALL=" + locale);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
  ASSERT_EQ(lines.size(), 119u);
  EXPECT_EQ(InputValue(lines, 3), "15,00");
  // The value typed as -0,47079E-6 comes back normalized to one digit before the separator, still
  // with a comma.
  EXPECT_EQ(InputValue(lines, 18), "-4,7079E-7");
  EXPECT_EQ(lines[26].substr(0, 11), "  1   0,00 ");
  EXPECT_EQ(lines[118].substr(54, 2), "0,");
  EXPECT_NE(run.out.find("leakage flow 0,"), std::string::npos) << run.out;
}

TEST_F(Cli, HelpListsEveryOptionWithUnitAndDefault) {
  // The captions of the process inputs carry their units.
  struct Option {
    const char* name;
    const char* defaultText;
    const char* unit;  // nullptr: no unit
  };
  const Option options[] = {
      {"--barrel-diameter", "15.0", "(cm)"},
      {"--clearance", "0.01", "(cm)"},
      {"--flight-width", "1.43", "(cm)"},
      {"--screw-speed", "80.0", "(rpm)"},
      {"--back-pressure", "0.0", "(kgf/cm2)"},
      {"--melt-temp", "150.0", "(" DEGC ")"},
      {"--barrel-temp", "180.0", "(" DEGC ")"},
      {"--melt-density", "0.77", "(g/cm3)"},
      {"--specific-heat", "0.62", "(cal/g." DEGC ")"},
      {"--conductivity", "0.00043", "(cal/cm.s." DEGC ")"},
      {"--a0", "6.83729", nullptr},
      {"--a1", "-0.661828", nullptr},
      {"--a11", "-0.0158406", nullptr},
      {"--a2", "-0.0149381", nullptr},
      {"--a22", "-0.47079E-6", nullptr},
      {"--a12", "0.11946E-2", nullptr},
      {"--output", "result.txt", nullptr},
  };
  const CliRun run = Run({"--help"});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  for (const Option& option : options) {
    // The blank or equals sign after the name keeps "--a1" from matching the lines of "--a11" and
    // "--a12".
    const std::string name = std::string(option.name) + " ";
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
      return text.find(name) != std::string::npos ||
             text.find(std::string(option.name) + "=") != std::string::npos;
    });
    // This must stop the test on failure, since the checks below dereference the iterator.
    ASSERT_NE(line, lines.end()) << option.name << " missing from:\n" << run.out;
    EXPECT_NE(line->find(option.defaultText), std::string::npos) << *line;
    if (option.unit != nullptr) {
      EXPECT_NE(line->find(option.unit), std::string::npos) << *line;
    }
  }
  EXPECT_NE(run.out.find("--json"), std::string::npos);
  EXPECT_NE(run.out.find("--version"), std::string::npos);
  EXPECT_TRUE(FolderEntries(work_).empty());
}

TEST_F(Cli, UsageErrorsExitWithOneAndWriteNothing) {
  // One unknown option and one option without its value. Both end with status 1, whereas a value
  // that is present but malformed ends with 2.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--clearance"}}) {
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 1) << arguments[0];
    EXPECT_NE(run.err, "") << arguments[0];
    EXPECT_FALSE(fs::exists(work_ / "result.txt")) << arguments[0];
  }
}

TEST_F(Cli, VersionIsPrinted) {
  const CliRun run = Run({"--version"});
  EXPECT_EQ(run.status, 0);
  // "flightleak", a blank and a version number such as 1.0 or 1.2.3.
  const std::string prefix = "flightleak ";
  ASSERT_EQ(run.out.substr(0, prefix.size()), prefix) << run.out;
  // Takes the rest of the first line. If there were no newline the length would be huge, and
  // substr would simply stop at the end of the text.
  const std::string version = run.out.substr(prefix.size(), run.out.find('\n') - prefix.size());
  const std::size_t dot = version.find('.');
  ASSERT_NE(dot, std::string::npos) << version;
  // The dot may be neither the first nor the last character, so ".5" and "1." fail while "1.0"
  // passes.
  EXPECT_GT(dot, 0u) << version;
  EXPECT_LT(dot + 1, version.size()) << version;
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
  EXPECT_TRUE(FolderEntries(work_).empty());
}

// The JSON of every outcome: schema version 2, the program version, every
// input as number and unit, the limits in force, both cases with their
// outcome names.
struct JsonCase {
  // Becomes the suffix of the generated test name, so it must be unique and consist of letters,
  // digits or underscores.
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* outcome;
  const char* case1;
  const char* case2;
};

// Combines the folder and program runner of the fixture with one JsonCase per test.
class CliJson : public Cli, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(CliJson, SchemaVersionTwoWithTheOutcomeOfEachCase) {
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.insert(arguments.end(), {"--json", "out.json"});
  const CliRun run = Run(arguments);
  ASSERT_EQ(run.status, GetParam().status) << run.err;
  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
  // A second run in the same fixture. It overwrites the captures, but the first run's output is
  // already held in `run`.
  const std::string version = Run({"--version"}).out;
  EXPECT_EQ(json.at("schema_version"), 2);
  EXPECT_EQ(json.at("program").at("name"), "flightleak");
  EXPECT_EQ("flightleak " + json.at("program").at("version").get<std::string>() + "\n", version);
  EXPECT_EQ(json.at("outcome"), GetParam().outcome);
  EXPECT_EQ(json.at("march_limit"), 21);
  EXPECT_EQ(json.at("search_bounds").at("gradient_updates"), 2000);
  EXPECT_EQ(json.at("search_bounds").at("viscosity_evaluations"), 100000000);
  const nlohmann::json& inputs = json.at("inputs");
  EXPECT_EQ(inputs.size(), 16u);
  EXPECT_EQ(inputs.at("back_pressure").at("unit"), "kgf/cm2");
  EXPECT_EQ(inputs.at("melt_temp").at("unit"), "degC");
  // The comparison is exact, so the JSON must carry enough digits to restore the same double.
  EXPECT_EQ(inputs.at("a22").at("value").get<double>(), -0.47079E-6);
  ASSERT_EQ(json.at("cases").size(), 2u);
  const char* const outcomes[] = {GetParam().case1, GetParam().case2};
  for (std::size_t c = 0; c < 2; ++c) {
    const nlohmann::json& one = json.at("cases").at(c);
    EXPECT_EQ(one.at("case"), c + 1);
    EXPECT_EQ(one.at("thermal_case"), c == 0 ? "adiabatic_flight" : "isothermal_flight");
    EXPECT_EQ(one.at("outcome"), outcomes[c]) << c;
    // The flow is null exactly when the case did not complete, be it through a fault, missing
    // convergence or not being run.
    EXPECT_EQ(one.at("leakage_flow").is_null(), one.at("outcome") != "completed") << c;
  }
}

// In each of these runs case 2 is "not_run", because the run ended in or before case 1. The last
// two stop before any calculation, yet the JSON file is still expected.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CliJson,
    ::testing::Values(
        JsonCase{"Fault", {"--clearance", "0"}, 5, "fault", "fault", "not_run"},
        JsonCase{"NotConverged",
                 {"--clearance", "0.04", "--back-pressure", "500"},
                 4,
                 "not_converged",
                 "not_converged",
                 "not_run"},
        JsonCase{
            "InputRejected", {"--clearance", "0.01x"}, 2, "input_rejected", "not_run", "not_run"},
        JsonCase{"FileNotOpened",
                 {"--clearance", "0.04", "-o", "no/such/folder/r.txt"},
                 3,
                 "file_not_opened",
                 "not_run",
                 "not_run"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Cli, JsonShowsATextThatIsNotANumber) {
  ASSERT_EQ(Run({"--clearance", "0.01x", "--json", "out.json"}).status, 2);
  const nlohmann::json clearance =
      nlohmann::json::parse(ReadFile(work_ / "out.json")).at("inputs").at("clearance");
  // A rejected input has no number to report, so its value is null while the text is kept as typed
  // and the unit stays in place.
  EXPECT_TRUE(clearance.at("value").is_null());
  EXPECT_EQ(clearance.at("text"), "0.01x");
  EXPECT_EQ(clearance.at("unit"), "cm");
}

}  // namespace
