// `flightleak study` as a user runs it: the rows against single runs, the
// bytes with any number of jobs and shards, resuming, stopping by signal and
// the refusals.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "TestFiles.h"
#include "base/InputReading.h"
#include "base/Inputs.h"

// Runs the study command as a child process in a scratch folder and judges it by its exit status,
// its two output streams and the files it leaves. Rows are cut apart by Lines and Split, addressed
// by the column constants below, and their numbers compared bit for bit with the JSON of single
// runs or with a reference study. StudyCli supplies the command words, and two parameterised
// fixtures built on it send tables of signals and of refusals through one test body each. Status 0
// covers studies with failed points too, 2 a refused request, 3 an output or figure that cannot be
// had.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace flightleak::testing_files;

// point, one column per input, then the case's.
constexpr std::size_t kCaseColumn = 1 + flightleak::kInputs.size();
// These offsets hold for a header without a method or model column. Each such column stands before
// the case column and moves everything from there on one place to the right, so a test that names
// a method adds 1 or looks the column up by name.
constexpr std::size_t kOutcomeColumn = kCaseColumn + 1;
constexpr std::size_t kMarchesColumn = kCaseColumn + 2;
// First of the figures. From here up to the column before the last, the cells of a case that did
// not complete are empty, while the case, outcome and marches before them are still filled in.
constexpr std::size_t kLeakageColumn = kCaseColumn + 3;
constexpr std::size_t kMaxTempColumn = kCaseColumn + 5;
// The figures end with the leakage per cm of flight length, per turn, and
// the flow along the flight.
constexpr std::size_t kPerFlightLengthColumn = kCaseColumn + 11;
// The case column and the 14 after it. The last one is not a figure: the check for empty cells
// leaves it out, and --refine puts its two columns in front of it.
constexpr std::size_t kColumns = kCaseColumn + 15;

// Keeps empty pieces, so an empty CSV cell still holds its column: "a,,b" gives "a", "" and "b", a
// text ending in the separator gives a last empty piece, and an empty text gives one empty piece.
// Quotes have no meaning here, so a quoted comma would split its field and upset the column
// counts.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(sep, start);
    // When no separator is left, end is npos and serves as the length, which substr reads as
    // everything up to the end of the text.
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
  // Records a failure but does not stop, so the caller goes on with the complete lines. An empty
  // text counts as no lines and is no failure.
  if (!text.empty() && text.back() != '\n') {
    ADD_FAILURE() << "the last line is not complete: " << text.substr(text.rfind('\n') + 1);
  }
  std::vector<std::string> lines = Split(text, '\n');
  // Drops the piece after the last '\n': empty for a complete text, the unfinished line for a cut
  // one. Split returns at least one piece, so this also holds for an empty text, which ends up
  // with no lines.
  lines.pop_back();
  return lines;
}

// Compares stricter than ==: 0.0 and -0.0 differ, a NaN equals itself when its bits do, and a
// difference in the last digit shows.
std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// A number of the CSV read back both ways; the two must agree.
double CsvNumber(const std::string& text) {
  // The program's own reader is given '.' as its decimal mark, since the CSV keeps the point
  // whatever the locale. A cell it cannot read, an empty one included, is reported here, and the
  // value of strtod is still returned so that the caller can carry on.
  const std::optional<double> own = flightleak::ParseNumberText(text, '.');
  const double strict = std::strtod(text.c_str(), nullptr);
  EXPECT_TRUE(own.has_value()) << text;
  EXPECT_EQ(Bits(own.value_or(0.0)), Bits(strict)) << text;
  return strict;
}

// Tests that need the output without --quiet, or settings of the environment, call Run with
// "study" themselves instead of going through Study.
class StudyCli : public CliTest {
 protected:
  StudyCli() : CliTest("flightleak-study") {}

  // `flightleak study ARGS`, quiet, in work/.
  CliRun Study(std::vector<std::string> arguments) const {
    // The command word has to come first; the list is taken by value, so the caller's arguments
    // stay as they were.
    arguments.insert(arguments.begin(), {"study", "--quiet"});
    return Run(arguments);
  }
};

// ---- Rows against single runs ---------------------------------------------

TEST_F(StudyCli, RowsAreTheSingleRunsOfTheirInputsBitForBit) {
  // Point 0 and 1 fault (a clearance of 1e-300 cm), point 2 completes, point 3's case 1
  // is given up by the march limit.
  const std::vector<std::string> clearances = {"1e-300", "0.04"};
  // Must list the same values in the same order as the study's arguments below, because the loop
  // works out each point's inputs from its number alone.
  const std::vector<std::string> pressures = {"0", "500"};
  const CliRun study = Study(Standard({"--clearance", "1e-300", "0.04", "--back-pressure", "0",
                                       "500", "--csv", "study.csv", "--jobs", "2"}));
  ASSERT_EQ(study.status, 0) << study.err;
  const std::vector<std::string> lines = Lines(ReadFile(work_ / "study.csv"));
  // One header, then four points with two cases each: 1 + 4 * 2 = 9.
  ASSERT_EQ(lines.size(), 9u);
  std::set<std::string> outcomes;
  for (std::size_t p = 0; p < 4; ++p) {
    // The input named last varies fastest. Point 2 has 2 / 2 = 1 and 2 % 2 = 0, so clearance 0.04
    // with pressure 0; point 3 has the same clearance with pressure 500.
    const std::string& clearance = clearances[p / 2];
    const std::string& pressure = pressures[p % 2];
    // The exit status of the single run is not checked, as several of these points do not
    // complete. What is relied on is that the JSON is written for them as well.
    const CliRun single = Run(Standard({"--clearance", clearance, "--back-pressure", pressure, "-o",
                                        "r" + std::to_string(p) + ".txt", "--json", "p.json"}));
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "p.json"));
    ASSERT_EQ(json.at("cases").size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
      const std::vector<std::string> row = Split(lines[1 + 2 * p + c], ',');
      ASSERT_EQ(row.size(), kColumns) << lines[1 + 2 * p + c];
      const nlohmann::json& expected = json.at("cases").at(c);
      EXPECT_EQ(row[0], std::to_string(p));
      // The JSON value turns into a double on its way into Bits, so the input is compared as the
      // number the calculation used and not as text.
      EXPECT_EQ(Bits(CsvNumber(row[2])), Bits(json.at("inputs").at("clearance").at("value")));
      EXPECT_EQ(Bits(CsvNumber(row[5])), Bits(json.at("inputs").at("back_pressure").at("value")));
      EXPECT_EQ(row[kCaseColumn], std::to_string(c + 1));
      EXPECT_EQ(row[kOutcomeColumn], expected.at("outcome").get<std::string>()) << p;
      EXPECT_EQ(row[kMarchesColumn], std::to_string(expected.at("marches").get<int>())) << p;
      outcomes.insert(row[kOutcomeColumn]);
      if (row[kOutcomeColumn] != "completed") {
        // Runs to the last column but one. The last may say something about a case that did not
        // complete, so nothing is asked of it.
        for (std::size_t k = kLeakageColumn; k + 1 < kColumns; ++k) {
          EXPECT_EQ(row[k], "") << "point " << p << " column " << k;
        }
        continue;
      }
      EXPECT_EQ(Bits(CsvNumber(row[kLeakageColumn])), Bits(expected.at("leakage_flow")));
      EXPECT_EQ(Bits(CsvNumber(row[kPerFlightLengthColumn])),
                Bits(expected.at("leakage_flow_per_flight_length")));
      // The single run's side of the comparison is found here from its whole temperature field. A
      // maximum is one of the values itself, with no rounding added, so the bits can be required
      // to agree. The start value only has to lie below any temperature.
      double maxTemp = -1e300;
      for (const auto& node : expected.at("temperature")) {
        for (const auto& t : node) {
          maxTemp = std::max(maxTemp, t.get<double>());
        }
      }
      EXPECT_EQ(Bits(CsvNumber(row[kMaxTempColumn])), Bits(maxTemp));
    }
  }
  // Makes sure the grid still reaches all four outcomes. If a change in the calculation let each
  // case complete, the checks of the empty cells above would pass without having run.
  EXPECT_EQ(outcomes, (std::set<std::string>{"completed", "fault", "not_converged", "not_run"}));
}

// ---- Bytes ----------------------------------------------------------------

// --model makes the clearance model an axis next to the method, named in a
// model column; each row is the single run of its model, bit for bit. What a
// method does not solve is refused before any point, as is a model twice.
TEST_F(StudyCli, ModelsAreAnAxisAndTheirRowsTheSingleRuns) {
  // No --method is given, yet the header is expected to have a method column with the model column
  // right after it.
  const CliRun run = Study({"--model", "circumferential", "helical", "--clearance", "0.02",
                            "--helix-angle", "30", "--csv", "models.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Split(ReadFile(work_ / "models.csv"), '\n');
  // Split, unlike Lines, leaves the empty piece after the last '\n', so the check is for at least
  // the header and four rows.
  ASSERT_GE(lines.size(), 5u);
  const std::vector<std::string> header = Split(lines[0], ',');
  // Columns are found by name because the method and model columns shift those after them. A
  // missing name gives header.size(), one past the last column, so a header without method or
  // without model cannot pass the two assertions below.
  const auto at = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  ASSERT_EQ(at("model"), at("method") + 1);
  ASSERT_EQ(at("case"), at("model") + 1);
  for (std::size_t row = 1; row <= 4; ++row) {
    const std::vector<std::string> fields = Split(lines[row], ',');
    // Two cases per model, the models in the order named: rows 1 and 2 are circumferential, rows 3
    // and 4 helical. The case within the model is (row - 1) % 2, so row 3 is case 1 of the helical
    // model.
    const std::string model = row <= 2 ? "circumferential" : "helical";
    EXPECT_EQ(fields[at("model")], model) << lines[row];
    const CliRun single = Run({"--model", model, "--clearance", "0.02", "--helix-angle", "30",
                               "--json", "single.json", "--no-report"});
    ASSERT_EQ(single.status, 0) << single.err;
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "single.json"));
    const nlohmann::json& c = json.at("cases").at((row - 1) % 2);
    EXPECT_EQ(Bits(CsvNumber(fields[at("leakage_flow_cm3_s_cm")])), Bits(c.at("leakage_flow")));
    EXPECT_EQ(Bits(CsvNumber(fields[at("leakage_flow_per_turn_cm3_s")])),
              Bits(c.at("leakage_flow_per_turn")));
    // Checked both ways: the cell must be empty for the circumferential model and filled for the
    // helical one.
    EXPECT_EQ(fields[at("along_flight_flow_cm3_s_cm")].empty(), model == "circumferential");
  }
  const struct {
    std::vector<std::string> arguments;
    const char* err;
  } refused[] = {
      {{"--method", "standard", "--model", "helical", "--csv", "r.csv"},
       "flightleak study: the standard method does not solve the helical model"},
      {{"--method", "standard", "--helix-angle", "17.657", "30", "--csv", "r.csv"},
       "flightleak study: the standard method solves only a helix angle of 17.657 degrees, not "
       "30 degrees"},
      {{"--model", "helical", "helical", "--csv", "r.csv"},
       "flightleak study: --model: helical is named twice"},
  };
  // These arguments are well formed one by one and are refused for their combination. The absent
  // r.csv shows that the check comes before any output is opened.
  for (const auto& r : refused) {
    const CliRun no = Study(r.arguments);
    EXPECT_EQ(no.status, 2) << no.err;
    EXPECT_NE(no.err.find(r.err), std::string::npos) << no.err;
    EXPECT_FALSE(fs::exists(work_ / "r.csv"));
  }
}

TEST_F(StudyCli, SameBytesWithAnyJobsAndFromMergedShards) {
  // Four clearances times two speeds are 8 points, and with two cases each and the header the CSV
  // has 17 lines.
  const std::vector<std::string> grid = {"--clearance", "0.03:0.05:4", "--screw-speed", "60",
                                         "100"};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = grid;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // The run with one job is the reference: two jobs, standard output and the merged shards must
  // all give its bytes, whichever point is finished first.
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
    // The comparisons above have already run by now; only the shards are left out, and a failure
    // recorded earlier still counts.
    GTEST_SKIP() << "GNU parallel is not installed";
  }
  // The whole command is one shell line, so each grid value is quoted. --will-cite keeps
  // parallel's citation notice out of the output.
  std::string shards = "parallel --will-cite " + CliCommand({"study", "--quiet", "--jobs", "1"});
  for (const std::string& argument : grid) {
    shards += " " + ShellQuoted(argument);
  }
  // Appended without quoting, as parallel replaces {} by 1, 2 and 3 in both the shard number and
  // the file name, giving each run a CSV of its own.
  shards += " --shard {}/3 --csv shard{}.csv ::: 1 2 3";
  const CliRun parallel = RunShell(shards);
  ASSERT_EQ(parallel.status, 0) << parallel.err << parallel.out;
  // Each shard writes its own header, so one is kept and tail -n +2 drops the first line of all
  // three files; -q stops tail from printing file names between them. The numeric sort on the
  // point number puts the rows back in the order of the whole study.
  const CliRun merge = RunShell(
      "{ head -n 1 shard1.csv; tail -q -n +2 shard1.csv shard2.csv shard3.csv | "
      "sort -t, -k1,1n -k18,18n; } > merged.csv && cat merged.csv");
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(ReadFile(work_ / "merged.csv"), whole);
}

// ---- Resume ---------------------------------------------------------------

TEST_F(StudyCli, ResumeCompletesACutOutputToTheSameBytes) {
  // Three clearances times two flight widths are 6 points, so 6 JSON lines and 12 CSV rows. The
  // clearance of 1e-300 puts faulted points, with their empty cells, into the part that is read
  // back on resuming.
  const std::vector<std::string> grid = {"--clearance",    "1e-300", "0.03", "0.04",
                                         "--flight-width", "1",      "1.43"};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = grid;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  ASSERT_EQ(Study(with({"--csv", "whole.csv", "--jsonl", "whole.jsonl"})).status, 0);
  const std::string csv = ReadFile(work_ / "whole.csv");
  const std::string jsonl = ReadFile(work_ / "whole.jsonl");
  ASSERT_EQ(Lines(jsonl).size(), 6u);

  // A moment at which a study may have been stopped, given as the number of bytes kept of each
  // output.
  struct Cut {
    const char* name;
    std::size_t csvBytes;
    std::size_t jsonlBytes;
  };
  // Offset of the first byte after the header line, where row 1 begins.
  const std::size_t header = csv.find('\n') + 1;
  // Offset just after the third row. Rows 1 and 2 belong to point 0 and row 3 is case 1 of point
  // 1, so a cut here leaves point 1 with one of its two cases.
  const std::size_t row3 = csv.find('\n', csv.find('\n', csv.find('\n', header) + 1) + 1) + 1;
  // Offset just after the second JSON line, with points 0 and 1 whole. Together with a cut at row3
  // the two files then stand at different points: the CSV has only point 0 complete.
  const std::size_t line2 = jsonl.find('\n', jsonl.find('\n') + 1) + 1;
  // Covers cuts inside a line, between lines, between the cases of a point and at the end. In the
  // last but one the JSON lines are complete while the CSV has no whole row, so the study must
  // fill up the one without writing the other's points twice.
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
    // --resume needs the fingerprint beside each output. Taking it from the whole study works
    // because it depends neither on the output's name nor on the number of jobs, which differ
    // here. The copy is made anew for each cut, over the one from the cut before.
    fs::copy_file(work_ / "whole.csv.study", work_ / "part.csv.study",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(work_ / "whole.jsonl.study", work_ / "part.jsonl.study",
                  fs::copy_options::overwrite_existing);
    WriteFile(work_ / "part.csv", csv.substr(0, cut.csvBytes));
    WriteFile(work_ / "part.jsonl", jsonl.substr(0, cut.jsonlBytes));
    const CliRun resumed =
        Study(with({"--csv", "part.csv", "--jsonl", "part.jsonl", "--resume", "--jobs", "2"}));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // Equal bytes rule out a doubled point, a leftover half line and a second header all at once.
    EXPECT_EQ(ReadFile(work_ / "part.csv"), csv);
    EXPECT_EQ(ReadFile(work_ / "part.jsonl"), jsonl);
  }
}

// ---- Signals --------------------------------------------------------------

struct SignalCase {
  const char* name;
  int signal;
  // The status is 128 plus the signal number for SIGINT (128 + 2 = 130) and SIGTERM (128 + 15 =
  // 143). SIGHUP is expected to end as SIGTERM does, not with 128 + 1.
  int status;
};

// Inherits the scratch folder and helpers of StudyCli and adds the signal, so each signal runs as
// a test with a name of its own.
class StudySignal : public StudyCli, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StudySignal, LeavesCompleteRowsAndResumeFinishesTheStudy) {
  // The signal comes mid-study whatever the machine's load: once the test
  // has read the first point's JSON line it reads no more until the signal
  // is sent, and the study cannot write the lines of the eleven points after
  // it: well over a megabyte, far more than the pipe and the test's last
  // read hold.
  // The standard method's rows, whose columns kColumns counts.
  const std::vector<std::string> grid =
      Standard({"study", "--quiet", "--clearance", "0.02:0.025:12"});
  std::vector<std::string> arguments = grid;
  // The JSON lines on standard output tell when a point is written: each
  // point's CSV rows are written before its JSON line.
  for (const char* extra : {"--jobs", "1", "--csv", "cut.csv", "--jsonl", "-"}) {
    // One job makes the points come in sequence, and "-" sends the JSON lines into the pipe whose
    // filling holds the study back.
    arguments.emplace_back(extra);
  }
  PipedRun run(work_, arguments);
  ASSERT_TRUE(run.started());
  // By the time this line can be read, the CSV holds both rows of point 0, which is what the lower
  // bound on the line count below relies on.
  ASSERT_TRUE(run.ReadUntilLineWith("\"point\":0,")) << run.out.substr(0, 300);
  run.Signal(GetParam().signal);
  // Waits for the study to end before cut.csv is read; until then rows may still be on their way
  // into it.
  EXPECT_EQ(run.Finish(), GetParam().status);

  const std::vector<std::string> lines = Lines(ReadFile(work_ / "cut.csv"));
  // The header and the two rows of point 0 at least. Lines has also checked that the file does not
  // end within a row.
  ASSERT_GE(lines.size(), 3u);
  // All 12 points would give 1 + 12 * 2 = 25 lines, so fewer show that the signal did cut the
  // study short. Without this the resume below would have nothing to do.
  EXPECT_LT(lines.size(), 25u) << "the study ended before the signal";
  // The header plus two rows per point is an odd number; an even one would mean a point with only
  // its first case.
  EXPECT_EQ(lines.size() % 2, 1u) << "both rows of every point written";
  for (const std::string& line : lines) {
    EXPECT_EQ(Split(line, ',').size(), kColumns) << line;
  }

  // The grid already starts with "study" and "--quiet", so these runs go through Run and not
  // Study. The resume names only the CSV: the JSON lines of the first run went to the pipe and
  // take no part in it.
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

// The name of each case becomes part of the test's name, so it may hold only letters, digits and
// underscores and must not occur twice. The same holds for the refusals below.
INSTANTIATE_TEST_SUITE_P(Signals, StudySignal,
                         ::testing::Values(SignalCase{"Sigint", SIGINT, 130},
                                           SignalCase{"Sigterm", SIGTERM, 143},
                                           SignalCase{"Sighup", SIGHUP, 143}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Refusals -------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;
  // Only a part of the message, enough to tell that the refusal came from the intended check and
  // not from another one that also exits with 2.
  const char* messagePart;
};

// Gives each refusal a fresh scratch folder, so the files prepared in the test body are the only
// ones a case can meet.
class StudyRefusal : public StudyCli, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StudyRefusal, ExitsTwoAndTouchesNoFile) {
  // An output of another study, and its fingerprint.
  WriteFile(work_ / "out.csv", "precious\n");
  WriteFile(work_ / "out.csv.study", "flightleak study fingerprint 0000000000000000\n");
  // Lets a case spell out.csv as sub/../out.csv, a path that resolves only while this folder
  // exists.
  fs::create_directory(work_ / "sub");
  // Taken after the preparation and compared after the run, so a new output, fingerprint or figure
  // left by a refused study shows up, whatever its name.
  const std::vector<std::string> entries = FolderEntries(work_);
  const CliRun run = Study(GetParam().arguments);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find(GetParam().messagePart), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(FolderEntries(work_), entries);
  // Several cases name out.csv together with --force. A study that emptied its output before it
  // had checked its arguments would fail here.
  EXPECT_EQ(ReadFile(work_ / "out.csv"), "precious\n");
}

// Cases naming new.csv must not create it; those naming out.csv must not change it. Names of one
// file are matched whether or not it exists yet, and a fingerprint counts as an output too. In the
// last case two inputs and two methods make three swept quantities, one more than a figure can
// show.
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
        RefusalCase{"EmptyCsvName", {"--csv", ""}, "--csv: the file name is empty"},
        RefusalCase{"EmptyJsonLinesName", {"--jsonl", ""}, "--jsonl: the file name is empty"},
        RefusalCase{"EmptyPlotName", {"--csv", "new.csv", "--plot", ""}, "--plot: the file"},
        RefusalCase{"TwoSpellingsOfANewFile",
                    {"--csv", "new.csv", "--jsonl", "./new.csv"},
                    "--csv and --jsonl name the same file"},
        RefusalCase{"TwoSpellingsOfAnExistingFile",
                    {"--csv", "out.csv", "--jsonl", "sub/../out.csv", "--force"},
                    "--csv and --jsonl name the same file"},
        RefusalCase{"PlotOnTheCsv",
                    {"--csv", "x.pdf", "--plot", "./x.pdf"},
                    "--csv and --plot name the same file"},
        RefusalCase{"PlotOnTheJsonLines",
                    {"--jsonl", "x.png", "--csv", "new.csv", "--plot", "x.png"},
                    "--jsonl and --plot name the same file"},
        RefusalCase{"JsonLinesOnTheFingerprint",
                    {"--csv", "new.csv", "--jsonl", "new.csv.study"},
                    "--jsonl and --csv (its fingerprint) name the same file"},
        // Refused before the first point, not after the last.
        RefusalCase{"PlotOfThreeSweptInputs",
                    {"--clearance", "0.01", "0.02", "--screw-speed", "40", "80", "--back-pressure",
                     "0", "50", "--csv", "new.csv", "--plot", "s.png"},
                    "--plot: the study sweeps 3 inputs (clearance_cm, screw_speed_rpm, "
                    "back_pressure_kgf_cm2); its figure shows at most two"},
        RefusalCase{"PlotOfTwoSweptInputsAndMethods",
                    {"--clearance", "0.01", "0.02", "--screw-speed", "40", "80", "--method",
                     "standard", "accurate", "--csv", "new.csv", "--plot", "s.png"},
                    "--plot: the study sweeps 3 inputs (clearance_cm, screw_speed_rpm, method)"}),
    [](const auto& p) { return std::string(p.param.name); });

// Outputs that cannot be files of a study are refused at once, never waited
// on, and no output is touched.
TEST_F(StudyCli, OutputsThatAreNotFilesOfTheirOwnAreRefused) {
  // Together with the links below this gives one existing file reached under two names and one
  // missing file reached under two names; both pairs must be recognised as the same.
  WriteFile(work_ / "out.csv", "precious\n");
  WriteFile(work_ / "r.csv", "point\n");
  // Opening a pipe normally waits until something opens its other end. Nothing does here, so a
  // study that opened it without looking first would hang instead of failing.
  ASSERT_EQ(::mkfifo((work_ / "pipe").c_str(), 0600), 0);
  // A pipe where the fingerprint of r.csv is looked for: resuming reads that file first and must
  // not wait on it either.
  ASSERT_EQ(::mkfifo((work_ / "r.csv.study").c_str(), 0600), 0);
  fs::create_directory(work_ / "folder");
  fs::create_symlink("out.csv", work_ / "link.jsonl");
  fs::create_symlink("new.csv", work_ / "dangling.jsonl");
  // Status 3 stands for an output that cannot be a study's file, 2 for a fingerprint that cannot
  // be used or two outputs that are one. The name of 256 characters is one byte over the limit
  // given in its message.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* part;
  } cases[] = {
      {{"--csv", "pipe", "--force"}, 3, "pipe is neither a regular file nor a character device"},
      {{"--csv", "pipe"}, 3, "(it is a pipe)"},
      {{"--jsonl", "pipe", "--resume"}, 3, "(it is a pipe)"},
      {{"--jsonl", "folder", "--force"}, 3, "(it is a folder)"},
      {{"--csv", std::string(256, 's')}, 3, "longer than 255 bytes"},
      {{"--csv", "r.csv", "--resume"}, 2, "r.csv.study"},  // a pipe as fingerprint
      {{"--csv", "out.csv", "--jsonl", "link.jsonl", "--force"}, 2, "name the same file"},
      {{"--csv", "new.csv", "--jsonl", "dangling.jsonl"}, 2, "name the same file"},
  };
  // Listed once, before the first case: no case may add or remove an entry, so the same list
  // serves them all.
  const std::vector<std::string> entries = FolderEntries(work_);
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--clearance", "1e-300"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CliRun run = Study(arguments);
    const std::string shown = c.arguments[0] + " " + c.arguments[1];
    EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
    EXPECT_NE(run.err.find(c.part), std::string::npos) << shown << ": " << run.err;
    EXPECT_EQ(FolderEntries(work_), entries) << shown;
    EXPECT_EQ(ReadFile(work_ / "out.csv"), "precious\n") << shown;
  }
}

// A study holds a lock on each of its files from before it changes any of
// them to its end: while another process holds one, the study is refused
// and leaves every file as it was. The test holds the lock itself.
TEST_F(StudyCli, AFileInUseByAnotherRunIsRefusedAndLeftAlone) {
  // Each file is held in turn. With only out.jsonl held, out.csv must keep its bytes as well, so
  // the study has to own both locks before it empties either file.
  WriteFile(work_ / "out.csv", "precious\n");
  WriteFile(work_ / "out.jsonl", "held\n");
  for (const char* held : {"out.csv", "out.jsonl"}) {
    // A write lock needs a descriptor open for writing. O_CLOEXEC keeps the study from inheriting
    // it, so that the lock belongs to this process alone.
    const int fd = ::open((work_ / held).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The braces set the remaining fields to zero: a length of zero extends the lock to the end of
    // the file however long it grows, and this kind of lock requires a process id of zero.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The lock belongs to this open file and not to the process, and closing the descriptor gives
    // it up. The close after the run therefore frees the file for the next round.
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    const CliRun run =
        Study({"--clearance", "1e-300", "--csv", "out.csv", "--jsonl", "out.jsonl", "--force"});
    ::close(fd);
    EXPECT_EQ(run.status, 3) << held << ": " << run.err;
    EXPECT_NE(run.err.find(std::string(held) + " is in use by another run"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(work_ / "out.csv"), "precious\n") << held;
    EXPECT_EQ(ReadFile(work_ / "out.jsonl"), "held\n") << held;
    EXPECT_EQ(FolderEntries(work_), (std::vector<std::string>{"out.csv", "out.jsonl"})) << held;
  }
  // A file the refused study would have made is not left behind.
  const int fd = ::open((work_ / "out.jsonl").c_str(), O_RDWR | O_CLOEXEC);
  // Here the lock is on the second output while the first, new.csv, does not exist yet. Whatever
  // the study creates on the way to the refusal, a fingerprint included, has to be gone again
  // afterwards.
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  const CliRun refused =
      Study({"--clearance", "1e-300", "--csv", "new.csv", "--jsonl", "out.jsonl", "--force"});
  ::close(fd);
  EXPECT_EQ(refused.status, 3) << refused.err;
  EXPECT_EQ(FolderEntries(work_), (std::vector<std::string>{"out.csv", "out.jsonl"}));

  // Released, the same study runs.
  const CliRun run =
      Study({"--clearance", "1e-300", "--csv", "out.csv", "--jsonl", "out.jsonl", "--force"});
  // Shows that the refusals came from the lock and not from the arguments, which are those of the
  // loop above.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(ReadFile(work_ / "out.csv")).size(), 3u);
}

// A device holds no study: no fingerprint beside it, no --force, and it has
// no say in where a resumed study starts.
TEST_F(StudyCli, ADeviceOutputNeedsNoFingerprintAndNoForce) {
  // Such a file may have been there before the test, and then its presence says nothing about the
  // study. It is looked for at the end only if it was absent here.
  const bool fingerprintBefore = fs::exists("/dev/null.study");
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{}, {"--resume"}, {"--jsonl", "s.jsonl"}}) {
    // /dev/null exists in each round, yet --force is not given. The second round adds --resume
    // with nothing to resume from, which must run as a plain study does.
    std::vector<std::string> arguments = {"--clearance", "1e-300", "0.03", "--csv", "/dev/null"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const CliRun run = Study(arguments);
    EXPECT_EQ(run.status, 0) << more.size() << ": " << run.err;
  }
  const std::string jsonl = ReadFile(work_ / "s.jsonl");
  EXPECT_EQ(Lines(jsonl).size(), 2u);
  // Both points are in s.jsonl: resuming calculates nothing and keeps it.
  const CliRun resumed = Study(
      {"--clearance", "1e-300", "0.03", "--csv", "/dev/null", "--jsonl", "s.jsonl", "--resume"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  // The CSV on the device reads back as empty. If it counted, the study would start again at point
  // 0 and write both points a second time.
  EXPECT_EQ(ReadFile(work_ / "s.jsonl"), jsonl);
  EXPECT_EQ(FolderEntries(work_), (std::vector<std::string>{"s.jsonl", "s.jsonl.study"}));
  if (!fingerprintBefore) {
    EXPECT_FALSE(fs::exists("/dev/null.study"));
  }
}

// Without its fingerprint an output cannot be matched to a study, so it is refused and no
// fingerprint is made for it in passing.
TEST_F(StudyCli, ResumeOfAFileWithoutFingerprintIsRefused) {
  WriteFile(work_ / "out.csv", "point\n");
  const CliRun run = Study({"--csv", "out.csv", "--resume"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("out.csv.study"), std::string::npos) << run.err;
  EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"out.csv"});
}

TEST_F(StudyCli, ForceOverwritesAnExistingOutput) {
  WriteFile(work_ / "out.csv", "precious\n");
  const CliRun run = Study({"--clearance", "1e-300", "--csv", "out.csv", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(ReadFile(work_ / "out.csv"));
  // The old text is gone: one point gives a header and two rows, and nothing of "precious" is left
  // in front or behind.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 6), "point,");
}

// The count of points with a case that did not complete goes to standard
// error with or without --quiet (a clearance of 1e-300 cm ends in a fault).
TEST_F(StudyCli, SummaryOfFailedPointsIsWrittenEvenWhenQuiet) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "not quiet");
    std::vector<std::string> arguments = {"study", "--clearance", "1e-300", "0.03", "--csv", "-"};
    if (quiet) {
      arguments.emplace_back("--quiet");
    }
    const CliRun run = Run(arguments);
    // A point that faults is a result like any other and does not change the exit status; a script
    // has to read the outcome column or this message.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("1 of 2 points have a case that did not complete"), std::string::npos)
        << run.err;
  }
}

// A study that ran to its end says so in one line: its points, their time
// and the points that failed; --quiet keeps it for failures only.
TEST_F(StudyCli, AStudyEndsWithOneLineOfPointsTimeAndFailures) {
  // The expressions are matched against the whole of standard error, so a progress line or a
  // second message would fail them too. The time is checked for its form only, one decimal in s or
  // ms.
  const std::regex done(
      R"(^flightleak study: 2 points in [0-9]+[.][0-9] m?s; every case completed\n$)");
  const std::regex failed(
      R"(^flightleak study: 2 points in [0-9]+[.][0-9] m?s; 1 of 2 points have a case that did )"
      R"(not complete \(see the outcome column\)\n$)");
  struct Case {
    std::vector<std::string> arguments;
    const std::regex* line;  // nullptr: nothing on standard error
  };
  const Case cases[] = {
      {{"--clearance", "0.02", "0.03"}, &done},
      {{"--clearance", "0.02", "0.03", "--quiet"}, nullptr},
      {{"--clearance", "1e-300", "0.03"}, &failed},
      {{"--clearance", "1e-300", "0.03", "--quiet"}, &failed},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "study");
    // s.csv remains from the case before, so --force is needed from the second case on.
    arguments.insert(arguments.end(), {"--csv", "s.csv", "--force"});
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    if (c.line == nullptr) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(std::regex_match(run.err, *c.line)) << run.err;
    }
  }
}

// The dry run times points of every method and says what one costs of each.
TEST_F(StudyCli, DryRunTimesEveryMethod) {
  // The time of each method is looked for by name, since one average over both would hide their
  // difference in cost. The figures vary from run to run, so the expression fixes only the wording
  // and the 6 points timed.
  const CliRun run = Study({"--clearance", "0.02:0.04:5", "--method", "standard", "accurate",
                            "--dry-run", "--jobs", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::regex estimate(
      R"(estimated time: [0-9.]+ m?s \(from 6 points timed here, a point of standard [0-9.]+ m?s, )"
      R"(accurate [0-9.]+ m?s; points differ in cost\)\n)");
  EXPECT_TRUE(std::regex_search(run.out, estimate)) << run.out;
  EXPECT_TRUE(FolderEntries(work_).empty());
}

// The fingerprint of the first study stays in place and still matches. The refusals must therefore
// come from reading the rows that are already in the file.
TEST_F(StudyCli, ResumeRefusesAFileThatIsNotThisStudysPrefix) {
  ASSERT_EQ(Study({"--clearance", "1e-300", "0.03", "--csv", "s.csv"}).status, 0);
  const std::string csv = ReadFile(work_ / "s.csv");
  const std::size_t header = csv.find('\n') + 1;
  struct Broken {
    const char* name;
    std::string bytes;
  };
  // The second case replaces the first character of row 1, the point number 0, by 1, so the file
  // begins with point 1. In both cases the rest is left as the study wrote it.
  const Broken cases[] = {
      {"other header", "point,clearance\n" + csv.substr(header)},
      {"rows out of order", csv.substr(0, header) + "1" + csv.substr(header + 1)},
  };
  for (const Broken& broken : cases) {
    SCOPED_TRACE(broken.name);
    WriteFile(work_ / "s.csv", broken.bytes);
    const CliRun run = Study({"--clearance", "1e-300", "0.03", "--csv", "s.csv", "--resume"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(ReadFile(work_ / "s.csv"), broken.bytes);
  }
}

TEST_F(StudyCli, DryRunCountsThePointsAndWritesNothing) {
  const CliRun run = Study({"--clearance", "0.03:0.05:5", "--back-pressure", "0", "1", "--shard",
                            "2/3", "--dry-run", "--csv", "x.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Five clearances times two pressures are 10 points. The second of three shards gets 3 of them,
  // and two cases per point make 6 rows.
  EXPECT_NE(run.out.find("points: 3 (shard 2/3 of 10), rows: 6"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("estimated time: "), std::string::npos) << run.out;
  EXPECT_TRUE(FolderEntries(work_).empty());
}

// The CPUs this process may run on, as the study counts them.
int CpusOfThisProcess() {
  // Asks for the CPUs this process is allowed to use, which may be fewer than the machine has. A
  // child process inherits the set, so the study arrives at the same number. If the call fails, 1
  // is assumed.
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// --jobs beyond the CPUs or the points is cut, with a note on standard error;
// the estimate is for the jobs that run.
TEST_F(StudyCli, JobsAreBoundByTheCpusAndThePoints) {
  const int cpus = CpusOfThisProcess();
  struct Case {
    int points;
    const char* jobs;  // nullptr: not given
  };
  // One point with --jobs 3 is cut to 1 on any machine and --jobs 1 is never cut, while the first
  // and third cases depend on the CPUs: with 2 of them, 4096 jobs for 5 points become 2.
  for (const Case& c : {Case{5, "4096"}, Case{1, "3"}, Case{5, nullptr}, Case{5, "1"}}) {
    const std::string jobsText = c.jobs != nullptr ? c.jobs : "";
    SCOPED_TRACE(std::to_string(c.points) + " points, --jobs " + jobsText);
    const std::string values = c.points == 1 ? "0.03" : "0.03:0.05:" + std::to_string(c.points);
    std::vector<std::string> arguments = {"--clearance", values, "--dry-run", "--csv", "x.csv"};
    if (c.jobs != nullptr) {
      arguments.insert(arguments.end(), {"--jobs", c.jobs});
    }
    const CliRun run = Study(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const int asked = c.jobs != nullptr ? std::stoi(c.jobs) : cpus;
    const int expected = std::min({asked, cpus, c.points});
    // The '\n' belongs to the text searched for: without it "jobs: 1" would also be found in
    // "jobs: 16".
    EXPECT_NE(run.out.find("jobs: " + std::to_string(expected) + "\n"), std::string::npos)
        << run.out;
    // A note is due only if the user asked for more than can run. With --jobs left out the number
    // may be lowered as well, to the points for example, but silently.
    const bool cut = c.jobs != nullptr && expected < asked;
    EXPECT_EQ(run.err.find("--jobs " + jobsText + " is more than the ") != std::string::npos, cut)
        << run.err;
  }
}

// The estimate of --dry-run reads with the decimal mark of the user's
// settings, as the rest of the human output does.
TEST_F(StudyCli, DryRunEstimateUsesTheDecimalCommaOfTheLocale) {
  // Gives the settings that make the locale available to the program, or nothing if it is not
  // installed and cannot be compiled; then there is no decimal comma to test with.
  const std::optional<std::string> settings = CommaLocaleSettings(root_);
  if (!settings) {
    GTEST_SKIP() << "locale " << kCommaLocale << " is neither installed nor can be compiled";
  }
  const CliRun run = Run({"study", "--quiet", "--clearance", "0.03", "--dry-run"},
                         *settings + "LC_ALL=" + kCommaLocale);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t at = run.out.find("estimated time: ");
  ASSERT_NE(at, std::string::npos) << run.out;
  // The label "estimated time: " is 16 characters long, so the search for a blank begins at the
  // number and the piece ends right after it. The label has neither comma nor point, which leaves
  // the number as the only source of either.
  const std::string estimate = run.out.substr(at, run.out.find(' ', at + 16) - at);
  EXPECT_NE(estimate.find(','), std::string::npos) << run.out;
  EXPECT_EQ(estimate.find('.'), std::string::npos) << run.out;
}

// --max-marches is read by one rule in the single run and the study: the
// same texts are accepted, with the same limit.
TEST_F(StudyCli, MaxMarchesTextsAreReadAlikeByTheRunAndTheStudy) {
  struct Case {
    const char* text;
    std::optional<int> limit;  // none: refused
  };
  // Blanks around the number and one plus sign are accepted. 21.5 is refused and not cut to 21, a
  // blank within the digits is not skipped, and 20 is a well-formed number below the lowest limit
  // allowed.
  const Case cases[] = {{" 30", 30},           {"30 ", 30},           {"+30", 30},
                        {"500", 500},          {"abc", std::nullopt}, {"21.5", std::nullopt},
                        {"3 0", std::nullopt}, {"", std::nullopt},    {"20", std::nullopt},
                        {"+-30", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + std::string(c.text) + "'");
    // The study is run without --force and would refuse the study.jsonl of the case before. The
    // folder itself has to be made again because the commands run in it.
    fs::remove_all(work_);
    fs::create_directories(work_);
    const CliRun run = Run({"--max-marches", c.text, "--json", "run.json"});
    const CliRun study =
        Study({"--clearance", "0.03", "--max-marches", c.text, "--jsonl", "study.jsonl"});
    if (!c.limit) {
      // The same text is refused by both commands, but each with its own status for a wrong
      // argument: 1 for the single run, 2 for the study.
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(study.status, 2) << study.err;
      EXPECT_NE(study.err.find("--max-marches"), std::string::npos) << study.err;
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(study.status, 0) << study.err;
    EXPECT_EQ(nlohmann::json::parse(ReadFile(work_ / "run.json")).at("march_limit"), *c.limit);
    // The study has one point, so its file is a single JSON line and can be read as one document.
    EXPECT_EQ(nlohmann::json::parse(ReadFile(work_ / "study.jsonl")).at("march_limit"), *c.limit);
  }
}

// ---- JSON lines -----------------------------------------------------------

TEST_F(StudyCli, JsonLinesHoldEveryPointWholeInPointOrder) {
  const CliRun run = Study(Standard(
      {"--clearance", "1e-300", "0.03", "--jsonl", "s.jsonl", "--csv", "s.csv", "--jobs", "2"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(ReadFile(work_ / "s.jsonl"));
  const std::vector<std::string> rows = Lines(ReadFile(work_ / "s.csv"));
  ASSERT_EQ(lines.size(), 2u);
  // A header and two rows for each of the two points, whereas the JSON lines have no header and
  // hold both cases of a point in one line.
  ASSERT_EQ(rows.size(), 5u);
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
      const std::vector<std::string> row = Split(rows[1 + 2 * p + c], ',');
      EXPECT_EQ(cj.at("outcome"), row[kOutcomeColumn]);
      if (row[kOutcomeColumn] == "completed") {
        EXPECT_EQ(Bits(cj.at("leakage_flow")), Bits(CsvNumber(row[kLeakageColumn])));
        ASSERT_EQ(cj.at("temperature").size(), 21u);
        EXPECT_EQ(cj.at("temperature").at(0).size(), 41u);
      } else {
        // What is an empty cell in the CSV is null here; the key itself is still present.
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
  // The limit stands in the fingerprint as a line of its own, which is how the resume below,
  // without --max-marches, is known to be another study.
  EXPECT_NE(ReadFile(work_ / "s.jsonl.study").find("march_limit 40\n"), std::string::npos);
  // The same study with the default limit is another study.
  const CliRun other = Study({"--clearance", "0.03", "--jsonl", "s.jsonl", "--resume"});
  EXPECT_EQ(other.status, 2) << other.err;
}

// ---- Units, materials, checks, refinement, figures --------------------------

// Each option reaches the rows: a column of the first row (case 1 of point 0)
// holds the expected text, or contains it (warnings).
TEST_F(StudyCli, OptionsReachTheRows) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* column;
    const char* text;
    bool whole;  // the field is the text, else contains it
  };
  // A plain number is read in the input's usual unit whatever --units says, which changes only the
  // columns: 0.03 stays 0.03 cm and is shown as 0.3 mm, and 200 degC is shown as 200 * 9 / 5 + 32
  // = 392 degF. An input given on the command line wins over the material's value.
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
    arguments.insert(arguments.begin(), "study");
    arguments.insert(arguments.end(), {"--csv", "s.csv", "--force"});
    const CliRun run = Run(arguments);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    const std::vector<std::string> lines = Lines(ReadFile(work_ / "s.csv"));
    ASSERT_GE(lines.size(), 3u) << c.name;
    const std::vector<std::string> names = Split(lines[0], ',');
    const std::vector<std::string> row = Split(lines[1], ',');
    ASSERT_EQ(row.size(), names.size()) << c.name;
    // Found by name, as --units changes the name of the column along with its values.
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
      Study({"--clearance", "0.03", "--max-melt-temp", "0", "--units", "us", "--jsonl", "s.jsonl"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json j = nlohmann::json::parse(ReadFile(work_ / "s.jsonl"));
  EXPECT_EQ(j.at("unit_system"), "us");
  ASSERT_EQ(j.at("cases").size(), 2u);
  for (const nlohmann::json& c : j.at("cases")) {
    ASSERT_TRUE(c.at("warnings").is_array());
    // A case may carry other warnings as well, in any order, so the loop looks for the one with
    // this code and only then checks its text.
    bool flagged = false;
    for (const nlohmann::json& w : c.at("warnings")) {
      if (w.at("code") == "max_melt_temp") {
        flagged = true;
        const std::string message = w.at("message");
        EXPECT_NE(message.find("degF at node"), std::string::npos) << message;
        // The limit was given as 0 without a unit, which is 0 degC, so the message must show the
        // converted 0 * 9 / 5 + 32 = 32 degF.
        EXPECT_NE(message.find("the limit of 32 degF"), std::string::npos) << message;
      }
    }
    EXPECT_TRUE(flagged) << c.at("warnings").dump();
    EXPECT_TRUE(c.contains("brinkman"));
    EXPECT_TRUE(c.at("graetz").is_number());
  }
  // Repeats the first study without --units us and changes nothing else, so the refusal can only
  // be due to the unit system.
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
  fs::create_directories(work_ / "figures");
  // The last case asks for a figure in a folder that does not exist. The study does not create it
  // and ends with status 3, but only after its points are calculated and written.
  for (const Case& c : {Case{"Png", "figures/s.png", "report", "screen", 0},
                        Case{"Pdf", "figures/s.pdf", "report", "screen", 0},
                        Case{"OtherUnits", "figures/si.png", "si", "screen", 0},
                        Case{"Column", "figures/column.png", "report", "column", 0},
                        Case{"FolderMissing", "nowhere/s.png", "report", "screen", 3}}) {
    const CliRun run = Study({"--clearance", "0.03:0.04:2", "--units", c.units, "--csv", "s.csv",
                              "--force", "--plot", c.plot, "--figure-size", c.size});
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    // The CSV is complete either way.
    EXPECT_EQ(Lines(ReadFile(work_ / "s.csv")).size(), 5u) << c.name;
    if (c.status == 0) {
      // Tells a drawn figure from an empty or barely begun file without depending on how the
      // picture looks.
      EXPECT_GT(fs::file_size(work_ / c.plot), 100u) << c.name;
      if (std::string(c.size) == "column") {
        // A column is 8.5 cm wide, and at 300 dots per inch that is 8.5 / 2.54 * 300 = 1003.9
        // pixels; the tolerance of 1 allows for rounding either way.
        EXPECT_NEAR(PngSize(work_ / c.plot).first, 8.5 / 2.54 * 300, 1) << c.name;
      }
    } else {
      EXPECT_NE(run.err.find("figure"), std::string::npos) << run.err;
    }
  }
}

// --x and --family choose the figure's axes; a name the study does not
// sweep or hold is refused before any point is calculated.
TEST_F(StudyCli, PlotAxesAreChosenOrRefusedBeforeThePoints) {
#ifndef FLIGHTLEAK_FIGURES_MODULE
  GTEST_SKIP() << "built without the figures module";
#endif
  const struct {
    std::vector<std::string> axes;
    int status;
    const char* error;
  } cases[] = {
      {{"--x", "screw-speed", "--family", "clearance"}, 0, ""},
      {{"--family", "screw_speed_rpm"}, 0, ""},
      {{"--x", "melt-temp"}, 2, "--x: the study does not sweep \"melt-temp\""},
      {{"--family", "speed"}, 2, "--family: the study has no input \"speed\""},
      {{"--x", "clearance", "--family", "clearance"}, 2, "is already along the horizontal axis"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axes.front() + " " + c.axes[1]);
    const std::string csv = "s" + std::to_string(n) + ".csv";
    // The number goes up only here, after the CSV has used it, so both files of a case share it.
    // Each case needs new names: --force is not given, and the check that the CSV is absent would
    // otherwise meet an earlier one.
    const std::string png = "s" + std::to_string(n++) + ".png";
    std::vector<std::string> args = {"--clearance", "0.01:0.02:2", "--screw-speed", "40:80:2",
                                     "--csv",       csv,           "--plot",        png};
    args.insert(args.end(), c.axes.begin(), c.axes.end());
    const CliRun run = Study(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_GT(fs::file_size(work_ / png), 100u);
    } else {
      EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(work_ / csv));
    }
  }
}

// A study that names its method draws its figure with --plot and again with
// `plot`: the method column is words, not an input to read as a number.
TEST_F(StudyCli, PlotOfAStudyWithAMethodColumnIsDrawn) {
#ifndef FLIGHTLEAK_FIGURES_MODULE
  GTEST_SKIP() << "built without the figures module";
#endif
  const CliRun run = Study(
      {"--method", "accurate", "--clearance", "0.01", "0.02", "--csv", "a.csv", "--plot", "a.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  // With a method named, its column takes the place the case column has otherwise. This confirms
  // that the figure is drawn from a CSV with words among its columns.
  EXPECT_EQ(Split(Lines(ReadFile(work_ / "a.csv")).at(0), ',').at(kCaseColumn), "method");
  EXPECT_GT(fs::file_size(work_ / "a.png"), 100u);
  const CliRun plot = Run({"plot", "a.csv", "--plots", "figures"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_NE(plot.out.find("Figures written to figures (2 files)"), std::string::npos) << plot.out;
  EXPECT_GT(fs::file_size(work_ / "figures" / "study.png"), 100u);
}

// Both methods of one point, adjacent rows named by a method column after the
// inputs; each row's refinement agrees with its own leakage flow, or is empty
// where the sequence gives no estimate (never for the accurate method here).
TEST_F(StudyCli, RefineAddsTheEstimateOfTheLeakageFlow) {
  const CliRun run = Study(
      {"--clearance", "0.03", "--method", "standard", "accurate", "--refine", "--csv", "s.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(ReadFile(work_ / "s.csv"));
  ASSERT_EQ(lines.size(), 5u);
  const std::vector<std::string> names = Split(lines[0], ',');
  // Three columns more than usual: the method, which moves the rest one place to the right, and
  // the two of the refinement. They take the places kColumns and kColumns + 1, so the usual last
  // column ends up at kColumns + 2.
  ASSERT_EQ(names.size(), kColumns + 3);
  EXPECT_EQ(names[kCaseColumn], "method");
  EXPECT_EQ(names[kColumns], "refined_leakage_flow_cm3_s_cm");
  EXPECT_EQ(names[kColumns + 1], "leakage_flow_relative_error");
  for (std::size_t k = 1; k < 5; ++k) {
    const std::vector<std::string> row = Split(lines[k], ',');
    ASSERT_EQ(row.size(), names.size());
    // One point, two methods and two cases make four rows: 1 and 2 are standard, 3 and 4 accurate.
    EXPECT_EQ(row[kCaseColumn], k < 3 ? "standard" : "accurate") << lines[k];
    ASSERT_EQ(row[kOutcomeColumn + 1], "completed");
    // Only the standard method may go without an estimate, and then both cells must be empty. An
    // empty cell of the accurate method is not skipped and fails in CsvNumber.
    if (k < 3 && row[kColumns].empty()) {
      EXPECT_TRUE(row[kColumns + 1].empty()) << lines[k];
      continue;
    }
    // One place to the right of kLeakageColumn because of the method column, as with the outcome
    // above.
    const double flow = CsvNumber(row[kLeakageColumn + 1]);
    const double refined = CsvNumber(row[kColumns]);
    const double error = CsvNumber(row[kColumns + 1]);
    // The method's own error is small, and the columns agree with each other.
    EXPECT_LT(std::abs(error), k < 3 ? 0.1 : 1e-3) << lines[k];
    // The error is relative to the refined value: a flow of 1.01 with a refined flow of 1.00 must
    // show 0.01. The product is compared so that nothing is divided, with a tolerance that scales
    // with the refined flow.
    EXPECT_NEAR(flow - refined, error * refined, 1e-9 * std::abs(refined)) << lines[k];
  }
}

}  // namespace
