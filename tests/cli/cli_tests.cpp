// The command-line program as a user runs it: options, messages, exit
// statuses and the files it leaves behind.
#include <fcntl.h>
#include <locale.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "TestFiles.h"
#include "base/Inputs.h"

namespace {

namespace fs = std::filesystem;
using namespace flightleak::testing_files;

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
  if (lines.size() < lineNumber || lines[lineNumber - 1].size() < labelBytes) {
    return "<missing line " + std::to_string(lineNumber) + ">";
  }
  return lines[lineNumber - 1].substr(labelBytes);
}

// Every test runs the program in a fresh folder of its own (work/); what the
// program prints is captured beside it.
class Cli : public CliTest {
 protected:
  Cli() : CliTest("flightleak-cli") {}
};

// Parses the number after `key` in `text`, NaN when there is none.
double NumberAfter(const std::string& text, const std::string& key, std::size_t from = 0) {
  const std::size_t at = text.find(key, from);
  if (at == std::string::npos) {
    return std::nan("");
  }
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The first line of a text, its LF included.
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n') + 1);
}

// The standard message of a text that is no number, then the line that
// names the option and says why: "flightleak: --clearance '0,02': ...".
void ExpectBadInputNamed(const std::string& err, const std::string& option) {
  EXPECT_EQ(FirstLine(err), kBadInputMessage) << err;
  const std::string second = err.substr(FirstLine(err).size());
  EXPECT_TRUE(second.starts_with("flightleak: " + option + " '")) << err;
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1) << err;
}

// The lines of a text with LF line ends.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST_F(Cli, StandardRunWritesTheWholeFileAndTheJson) {
  const CliRun run = Run(Standard({"--json", "out.json"}));
  ASSERT_EQ(run.status, 0) << run.err;
  // Standard error holds the checks' warnings only: the odd-even oscillation
  // of the isothermal flight, in the temperature and the pressure gradient.
  const std::vector<std::string> errLines = TextLines(run.err);
  EXPECT_EQ(errLines.size(), 2u) << run.err;
  for (const std::string& line : errLines) {
    EXPECT_EQ(line.rfind("flightleak: warning: case 2 (isothermal flight): oscillation: ", 0), 0u)
        << line;
  }

  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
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
    const std::string number = (i < 10 ? "  " : " ") + std::to_string(i) + " ";
    EXPECT_EQ(lines[static_cast<std::size_t>(25 + i)].substr(0, 4), number) << "case 1, row " << i;
    EXPECT_EQ(lines[static_cast<std::size_t>(75 + i)].substr(0, 4), number) << "case 2, row " << i;
  }
  const std::string leakageLabel = "    Leakage Flow through Clearance (cm3/sec.cm)    =  ";
  ASSERT_EQ(lines[68].substr(0, 54), leakageLabel);
  ASSERT_EQ(lines[118].substr(0, 54), leakageLabel);
  const double fileFlow[] = {std::stod(lines[68].substr(54)), std::stod(lines[118].substr(54))};

  // Both leakage flows on standard output, agreeing with the file.
  const std::size_t case2 = run.out.find("Case 2");
  ASSERT_NE(case2, std::string::npos) << run.out;
  const double printedFlow[] = {NumberAfter(run.out, "leakage flow "),
                                NumberAfter(run.out, "leakage flow ", case2)};
  EXPECT_LT(run.out.find("Case 1"), case2) << run.out;
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(printedFlow[c], fileFlow[c], 0.00005) << "case " << c + 1 << ": " << run.out;
    EXPECT_GT(printedFlow[c], 0.0) << run.out;
  }

  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
  EXPECT_EQ(json.at("outcome"), "completed");
  ASSERT_EQ(json.at("cases").size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) {
    const nlohmann::json& result = json.at("cases").at(c);
    EXPECT_EQ(result.at("converged"), true) << "case " << c + 1;
    EXPECT_NEAR(result.at("leakage_flow").get<double>(), printedFlow[c], 1e-6 * printedFlow[c])
        << "case " << c + 1;
    EXPECT_EQ(result.at("x").size(), 41u) << "case " << c + 1;
  }
  EXPECT_EQ(FolderEntries(work_), (std::vector<std::string>{"out.json", "result.txt"}));
}

// --method picks the method; the JSON names it. The standard method's march
// under back flow gives numbers that cannot be trusted: a serious warning and
// exit 6, never 0; the accurate method answers the same point with 0.
TEST_F(Cli, MethodAndUntrustedResultsByExitStatus) {
  const std::vector<std::string> newtonianBackFlow =
      With(NewtonianMelt("-2.302585093"),
           {"--clearance", "0.02", "--back-pressure", "300", "--melt-temp", "200", "--barrel-temp",
            "200", "--max-marches", "100", "--json", "out.json"});
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* method;
    bool backFlowWarning;
    std::size_t reportLines;  // the accurate method's report names it in one line more
  };
  std::vector<std::string> accurateBackFlow = newtonianBackFlow;
  accurateBackFlow.insert(accurateBackFlow.end(), {"--method", "accurate"});
  const std::vector<Case> cases = {
      {"default", {"--json", "out.json"}, 0, "accurate", false, 120},
      {"standard", Standard({"--json", "out.json"}), 0, "standard", false, 119},
      {"accurate", {"--json", "out.json", "--method", "accurate"}, 0, "accurate", false, 120},
      {"back flow standard", Standard(newtonianBackFlow), 6, "standard", true, 119},
      {"back flow default", newtonianBackFlow, 0, "accurate", false, 120},
      {"back flow accurate", accurateBackFlow, 0, "accurate", false, 120},
  };
  for (const Case& c : cases) {
    const CliRun run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
    EXPECT_EQ(json.at("method"), c.method) << c.name;
    EXPECT_EQ(json.at("outcome"), "completed") << c.name;
    bool backFlow = false;
    for (const nlohmann::json& result : json.at("cases")) {
      for (const nlohmann::json& w : result.at("warnings")) {
        backFlow = backFlow || w.at("code") == "back_flow";
      }
    }
    EXPECT_EQ(backFlow, c.backFlowWarning) << c.name << ": " << run.err;
    EXPECT_EQ(CrLfLines(ReadFile(work_ / "result.txt")).size(), c.reportLines) << c.name;
  }
  const CliRun refused = Run({"--method", "exact"});
  EXPECT_EQ(refused.status, 1) << refused.err;
}

// --model chooses the clearance model: its name in the JSON and, for any
// but the circumferential one, in a line of the results file; a method that
// does not solve the model or the helix angle is refused with a message that
// names both, before any file is written; an unknown name lists the models.
TEST_F(Cli, ModelOptionAndItsRefusals) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* model;
    const char* err;  // a part of standard error
    bool modelLine;
  } rows[] = {
      {"default",
       {"--json", "out.json"},
       0,
       "circumferential",
       "cm3/s per cm of axial length",
       false},
      {"helical",
       {"--model", "helical", "--json", "out.json"},
       0,
       "helical",
       "cm3/s per cm of flight length",
       true},
      {"helical at 30 deg",
       {"--model", "helical", "--helix-angle", "30", "--json", "out.json"},
       0,
       "helical",
       "",
       true},
      {"standard, helical",
       {"--method", "standard", "--model", "helical", "--json", "out.json"},
       2,
       "helical",
       "flightleak: the standard method does not solve the helical model (it solves the "
       "circumferential model)\n",
       false},
      {"standard, another angle",
       {"--method", "standard", "--helix-angle", "30", "--json", "out.json"},
       2,
       "circumferential",
       "flightleak: the standard method solves only a helix angle of 17.657 degrees, not 30 "
       "degrees\n",
       false},
      {"no such model",
       {"--model", "helcal", "--json", "out.json"},
       1,
       nullptr,
       "--model: helcal not in {circumferential,helical}",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(work_ / "out.json");
    std::filesystem::remove(work_ / "result.txt");
    const CliRun run = Run(row.arguments);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_NE((run.err + run.out).find(row.err), std::string::npos) << run.err << run.out;
    if (row.model == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(work_ / "out.json"));
      continue;
    }
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
    EXPECT_EQ(json.at("model"), row.model);
    if (row.status != 0) {
      EXPECT_EQ(json.at("outcome"), "input_rejected");
      EXPECT_FALSE(std::filesystem::exists(work_ / "result.txt"));
      continue;
    }
    const std::string report = ReadFile(work_ / "result.txt");
    EXPECT_EQ(report.find("    Clearance Model                                =  helical\r\n") !=
                  std::string::npos,
              row.modelLine);
  }
}

// A results file states the helix angle and the down-channel gradient after
// the model's line when the run's model uses them and they are not their
// defaults, so that it tells what was computed; a file of the default inputs
// keeps its lines. `plot` reads such a file back.
TEST_F(Cli, ResultsFileStatesTheHelixAngleAndTheGradient) {
  const std::string angle = "    Helix Angle (deg)                              =  30.000";
  const std::string gradient = "    Down-Channel Gradient (kgf/cm2 per cm)         =  2";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> after;  // the lines after the method's, up to the first blank
  } rows[] = {
      {"defaults", {}, {}},
      {"helical, defaults",
       {"--model", "helical"},
       {"    Clearance Model                                =  helical"}},
      {"helical, both",
       {"--model", "helical", "--helix-angle", "30", "--down-channel-gradient", "2"},
       {"    Clearance Model                                =  helical", angle, gradient}},
      // The circumferential model leaves the gradient aside: the file states
      // only the angle, which it used.
      {"circumferential, both", {"--helix-angle", "30", "--down-channel-gradient", "2"}, {angle}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CliRun run = Run(row.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
    ASSERT_EQ(lines.size(), 120u + row.after.size());
    EXPECT_EQ(lines[19], "    Calculation Method                             =  accurate");
    const std::vector<std::string> after(lines.begin() + 20,
                                         lines.begin() + 20 + static_cast<long>(row.after.size()));
    EXPECT_EQ(after, row.after);
    EXPECT_EQ(lines[20 + row.after.size()], "");
#ifdef FLIGHTLEAK_FIGURES_MODULE
    const CliRun plot =
        Run({"plot", "result.txt", "--plots", "figures"}, kNoDisplay + std::string("LC_ALL=C"));
    EXPECT_EQ(plot.status, 0) << plot.err;
#endif
  }
}

// The summary of each case compares like with like, as the JSON does: the
// circumferential model's leakage per cm of flight length, and either
// model's over one turn of one flight (none at 90 degrees, where the flight
// never turns), after the leakage flow as it always read.
TEST_F(Cli, SummaryGivesTheLeakagePerTurnInBothModels) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* perLength;  // the text before the flow per cm of flight length, if printed
    const char* perTurn;    // the text before the flow per turn, if printed
  } rows[] = {
      {"circumferential", {}, "cm3/s per cm of axial length (", "cm3/s per cm of flight length, "},
      {"helical at 30 deg",
       {"--model", "helical", "--helix-angle", "30"},
       nullptr,
       "cm3/s per cm of flight length ("},
      {"circumferential at 90 deg",
       {"--helix-angle", "90"},
       "cm3/s per cm of axial length (",
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CliRun run = Run(With(row.arguments, {"--no-report", "--json", "out.json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
    const std::vector<std::string> out = TextLines(run.out);
    for (std::size_t c = 0; c < 2; ++c) {
      const nlohmann::json& jc = json.at("cases").at(c);
      const auto line = std::find_if(out.begin(), out.end(), [&](const std::string& l) {
        return l.starts_with(c == 0 ? "Case 1 " : "Case 2 ");
      });
      ASSERT_NE(line, out.end()) << run.out;
      EXPECT_EQ(line->find(" over one turn of one flight") != std::string::npos,
                row.perTurn != nullptr)
          << *line;
      if (row.perLength != nullptr) {
        EXPECT_NEAR(NumberAfter(*line, row.perLength),
                    jc.at("leakage_flow_per_flight_length").get<double>(), 1e-6)
            << *line;
      }
      if (row.perTurn != nullptr) {
        const double perTurn = jc.at("leakage_flow_per_turn").get<double>();
        EXPECT_NEAR(NumberAfter(*line, row.perTurn), perTurn, 1e-5 * perTurn) << *line;
        EXPECT_NE(line->find(" cm3/s over one turn of one flight), highest temperature "),
                  std::string::npos)
            << *line;
      } else {
        EXPECT_TRUE(json.at("cases").at(c).at("leakage_flow_per_turn").is_null());
      }
    }
  }
  // In other units, in their volume flow.
  const CliRun si = Run({"--no-report", "--units", "si"});
  ASSERT_EQ(si.status, 0) << si.err;
  EXPECT_NE(si.out.find(" mm3/s over one turn of one flight)"), std::string::npos) << si.out;
}

// Without --method the run is the accurate method's: no warning about the
// default inputs, a report that names its method after the inputs, and a
// summary of each case (leakage flow, highest and exit mixing-cup
// temperatures, grid) that is the JSON's. An ordinary question the standard
// method cannot answer is answered; the standard method's hint names the
// remedy.
TEST_F(Cli, DefaultRunIsTheAccurateMethodsAndSaysSo) {
  const CliRun run = Run({"--json", "out.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
  EXPECT_EQ(json.at("method"), "accurate");
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
  ASSERT_EQ(lines.size(), 120u);
  EXPECT_EQ(lines[19], "    Calculation Method                             =  accurate");
  EXPECT_EQ(lines[22], "    [ Calculated Result - 1 ]");
  const std::vector<std::string> out = TextLines(run.out);
  for (std::size_t c = 0; c < 2; ++c) {
    const nlohmann::json& jc = json.at("cases").at(c);
    const std::string prefix = c == 0 ? "Case 1 " : "Case 2 ";
    const auto line = std::find_if(out.begin(), out.end(),
                                   [&](const std::string& l) { return l.starts_with(prefix); });
    ASSERT_NE(line, out.end()) << run.out;
    const nlohmann::json& grid = jc.at("grid");
    EXPECT_TRUE(line->ends_with(" on the " + std::to_string(grid.at("strips").get<int>()) + "x" +
                                std::to_string(grid.at("steps").get<int>()) + " grid"))
        << *line;
    EXPECT_GT(grid.at("strips").get<int>(), 20) << "the default inputs need a finer grid";
    EXPECT_NEAR(NumberAfter(*line, "leakage flow "), jc.at("leakage_flow").get<double>(), 1e-6);
    EXPECT_NEAR(NumberAfter(*line, "highest temperature "), jc.at("max_temp").get<double>(), 0.01);
    EXPECT_NEAR(NumberAfter(*line, "exit mixing-cup temperature "),
                jc.at("exit_mixing_cup_temp").get<double>(), 0.01);
    EXPECT_NEAR(NumberAfter(*line, "(x "), jc.at("max_temp_x").get<double>(), 1e-3);
  }
  // The highest temperature of case 2 is the method's own (about 190 degC),
  // not the standard method's zigzag (about 201 degC).
  EXPECT_NEAR(json.at("cases").at(1).at("max_temp").get<double>(), 189.99, 0.2);

  const std::vector<std::string> ordinary = {
      "--barrel-diameter", "60mm", "--clearance",     "0.1mm",  "--flight-width", "6mm",
      "--screw-speed",     "80",   "--back-pressure", "150bar", "--no-report"};
  EXPECT_EQ(Run(ordinary).status, 0);
  const CliRun standard = Run(Standard(ordinary));
  EXPECT_EQ(standard.status, 4);
  EXPECT_EQ(standard.err.rfind(std::string(kNotConvergedMessage) + "\n", 0), 0u) << standard.err;
  EXPECT_NE(standard.err.find("what may help: --method accurate, the default,"), std::string::npos)
      << standard.err;
}

// The accuracy estimate: the results file is the reference report byte for
// byte, the figures go to standard error while the JSON holds standard
// output, and each case of the JSON gets its refinement object.
TEST_F(Cli, RefineLeavesTheReportAloneAndAddsTheEstimate) {
  const CliRun run = Run(Standard({"--refine", "--json", "-"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(work_ / "result.txt"),
            ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt"));

  for (const char* part :
       {"Refinement of the standard method: search tolerances tightened "
        "10000-fold",
        "Case 1 (adiabatic flight)\n  leakage flow (cm3/s per cm), tight "
        "tolerances\n    along the land: 0.3346581 (20x40), 0.3347644 (20x80), "
        "0.3348192 (20x160)",
        "standard result 0.3345762: error in [", "Case 2 (isothermal flight)\n"}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << part << " in\n" << run.err;
  }
  EXPECT_EQ(run.out.find("Refinement"), std::string::npos) << "standard output is the JSON's";

  // Standard output is the JSON alone.
  const nlohmann::json json = nlohmann::json::parse(run.out);
  ASSERT_EQ(json.at("cases").size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) {
    const nlohmann::json& r = json.at("cases").at(c).at("refinement");
    EXPECT_EQ(r.at("available"), true);
    EXPECT_EQ(r.at("method"), "standard");
    for (const std::string q : {"leakage_flow", "exit_mixing_cup_temp", "max_temp"}) {
      const nlohmann::json& e = r.at(q);
      for (const char* direction : {"along_land", "across_gap"}) {
        const nlohmann::json& d = e.at(direction);
        EXPECT_EQ(d.at("values").size(), 3u) << q;
        EXPECT_EQ(d.at("grids").size(), 3u) << q;
        EXPECT_TRUE(d.contains("observed_order")) << q;
        EXPECT_EQ(d.at("asymptotic").get<bool>(), !d.at("error_interval").is_null()) << q;
      }
      // An estimate, or null with the reason; the summary keys follow it.
      if (e.at("estimate").is_null()) {
        EXPECT_FALSE(e.at("reason").get<std::string>().empty()) << q;
        EXPECT_TRUE(r.at("extrapolated_" + q).is_null()) << q;
        continue;
      }
      const double low = e.at("estimate").at("error_interval").at(0).get<double>();
      const double high = e.at("estimate").at("error_interval").at(1).get<double>();
      EXPECT_LE(low, high) << q;
      EXPECT_EQ(r.at("extrapolated_" + q), e.at("estimate").at("refined")) << q;
      EXPECT_NEAR(r.at(q + "_tolerance_part").get<double>() + r.at(q + "_grid_part").get<double>(),
                  r.at(q + "_error").get<double>(), 1e-9)
          << q;
    }
  }
  // The error is the printed leakage flow (six digits, on standard error with
  // the JSON on standard output) minus the refined one, inside its interval.
  const nlohmann::json& case1 = json.at("cases").at(0).at("refinement");
  const nlohmann::json& estimate = case1.at("leakage_flow").at("estimate");
  ASSERT_FALSE(estimate.is_null());
  EXPECT_NEAR(
      case1.at("leakage_flow_error").get<double>(),
      NumberAfter(run.err, "leakage flow ") - case1.at("extrapolated_leakage_flow").get<double>(),
      1e-6);
  EXPECT_LT(estimate.at("error_interval").at(1).get<double>(), 0.0);
}

TEST_F(Cli, TypedTextsAndALongFileName) {
  // 255 bytes, the most a file name may hold.
  const std::string name(255, 'r');
  // A negative value right after its option is a value, not an option.
  const CliRun run = Run(Standard({"--barrel-diameter", "12.5", "--a1", "-0.661828", "-o", name}));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(FolderEntries(work_), std::vector<std::string>{name});
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / name));
  EXPECT_EQ(lines.size(), 119u);
  EXPECT_EQ(InputValue(lines, 3), "12.50");
  EXPECT_EQ(InputValue(lines, 15), "-0.661828");
}

TEST_F(Cli, ScrewSpeedTooWideForItsFormat) {
  const CliRun run = Run(Standard({"--screw-speed", "1234567"}));
  // Whether the solver copes with such a speed is a matter of the physics;
  // the input is valid and the input section is written either way.
  EXPECT_TRUE(run.status == 0 || run.status == 4 || run.status == 5)
      << "status " << run.status << ": " << run.err;
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
  ASSERT_GE(lines.size(), 19u);
  EXPECT_EQ(lines[5], "    Screw RPM (rpm)                                =  1.23457E6");
  if (run.status == 4) {
    EXPECT_NE(run.err.find(kNotConvergedMessage), std::string::npos) << run.err;
    EXPECT_TRUE(lines.size() == 19u || lines.size() == 69u) << lines.size() << " lines";
  }
}

TEST_F(Cli, BadInputTextLeavesAnExistingFileAlone) {
  // A unit after the number is read on the command line ("15.0 cm" is
  // accepted, "15.0 kg" refused by name: see units_cli_tests); these are not
  // numbers at all.
  const std::vector<std::vector<std::string>> argumentLists = {
      {"--clearance", "1,000.0"},
      {"--barrel-diameter", "15 .0"},
      {"--a12", "0.11946E-2.5"},
      {"--melt-temp", ""},
      {"--conductivity", "1E400"},
      {"--clearance", "15..0", "--screw-speed", "abc"},
      // The inputs are read before the results file is touched.
      {"--back-pressure", "E3", "-o", "missing/result.txt"},
  };
  const std::string before = "results of an earlier run\r\n";
  for (const auto& arguments : argumentLists) {
    const std::string shown = arguments[0] + " '" + arguments[1] + "'";
    WriteFile(work_ / "result.txt", before);
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 2) << shown;
    ExpectBadInputNamed(run.err, arguments[0]);
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(ReadFile(work_ / "result.txt"), before) << shown;
    EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"result.txt"}) << shown;
  }
}

// After the standard message, the option and why its text is no number: a
// decimal comma where the number settings take a full stop says so and how
// to write it.
TEST_F(Cli, ATextThatIsNoNumberNamesItsOptionAndWhy) {
  struct Case {
    std::vector<std::string> arguments;
    const char* reason;  // the line after the standard message
  };
  const Case cases[] = {
      {{"--clearance", "0,02"},
       "flightleak: --clearance '0,02': not a number here: the number settings (LC_NUMERIC) "
       "take '.' as decimal separator, not ',' (write 0.02)\n"},
      {{"--clearance", "0,2 mm"},
       "flightleak: --clearance '0,2 mm': not a number here: the number settings (LC_NUMERIC) "
       "take '.' as decimal separator, not ',' (write 0.2 mm)\n"},
      {{"--a12", "0.11946E-2.5"},
       "flightleak: --a12 '0.11946E-2.5': not a number: a number is digits with an optional "
       "sign, '.' as decimal separator and an exponent, then an optional unit\n"},
      {{"--melt-temp", " "}, "flightleak: --melt-temp ' ': no number given\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = Run(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments[1];
    EXPECT_EQ(run.err, std::string(kBadInputMessage) + c.reason);
    EXPECT_TRUE(FolderEntries(work_).empty()) << c.arguments[1];
  }
}

TEST_F(Cli, ANumberWithAUnitOfTheRightDimensionIsAccepted) {
  const CliRun run = Run(Standard({"--barrel-diameter", "15.0 cm", "--clearance", "0.1 mm"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
  ASSERT_EQ(lines.size(), 119u);
  EXPECT_EQ(InputValue(lines, 3), "15.00");
  EXPECT_EQ(InputValue(lines, 4), "0.010");

  const CliRun refused = Run(Standard({"--barrel-diameter", "15.0 kg", "-o", "other.txt"}));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--barrel-diameter"), std::string::npos) << refused.err;
  EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"result.txt"});
}

TEST_F(Cli, ResultsFileThatCannotBeOpened) {
  fs::create_directory(work_ / "a-folder");
  // The fixed message first; then the name and the reason. A name over 255
  // bytes is refused, never cut to another file's name.
  const std::string tooLong = "the name is longer than 255 bytes";
  struct Case {
    std::string name;
    std::string reason;
  };
  for (const auto& [name, reason] :
       {Case{"missing/result.txt", std::strerror(ENOENT)}, Case{"a-folder", std::strerror(EISDIR)},
        Case{"", std::strerror(ENOENT)}, Case{std::string(256, 'r'), tooLong},
        Case{"a-folder/" + std::string(247, 'r'), tooLong}}) {
    const CliRun run = Run({"-o", name});
    EXPECT_EQ(run.status, 3) << "name '" << name << "'";
    EXPECT_EQ(FirstLine(run.err), kFileOpenMessage) << "name '" << name << "'";
    const std::vector<std::string> lines = TextLines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_NE(lines[1].find("'" + name + "': " + reason), std::string::npos) << lines[1];
    EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"a-folder"})
        << "name '" << name << "'";
    EXPECT_TRUE(FolderEntries(work_ / "a-folder").empty()) << "name '" << name << "'";
  }
}

TEST_F(Cli, ResultsFileLockedByAnotherProgram) {
  const std::string before = "held by another program\r\n";
  WriteFile(work_ / "result.txt", before);
  const int fd = ::open((work_ / "result.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
  const CliRun run = Run({});
  ::close(fd);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(FirstLine(run.err), kFileOpenMessage);
  EXPECT_NE(run.err.find("'result.txt': held locked by another program"), std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(work_ / "result.txt"), before);
}

// Every output a command replaces whole takes the lock the results file and
// a study's files hold: while another run holds it (the test holds it
// itself), the command is refused with status 3 and the file is left alone.
TEST_F(Cli, AWholeOutputInUseByAnotherRunIsRefusedAndLeftAlone) {
  const std::vector<std::string> fit = {"fit",
                                        "--power-law",
                                        "m=5000,n=0.35,b=0.02,t0=473.15",
                                        "--temperature-range",
                                        "180:240",
                                        "--shear-rate-range",
                                        "10:1000"};
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"run --json", {"--no-report", "--json", "shared.txt"}},
      {"fit -o",
       [&] {
         std::vector<std::string> a = fit;
         a.insert(a.end(), {"-o", "shared.txt"});
         return a;
       }()},
      {"fit --json",
       [&] {
         std::vector<std::string> a = fit;
         a.insert(a.end(), {"--json", "shared.txt"});
         return a;
       }()},
  };
  const std::string before = "held by another run\n";
  for (const auto& c : cases) {
    WriteFile(work_ / "shared.txt", before);
    const int fd = ::open((work_ / "shared.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    const CliRun run = Run(c.arguments);
    ::close(fd);
    EXPECT_EQ(run.status, 3) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("shared.txt is in use by another run"), std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_EQ(ReadFile(work_ / "shared.txt"), before) << c.name;
    EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"shared.txt"}) << c.name;
  }
}

// No output may replace a file its own command reads, under any spelling:
// refused before anything is written, the input left as it was.
TEST_F(Cli, AnOutputCannotReplaceTheCommandsInput) {
  fs::create_directory(work_ / "fd");
  ASSERT_EQ(Run({"--no-report", "--json", "fd/pressure.pdf"}).status, 0);
  const std::string runJson = ReadFile(work_ / "fd/pressure.pdf");
  const struct {
    std::vector<std::string> arguments;
    const char* input;
  } cases[] = {
      {{"fit", "--points", "p.csv", "-o", "p.csv"}, "p.csv"},
      {{"fit", "--points", "p.csv", "--json", "./p.csv"}, "p.csv"},
      {{"--inputs", "in.toml", "--json", "in.toml"}, "in.toml"},
      {{"--material", "m.toml", "-o", "m.toml"}, "m.toml"},
      {{"study", "--clearance", "0.01", "--inputs", "in.toml", "--csv", "in.toml", "--force"},
       "in.toml"},
      {{"plot", "fd/pressure.pdf", "--plots", "fd"}, "fd/pressure.pdf"},
  };
  for (const auto& c : cases) {
    const std::string before =
        std::string(c.input) == "fd/pressure.pdf" ? runJson : std::string("# an input\n");
    WriteFile(work_ / c.input, before);
    const CliRun run = Run(c.arguments);
    const std::string shown = c.arguments[0] + " ... " + c.arguments.back();
    EXPECT_NE(run.status, 0) << shown;
    EXPECT_NE(run.err.find("an output cannot replace the command's input"), std::string::npos)
        << shown << ": " << run.err;
    EXPECT_EQ(ReadFile(work_ / c.input), before) << shown;
  }
}

TEST_F(Cli, FullDeviceIsAWriteError) {
  const CliRun run = Run({"-o", "/dev/full"});
  EXPECT_EQ(run.status, 3);
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find("File can not open!"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Can not write results to file!"), std::string::npos) << run.err;
  EXPECT_TRUE(FolderEntries(work_).empty());
}

TEST_F(Cli, ValuesTheCalculationCannotHandleAreAFloatingPointFault) {
  // (A clearance of 1e-300 cm is a gap, if no usual one; zero is refused.)
  for (const auto& [option, value] : {std::pair{"--clearance", "1e-300"}, {"--screw-speed", "0"}}) {
    fs::remove(work_ / "result.txt");
    const CliRun run = Run(Standard({option, value}));
    EXPECT_EQ(run.status, 5) << option << ": " << run.err;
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

// The settings that select the decimal-comma locale, or nothing when the
// machine can neither load nor compile it.
std::optional<std::string> CommaSettings(const fs::path& scratch) {
  const std::optional<std::string> path = CommaLocalePath(scratch);
  if (!path) {
    return std::nullopt;
  }
  std::string settings;
  if (!path->empty()) {
    settings = "LOCPATH=" + ShellQuoted(*path) + " ASAN_OPTIONS=detect_leaks=0 ";
  }
  return settings;
}

// The default inputs, written with a decimal comma.
std::vector<std::string> CommaDefaultArguments() {
  return {"--barrel-diameter",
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
}

TEST_F(Cli, DecimalSeparatorOfTheRegionalSettings) {
  const char* const locale = kCommaLocale;
  const std::optional<std::string> settings = CommaSettings(root_);
  if (!settings) {
    GTEST_SKIP() << "locale " << locale << " is neither installed nor can be compiled";
  }
  const std::string environment = *settings;
  // A typed text with a full stop is refused, not read as something else.
  for (const char* text : {"0.01", "1.000"}) {
    const CliRun dotted =
        Run(Standard({"--clearance", text}), environment + "LC_NUMERIC=" + locale);
    EXPECT_EQ(dotted.status, 2) << text;
    ExpectBadInputNamed(dotted.err, "--clearance");
    EXPECT_TRUE(FolderEntries(work_).empty()) << text;
  }

  const std::vector<std::string> comma = CommaDefaultArguments();
  const CliRun run = Run(Standard(comma), environment + "LC_ALL=" + locale);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
  ASSERT_EQ(lines.size(), 119u);
  EXPECT_EQ(InputValue(lines, 3), "15,00");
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
    const std::string name = std::string(option.name) + " ";
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
      return text.find(name) != std::string::npos ||
             text.find(std::string(option.name) + "=") != std::string::npos;
    });
    ASSERT_NE(line, lines.end()) << option.name << " missing from:\n" << run.out;
    EXPECT_NE(line->find("(default " + std::string(option.defaultText) + ")"), std::string::npos)
        << *line;
    // The description on the line below.
    ASSERT_NE(line + 1, lines.end());
    if (option.unit != nullptr) {
      EXPECT_NE(line[1].find(option.unit), std::string::npos) << line[1];
    }
  }
  EXPECT_NE(run.out.find("--json"), std::string::npos);
  EXPECT_NE(run.out.find("--version"), std::string::npos);
  EXPECT_TRUE(FolderEntries(work_).empty());
}

// Among them a figure size with no figures to draw: silently ignored, it
// would leave the user thinking the figures were made.
TEST_F(Cli, UsageErrorsExitWithOneAndWriteNothing) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--clearance"},
        std::vector<std::string>{"--figure-size", "column"},
        std::vector<std::string>{"study", "--csv", "s.csv", "--figure-size", "page"}}) {
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 1) << arguments[0];
    EXPECT_NE(run.err, "") << arguments[0];
    EXPECT_TRUE(FolderEntries(work_).empty()) << arguments[0];
  }
}

TEST_F(Cli, VersionIsPrinted) {
  const CliRun run = Run({"--version"});
  EXPECT_EQ(run.status, 0);
  // "flightleak", a blank and a version number such as 1.0 or 1.2.3.
  const std::string prefix = "flightleak ";
  ASSERT_EQ(run.out.substr(0, prefix.size()), prefix) << run.out;
  const std::string version = run.out.substr(prefix.size(), run.out.find('\n') - prefix.size());
  const std::size_t dot = version.find('.');
  ASSERT_NE(dot, std::string::npos) << version;
  EXPECT_GT(dot, 0u) << version;
  EXPECT_LT(dot + 1, version.size()) << version;
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
  EXPECT_TRUE(FolderEntries(work_).empty());
}

// --- figures ------------------------------------------------------------------

const std::vector<std::string> kRunFigures = {
    "case1_shear_rate_profiles",  "case1_temperature_field",   "case1_temperature_profiles",
    "case1_velocity_profiles",    "case2_shear_rate_profiles", "case2_temperature_field",
    "case2_temperature_profiles", "case2_velocity_profiles",   "pressure",
    "temperature_along_land"};
const std::vector<std::string> kReportFigures = {"case1_temperature_field",
                                                 "case1_temperature_profiles",
                                                 "case2_temperature_field",
                                                 "case2_temperature_profiles",
                                                 "pressure",
                                                 "temperature_along_land"};

// Every figure as a PNG of `width` pixels (1600 x 1000 by default) and a
// PDF, and nothing else.
void ExpectFigureFiles(const fs::path& folder, const std::vector<std::string>& figures,
                       int width = 1600) {
  std::vector<std::string> expected;
  for (const std::string& name : figures) {
    expected.push_back(name + ".pdf");
    expected.push_back(name + ".png");
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(FolderEntries(folder), expected);
  for (const std::string& name : figures) {
    if (width == 1600) {
      EXPECT_EQ(PngSize(folder / (name + ".png")), std::make_pair(1600, 1000)) << name;
    } else {
      EXPECT_NEAR(PngSize(folder / (name + ".png")).first, width, 1) << name;
    }
    EXPECT_EQ(ReadFile(folder / (name + ".pdf")).substr(0, 5), "%PDF-") << name;
  }
}

TEST_F(Cli, PlotsWithoutADisplay) {
  REQUIRE_FIGURES_MODULE();
  const CliRun run = Run(Standard({"--plots", "figures", "--json", "run.json"}),
                         kNoDisplay + std::string("LC_ALL=C"));
  ASSERT_EQ(run.status, 0) << run.err;
  // Nothing from Qt on standard error: the checks' warnings alone.
  for (const std::string& line : TextLines(run.err)) {
    EXPECT_EQ(line.rfind("flightleak: warning: ", 0), 0u) << line;
  }
  EXPECT_NE(run.out.find("Figures written to figures (20 files)"), std::string::npos) << run.out;
  ExpectFigureFiles(work_ / "figures", kRunFigures);
  EXPECT_EQ(ReadFile(work_ / "result.txt"),
            ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt"));

  // The same figures again from the JSON, and those of the results file.
  const CliRun fromJson =
      Run({"plot", "run.json", "--plots", "again"}, kNoDisplay + std::string("LC_ALL=C"));
  ASSERT_EQ(fromJson.status, 0) << fromJson.err;
  ExpectFigureFiles(work_ / "again", kRunFigures);
  const CliRun fromReport =
      Run({"plot", "result.txt", "--plots", "reported"}, kNoDisplay + std::string("LC_ALL=C"));
  ASSERT_EQ(fromReport.status, 0) << fromReport.err;
  ExpectFigureFiles(work_ / "reported", kReportFigures);

  // A JSON of more cases than a run has is refused, saying so, before a
  // figure is drawn: a run has its two cases.
  nlohmann::json many = nlohmann::json::parse(ReadFile(work_ / "run.json"));
  const nlohmann::json twoCases = many.at("cases");
  for (int k = 0; k < 49; ++k) {
    for (const nlohmann::json& c : twoCases) {
      many["cases"].push_back(c);
    }
  }
  WriteFile(work_ / "many.json", many.dump());
  const CliRun fromMany =
      Run({"plot", "many.json", "--plots", "many"}, kNoDisplay + std::string("LC_ALL=C"));
  EXPECT_EQ(fromMany.status, 2) << fromMany.err;
  EXPECT_NE(fromMany.err.find("many.json: the JSON holds 100 cases: a run has two"),
            std::string::npos)
      << fromMany.err;
  EXPECT_FALSE(fs::exists(work_ / "many"));

  // A study's CSV gives its one figure, with or without a byte-order mark.
  WriteFile(work_ / "marked.csv",
            "\xEF\xBB\xBFpoint,clearance_cm,case,outcome,leakage_flow_cm3_s_cm,warnings\n"
            "0,0.01,1,completed,0.33,\n0,0.01,2,completed,0.31,\n"
            "1,0.02,1,completed,0.7,\n1,0.02,2,not_converged,,\n");
  const CliRun fromMarked =
      Run({"plot", "marked.csv", "--plots", "marked"}, kNoDisplay + std::string("LC_ALL=C"));
  ASSERT_EQ(fromMarked.status, 0) << fromMarked.err;
  ExpectFigureFiles(work_ / "marked", {"study"});
  WriteFile(work_ / "study.csv",
            "point,clearance_cm,case,outcome,leakage_flow_cm3_s_cm,warnings\n"
            "0,0.01,1,completed,0.33,\n0,0.01,2,completed,0.31,\n"
            "1,0.02,1,completed,0.7,\n1,0.02,2,not_converged,,\n");
  const CliRun fromStudy =
      Run({"plot", "study.csv", "--plots", "study"}, kNoDisplay + std::string("LC_ALL=C"));
  ASSERT_EQ(fromStudy.status, 0) << fromStudy.err;
  ExpectFigureFiles(work_ / "study", {"study"});
}

// Runs compared on the same axes: each labelled by its file or --label; the
// mistakes of the command refused before a figure is drawn.
TEST_F(Cli, PlotComparesRuns) {
  REQUIRE_FIGURES_MODULE();
  const std::string settings = kNoDisplay + std::string("LC_ALL=C");
  ASSERT_EQ(Run({"--no-report", "--json", "new.json"}, settings).status, 0);
  ASSERT_EQ(Run({"--clearance", "0.02", "-o", "worn.txt", "--json", "worn.json"}, settings).status,
            0);
  WriteFile(work_ / "study.csv",
            "point,clearance_cm,case,outcome,leakage_flow_cm3_s_cm\n"
            "0,0.01,1,completed,0.33\n1,0.02,1,completed,0.7\n");
  const CliRun both = Run({"plot", "new.json", "worn.json", "--plots", "cmp"}, settings);
  ASSERT_EQ(both.status, 0) << both.err;
  ExpectFigureFiles(work_ / "cmp", {"pressure", "temperature_along_land",
                                    "case1_temperature_profiles", "case1_velocity_profiles",
                                    "case1_shear_rate_profiles", "case2_temperature_profiles",
                                    "case2_velocity_profiles", "case2_shear_rate_profiles"});
  // A JSON against a results file: the profiles the results file lacks are
  // the JSON's alone, still drawn.
  const CliRun labelled = Run({"plot", "new.json", "worn.txt", "--plots", "labelled", "--label",
                               "new", "--label", "worn", "--figure-size", "column"},
                              settings);
  ASSERT_EQ(labelled.status, 0) << labelled.err;
  EXPECT_TRUE(fs::exists(work_ / "labelled" / "case1_velocity_profiles.pdf"));

  const struct {
    std::vector<std::string> args;
    int status;
    const char* error;
  } refused[] = {
      {{"plot", "new.json", "worn.json", "--plots", "r1", "--label", "new"},
       1,
       "give one --label per FILE (2 files, 1 labels)"},
      {{"plot", "new.json", "study.csv", "--plots", "r2"}, 2, "study.csv: a study's CSV draws"},
      {{"plot", "new.json", "worn.json", "--plots", "r3", "--x", "clearance"},
       1,
       "--x and --family choose the axes of a study's figure"},
      {{"plot", "new.json", "--plots", "r4", "--family", "clearance"},
       2,
       "new.json: --x and --family choose the axes of a study's figure; this is a run"},
      {{"plot", "study.csv", "--plots", "r5", "--x", "screw-speed"},
       2,
       "--x: the study has no input \"screw-speed\""},
      {{"plot", "new.json", "missing.json", "--plots", "r6"}, 2, "missing.json"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args[1] + " " + r.args[2]);
    const CliRun run = Run(r.args, settings);
    EXPECT_EQ(run.status, r.status) << run.err;
    EXPECT_NE(run.err.find(r.error), std::string::npos) << run.err;
  }
  for (const char* folder : {"r1", "r2", "r3", "r4", "r5", "r6"}) {
    EXPECT_FALSE(fs::exists(work_ / folder)) << folder;
  }
}

// The figures of a run follow --units: drawn as `plot` draws the run's JSON
// in those units, pixel for pixel, and not as in the program's units.
TEST_F(Cli, FiguresOfARunFollowTheUnits) {
  REQUIRE_FIGURES_MODULE();
  const std::string settings = kNoDisplay + std::string("LC_ALL=C");
  const CliRun run =
      Run({"--units", "us", "--no-report", "--plots", "us", "--json", "us.json"}, settings);
  ASSERT_EQ(run.status, 0) << run.err;
  const CliRun plot = Run({"plot", "us.json", "--plots", "plotted"}, settings);
  ASSERT_EQ(plot.status, 0) << plot.err;
  const CliRun report = Run({"--no-report", "--plots", "report"}, settings);
  ASSERT_EQ(report.status, 0) << report.err;
  for (const std::string& name : kRunFigures) {
    const std::string png = name + ".png";
    EXPECT_EQ(ReadFile(work_ / "us" / png), ReadFile(work_ / "plotted" / png)) << name;
    EXPECT_NE(ReadFile(work_ / "us" / png), ReadFile(work_ / "report" / png)) << name;
  }
}

// --figure-size for the run's figures and for `plot`: 8.5 or 17 cm at 300
// dpi; any other size is a usage error.
TEST_F(Cli, FigureSizeChoosesTheWidthOfTheFigures) {
  REQUIRE_FIGURES_MODULE();
  const std::string settings = kNoDisplay + std::string("LC_ALL=C");
  const int column = static_cast<int>(std::lround(8.5 / 2.54 * 300));
  const int page = static_cast<int>(std::lround(17.0 / 2.54 * 300));
  const CliRun run =
      Run({"--plots", "column", "--figure-size", "column", "--json", "run.json"}, settings);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectFigureFiles(work_ / "column", kRunFigures, column);
  const CliRun plot =
      Run({"plot", "run.json", "--plots", "page", "--figure-size", "page"}, settings);
  ASSERT_EQ(plot.status, 0) << plot.err;
  ExpectFigureFiles(work_ / "page", kRunFigures, page);

  const CliRun wrong = Run({"plot", "run.json", "--plots", "a4", "--figure-size", "a4"}, settings);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("--figure-size"), std::string::npos) << wrong.err;
  EXPECT_FALSE(fs::exists(work_ / "a4"));
}

TEST_F(Cli, UnwritablePlotsFolder) {
  REQUIRE_FIGURES_MODULE();
  WriteFile(work_ / "blocker", "a file where the folder should go\n");
  const std::string settings = kNoDisplay + std::string("LC_ALL=C");
  // The run completed: the figures decide the status.
  const CliRun run = Run(Standard({"--plots", "blocker/figures", "--json", "run.json"}), settings);
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("figures not written"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("blocker/figures"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(work_ / "result.txt"),
            ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt"));
  EXPECT_EQ(nlohmann::json::parse(ReadFile(work_ / "run.json")).at("outcome"), "completed");

  const CliRun plot = Run({"plot", "result.txt", "--plots", "blocker/figures"}, settings);
  EXPECT_EQ(plot.status, 3);
  EXPECT_NE(plot.err.find("blocker/figures"), std::string::npos) << plot.err;

  // The run did not complete: its own status stands.
  const CliRun fault =
      Run(Standard({"--screw-speed", "0", "--plots", "blocker/figures"}), settings);
  EXPECT_EQ(fault.status, 5) << fault.err;
}

// Figure files are named by the bytes given, whatever they are: a folder
// name that is not UTF-8 is kept as it is. A figure replaces an old file
// through a temporary file that is gone afterwards; a pipe where a figure
// goes is refused before any figure is drawn.
TEST_F(Cli, FigureFilesAreNamedByTheirBytes) {
  REQUIRE_FIGURES_MODULE();
  const std::string settings = kNoDisplay + std::string("LC_ALL=C");
  const std::string folder = "figures-\xff\xfe";
  fs::create_directory(work_ / folder);
  WriteFile(work_ / folder / "pressure.png", "an old figure\n");
  const CliRun run = Run({"--plots", folder}, settings);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FolderEntries(work_), (std::vector<std::string>{folder, "result.txt"}));
  ExpectFigureFiles(work_ / folder, kRunFigures);

  fs::create_directory(work_ / "piped");
  ASSERT_EQ(::mkfifo((work_ / "piped" / "pressure.pdf").c_str(), 0600), 0);
  // Refused before the run: the results file stays the earlier run's.
  const std::string report = ReadFile(work_ / "result.txt");
  const CliRun piped = Run({"--plots", "piped", "--clearance", "0.02"}, settings);
  EXPECT_EQ(piped.status, 3);
  EXPECT_NE(piped.err.find("piped/pressure.pdf"), std::string::npos) << piped.err;
  EXPECT_NE(piped.err.find("(it is a pipe)"), std::string::npos) << piped.err;
  EXPECT_EQ(FolderEntries(work_ / "piped"), std::vector<std::string>{"pressure.pdf"});
  EXPECT_EQ(ReadFile(work_ / "result.txt"), report);
}

// A figure another run holds (the test holds its lock) is refused and left
// alone, as every output replaced whole is.
TEST_F(Cli, AFigureInUseByAnotherRunIsLeftAlone) {
  REQUIRE_FIGURES_MODULE();
  ASSERT_EQ(Run({"--no-report", "--json", "run.json"}).status, 0);
  fs::create_directory(work_ / "held");
  const std::string before = "a figure another run is drawing\n";
  WriteFile(work_ / "held" / "pressure.png", before);
  const int fd = ::open((work_ / "held" / "pressure.png").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  const CliRun run =
      Run({"plot", "run.json", "--plots", "held"}, kNoDisplay + std::string("LC_ALL=C"));
  ::close(fd);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("pressure.png is in use by another run"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(work_ / "held" / "pressure.png"), before);
  for (const std::string& name : FolderEntries(work_ / "held")) {
    EXPECT_EQ(name.rfind(".flightleak-", 0), std::string::npos) << name;
  }
}

TEST_F(Cli, PlotsUnderACommaLocale) {
  REQUIRE_FIGURES_MODULE();
  const std::optional<std::string> german = CommaSettings(root_);
  if (!german) {
    GTEST_SKIP() << "locale " << kCommaLocale << " is neither installed nor can be compiled";
  }
  const std::string settings = kNoDisplay + *german + "LC_ALL=" + kCommaLocale;
  std::vector<std::string> arguments = Standard(CommaDefaultArguments());
  for (const char* more : {"--plots", "figures", "--json", "run.json"}) {
    arguments.push_back(more);
  }
  const CliRun run = Run(arguments, settings);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectFigureFiles(work_ / "figures", kRunFigures);
  // The report keeps the comma, the JSON the full stop.
  EXPECT_NE(run.out.find("leakage flow 0,"), std::string::npos) << run.out;
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "result.txt"));
  ASSERT_EQ(lines.size(), 119u);
  EXPECT_EQ(InputValue(lines, 3), "15,00");
  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "run.json"));
  EXPECT_NEAR(json.at("cases").at(0).at("leakage_flow").get<double>(), 0.3346, 0.00005);

  // Both files read back under the comma locale.
  const CliRun fromJson = Run({"plot", "run.json", "--plots", "again"}, settings);
  ASSERT_EQ(fromJson.status, 0) << fromJson.err;
  ExpectFigureFiles(work_ / "again", kRunFigures);
  const CliRun fromReport = Run({"plot", "result.txt", "--plots", "reported"}, settings);
  ASSERT_EQ(fromReport.status, 0) << fromReport.err;
  ExpectFigureFiles(work_ / "reported", kReportFigures);
}

TEST_F(Cli, PlotDrawsTheCsvOfAStudy) {
  REQUIRE_FIGURES_MODULE();
  const std::string settings = kNoDisplay + std::string("LC_ALL=C");
  const CliRun study = Run({"study", "--quiet", "--clearance", "0.01", "0.02", "0.04",
                            "--screw-speed", "40", "80", "--csv", "wear.csv"},
                           settings);
  ASSERT_EQ(study.status, 0) << study.err;
  const CliRun plot = Run({"plot", "wear.csv", "--plots", "wear"}, settings);
  ASSERT_EQ(plot.status, 0) << plot.err;
  ExpectFigureFiles(work_ / "wear", {"study"});
}

TEST_F(Cli, PlotRefusesWhatItCannotDraw) {
  REQUIRE_FIGURES_MODULE();
  const std::string report = ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt");
  std::size_t cut = 0;
  for (int line = 0; line < 40; ++line) {
    cut = report.find("\r\n", cut) + 2;
  }
  WriteFile(work_ / "cut.txt", report.substr(0, cut));
  WriteFile(work_ / "inputs.txt", report.substr(0, report.find("\r\n\r\n\r\n") + 2));
  WriteFile(work_ / "other.json", "{\"outcome\": \"completed\"}");
  WriteFile(work_ / "broken.json", "{\"cases\": [");
  WriteFile(work_ / "study.csv", "point,clearance_cm,leakage_flow_cm3_s_cm\n0,0.01,0.3\n");
  WriteFile(work_ / "array.json", "[{\"cases\": []}]");
  WriteFile(work_ / "points.jsonl",
            "{\"point\": 0, \"cases\": []}\n{\"point\": 1, \"cases\": []}\n");
  WriteFile(work_ / "fit.csv",
            "\xEF\xBB\xBFtemperature_C,shear_rate_1_s,viscosity_Pa_s\n200,10,1\n");
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* says;
  } cases[] = {
      {{"plot", "cut.txt", "--plots", "out"}, 2, "line 41: "},
      {{"plot", "missing.txt", "--plots", "out"}, 2, "cannot read missing.txt"},
      {{"plot", "other.json", "--plots", "out"}, 2, "\"cases\""},
      {{"plot", "broken.json", "--plots", "out"}, 2, "broken.json"},
      {{"plot", "study.csv", "--plots", "out"}, 2, "no column \"case\""},
      {{"plot", "array.json", "--plots", "out"}, 2, "the JSON is not an object"},
      {{"plot", "points.jsonl", "--plots", "out"},
       2,
       "points.jsonl: a study's JSON lines (one point per line), not the JSON of a single run"},
      {{"plot", "fit.csv", "--plots", "out"}, 2, "viscosity measurements"},
      {{"plot", "inputs.txt", "--plots", "out"}, 4, "nothing to draw"},
      {{"plot", "inputs.txt"}, 1, "--plots"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const CliRun run = Run(c.arguments, kNoDisplay + std::string("LC_ALL=C"));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(work_ / "out"));
  }
}

TEST_F(Cli, OnlyARunThatAsksForFiguresLoadsQt) {
  REQUIRE_FIGURES_MODULE();
  // The dynamic loader names every library it opens.
  const CliRun plain = Run({}, kNoDisplay + std::string("LD_DEBUG=files LC_ALL=C"));
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err.find("libQt6"), std::string::npos);
  const CliRun figures =
      Run({"--plots", "figures"}, kNoDisplay + std::string("LD_DEBUG=files LC_ALL=C"));
  ASSERT_EQ(figures.status, 0);
  EXPECT_NE(figures.err.find("libQt6Core"), std::string::npos);
}

// The JSON of every outcome: schema version 2, the program version, every
// input as number and unit, the limits in force, both cases with their
// outcome names.
struct JsonCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* outcome;
  const char* case1;
  const char* case2;
};

class CliJson : public Cli, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(CliJson, SchemaVersionTwoWithTheOutcomeOfEachCase) {
  std::vector<std::string> arguments = Standard(GetParam().arguments);
  arguments.insert(arguments.end(), {"--json", "out.json"});
  const CliRun run = Run(arguments);
  ASSERT_EQ(run.status, GetParam().status) << run.err;
  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
  const std::string version = Run({"--version"}).out;
  EXPECT_EQ(json.at("schema_version"), 2);
  EXPECT_EQ(json.at("program").at("name"), "flightleak");
  EXPECT_EQ("flightleak " + json.at("program").at("version").get<std::string>() + "\n", version);
  EXPECT_EQ(json.at("outcome"), GetParam().outcome);
  EXPECT_EQ(json.at("march_limit"), 21);
  EXPECT_EQ(json.at("search_bounds").at("gradient_updates"), 2000);
  EXPECT_EQ(json.at("search_bounds").at("viscosity_evaluations"), 100000000);
  const nlohmann::json& inputs = json.at("inputs");
  EXPECT_EQ(inputs.size(), flightleak::kInputs.size());  // one member per input
  EXPECT_EQ(inputs.at("back_pressure").at("unit"), "kgf/cm2");
  EXPECT_EQ(inputs.at("melt_temp").at("unit"), "degC");
  EXPECT_EQ(inputs.at("a22").at("value").get<double>(), -0.47079E-6);
  ASSERT_EQ(json.at("cases").size(), 2u);
  const char* const outcomes[] = {GetParam().case1, GetParam().case2};
  for (std::size_t c = 0; c < 2; ++c) {
    const nlohmann::json& one = json.at("cases").at(c);
    EXPECT_EQ(one.at("case"), c + 1);
    EXPECT_EQ(one.at("thermal_case"), c == 0 ? "adiabatic_flight" : "isothermal_flight");
    EXPECT_EQ(one.at("outcome"), outcomes[c]) << c;
    EXPECT_EQ(one.at("leakage_flow").is_null(), one.at("outcome") != "completed") << c;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CliJson,
    ::testing::Values(
        JsonCase{"Fault", {"--screw-speed", "0"}, 5, "fault", "fault", "not_run"},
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
  EXPECT_TRUE(clearance.at("value").is_null());
  EXPECT_EQ(clearance.at("text"), "0.01x");
  EXPECT_EQ(clearance.at("unit"), "cm");
}

}  // namespace

namespace {

// The default run under the decimal-comma locale: the default texts carry the
// locale's separator, and the report is the reference report with that
// separator in its numbers.
TEST_F(Cli, DefaultRunUnderADecimalCommaLocale) {
  const std::optional<std::string> settings = CommaSettings(root_);
  if (!settings) {
    GTEST_SKIP() << "locale " << kCommaLocale << " is neither installed nor can be compiled";
  }
  for (const char* variable : {"LC_ALL=", "LC_NUMERIC=", "LANG="}) {
    fs::remove(work_ / "result.txt");
    const CliRun run = Run(Standard({}), *settings + variable + kCommaLocale);
    ASSERT_EQ(run.status, 0) << variable << ": " << run.err;
    const std::string expected =
        WithSeparator(ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt"), ',');
    EXPECT_EQ(ReadFile(work_ / "result.txt"), expected) << variable;
    EXPECT_NE(run.out.find("leakage flow 0,334576 "), std::string::npos) << run.out;
  }
  // The help shows the defaults as they are read.
  const CliRun help = Run({"--help"}, *settings + "LC_ALL=" + kCommaLocale);
  EXPECT_NE(help.out.find("0,00043"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("-0,47079E-6"), std::string::npos) << help.out;
}

// "--option=" is an empty text: refused like any bad text, and the argument
// after it is never taken as its value.
TEST_F(Cli, OptionWithEqualsAndNothingAfterIt) {
  for (const char* option :
       {"--barrel-diameter", "--clearance", "--flight-width", "--screw-speed", "--back-pressure",
        "--melt-temp", "--barrel-temp", "--melt-density", "--specific-heat", "--conductivity",
        "--a0", "--a1", "--a11", "--a2", "--a22", "--a12"}) {
    const CliRun run = Run({std::string(option) + "=", "-o", "x.txt"});
    EXPECT_EQ(run.status, 2) << option;
    ExpectBadInputNamed(run.err, option);
    EXPECT_TRUE(FolderEntries(work_).empty()) << option;
  }
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      // A number after it is a stray argument, not the speed.
      {{"--screw-speed=", "5"}, 1},
      {{"--output=", "--json", "out.json"}, 3},
      {{"--json=", "-o", "x.txt"}, 1},
      {{"--max-marches=", "100"}, 1},
  };
  for (const Case& c : cases) {
    const CliRun run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments[0] << " " << c.arguments[1] << ": " << run.err;
    EXPECT_FALSE(fs::exists(work_ / "result.txt")) << c.arguments[0];
    EXPECT_FALSE(fs::exists(work_ / "x.txt")) << c.arguments[0];
  }
}

// File names are bytes: one that is not UTF-8 is written as given and the
// JSON carries it with U+FFFD in place of each invalid byte.
TEST_F(Cli, FileNameThatIsNotUtf8) {
  const std::string shiftJis = "\x83\x65\x83\x58\x83\x67.txt";  // "tesuto" in katakana
  const std::string latin1 = "r\xE9sultat.txt";
  for (const std::string& name : {shiftJis, latin1}) {
    fs::remove_all(work_);
    fs::create_directories(work_);
    const CliRun run = Run(Standard({"-o", name, "--json", "out.json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CrLfLines(ReadFile(work_ / name)).size(), 119u);
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
    EXPECT_EQ(json.at("outcome"), "completed");
    EXPECT_NE(json.at("results_file").get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);

    // With a rejected input the JSON is written all the same.
    const CliRun rejected = Run(Standard({"--clearance", "x", "-o", name, "--json", "-"}));
    EXPECT_EQ(rejected.status, 2) << rejected.err;
    EXPECT_EQ(nlohmann::json::parse(rejected.out).at("outcome"), "input_rejected");
  }
}

TEST_F(Cli, PrintedFileNameKeepsToOneLine) {
  const CliRun run = Run({"-o", "two\nlines.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Results written to two\\nlines.txt\n"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(work_ / "two\nlines.txt"));
}

// A results file or JSON path that is neither a regular file nor a character
// device is refused at once, never waited on.
TEST_F(Cli, PipesAndSocketsAreRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo((work_ / "pipe").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (work_ / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  for (const char* name : {"pipe", "socket"}) {
    const CliRun report = Run({"-o", name});
    EXPECT_EQ(report.status, 3) << name;
    EXPECT_EQ(FirstLine(report.err), kFileOpenMessage) << name;

    const CliRun json = Run({"--json", name});
    EXPECT_EQ(json.status, 3) << name;
    EXPECT_NE(json.err.find(name), std::string::npos) << json.err;
    // Refused before the run: no results file was written.
    EXPECT_FALSE(fs::exists(work_ / "result.txt")) << name;
  }
  // A pipe with a reader is refused too: nothing is written into it.
  const int reader = ::open((work_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const CliRun withReader = Run({"-o", "pipe"});
  EXPECT_EQ(withReader.status, 3);
  EXPECT_EQ(FirstLine(withReader.err), kFileOpenMessage);
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
  ::close(listener);
}

// Runs started together on one results file: one writes it whole, any other
// is refused; no report mixes two runs.
TEST_F(Cli, ConcurrentRunsOnOneFileNeverMix) {
  const std::vector<std::string> slow = {"--screw-speed", "60"};
  const std::string defaultReport = ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt");
  ASSERT_EQ(Run(Standard(slow)).status, 0);
  const std::string slowReport = ReadFile(work_ / "result.txt");
  fs::remove(work_ / "result.txt");

  for (int trial = 0; trial < 6; ++trial) {
    const std::string command =
        "cd " + ShellQuoted(work_.string()) + " && export LC_ALL=C && { (" +
        ShellQuoted(FLIGHTLEAK_CLI) +
        " --method standard >../a.out 2>../a.err; echo $? >../a.status) & (" +
        ShellQuoted(FLIGHTLEAK_CLI) +
        " --method standard --screw-speed 60 >../b.out 2>../b.err; echo $? >../b.status) & wait; "
        "}";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string file = ReadFile(work_ / "result.txt");
    const int statusA = std::stoi(ReadFile(root_ / "a.status"));
    const int statusB = std::stoi(ReadFile(root_ / "b.status"));
    for (const auto& [status, err] : {std::pair{statusA, ReadFile(root_ / "a.err")},
                                      std::pair{statusB, ReadFile(root_ / "b.err")}}) {
      EXPECT_TRUE(status == 0 || (status == 3 && FirstLine(err) == kFileOpenMessage))
          << "trial " << trial << ": status " << status << " " << err;
    }
    EXPECT_TRUE((statusA == 0 && file == defaultReport) || (statusB == 0 && file == slowReport))
        << "trial " << trial << ": the report mixes two runs";
    fs::remove(work_ / "result.txt");
  }
}

TEST_F(Cli, JsonOnStandardOutputIsOnlyJson) {
  const CliRun run = Run(Standard({"--json", "-"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("outcome"), "completed");
  EXPECT_NE(run.err.find("Case 1 (adiabatic flight):  leakage flow 0.334576"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Results written to result.txt\n"), std::string::npos) << run.err;
}

// A JSON that replaces an existing file is written beside it and renamed over
// it: a reader holding the old file keeps the old JSON whole, the mode stays
// and no temporary file is left behind.
TEST_F(Cli, JsonReplacesAnExistingFileAtOnce) {
  WriteFile(work_ / "out.json", "{\"outcome\": \"old\"}\n");
  fs::permissions(work_ / "out.json",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const int old = ::open((work_ / "out.json").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old, 0);
  const CliRun run = Run({"--json", "out.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  char buffer[64] = {};
  const ssize_t got = ::pread(old, buffer, sizeof buffer - 1, 0);
  ::close(old);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0u),
            "{\"outcome\": \"old\"}\n");
  EXPECT_EQ(nlohmann::json::parse(ReadFile(work_ / "out.json")).at("outcome"), "completed");
  EXPECT_EQ(fs::status(work_ / "out.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FolderEntries(work_), (std::vector<std::string>{"out.json", "result.txt"}));

  // A symbolic link stays a link; its target gets the JSON.
  fs::create_symlink("target.json", work_ / "link.json");
  WriteFile(work_ / "target.json", "old\n");
  ASSERT_EQ(Run({"--json", "link.json"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(work_ / "link.json"));
  EXPECT_EQ(nlohmann::json::parse(ReadFile(work_ / "target.json")).at("outcome"), "completed");
}

// The JSON is written for every outcome; losing it is an error that never
// hides the run's own status.
TEST_F(Cli, JsonForEveryOutcomeAndItsLoss) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* outcome;
  };
  const Case cases[] = {
      {{}, 0, "completed"},
      {{"--clearance", "x"}, 2, "input_rejected"},
      {{"-o", "missing/result.txt"}, 3, "file_not_opened"},
      {{"--screw-speed", "0"}, 5, "fault"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.arguments.empty() ? "default" : c.arguments[1];
    // An old JSON of a completed run is replaced whatever the outcome.
    WriteFile(work_ / "out.json", "{\"outcome\": \"completed\"}\n");
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--json", "out.json"});
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
    EXPECT_EQ(nlohmann::json::parse(ReadFile(work_ / "out.json")).at("outcome"), c.outcome)
        << shown;

    // Into a full device: the run's status stands, a lost JSON fails only a
    // run that completed, and the loss is reported.
    arguments = c.arguments;
    arguments.insert(arguments.end(), {"--json", "-"});
    const CliRun full = Run(arguments, "LC_ALL=C", "/dev/full");
    EXPECT_EQ(full.status, c.status == 0 ? 3 : c.status) << shown << ": " << full.err;
    EXPECT_NE(full.err.find("could not write the JSON"), std::string::npos) << full.err;
    arguments.back() = "/dev/full";
    const CliRun device = Run(arguments);
    EXPECT_EQ(device.status, c.status == 0 ? 3 : c.status) << shown << ": " << device.err;
    EXPECT_NE(device.err.find("/dev/full"), std::string::npos) << device.err;
  }
}

// A JSON path that names the results file is refused before anything is
// written: the same name, another spelling, a link.
TEST_F(Cli, JsonThatNamesTheResultsFileIsAUsageError) {
  const std::string before = "results of an earlier run\r\n";
  WriteFile(work_ / "x.txt", before);
  fs::create_symlink("x.txt", work_ / "symlink.txt");
  fs::create_hard_link(work_ / "x.txt", work_ / "hardlink.txt");
  fs::create_directory(work_ / "sub");
  for (const auto& [output, json] : {std::pair<std::string, std::string>{"x.txt", "x.txt"},
                                     {"x.txt", "./x.txt"},
                                     {"x.txt", "sub/../x.txt"},
                                     {"x.txt", (work_ / "x.txt").string()},
                                     {"x.txt", "symlink.txt"},
                                     {"x.txt", "hardlink.txt"},
                                     {"new.txt", "./new.txt"}}) {
    const CliRun run = Run({"-o", output, "--json", json});
    EXPECT_EQ(run.status, 1) << output << " / " << json;
    EXPECT_NE(run.err, "") << json;
    EXPECT_EQ(ReadFile(work_ / "x.txt"), before) << json;
    EXPECT_FALSE(fs::exists(work_ / "new.txt")) << json;
  }
  // Two names of one character device do not clash.
  EXPECT_EQ(Run({"-o", "/dev/null", "--json", "/dev/null"}).status, 0);
}

// The outputs of a run, figures included, are files of their own: two that
// name one file are a usage error before anything is written, naming both
// options. Empty names are usage errors too.
TEST_F(Cli, OutputsThatNameOneFileAreAUsageError) {
  fs::create_directory(work_ / "figs");
  WriteFile(work_ / "figs" / "pressure.png", "an old figure\n");
  fs::create_symlink("figs/pressure.png", work_ / "link.txt");
  const struct {
    std::vector<std::string> arguments;
    std::vector<const char*> parts;  // of the message
  } cases[] = {
      {{"-o", "figs/pressure.png", "--plots", "figs"}, {"-o and --plots (pressure.png)"}},
      {{"--json", "figs/pressure.pdf", "--plots", "figs"}, {"--json and --plots (pressure.pdf)"}},
      {{"--json", "./figs//case2_shear_rate_profiles.png", "--plots", "figs/"},
       {"--json and --plots (case2_shear_rate_profiles.png)"}},
      {{"-o", "new/temperature_along_land.pdf", "--plots", "./new"},
       {"-o and --plots (temperature_along_land.pdf)"}},
      {{"-o", "link.txt", "--plots", "figs"}, {"-o and --plots (pressure.png)"}},
      {{"-o", "r.txt", "--json", "./r.txt"}, {"-o and --json"}},
      {{"--plots", ""}, {"--plots", "empty"}},
      {{"--json", ""}, {"--json", "empty"}},
      {{"plot", "figs/pressure.png", "--plots", ""}, {"--plots", "empty"}},
  };
  const std::vector<std::string> entries = FolderEntries(work_);
  for (const auto& c : cases) {
    const CliRun run = Run(c.arguments);
    const std::string shown = c.arguments[0] + " " + c.arguments[1];
    EXPECT_EQ(run.status, 1) << shown << ": " << run.err;
    for (const char* part : c.parts) {
      EXPECT_NE(run.err.find(part), std::string::npos) << shown << ": " << run.err;
    }
    EXPECT_EQ(FolderEntries(work_), entries) << shown;
    EXPECT_EQ(ReadFile(work_ / "figs" / "pressure.png"), "an old figure\n") << shown;
  }
}

// What a command prints on standard output is part of its result: losing it
// fails the command with status 3, as losing the JSON does.
TEST_F(Cli, StandardOutputThatCannotBeWrittenIsAnOutputFailure) {
  std::vector<std::vector<std::string>> commands = {
      {},  // first: its results file is what plot draws
      {"study", "--clearance", "0.03", "--dry-run"},
      {"fit", "--power-law", "m=5000,n=0.35,b=0.02,t0=473.15", "--temperature-range", "180:240",
       "--shear-rate-range", "10:1000"},
      {"materials"},
  };
#ifdef FLIGHTLEAK_FIGURES_MODULE
  commands.push_back({"plot", "result.txt", "--plots", "figures"});
#endif
  for (const std::vector<std::string>& arguments : commands) {
    const std::string shown = arguments.empty() ? "run" : arguments[0];
    const std::string settings = kNoDisplay + std::string("LC_ALL=C");
    const CliRun full = Run(arguments, settings, "/dev/full");
    EXPECT_EQ(full.status, 3) << shown << ": " << full.err;
    EXPECT_NE(full.err.find("could not write standard output"), std::string::npos)
        << shown << ": " << full.err;
    const CliRun null = Run(arguments, settings, "/dev/null");
    EXPECT_EQ(null.status, 0) << shown << ": " << null.err;
  }
}

// The same for the two commands that take long: the table of checks and the
// accuracy estimate.
TEST_F(Cli, VerifyAndRefineIntoAFullStandardOutputExitThree) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"verify"}, {"--refine"}}) {
    const CliRun full = Run(arguments, "LC_ALL=C", "/dev/full");
    EXPECT_EQ(full.status, 3) << arguments[0] << ": " << full.err;
    EXPECT_NE(full.err.find("could not write standard output"), std::string::npos)
        << arguments[0] << ": " << full.err;
  }
}

// The inputs of a case that needs more than 21 marches to converge.
const std::vector<std::string> kSlowCase = {"--barrel-diameter", "27.18", "--clearance",   "0.0099",
                                            "--flight-width",    "2.757", "--screw-speed", "146.4",
                                            "--melt-temp",       "168.1", "--barrel-temp", "158.0"};

// The stop signals and the exit status each gives: SIGHUP (a closed
// terminal) stops as SIGTERM does.
const struct StopSignalCase {
  int signal;
  int status;
} kStopSignals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 143}};

// SIGINT, SIGTERM or SIGHUP ends a run at once with its exit status; the JSON
// says so. The results file is written whole: the earlier report stays as it
// was (SIGINT), or there is none when there was none (SIGTERM), never one
// cut to the sections written so far, and no temporary is left. The run is
// started with the signal blocked and sent it at once: it waits, pending,
// until the program installs its handler just before the calculation, so
// the whole calculation is still ahead however busy the machine is.
TEST_F(Cli, SignalInterruptsTheRunAndTheJsonSaysSo) {
  for (const auto [signal, status] : kStopSignals) {
    SCOPED_TRACE(signal);
    fs::remove_all(work_);
    fs::create_directories(work_);
    const bool withEarlier = signal == SIGINT;
    const std::string earlier = "an earlier report\r\n";
    if (withEarlier) {
      WriteFile(work_ / "result.txt", earlier);
    }
    // A case of seconds, should the signal come late all the same.
    std::vector<std::string> arguments = {
        FLIGHTLEAK_CLI, "--json", "out.json", "--max-marches", "500", "--back-pressure", "5000"};
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    sigset_t mask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &mask), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      // The signal stays blocked through exec.
      if (::chdir(work_.c_str()) != 0) {
        ::_exit(120);
      }
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      std::vector<char*> argv;
      for (std::string& argument : arguments) {
        argv.push_back(argument.data());
      }
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(121);
    }
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ASSERT_GE(child, 0);
    ASSERT_EQ(::kill(child, signal), 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), status);
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
    EXPECT_EQ(json.at("outcome"), "interrupted");
    // Stopped in its calculation, in case 1.
    ASSERT_EQ(json.at("cases").size(), 2u);
    EXPECT_EQ(json.at("cases")[0].at("outcome"), "interrupted");
    EXPECT_EQ(json.at("cases")[1].at("outcome"), "not_run");
    if (withEarlier) {
      EXPECT_EQ(ReadFile(work_ / "result.txt"), earlier);
      EXPECT_EQ(FolderEntries(work_), (std::vector<std::string>{"out.json", "result.txt"}));
    } else {
      EXPECT_EQ(FolderEntries(work_), (std::vector<std::string>{"out.json"}));
    }
  }
}

// With --refine, every case of a run that calculated gets a refinement
// object; one that did not converge says it is not available and why.
TEST_F(Cli, RefineGivesACaseThatDidNotConvergeAnUnavailableRefinement) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
  };
  const std::vector<Case> cases = {
      {"fault", {"--screw-speed", "0"}, 5},
      {"not converged", {"--back-pressure", "5000"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = Standard(c.arguments);
    arguments.insert(arguments.end(), {"--refine", "--json", "out.json"});
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
    ASSERT_EQ(json.at("cases").size(), 2u);
    for (const nlohmann::json& jc : json.at("cases")) {
      ASSERT_TRUE(jc.contains("refinement")) << jc.dump().substr(0, 200);
      EXPECT_EQ(jc.at("refinement").at("available"), false);
      EXPECT_FALSE(jc.at("refinement").at("detail").get<std::string>().empty());
    }
  }
}

// SIGINT or SIGTERM during the accuracy estimate, after the run has printed
// its results: the JSON says the run was interrupted, with the exit status
// of the signal.
TEST_F(Cli, SignalDuringTheRefinementIsTheJsonsOutcome) {
  for (const auto [signal, status] : kStopSignals) {
    SCOPED_TRACE(signal);
    fs::remove_all(work_);
    fs::create_directories(work_);
    PipedRun run(work_, Standard({"--refine", "--json", "out.json"}));
    ASSERT_TRUE(run.started());
    // The summary ends with this line before the estimate begins.
    ASSERT_TRUE(run.ReadUntilLineWith("Results written to")) << run.out;
    run.Signal(signal);
    EXPECT_EQ(run.Finish(), status);
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
    EXPECT_EQ(json.at("outcome"), "interrupted");
    for (const nlohmann::json& jc : json.at("cases")) {
      EXPECT_EQ(jc.at("outcome"), "completed");
    }
    EXPECT_EQ(ReadFile(work_ / "result.txt"),
              ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt"));
  }
}

// The files of `folder` and below whose names begin as the program's
// temporary files do.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".flightleak-", 0) == 0) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// Under a limit on the size of files (ulimit -f), a write past it fails with
// EFBIG: the run ends with status 3 and says why, the JSON of the run before
// stays whole, and no temporary file is left, with --plots neither.
TEST_F(Cli, AFileSizeLimitFailsTheWriteNotTheProgram) {
  const std::vector<std::string> cases[] = {
      {"--json", "out.json"},
      {"--json", "out.json", "--plots", "figures"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments.back());
    fs::remove_all(work_);
    fs::create_directories(work_);
    WriteFile(work_ / "out.json", "{\"previous\": true}\n");
    // The run's JSON is far above 16 blocks of 1 KiB, its report below.
    // Qt draws the figures; its libraries hold memory for good (kNoDisplay).
    const CliRun run = RunShellIn(
        work_, root_,
        "ulimit -f 16 && " + CliCommand(arguments, kNoDisplay + std::string("LC_ALL=C")));
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(work_ / "out.json"), "{\"previous\": true}\n");
    EXPECT_EQ(TemporaryFiles(work_), std::vector<std::string>{});
  }
}

// A stop signal after the run has calculated, before or while the figures
// are drawn, still stops the program with its exit status. The JSON goes to
// standard output, a pipe the test reads: the run is known to be past its
// calculation, and not done drawing, when the pipe holds the JSON's first
// line, as the JSON is larger than the pipe holds until the test reads on.
TEST_F(Cli, SignalBeforeTheFiguresAreDrawnIsTheExitStatus) {
  for (const auto [signal, status] : kStopSignals) {
    SCOPED_TRACE(signal);
    fs::remove_all(work_);
    fs::create_directories(work_);
    PipedRun run(work_, Standard({"--json", "-", "--plots", "figures"}));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.ReadUntilLineWith("{")) << run.out;
    run.Signal(signal);
    EXPECT_EQ(run.Finish(), status);
    EXPECT_EQ(nlohmann::json::parse(run.out).at("outcome"), "completed");
    EXPECT_EQ(ReadFile(work_ / "result.txt"),
              ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt"));
    EXPECT_EQ(TemporaryFiles(work_), std::vector<std::string>{});
  }
}

// `plot` stops for SIGINT, SIGTERM and SIGHUP even when the program that
// started it ignores them and blocks them (as a shell does for a command in
// the background): a signal sent before it reads its file stops it before it
// draws.
TEST_F(Cli, PlotStopsForASignalItsStarterIgnored) {
  REQUIRE_FIGURES_MODULE();
  ASSERT_EQ(Run({"--json", "run.json"}).status, 0);
  for (const auto [signal, status] : kStopSignals) {
    SCOPED_TRACE(signal);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(signal, &ignore, &previous), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    sigset_t mask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &mask), 0);
    // Started with the signal ignored and blocked, and sent it at once: it
    // waits, blocked, until the program takes it.
    PipedRun run(work_, {"plot", "run.json", "--plots", "figures"});
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(signal, &previous, nullptr);
    ASSERT_TRUE(run.started());
    run.Signal(signal);
    EXPECT_EQ(run.Finish(), status);
    EXPECT_FALSE(fs::exists(work_ / "figures") && !fs::is_empty(work_ / "figures"));
  }
}

TEST_F(Cli, MaxMarchesLetsASlowCaseConverge) {
  const CliRun standard = Run(Standard(kSlowCase));
  EXPECT_EQ(standard.status, 4) << standard.err;
  // The fixed message stays the first line; the lines after it say which
  // case gave up where, and what may help.
  const std::vector<std::string> lines = TextLines(standard.err);
  ASSERT_GE(lines.size(), 3u) << standard.err;
  EXPECT_EQ(lines[0], kNotConvergedMessage);
  EXPECT_NE(lines[1].find("case 1 (adiabatic flight) gave up after 21 marches"), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("within 21 marches"), std::string::npos) << lines[1];
  EXPECT_NE(standard.err.find("--max-marches up to 500 (now 21)"), std::string::npos)
      << standard.err;
  EXPECT_NE(standard.err.find("--method accurate"), std::string::npos) << standard.err;

  std::vector<std::string> arguments = Standard(kSlowCase);
  arguments.insert(arguments.end(), {"--max-marches", "100", "--json", "out.json"});
  const CliRun longer = Run(arguments);
  ASSERT_EQ(longer.status, 0) << longer.err;
  EXPECT_EQ(CrLfLines(ReadFile(work_ / "result.txt")).size(), 119u);
  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
  EXPECT_GT(json.at("cases").at(0).at("marches").get<int>(), 21);

  // A case that converges within 21 marches gives the same report whatever
  // the limit.
  const std::string reference = ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt");
  for (const char* limit : {"21", "100", "500"}) {
    fs::remove(work_ / "result.txt");
    ASSERT_EQ(Run(Standard({"--max-marches", limit})).status, 0) << limit;
    EXPECT_EQ(ReadFile(work_ / "result.txt"), reference) << limit;
  }
  fs::remove(work_ / "result.txt");
  for (const char* limit : {"20", "501", "0", "-21", "abc", "21.5", ""}) {
    const CliRun run = Run(Standard({"--max-marches", limit}));
    EXPECT_EQ(run.status, 1) << limit;
    EXPECT_NE(run.err, "") << limit;
    EXPECT_FALSE(fs::exists(work_ / "result.txt")) << limit;
  }
}

TEST_F(Cli, ChecksWarnOnStandardErrorAndInTheJson) {
  const CliRun run = Run(Standard({"--max-melt-temp", "210", "--json", "out.json"}));
  ASSERT_EQ(run.status, 0) << run.err;
  // The checks never change the result.
  EXPECT_EQ(ReadFile(work_ / "result.txt"),
            ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt"));
  EXPECT_NE(run.err.find("flightleak: warning: case 1 (adiabatic flight): max_melt_temp: the "
                         "highest melt temperature, 217.44 degC at node 1, station 40, is above "
                         "the limit of 210 degC\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Brinkman number 3.075, viscous heating scale 92.26 degC, Graetz "
                         "number 0.7879"),
            std::string::npos)
      << run.out;

  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
  const nlohmann::json& case1 = json.at("cases").at(0);
  const nlohmann::json& case2 = json.at("cases").at(1);
  ASSERT_EQ(case1.at("warnings").size(), 1u) << case1.at("warnings");
  EXPECT_EQ(case1.at("warnings").at(0).at("code"), "max_melt_temp");
  EXPECT_EQ(case1.at("warnings").at(0).at("station"), 40);
  EXPECT_EQ(case1.at("warnings").at(0).at("node"), 1);
  ASSERT_EQ(case2.at("warnings").size(), 2u) << case2.at("warnings");
  for (const nlohmann::json& w : case2.at("warnings")) {
    EXPECT_EQ(w.at("code"), "oscillation");
    EXPECT_FALSE(w.at("message").get<std::string>().empty());
  }
  EXPECT_EQ(case2.at("warnings").at(0).at("node"), 2);
  EXPECT_TRUE(case2.at("warnings").at(1).at("node").is_null()) << "the pressure gradient";
  for (const nlohmann::json* c : {&case1, &case2}) {
    EXPECT_NEAR(c->at("brinkman").get<double>(), 3.0752, 1e-4);
    EXPECT_NEAR(c->at("viscous_heating_scale").get<double>(), 92.257, 1e-3);
  }
  EXPECT_NEAR(case1.at("graetz").get<double>(), 0.7879, 1e-4);
  EXPECT_NEAR(case2.at("graetz").get<double>(), 0.7415, 1e-4);
}

TEST_F(Cli, AViscosityModelThatRisesWithTemperatureIsWarnedOf) {
  // With this A12 the viscosity rises with temperature at the shear rates of
  // the land, everywhere; the run completes and says so for both cases.
  const CliRun run = Run({"--a12", "0.0018", "--json", "out.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"case 1 (adiabatic flight)", "case 2 (isothermal flight)"}) {
    EXPECT_NE(run.err.find(std::string("flightleak: warning: ") + name +
                           ": viscosity_range: the viscosity rises with temperature"),
              std::string::npos)
        << run.err;
  }
  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
  const nlohmann::json& warnings = json.at("cases").at(0).at("warnings");
  ASSERT_EQ(warnings.size(), 1u) << warnings;
  EXPECT_EQ(warnings.at(0).at("code"), "viscosity_range");
  EXPECT_EQ(warnings.at(0).at("station"), 1);
}

TEST_F(Cli, BrinkmanNumberOfEquallyHotBarrelAndMelt) {
  const CliRun run = Run({"--barrel-temp", "150", "--json", "out.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Brinkman number undefined (barrel and melt equally hot), viscous "
                         "heating scale 92.26 degC"),
            std::string::npos)
      << run.out;
  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
  for (const nlohmann::json& c : json.at("cases")) {
    EXPECT_TRUE(c.at("brinkman").is_null());
    EXPECT_NEAR(c.at("viscous_heating_scale").get<double>(), 92.257, 1e-3);
  }
}

// The degradation limit is a temperature like --melt-temp: a number in degC
// or a number with a temperature unit; anything else is refused by name.
TEST_F(Cli, MeltTemperatureLimitTexts) {
  struct Case {
    const char* text;
    int status;
    const char* error;  // part of standard error, "" for none
  };
  const Case cases[] = {
      {"hot", 2, "--max-melt-temp: 'hot': not a number"},
      {"210 degrees", 2, "--max-melt-temp: '210 degrees': 'degrees' is not a unit of temperature"},
      {"210 kg", 2, "--max-melt-temp: '210 kg'"},
      {"", 0, ""},                       // no limit given: the run goes ahead as without the option
      {"473.15 K", 0, "max_melt_temp"},  // 200 degC: the default run's 217 degC is above it
  };
  for (const Case& c : cases) {
    const CliRun run = Run({"--max-melt-temp", c.text, "-o", "out.txt"});
    EXPECT_EQ(run.status, c.status) << c.text << ": " << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.text << ": " << run.err;
    if (c.status != 0) {
      EXPECT_TRUE(FolderEntries(work_).empty()) << c.text;
    }
    fs::remove(work_ / "out.txt");
  }
}

// Every check a method claims passes; those beyond it (back flow and net
// reverse flow, for the standard method) are LIMIT rows with their reason,
// never FAIL. Without --method, verify checks the default method; --model
// helical checks that model's manufactured solutions, which the standard
// method does not solve.
TEST_F(Cli, VerifyPassesEveryCheck) {
  struct Case {
    std::vector<std::string> arguments;
    const char* verdict;
  };
  for (const Case& c :
       {Case{{"verify"}, "all checks pass"},
        Case{{"verify", "--method", "standard"}, "all checks the standard method claims pass"},
        Case{{"verify", "--model", "helical"}, "all checks pass"}}) {
    const CliRun run = Run(c.arguments);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = TextLines(run.out);
    ASSERT_GE(lines.size(), 8u) << run.out;
    EXPECT_EQ(lines.front().rfind("check", 0), 0u) << lines.front();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.verdict), lines.end()) << run.out;
    int passed = 0;
    for (std::size_t k = 1; k < lines.size(); ++k) {
      if (lines[k].starts_with(" ") || lines[k].starts_with("all checks") ||
          lines[k].find("checks fail beyond") != std::string::npos) {
        continue;
      }
      EXPECT_TRUE(lines[k].ends_with("  pass") || lines[k].ends_with("  LIMIT")) << lines[k];
      passed += lines[k].ends_with("  pass") ? 1 : 0;
    }
    EXPECT_GE(passed, 8) << run.out;
    EXPECT_TRUE(FolderEntries(work_).empty());
  }

  const CliRun help = Run({"verify", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("manufactured solutions"), std::string::npos) << help.out;
  EXPECT_EQ(Run({"verify", "--no-such-option"}).status, 1);
  const CliRun refused = Run({"verify", "--method", "standard", "--model", "helical"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("does not solve the helical model"), std::string::npos) << refused.err;
}

// --- command-line conventions ----------------------------------------------

TEST_F(Cli, TopLevelHelpListsTheSubcommandsAndExamples) {
  const CliRun run = Run({"--help"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = TextLines(run.out);
  const auto lineStarting = [&](const std::string& start) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.starts_with(start); });
  };
  for (const char* name : {"study", "fit", "verify", "plot", "materials", "completion"}) {
    const auto line = lineStarting(std::string("  ") + name + " ");
    ASSERT_NE(line, lines.end()) << name << " missing from:\n" << run.out;
    // A line of its own that says what it does.
    EXPECT_GT(line->size(), std::string(name).size() + 20) << *line;
    // Each subcommand answers --help itself.
    const CliRun help = Run({name, "--help"});
    EXPECT_EQ(help.status, 0) << name << ": " << help.err;
    EXPECT_NE(help.out.find(std::string("flightleak ") + name), std::string::npos) << help.out;
  }
  const auto examples = std::find(lines.begin(), lines.end(), "Examples:");
  ASSERT_NE(examples, lines.end()) << run.out;
  ASSERT_GE(std::distance(examples, lines.end()), 3) << run.out;
  EXPECT_TRUE(examples[1].starts_with("  flightleak ")) << examples[1];
  EXPECT_TRUE(examples[2].starts_with("  flightleak study ")) << examples[2];

  const CliRun version = Run({"--version"});
  const CliRun shortVersion = Run({"-V"});
  EXPECT_EQ(shortVersion.status, 0);
  EXPECT_EQ(shortVersion.out, version.out);
  EXPECT_TRUE(version.out.starts_with("flightleak ")) << version.out;
  EXPECT_TRUE(FolderEntries(work_).empty());
}

// The help of every command, which its manual page is made from: each
// option on a line of its own, its description indented below it, and no
// note of the option parser's own ("TEXT:{a,b}", "ENUM:value in {a->1} OR
// {1}", "Excludes:"); a coefficient says what it weighs, not
// "(dimensionless)".
TEST_F(Cli, HelpOfEveryCommandPutsEachOptionOnItsOwnLine) {
  const std::regex parserNote(
      R"([A-Z]+:\{|\bENUM\b|value in \{|->|\} OR \{|Excludes:|Needs:|\bREQUIRED\b|\(dimensionless\))");
  const std::regex heading(R"(^  (-[A-Za-z], )?--?[a-z0-9-]+( \S.*)?$|^  [A-Z]+( \S.*)?$)");
  for (const std::vector<std::string>& command : {std::vector<std::string>{},
                                                  {"study"},
                                                  {"fit"},
                                                  {"verify"},
                                                  {"plot"},
                                                  {"materials"},
                                                  {"completion"}}) {
    std::vector<std::string> arguments = command;
    arguments.emplace_back("--help");
    const CliRun run = Run(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = TextLines(run.out);
    bool inOptions = false;
    int options = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string& line = lines[k];
      EXPECT_FALSE(std::regex_search(line, parserNote)) << arguments[0] << ": " << line;
      if (line == "Options:" || line == "Positionals:") {
        inOptions = true;
        continue;
      }
      if (line.empty() || !line.starts_with(" ")) {
        inOptions = false;
        continue;
      }
      if (!inOptions || line.starts_with("                    ")) {
        continue;
      }
      ++options;
      EXPECT_TRUE(std::regex_match(line, heading)) << arguments[0] << ": " << line;
      ASSERT_LT(k + 1, lines.size());
      EXPECT_TRUE(lines[k + 1].starts_with("                    ") && lines[k + 1].size() > 20 &&
                  lines[k + 1][20] != ' ')
          << arguments[0] << ": no description below " << line;
    }
    EXPECT_GT(options, 0) << arguments[0] << ":\n" << run.out;
  }
  // The choices of an option are named as they are typed.
  const CliRun help = Run({"--help"});
  EXPECT_NE(help.out.find("  --units report|si|us (default report)\n"), std::string::npos);
  EXPECT_NE(help.out.find("  --a1 VALUE (default -0.661828)\n"), std::string::npos);
  EXPECT_NE(help.out.find("viscosity coefficient A1, the term in L: how steeply the"),
            std::string::npos);
}

// A mistyped option or subcommand is a usage error that names what was meant;
// something near nothing names nothing.
TEST_F(Cli, MistypedNamesSayWhichWasMeant) {
  struct Case {
    std::vector<std::string> arguments;
    const char* meant;  // nullptr: no suggestion
  };
  const Case cases[] = {
      {{"--clearence", "0.02"}, "--clearance"},
      {{"--screw-sped=60"}, "--screw-speed"},
      {{"--meltemp", "200"}, "--melt-temp"},
      {{"--max-march", "50"}, "--max-marches"},
      {{"--barrel"}, nullptr},  // begins two options equally
      {{"--qqqqqqq"}, nullptr},
      {{"studdy"}, "study"},
      {{"materals"}, "materials"},
      {{"study", "--jbos", "2"}, "--jobs"},
      {{"fit", "--pionts", "p.csv"}, "--points"},
      {{"plot", "x.json", "--plot", "dir"}, "--plots"},
  };
  for (const Case& c : cases) {
    const CliRun run = Run(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments[0];
    if (c.meant != nullptr) {
      EXPECT_NE(run.err.find(std::string("did you mean ") + c.meant + "?"), std::string::npos)
          << c.arguments[0] << ": " << run.err;
    } else {
      EXPECT_EQ(run.err.find("did you mean"), std::string::npos)
          << c.arguments[0] << ": " << run.err;
    }
    EXPECT_TRUE(FolderEntries(work_).empty()) << c.arguments[0];
  }
}

// The bash script completes options and subcommands as the parser takes
// them: each command its own options only, and a file after an option that
// takes a value.
TEST_F(Cli, BashCompletionFromTheOptionTables) {
  const CliRun script = Run({"completion", "bash"});
  ASSERT_EQ(script.status, 0) << script.err;
  WriteFile(root_ / "flightleak.bash", script.out);
  struct Case {
    std::string words;  // the command line so far; the last word is completed
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"flightleak --clea", {"--clearance"}, {"--back-pressure"}},
      {"flightleak --no-r", {"--no-report"}, {}},
      {"flightleak -", {"-V", "--version", "--report-encoding", "--units"}, {"--jobs"}},
      {"flightleak stu", {"study"}, {"fit"}},
      {"flightleak ", {"study", "fit", "verify", "plot", "materials", "completion"}, {}},
      {"flightleak study --jo", {"--jobs"}, {}},
      {"flightleak study --clearance 0.01 --cs", {"--csv"}, {}},
      {"flightleak fit --po", {"--points", "--power-law"}, {"--clearance"}},
      {"flightleak --clearance ", {}, {"study", "--clearance"}},
      // The values of an option with a fixed set, instead of file names.
      {"flightleak --method ", {"standard", "accurate"}, {"mine.toml", "--method"}},
      {"flightleak --units s", {"si"}, {"report", "us"}},
      {"flightleak -o r.txt --report-encoding ", {"shift-jis", "utf-8"}, {"mine.toml"}},
      {"flightleak study --figure-size ", {"column", "page", "screen"}, {"mine.toml"}},
      {"flightleak study --method standard ", {}, {"accurate"}},
      {"flightleak completion ", {"bash", "zsh", "fish"}, {"study"}},
      // A material: the names of those found, and material files.
      {"flightleak --material ", {"default", "mine.toml", "sub"}, {"notes.txt"}},
      {"flightleak study --material d", {"default"}, {"mine.toml"}},
  };
  // Files in the folder where the completion runs: a material file, a
  // folder that may hold one, and a file that is not one.
  WriteFile(work_ / "mine.toml", "");
  WriteFile(work_ / "notes.txt", "");
  fs::create_directories(work_ / "sub");
  for (const Case& c : cases) {
    std::string words = c.words;
    const bool emptyLast = words.ends_with(" ");
    // The completion asks the program on PATH for the materials' names.
    const std::string command =
        "export PATH=" + ShellQuoted(fs::path(FLIGHTLEAK_CLI).parent_path().string()) +
        ":$PATH FLIGHTLEAK_MATERIALS=" + ShellQuoted(FLIGHTLEAK_MATERIALS_DATA) + " && source " +
        ShellQuoted((root_ / "flightleak.bash").string()) + " && read -ra COMP_WORDS <<< " +
        ShellQuoted(words) + (emptyLast ? " && COMP_WORDS+=('')" : "") +
        " && COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )) && _flightleak"
        " && printf '%s\\n' \"${COMPREPLY[@]}\"";
    const CliRun run = RunShellIn(work_, root_, "bash -c " + ShellQuoted(command));
    ASSERT_EQ(run.status, 0) << c.words << ": " << run.err;
    const std::vector<std::string> reply = TextLines(run.out);
    for (const std::string& name : c.expected) {
      EXPECT_NE(std::find(reply.begin(), reply.end(), name), reply.end())
          << "'" << c.words << "' does not offer " << name << ":\n"
          << run.out;
    }
    for (const std::string& name : c.absent) {
      EXPECT_EQ(std::find(reply.begin(), reply.end(), name), reply.end())
          << "'" << c.words << "' offers " << name;
    }
  }
}

TEST_F(Cli, ZshAndFishCompletionScriptsParse) {
  struct Case {
    const char* shell;
    const char* check;  // the shell's syntax check of a file
  };
  for (const Case& c : {Case{"zsh", "zsh -n"}, Case{"fish", "fish --no-execute"}}) {
    const CliRun script = Run({"completion", c.shell});
    ASSERT_EQ(script.status, 0) << script.err;
    EXPECT_NE(script.out.find("clearance"), std::string::npos) << c.shell;
    EXPECT_NE(script.out.find("materials"), std::string::npos) << c.shell;
    if (std::system((std::string("command -v ") + c.shell + " >/dev/null 2>&1").c_str()) != 0) {
      std::cout << "[  SKIPPED ] " << c.shell << " is not installed: syntax not checked\n";
      continue;
    }
    WriteFile(root_ / "script", script.out);
    const CliRun check = RunShellIn(
        work_, root_, std::string(c.check) + " " + ShellQuoted((root_ / "script").string()));
    EXPECT_EQ(check.status, 0) << c.shell << ": " << check.err;
  }
  if (std::system("command -v zsh >/dev/null 2>&1") != 0 &&
      std::system("command -v fish >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "neither zsh nor fish is installed: the scripts are made but not parsed";
  }
}

// --no-report: nothing is written or replaced, whatever the outcome; the JSON
// and the summary stay.
TEST_F(Cli, NoReportLeavesTheResultsFileAlone) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const std::string earlier = "an earlier result\r\n";
  std::vector<std::string> slow = kSlowCase;
  const Case cases[] = {{{}, 0}, {slow, 4}, {{"--clearance", "abc"}, 2}};
  for (const Case& c : cases) {
    for (const bool existing : {false, true}) {
      fs::remove_all(work_);
      fs::create_directories(work_);
      if (existing) {
        WriteFile(work_ / "result.txt", earlier);
      }
      std::vector<std::string> arguments = Standard(c.arguments);
      arguments.insert(arguments.end(), {"--no-report", "--json", "run.json"});
      const CliRun run = Run(arguments);
      EXPECT_EQ(run.status, c.status) << run.err;
      EXPECT_EQ(run.out.find("Results written"), std::string::npos) << run.out;
      if (existing) {
        EXPECT_EQ(ReadFile(work_ / "result.txt"), earlier);
      } else {
        EXPECT_FALSE(fs::exists(work_ / "result.txt"));
      }
      const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "run.json"));
      if (c.status == 0) {
        EXPECT_NE(run.out.find("leakage flow"), std::string::npos) << run.out;
        EXPECT_EQ(json.at("cases").size(), 2u);
      }
    }
  }
  const CliRun both = Run({"--no-report", "-o", "x.txt"});
  EXPECT_EQ(both.status, 1);
  EXPECT_FALSE(fs::exists(work_ / "x.txt"));
}

// A report written in UTF-8 is drawn as the standard one is.
TEST_F(Cli, PlotReadsAReportInEitherEncoding) {
  REQUIRE_FIGURES_MODULE();
  const std::string settings = kNoDisplay + std::string("LC_ALL=C");
  for (const char* encoding : {"shift-jis", "utf-8"}) {
    SCOPED_TRACE(encoding);
    fs::remove(work_ / "result.txt");
    ASSERT_EQ(Run({"--report-encoding", encoding}).status, 0);
    const CliRun plot = Run({"plot", "result.txt", "--plots", encoding}, settings);
    ASSERT_EQ(plot.status, 0) << plot.err;
    ExpectFigureFiles(work_ / encoding, kReportFigures);
  }
}

// The UTF-8 report holds the same text as the standard one: LF for CR LF and
// U+2103 for the degree sign of code page 932; the default stays as it was.
TEST_F(Cli, ReportEncodings) {
  const std::string reference = ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / "report_default.txt");
  std::string utf8;
  for (std::size_t k = 0; k < reference.size(); ++k) {
    if (reference.compare(k, 2, "\x81\x8E") == 0) {
      utf8 += DEGC;
      ++k;
    } else if (reference.compare(k, 2, "\r\n") == 0) {
      utf8 += '\n';
      ++k;
    } else {
      utf8 += reference[k];
    }
  }
  ASSERT_NE(utf8.find(DEGC), std::string::npos);
  struct Case {
    std::vector<std::string> arguments;
    const std::string* expected;
  };
  for (const Case& c : {Case{{}, &reference}, Case{{"--report-encoding", "shift-jis"}, &reference},
                        Case{{"--report-encoding", "utf-8"}, &utf8}}) {
    fs::remove(work_ / "result.txt");
    const CliRun run = Run(Standard(c.arguments));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(work_ / "result.txt"), *c.expected);
  }
  EXPECT_EQ(Run({"--report-encoding", "latin1"}).status, 1);
}

// `flightleak materials` lists the user's folder first, then the shipped
// one; a name found in neither is refused with the names there.
TEST_F(Cli, MaterialsAreListedAndAnUnknownNameNamesThem) {
  const fs::path user = root_ / "data" / "flightleak" / "materials";
  fs::create_directories(user);
  const std::string shipped = ReadFile(fs::path(FLIGHTLEAK_MATERIALS_DATA) / "default.toml");
  WriteFile(user / "mine.toml", shipped);
  const std::string settings = "LC_ALL=C XDG_DATA_HOME=" + ShellQuoted((root_ / "data").string());

  const CliRun list = Run({"materials"}, settings);
  ASSERT_EQ(list.status, 0) << list.err;
  const std::size_t userFolder = list.out.find(user.string());
  const std::size_t shippedFolder = list.out.find("share/flightleak/materials");
  ASSERT_NE(userFolder, std::string::npos) << list.out;
  ASSERT_NE(shippedFolder, std::string::npos) << list.out;
  EXPECT_LT(userFolder, shippedFolder) << list.out;
  for (const char* name : {"  default  Default melt", "  mine  Default melt"}) {
    EXPECT_NE(list.out.find(name), std::string::npos) << name << " in:\n" << list.out;
  }

  struct Case {
    const char* material;
    int status;
  };
  for (const Case& c : {Case{"mine", 0}, Case{"default", 0}, Case{"pp", 2}}) {
    const CliRun run = Run({"--material", c.material, "--no-report"}, settings);
    EXPECT_EQ(run.status, c.status) << c.material << ": " << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find("'pp'"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("the materials are: default mine"), std::string::npos) << run.err;
    }
  }
}

// The names of the user's materials are file names: the message of an
// unknown name shows their control bytes escaped, as the listing does, never
// raw (a newline, or an escape sequence the terminal would act on).
TEST_F(Cli, AnUnknownMaterialShowsTheUsersNamesEscaped) {
  const fs::path user = root_ / "data" / "flightleak" / "materials";
  fs::create_directories(user);
  WriteFile(user / "two\nlines\x1b[31m.toml",
            ReadFile(fs::path(FLIGHTLEAK_MATERIALS_DATA) / "default.toml"));
  const std::string settings = "LC_ALL=C XDG_DATA_HOME=" + ShellQuoted((root_ / "data").string());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--material", "pp\x1b]0;x", "--no-report"}, {"materials"}}) {
    const CliRun run = Run(arguments, settings);
    const std::string& shown = arguments[0] == "materials" ? run.out : run.err;
    EXPECT_NE(shown.find("two\\nlines\\x1B[31m"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    if (arguments[0] != "materials") {
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_NE(run.err.find("'pp\\x1B]0;x'"), std::string::npos) << run.err;
    }
  }
}

// A material file in the user's folder that nests too deep, behind a
// multi-line string closed by four quotes, is listed as unreadable, as every
// material that cannot be read is; it once overflowed the stack.
TEST_F(Cli, MaterialsListsAFileThatNestsTooDeepAsUnreadable) {
  const fs::path user = root_ / "data" / "flightleak" / "materials";
  fs::create_directories(user);
  std::string deep = "x = {y=\'\'\'a\'\'\'\', ";
  for (int k = 0; k < 200000; ++k) {
    deep += "a.";
  }
  WriteFile(user / "deep.toml", deep + "a = 1}\n");
  const CliRun run =
      Run({"materials"}, "LC_ALL=C XDG_DATA_HOME=" + ShellQuoted((root_ / "data").string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  deep  unreadable: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("nest more than 16 levels"), std::string::npos) << run.out;
}

}  // namespace
