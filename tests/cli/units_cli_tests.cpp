// The command line with units, material files and `flightleak fit`, as a
// user runs them.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace flightleak::testing_files;

// Test fixture for runs of the real program. Tests write their input files into work_, name them
// by bare file name on the command line, and then look at the exit status, the two output streams
// and the files left in work_. CliTest supplies the folder and the runner; this class adds a fixed
// locale and access to the reference reports.
class UnitsCli : public CliTest {
 protected:
  UnitsCli() : CliTest("flightleak-units-cli") {}

  // `environment`: more variable assignments for the program.
  CliRun Run(const std::vector<std::string>& arguments, const std::string& environment = "") const {
    // Hides the base class's Run, so tests here get the C locale without asking for it. The space
    // after LC_ALL=C separates it from a further assignment such as UDUNITS2_XML_PATH=..., and has
    // to stay when this text is edited.
    return CliTest::Run(arguments, "LC_ALL=C " + environment);
  }

  static std::string Reference(const std::string& name) {
    // The folder comes from a macro set by the build, so the tests do not depend on the directory
    // they are started from.
    return ReadFile(fs::path(FLIGHTLEAK_TEST_DATA) / name);
  }
};

// Inputs in other units that convert exactly give the reference report of
// the same inputs in the program's units, byte for byte.
struct OtherUnitsCase {
  // File name of the expected report inside the test data folder; it also labels a failure.
  const char* reference;
  // Option and value pairs, passed through Standard before the run.
  std::vector<std::string> arguments;
};

// The default inputs, each written in another unit. 150 mm is 15 cm, 4800/h is 80 per minute,
// 423.15 K is 150 degC, 356 degF is (356 - 32) / 1.8 = 180 degC, and 770 kg/m3 is 0.77 g/cm3. The
// values are picked to convert to short decimals, because the reports are compared byte for byte.
// Some texts have a space before the unit and some have none, so both spellings are exercised.
const std::vector<std::string> kDefaultsInOtherUnits = {
    "--barrel-diameter", "150 mm",         "--clearance",    "0.1mm",
    "--flight-width",    "14.3mm",         "--screw-speed",  "4800/h",
    "--back-pressure",   "0bar",           "--melt-temp",    "423.15K",
    "--barrel-temp",     "356degF",        "--melt-density", "770kg/m3",
    "--specific-heat",   "620 cal/(kg.K)", "--conductivity", "0.043cal/(m.s.K)"};

// The arguments with the value of `option` replaced.
std::vector<std::string> With(std::vector<std::string> arguments, const std::string& option,
                              const std::string& value) {
  // Testing k + 1 against the size keeps the write below inside the list, and an empty list skips
  // the loop. An option that is absent is not added, so a misspelt name would return the list
  // unchanged.
  for (std::size_t k = 0; k + 1 < arguments.size(); ++k) {
    if (arguments[k] == option) {
      arguments[k + 1] = value;
    }
  }
  // The list was taken by value, so the shared defaults stay as they are for the next case.
  return arguments;
}

// Each row changes one input of the default set and expects the report stored for that variation.
// A conversion that is off by a rounding error large enough to reach a printed digit fails the
// comparison.
TEST_F(UnitsCli, InputsInOtherUnitsGiveTheReferenceReportsByteForByte) {
  // Worked conversions: 19.6133 MPa is 200 kgf/cm2 (0.0980665 MPa each), 0.5 mm is 0.05 cm, 50 um
  // is 0.005 cm, 9600/h is 160 per minute and 302 degF is 150 degC.
  const OtherUnitsCase cases[] = {
      {"report_default.txt", kDefaultsInOtherUnits},
      {"report_bp200.txt", With(kDefaultsInOtherUnits, "--back-pressure", "19.6133 MPa")},
      {"report_h005.txt", With(kDefaultsInOtherUnits, "--clearance", "0.5 mm")},
      {"report_h0005.txt", With(kDefaultsInOtherUnits, "--clearance", "50um")},
      {"report_n160.txt", With(kDefaultsInOtherUnits, "--screw-speed", "9600/h")},
      {"report_tb150.txt", With(kDefaultsInOtherUnits, "--barrel-temp", "302 degF")},
  };
  for (const OtherUnitsCase& c : cases) {
    // Without this, a run that wrote no report could be judged by the file of the case before it.
    fs::remove(work_ / "result.txt");
    const CliRun run = Run(Standard(c.arguments));
    // A failed run ends the test here, as comparing its report would only add noise.
    ASSERT_EQ(run.status, 0) << c.reference << ": " << run.err;
    EXPECT_EQ(ReadFile(work_ / "result.txt"), Reference(c.reference)) << c.reference;
  }
}

// A refusal has to name the option, quote the text as typed and say which dimension was expected.
// It must also leave standard output empty and the folder as it was.
TEST_F(UnitsCli, UnknownUnitsAndUnitsOfTheWrongDimensionAreRefusedByName) {
  // The checks read the option from arguments[0] and its text from arguments[1], so a row with
  // more arguments has to put the faulty pair first.
  const struct {
    std::vector<std::string> arguments;
    const char* dimension;
  } cases[] = {
      {{"--clearance", "3kg"}, "length"},
      {{"--barrel-diameter", "15.0 kg"}, "length"},
      {{"--clearance", "3 furlongz"}, "length"},
      {{"--melt-temp", "200 bar"}, "temperature"},
      {{"--screw-speed", "3 m/s"}, "rotational speed"},
      {{"--conductivity", "0.18 W/m"}, "thermal conductivity"},
      {{"--a12", "0.11946E-2x"}, "plain number"},
      // Texts the units library reads as something else: a shifted unit, a
      // number folded in, a pure number taken for a unit.
      {{"--clearance", "0.1 mm @ 2"}, "length"},
      {{"--melt-temp", "200 degC @ 100"}, "temperature"},
      {{"--clearance", "0.1 mm 2"}, "length"},
      {{"--screw-speed", "80 sr/s"}, "rotational speed"},
      {{"--screw-speed", "80 %/min"}, "rotational speed"},
      {{"--screw-speed", "9.42 rad/s"}, "rotational speed"},
      // The inputs are read before the results file is touched.
      {{"--back-pressure", "5 kg", "-o", "missing/result.txt"}, "pressure"},
  };
  // Stands in for a report the user already has. Opening the results file for writing before the
  // inputs are checked would truncate it, and the comparison at the end of the loop would show
  // that.
  const std::string before = "results of an earlier run\r\n";
  for (const auto& c : cases) {
    // Written again for each case, so damage done by one case is not reported for those after it.
    WriteFile(work_ / "result.txt", before);
    const CliRun run = Run(c.arguments);
    const std::string shown = c.arguments[0] + " '" + c.arguments[1] + "'";
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_NE(run.err.find(c.arguments[0]), std::string::npos) << run.err;
    // The quotes are part of the search: the message has to show the whole text, number and unit
    // together, and not only the part that failed to parse.
    EXPECT_NE(run.err.find("'" + c.arguments[1] + "'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.dimension), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(ReadFile(work_ / "result.txt"), before) << shown;
    // An exact listing also catches a temporary file left behind, or a folder created for the
    // output path of the last row.
    EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"result.txt"}) << shown;
  }
}

// The material is given once as a path to the file and once by its bare name, so both ways of
// finding it have to lead to the same report.
TEST_F(UnitsCli, TheShippedDefaultMaterialGivesTheDefaultReport) {
  const std::string source = (fs::path(FLIGHTLEAK_MATERIALS_DATA) / "default.toml").string();
  for (const std::string& material : {source, std::string("default")}) {
    // Both rounds write the same file, so the second must not be able to pass on the report of the
    // first.
    fs::remove(work_ / "result.txt");
    const CliRun run = Run(Standard({"--material", material}));
    ASSERT_EQ(run.status, 0) << material << ": " << run.err;
    EXPECT_EQ(ReadFile(work_ / "result.txt"), Reference("report_default.txt")) << material;
  }
}

// A path that does not exist must not stop the run, unlike the existing but unreadable files of
// the next test, which are refused.
TEST_F(UnitsCli, TheUnitDatabaseIsFoundWhenItsVariableMisleads) {
  // Both values carry a unit, so the run needs the database. They equal the defaults (0.1 mm is
  // 0.01 cm, 423.15 K is 150 degC), which is why the default report is expected.
  const CliRun run = Run(Standard({"--clearance", "0.1mm", "--melt-temp", "423.15 K"}),
                         "UDUNITS2_XML_PATH=/nonexistent/udunits2.xml");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(work_ / "result.txt"), Reference("report_default.txt"));
}

// A variable that names a file the units library cannot read safely (it
// blocks on a pipe and crashes on an empty or cut database) is refused with
// a message before the library reads it; a plain number needs no database.
TEST_F(UnitsCli, AUnitDatabaseThatCannotBeReadIsRefused) {
  // The broken copy below is cut from the installed database. With no text to cut from, the test
  // is skipped and does not fail, as the installation is not what it checks.
  const std::string database = ReadFile("/usr/share/xml/udunits/udunits2.xml");
  if (database.empty()) {
    GTEST_SKIP() << "no units database at the library's own path";
  }
  WriteFile(work_ / "empty.xml", "");
  // Half of the text leaves the root element unclosed, so the copy starts like a real database but
  // is not well-formed XML.
  WriteFile(work_ / "cut.xml", database.substr(0, database.size() / 2));
  // Opening a pipe for reading waits until something opens it for writing, and nothing here does.
  // A program that simply opened it would hang.
  ASSERT_EQ(::mkfifo((work_ / "units.fifo").c_str(), 0600), 0);
  fs::create_directory(work_ / "folder.xml");
  // Each row pairs a file in work_ with the reason the message has to give; the pipe and the
  // folder share one.
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {{"empty.xml", "it is empty"},
               {"cut.xml", "its XML is broken"},
               {"units.fifo", "is not a regular file"},
               {"folder.xml", "is not a regular file"}};
  for (const auto& c : cases) {
    const std::string settings = "UDUNITS2_XML_PATH=" + (work_ / c.file).string();
    // The unit in 0.1mm is what makes the program turn to the database.
    const CliRun run = Run({"--no-report", "--clearance", "0.1mm"}, settings);
    EXPECT_EQ(run.status, 2) << c.file << ": " << run.err;
    // The message has to name the variable, since that is the setting a user must change.
    EXPECT_NE(run.err.find("UDUNITS2_XML_PATH"), std::string::npos) << c.file << ": " << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.file << ": " << run.err;
    // The same setting with a clearance of 0.01 and no unit must succeed, which shows that the
    // variable is looked at only when a unit has to be converted.
    EXPECT_EQ(Run({"--no-report", "--clearance", "0.01"}, settings).status, 0) << c.file;
  }
}

// Three values of the material differ from the defaults: the density, A0 and the conductivity.
// 0.18 W/(m.K) is about 0.0004302 cal/(cm.s.K), close to the default 0.00043 but not equal to it.
TEST_F(UnitsCli, ExplicitOptionsOverrideTheMaterial) {
  // A material that differs from the defaults only where options put it back.
  WriteFile(work_ / "other.toml",
            "name = \"other\"\ndensity = 0.5\nconductivity = \"0.18 W/(m.K)\"\n"
            "[viscosity]\na0 = 6.0\na1 = -0.661828\na11 = -0.0158406\na2 = -0.0149381\n"
            "a22 = -0.47079e-6\na12 = 0.11946e-2\n");
  // The options put back those three values, so the default report can only come out if each of
  // them wins over the file and the other coefficients are read from it correctly.
  const CliRun run = Run(Standard({"--material", "other.toml", "--melt-density", "0.77", "--a0",
                                   "6.83729", "--conductivity", "0.00043", "-o", "out.txt"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(work_ / "out.txt"), Reference("report_default.txt"));

  // The same material without the options, to show that its values do reach the calculation.
  // Otherwise the comparison above would also pass for a program that ignored the file.
  const CliRun partial =
      Run(Standard({"--material", "other.toml", "-o", "partial.txt", "--json", "partial.json"}));
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "partial.txt"));
  // Guards the fixed line numbers used below; indexing a shorter report would be undefined
  // behaviour.
  ASSERT_GE(lines.size(), 19u) << partial.err;
  // The report has fixed columns, so a value is read from its column to the end of the line. A
  // change of the report's layout has to be followed here; substr throws if the line is shorter
  // than the column.
  EXPECT_EQ(lines[9].substr(54), "0.500");  // density from the material
  EXPECT_EQ(lines[13].substr(40), "6");     // A0 from the material
  const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "partial.json"));
  EXPECT_EQ(json.at("material").at("name"), "other");
  // The file gives no window, and the JSON says so with an explicit null. Leaving the key out
  // would make at() throw.
  EXPECT_TRUE(json.at("material").at("window").is_null());
}

// Input files are opened without blocking and read from regular files only;
// the message names the file and the reason. Nesting no material needs is
// refused before the TOML library recurses into it (it overflowed the
// stack); a JSON that deep is read without recursion.
TEST_F(UnitsCli, InputFilesThatCannotBeReadAreRefusedNamingThem) {
  // Nothing writes to this pipe, so a plain open for reading would wait without end.
  ASSERT_EQ(::mkfifo((work_ / "melt.fifo").c_str(), 0600), 0);
  // A link that looks like a material file but leads to a device that never reports an end of
  // file. The type has to be judged on the target of the link, as reading until the end would not
  // finish.
  fs::create_symlink("/dev/zero", work_ / "zero.toml");
  fs::create_directories(work_ / "melts");
  // Builds a table header with one dotted key of 35001 parts, the last one added when the file is
  // written. Nesting by dots needs no brackets, so counting brackets alone would miss it.
  std::string deep = "[";
  for (int k = 0; k < 35000; ++k) {
    deep += "a.";
  }
  WriteFile(work_ / "deep.toml", deep + "a]\n");
  // A multi-line string closed by four quotes, then a dotted key as deep:
  // the key was once taken for part of a string, and the stack overflowed.
  WriteFile(work_ / "quotes.toml", "x = {y='''a'''', " + deep.substr(1) + "a = 1}\n");
  // 200000 arrays inside one another, properly closed, so the file is valid JSON and differs from
  // a real results file only in its content.
  WriteFile(work_ / "deep.json",
            "{\"cases\":" + std::string(200000, '[') + std::string(200000, ']') + "}");
  // A refused input ends with status 2. The last row expects 4, because deep.json can be read and
  // merely holds no case to plot.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* named;   // the file as the message names it
    const char* reason;  // part of the message
  } cases[] = {
      {{"--material", "melt.fifo"}, 2, "the material file melt.fifo", "(it is a pipe)"},
      {{"--material", "zero.toml"}, 2, "the material file zero.toml", "(it is a character device)"},
      {{"--material", "melts"}, 2, "the material file melts", "is not a regular file"},
      {{"--material", "deep.toml"}, 2, "deep.toml", "nest more than 16 levels"},
      {{"study", "--material", "melt.fifo", "--csv", "s.csv"}, 2, "melt.fifo", "(it is a pipe)"},
      {{"study", "--material", "deep.toml", "--csv", "s.csv"}, 2, "deep.toml", "nest more than"},
      {{"--material", "quotes.toml"}, 2, "quotes.toml", "nest more than 16 levels"},
      {{"--inputs", "quotes.toml"}, 2, "quotes.toml", "nest more than 16 levels"},
      {{"study", "--material", "quotes.toml", "--csv", "s.csv"}, 2, "quotes.toml", "nest more"},
      {{"fit", "--points", "melt.fifo"}, 2, "the points file melt.fifo", "(it is a pipe)"},
      {{"fit", "--points", "melts"}, 2, "the points file melts", "(it is a folder)"},
      {{"fit", "--points", "zero.toml"}, 2, "the points file zero.toml", "character device"},
      {{"plot", "melt.fifo", "--plots", "figures"}, 2, "cannot read melt.fifo", "(it is a pipe)"},
      {{"plot", "melts", "--plots", "figures"}, 2, "cannot read melts", "(it is a folder)"},
      {{"plot", "deep.json", "--plots", "figures"}, 4, "deep.json", "no converged case"},
  };
  // Taken after the inputs are written and before the first run, so each run can be held to
  // leaving no report, table or figures folder behind.
  const std::vector<std::string> entries = FolderEntries(work_);
  for (const auto& c : cases) {
    const CliRun run = Run(c.arguments);
    const std::string shown = c.arguments[0] + " " + c.arguments[1];
    EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << shown << ": " << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << shown << ": " << run.err;
    EXPECT_EQ(FolderEntries(work_), entries) << shown;
  }
}

// Inputs no melt can have are refused before the calculation, naming the
// input and why; merely unusual ones keep the calculation's own outcome.
TEST_F(UnitsCli, ImpossibleInputsAreRefusedBeforeCalculating) {
  // The density is on the first line because the expected message names light.toml:1; the line has
  // to stay there.
  WriteFile(work_ / "light.toml",
            "density = -0.5\n[viscosity]\na0 = 6.83729\na1 = -0.661828\na11 = -0.0158406\n"
            "a2 = -0.0149381\na22 = -0.47079e-6\na12 = 0.11946e-2\n");
  // The unit degC.K/K has the dimension of a temperature, yet the offset between degC and K has no
  // clear meaning inside a product, so the check cannot rest on the dimension alone.
  WriteFile(work_ / "hot.toml", "melt_temp = \"450 degC.K/K\"\n");
  WriteFile(work_ / "cold.csv",
            "temperature_K,shear_rate_1_s,viscosity_Pa_s\n473.15,10,1000\n-100,100,500\n");
  // Messages give the value in the program's units: -770 kg/m3 is reported as -0.77 g/cm3. -500
  // degF is about -295.6 degC, below absolute zero at -273.15 degC. 1e-400 is below the smallest
  // double, about 4.9e-324, and would otherwise turn into a plain zero.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;  // part of standard error
  } cases[] = {
      {{"--melt-density", "-0.5"}, 2, "the melt density is -0.5 g/cm3: a density must be above"},
      {{"--melt-density", "-770 kg/m3"}, 2, "the melt density is -0.77 g/cm3"},
      {{"--specific-heat", "0"}, 2, "a specific heat capacity must be above zero"},
      {{"--conductivity", "-1"}, 2, "a thermal conductivity cannot be negative"},
      {{"--melt-temp", "-300"}, 2, "the melt temperature is -300 degC: a temperature must be"},
      {{"--barrel-temp", "-500 degF"}, 2, "above absolute zero"},
      {{"--clearance", "-0.01"}, 2, "a clearance must be above zero"},
      {{"--material", "light.toml"}, 2, "light.toml:1: density: the melt density is -0.5"},
      {{"study", "--melt-density", "0.77", "-0.5", "--csv", "s.csv"}, 2, "the melt density"},
      {{"study", "--melt-temp", "-300:200:3", "--csv", "s.csv"}, 2, "above absolute zero"},
      {{"fit", "--points", "cold.csv"}, 2, "cold.csv:3"},
      // A temperature in a product or quotient of units, and a number that
      // underflows, in every front end's way in.
      {{"--melt-temp", "450 degC.K/K"}, 2, "a temperature takes one temperature unit alone"},
      {{"--max-melt-temp", "392 degF.s/s"}, 2, "a temperature takes one temperature unit"},
      {{"--inputs", "hot.toml"}, 2, "a temperature takes one temperature unit alone"},
      {{"study", "--barrel-temp", "450 degC K/K", "--csv", "s.csv"}, 2, "'450 degC K/K'"},
      {{"--back-pressure", "1e-400"}, 2, "the value is too small for a number"},
      {{"study", "--clearance", "1e-400", "--csv", "s.csv"}, 2, "too small for a number"},
      // A clearance of zero leaves no gap for the melt: refused by the run and the study.
      {{"--clearance", "0"},
       2,
       "the screw flight clearance is 0 cm: a clearance must be above zero"},
      {{"study", "--clearance", "0.02", "0 mm", "--csv", "s.csv"},
       2,
       "the screw flight clearance is 0 cm: a clearance must be above zero"},
      // A zero screw speed is unusual, not impossible: the calculation's fault.
      {Standard({"--screw-speed", "0"}), 5, "division by zero in InitialiseStation"},
  };
  for (const auto& c : cases) {
    const CliRun run = Run(c.arguments);
    const std::string shown = c.arguments[0] + " " + c.arguments[1];
    EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << ": " << run.err;
    // No row may speak of convergence, including the zero screw speed that does reach the
    // calculation and ends in a division by zero.
    EXPECT_EQ(run.err.find("CONVERGE"), std::string::npos) << shown << ": " << run.err;
    // Only a refusal promises that no output exists. The row with status 5 enters the calculation
    // and is not held to this.
    if (c.status == 2) {
      EXPECT_FALSE(fs::exists(work_ / "result.txt")) << shown;
      EXPECT_FALSE(fs::exists(work_ / "s.csv")) << shown;
    }
    // Clears what the status 5 row may have written, so that a row added after it starts without a
    // report.
    fs::remove(work_ / "result.txt");
  }
}

// One file exists with a misspelt key and the other was never written; both must end the same way,
// with the file named.
TEST_F(UnitsCli, BadMaterialFilesAreRefusedBeforeAnythingIsWritten) {
  WriteFile(work_ / "typo.toml", "densty = 0.77\n");
  for (const std::string& name : {std::string("typo.toml"), std::string("missing.toml")}) {
    const CliRun run = Run({"--material", name});
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    // The listing shows that no result.txt appeared, and that looking for missing.toml did not
    // create it.
    EXPECT_EQ(FolderEntries(work_), std::vector<std::string>{"typo.toml"}) << name;
  }
}

TEST_F(UnitsCli, OutputUnitsForTheTerminalAndTheJsonNotForTheResultsFile) {
  // A run without --units gives the numbers the converted ones are measured against.
  const CliRun report = Run(Standard({"--json", "report.json", "-o", "report.txt"}));
  ASSERT_EQ(report.status, 0) << report.err;
  const nlohmann::json reportJson = nlohmann::json::parse(ReadFile(work_ / "report.json"));
  EXPECT_EQ(reportJson.at("unit_system"), "report");
  EXPECT_NE(report.out.find("cm3/s per cm of axial length"), std::string::npos) << report.out;

  // The leakage flow is a volume flow per length. 1 cm3/s per cm is 1000 mm3/s per 10 mm, so the
  // factor is 100. For inches it is 2.54 / 2.54^3 = 1 / 2.54^2 = 1 / 6.4516.
  const struct {
    const char* system;
    const char* flowLabel;
    double flowFactor;
    const char* temperatureLabel;
  } systems[] = {{"si", "mm3/s per mm", 100.0, "degC"}, {"us", "in3/s per in", 1 / 6.4516, "degF"}};
  for (const auto& s : systems) {
    const CliRun run = Run(Standard({"--units", s.system, "--json", "out.json", "-o", "out.txt"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string(s.flowLabel) + " of axial length"), std::string::npos)
        << run.out;
    // The results file keeps the program's own units whatever --units says, so it has to match the
    // same reference in both rounds.
    EXPECT_EQ(ReadFile(work_ / "out.txt"), Reference("report_default.txt")) << s.system;
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
    EXPECT_EQ(json.at("unit_system"), s.system);
    // The cases are matched by position, which relies on both runs writing them in the same order.
    for (std::size_t c = 0; c < 2; ++c) {
      const nlohmann::json& converted = json.at("cases").at(c);
      const nlohmann::json& original = reportJson.at("cases").at(c);
      EXPECT_NEAR(converted.at("leakage_flow").get<double>(),
                  original.at("leakage_flow").get<double>() * s.flowFactor, 1e-12);
      EXPECT_EQ(converted.at("units").at("leakage_flow"), s.flowLabel);
      EXPECT_EQ(converted.at("units").at("temperature"), s.temperatureLabel);
      // Compared unscaled and exactly: the choice of output units must not change the course of
      // the calculation.
      EXPECT_EQ(converted.at("marches"), original.at("marches"));
    }
  }
  const std::vector<std::string> before = FolderEntries(work_);
  // An unknown unit system is a fault of usage and ends with status 1, where a bad input value
  // ends with 2.
  const CliRun bad = Run({"--units", "imperial"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(FolderEntries(work_), before);
}

// --- flightleak fit ----------------------------------------------------------

TEST_F(UnitsCli, FitFromAPowerLawPrintsJsonAndWritesAMaterialTheRunTakes) {
  // With --json - the JSON goes to standard output, which must then hold nothing else, or the
  // parse below throws.
  const CliRun run = Run({"fit", "--power-law", "m=5000,n=0.35,b=0.02,t0=473.15",
                          "--temperature-range", "180:240", "--shear-rate-range", "10:1000",
                          "--json", "-", "-o", "pl.toml", "--name", "power law melt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  for (const char* key :
       {"a0", "a1", "a11", "a2", "a22", "a12", "max_rel_error", "rms_rel_error"}) {
    EXPECT_TRUE(json.contains(key)) << key;
  }
  // A power law with a temperature factor is ln(viscosity) = ln m + (n - 1) ln(rate) - b (T - T0).
  // With n = 0.35 and b = 0.02 this gives A1 = -0.65 and A2 = -0.02.
  EXPECT_NEAR(json.at("a1").get<double>(), -0.65, 1e-12);
  EXPECT_NEAR(json.at("a2").get<double>(), -0.02, 1e-12);
  // The power law is a special case of the fitted form, with no second-order terms, so only
  // rounding errors may remain.
  EXPECT_LT(json.at("max_rel_error").get<double>(), 1e-12);

  const std::string material = ReadFile(work_ / "pl.toml");
  EXPECT_NE(material.find("power law melt"), std::string::npos) << material;
  // The ranges given to the fit are recorded in the material file.
  EXPECT_NE(material.find("temperature_C = [180.0, 240.0]"), std::string::npos) << material;
  const CliRun used = Run({"--material", "pl.toml", "-o", "pl.txt"});
  // This only asks that the run takes the fitted material. It may still end with 4 or 5, outcomes
  // of the calculation, but not with a refusal; the report is expected in each case.
  EXPECT_TRUE(used.status == 0 || used.status == 4 || used.status == 5) << used.err;
  const std::vector<std::string> lines = CrLfLines(ReadFile(work_ / "pl.txt"));
  ASSERT_GE(lines.size(), 19u);
  // The report prints few enough digits that a rounding error in the fitted A1 does not show.
  EXPECT_EQ(lines[14].substr(40), "-0.65");  // A1
}

// Checks that both other sources of a fit are accepted and that the error figures are printed. The
// size of the errors is not tested.
TEST_F(UnitsCli, FitFromPointsAndCrossWlfPrintTheirErrors) {
  // Three temperatures with four shear rates each give twelve points for six coefficients; three
  // different temperatures are the fewest that can determine A22.
  WriteFile(work_ / "points.csv",
            "temperature_C,shear_rate_1_s,viscosity_Pa_s\n"
            "200,10,800\n200,100,350\n200,1000,95\n200,10000,20\n"
            "230,10,520\n230,100,240\n230,1000,70\n230,10000,16\n"
            "260,10,340\n260,100,170\n260,1000,52\n260,10000,13\n");
  const CliRun points = Run({"fit", "--points", "points.csv"});
  ASSERT_EQ(points.status, 0) << points.err;
  EXPECT_NE(points.out.find("A22"), std::string::npos) << points.out;
  EXPECT_NE(points.out.find("Largest relative error"), std::string::npos) << points.out;

  const CliRun cross =
      Run({"fit", "--cross-wlf", "n=0.2656,tau=27237,d1=1.56e15,d2=263.15,d3=0,a1=34.6,a2=51.6",
           "--temperature-range", "200:260", "--shear-rate-range", "10:10000"});
  ASSERT_EQ(cross.status, 0) << cross.err;
  EXPECT_NE(cross.out.find("RMS relative error"), std::string::npos) << cross.out;
}

TEST_F(UnitsCli, FitRefusesWhatCannotDetermineTheCoefficients) {
  // Six points would be enough in number for six coefficients, but they share one temperature, so
  // the terms in temperature cannot be told from the constant.
  WriteFile(work_ / "one.csv",
            "temperature_C,shear_rate_1_s,viscosity_Pa_s\n200,10,800\n200,100,350\n"
            "200,1000,95\n200,10000,20\n200,3,1000\n200,30,600\n");
  // Two temperatures fix a slope but not a curvature. The fit therefore goes on with A22 held at 0
  // and says so.
  WriteFile(work_ / "two.csv",
            "temperature_C,shear_rate_1_s,viscosity_Pa_s\n200,10,800\n200,100,350\n"
            "200,1000,95\n230,10,520\n230,100,240\n230,1000,70\n");
  const CliRun one = Run({"fit", "--points", "one.csv", "-o", "never.toml"});
  EXPECT_EQ(one.status, 2);
  EXPECT_NE(one.err.find("one temperature"), std::string::npos) << one.err;
  // The refusal comes before the material file is created.
  EXPECT_FALSE(fs::exists(work_ / "never.toml"));

  const CliRun two = Run({"fit", "--points", "two.csv", "--json", "-"});
  // The note about A22 goes to standard error, which keeps the JSON on standard output parseable.
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_NE(two.err.find("A22 is fixed at 0"), std::string::npos) << two.err;
  // Exactly zero, as the coefficient is set and not fitted.
  EXPECT_EQ(nlohmann::json::parse(two.out).at("a22"), 0.0);

  // A negative b makes A2 = +0.02, so the viscosity grows with temperature. That is odd but can be
  // computed: a warning, with status 0.
  const CliRun rising = Run({"fit", "--power-law", "m=5000,n=0.35,b=-0.02,t0=473.15",
                             "--temperature-range", "180:240", "--shear-rate-range", "10:1000"});
  EXPECT_EQ(rising.status, 0) << rising.err;
  EXPECT_NE(rising.err.find("warning: the viscosity rises with temperature"), std::string::npos)
      << rising.err;

  // Three faults of usage: no source, a power law without its ranges, and two sources at once. The
  // first element spells out its type because a nested brace list gives the loop nothing to deduce
  // it from.
  for (const std::vector<std::string>& usage :
       {std::vector<std::string>{"fit"},
        {"fit", "--power-law", "m=1,n=0.5,b=0,t0=400"},
        {"fit", "--points", "one.csv", "--power-law", "m=1,n=0.5,b=0,t0=400"}}) {
    EXPECT_EQ(Run(usage).status, 1) << usage.size();
  }
  // The range is well formed but runs downwards, 250 to 150, so it is refused as a bad value with
  // status 2, not as a fault of usage.
  const CliRun badRange = Run({"fit", "--power-law", "m=1,n=0.5,b=0,t0=400", "--temperature-range",
                               "250:150", "--shear-rate-range", "1:10"});
  EXPECT_EQ(badRange.status, 2);
  EXPECT_NE(badRange.err.find("low end"), std::string::npos) << badRange.err;
}

// The outputs of a fit: each a file of its own, named, never a pipe; a file
// replaced whole, and standard output checked.
TEST_F(UnitsCli, FitOutputsAreFilesOfTheirOwn) {
  // A fit that succeeds by itself, so a failure below comes from the outputs added to it.
  const std::vector<std::string> model = {"fit",
                                          "--power-law",
                                          "m=5000,n=0.35,b=0.02,t0=473.15",
                                          "--temperature-range",
                                          "180:240",
                                          "--shear-rate-range",
                                          "10:1000"};
  WriteFile(work_ / "old.toml", "old\n");
  // The target is relative, so the link resolves to old.toml beside it, and writing to either name
  // reaches the same file.
  fs::create_symlink("old.toml", work_ / "link.json");
  ASSERT_EQ(::mkfifo((work_ / "out.fifo").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> outputs;
    int status;
    std::vector<const char*> parts;  // of the message
  } cases[] = {
      {{"-o", "same.toml", "--json", "same.toml"}, 1, {"-o and --json", "same.toml"}},
      {{"-o", "same.toml", "--json", "./same.toml"}, 1, {"-o and --json"}},
      {{"-o", "old.toml", "--json", "link.json"}, 1, {"-o and --json", "link.json"}},
      {{"--json", "-", "-o", "-"}, 1, {"standard output"}},
      {{"-o", ""}, 1, {"-o", "empty"}},
      {{"--json", ""}, 1, {"--json", "empty"}},
      {{"-o", "out.fifo"}, 3, {"out.fifo", "(it is a pipe)"}},
      {{"--json", "out.fifo"}, 3, {"out.fifo", "(it is a pipe)"}},
      {{"-o", std::string(256, 'm')}, 3, {"longer than 255 bytes"}},
  };
  // The listing includes the old file, the link and the pipe, so it also shows a run that replaced
  // or removed one of them.
  const std::vector<std::string> entries = FolderEntries(work_);
  for (const auto& c : cases) {
    std::vector<std::string> arguments = model;
    arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
    const CliRun run = Run(arguments);
    const std::string shown = c.outputs[0] + " " + c.outputs[1];
    EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
    for (const char* part : c.parts) {
      EXPECT_NE(run.err.find(part), std::string::npos) << shown << ": " << run.err;
    }
    EXPECT_EQ(FolderEntries(work_), entries) << shown;
    // old.toml is named directly and through the link in one of the rows; a clash has to be found
    // before its text is lost.
    EXPECT_EQ(ReadFile(work_ / "old.toml"), "old\n") << shown;
  }

  // A material file through a link: the link stays, its file is replaced.
  std::vector<std::string> arguments = model;
  // Here the link is the only output, so nothing clashes and the write is allowed.
  arguments.insert(arguments.end(), {"-o", "link.json"});
  ASSERT_EQ(Run(arguments).status, 0);
  EXPECT_TRUE(fs::is_symlink(work_ / "link.json"));
  EXPECT_NE(ReadFile(work_ / "old.toml").find("a0 = "), std::string::npos);
  // The same names as before: the replacement left no temporary file next to the target.
  EXPECT_EQ(FolderEntries(work_), entries);

  // A standard output that cannot take the text fails the fit.
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{}, {"--json", "-"}, {"-o", "-"}}) {
    arguments = model;
    arguments.insert(arguments.end(), more.begin(), more.end());
    // Writing to /dev/full fails for lack of space. The base class's Run is called by its full
    // name because this fixture's own version takes no place for the standard output. The three
    // rounds cover the printed summary, the JSON and the material text.
    const CliRun full = CliTest::Run(arguments, "LC_ALL=C", "/dev/full");
    EXPECT_EQ(full.status, 3) << more.size() << ": " << full.err;
    EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
  }
}

// Every number a user reads follows --units: the printed heating scale (a
// temperature difference) and the JSON's inputs, against the same run in
// the program's units.
TEST_F(UnitsCli, PrintedScaleAndJsonInputsFollowTheUnits) {
  // A temperature difference converts by its slope alone: 10 degC of heating is 18 degF, without
  // the 32 that a temperature itself would get.
  struct Case {
    const char* units;
    const char* temperature;  // label of a temperature
    double slope;             // of a temperature difference
    const char* length;       // label of the clearance
    double perCm;             // clearance in that unit per cm
  };
  const CliRun base = Run(Standard({"--no-report", "--json", "base.json"}));
  ASSERT_EQ(base.status, 0) << base.err;
  const nlohmann::json reference = nlohmann::json::parse(ReadFile(work_ / "base.json"));
  const std::string key = "viscous heating scale ";
  // Reads the number printed right after the key; strtod stops at the unit that follows it.
  const double scale = std::strtod(base.out.c_str() + base.out.find(key) + key.size(), nullptr);
  // The scale also serves in the tolerances below, which would be zero or negative otherwise.
  ASSERT_GT(scale, 0.0) << base.out;
  for (const Case& c :
       {Case{"si", "degC", 1.0, "mm", 10.0}, Case{"us", "degF", 1.8, "in", 1 / 2.54}}) {
    const CliRun run = Run(Standard({"--no-report", "--units", c.units, "--json", "out.json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t at = run.out.find(key);
    ASSERT_NE(at, std::string::npos) << run.out;
    char* end = nullptr;
    const double shown = std::strtod(run.out.c_str() + at + key.size(), &end);
    // The printed numbers are rounded, on both sides of the comparison, so one part in a thousand
    // is allowed.
    EXPECT_NEAR(shown, scale * c.slope, 1e-3 * scale * c.slope) << run.out;
    // strtod left end just behind the number. The next five characters must be a space and the
    // four-letter label, such as " degF".
    EXPECT_EQ(std::string(end, 5), std::string(" ") + c.temperature) << run.out;

    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
    const nlohmann::json& clearance = json.at("inputs").at("clearance");
    EXPECT_EQ(clearance.at("unit"), c.length) << c.units;
    // The default clearance of 0.01 cm becomes 0.1 mm or about 0.003937 in.
    EXPECT_NEAR(clearance.at("value").get<double>(),
                reference.at("inputs").at("clearance").at("value").get<double>() * c.perCm, 1e-12);
    EXPECT_EQ(json.at("inputs").at("melt_temp").at("unit"), c.temperature) << c.units;
    // A viscosity coefficient is a plain number and is passed on unconverted, so it must be equal.
    EXPECT_EQ(json.at("inputs").at("a0"), reference.at("inputs").at("a0")) << c.units;
    // The JSON carries far more digits than the printed line, hence the much tighter tolerance.
    EXPECT_NEAR(json.at("cases").at(0).at("viscous_heating_scale").get<double>(),
                reference.at("cases").at(0).at("viscous_heating_scale").get<double>() * c.slope,
                1e-9 * scale * c.slope);

    // The warnings (case 2's oscillations), printed and in the JSON, carry the
    // units chosen: a temperature and a pressure gradient.
    const std::string gradient = c.slope == 1.0 ? "bar per mm" : "psi per in";
    const nlohmann::json& warnings = json.at("cases").at(1).at("warnings");
    ASSERT_EQ(warnings.size(), 2u) << warnings.dump();
    std::string messages;
    for (const nlohmann::json& w : warnings) {
      const std::string message = w.at("message");
      // The full message of the JSON must also be on standard error, so the two cannot drift apart
      // in wording or units.
      EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
      messages += message + "\n";
    }
    EXPECT_NE(messages.find(std::string(" ") + c.temperature + " from station 2"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find(gradient + " from step 2"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("kgf"), std::string::npos) << messages;
    // Neither system uses centimetres, so these letters in a message would mean that a value was
    // left in the program's units.
    EXPECT_EQ(messages.find("cm"), std::string::npos) << messages;
  }
}

// The reason a point lies outside the model (the accurate method's) is given
// in the units chosen, on standard error and in the JSON.
TEST_F(UnitsCli, TheReasonOutsideTheModelFollowsTheUnits) {
  const struct {
    const char* units;
    const char* stress;
    const char* temperature;
  } cases[] = {{"report", "gf/cm2", "degC"}, {"si", "bar", "degC"}, {"us", "psi", "degF"}};
  for (const auto& c : cases) {
    // A strongly negative A11 bends the flow curve over, so its stress has a maximum that the
    // calculation can exceed. The run ends with status 4 and still writes the JSON that explains
    // why.
    const CliRun run = Run({"--no-report", "--method", "accurate", "--a11", "-0.2", "--units",
                            c.units, "--json", "out.json"});
    ASSERT_EQ(run.status, 4) << run.err;
    const nlohmann::json json = nlohmann::json::parse(ReadFile(work_ / "out.json"));
    const std::string detail = json.at("cases").at(0).at("detail");
    // The leading space matters: without it, gf/cm2 would also be found inside kgf/cm2.
    const std::string expected =
        std::string(" ") + c.stress + " is beyond the maximum of the flow curve (";
    EXPECT_NE(detail.find(expected), std::string::npos) << c.units << ": " << detail;
    // The closing bracket ties the label to the end of the remark that gives the temperature, not
    // to some other mention of the unit.
    EXPECT_NE(detail.find(std::string(" ") + c.temperature + ")"), std::string::npos) << detail;
    EXPECT_NE(run.err.find(detail), std::string::npos) << run.err;
  }
}

// An inputs file gives the run and the study what the same values typed as
// options give: the JSON and the results file byte for byte, the CSV rows
// too. Texts carry units as the options do; integers are numbers.
TEST_F(UnitsCli, AnInputsFileEqualsTheSameOptions) {
  // The TOML text and the options of a row have to stay in step. At least one value must differ
  // from the defaults; in the last row only the conductivity does, about 0.0004302 against
  // 0.00043.
  const struct {
    const char* file;
    std::vector<std::string> options;
  } cases[] = {
      {"clearance = \"0.2 mm\"\nscrew_speed = 60\nmelt_density = 0.77\n",
       {"--clearance", "0.2 mm", "--screw-speed", "60", "--melt-density", "0.77"}},
      {"barrel_temp = \"470 degF\" # a comment\nback_pressure = \"5 MPa\"\na1 = -0.65\n"
       "flight_width = 1.5\n",
       {"--barrel-temp", "470 degF", "--back-pressure", "5 MPa", "--a1", "-0.65", "--flight-width",
        "1.5"}},
      {"barrel_diameter = 15\nconductivity = \"0.18 W/(m.K)\"\nspecific_heat = 0.62\n",
       {"--barrel-diameter", "15", "--conductivity", "0.18 W/(m.K)", "--specific-heat", "0.62"}},
  };
  for (const auto& c : cases) {
    WriteFile(work_ / "machine.toml", c.file);
    // The same names for both, as the JSON holds the results file's.
    std::vector<std::string> typed = c.options;
    // The options run comes first. Its outputs are kept as text and then deleted, so that the
    // second run can use the same names and must produce the files itself.
    typed.insert(typed.end(), {"--json", "run.json"});
    const CliRun byOptions = Run(typed);
    const std::string typedJson = ReadFile(work_ / "run.json");
    const std::string typedReport = ReadFile(work_ / "result.txt");
    fs::remove(work_ / "run.json");
    fs::remove(work_ / "result.txt");
    const CliRun byFile = Run({"--inputs", "machine.toml", "--json", "run.json"});
    EXPECT_EQ(byFile.status, byOptions.status) << c.file << byFile.err;
    EXPECT_EQ(ReadFile(work_ / "run.json"), typedJson) << c.file;
    EXPECT_EQ(ReadFile(work_ / "result.txt"), typedReport) << c.file;
    // Two runs that both ignored their inputs would agree with each other; differing from the
    // default report rules that out.
    EXPECT_NE(typedReport, Reference("report_default.txt")) << c.file;

    // The study sweeps the screw speed unless the file sets it, then the
    // melt temperature; every other input comes from the file.
    const bool fileSetsSpeed = std::string(c.file).find("screw_speed") != std::string::npos;
    // The swept input must not be among the row's own options, or the command line would give it
    // twice. The first row sets the screw speed and sweeps the melt temperature from 150 to 170;
    // the others use these numbers as screw speeds.
    const std::string swept = fileSetsSpeed ? "--melt-temp" : "--screw-speed";
    std::vector<std::string> study = {"study", swept, "150", "170", "--csv", "typed.csv", "-q"};
    study.insert(study.end(), c.options.begin(), c.options.end());
    fs::remove(work_ / "typed.csv");
    fs::remove(work_ / "file.csv");
    const CliRun studyByOptions = Run(study);
    const CliRun studyByFile =
        Run({"study", swept, "150", "170", "--csv", "file.csv", "-q", "--inputs", "machine.toml"});
    ASSERT_EQ(studyByOptions.status, 0) << studyByOptions.err;
    ASSERT_EQ(studyByFile.status, 0) << studyByFile.err;
    // The two tables have different names but must hold the same bytes.
    EXPECT_EQ(ReadFile(work_ / "file.csv"), ReadFile(work_ / "typed.csv")) << c.file;
  }
}

// Typed options win over the inputs file, which wins over the material,
// which wins over the defaults; a study's swept input wins over the file.
TEST_F(UnitsCli, OptionsOverrideTheInputsFileWhichOverridesTheMaterial) {
  // The density is 0.9 here, 0.5 in machine.toml and 0.6 as an option in the last case, so the
  // value that was used tells which source won.
  WriteFile(work_ / "melt.toml",
            "name = \"melt\"\ndensity = 0.9\nconductivity = 0.0005\n"
            "[viscosity]\na0 = 6.5\na1 = -0.661828\na11 = -0.0158406\na2 = -0.0149381\n"
            "a22 = -0.47079e-6\na12 = 0.11946e-2\n");
  WriteFile(work_ / "machine.toml", "clearance = 0.02\nmelt_density = 0.5\nscrew_speed = 30\n");
  // Each row pairs a command line using the inputs file with one that spells out the expected
  // outcome. The second has --inputs before --material and the third after it, so the order of the
  // two options must not matter.
  const struct {
    std::vector<std::string> withFile;
    std::vector<std::string> equivalent;
  } cases[] = {
      {{"--inputs", "machine.toml", "--clearance", "0.15 mm"},
       {"--clearance", "0.15 mm", "--melt-density", "0.5", "--screw-speed", "30"}},
      {{"--inputs", "machine.toml", "--material", "melt.toml"},
       {"--material", "melt.toml", "--clearance", "0.02", "--melt-density", "0.5", "--screw-speed",
        "30"}},
      {{"--material", "melt.toml", "--inputs", "machine.toml", "--melt-density", "0.6"},
       {"--material", "melt.toml", "--clearance", "0.02", "--melt-density", "0.6", "--screw-speed",
        "30"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> withFile = c.withFile;
    withFile.insert(withFile.end(), {"--no-report", "--json", "run.json"});
    std::vector<std::string> equivalent = c.equivalent;
    equivalent.insert(equivalent.end(), {"--no-report", "--json", "run.json"});
    const CliRun byOptions = Run(equivalent);
    const std::string typedJson = ReadFile(work_ / "run.json");
    // Removed between the runs, or a second run that wrote nothing would be compared with the
    // first one's file.
    fs::remove(work_ / "run.json");
    const CliRun byFile = Run(withFile);
    ASSERT_EQ(byFile.status, byOptions.status) << byFile.err;
    EXPECT_EQ(ReadFile(work_ / "run.json"), typedJson) << c.withFile[3];
  }

  // The swept clearance replaces the 0.02 of the file, while its density and screw speed still
  // apply and win over the material.
  const CliRun studyByFile = Run({"study", "--inputs", "machine.toml", "--material", "melt.toml",
                                  "--clearance", "0.01", "0.03", "--csv", "file.csv", "-q"});
  const CliRun studyByOptions =
      Run({"study", "--material", "melt.toml", "--clearance", "0.01", "0.03", "--melt-density",
           "0.5", "--screw-speed", "30", "--csv", "typed.csv", "-q"});
  ASSERT_EQ(studyByFile.status, 0) << studyByFile.err;
  ASSERT_EQ(studyByOptions.status, 0) << studyByOptions.err;
  EXPECT_EQ(ReadFile(work_ / "file.csv"), ReadFile(work_ / "typed.csv"));
}

// A bad inputs file is refused by the run and the study before anything is
// written, naming the file and the line and key at fault.
TEST_F(UnitsCli, BadInputsFilesAreRefusedNamingTheFileAndKey) {
  ASSERT_EQ(::mkfifo((work_ / "in.fifo").c_str(), 0600), 0);
  fs::create_directories(work_ / "folder");
  // An array 100 levels deep, well above the 16 the program accepts and small enough to read as a
  // plain syntax case.
  std::string deep = "clearance = ";
  deep += std::string(100, '[') + std::string(100, ']') + "\n";
  const struct {
    const char* name;
    std::string text;  // none: not written
    const char* message;
  } cases[] = {
      {"missing.toml", "", "cannot read the inputs file missing.toml"},
      {"in.fifo", "", "the inputs file in.fifo"},
      {"folder", "", "the inputs file folder"},
      {"syntax.toml", "clearance = 0.02\nscrew_speed = = 3\n", "syntax.toml:2"},
      {"typo.toml", "clearance = 0.02\nclearence = 0.03\n",
       "typo.toml:2: unknown key 'clearence'; the keys are: barrel_diameter, clearance"},
      {"option.toml", "screw-speed = 3\n", "option.toml:1: unknown key 'screw-speed'"},
      {"unit.toml", "\nclearance = \"0.2 kg\"\n", "unit.toml:2: clearance: '0.2 kg'"},
      {"coefficient.toml", "a0 = \"6 mm\"\n", "coefficient.toml:1: a0:"},
      {"text.toml", "melt_temp = \"hot\"\n", "text.toml:1: melt_temp:"},
      {"nan.toml", "melt_temp = nan\n", "nan.toml:1: melt_temp: must be a finite number, not nan"},
      {"inf.toml", "a2 = -inf\n", "inf.toml:1: a2: must be a finite number, not inf"},
      {"bool.toml", "screw_speed = true\n", "bool.toml:1: screw_speed: must be a number or a text"},
      {"table.toml", "[clearance]\nvalue = 1\n", "table.toml:1: clearance: must be a number"},
      {"negative.toml", "clearance = -0.01\n", "negative.toml:1: clearance: the screw flight"},
      {"cold.toml", "barrel_temp = \"-500 degF\"\n", "cold.toml:1: barrel_temp:"},
      {"deep.toml", deep, "deep.toml: tables, dotted keys or arrays nest more than 16"},
  };
  for (const auto& c : cases) {
    // An empty text marks a name that must not be written: the missing file, and the pipe and the
    // folder created above. Opening the pipe for writing would wait for a reader.
    if (!c.text.empty()) {
      WriteFile(work_ / c.name, c.text);
    }
    // The same file goes through both commands, which have to refuse it with the same message.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--inputs", c.name, "--json", "run.json"},
          std::vector<std::string>{"study", "--inputs", c.name, "--screw-speed", "40", "60",
                                   "--csv", "s.csv"}}) {
      const CliRun run = Run(arguments);
      EXPECT_EQ(run.status, 2) << c.name << " " << arguments[0] << ": " << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
      EXPECT_FALSE(fs::exists(work_ / "result.txt")) << c.name;
      EXPECT_FALSE(fs::exists(work_ / "s.csv")) << c.name;
      // Clears the name for the next round.
      fs::remove(work_ / "run.json");
    }
  }
}

}  // namespace
