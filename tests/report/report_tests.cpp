// Number texts, mixing-cup temperature and the results file: the texts to the
// byte, and the two writers on real files.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "report/NumberText.h"
#include "report/ResultsFile.h"
#include "solver/CalculationState.h"
#include "solver/MixingCup.h"

namespace {

namespace fs = std::filesystem;
using namespace flightleak::testing_files;
using flightleak::CalculationState;
using flightleak::FixedField;
using flightleak::FloatKind;
using flightleak::FloatText;

// The degree-Celsius sign as the report writes it (code page 932).
#define DEGC "\x81\x8E"

// ---------------------------------------------------------------------------
// Number texts

enum class Call { Fixed, General, Exponent, Field };

// One row of a number-text table. The call decides what the two integers mean, and Format passes
// them on in the same order: {Call::Field, -1.5, 7, 3, " -1.500"} is a seven-character field with
// three decimals, so one space pads the six characters of the number.
struct NumberCase {
  Call call;
  double value;
  int precision;  // the width for Field
  // For Fixed this is the number of decimals, and also the least count of exponent digits once the
  // number no longer fits its precision: 99999.99 with 5 and 2 gives "1E05", 1234567 with 6 and 1
  // gives "1.23457E6". General and Exponent use it for the exponent alone.
  int digits;     // the decimals for Field
  const char* text;
};

std::string Format(const NumberCase& c, char separator = '.') {
  switch (c.call) {
    case Call::Fixed:
      return FloatText(c.value, FloatKind::Fixed, c.precision, c.digits, separator);
    case Call::General:
      return FloatText(c.value, FloatKind::General, c.precision, c.digits, separator);
    case Call::Exponent:
      return FloatText(c.value, FloatKind::Exponent, c.precision, c.digits, separator);
    case Call::Field:
      // The width and the decimals are narrowed to a byte here, so a row must keep both within 0
      // to 255; a larger number would wrap silently and test another field.
      return FixedField(static_cast<std::uint8_t>(c.precision), static_cast<std::uint8_t>(c.digits),
                        c.value, separator);
  }
  // Reached only by a value outside the enumerators, since all four cases return. A new Call needs
  // its own case here and its own name in Describe.
  return {};
}

std::string Describe(const NumberCase& c) {
  // Indexed by the numeric value of Call, so the names must stay in the order of the enumerators.
  static const char* const kNames[] = {"fixed", "general", "exponent", "field"};
  std::ostringstream out;
  // Seventeen significant digits tell any two doubles apart. With the stream's default of six,
  // 99999.99 would show up in a failure message as 100000.
  out.precision(17);
  out << kNames[static_cast<int>(c.call)] << "(" << c.value << ", " << c.precision << ", "
      << c.digits << ")";
  return out.str();
}

// Fixed rounds to the precision first and fills the decimals afterwards: 1234.56 with precision 5
// becomes 1234.6 and then "1234.60". The exponent form takes over when the rounded number has more
// integer digits than the precision: 99999.99 rounds to 100000, six digits against five, while
// 9999.99 with precision 6 rounds to five digits and stays "10000.0".
const NumberCase kNumberExamples[] = {
    // The table of examples of the number texts.
    {Call::Fixed, 12.5, 5, 2, "12.50"},
    {Call::Fixed, 1234.56, 5, 2, "1234.60"},
    {Call::Fixed, 0.05, 6, 2, "0.05"},
    {Call::Fixed, 0.004, 6, 2, "0.00"},
    {Call::Fixed, -0.004, 6, 2, "0.00"},
    {Call::Fixed, 0.005, 6, 2, "0.01"},
    {Call::Fixed, -12.25, 6, 1, "-12.3"},
    {Call::Fixed, 99999.99, 5, 2, "1E05"},
    {Call::Fixed, 123456, 5, 2, "1.2346E05"},
    {Call::Fixed, 1234567, 6, 1, "1.23457E6"},
    {Call::General, 0.00045, 11, 7, "0.00045"},
    {Call::General, 0.0001, 11, 7, "0.0001"},
    {Call::General, 0.000035, 11, 7, "3.5E-5"},
    {Call::General, -2.345e-12, 11, 7, "-2.345E-12"},
    {Call::General, 12.345678901234, 11, 7, "12.345678901"},
    {Call::General, 123456789012, 11, 7, "1.2345678901E11"},
    {Call::General, 1200, 11, 7, "1200"},
    {Call::General, 0, 11, 7, "0"},
    {Call::Exponent, 12.345, 4, 2, "1.235E+01"},
    {Call::Exponent, 0, 4, 2, "0.000E+00"},
    {Call::Exponent, 9.9996, 4, 2, "1.000E+01"},
    {Call::Exponent, -250, 4, 2, "-2.500E+02"},
    {Call::Exponent, 1.5e123, 4, 2, "1.500E+123"},
    {Call::Field, 0, 6, 2, "  0.00"},
    {Call::Field, 1234.5, 6, 1, "1234.5"},
    {Call::Field, -1.5, 7, 3, " -1.500"},
    {Call::Field, 123456.789, 8, 2, "123456.79"},
    {Call::Field, 123456.7, 6, 1, "123457.0"},
    {Call::Field, 1000000, 6, 1, "   1E6"},
    {Call::Field, 5, 6, 0, "5"},

    // Ties stored exactly round away from zero; 2.675 is stored just below
    // the tie and rounds down.
    {Call::Fixed, 0.125, 6, 2, "0.13"},
    {Call::Fixed, -0.125, 6, 2, "-0.13"},
    {Call::Fixed, 2.675, 6, 2, "2.67"},
    {Call::Fixed, 2.5, 6, 0, "3"},
    // Rounding works on the 18-digit decimal string: the stored value is
    // 233.65712009030499985..., whose 18 digits end in ...305000.
    {Call::Fixed, 233.657120090305, 18, 11, "233.65712009031"},
    {Call::General, 233.657120090305, 14, 7, "233.65712009031"},
    // The 18th digit itself is rounded half to even: 0.001001834869384765625
    // is stored exactly and keeps ...562.
    {Call::General, 0.001001834869384765625, 18, 7, "0.00100183486938476562"},
    // Precision is clamped to 2..18.
    {Call::General, 0.1, 25, 7, "0.100000000000000006"},
    {Call::General, 0.1, 17, 7, "0.10000000000000001"},
    {Call::General, 123, 0, 7, "1.2E2"},
    // Negative zero and values that round to zero carry no minus sign.
    {Call::Fixed, -0.0, 6, 2, "0.00"},
    {Call::General, -0.0, 11, 7, "0"},
    {Call::Exponent, -0.0, 4, 2, "0.000E+00"},
    {Call::Field, -0.0, 6, 1, "   0.0"},
    {Call::Field, -0.04, 6, 1, "   0.0"},
    {Call::Field, -0.05, 6, 1, "  -0.1"},
    {Call::Fixed, -4e-9, 7, 4, "0.0000"},
    // Subnormal values count as zero.
    {Call::General, 4.9e-324, 11, 7, "0"},
    // Rounding adds an integer digit: within the precision it stays fixed.
    {Call::Fixed, 9999.99, 6, 1, "10000.0"},
    {Call::Fixed, 9.96, 5, 1, "10.0"},
    // The fixed kind fills decimals beyond the kept digits with zeros, and
    // writes leading zeros of small values.
    {Call::Fixed, 0.00125, 5, 6, "0.001250"},
    {Call::Fixed, 1234567.89, 18, 2, "1234567.89"},
    // Exponent digits: D 0..4 is the least count, other values ask for none;
    // three-digit exponents are never cut.
    {Call::General, 0.000035, 11, 2, "3.5E-05"},
    {Call::General, 0.000035, 11, 0, "3.5E-5"},
    {Call::General, 1.5e123, 11, 2, "1.5E123"},
    {Call::Exponent, 12.345, 4, 7, "1.235E+1"},
    {Call::Exponent, 12.345, 4, 4, "1.235E+0001"},
    {Call::Exponent, -1.5e-123, 4, 2, "-1.500E-123"},
    {Call::Fixed, 1e20, 6, 2, "1E20"},
    // The plain range of the general kind ends at 0.0001 and below 10^P.
    {Call::General, 0.00009999, 11, 7, "9.999E-5"},
    {Call::General, 99999999999.0, 11, 7, "99999999999"},
    {Call::General, 99999999999.5, 11, 7, "1E11"},
    {Call::General, -0.5, 11, 7, "-0.5"},
    // Fields of the report.
    {Call::Field, 213.325, 6, 1, " 213.3"},
    {Call::Field, -12.25, 6, 1, " -12.3"},
    {Call::Field, 99999.99, 8, 2, "99999.99"},
    {Call::Field, -99999.99, 8, 2, "-99999.99"},
    {Call::Field, 1234567, 6, 1, "1.23457E6"},
    {Call::Field, 0.5, 2, 1, "0.5"},
};

TEST(NumberText, MatchesEveryExample) {
  for (const NumberCase& c : kNumberExamples) {
    // EXPECT lets the loop go on after a mismatch, so one run reports all wrong rows, with
    // Describe telling them apart.
    EXPECT_EQ(Format(c), c.text) << Describe(c);
  }
}

TEST(NumberText, UsesTheGivenDecimalSeparator) {
  // The rows for 1200 and 1E6 have no decimal part: they check that no separator appears where
  // none is due, and that the padding stays the same.
  const NumberCase kCases[] = {
      {Call::Fixed, 12.5, 5, 2, "12,50"},
      {Call::Fixed, 123456, 5, 2, "1,2346E05"},
      {Call::General, 0.00045, 11, 7, "0,00045"},
      {Call::General, 12.345678901234, 11, 7, "12,345678901"},
      {Call::General, -2.345e-12, 11, 7, "-2,345E-12"},
      {Call::General, 1200, 11, 7, "1200"},
      {Call::Exponent, 12.345, 4, 2, "1,235E+01"},
      {Call::Field, -1.5, 7, 3, " -1,500"},
      {Call::Field, 1000000, 6, 1, "   1E6"},
  };
  for (const NumberCase& c : kCases) {
    EXPECT_EQ(Format(c, ','), c.text) << Describe(c);
  }
}

// The width also caps the significant digits, so six leave 1.23457 of the long value; with its
// sign and exponent the text is twelve characters, twice the field, and must not be cut.
TEST(NumberText, FixedFieldNeverShortensALongText) {
  // A value far beyond every field width still comes back whole.
  EXPECT_EQ(FixedField(6, 1, -1.2345678901234567e300), "-1.23457E300");
  // At three decimals the value rounds to zero and loses its minus; the five characters left are
  // padded to seven.
  EXPECT_EQ(FixedField(7, 3, -0.0001), "  0.000");
}

// ---------------------------------------------------------------------------
// Mixing-cup temperature

std::unique_ptr<CalculationState> NewState() {
  // make_unique value-initializes the state. ExampleCaseState relies on this, as its untouched
  // stations must print as zeros. A state per test also keeps one test's values out of the next.
  return std::make_unique<CalculationState>();
}

// The sizes depend on one another and must change together: 20 divisions have 21 nodes, and 40
// steps have 41 stations. Nodes count from 1, so the quarter points are 1 + 20/4 = 6, 1 + 20/2 =
// 11 and 1 + 3*20/4 = 16.
void SetGrid(CalculationState& s) {
  s.GapDivisions = 20;
  s.NodeCount = 21;
  s.StationCount = 41;
  s.LandSteps = 40;
  s.NodeQuarter = 6;
  s.NodeMid = 11;
  s.NodeThreeQuarter = 16;
}

// A weighted mean of equal temperatures is that temperature whatever the weights, so this checks
// that the weights are divided out again. The temperature differs from station to station, so a
// result stored under the wrong index would show.
TEST(MixingCupTemp, UniformTemperatureComesBackAtEveryStation) {
  auto s = NewState();
  SetGrid(*s);
  for (int i = 1; i <= 41; ++i) {
    const double temperature = 150.0 + 0.7 * i;
    for (int j = 1; j <= 21; ++j) {
      s->TempTable(j, i) = temperature;
      // Zero at node 1 and growing across the gap, with a scale of its own for each station, so
      // the weights are neither equal nor the same along the flight.
      s->VelocityTable(j, i) = 0.37 * (j - 1) * (1.0 + 0.01 * i);
    }
  }
  flightleak::ComputeMixingCupTemp(*s);
  for (int i = 1; i <= 41; ++i) {
    EXPECT_DOUBLE_EQ(s->MixingCupTemp[i], 150.0 + 0.7 * i) << "station " << i;
  }
}

// The strip between nodes j and j+1 has the mean temperature 199.5 + j and the weight (j - 1) + j
// = 2j - 1. Over 20 strips the weights add up to 400 and the products to 79800 + 5530 = 85330,
// which gives 213.325.
TEST(MixingCupTemp, WeightsStripsByTheirFlow) {
  // Temperatures 200..220 across the gap, velocities proportional to 0..20:
  // 85330 / 400 in every station, whatever the factor.
  auto s = NewState();
  SetGrid(*s);
  for (int i = 1; i <= 41; ++i) {
    for (int j = 1; j <= 21; ++j) {
      s->TempTable(j, i) = 199.0 + j;
      // Whole factors keep the velocities exact in stations 1 to 40. The factor 0.1 at station 41
      // has no exact binary form, so its sums carry rounding errors, and that station is compared
      // with a tolerance below.
      s->VelocityTable(j, i) = (j - 1) * (i == 41 ? 0.1 : 1.0 * i);
    }
  }
  flightleak::ComputeMixingCupTemp(*s);
  for (int i = 1; i <= 40; ++i) {
    EXPECT_DOUBLE_EQ(s->MixingCupTemp[i], 213.325) << "station " << i;
  }
  EXPECT_NEAR(s->MixingCupTemp[41], 213.325, 1e-11);
  EXPECT_EQ(FixedField(6, 1, s->MixingCupTemp[1]), " 213.3");
}

// The result lies above both strip temperatures, which only signed weights can give: with absolute
// weights it would be (150 + 750) / 4 = 225.
TEST(MixingCupTemp, BackFlowCountsWithItsSign) {
  // Two strips: the first carries back flow (weight -1 at 150), the second
  // forward flow (weight 3 at 250): (-150 + 750) / 2 = 300.
  auto s = NewState();
  // A grid of its own instead of SetGrid: two divisions make three nodes, at a single station.
  s->GapDivisions = 2;
  s->StationCount = 1;
  const double temperature[] = {100.0, 200.0, 300.0};
  const double velocity[] = {-1.0, 0.0, 3.0};
  for (int j = 1; j <= 3; ++j) {
    // The tables count nodes from 1 and the arrays from 0, hence the j - 1.
    s->TempTable(j, 1) = temperature[j - 1];
    s->VelocityTable(j, 1) = velocity[j - 1];
  }
  flightleak::ComputeMixingCupTemp(*s);
  EXPECT_DOUBLE_EQ(s->MixingCupTemp[1], 300.0);
}

// ---------------------------------------------------------------------------
// Results file texts

void SetDefaultInputs(CalculationState& s) {
  // These values and the texts in kDefaultInputSection belong together; a change to one needs the
  // same change in the other.
  s.BarrelDiameter = 15.0;
  s.Clearance = 0.01;
  s.FlightWidth = 1.43;
  s.ScrewSpeed = 80.0;
  s.BackPressure = 0.0;
  s.MeltTemp = 150.0;
  s.BarrelTemp = 180.0;
  s.MeltDensity = 0.77;
  s.SpecificHeat = 0.62;
  s.Conductivity = 0.00043;
  s.A0 = 6.83729;
  s.A1 = -0.661828;
  s.A11 = -0.0158406;
  s.A2 = -0.0149381;
  // Below 0.0001 in size, so it prints with an exponent, as -4.7079E-7. A12 is above that limit
  // and prints plainly as 0.0011946.
  s.A22 = -0.47079e-6;
  s.A12 = 0.11946e-2;
}

// The expected lines without their line ends; the empty first one stands for the line break that
// opens the section. Lengths are counted in bytes, and the degree sign takes two of them, so
// labels that hold it look one column shorter where it is drawn as one character.
const char* const kDefaultInputSection[] = {
    "",
    "    [ Input Data ]",
    "    Barrel Diameter (cm)                           =  15.00",
    "    Screw Flight Clearance (cm)                    =  0.010",
    "    Flight Width perpendicular to the Flight (cm)  =  1.430",
    "    Screw RPM (rpm)                                =  80.0",
    "    Back Pressure (kgf/cm2)                        =  0.000",
    "    Melt Temperature (" DEGC ")                          =  150.0",
    "    Barrel Temperature (" DEGC ")                        =  180.0",
    "    Melt Density (g/cm3)                           =  0.770",
    "    Specific Heat of Melt (cal/g." DEGC ")               =  0.620",
    "    Thermal Conductivity of Melt (cal/cm.s." DEGC ")     =  0.00043",
    "    (Coefficients of Viscosity)",
    "            A0                       =  6.83729",
    "            A1                       =  -0.661828",
    "            A11                      =  -0.0158406",
    "            A2                       =  -0.0149381",
    "            A22                      =  -4.7079E-7",
    "            A12                      =  0.0011946",
};

TEST(InputSectionText, DefaultInputsToTheByte) {
  auto s = NewState();
  SetDefaultInputs(*s);
  const std::string text = flightleak::InputSectionText(*s);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text[0], '\r') << "the file begins with an empty line";

  const std::vector<std::string> lines = CrLfLines(text);
  // Must be an ASSERT: the loop below indexes the expected array by the number of lines found, and
  // a longer section would read past its end.
  ASSERT_EQ(lines.size(), std::size(kDefaultInputSection));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    EXPECT_EQ(lines[n], kDefaultInputSection[n]) << "line " << n + 1;
  }
  EXPECT_EQ(lines[1].size(), 18u);
  EXPECT_EQ(lines[12].size(), 31u);
  // Process labels are 54 bytes with "=" at byte 52, coefficient labels 40
  // bytes with "=" at byte 38; the value follows at once.
  for (std::size_t n = 2; n <= 11; ++n) {
    // Guards the accesses below: substr throws when its start lies past the end of the line, and
    // index 54 has to exist. Indices count from 0, so the "=" at byte 52 is found at 51 and the
    // value starts at 54.
    ASSERT_GT(lines[n].size(), 54u) << "line " << n + 1;
    EXPECT_EQ(lines[n].substr(51, 3), "=  ") << "line " << n + 1;
    EXPECT_NE(lines[n][54], ' ') << "line " << n + 1;
    EXPECT_EQ(lines[n].find('='), 51u) << "line " << n + 1;
  }
  for (std::size_t n = 13; n <= 18; ++n) {
    ASSERT_GT(lines[n].size(), 40u) << "line " << n + 1;
    EXPECT_EQ(lines[n].substr(37, 3), "=  ") << "line " << n + 1;
    EXPECT_EQ(lines[n].find('='), 37u) << "line " << n + 1;
  }
  // The four labels with the degree sign hold it as its two bytes.
  for (std::size_t n : {7u, 8u, 10u, 11u}) {
    EXPECT_NE(lines[n].find(DEGC ")"), std::string::npos) << "line " << n + 1;
  }
}

// Values whose printed form differs from what one would type. -0.0004 rounds to zero at three
// decimals and drops its minus, the exact tie -12.25 rounds away from zero to -12.3, and the
// twelve digits of 123456789012 exceed the eleven that are kept, so it turns to an exponent.
TEST(InputSectionText, PrintsTheValuesNotTheTypedTexts) {
  auto s = NewState();
  SetDefaultInputs(*s);
  s->BarrelDiameter = 12.5;
  s->ScrewSpeed = 1234567;
  s->BackPressure = -0.0004;
  s->MeltTemp = -12.25;
  s->Conductivity = 0.000035;
  s->A12 = 123456789012;
  // The values start at byte index 54 behind a process label and at 40 behind a coefficient label,
  // which is where the substr calls below cut.
  const std::vector<std::string> lines = CrLfLines(flightleak::InputSectionText(*s));
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[2].substr(54), "12.50");
  EXPECT_EQ(lines[5].substr(54), "1.23457E6");
  EXPECT_EQ(lines[6].substr(54), "0.000");
  EXPECT_EQ(lines[7].substr(54), "-12.3");
  EXPECT_EQ(lines[11].substr(54), "3.5E-5");
  EXPECT_EQ(lines[18].substr(40), "1.2345678901E11");
}

TEST(InputSectionText, UsesTheDecimalSeparator) {
  auto s = NewState();
  SetDefaultInputs(*s);
  // The three lines checked cover the three forms of number in this section: fixed decimals, a
  // plain small number and one with an exponent.
  const std::vector<std::string> lines = CrLfLines(flightleak::InputSectionText(*s, ','));
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[2].substr(54), "15,00");
  EXPECT_EQ(lines[11].substr(54), "0,00043");
  EXPECT_EQ(lines[17].substr(40), "-4,7079E-7");
}

// The made-up values of the example section: station 1 and station 41 set,
// every other station and node left at zero.
std::unique_ptr<CalculationState> ExampleCaseState() {
  // Many of the values carry more digits than their column shows, so the expected rows also check
  // the rounding: 45.678 prints as 45.7 and 1234.567 as 1234.57.
  auto s = NewState();
  SetGrid(*s);
  s->AdiabaticCase = 1;
  // Fills all 21 nodes, though a row prints just five of them: 1, 6, 11, 16 and 21. Velocity,
  // shear rate and viscosity are set at node 11 alone, the middle of the gap, which is the node
  // their columns show.
  for (int j = 1; j <= 21; ++j) {
    s->TempTable(j, 1) = 200.0;
  }
  s->MixingCupTemp[1] = 200.0;
  s->VelocityTable(11, 1) = 3.142;
  s->ShearRateTable(11, 1) = 314.16;
  s->ViscosityTable(11, 1) = 12.34;

  s->StationX[41] = 1.3;
  s->StationPressure[41] = 45.678;
  s->TempTable(1, 41) = 201.38;
  s->TempTable(6, 41) = 203.6;
  s->TempTable(11, 41) = 205.04;
  s->TempTable(16, 41) = 206.8;
  s->TempTable(21, 41) = 210.0;
  s->MixingCupTemp[41] = 204.557;
  s->VelocityTable(11, 41) = 3.1416;
  s->ShearRateTable(11, 41) = 1234.567;
  s->ViscosityTable(11, 41) = 0.9876;
  s->LeakageFlow = 0.08762;
  return s;
}

constexpr char kHeaderLine[] =
    " NO.    X    PRESS    TS    T25    T50    T75    TB    TAV     V50     SR50     VIS50";
constexpr char kUnitsLine[] = "       cm   kgf/cm2   " DEGC "     " DEGC "     " DEGC "     " DEGC
                              "    " DEGC "     " DEGC "     cm/s    1/s      gf.s/cm";
constexpr char kFirstRow[] =
    "  1   0.00    0.0   200.0  200.0  200.0  200.0  200.0  200.0   3.142   314.16  1.234E+01";
constexpr char kLastRow[] =
    " 41   1.30   45.7   201.4  203.6  205.0  206.8  210.0  204.6   3.142  1234.57  9.876E-01";
// A row of zeros without its station number. These 85 bytes and the three of the number make the
// usual 88.
constexpr char kZeroRowTail[] =
    "   0.00    0.0     0.0    0.0    0.0    0.0    0.0    0.0   0.000     0.00  0.000E+00";
constexpr char kLeakageLine[] = "    Leakage Flow through Clearance (cm3/sec.cm)    =  0.0876";

// The 50 lines are two empty ones, the heading, the boundary conditions, an empty line, two lines
// of column heads, 41 stations, an empty line and the leakage flow. Station i is therefore at
// index 6 + i, from 7 to 47.
TEST(CaseSectionText, ExampleSectionToTheByte) {
  auto s = ExampleCaseState();
  const std::string text = flightleak::CaseSectionText(*s);
  EXPECT_EQ(text.substr(0, 4), "\r\n\r\n");
  const std::vector<std::string> lines = CrLfLines(text);
  ASSERT_EQ(lines.size(), 50u);

  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "    [ Calculated Result - 1 ]");
  EXPECT_EQ(lines[3],
            "    - Adiabatic between flight and melt, and isothermal between barrel and melt -");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], kHeaderLine);
  EXPECT_EQ(lines[6], kUnitsLine);
  EXPECT_EQ(lines[2].size(), 29u);
  EXPECT_EQ(lines[3].size(), 81u);
  EXPECT_EQ(lines[5].size(), 85u);
  EXPECT_EQ(lines[6].size(), 87u);

  EXPECT_EQ(lines[7], kFirstRow);
  EXPECT_EQ(lines[47], kLastRow);
  EXPECT_EQ(lines[7].size(), 88u);
  EXPECT_EQ(lines[47].size(), 88u);
  for (int i = 2; i <= 40; ++i) {
    // Station numbers right-justified in three characters.
    const std::string number = (i < 10 ? "  " : " ") + std::to_string(i);
    EXPECT_EQ(lines[static_cast<std::size_t>(6 + i)], number + kZeroRowTail) << "station " << i;
  }

  EXPECT_EQ(lines[48], "");
  EXPECT_EQ(lines[49], kLeakageLine);
  EXPECT_EQ(lines[49].find('='), 51u);
}

TEST(CaseSectionText, IsothermalCaseHeading) {
  auto s = ExampleCaseState();
  // The flag changes the number in the heading and the line below it; the rows come from the same
  // tables and must stay as they were.
  s->AdiabaticCase = 0;
  const std::vector<std::string> lines = CrLfLines(flightleak::CaseSectionText(*s));
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[2], "    [ Calculated Result - 2 ]");
  EXPECT_EQ(lines[3],
            "    - Isothermal between flight and melt, and isothermal between barrel and melt -");
  EXPECT_EQ(lines[3].size(), 82u);
  EXPECT_EQ(lines[7], kFirstRow);
  EXPECT_EQ(lines[47], kLastRow);
}

// A value too wide for its field pushes the rest of the row to the right instead of being cut. The
// pressure takes nine characters in a field of six, so the row grows from 88 to 91 bytes. The
// space between columns is not part of the field, so neighbouring numbers stay apart.
TEST(CaseSectionText, TooWideValueMakesItsRowLonger) {
  auto s = ExampleCaseState();
  s->StationPressure[41] = 1234567.0;
  s->ShearRateTable(11, 1) = -123456.789;
  const std::vector<std::string> lines = CrLfLines(flightleak::CaseSectionText(*s));
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[47],
            " 41   1.30 1.23457E6   201.4  203.6  205.0  206.8  210.0  204.6   3.142  1234.57  "
            "9.876E-01");
  EXPECT_EQ(lines[47].size(), 91u);
  EXPECT_EQ(lines[7],
            "  1   0.00    0.0   200.0  200.0  200.0  200.0  200.0  200.0   3.142 -123456.79  "
            "1.234E+01");
}

// In the padded fields the minus takes the place of a space, so -45.7 keeps its column. The
// viscosity at the end has no padding to give up, so its sign makes the row one byte longer.
TEST(CaseSectionText, NegativeValuesKeepTheirSignInsideTheField) {
  auto s = ExampleCaseState();
  s->StationPressure[41] = -45.678;
  s->VelocityTable(11, 41) = -0.0004;  // rounds to zero: no minus
  s->ViscosityTable(11, 41) = -0.9876;
  const std::vector<std::string> lines = CrLfLines(flightleak::CaseSectionText(*s));
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[47],
            " 41   1.30  -45.7   201.4  203.6  205.0  206.8  210.0  204.6   0.000  1234.57  "
            "-9.876E-01");
}

TEST(CaseSectionText, UsesTheDecimalSeparator) {
  auto s = ExampleCaseState();
  const std::vector<std::string> lines = CrLfLines(flightleak::CaseSectionText(*s, ','));
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(
      lines[47],
      " 41   1,30   45,7   201,4  203,6  205,0  206,8  210,0  204,6   3,142  1234,57  9,876E-01");
  // The dot in the unit "cm3/sec.cm" stays: the separator applies to numbers, not to labels.
  EXPECT_EQ(lines[49], "    Leakage Flow through Clearance (cm3/sec.cm)    =  0,0876");
}

// ---------------------------------------------------------------------------
// The writers on real files

std::size_t OpenDescriptorCount() {
  // The count includes the descriptor that the directory iterator itself holds. It is there in
  // both counts of a comparison, so only the difference between two calls means anything.
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A fresh folder of its own for every test, removed afterwards.
class ResultsFileWriters : public testing::Test {
 protected:
  // The state gets both the results and the inputs, so either writer can be called on it in any
  // test.
  void SetUp() override {
    folder_ = FreshTestFolder("flightleak-report");
    state_ = ExampleCaseState();
    SetDefaultInputs(*state_);
  }
  void TearDown() override {
    // The overload with an error code reports a failed removal without throwing, so cleaning up
    // does not fail a test that has passed.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Only builds the name; the file is not created here, which AppendNeverCreatesAFile depends on.
  flightleak::ResultsFileTarget Target(const std::string& name) const {
    return {(folder_ / name).string(), '.'};
  }

  fs::path folder_;
  std::unique_ptr<CalculationState> state_;
};

TEST_F(ResultsFileWriters, InputSectionCreatesTheFile) {
  // Starts from the opposite of the expected flag, so the 1 checked below can only come from the
  // writer. The other tests set the flag up in the same way.
  state_->FileOk = 0;
  flightleak::WriteInputSection(*state_, Target("result.txt"));
  EXPECT_EQ(state_->FileOk, 1);
  EXPECT_EQ(ReadFile(folder_ / "result.txt"), flightleak::InputSectionText(*state_));
}

TEST_F(ResultsFileWriters, InputSectionCutsAnExistingFileToLengthZero) {
  // Much longer than the section, so any old content left behind the new text would show in the
  // comparison.
  WriteFile(folder_ / "result.txt", std::string(100000, 'x'));
  flightleak::WriteInputSection(*state_, Target("result.txt"));
  EXPECT_EQ(state_->FileOk, 1);
  EXPECT_EQ(ReadFile(folder_ / "result.txt"), flightleak::InputSectionText(*state_));
}

TEST_F(ResultsFileWriters, CaseSectionsAreAppendedInOrder) {
  flightleak::WriteInputSection(*state_, Target("result.txt"));
  ASSERT_EQ(state_->FileOk, 1);
  state_->FileOk = 0;
  state_->AdiabaticCase = 1;
  flightleak::AppendCaseResults(*state_, Target("result.txt"));
  EXPECT_EQ(state_->FileOk, 1);
  // The expected text is taken before the flag and the leakage flow change, because
  // CaseSectionText renders the state as it is at the moment of the call.
  const std::string case1 = flightleak::CaseSectionText(*state_);
  state_->FileOk = 0;
  state_->AdiabaticCase = 0;
  state_->LeakageFlow = 0.5;
  flightleak::AppendCaseResults(*state_, Target("result.txt"));
  EXPECT_EQ(state_->FileOk, 1);
  const std::string case2 = flightleak::CaseSectionText(*state_);

  const std::string content = ReadFile(folder_ / "result.txt");
  EXPECT_EQ(content, flightleak::InputSectionText(*state_) + case1 + case2);
  // 19 lines of inputs and twice 50 lines of results.
  EXPECT_EQ(CrLfLines(content).size(), 119u);
}

// The file must already exist when results are appended, so WriteInputSection has to come first in
// a run. Without it the flag is cleared and the folder stays empty.
TEST_F(ResultsFileWriters, AppendNeverCreatesAFile) {
  state_->FileOk = 1;
  flightleak::AppendCaseResults(*state_, Target("result.txt"));
  EXPECT_EQ(state_->FileOk, 0);
  EXPECT_TRUE(FolderEntries(folder_).empty());
}

TEST_F(ResultsFileWriters, NamesThatCannotBeOpened) {
  fs::create_directory(folder_ / "a-folder");
  const std::string names[] = {
      (folder_ / "missing" / "result.txt").string(),
      "",
      (folder_ / "a-folder").string(),
      (folder_ / "a-folder").string() + "/",
  };
  const std::size_t descriptors = OpenDescriptorCount();
  for (const std::string& name : names) {
    const flightleak::ResultsFileTarget target{name, '.'};
    // Set again before each writer, as the call before it has left the flag at 0 and would hide a
    // writer that does not touch it.
    state_->FileOk = 1;
    flightleak::WriteInputSection(*state_, target);
    EXPECT_EQ(state_->FileOk, 0) << "input section, name '" << name << "'";
    state_->FileOk = 1;
    flightleak::AppendCaseResults(*state_, target);
    EXPECT_EQ(state_->FileOk, 0) << "case section, name '" << name << "'";
  }
  // Neither a file nor the absent parent folder may have been created along the way, and the
  // descriptor count shows that failed opens leave nothing behind.
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"a-folder"});
  EXPECT_TRUE(FolderEntries(folder_ / "a-folder").empty());
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// Holds a write lock on a file as another program would. An open file
// description lock conflicts with the writer's record lock even within this
// process.
class WriteLock {
 public:
  // A write lock needs a descriptor open for writing, hence O_RDWR. There is no O_CREAT, so the
  // file must exist beforehand; otherwise the open fails and locked() returns false.
  explicit WriteLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    // The zeros matter: a start and a length of 0 from SEEK_SET cover the whole file however long
    // it grows, and locks on an open file description require l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_OFD_SETLK does not wait: if someone else holds a conflicting lock it fails at once, and
    // locked_ stays false.
    locked_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  // A copy would close the same descriptor a second time, possibly after its number had been given
  // to another file.
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  // Closing the descriptor also releases the lock, as nothing else refers to this open file
  // description. The end of the scope is thus the moment the file becomes free.
  ~WriteLock() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

TEST_F(ResultsFileWriters, FileLockedByAnotherProgramIsLeftAlone) {
  const fs::path path = folder_ / "result.txt";
  const std::string before = "held by another program\r\n";
  WriteFile(path, before);
  {
    WriteLock lock(path);
    ASSERT_TRUE(lock.locked());
    // Counted after the lock is taken, so the lock's own descriptor is in both counts.
    const std::size_t descriptors = OpenDescriptorCount();
    state_->FileOk = 1;
    flightleak::WriteInputSection(*state_, Target("result.txt"));
    EXPECT_EQ(state_->FileOk, 0);
    // Reading here does not disturb the lock. An ordinary record lock would be dropped as soon as
    // this process closed any descriptor of the file, but a lock on an open file description lasts
    // until its own is closed.
    EXPECT_EQ(ReadFile(path), before);

    state_->FileOk = 1;
    flightleak::AppendCaseResults(*state_, Target("result.txt"));
    EXPECT_EQ(state_->FileOk, 0);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
  // Once the other program lets go, the file can be written again.
  flightleak::WriteInputSection(*state_, Target("result.txt"));
  EXPECT_EQ(state_->FileOk, 1);
  EXPECT_EQ(ReadFile(path), flightleak::InputSectionText(*state_));
}

// A device is shared by every program on the machine: a run that writes into
// /dev/null must not keep another run (of this user or any other) out of it.
TEST_F(ResultsFileWriters, ADeviceIsNeverLockedAgainstOtherWriters) {
  flightleak::ResultsFile first("/dev/null", flightleak::ResultsFile::Mode::Create);
  ASSERT_TRUE(first.is_open());
  // The first object is still open at this point, so this would be refused if devices were locked
  // like regular files.
  flightleak::ResultsFile second("/dev/null", flightleak::ResultsFile::Mode::Create);
  EXPECT_TRUE(second.is_open());
  state_->FileOk = 1;
  flightleak::WriteInputSection(*state_, flightleak::ResultsFileTarget{"/dev/null", '.'});
  EXPECT_EQ(state_->FileOk, 1);
  // A regular file stays exclusive.
  flightleak::ResultsFile held((folder_ / "held.txt").string(),
                               flightleak::ResultsFile::Mode::Create);
  ASSERT_TRUE(held.is_open());
  flightleak::ResultsFile refused((folder_ / "held.txt").string(),
                                  flightleak::ResultsFile::Mode::Create);
  // The refusal comes from an object in the same process, so the exclusion also holds between two
  // writers of one program, for as long as the first is alive.
  EXPECT_FALSE(refused.is_open());
}

// /dev/full opens normally and fails each write as if the disk were full. That separates the two
// kinds of failure: a file that cannot be opened clears the flag and returns, while a failed write
// throws.
TEST_F(ResultsFileWriters, WriteFailureThrowsAndLeavesNothingOpen) {
  const std::size_t descriptors = OpenDescriptorCount();
  const flightleak::ResultsFileTarget full{"/dev/full", '.'};
  state_->FileOk = 0;
  EXPECT_THROW(flightleak::WriteInputSection(*state_, full), flightleak::ResultsWriteError);
  EXPECT_NE(state_->FileOk, 1);
  state_->FileOk = 0;
  EXPECT_THROW(flightleak::AppendCaseResults(*state_, full), flightleak::ResultsWriteError);
  EXPECT_NE(state_->FileOk, 1);
  // The exceptions have passed through both writers by now, so an equal count shows that the file
  // is closed on that path too.
  EXPECT_EQ(OpenDescriptorCount(), descriptors);

  // A later write to an ordinary file works.
  flightleak::WriteInputSection(*state_, Target("result.txt"));
  EXPECT_EQ(state_->FileOk, 1);
  flightleak::AppendCaseResults(*state_, Target("result.txt"));
  EXPECT_EQ(state_->FileOk, 1);
  // The same state object is used after the two failures, and the complete file shows that they
  // left nothing in it that affects a later run.
  EXPECT_EQ(ReadFile(folder_ / "result.txt"),
            flightleak::InputSectionText(*state_) + flightleak::CaseSectionText(*state_));
}

}  // namespace
