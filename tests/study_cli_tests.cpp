// `flightleak study` as a user runs it: the rows against single runs, the
// bytes with any number of jobs and shards, resuming, stopping by signal and
// the refusals.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "TestFiles.h"
#include "base/InputReading.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace flightleak::testing_files;

// Columns are counted from 0 and hold for a study without --refine. A refined study has three
// more: a method column that takes index 17 and moves the later ones up by one, and two estimate
// columns at 29 and 30.
constexpr std::size_t kColumns = 29;
// The merge of shards sorts by this same column as field 18, because sort counts fields from 1. A
// change here has to be carried over to that command.
constexpr std::size_t kCaseColumn = 17;
constexpr std::size_t kOutcomeColumn = 18;
constexpr std::size_t kMarchesColumn = 19;
constexpr std::size_t kLeakageColumn = 20;
// The highest value of the whole temperature field of a case, which the first test works out again
// from the single run's JSON.
constexpr std::size_t kMaxTempColumn = 22;

// Empty parts are kept: "a,,b" gives "a", "" and "b", an empty text gives one empty part, and a
// text that ends with the separator gives a last empty part. Lines depends on that last part.
// Quotes have no meaning here, so a field that held a comma would count as two.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(sep, start);
    // With no separator left, end is npos and substr takes the rest of the text; otherwise the
    // length is end - start, which leaves the separator out.
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// The lines of a text whose every line ends with '\n'; a failure where the
// last one does not.
std::vector<std::string> Lines(const std::string& text) {
  // The failure is recorded without ending the test. If the text has no '\n' at all, rfind gives
  // npos, and npos + 1 wraps to 0, so the message shows the whole text.
  if (!text.empty() && text.back() != '\n') {
    ADD_FAILURE() << "the last line is not complete: " << text.substr(text.rfind('\n') + 1);
  }
  std::vector<std::string> lines = Split(text, '\n');
  // Drops what Split leaves after the final '\n': "a\nb\n" splits into "a", "b" and "", and two
  // lines remain. An empty text becomes one empty part and then no lines. An incomplete last line
  // is dropped too, after its failure has been recorded.
  lines.pop_back();
  return lines;
}

// Comparing the bit patterns is stricter than == on doubles: it tells 0.0 from -0.0 and lets a NaN
// equal itself. A CSV number passes only if its text reads back to exactly the double that was
// calculated.
std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// A number of the CSV read back both ways; the two must agree.
double CsvNumber(const std::string& text) {
  // The program's own parser is told to use '.' as the decimal mark, so the CSV is held to that
  // mark whatever the user's settings are.
  const std::optional<double> own = flightleak::ParseNumberText(text, '.');
  const double strict = std::strtod(text.c_str(), nullptr);
  EXPECT_TRUE(own.has_value()) << text;
  // value_or keeps a failed parse from reading an empty optional. The strtod result is returned
  // either way, so the caller goes on with a number. Empty fields must be skipped before the call,
  // since the parser has to accept the text.
  EXPECT_EQ(Bits(own.value_or(0.0)), Bits(strict)) << text;
  return strict;
}

// Base of the study tests. Runs happen in work_, so the relative file names in the arguments and
// the paths built from work_ mean the same files.
class StudyCli : public CliTest {
 protected:
  StudyCli() : CliTest("flightleak-study") {}

  // `flightleak study ARGS`, quiet, in work/.
  CliRun Study(std::vector<std::string> arguments) const {
    // The command word goes in front of the caller's options. Tests that need the study without
    // --quiet, or need the raw argument list, call Run with "study" themselves.
    arguments.insert(arguments.begin(), {"study", "--quiet"});
    return Run(arguments);
  }
};

// ---- Rows against single runs ---------------------------------------------

TEST_F(StudyCli, RowsAreTheSingleRunsOfTheirInputsBitForBit) {
  // Point 0 and 1 fault (no clearance), point 2 completes, point 3's case 1
  // is given up by the march limit.
  const std::vector<std::string> clearances = {"0", "0.04"};
  const std::vector<std::string> pressures = {"0", "500"};
  // The two clearances and two back pressures make four points. The first option given varies
  // slowest, which is what p / 2 and p % 2 rely on below: point 2 is clearance 0.04 with back
  // pressure 0.
  const CliRun study = Study({"--clearance", "0", "0.04", "--back-pressure", "0", "500", "--csv",
                              "study.csv", "--jobs", "2"});
  ASSERT_EQ(study.status, 0) << study.err;
  const std::vector<std::string> lines = Lines(ReadFile(work_ / "study.csv"));
  // One header line and two rows, one per case, for each of the four points: 1 + 4 * 2 = 9.
  ASSERT_EQ(lines.size(), 9u);
  // Collects the outcomes met on the way, so that the end of the test can tell whether the chosen
  // inputs still reach all four kinds.
  std::set<std::string> outcomes;
  for (std::size_t p = 0; p < 4; ++p) {
    const std::string& clearance = clearances[p / 2];
    const std::string& pressure = pressures[p % 2];
    // Each round writes p.json again, so it has to be parsed before the next single run starts.
    const CliRun single = Run({"--clearance", clearance, "--back-pressure", pressure, "-o",
                               "r" + std::to_string(p) + ".txt", "--json", "p.json"});
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "p.json"));
    ASSERT_EQ(json.at("cases").size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
      const std::vector<std::string> row = Split(lines[1 + 2 * p + c], ',');
      ASSERT_EQ(row.size(), kColumns) << lines[1 + 2 * p + c];
      const nlohmann::json& expected = json.at("cases").at(c);
      EXPECT_EQ(row[0], std::to_string(p));
      // The inputs are compared by bits as well. A rounded input in the row would make the single
      // run a different calculation from the one the row claims to show.
      EXPECT_EQ(Bits(CsvNumber(row[2])), Bits(json.at("inputs").at("clearance").at("value")));
      EXPECT_EQ(Bits(CsvNumber(row[5])), Bits(json.at("inputs").at("back_pressure").at("value")));
      EXPECT_EQ(row[kCaseColumn], std::to_string(c + 1));
      EXPECT_EQ(row[kOutcomeColumn], expected.at("outcome").get<std::string>()) << p;
      EXPECT_EQ(row[kMarchesColumn], std::to_string(expected.at("marches").get<int>())) << p;
      outcomes.insert(row[kOutcomeColumn]);
      if (row[kOutcomeColumn] != "completed") {
        // A case that did not complete has no results, and its fields stay empty instead of
        // showing zeros. The loop covers columns 20 to 27; the last column is left out of the
        // check.
        for (std::size_t k = kLeakageColumn; k + 1 < kColumns; ++k) {
          EXPECT_EQ(row[k], "") << "point " << p << " column " << k;
        }
        continue;
      }
      EXPECT_EQ(Bits(CsvNumber(row[kLeakageColumn])), Bits(expected.at("leakage_flow")));
      // Starts far below any temperature, so the first value of the field replaces it. The maximum
      // runs over all nodes and all values in each node.
      double maxTemp = -1e300;
      for (const auto& node : expected.at("temperature")) {
        for (const auto& t : node) {
          maxTemp = std::max(maxTemp, t.get<double>());
        }
      }
      EXPECT_EQ(Bits(CsvNumber(row[kMaxTempColumn])), Bits(maxTemp));
    }
  }
  // Guards the choice of inputs: if the calculation changed so that no point ended in one of these
  // outcomes, the comparisons above would pass while covering less.
  EXPECT_EQ(outcomes, (std::set<std::string>{"completed", "fault", "not_converged", "not_run"}));
}

// ---- Bytes ----------------------------------------------------------------

TEST_F(StudyCli, SameBytesWithAnyJobsAndFromMergedShards) {
  // Four clearances by two screw speeds give eight points, hence 8 * 2 rows and a header, the 17
  // lines expected below.
  const std::vector<std::string> grid = {"--clearance", "0.03:0.05:4", "--screw-speed", "60",
                                         "100"};
  // Returns a fresh copy of the grid with the extra options behind it, so each run calculates the
  // same points and differs only in jobs, shard or output.
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = grid;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // The run with one job is the reference for all later comparisons. With more jobs, points can
  // finish out of order, and the output must not show it.
  ASSERT_EQ(Study(with({"--jobs", "1", "--csv", "one.csv"})).status, 0);
  const CliRun two = Study(with({"--jobs", "2", "--csv", "two.csv"}));
  ASSERT_EQ(two.status, 0) << two.err;
  const std::string whole = ReadFile(work_ / "one.csv");
  EXPECT_EQ(Lines(whole).size(), 17u);
  EXPECT_EQ(ReadFile(work_ / "two.csv"), whole);

  // Standard output when no file is named.
  const CliRun out = Study(with({"--jobs", "2"}));
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, whole);

  // Three shards at once through GNU parallel, merged by point and case.
  if (std::system("command -v parallel >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU parallel is not installed";
  }
  std::string shards = "parallel --will-cite " + CliCommand({"study", "--quiet", "--jobs", "1"});
  for (const std::string& argument : grid) {
    shards += " " + ShellQuoted(argument);
  }
  // parallel replaces each {} with 1, 2 and 3 in turn, so the second process gets --shard 2/3
  // --csv shard2.csv. Separate file names are needed because the three run at the same time.
  shards += " --shard {}/3 --csv shard{}.csv ::: 1 2 3";
  const CliRun parallel = RunShell(shards);
  ASSERT_EQ(parallel.status, 0) << parallel.err << parallel.out;
  const CliRun merge = RunShell(
      "{ head -n 1 shard1.csv; tail -q -n +2 shard1.csv shard2.csv shard3.csv | "
      "sort -t, -k1,1n -k18,18n; } > merged.csv && cat merged.csv");
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(ReadFile(work_ / "merged.csv"), whole);
}

// ---- Resume ---------------------------------------------------------------

TEST_F(StudyCli, ResumeCompletesACutOutputToTheSameBytes) {
  // Three clearances by two flight widths give six points: 13 lines in the CSV and 6 JSON lines.
  // Clearance 0 brings in points that end in a fault, so rows with empty fields are resumed over
  // too.
  const std::vector<std::string> grid = {"--clearance",    "0", "0.03", "0.04",
                                         "--flight-width", "1", "1.43"};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = grid;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  ASSERT_EQ(Study(with({"--csv", "whole.csv", "--jsonl", "whole.jsonl"})).status, 0);
  const std::string csv = ReadFile(work_ / "whole.csv");
  const std::string jsonl = ReadFile(work_ / "whole.jsonl");
  ASSERT_EQ(Lines(jsonl).size(), 6u);

  // The number of leading bytes of each finished output that a stopped study is taken to have left
  // behind.
  struct Cut {
    const char* name;
    std::size_t csvBytes;
    std::size_t jsonlBytes;
  };
  // Offset of the first byte after the header, where row 1 begins.
  const std::size_t header = csv.find('\n') + 1;
  // The nested searches step over the ends of rows 1, 2 and 3, so this is the offset where row 4
  // begins. Row 3 is case 1 of point 1, so a cut here leaves that point half written.
  const std::size_t row3 = csv.find('\n', csv.find('\n', csv.find('\n', header) + 1) + 1) + 1;
  // Offset just after the second JSON line, which is where the line of point 2 begins.
  const std::size_t line2 = jsonl.find('\n', jsonl.find('\n') + 1) + 1;
  // The two files often end at different points. In "within case 2 of a point" the CSV holds only
  // point 0 whole, while the JSON lines hold points 0 and 1 and a piece of point 2. A cut of row3
  // - 5 or line2 - 5 ends inside a line, without its '\n'.
  const Cut cuts[] = {
      {"within the header", 10, 0},
      {"header only", header, 0},
      {"within case 2 of a point", row3 + 7, line2 + 100},
      {"after case 1 of a point", row3, line2},
      {"half a line", row3 - 5, line2 - 5},
      {"outputs at different points", header + 5, jsonl.size()},
      {"complete", csv.size(), jsonl.size()},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    // A resume needs the fingerprint beside each output, under the output's name with .study
    // added. The copies are renewed in every round, so no round depends on what the one before
    // left.
    fs::copy_file(work_ / "whole.csv.study", work_ / "part.csv.study",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(work_ / "whole.jsonl.study", work_ / "part.jsonl.study",
                  fs::copy_options::overwrite_existing);
    // Overwrites the finished file of the round before with the cut one; otherwise the next round
    // would have nothing to resume.
    WriteFile(work_ / "part.csv", csv.substr(0, cut.csvBytes));
    WriteFile(work_ / "part.jsonl", jsonl.substr(0, cut.jsonlBytes));
    const CliRun resumed =
        Study(with({"--csv", "part.csv", "--jsonl", "part.jsonl", "--resume", "--jobs", "2"}));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // Equal bytes rule out a repeated header, a doubled row, a leftover piece of a line and a gap
    // between the points kept and the points added.
    EXPECT_EQ(ReadFile(work_ / "part.csv"), csv);
    EXPECT_EQ(ReadFile(work_ / "part.jsonl"), jsonl);
  }
}

// ---- Signals --------------------------------------------------------------

struct SignalCase {
  const char* name;
  int signal;
  // The status a shell reports for a signal, 128 plus its number: 130 for SIGINT, which is 2, and
  // 143 for SIGTERM, which is 15.
  int status;
};

class StudySignal : public StudyCli, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StudySignal, LeavesCompleteRowsAndResumeFinishesTheStudy) {
  // Points of about a tenth of a second, so that the signal comes mid-study.
  const std::vector<std::string> grid = {"study", "--quiet", "--clearance", "0.02:0.025:12"};
  std::vector<std::string> arguments = grid;
  for (const char* extra : {"--jobs", "1", "--csv", "cut.csv"}) {
    arguments.emplace_back(extra);
  }
  std::vector<char*> argv;
  const std::string program = FLIGHTLEAK_CLI;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& a : arguments) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);

  // Wait for the first point's rows, then stop it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto newlines = [&] {
    const std::string bytes = ReadFile(work_ / "cut.csv");
    return std::count(bytes.begin(), bytes.end(), '\n');
  };
  while (newlines() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, GetParam().signal);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw)) << raw;
  EXPECT_EQ(WEXITSTATUS(raw), GetParam().status);

  const std::vector<std::string> lines = Lines(ReadFile(work_ / "cut.csv"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LT(lines.size(), 25u) << "the study ended before the signal";
  EXPECT_EQ(lines.size() % 2, 1u) << "both rows of every point written";
  for (const std::string& line : lines) {
    EXPECT_EQ(Split(line, ',').size(), kColumns) << line;
  }

  std::vector<std::string> resume(grid.begin(), grid.end());
  resume.insert(resume.end(), {"--csv", "cut.csv", "--resume"});
  const CliRun resumed = Run(resume);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  std::vector<std::string> whole(grid.begin(), grid.end());
  whole.insert(whole.end(), {"--csv", "whole.csv", "--jobs", "2"});
  const CliRun full = Run(whole);
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(ReadFile(work_ / "cut.csv"), ReadFile(work_ / "whole.csv"));
}

// The last argument turns the name field into the test's suffix. GoogleTest accepts letters,
// digits and underscores there, and each name may occur once in the list.
INSTANTIATE_TEST_SUITE_P(Signals, StudySignal,
                         ::testing::Values(SignalCase{"Sigint", SIGINT, 130},
                                           SignalCase{"Sigterm", SIGTERM, 143}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Refusals -------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;
  // A piece of the expected message on standard error. It ties the refusal to its reason, since
  // status 2 alone would also come from an unrelated mistake in the arguments.
  const char* messagePart;
};

class StudyRefusal : public StudyCli, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StudyRefusal, ExitsTwoAndTouchesNoFile) {
  // An output of another study, and its fingerprint.
  WriteFile(work_ / "out.csv", "precious\n");
  WriteFile(work_ / "out.csv.study", "flightleak study fingerprint 0000000000000000\n");
  const std::vector<std::string> entries = FolderEntries(work_);
  const CliRun run = Study(GetParam().arguments);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find(GetParam().messagePart), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(FolderEntries(work_), entries);
  EXPECT_EQ(ReadFile(work_ / "out.csv"), "precious\n");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, StudyRefusal,
    ::testing::Values(
        RefusalCase{"BadValue", {"--clearance", "0.01", "abc", "--csv", "new.csv"}, "'abc'"},
        RefusalCase{"EmptyRange", {"--clearance", "0.01::3", "--csv", "new.csv"}, "empty range"},
        RefusalCase{"NegativeCount",
                    {"--clearance", "0.01:0.02:-3", "--csv", "new.csv"},
                    "the count '-3' is negative"},
        RefusalCase{"ImpossibleDensity",
                    {"--melt-density", "0.77", "-0.5", "--csv", "new.csv"},
                    "the melt density is -0.5 g/cm3"},
        RefusalCase{"ZeroCount",
                    {"--clearance", "0.01:0.02:0", "--csv", "out.csv", "--force"},
                    "zero count"},
        RefusalCase{"BadShard", {"--shard", "4/3", "--csv", "new.csv"}, "--shard '4/3'"},
        RefusalCase{"MarchLimit", {"--max-marches", "20", "--csv", "new.csv"}, "--max-marches"},
        RefusalCase{"NoJobs", {"--jobs", "0", "--csv", "new.csv"}, "--jobs '0'"},
        RefusalCase{"ExistingOutput", {"--csv", "out.csv"}, "exists"},
        RefusalCase{"ExistingJsonLines", {"--jsonl", "out.csv"}, "exists"},
        RefusalCase{"ResumeOfAnotherStudy", {"--csv", "out.csv", "--resume"}, "different study"},
        RefusalCase{"ResumeAndForce", {"--csv", "out.csv", "--resume", "--force"}, "exclude"},
        RefusalCase{"BothOnStandardOutput", {"--csv", "-", "--jsonl", "-"}, "standard output"},
        RefusalCase{"WrongUnit", {"--clearance", "0.4 bar", "--csv", "new.csv"}, "'0.4 bar'"},
        RefusalCase{
            "BadMeltLimit", {"--max-melt-temp", "300 mm", "--csv", "new.csv"}, "--max-melt-temp"},
        RefusalCase{"NoMaterial", {"--material", "no-such-melt", "--csv", "new.csv"}, "--material"},
        RefusalCase{"PlotFormat", {"--plot", "s.gif", "--csv", "new.csv"}, "--plot"},
        RefusalCase{"PlotWithoutCsvFile", {"--plot", "s.png", "--csv", "-"}, "--plot"},
        // Refused before the first point, not after the last.
        RefusalCase{"PlotOfThreeSweptInputs",
                    {"--clearance", "0.01", "0.02", "--screw-speed", "40", "80", "--back-pressure",
                     "0", "50", "--csv", "new.csv", "--plot", "s.png"},
                    "--plot: the study sweeps 3 inputs (clearance_cm, screw_speed_rpm, "
                    "back_pressure_kgf_cm2); its figure shows at most two"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(StudyCli, ResumeOfAFileWithoutFingerprintIsRefused) {
  WriteFile(work_ / "out.csv", "point\n");
  const CliRun run = Study({"--csv", "out.csv", "--resume"});
  EXPECT_EQ(run.status, 2);
  // The message has to name the fingerprint that is missing, not the output, which does exist.
  EXPECT_NE(run.err.find("out.csv.study"), std::string::npos) << run.err;
  EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"out.csv"});
}

TEST_F(StudyCli, ForceOverwritesAnExistingOutput) {
  WriteFile(work_ / "out.csv", "precious\n");
  const CliRun run = Study({"--clearance", "0", "--csv", "out.csv", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(ReadFile(work_ / "out.csv"));
  ASSERT_EQ(lines.size(), 3u);
  // The old content is gone and not added to: the header stands at the very start of the file.
  EXPECT_EQ(lines[0].substr(0, 6), "point,");
}

TEST_F(StudyCli, ResumeRefusesAFileThatIsNotThisStudysPrefix) {
  // Leaves a matching fingerprint behind. Later only the content of s.csv is altered, so a refusal
  // has to come from reading the file itself.
  ASSERT_EQ(Study({"--clearance", "0", "0.03", "--csv", "s.csv"}).status, 0);
  const std::string csv = ReadFile(work_ / "s.csv");
  const std::size_t header = csv.find('\n') + 1;
  struct Broken {
    const char* name;
    std::string bytes;
  };
  // The first case replaces the header line and keeps the rows. The second swaps the first
  // character of row 1, the point number 0, for 1, so the rows start at a point that cannot be
  // first.
  const Broken cases[] = {
      {"other header", "point,clearance\n" + csv.substr(header)},
      {"rows out of order", csv.substr(0, header) + "1" + csv.substr(header + 1)},
  };
  for (const Broken& broken : cases) {
    SCOPED_TRACE(broken.name);
    WriteFile(work_ / "s.csv", broken.bytes);
    const CliRun run = Study({"--clearance", "0", "0.03", "--csv", "s.csv", "--resume"});
    EXPECT_EQ(run.status, 2) << run.err;
    // The file is not cut back to its good part or written anew; the user keeps exactly what was
    // there.
    EXPECT_EQ(ReadFile(work_ / "s.csv"), broken.bytes);
  }
}

TEST_F(StudyCli, DryRunCountsThePointsAndWritesNothing) {
  const CliRun run = Study({"--clearance", "0.03:0.05:5", "--back-pressure", "0", "1", "--shard",
                            "2/3", "--dry-run", "--csv", "x.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Five clearances by two back pressures make 10 points. Shard 2 of 3 gets 3 of them, and two
  // cases for each give 6 rows.
  EXPECT_NE(run.out.find("points: 3 (shard 2/3 of 10), rows: 6"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("estimated time: "), std::string::npos) << run.out;
  // Neither x.csv nor a fingerprint nor a lock file may remain, even though an output is named.
  EXPECT_TRUE(FolderEntries(work_).empty());
}

// ---- JSON lines -----------------------------------------------------------

TEST_F(StudyCli, JsonLinesHoldEveryPointWholeInPointOrder) {
  const CliRun run =
      Study({"--clearance", "0", "0.03", "--jsonl", "s.jsonl", "--csv", "s.csv", "--jobs", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(ReadFile(work_ / "s.jsonl"));
  const std::vector<std::string> rows = Lines(ReadFile(work_ / "s.csv"));
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(rows.size(), 5u);
  // Indexed by point: clearance 0 ends in a fault and 0.03 completes. With two jobs either may
  // finish first, so this also checks the order in the file.
  const char* const outcomes[] = {"fault", "completed"};
  for (std::size_t p = 0; p < 2; ++p) {
    const nlohmann::json j = nlohmann::json::parse(lines[p]);
    EXPECT_EQ(j.at("schema_version"), 2);
    EXPECT_EQ(j.at("point"), p);
    EXPECT_EQ(j.at("outcome"), outcomes[p]);
    EXPECT_EQ(j.at("march_limit"), 21);
    EXPECT_EQ(j.at("inputs").at("clearance").at("unit"), "cm");
    ASSERT_EQ(j.at("cases").size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
      const nlohmann::json& cj = j.at("cases").at(c);
      // Both files come from the same run, and the CSV row of the same point and case is the
      // standard for the JSON case.
      const std::vector<std::string> row = Split(rows[1 + 2 * p + c], ',');
      EXPECT_EQ(cj.at("outcome"), row[kOutcomeColumn]);
      if (row[kOutcomeColumn] == "completed") {
        EXPECT_EQ(Bits(cj.at("leakage_flow")), Bits(CsvNumber(row[kLeakageColumn])));
        // The temperatures are a table of 21 lists with 41 values each, written whole and not cut
        // down to a summary.
        ASSERT_EQ(cj.at("temperature").size(), 21u);
        EXPECT_EQ(cj.at("temperature").at(0).size(), 41u);
      } else {
        // What the CSV shows as an empty field is null here. The key stays, so a reader can count
        // on finding it.
        EXPECT_TRUE(cj.at("leakage_flow").is_null());
      }
    }
  }
}

TEST_F(StudyCli, MarchLimitReachesTheCalculationAndTheFingerprint) {
  const CliRun run = Study({"--clearance", "0.03", "--max-marches", "40", "--jsonl", "s.jsonl"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(ReadFile(work_ / "s.jsonl"));
  EXPECT_EQ(j.at("march_limit"), 40);
  // The '\n' in the searched text keeps a limit such as 400 from passing as 40.
  EXPECT_NE(ReadFile(work_ / "s.jsonl.study").find("march_limit 40\n"), std::string::npos);
  // The same study with the default limit is another study.
  const CliRun other = Study({"--clearance", "0.03", "--jsonl", "s.jsonl", "--resume"});
  // Only the march limit differs between the two commands. Continuing the file would mix points
  // calculated under different limits.
  EXPECT_EQ(other.status, 2) << other.err;
}

// ---- Units, materials, checks, refinement, figures --------------------------

// Each option reaches the rows: a column of the first row (case 1 of point 0)
// holds the expected text, or contains it (warnings).
TEST_F(StudyCli, OptionsReachTheRows) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // Looked up by name and not by index, because the unit system changes the names: clearance_cm
    // becomes clearance_mm under si.
    const char* column;
    const char* text;
    bool whole;  // the field is the text, else contains it
  };
  // The expected texts follow from the units: 0.3 mm is 0.03 cm, and 200 degrees Celsius is 200 *
  // 1.8 + 32 = 392 degrees Fahrenheit. A range puts its start into the first row. The limit of 32
  // degF is 0 degrees Celsius, which the melt exceeds, so a warning is certain.
  const std::vector<Case> cases = {
      {"ValueWithUnit", {"--clearance", "0.3 mm"}, "clearance_cm", "0.03", true},
      {"RangeWithUnits", {"--clearance", "0.3mm:0.4mm:2"}, "clearance_cm", "0.03", true},
      {"SiColumns", {"--clearance", "0.03", "--units", "si"}, "clearance_mm", "0.3", true},
      {"UsColumns", {"--melt-temp", "200", "--units", "us"}, "melt_temp_F", "392", true},
      {"MaterialFillsInputs",
       {"--clearance", "0.03", "--material", "default"},
       "melt_density_g_cm3",
       "0.77",
       true},
      {"GivenInputBeatsMaterial",
       {"--clearance", "0.03", "--material", "default", "--melt-density", "0.8"},
       "melt_density_g_cm3",
       "0.8",
       true},
      {"MeltLimit",
       {"--clearance", "0.03", "--max-melt-temp", "32 degF"},
       "warnings",
       "max_melt_temp",
       false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // All rounds write to the same file, and --force lets each replace the one before although its
    // options differ.
    arguments.insert(arguments.end(), {"--csv", "s.csv", "--force"});
    const CliRun run = Study(arguments);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    const std::vector<std::string> lines = Lines(ReadFile(work_ / "s.csv"));
    ASSERT_GE(lines.size(), 3u) << c.name;
    const std::vector<std::string> names = Split(lines[0], ',');
    const std::vector<std::string> row = Split(lines[1], ',');
    // The index found in the header is used on the row, so both must have the same number of
    // fields.
    ASSERT_EQ(row.size(), names.size()) << c.name;
    const auto at = std::find(names.begin(), names.end(), c.column);
    ASSERT_NE(at, names.end()) << c.name << ": " << lines[0];
    const std::string& field = row[static_cast<std::size_t>(at - names.begin())];
    if (c.whole) {
      EXPECT_EQ(field, c.text) << c.name;
    } else {
      EXPECT_NE(field.find(c.text), std::string::npos) << c.name << ": " << field;
    }
  }
}

// The JSON lines carry the checks like the single run's JSON, in the units
// asked for; the unit system is part of what a resume must match.
TEST_F(StudyCli, JsonLinesCarryTheChecksInTheirUnits) {
  const CliRun run =
      Study({"--clearance", "0.03", "--max-melt-temp", "0", "--units", "si", "--jsonl", "s.jsonl"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(ReadFile(work_ / "s.jsonl"));
  EXPECT_EQ(j.at("unit_system"), "si");
  ASSERT_EQ(j.at("cases").size(), 2u);
  for (const nlohmann::json& c : j.at("cases")) {
    ASSERT_TRUE(c.at("warnings").is_array());
    bool flagged = false;
    for (const nlohmann::json& w : c.at("warnings")) {
      flagged = flagged || w.at("code") == "max_melt_temp";
    }
    EXPECT_TRUE(flagged) << c.at("warnings").dump();
    EXPECT_TRUE(c.contains("brinkman"));
    EXPECT_TRUE(c.at("graetz").is_number());
  }
  const CliRun report =
      Study({"--clearance", "0.03", "--max-melt-temp", "0", "--jsonl", "s.jsonl", "--resume"});
  EXPECT_EQ(report.status, 2) << report.err;
}

TEST_F(StudyCli, PlotIsDrawnFromTheCompleteCsv) {
#ifndef FLIGHTLEAK_FIGURES_MODULE
  GTEST_SKIP() << "built without the figures module";
#endif
  struct Case {
    const char* name;
    const char* plot;
    const char* units;
    const char* size;
    int status;
  };
  // Makes the folder that four of the cases write to. The folder "nowhere" is left missing on
  // purpose, so that drawing fails after the calculation has succeeded.
  fs::create_directories(work_ / "figures");
  for (const Case& c : {Case{"Png", "figures/s.png", "report", "screen", 0},
                        Case{"Pdf", "figures/s.pdf", "report", "screen", 0},
                        Case{"OtherUnits", "figures/si.png", "si", "screen", 0},
                        Case{"Column", "figures/column.png", "report", "column", 0},
                        Case{"FolderMissing", "nowhere/s.png", "report", "screen", 3}}) {
    const CliRun run = Study({"--clearance", "0.03:0.04:2", "--units", c.units, "--csv", "s.csv",
                              "--force", "--plot", c.plot, "--figure-size", c.size});
    // A figure that cannot be written ends with 3, the status also used for unusable outputs,
    // although all points were calculated.
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    // The CSV is complete either way.
    EXPECT_EQ(Lines(ReadFile(work_ / "s.csv")).size(), 5u) << c.name;
    if (c.status == 0) {
      // A rough check that something was drawn and the file is not empty; it does not look at the
      // picture.
      EXPECT_GT(fs::file_size(work_ / c.plot), 100u) << c.name;
      if (std::string(c.size) == "column") {
        // 8.5 / 2.54 * 300 is about 1003.9, so with a tolerance of 1 both 1003 and 1004 pass,
        // whichever way the size is rounded to whole pixels.
        EXPECT_NEAR(PngSize(work_ / c.plot).first, 8.5 / 2.54 * 300, 1) << c.name;
      }
    } else {
      EXPECT_NE(run.err.find("figure"), std::string::npos) << run.err;
    }
  }
}

// Both methods of one point, adjacent rows named by a method column after the
// inputs; each row's refinement agrees with its own leakage flow, or is empty
// where the sequence gives no estimate (never for the accurate method here).
TEST_F(StudyCli, RefineAddsTheEstimateOfTheLeakageFlow) {
  const CliRun run = Study({"--clearance", "0.03", "--method", "standard", "accurate", "--refine",
                            "--csv", "s.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(ReadFile(work_ / "s.csv"));
  ASSERT_EQ(lines.size(), 5u);
  const std::vector<std::string> names = Split(lines[0], ',');
  ASSERT_EQ(names.size(), kColumns + 3);
  EXPECT_EQ(names[kCaseColumn], "method");
  EXPECT_EQ(names[kColumns], "refined_leakage_flow_cm3_s_cm");
  EXPECT_EQ(names[kColumns + 1], "leakage_flow_relative_error");
  for (std::size_t k = 1; k < 5; ++k) {
    const std::vector<std::string> row = Split(lines[k], ',');
    ASSERT_EQ(row.size(), names.size());
    EXPECT_EQ(row[kCaseColumn], k < 3 ? "standard" : "accurate") << lines[k];
    ASSERT_EQ(row[kOutcomeColumn + 1], "completed");
    if (k < 3 && row[kColumns].empty()) {
      EXPECT_TRUE(row[kColumns + 1].empty()) << lines[k];
      continue;
    }
    const double flow = CsvNumber(row[kLeakageColumn + 1]);
    const double refined = CsvNumber(row[kColumns]);
    const double error = CsvNumber(row[kColumns + 1]);
    // The method's own error is small, and the columns agree with each other.
    EXPECT_LT(std::abs(error), k < 3 ? 0.1 : 1e-3) << lines[k];
    EXPECT_NEAR(flow - refined, error * refined, 1e-9 * std::abs(refined)) << lines[k];
  }
}

}  // namespace
