// Reading results files back: every reference report read and written again
// gives the same bytes; partial reports and the comma separator are read;
// broken files are refused with the line at fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "report/ResultsFile.h"
#include "report/ResultsFileReader.h"
#include "solver/Calculation.h"

namespace {

namespace fs = std::filesystem;
using namespace flightleak;
using flightleak::testing_files::ReadFile;

// FLIGHTLEAK_TEST_DATA is a macro the build has to define as the folder of the reference reports,
// in a form a path can be made from.
const fs::path kData = FLIGHTLEAK_TEST_DATA;

// Chooses by file name alone, so a report_*.txt added to the folder joins the tests that loop over
// this list and has to meet their expectations. The names are sorted because directory_iterator
// gives no fixed order.
std::vector<fs::path> ReferenceReports() {
  std::vector<fs::path> reports;
  for (const auto& entry : fs::directory_iterator(kData)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (name.rfind("report_", 0) == 0 && entry.path().extension() == ".txt") {
      reports.push_back(entry.path());
    }
  }
  std::sort(reports.begin(), reports.end());
  return reports;
}

// The first `count` CR LF lines of `text`.
std::string FirstLines(const std::string& text, int count) {
  // `end` stays just past the last CR LF found, so a count of 0 gives an empty string. `text` must
  // hold at least `count` line ends: find's npos plus 2 would wrap to 1 and the search would start
  // over from there.
  std::size_t end = 0;
  for (int k = 0; k < count; ++k) {
    end = text.find("\r\n", end) + 2;
  }
  return text.substr(0, end);
}

// Writes `contents` again through the report writer, with `separator`.
std::string WrittenAgain(const ResultsFileContents& contents, char separator) {
  auto s = std::make_unique<CalculationState>();
  // The inputs have to be in the state first, since the input section is printed from the state
  // and not from `contents`.
  LoadInputs(*s, contents.values);
  std::string text = InputSectionText(*s, separator);
  // No calculation runs here, so the sizes it would leave are set by hand. With 21 nodes across
  // the gap the quarter points are 6, 11 and 16, the same node numbers the table rows below are
  // filled at; change them together.
  s->StationCount = kMaxStations;
  s->NodeQuarter = 6;
  s->NodeMid = 11;
  s->NodeThreeQuarter = 16;
  s->NodeCount = 21;
  for (const ReportedCase& c : contents.cases) {
    // The case writer gets nothing but the state, so this flag is how it learns which of the two
    // cases it prints.
    s->AdiabaticCase = c.adiabatic ? 1 : 0;
    for (const ReportedStation& row : c.stations) {
      // The row's own number picks the slot in the state, not its position in the vector. One
      // state serves both cases: the second overwrites the slots of the first, which is why a case
      // must be printed before the next one is loaded.
      const int i = row.number;
      s->StationX[i] = row[StationColumn::X].value;
      s->StationPressure[i] = row[StationColumn::Pressure].value;
      // The five printed temperatures go back to nodes 1, 6, 11, 16 and 21, from flight to barrel.
      // The other nodes are left alone, because the report has no column for them.
      s->TempTable(1, i) = row[StationColumn::TempFlight].value;
      s->TempTable(6, i) = row[StationColumn::Temp25].value;
      s->TempTable(11, i) = row[StationColumn::Temp50].value;
      s->TempTable(16, i) = row[StationColumn::Temp75].value;
      s->TempTable(21, i) = row[StationColumn::TempBarrel].value;
      s->MixingCupTemp[i] = row[StationColumn::MixingCup].value;
      // Velocity, shear rate and viscosity are reported at the middle of the gap only, hence node
      // 11 for all three.
      s->VelocityTable(11, i) = row[StationColumn::Velocity50].value;
      s->ShearRateTable(11, i) = row[StationColumn::ShearRate50].value;
      s->ViscosityTable(11, i) = row[StationColumn::Viscosity50].value;
    }
    s->LeakageFlow = c.leakageFlow.value;
    text += CaseSectionText(*s, separator);
  }
  return text;
}

TEST(ResultsFileReader, EveryReferenceReportReadsBackToTheSameBytes) {
  const std::vector<fs::path> reports = ReferenceReports();
  // Without a lower bound an empty or wrong data folder would let the loop below pass with nothing
  // tested.
  ASSERT_GE(reports.size(), 6u);
  for (const fs::path& path : reports) {
    SCOPED_TRACE(path.filename().string());
    const std::string bytes = ReadFile(path);
    const ResultsFileContents contents = ReadResultsFile(path.string());
    EXPECT_EQ(contents.separator, '.');
    // These two are ASSERTs because the lines after them index into the cases; a short vector must
    // end the test first.
    ASSERT_EQ(contents.inputs.size(), 16u);
    ASSERT_EQ(contents.cases.size(), 2u);
    EXPECT_TRUE(contents.cases[0].adiabatic);
    EXPECT_FALSE(contents.cases[1].adiabatic);
    // Each number read back prints as the text it was read from, and the
    // whole file comes out byte for byte.
    EXPECT_EQ(WrittenAgain(contents, '.'), bytes);
    // The same report written in UTF-8 with LF line ends reads the same.
    EXPECT_EQ(WrittenAgain(ParseResultsFile(EncodedReportText(bytes, ReportEncoding::Utf8Lf)), '.'),
              bytes);
    for (const ReportedCase& c : contents.cases) {
      // Guards the index 20 used next.
      ASSERT_EQ(c.stations.size(), static_cast<std::size_t>(kMaxStations));
      // The spaces around the number make the match a whole column: a text that lost its first or
      // last digit would still be found inside the bytes without them.
      EXPECT_NE(bytes.find(" " + c.stations[20][StationColumn::ShearRate50].text + "  "),
                std::string::npos);
      EXPECT_NE(bytes.find("=  " + c.leakageFlow.text + "\r\n"), std::string::npos);
    }
  }
}

// Reader and writer could agree on a wrong column and still round-trip, so this test pins known
// numbers to known fields.
TEST(ResultsFileReader, ReadsTheDefaultReportsNumbers) {
  const ResultsFileContents c = ReadResultsFile((kData / "report_default.txt").string());
  EXPECT_EQ(c.inputs[0].caption, "Barrel Diameter (cm)");
  // The degree Celsius sign is not ASCII, so this also checks that the caption comes back decoded
  // and not as the file's raw bytes.
  EXPECT_EQ(c.inputs[5].caption, "Melt Temperature (\u2103)");
  EXPECT_EQ(c.inputs[10].caption, "A0");
  EXPECT_EQ(c.values.clearance, 0.01);
  // Exact comparison is right here: the parsed decimal and the literal should both round to the
  // same nearest double.
  EXPECT_EQ(c.values.viscosity.a22, -4.7079E-7);
  EXPECT_EQ(c.cases[0].leakageFlow.text, "0.3346");
  EXPECT_EQ(c.cases[1].leakageFlow.text, "0.3149");
  EXPECT_EQ(c.cases[0].leakageFlow.value, 0.3346);
  EXPECT_EQ(c.cases[0].stations[1][StationColumn::Pressure].value, -3.0);
  EXPECT_EQ(c.cases[0].stations[0][StationColumn::Viscosity50].text, "4.307E-01");
  EXPECT_EQ(c.cases[0].stations[40][StationColumn::TempBarrel].value, 180.0);
}

// The comma reports are made from the dotted ones by the writer, then read and compared number by
// number with their source.
TEST(ResultsFileReader, ReadsTheCommaSeparator) {
  for (const fs::path& path : ReferenceReports()) {
    SCOPED_TRACE(path.filename().string());
    const ResultsFileContents dotted = ReadResultsFile(path.string());
    const std::string commaBytes = WrittenAgain(dotted, ',');
    // Proves the writer really used the comma; otherwise the rest would only repeat the dotted
    // test. Each reference report therefore has to print a 15.00 somewhere.
    ASSERT_NE(commaBytes.find("15,00"), std::string::npos);
    const ResultsFileContents comma = ParseResultsFile(commaBytes);
    EXPECT_EQ(comma.separator, ',');
    EXPECT_EQ(comma.values, dotted.values);
    ASSERT_EQ(comma.cases.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(comma.cases[k].leakageFlow.value, dotted.cases[k].leakageFlow.value);
      // The bound comes from the dotted report, whose stations the comma report must match in
      // number for the index to hold.
      for (std::size_t i = 0; i < dotted.cases[k].stations.size(); ++i) {
        for (int col = 0; col < kStationColumnCount; ++col) {
          EXPECT_EQ(comma.cases[k].stations[i].columns[col].value,
                    dotted.cases[k].stations[i].columns[col].value);
        }
      }
    }
    EXPECT_EQ(WrittenAgain(comma, ','), commaBytes);
  }
}

TEST(ResultsFileReader, ReadsThePartialReportsARunLeaves) {
  const std::string bytes = ReadFile(kData / "report_bp200.txt");
  // The cuts fall on section ends: 19 lines of inputs, then 50 lines for each case, so 19 + 50 =
  // 69 and 69 + 50 = 119.
  const struct {
    int lines;
    std::size_t cases;
  } partial[] = {{19, 0}, {69, 1}, {119, 2}};
  for (const auto& p : partial) {
    SCOPED_TRACE(p.lines);
    const ResultsFileContents c = ParseResultsFile(FirstLines(bytes, p.lines));
    EXPECT_EQ(c.inputs.size(), 16u);
    EXPECT_EQ(c.values.backPressure, 200.0);
    EXPECT_EQ(c.cases.size(), p.cases);
  }
}

TEST(ResultsFileReader, ReadsARowMadeLongerByATooWideValue) {
  ResultsFileContents c = ReadResultsFile((kData / "report_default.txt").string());
  // Only `value` is changed. The `text` beside it goes stale, which does no harm because
  // WrittenAgain prints from the values.
  c.cases[0].stations[3].columns[static_cast<int>(StationColumn::Pressure)].value = -123456.7;
  c.cases[0].stations[3].columns[static_cast<int>(StationColumn::ShearRate50)].value = 1.5e12;
  const std::string bytes = WrittenAgain(c, '.');
  // Makes sure the wide number reached the file with its exponent, so that the row really is
  // longer than its layout and the reader cannot depend on fixed column positions.
  ASSERT_NE(bytes.find("E12"), std::string::npos);
  const ResultsFileContents back = ParseResultsFile(bytes);
  // The writer drops the decimals of a number too wide for its column, so -123456.7 comes back as
  // -123457, while 1.5e12 survives exactly. Written once more, the rounded value gives the same
  // bytes.
  EXPECT_EQ(back.cases[0].stations[3][StationColumn::Pressure].value, -123457.0);
  EXPECT_EQ(back.cases[0].stations[3][StationColumn::ShearRate50].value, 1.5e12);
  EXPECT_EQ(WrittenAgain(back, '.'), bytes);
}

// Replaces line `number` (1-based) of a CR LF text.
std::string WithLine(const std::string& text, int number, const std::string& line) {
  const std::string head = FirstLines(text, number - 1);
  // `end` is where the old line's CR LF begins, and the tail is kept from there. `line` must
  // therefore be passed without a line end of its own.
  const std::size_t end = text.find("\r\n", head.size());
  return head + line + text.substr(end);
}

// A report of any method but the standard one names it after the inputs:
// read back whole or as a run leaves it, in either encoding; a report that
// names none is the standard method's.
TEST(ResultsFileReader, ReadsTheMethodAReportNames) {
  const std::string good = ReadFile(kData / "report_default.txt");
  const std::string inputs = FirstLines(good, 19);
  const std::string named = inputs + MethodLineText("accurate") + good.substr(inputs.size());
  const struct {
    const char* name;
    std::string bytes;
    std::size_t cases;
    const char* method;
  } cases[] = {
      {"standard", good, 2, ""},
      {"named, whole", named, 2, "accurate"},
      {"named, inputs alone", inputs + MethodLineText("accurate"), 0, "accurate"},
      {"named, UTF-8", EncodedReportText(named, ReportEncoding::Utf8Lf), 2, "accurate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResultsFileContents read = ParseResultsFile(c.bytes);
    // An empty method is how the reader reports a file that names none.
    EXPECT_EQ(read.method, c.method);
    EXPECT_EQ(read.cases.size(), c.cases);
    EXPECT_EQ(read.inputs.size(), 16u);
  }
  EXPECT_EQ(MethodLineText("accurate"),
            "    Calculation Method                             =  accurate\r\n");
}

// The helix angle and the down-channel gradient, which the input section
// does not print, are stated after the model's line where the run's model
// uses them and they are not their defaults, in the layout of the input
// lines; a file that states them reads back at their values, one that does
// not at the defaults, and a file of the default inputs has the bytes it
// always had.
TEST(ResultsFileReader, StatesAndReadsTheHelixAngleAndTheGradient) {
  const std::string good = ReadFile(kData / "report_default.txt");
  const std::string inputs = FirstLines(good, 19);
  const std::string caseSections = good.substr(inputs.size());
  const std::string angleLabel = "    Helix Angle (deg)                              =  ";
  const std::string gradientLabel = "    Down-Channel Gradient (kgf/cm2 per cm)         =  ";
  // The labels are typed out by hand in this test; comparing their widths with the model's label
  // catches a slip that would put the equals signs out of line.
  ASSERT_EQ(angleLabel.size(), std::string_view(kModelLabel).size());
  ASSERT_EQ(gradientLabel.size(), std::string_view(kModelLabel).size());
  const struct {
    const char* name;
    ClearanceModel model;
    double helixAngle;
    double gradient;
    char separator;
    std::string stated;  // the lines after the model's
    double readAngle;    // what the file reads back as
    double readGradient;
  } cases[] = {
      {"defaults, helical", ClearanceModel::Helical, 17.657, 0.0, '.', "", 17.657, 0.0},
      {"defaults, circumferential", ClearanceModel::Circumferential, 17.657, 0.0, '.', "", 17.657,
       0.0},
      {"angle only", ClearanceModel::Helical, 30.0, 0.0, '.', angleLabel + "30.000\r\n", 30.0, 0.0},
      {"gradient only", ClearanceModel::Helical, 17.657, 2.0, '.', gradientLabel + "2\r\n", 17.657,
       2.0},
      {"both", ClearanceModel::Helical, 90.0, -0.0833, '.',
       angleLabel + "90.000\r\n" + gradientLabel + "-0.0833\r\n", 90.0, -0.0833},
      {"both, comma", ClearanceModel::Helical, 12.5, 1.25, ',',
       angleLabel + "12,500\r\n" + gradientLabel + "1,25\r\n", 12.5, 1.25},
      // The circumferential model uses the angle (its land's length), not the
      // gradient: its file states the one it used.
      {"both, circumferential", ClearanceModel::Circumferential, 30.0, 2.0, '.',
       angleLabel + "30.000\r\n", 30.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed only for its values, which serve as the base that the row's angle and gradient are
    // set on.
    const ResultsFileContents original = ParseResultsFile(good);
    CalculationInputs values = original.values;
    values.helixAngle = c.helixAngle;
    values.downChannelGradient = c.gradient;
    const std::string stated = StatedInputsText(values, c.model, c.separator);
    EXPECT_EQ(stated, c.stated);

    // Written as a run writes it: the inputs, the method, the model, the
    // stated inputs, the cases.
    auto s = std::make_unique<CalculationState>();
    LoadInputs(*s, values);
    // The circumferential model writes no model line, so its name reads back empty further down.
    const std::string model =
        c.model == ClearanceModel::Circumferential ? "" : ModelLineText(ModelName(c.model));
    const std::string head = InputSectionText(*s, c.separator) + MethodLineText("accurate") + model;
    // The comma file holds its inputs alone (the cases are in '.'), as a
    // run leaves it when it stops after its input section.
    const std::string bytes = head + stated + (c.separator == '.' ? caseSections : "");
    // With nothing stated, the section printed from the state must equal the reference's own first
    // 19 lines. This works only for rows that use '.', as the expected bytes are dotted.
    if (c.stated.empty()) {
      EXPECT_EQ(bytes, inputs + MethodLineText("accurate") + model + caseSections);
    }
    for (const ReportEncoding encoding : {ReportEncoding::ShiftJisCrLf, ReportEncoding::Utf8Lf}) {
      SCOPED_TRACE(ReportEncodingName(encoding));
      const ResultsFileContents read = ParseResultsFile(EncodedReportText(bytes, encoding));
      EXPECT_EQ(read.model, c.model == ClearanceModel::Circumferential ? "" : "helical");
      EXPECT_EQ(read.values.helixAngle, c.readAngle);
      EXPECT_EQ(read.values.downChannelGradient, c.readGradient);
      EXPECT_EQ(read.cases.size(), c.separator == '.' ? 2u : 0u);
      // Counting line feeds gives the number of stated lines, and each should add one input to the
      // usual 16: the row "both" has two, so 18 are expected.
      const std::size_t lines =
          static_cast<std::size_t>(std::count(c.stated.begin(), c.stated.end(), '\n'));
      ASSERT_EQ(read.inputs.size(), 16u + lines);
      if (lines > 0) {
        // The angle is stated before the gradient, so index 16 holds the angle whenever it differs
        // from its default, and the gradient only when it stands alone.
        EXPECT_EQ(read.inputs[16].caption, c.readAngle != 17.657 ? "Helix Angle (deg)"
                                                                 : "Down-Channel Gradient "
                                                                   "(kgf/cm2 per cm)");
      }
      // What it reads back states the same lines again.
      EXPECT_EQ(StatedInputsText(read.values, c.model, read.separator), c.stated);
    }
  }
}

// A stated line whose number is not one is refused, naming its line.
TEST(ResultsFileReader, RefusesAStatedInputThatIsNoNumber) {
  const std::string good = ReadFile(kData / "report_default.txt");
  const std::string inputs = FirstLines(good, 19);
  const std::string bytes = inputs + MethodLineText("accurate") +
                            "    Helix Angle (deg)                              =  thirty\r\n" +
                            good.substr(inputs.size());
  try {
    ParseResultsFile(bytes);
    // Reached only if nothing was thrown; FAIL records the failure and leaves the test.
    FAIL() << "read";
  } catch (const ResultsFileFormatError& e) {
    EXPECT_EQ(e.line(), 21);
    EXPECT_NE(std::string(e.what()).find("Helix Angle (deg)"), std::string::npos) << e.what();
  }
}

TEST(ResultsFileReader, RefusesBrokenFilesNamingTheLine) {
  const std::string good = ReadFile(kData / "report_default.txt");
  const std::string row11 = FirstLines(good, 37).substr(FirstLines(good, 36).size());
  const struct Case {
    const char* name;
    std::string bytes;
    int line;
    const char* says;
  } cases[] = {
      {"empty file", "", 0, "empty"},
      {"binary file",
       std::string("\x7F"
                   "ELF\x02\x01\x01\0\0\0",
                   10) +
           "\r\n",
       1, "byte 0x7F"},
      {"another file", "Dear engineer,\r\nhere are the numbers.\r\n", 1, "not a results file"},
      {"a method line without a name", FirstLines(good, 19) + kMethodLabel + "\r\n", 20,
       "the name of a method"},
      {"UTF-16 with a byte-order mark", "\xFF\xFE\r\x00\n\x00", 1, "byte 0xFF"},
      {"degree sign in UTF-8", WithLine(good, 8, "    Melt Temperature (\xE2\x84\x83)  =  150.0"),
       8, "byte 0xE2"},
      {"LF and CR LF line ends", "\n    [ Input Data ]\r\n", 2, "LF alone"},
      {"a CR in a file of LF line ends", "\n    [ Input \rData ]\n", 2, "LF alone"},
      {"a UTF-8 report cut short", EncodedReportText(FirstLines(good, 40), ReportEncoding::Utf8Lf),
       41, "the file ends here"},
      {"cut inside a line", FirstLines(good, 30) + "  4   0.35  -11.8   171.0", 31, "cut short"},
      {"cut inside case 1", FirstLines(good, 40), 41, "the file ends here"},
      {"cut before the leakage flow", FirstLines(good, 68), 69, "Leakage Flow"},
      {"a word for a number",
       WithLine(good, 4,
                "    Screw Flight Clearance (cm)                    =  "
                "abc"),
       4, "expected a number for Screw Flight Clearance (cm)"},
      {"a wrong label",
       WithLine(good, 6, "    Screw Speed (rpm)                              =  80.0"), 6,
       "Screw RPM"},
      {"a column missing", WithLine(good, 40, "  14   1.53  -20.0"), 40,
       "station row 14 of case 1"},
      {"stations out of order", WithLine(good, 38, row11.substr(0, row11.size() - 2)), 38,
       "station row 12"},
      {"two decimal separators",
       WithLine(good, 4,
                "    Screw Flight Clearance (cm)                    =  "
                "0,010"),
       4, "another decimal separator"},
      {"case 2 where case 1 belongs", WithLine(good, 22, "    [ Calculated Result - 2 ]"), 22,
       "Calculated Result - 1"},
      {"text after case 2", good + "\r\n", 120, "where the file should end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseResultsFile(c.bytes);
      // ADD_FAILURE, unlike FAIL, does not return, so the remaining broken files are still tried.
      ADD_FAILURE() << "was read";
    } catch (const ResultsFileFormatError& error) {
      EXPECT_EQ(error.line(), c.line) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
      if (c.line > 0) {
        EXPECT_EQ(std::string(error.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u)
            << error.what();
      }
    }
  }
}

// A missing file and a folder fail at different points on some platforms, since a folder may open
// and fail only when read. Both must end in the same exception type.
TEST(ResultsFileReader, AFileThatCannotBeReadIsAnError) {
  EXPECT_THROW(ReadResultsFile("/nonexistent/folder/result.txt"), ResultsFileFormatError);
  EXPECT_THROW(ReadResultsFile(fs::temp_directory_path().string()), ResultsFileFormatError);
}

}  // namespace
