// Units of the inputs and outputs, material files and the fit of the
// viscosity model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "StandardMethod.h"
#include "TestFiles.h"
#include "base/InputReading.h"
#include "base/MessageText.h"
#include "materials/Material.h"
#include "materials/MeasuredUnits.h"
#include "materials/Units.h"
#include "materials/ViscosityFit.h"
#include "run/JsonUnits.h"
#include "run/RunCommand.h"
#include "run/RunInputs.h"
#include "solver/ViscosityModel.h"
#include "trust/Refinement.h"
#include "trust/Warnings.h"

namespace {

using namespace flightleak;
namespace fs = std::filesystem;

// Follows a quantity through the program: text with a unit to the program's unit, program values
// to the report, SI and US systems, material files and request options to a prepared run, and
// measured viscosity points to the six model coefficients. Most tests walk a table and name the
// row in the failure message. Inputs are addressed by option name, and an unknown name fails the
// test and falls back to index 0. Exact equality is demanded where decimal units or stored numbers
// must keep their bits, a relative tolerance elsewhere.
std::size_t FieldOf(std::string_view option) {
  for (std::size_t k = 0; k < kInputCount; ++k) {
    if (option == kInputFields[k].option) {
      return k;
    }
  }
  ADD_FAILURE() << "no input --" << option;
  return 0;
}

// --- Units on input -----------------------------------------------------------

struct UnitTextCase {
  // Without the two dashes, as FieldOf looks it up; the test adds them when it searches the
  // message.
  const char* option;
  const char* text;
  char separator;
  std::optional<double> value;  // expected value in the program's unit
  double tolerance;             // relative; 0 for the same bits
  // None exactly in the rows that expect a value, so the error and the value have to be changed
  // together.
  QuantityError error;
};

constexpr QuantityError kOk = QuantityError::None;
constexpr QuantityError kNaN = QuantityError::NotANumber;
constexpr QuantityError kSmall = QuantityError::TooSmall;
constexpr QuantityError kUnknown = QuantityError::UnknownUnit;
constexpr QuantityError kWrong = QuantityError::WrongUnit;
// Fills the value column of refused rows, where a 0 would look like a valid reading.
constexpr std::nullopt_t kRefused = std::nullopt;

// The rows with tolerance 0 forbid a plain multiplication by a factor: 0.1 * 0.1 in doubles is
// 0.010000000000000002, but "0.1mm" must give the very double that "0.01" gives. Factors that are
// not decimal, or quotients such as 50 / 0.980665, get a small relative tolerance.
const UnitTextCase kUnitTexts[] = {
    // Lengths; a unit that is an exact decimal multiple converts to the bits
    // of the same value typed in cm.
    {"barrel-diameter", "150mm", '.', 15.0, 0, kOk},
    {"barrel-diameter", "150 mm", '.', 15.0, 0, kOk},
    {"barrel-diameter", "  150   mm  ", '.', 15.0, 0, kOk},
    {"barrel-diameter", "0.15m", '.', 15.0, 0, kOk},
    {"barrel-diameter", "6in", '.', 15.24, 1e-15, kOk},
    {"barrel-diameter", "15.0 kg", '.', kRefused, 0, kWrong},
    {"clearance", "0.1mm", '.', 0.01, 0, kOk},
    {"clearance", "1e-1mm", '.', 0.01, 0, kOk},
    {"clearance", "1E-1 mm", '.', 0.01, 0, kOk},
    {"clearance", "0,1 mm", ',', 0.01, 0, kOk},
    {"clearance", "100 um", '.', 0.01, 0, kOk},
    {"clearance", "0.01", '.', 0.01, 0, kOk},
    {"clearance", "3kg", '.', kRefused, 0, kWrong},
    {"clearance", "3 furlongz", '.', kRefused, 0, kUnknown},
    {"clearance", "0.1 5 mm", '.', kRefused, 0, kNaN},
    {"clearance", "1,000.0", '.', kRefused, 0, kNaN},
    {"clearance", "15..0", '.', kRefused, 0, kNaN},
    {"clearance", "0.1\tmm", '.', kRefused, 0, kNaN},
    {"clearance", "mm", '.', kRefused, 0, kNaN},
    {"clearance", "", '.', kRefused, 0, kNaN},
    {"clearance", "1E400 mm", '.', kRefused, 0, kNaN},
    {"flight-width", "14.3mm", '.', 1.43, 0, kOk},
    {"flight-width", "0.563 in", '.', 1.43002, 1e-15, kOk},
    // A screw speed counts revolutions: a bare frequency is revolutions per
    // that time, a speed with an angle is converted as written.
    {"screw-speed", "80", '.', 80.0, 0, kOk},
    {"screw-speed", "1.5/s", '.', 90.0, 0, kOk},
    {"screw-speed", "1.5 1/s", '.', 90.0, 0, kOk},
    {"screw-speed", "1.5Hz", '.', 90.0, 0, kOk},
    {"screw-speed", "1.5 s-1", '.', 90.0, 0, kOk},
    {"screw-speed", "4800/h", '.', 80.0, 0, kOk},
    {"screw-speed", "90 min-1", '.', 90.0, 0, kOk},
    {"screw-speed", "90rpm", '.', 90.0, 0, kOk},
    {"screw-speed", "1.5rps", '.', 90.0, 0, kOk},
    {"screw-speed", "1.5revolution/s", '.', 90.0, 0, kOk},
    {"screw-speed", "1.5 revolutions/s", '.', 90.0, 0, kOk},
    {"screw-speed", "540 degree/s", '.', 90.0, 1e-15, kOk},
    {"screw-speed", "9.42477796076938 radian/s", '.', 90.0, 1e-14, kOk},
    {"screw-speed", "4/3 1/s", '.', kRefused, 0, kNaN},
    {"screw-speed", "3 m/s", '.', kRefused, 0, kWrong},
    {"screw-speed", "3 revolution", '.', kRefused, 0, kWrong},
    // Pressures.
    {"back-pressure", "0.0980665MPa", '.', 1.0, 0, kOk},
    {"back-pressure", "0.980665 bar", '.', 1.0, 0, kOk},
    {"back-pressure", "50bar", '.', 50.0 / 0.980665, 1e-15, kOk},
    {"back-pressure", "5MPa", '.', 5.0 / 0.0980665, 1e-15, kOk},
    {"back-pressure", "1000 psi", '.', 70.30695796391588, 1e-14, kOk},
    {"back-pressure", "5 kg", '.', kRefused, 0, kWrong},
    // Temperatures are affine.
    {"melt-temp", "200degC", '.', 200.0, 0, kOk},
    {"melt-temp", "200 \u2103", '.', 200.0, 0, kOk},
    {"melt-temp", "200 \u00B0C", '.', 200.0, 0, kOk},
    {"melt-temp", "473.15K", '.', 200.0, 0, kOk},
    {"melt-temp", "392degF", '.', 200.0, 0, kOk},
    {"melt-temp", "-40 degF", '.', -40.0, 0, kOk},
    {"melt-temp", "0 K", '.', -273.15, 0, kOk},
    {"melt-temp", "200 degree", '.', kRefused, 0, kWrong},
    // One temperature unit alone: in a product or quotient the library
    // drops the offset of degC and degF.
    {"melt-temp", "450 degC.K/K", '.', kRefused, 0, kUnknown},
    {"melt-temp", "450 degC K/K", '.', kRefused, 0, kUnknown},
    {"melt-temp", "392 degF.s/s", '.', kRefused, 0, kUnknown},
    {"melt-temp", "473.15 K^1", '.', kRefused, 0, kUnknown},
    {"barrel-temp", "453.15 (K)", '.', kRefused, 0, kUnknown},
    {"barrel-temp", "180 degree_Celsius", '.', 180.0, 0, kOk},
    {"barrel-temp", "453.15 K", '.', 180.0, 0, kOk},
    {"barrel-temp", "356 degF", '.', 180.0, 0, kOk},
    // Material properties.
    {"melt-density", "770kg/m3", '.', 0.77, 0, kOk},
    {"melt-density", "770 kg/m^3", '.', 0.77, 0, kOk},
    {"melt-density", "48 lb/ft3", '.', 0.7688862419500866, 1e-14, kOk},
    {"melt-density", "770 kg", '.', kRefused, 0, kWrong},
    {"specific-heat", "620cal/kg/K", '.', 0.62, 0, kOk},
    {"specific-heat", "4.1868 kJ/(kg.K)", '.', 1.0, 0, kOk},
    {"specific-heat", "2.1kJ/kg/K", '.', 2.1 / 4.1868, 1e-15, kOk},
    {"specific-heat", "2100 J/(kg.degC)", '.', 2.1 / 4.1868, 1e-15, kOk},
    {"specific-heat", "1 Btu/(lb.degF)", '.', 1.0, 1e-15, kOk},
    {"specific-heat", "2.1 kJ/kg", '.', kRefused, 0, kWrong},
    {"conductivity", "0.043 cal/(m.s.K)", '.', 0.00043, 0, kOk},
    {"conductivity", "0.18W/m/K", '.', 0.18 / 418.68, 1e-15, kOk},
    {"conductivity", "0.18 W/(m.K)", '.', 0.18 / 418.68, 1e-15, kOk},
    {"conductivity", "0.18 W/m", '.', kRefused, 0, kWrong},
    // A number that underflows to 0 or below the normal doubles is refused;
    // an exact zero is a number.
    {"back-pressure", "1e-400", '.', kRefused, 0, kSmall},
    {"back-pressure", "4e-320", '.', kRefused, 0, kSmall},
    {"back-pressure", "1e-400 bar", '.', kRefused, 0, kSmall},
    {"clearance", "1e-307 mm", '.', kRefused, 0, kSmall},  // 1e-308 cm
    {"back-pressure", "0e-400", '.', 0.0, 0, kOk},
    {"back-pressure", "0.0 bar", '.', 0.0, 0, kOk},
    {"a22", "-1e-330", '.', kRefused, 0, kSmall},
    // The coefficients take no unit.
    {"a0", "6.83729", '.', 6.83729, 0, kOk},
    {"a0", "6.83729 1/s", '.', kRefused, 0, kWrong},
    {"a12", "0.11946E-2x", '.', kRefused, 0, kWrong},
    {"a22", "-0.47079E-6", '.', -0.47079e-6, 0, kOk},
    {"a22", "-0.47079E-6 K", '.', kRefused, 0, kWrong},
    // Only an expression of units: the units library would shift the unit,
    // fold a number into it or take a pure number for a unit.
    {"clearance", "0.1 mm @ 2", '.', kRefused, 0, kUnknown},
    {"melt-temp", "200 degC @ 100", '.', kRefused, 0, kUnknown},
    {"melt-temp", "200 degC since 100", '.', kRefused, 0, kUnknown},
    {"melt-temp", "200 K from 5", '.', kRefused, 0, kUnknown},
    {"clearance", "0.1 mm 2", '.', kRefused, 0, kUnknown},
    {"clearance", "0.1 mm.2", '.', kRefused, 0, kUnknown},
    {"clearance", "0.1 mm*2", '.', kRefused, 0, kUnknown},
    {"clearance", "0.1 mm/1", '.', kRefused, 0, kUnknown},
    {"clearance", "0.1 mm\u00B71", '.', kRefused, 0, kUnknown},
    {"clearance", "0.1 mm^0.5", '.', kRefused, 0, kUnknown},
    {"screw-speed", "80 sr/s", '.', kRefused, 0, kUnknown},
    {"screw-speed", "80 %/min", '.', kRefused, 0, kUnknown},
    {"screw-speed", "80 percent/min", '.', kRefused, 0, kUnknown},
    {"screw-speed", "80 pi/min", '.', kRefused, 0, kUnknown},
    {"screw-speed", "9.42 rad/s", '.', kRefused, 0, kUnknown},
    {"screw-speed", "9420 mrad/s", '.', kRefused, 0, kUnknown},
    {"specific-heat", "0.5 rad/K", '.', kRefused, 0, kUnknown},
    {"melt-density", "0.77 lg(re g/cm3)", '.', kRefused, 0, kUnknown},
    // Powers, products and quotients of units stay as they were.
    {"screw-speed", "90 min^-1", '.', 90.0, 0, kOk},
    {"screw-speed", "1.5 s^-1", '.', 90.0, 0, kOk},
    {"melt-density", "0.77 g.cm-3", '.', 0.77, 0, kOk},
    {"melt-density", "0.77 g\u00B7cm^-3", '.', 0.77, 0, kOk},
    {"melt-density", "770 kg per m3", '.', 0.77, 0, kOk},
    {"conductivity", "0.043 cal/(m*s*K)", '.', 0.00043, 0, kOk},
    {"back-pressure", "0.0980665 MPa", '.', 1.0, 0, kOk},
    // An angle is degrees; a radian or the degree sign converts.
    {"helix-angle", "17.657", '.', 17.657, 0, kOk},
    {"helix-angle", "30 deg", '.', 30.0, 0, kOk},
    {"helix-angle", "30\u00B0", '.', 30.0, 0, kOk},
    {"helix-angle", "0.5 radian", '.', 28.64788975654116, 1e-15, kOk},
    {"helix-angle", "30 mm", '.', kRefused, 0, kWrong},
    // A pressure gradient: a pressure over a length.
    {"down-channel-gradient", "2", '.', 2.0, 0, kOk},
    {"down-channel-gradient", "1 kgf/cm2/mm", '.', 10.0, 0, kOk},
    {"down-channel-gradient", "0.0980665 MPa/cm", '.', 1.0, 1e-15, kOk},
    {"down-channel-gradient", "2 bar/mm", '.', 20.394324259558631, 1e-14, kOk},
    {"down-channel-gradient", "2 bar", '.', kRefused, 0, kWrong},
};

// Checks three things per row: the kind of error, whether there is a value, and either the number
// or the message. A refusal has to name the option, the text and the expected dimension, so that
// the user can tell which input to correct and how.
TEST(UnitTexts, ConvertToTheProgramsUnitsOrAreRefusedByName) {
  for (const UnitTextCase& c : kUnitTexts) {
    const std::size_t field = FieldOf(c.option);
    const QuantityReading reading = ReadInputQuantity(field, c.text, c.separator);
    const std::string shown = std::string("--") + c.option + " '" + c.text + "'";
    EXPECT_EQ(reading.error, c.error) << shown << ": " << reading.message;
    // Stops on a mismatch, since the branches below dereference both values.
    ASSERT_EQ(reading.value.has_value(), c.value.has_value()) << shown << ": " << reading.message;
    if (c.value) {
      // Tolerance 0 also covers the rows that expect the value 0, for which a relative tolerance
      // would be 0 anyway.
      if (c.tolerance == 0) {
        EXPECT_EQ(*reading.value, *c.value) << shown;
      } else {
        // For "6in" this allows 1e-15 * 15.24, about 1.5e-14. The absolute value keeps the
        // tolerance positive for negative temperatures.
        EXPECT_NEAR(*reading.value, *c.value, c.tolerance * std::fabs(*c.value)) << shown;
      }
      EXPECT_TRUE(reading.message.empty()) << shown;
    } else {
      // The option, the text and the expected dimension.
      EXPECT_NE(reading.message.find(std::string("--") + c.option), std::string::npos)
          << reading.message;
      // The text as messages show it: a tab made visible.
      EXPECT_NE(reading.message.find(QuotedText(c.text)), std::string::npos) << reading.message;
      // Taken from the input, not from the text: "3kg" for the clearance must be answered with the
      // dimension a clearance has, not with that of kg.
      const std::string dimension = QuantityName(InputQuantity(field));
      EXPECT_NE(reading.message.find(dimension), std::string::npos) << reading.message;
    }
  }
}

// A message shows the text as it is, visibly: a no-break space as U+00A0, a
// long text cut.
TEST(UnitTexts, MessagesShowHiddenCharactersAndCutLongTexts) {
  // Looks like a blank on the screen but is another character, so the text is refused; the message
  // must make the difference visible.
  const QuantityReading spaced = ReadInputQuantity(FieldOf("clearance"), "0.1\u00A0mm", '.');
  ASSERT_FALSE(spaced.value.has_value());
  EXPECT_NE(spaced.message.find("'0.1<U+00A0>mm'"), std::string::npos) << spaced.message;
  // About a million characters after the number, which would flood a terminal or a log if the
  // message repeated them.
  const std::string huge = "0.1 " + std::string(1 << 20, 'q');
  const QuantityReading cut = ReadInputQuantity(FieldOf("clearance"), huge, '.');
  ASSERT_FALSE(cut.value.has_value());
  EXPECT_LT(cut.message.size(), 1000u);
  EXPECT_NE(cut.message.find("more bytes)"), std::string::npos) << cut.message;
}

// But for a number that underflows (1E-400, refused above).
TEST(UnitTexts, PlainNumbersFollowTheProgramsTextRuleExactly) {
  // Holds the odd forms the plain reader takes: "2E" is 2, "." is 0, and "0E-400" is an exact zero
  // and therefore no underflow.
  const char* const texts[] = {"15.0", " 0.01 ", "-0.47079E-6", "2E", ".", "0E-400", "1e3"};
  for (std::size_t k = 0; k < kInputCount; ++k) {
    for (const char* text : texts) {
      const QuantityReading reading = ReadInputQuantity(k, text, '.');
      // Compares the optionals themselves, so the two readers must agree on a rejection as well as
      // on the bits of a number.
      EXPECT_EQ(reading.value, ParseNumberText(text, '.')) << kInputFields[k].option << text;
      EXPECT_FALSE(reading.hasUnit);
    }
  }
}

// --- Units on output ----------------------------------------------------------

TEST(OutputUnits, ConversionFactorsThatMustHold) {
  // 1 kgf is 9.80665 N and 1 cm2 is 1e-4 m2, which gives 98066.5 Pa.
  EXPECT_DOUBLE_EQ(ConvertUnits(1.0, "kgf/cm2", "MPa"), 0.0980665);
  // The factor 98.0665 between the program's viscosity unit and Pa.s comes back in the fit tests
  // below.
  EXPECT_DOUBLE_EQ(ConvertUnits(1.0, "gf.s/cm2", "Pa.s"), 98.0665);
  // The calorie is the international table calorie.
  EXPECT_DOUBLE_EQ(ConvertUnits(1.0, "cal", "J"), 4.1868);
  // A mismatch of dimensions and an unknown unit name end in the same exception type, never in a
  // number.
  EXPECT_THROW(ConvertUnits(1.0, "cm", "kg"), UnitLibraryError);
  EXPECT_THROW(ConvertUnits(1.0, "furlongz", "cm"), UnitLibraryError);
}

struct OutputCase {
  Quantity quantity;
  UnitSystem system;
  // In the program's own units, the ones the report system shows.
  double programValue;
  double expected;
  const char* label;
  // The form of the unit used in column names, without slashes, blanks or brackets.
  const char* suffix;
};

// Ratios that are easy to get wrong: 0.3 cm3/s per cm is 300 mm3/s per 10 mm, so 30 in SI, and a
// flow per width divides by 2.54 squared, so 6.4516 becomes 1 in US units. The temperature rows at
// 100 and -40 degrees catch a missing offset, since -40 is the same in both scales.
const OutputCase kOutputs[] = {
    {Quantity::LeakageFlow, UnitSystem::Report, 0.3, 0.3, "cm3/s per cm", "cm3_s_cm"},
    {Quantity::LeakageFlow, UnitSystem::SI, 0.3, 30.0, "mm3/s per mm", "mm3_s_mm"},
    {Quantity::LeakageFlow, UnitSystem::US, 6.4516, 1.0, "in3/s per in", "in3_s_in"},
    {Quantity::Length, UnitSystem::SI, 0.01, 0.1, "mm", "mm"},
    {Quantity::Length, UnitSystem::US, 2.54, 1.0, "in", "in"},
    {Quantity::Pressure, UnitSystem::Report, 5.0, 5.0, "kgf/cm2", "kgf_cm2"},
    {Quantity::Pressure, UnitSystem::SI, 1.0, 0.980665, "bar", "bar"},
    {Quantity::Pressure, UnitSystem::US, 1.0, 14.223343307119566, "psi", "psi"},
    {Quantity::Temperature, UnitSystem::SI, 200.0, 200.0, "degC", "c"},
    {Quantity::Temperature, UnitSystem::US, 100.0, 212.0, "degF", "F"},
    {Quantity::Temperature, UnitSystem::US, -40.0, -40.0, "degF", "F"},
    {Quantity::Viscosity, UnitSystem::SI, 1.0, 98.0665, "Pa.s", "Pa_s"},
    {Quantity::Viscosity, UnitSystem::US, 1.0, 98.0665 / 6894.757293168361, "lbf.s/in2",
     "lbf_s_in2"},
    {Quantity::Conductivity, UnitSystem::SI, 0.00043, 0.00043 * 418.68, "W/(m.K)", "W_m_K"},
    {Quantity::SpecificHeat, UnitSystem::SI, 0.62, 0.62 * 4.1868, "kJ/(kg.K)", "kJ_kg_K"},
    {Quantity::SpecificHeat, UnitSystem::US, 0.62, 0.62, "Btu/(lb.degF)", "Btu_lb_F"},
    {Quantity::Density, UnitSystem::SI, 0.77, 770.0, "kg/m3", "kg_m3"},
    {Quantity::Velocity, UnitSystem::SI, 3.0, 30.0, "mm/s", "mm_s"},
    {Quantity::ShearRate, UnitSystem::US, 250.0, 250.0, "1/s", "1_s"},
    {Quantity::ScrewSpeed, UnitSystem::SI, 80.0, 80.0, "rpm", "rpm"},
};

// Converts in both directions, so that a factor changed in one of them alone is noticed.
TEST(OutputUnits, ConversionLabelAndColumnSuffixPerQuantityAndSystem) {
  for (const OutputCase& c : kOutputs) {
    const OutputUnit& unit = OutputUnitOf(c.quantity, c.system);
    const std::string shown = std::string(c.label) + " in " + UnitSystemName(c.system);
    // The tolerance is relative, because the values reach from below 0.001 to 770.
    EXPECT_NEAR(unit.Apply(c.programValue), c.expected, 1e-14 * std::fabs(c.expected)) << shown;
    EXPECT_NEAR(unit.ToProgramUnit(c.expected), c.programValue, 1e-14 * std::fabs(c.programValue))
        << shown;
    EXPECT_EQ(unit.label, c.label) << shown;
    EXPECT_EQ(unit.suffix, c.suffix) << shown;
  }
  EXPECT_EQ(ColumnName("clearance", Quantity::Length, UnitSystem::SI), "clearance_mm");
  EXPECT_EQ(ColumnName("back_pressure", Quantity::Pressure, UnitSystem::SI), "back_pressure_bar");
  // A coefficient has no unit in any system, so its name gets no suffix and no trailing
  // underscore.
  EXPECT_EQ(ColumnName("a0", Quantity::Coefficient, UnitSystem::US), "a0");
}

TEST(OutputUnits, SystemNames) {
  for (const UnitSystem system : {UnitSystem::Report, UnitSystem::SI, UnitSystem::US}) {
    // Runs each name back to its system, so a system added without a name that can be read fails
    // here.
    EXPECT_EQ(UnitSystemFromName(UnitSystemName(system)), system);
  }
  // The names are matched with their case: "si" is known, "SI" is not.
  EXPECT_EQ(UnitSystemFromName("SI"), std::nullopt);
  EXPECT_EQ(UnitSystemFromName(""), std::nullopt);
}

TEST(OutputUnits, RunJsonIsConvertedKeyByKeyInEitherSpelling) {
  // The keys of a result occur as leakageFlow and as leakage_flow. Both must be converted, since a
  // key that is not recognised would keep its old number under a new unit system.
  for (const bool snake : {false, true}) {
    nlohmann::json run;
    run["outcome"] = "completed";
    nlohmann::json c;
    c[snake ? "leakage_flow" : "leakageFlow"] = 0.3;
    // A count without a unit, put in to show that numbers are not converted blindly.
    c["marches"] = 9;
    c["x"] = {0.0, 1.43};
    c["pressure"] = {0.0, 1.0};
    // A matrix with a null in it: the conversion has to descend into nested arrays and pass over
    // missing values.
    c["temperature"] = {{150.0, 100.0}, {180.0, nullptr}};
    c[snake ? "shear_rate" : "shearRate"] = {{250.0}};
    c["viscosity"] = {{1.0}};
    // Names the unit per key; these labels must change together with the numbers they describe.
    c["units"] = {{snake ? "leakage_flow" : "leakageFlow", "cm3/s per cm"},
                  {"x", "cm"},
                  {"temperature", "degC"}};
    // A temperature difference: 10 degC becomes 10 * 1.8 = 18 degF. With the offset of a
    // temperature it would wrongly read 50.
    c["viscous_heating_scale"] = 10.0;
    run["cases"] = {c};
    // Inputs have another shape than results, with the value and its unit side by side. The back
    // pressure here is one whose text could not be read.
    run["inputs"] = {{"clearance", {{"value", 0.0254}, {"unit", "cm"}}},
                     {"melt_temp", {{"value", 100.0}, {"unit", "degC"}}},
                     {"back_pressure", {{"value", nullptr}, {"unit", "kgf/cm2"}, {"text", "x"}}},
                     {"a0", {{"value", 6.5}, {"unit", ""}}}};
    ConvertRunJsonUnits(run, UnitSystem::US);
    // The inputs and the heating scale (a difference: no offset) follow.
    const nlohmann::json& inputs = run["inputs"];
    // 0.0254 cm divided by 2.54 is 0.01 in.
    EXPECT_NEAR(inputs["clearance"]["value"].get<double>(), 0.01, 1e-15);
    EXPECT_EQ(inputs["clearance"]["unit"], "in");
    EXPECT_DOUBLE_EQ(inputs["melt_temp"]["value"].get<double>(), 212.0);
    EXPECT_EQ(inputs["melt_temp"]["unit"], "degF");
    // The missing value stays null, yet its unit below still changes to psi, so that the inputs do
    // not mix two systems.
    EXPECT_TRUE(inputs["back_pressure"]["value"].is_null());
    EXPECT_EQ(inputs["back_pressure"]["unit"], "psi");
    EXPECT_EQ(inputs["a0"]["value"], 6.5);
    EXPECT_DOUBLE_EQ(run["cases"][0]["viscous_heating_scale"].get<double>(), 18.0);
    const nlohmann::json& out = run["cases"][0];
    EXPECT_EQ(run["unit_system"], "us");
    EXPECT_NEAR(out[snake ? "leakage_flow" : "leakageFlow"].get<double>(), 0.3 / 6.4516, 1e-15);
    EXPECT_EQ(out["marches"], 9);
    // The position along the land is a length like the clearance: 1.43 cm is 1.43 / 2.54 in.
    EXPECT_NEAR(out["x"][1].get<double>(), 1.43 / 2.54, 1e-15);
    EXPECT_NEAR(out["pressure"][1].get<double>(), 14.223343307119566, 1e-12);
    EXPECT_DOUBLE_EQ(out["temperature"][0][1].get<double>(), 212.0);
    EXPECT_TRUE(out["temperature"][1][1].is_null());
    // 1/s is the same in all systems, so the number must come through unchanged.
    EXPECT_DOUBLE_EQ(out[snake ? "shear_rate" : "shearRate"][0][0].get<double>(), 250.0);
    EXPECT_EQ(out["units"]["x"], "in");
    EXPECT_EQ(out["units"]["temperature"], "degF");
    EXPECT_EQ(out["units"][snake ? "leakage_flow" : "leakageFlow"], "in3/s per in");
  }
}

// --- Messages with measured numbers ------------------------------------------

// One number of each kind, shown in each system: converted, with the digits
// it was written with, and the unit label of that system.
TEST(MeasuredMessages, EachQuantityInEachSystem) {
  using Q = MeasuredQuantity;
  // The same number in three systems, worked by hand: 0.018 per degC is 0.018 / 1.8 = 0.01 per
  // degF, and 20 kgf/cm2 per cm is 19.613 bar per 10 mm, so 1.961 bar per mm. The digits count as
  // well: 189.99 with 5 digits becomes 373.98 and not 374.
  const struct {
    MeasuredPiece piece;
    const char* report;
    const char* si;
    const char* us;
  } cases[] = {
      {Measured(150.0, Q::Temperature), "150 degC", "150 degC", "302 degF"},
      {Measured(10.0, Q::TemperatureDifference), "10 degC", "10 degC", "18 degF"},
      {Measured(0.018, Q::PerTemperature), "0.018 1/degC", "0.018 1/degC", "0.01 1/degF"},
      {Measured(1.0, Q::Pressure), "1 kgf/cm2", "0.9807 bar", "14.22 psi"},
      {Measured(20.0, Q::PressureGradient), "20 kgf/cm2 per cm", "1.961 bar per mm",
       "722.5 psi per in"},
      {Measured(1000.0, Q::Stress), "1000 gf/cm2", "0.9807 bar", "14.22 psi"},
      {Measured(2.54, Q::Length), "2.54 cm", "25.4 mm", "1 in"},
      {Measured(1.0, Q::LeakageFlow, 3), "1 cm3/s per cm", "100 mm3/s per mm",
       "0.155 in3/s per in"},
      {Measured(-0.5, Q::Velocity), "-0.5 cm/s", "-5 mm/s", "-0.1969 in/s"},
      {Measured(250.0, Q::ShearRate), "250 1/s", "250 1/s", "250 1/s"},
      {MeasuredValue(189.99, Q::Temperature, 5), "189.99", "189.99", "373.98"},
      {MeasuredUnit(Q::Pressure), "kgf/cm2", "bar", "psi"},
  };
  for (const auto& c : cases) {
    // The words before and after the piece make the span start at 3, not 0, so an offset counted
    // from the wrong place shows up in the result.
    MeasuredText text("at ");
    text << c.piece << ".";
    EXPECT_EQ(text.text(), std::string("at ") + c.report + ".");
    for (const auto& [system, expected] :
         {std::pair{UnitSystem::Report, c.report}, std::pair{UnitSystem::SI, c.si},
          std::pair{UnitSystem::US, c.us}}) {
      // Starts from the program's text and its spans in all three rounds; no system is derived
      // from the one before it.
      const MeasuredMessage shown = ShowMeasured(text.text(), text.spans(), system);
      EXPECT_EQ(shown.text, std::string("at ") + expected + ".") << UnitSystemName(system);
      // Shown again from where the spans moved to: the same values.
      EXPECT_EQ(ShowMeasured(shown.text, shown.spans, UnitSystem::Report).text, text.text());
    }
  }
  // Spans that are not of the text (past its end, overlapping one before)
  // are left as written.
  const std::vector<MeasuredSpan> stray = {{0, 4, Q::Temperature, true, 0.0, 4},
                                           {5, 40, Q::Temperature, false, 100.0, 4},
                                           {2, 4, Q::Temperature, false, 100.0, 4}};
  // Just the first span is followed, and "degC" becomes "degF". The second runs from 5 far past
  // the 7 characters, the third begins at 2 inside the first. Had the second been used, its stored
  // 100 degC would have put 212 in place of "12".
  EXPECT_EQ(ShowMeasured("degC 12", stray, UnitSystem::US).text, "degF 12");
}

// The checks' warnings mark every number and unit they show: in report units
// they read byte for byte as written, in another system no program unit is
// left, and each shown number is its value converted.
TEST(MeasuredMessages, EveryWarningShowsItsNumbersInTheChosenUnits) {
  // One real calculation supplies the cases; the warnings it does not raise by itself are provoked
  // by altering copies of a case.
  const CalculationInputs inputs = DefaultCalculationInputs();
  const CalculationResult run = Calculate(inputs, testing_files::StandardOptions());
  // The check below needs a finished second case to find its oscillations in.
  ASSERT_TRUE(run.cases[1].converged);
  std::vector<CaseWarning> warnings = CheckCase(
      run.cases[1], inputs, testing_files::Standard<CheckSettings>());  // the oscillations
  // Applies a change to a copy of the first case, checks it, and appends the warnings found. It
  // takes a plain function pointer, so the lambdas passed in cannot capture anything.
  const auto add = [&](void (*change)(CaseResult&), const CheckSettings& settings,
                       const CalculationInputs& in) {
    // A fresh copy each time, so that one provoked fault does not carry over into the next check.
    CaseResult c = run.cases[0];
    change(c);
    const std::vector<CaseWarning> w = CheckCase(c, in, settings);
    warnings.insert(warnings.end(), w.begin(), w.end());
  };
  // A negative velocity at node 3, station 10, in the order of the arguments. It is found again
  // below as -0.5 / 2.54 = -0.1969 in/s.
  add([](CaseResult& c) { c.velocity(3, 10) = -0.5; }, testing_files::Standard<CheckSettings>(),
      inputs);
  // 10 degC below the melt temperature of 150, the lower of the two boundary temperatures. In US
  // units this must read 18 degF below 302 degF.
  add([](CaseResult& c) { c.temperature(5, 20) = 140.0; }, testing_files::Standard<CheckSettings>(),
      inputs);
  // The other side: 400 degC is far above both the melt and the barrel temperature.
  add([](CaseResult& c) { c.temperature(11, 30) = 400.0; },
      testing_files::Standard<CheckSettings>(), inputs);
  add(
      [](CaseResult& c) {
        // Shown below as 2e-6 / 6.4516 = 3.1e-07 in3/s per in, a number in exponent form that the
        // span has to cover as a whole.
        c.flowResolution = 2e-6;
        // -0.7 kgf/cm2 is -9.956 psi, so the sign must belong to the marked number too.
        c.exitPressureMiss = -0.7;
        // One more march than the iteration limit.
        c.marches = kFlowIterationLimit + 1;
      },
      testing_files::Standard<CheckSettings>(), inputs);
  CheckSettings limits = testing_files::Standard<CheckSettings>();
  // Low enough for the calculated case to exceed it, as the barrel alone is at 180 degC. In US
  // units the limit is 320 degF.
  limits.maxMeltTemp = 160.0;
  // A narrow window of temperatures and shear rates that the case leaves; its ends of 160 and 170
  // degC show as 320 and 338 degF.
  limits.viscosityWindow = ViscosityWindow{160.0, 170.0, 10.0, 20.0};
  add([](CaseResult&) {}, limits, inputs);
  CalculationInputs rising = inputs;
  // A positive a2 makes the viscosity rise with temperature. The case stays as calculated, and
  // only the coefficients given to the check differ.
  rising.viscosity.a2 = 0.05;
  add([](CaseResult&) {}, testing_files::Standard<CheckSettings>(), rising);
  std::set<std::string> codes;
  std::string allUs;  // every warning in US units, a line each
  for (const CaseWarning& w : warnings) {
    codes.insert(w.code);
    // A warning without spans would be shown in program units whatever system is chosen.
    ASSERT_FALSE(w.measured.empty()) << w.message;
    // End of the span before; a span that begins earlier would overlap it and would be left
    // unconverted when shown.
    std::size_t end = 0;
    for (const MeasuredSpan& span : w.measured) {
      ASSERT_GE(span.begin, end) << w.message;
      ASSERT_LE(span.begin + span.length, w.message.size()) << w.message;
      // The stored value, formatted with the stored digits, must give just the characters that the
      // span covers. Otherwise a conversion would cut into the words around it or leave a digit
      // behind.
      EXPECT_EQ(
          w.message.substr(span.begin, span.length),
          span.unit ? ProgramUnitLabel(span.quantity) : MeasuredNumberText(span.value, span.digits))
          << w.message;
      end = span.begin + span.length;
    }
    EXPECT_EQ(ShowMeasured(w.message, w.measured, UnitSystem::Report).text, w.message);
    const MeasuredMessage us = ShowMeasured(w.message, w.measured, UnitSystem::US);
    // A plain search for parts of a word, so it also finds "cm" inside "kgf/cm2" or "cm/s". Any
    // hit means that a unit was written into the message without being marked.
    for (const char* unit : {"degC", "kgf", "cm"}) {
      EXPECT_EQ(us.text.find(unit), std::string::npos) << unit << " in " << us.text;
    }
    ASSERT_EQ(us.spans.size(), w.measured.size()) << us.text;
    for (const MeasuredSpan& span : us.spans) {
      // Leaves out the labels and the other quantities. A temperature difference is a quantity of
      // its own and would fail the formula with the offset below.
      if (span.unit || span.quantity != MeasuredQuantity::Temperature) {
        continue;
      }
      const double shown = std::stod(us.text.substr(span.begin, span.length));
      // The shown number is rounded to its digits, so the tolerance has to allow for that: at 302
      // degF it is 0.302 + 0.05, about 0.35.
      EXPECT_NEAR(shown, span.value * 1.8 + 32.0, 1e-3 * std::fabs(shown) + 0.05) << us.text;
    }
    // The way back gives the original text because the spans keep the program's value and not the
    // rounded US number.
    EXPECT_EQ(ShowMeasured(us.text, us.spans, UnitSystem::Report).text, w.message);
    allUs += us.text + "\n";
  }
  // Differences of temperature take no offset; gradients, flows and
  // velocities take their units' ratios.
  for (const char* part : {"down to -0.1969 in/s at node 3, station 10",
                           "lies 18 degF below the lower of the melt and barrel temperatures, "
                           "302 degF",
                           "more than 1.8 degF below it", "is above the limit of 320 degF",
                           "the flow is known to 3.1e-07 in3/s per in",
                           "with the exit pressure -9.956 psi from the back pressure",
                           "the material's viscosity data cover 320 to 338 degF",
                           "psi per in from step 2", "1/degF) at node"}) {
    // Searches all warnings joined together, since the test does not fix which of the altered
    // cases raises which sentence.
    EXPECT_NE(allUs.find(part), std::string::npos) << part << " not in\n" << allUs;
  }
  // Compares the whole set: a kind of warning that is no longer provoked fails, and so does a new
  // one that the list does not know.
  EXPECT_EQ(codes, (std::set<std::string>{"back_flow", "flow_resolution", "max_melt_temp",
                                          "oscillation", "temperature_bounds", "viscosity_range"}));
}

// A refinement in other units: values convert as the quantity, errors and
// tolerance parts as differences (a temperature's without the offset);
// orders and relative errors stay; the text names the units.
TEST(OutputUnits, RefinementFollowsTheUnits) {
  // Builds an estimate with simple round parts around one result, so that each converted field can
  // be worked out by hand. Values follow the result, errors are fixed differences, and along the
  // land and across the gap are the same.
  const auto estimate = [](double result) {
    ConvergenceEstimate e;
    e.result = result;
    e.tolerancePart = 0.5;
    e.alongLand.values = {result, result + 1.0, result + 2.0};
    e.alongLand.observedOrder = 1.0;
    e.alongLand.error = -2.0;
    e.alongLand.errorLow = -2.5;
    e.alongLand.errorHigh = -1.5;
    e.acrossGap = e.alongLand;
    // In order the low end, the high end, the refined value and the relative error. The refined
    // value is a quantity like the result, the two ends are differences.
    e.estimate = ErrorInterval{-3.0, -1.0, result + 2.0, 0.25};
    return e;
  };
  Refinement refinement;
  CaseRefinement c;
  c.available = true;
  c.leakageFlow = estimate(0.3);
  c.exitMixingCupTemp = estimate(100.0);
  c.maxTemp = estimate(200.0);
  // Two equal cases, so that a conversion that handled the first alone would be noticed.
  refinement.cases = {c, c};

  Refinement report = refinement;
  ConvertRefinementUnits(report, UnitSystem::Report);
  // In report units the conversion must change nothing, neither numbers nor labels; the text
  // without labels is the reference.
  EXPECT_EQ(RefinementText(report, RefinementLabelsOf(UnitSystem::Report)),
            RefinementText(refinement));

  Refinement us = refinement;
  ConvertRefinementUnits(us, UnitSystem::US);
  for (const CaseRefinement& k : us.cases) {
    const ConvergenceEstimate& t = k.exitMixingCupTemp;
    // A temperature takes factor and offset: 100 * 1.8 + 32.
    EXPECT_DOUBLE_EQ(t.result, 212.0);
    // A part of the tolerance is a difference: 0.5 * 1.8 = 0.9. With the offset it would be 32.9.
    EXPECT_DOUBLE_EQ(t.tolerancePart, 0.9);
    // The third grid value is 102 degC, so 102 * 1.8 + 32 = 215.6, the same as the refined value
    // below.
    EXPECT_DOUBLE_EQ(t.alongLand.values[2], 215.6);
    EXPECT_DOUBLE_EQ(t.acrossGap.errorLow, -4.5);
    EXPECT_DOUBLE_EQ(t.estimate->high, -1.8);
    EXPECT_DOUBLE_EQ(t.estimate->refined, 215.6);
    // A ratio, and like the observed order below it has no unit to convert.
    EXPECT_EQ(t.estimate->relativeError, 0.25);
    EXPECT_EQ(*t.alongLand.observedOrder, 1.0);
    EXPECT_DOUBLE_EQ(k.maxTemp.result, 392.0);
    const ConvergenceEstimate& q = k.leakageFlow;
    // A flow has no offset, so the result and its errors all divide by 2.54 squared, 6.4516.
    EXPECT_NEAR(q.result, 0.3 / 6.4516, 1e-15);
    EXPECT_NEAR(q.tolerancePart, 0.5 / 6.4516, 1e-15);
    EXPECT_NEAR(q.estimate->low, -3.0 / 6.4516, 1e-15);
  }
  const std::string text = RefinementText(us, RefinementLabelsOf(UnitSystem::US));
  EXPECT_NE(text.find("leakage flow (in3/s per in)"), std::string::npos) << text;
  EXPECT_NE(text.find("highest temperature (degF)"), std::string::npos) << text;
  // The labels have to follow the numbers; a degC left in the text would describe Fahrenheit
  // values.
  EXPECT_EQ(text.find("degC"), std::string::npos) << text;
}

// --- Material files -----------------------------------------------------------

const fs::path kMaterialsData = FLIGHTLEAK_MATERIALS_DATA;

// The same material exists twice, as a data file and as defaults in the code. Exact equality keeps
// a run with the file the same as a run without it, so both have to be edited together.
TEST(MaterialFiles, TheDefaultMaterialHoldsTheDefaultInputsBitForBit) {
  const Material m = ReadMaterialFile(kMaterialsData / "default.toml");
  const CalculationInputs defaults = DefaultCalculationInputs();
  EXPECT_EQ(m.density, defaults.meltDensity);
  EXPECT_EQ(m.specificHeat, defaults.specificHeat);
  EXPECT_EQ(m.conductivity, defaults.conductivity);
  EXPECT_EQ(m.viscosity, defaults.viscosity);
  EXPECT_FALSE(m.name.empty());
  EXPECT_FALSE(m.source.empty());
}

TEST(MaterialFiles, WrittenTextReadsBackTheSameMaterial) {
  Material m;
  // The quotes must be escaped in TOML, and the accented letter must pass as UTF-8.
  m.name = "PP \"homo\" \u00E9";
  // A line break inside a text, which a basic TOML string cannot hold unescaped.
  m.source = "line one\nline two";
  // Sixteen digits, more than default stream formatting prints; a writer that rounds fails the
  // exact comparison below.
  m.density = 0.7512345678901234;
  m.conductivity = 4.3e-4;
  m.viscosity = {7.414798098993638,     -0.4840177429671095,    -0.03961342960132829,
                 -0.026787999453628773, 1.6571400260920285e-05, 0.0016467739646156328};
  m.window = ViscosityWindow{200.0, 260.0, 10.0, 1e4};
  const Material back = ParseMaterial(MaterialText(m), "written");
  EXPECT_EQ(back.name, m.name);
  EXPECT_EQ(back.source, m.source);
  EXPECT_EQ(back.density, m.density);
  // Not set above, so it must stay absent after the way through the text and not come back as 0.
  EXPECT_EQ(back.specificHeat, std::nullopt);
  EXPECT_EQ(back.conductivity, m.conductivity);
  EXPECT_EQ(back.viscosity, m.viscosity);
  ASSERT_TRUE(back.window.has_value());
  EXPECT_EQ(back.window->temperatureMin, 200.0);
  EXPECT_EQ(back.window->shearRateMax, 1e4);
}

constexpr char kCoefficients[] =
    "[viscosity]\na0 = 6.83729\na1 = -0.661828\na11 = -0.0158406\na2 = -0.0149381\n"
    "a22 = -0.47079e-6\na12 = 0.11946e-2\n";

TEST(MaterialFiles, PropertiesMayCarryUnits) {
  const Material m = ParseMaterial(std::string("density = \"770 kg/m3\"\nconductivity = "
                                               "\"0.18 W/(m.K)\"\nspecific_heat = 1\n") +
                                       kCoefficients,
                                   "units");
  // Decimal multiples keep their bits here as they do for typed inputs: 770 kg/m3 is the same
  // double as 0.77.
  EXPECT_EQ(m.density, 0.77);
  EXPECT_NEAR(*m.conductivity, 0.18 / 418.68, 1e-18);
  // A bare number is taken to be in the program's unit already.
  EXPECT_EQ(m.specificHeat, 1.0);
  EXPECT_FALSE(m.window.has_value());
}

std::string Repeated(std::string_view text, std::size_t times) {
  std::string out;
  // Reserves the whole length first, as the nesting tests repeat a piece up to 35000 times.
  out.reserve(text.size() * times);
  for (std::size_t k = 0; k < times; ++k) {
    out += text;
  }
  return out;
}

// Each text carries one fault, and the message must contain the given part: the key, the line or
// the rule broken. The deeply nested texts are about 70 kB and more, which is well under the size
// limit of a file, so the nesting needs a limit of its own.
TEST(MaterialFiles, FaultsAreRefusedWithTheirPlace) {
  const struct {
    std::string text;
    const char* expected;  // part of the message
  } cases[] = {
      {"density = 0.77\n", "[viscosity]"},
      {std::string("densty = 0.77\n") + kCoefficients, "unknown key 'densty'"},
      {std::string("density = \"3 kg\"\n") + kCoefficients, "density"},
      {std::string("density = \"0.77\"\nname = 3\n") + kCoefficients, "name must be a text"},
      {"[viscosity]\na0 = 1\na1 = 0\na11 = 0\na2 = 0\na22 = 0\n", "lacks a12"},
      {"[viscosity]\na0 = \"1\"\na1 = 0\na11 = 0\na2 = 0\na22 = 0\na12 = 0\n",
       "a0 must be a number"},
      {std::string(kCoefficients) + "a3 = 1\n", "unknown key 'a3'"},
      {std::string(kCoefficients) + "[window]\ntemperature_C = [250, 150]\nshear_rate_1_s = [1, "
                                    "10]\n",
       "low end"},
      {std::string(kCoefficients) + "[window]\ntemperature_C = [150, 250]\n", "shear_rate_1_s"},
      {std::string(kCoefficients) + "[window]\ntemperature_C = [150, 250]\nshear_rate_1_s = [0, "
                                    "10]\n",
       "above zero"},
      {"density = = 1\n", "test.toml:1"},
      // Numbers that are not finite, named by line and key.
      {std::string("density = nan\n") + kCoefficients, "test.toml:1: density must be a finite"},
      {std::string(kCoefficients) + "[window]\ntemperature_C = [150, inf]\nshear_rate_1_s = [1, "
                                    "10]\n",
       "test.toml:9: temperature_C must be a finite number, not inf"},
      {"[viscosity]\na0 = -inf\na1 = 0\na11 = 0\na2 = 0\na22 = 0\na12 = 0\n",
       "test.toml:2: a0 must be a finite number, not inf"},
      {"[viscosity]\na0 = 1\na1 = 0\na11 = 0\na2 = 0\na22 = 0\na12 = nan\n",
       "a12 must be a finite number, not nan"},
      // Properties no melt can have.
      {std::string("density = -0.5\n") + kCoefficients, "test.toml:1: density: the melt density"},
      {std::string("density = \"-770 kg/m3\"\n") + kCoefficients, "a density must be above zero"},
      {std::string("specific_heat = 0\n") + kCoefficients, "must be above zero"},
      {std::string("conductivity = -0.1\n") + kCoefficients, "cannot be negative"},
      // Nesting far beyond a material file's, refused before the TOML library
      // recurses into it (as deep as this, it overflows the stack).
      {"[" + Repeated("a.", 35000) + "a]\n", "nest more than 16 levels"},
      {Repeated("a.", 35000) + "a = 1\n", "nest more than 16 levels"},
      {"[" + Repeated("1.", 35000) + "1]\n", "nest more than 16 levels"},
      {"[" + Repeated("a . ", 35000) + "a]\n", "nest more than 16 levels"},
      {"[" + Repeated("\"a\".", 35000) + "a]\n", "nest more than 16 levels"},
      {"x = " + Repeated("{a.b = ", 10000) + "1" + Repeated("}", 10000) + "\n",
       "nest more than 16 levels"},
  };
  for (const auto& c : cases) {
    try {
      (void)ParseMaterial(c.text, "test.toml");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const MaterialFileError& error) {
      // Other exception types are not caught here, so an error of the TOML library that slips
      // through unwrapped fails the test as well.
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
          << error.what() << "\nfor: " << c.text;
    }
  }
  // A file that cannot be opened is reported with the same type as one with bad content, so
  // callers need a single handler.
  EXPECT_THROW(ReadMaterialFile(kMaterialsData / "no-such-material.toml"), MaterialFileError);
}

// What nests no deeper than a material file may: decimals, dates, strings and
// comments full of dots and brackets, multi-line arrays.
TEST(MaterialFiles, OrdinaryTomlPassesTheNestingLimit) {
  // Puts dots and brackets far beyond 16 in a string, a literal text and a comment, where they do
  // not nest. A limit that merely counted characters would refuse this.
  const std::string text =
      "name = \"a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r [[[[{{{{\"\n"
      "source = '''" +
      Repeated("x.", 100) + "[[[['''\n" + "# " + Repeated("[a.", 100) + "\n" +
      "density = 7.7e-1\n" + kCoefficients +
      "[window]\ntemperature_C = [\n  150.5,\n  250.25,\n]\n" + "shear_rate_1_s = [1.0, 10.0]\n";
  const Material m = ParseMaterial(text, "ordinary.toml");
  EXPECT_EQ(m.density, 0.77);
  ASSERT_TRUE(m.window.has_value());
  // Comes from the array spread over several lines, with a comma after its last element.
  EXPECT_EQ(m.window->temperatureMax, 250.25);
}

// A material file is opened without blocking and read from a regular file
// only, up to its limit; the message names the file and the reason.
TEST(MaterialFiles, OnlyRegularFilesOfBoundedSizeAreRead) {
  const fs::path folder = testing_files::FreshTestFolder("material-files");
  const fs::path fifo = folder / "melt.fifo";
  // Nothing ever writes to this pipe. A plain open for reading would wait for a writer, so a
  // reader that lost its non-blocking open would hang here and not fail.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Through a link to a device that never ends: the kind of file must be judged at the target, and
  // without that check the reading would go on up to the limit.
  fs::create_symlink("/dev/zero", folder / "zero.toml");
  fs::create_directories(folder / "melts");
  // Valid TOML but for its length: the comment alone is as long as the limit and the coefficients
  // come on top, so the size is the one reason to refuse it.
  testing_files::WriteFile(folder / "big.toml", std::string(kCoefficients) + "# " +
                                                    std::string(kMaxMaterialFileBytes, 'x') + "\n");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"melt.fifo", "is not a regular file (it is a pipe)"},
      {"zero.toml", "is not a regular file (it is a character device)"},
      {"melts", "is not a regular file (it is a folder)"},
      {"big.toml", "is larger than 1 MiB"},
      {"missing.toml", "No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      (void)ReadMaterialFile(folder / c.name);
      ADD_FAILURE() << "read: " << c.name;
    } catch (const MaterialFileError& error) {
      const std::string message = error.what();
      // The full path must be in the message, not just the name inside the folder.
      EXPECT_NE(message.find("the material file " + (folder / c.name).string()), std::string::npos)
          << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
  fs::remove_all(folder);
}

TEST(MaterialFiles, TheMaterialFillsOnlyTheInputsNotTyped) {
  Material m;
  // Sets a density and leaves the specific heat and the conductivity absent, to tell a property
  // the material has from one it lacks.
  m.density = 0.9;
  m.viscosity.a0 = 5.0;
  RunRequest request = DefaultRunRequest();
  TypedInputs typed{};
  typed[FieldOf("a0")] = true;
  ApplyMaterial(request, m, typed);
  EXPECT_EQ(request.inputValues[FieldOf("melt-density")], 0.9);
  // The typed input is left without a value, so that its text stays the source of the number and
  // the material's 5.0 is not used.
  EXPECT_EQ(request.inputValues[FieldOf("a0")], std::nullopt);
  // The six coefficients belong together: a1 was not set above and still arrives as its 0.0, while
  // an absent property such as the specific heat leaves the input alone.
  EXPECT_EQ(request.inputValues[FieldOf("a1")], 0.0);
  EXPECT_EQ(request.inputValues[FieldOf("specific-heat")], std::nullopt);
  // The clearance is not a property of the material, so it must stay untouched although it was not
  // typed.
  EXPECT_EQ(request.inputValues[FieldOf("clearance")], std::nullopt);
}

// --- A request from the options of a front end ---------------------------------

// A material file of its own for each test, with a window.
class PrepareRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X in place, so the string has to be modifiable
    // and is copied to folder_ afterwards.
    std::string name = (fs::temp_directory_path() / "flightleak-request-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    folder_ = name;
    material_ = (folder_ / "melt.toml").string();
    // The stream is a temporary, which is flushed and closed at the end of this statement, so the
    // file is complete before a test reads it.
    std::ofstream(material_)
        << "density = 0.9\n"
        << kCoefficients << "[window]\ntemperature_C = [150, 250]\nshear_rate_1_s = [1, 1000]\n";
  }
  // Runs after a failed assertion in the test body too, so the folder does not stay behind.
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::string material_;
};

TEST_F(PrepareRequestTest, TypedInputsWinOverTheMaterialWhichFillsTheRest) {
  // Combines the sources in one request: a text with a unit, a number already read, a text without
  // a unit, the material, and defaults for the rest. Each later check shows which source won for
  // one input.
  RequestOptions options;
  options.typed[FieldOf("clearance")] = true;
  // Comma and unit together: 0,2 mm is 0.02 cm, so the separator must reach the reader of units as
  // well.
  options.inputTexts[FieldOf("clearance")] = "0,2 mm";
  options.decimalSeparator = ',';
  options.typed[FieldOf("a0")] = true;
  // Comes as a number without a text, and must win over the a0 of 6.83729 in the material file.
  options.inputValues[FieldOf("a0")] = 5.5;
  options.typed[FieldOf("melt-density")] = true;
  options.inputTexts[FieldOf("melt-density")] = "0,8";  // no unit: the program's
  options.material = material_;
  options.unitsName = "si";
  options.maxMarches = 30;
  // Written in a unit other than the program's: 32 degF must arrive in the checks as 0 degC.
  options.maxMeltTempText = "32 degF";
  const PreparedRequest prepared = PrepareRequest(options);
  ASSERT_FALSE(prepared.refusal) << prepared.refusal->message;
  const RunRequest& r = prepared.request;
  EXPECT_EQ(r.decimalSeparator, ',');
  EXPECT_EQ(r.inputTexts[FieldOf("clearance")], "0,2 mm");
  EXPECT_DOUBLE_EQ(*r.inputValues[FieldOf("clearance")], 0.02);
  EXPECT_EQ(r.inputValues[FieldOf("a0")], 5.5);
  // Every text is read to its number once, here, and kept for the JSON.
  EXPECT_EQ(r.inputTexts[FieldOf("melt-density")], "0,8");
  EXPECT_EQ(r.inputValues[FieldOf("melt-density")], 0.8);
  EXPECT_EQ(r.inputValues[FieldOf("a1")], -0.661828);        // the material's
  // Falls through two steps: it was not typed, and the material has no specific heat.
  EXPECT_EQ(r.inputValues[FieldOf("specific-heat")], 0.62);  // not in it: the default
  // A default is stored as the user would have typed it, with the comma, because text and
  // separator are kept together in the request.
  EXPECT_EQ(r.inputTexts[FieldOf("barrel-temp")],
            DefaultText(kInputFields[FieldOf("barrel-temp")], ','));
  EXPECT_EQ(r.inputValues[FieldOf("barrel-temp")], 180.0);
  EXPECT_EQ(r.maxMarches, 30);
  EXPECT_EQ(prepared.units, UnitSystem::SI);
  // The same number goes to two places, the run that stops at it and the check that reports on it.
  EXPECT_EQ(prepared.checks.marchLimit, 30);
  EXPECT_DOUBLE_EQ(*prepared.checks.maxMeltTemp, 0.0);
  // The file's window passes on to the checks, which need it to judge whether a run leaves the
  // range of the viscosity data.
  ASSERT_TRUE(prepared.checks.viscosityWindow);
  EXPECT_EQ(prepared.checks.viscosityWindow->shearRateMax, 1000.0);
  ASSERT_TRUE(prepared.material);
  EXPECT_EQ(prepared.material->density, 0.9);

  // The text "32 degF" is still set, so the 250 below shows which of the two is preferred.
  options.maxMeltTemp = 250.0;  // a number already read wins over the text
  EXPECT_EQ(PrepareRequest(options).checks.maxMeltTemp, 250.0);
}

// The parts are read in order: the first fault is the one refused, and what
// was read before it is kept. The texts not read by then hold their plain
// numbers, for the JSON of the rejected run; a text with a unit has none.
TEST_F(PrepareRequestTest, RefusalsNameTheFirstPartAtFault) {
  const struct {
    const char* name;
    bool missingMaterial;
    const char* clearance;  // typed text, or nullptr
    const char* limit;      // typed text, or nullptr
    RefusedPart part;
    const char* message;                   // part of it
    // Absent where the text has a unit that was not converted before the refusal; "0.02" keeps its
    // value even though the material failed first.
    std::optional<double> clearanceValue;  // in the refused request
  } cases[] = {
      {"MissingMaterial", true, "0.2 bar", "hot", RefusedPart::Material, "no-such-melt",
       std::nullopt},
      {"WrongDimension", false, "0.2 bar", "hot", RefusedPart::InputUnit, "length", std::nullopt},
      {"UnknownUnit", false, "0.2 blorps", nullptr, RefusedPart::InputUnit, "blorps", std::nullopt},
      {"PlainNumber", true, "0.02", nullptr, RefusedPart::Material, "no-such-melt", 0.02},
      {"LimitNotATemperature", false, "0.2 mm", "300 bar", RefusedPart::MaxMeltTemp,
       "max_melt_temp", 0.02},
  };
  for (const auto& c : cases) {
    RequestOptions options;
    // The first row also has a bad clearance and a bad limit, so it proves that the material is
    // read before both of them.
    options.material = c.missingMaterial ? std::string("no-such-melt") : material_;
    if (c.clearance != nullptr) {
      options.typed[FieldOf("clearance")] = true;
      options.inputTexts[FieldOf("clearance")] = c.clearance;
    }
    if (c.limit != nullptr) {
      options.maxMeltTempText = c.limit;
    }
    // The front end chooses how the limit is called, and the refusal must use that name.
    options.maxMeltTempName = "max_melt_temp";
    const PreparedRequest prepared = PrepareRequest(options);
    ASSERT_TRUE(prepared.refusal) << c.name;
    EXPECT_EQ(prepared.refusal->part, c.part) << c.name;
    EXPECT_NE(prepared.refusal->message.find(c.message), std::string::npos)
        << c.name << ": " << prepared.refusal->message;
    // A material that was read before the fault stays in the result, although the request as a
    // whole is refused.
    EXPECT_EQ(prepared.material.has_value(), !c.missingMaterial) << c.name;
    const std::optional<double>& clearance = prepared.request.inputValues[FieldOf("clearance")];
    ASSERT_EQ(clearance.has_value(), c.clearanceValue.has_value()) << c.name;
    if (c.clearanceValue) {
      EXPECT_DOUBLE_EQ(*clearance, *c.clearanceValue) << c.name;
    }
    // An input nobody typed has its default number even in a refused request.
    EXPECT_EQ(prepared.request.inputValues[FieldOf("barrel-temp")], 180.0) << c.name;
  }
}

// --- The fit ------------------------------------------------------------------

std::vector<ViscosityPoint> PointsOf(const ViscosityCoefficients& c,
                                     const std::vector<double>& temperatures,
                                     const std::vector<double>& shearRates) {
  std::vector<ViscosityPoint> points;
  for (const double T : temperatures) {
    for (const double g : shearRates) {
      // The viscosity comes from the model itself, so a fit has an exact answer to find. Mind the
      // order: a point holds temperature before shear rate, while ViscosityModel takes the shear
      // rate first. The last number is the weight, equal for all points.
      points.push_back({T, g, ViscosityModel(c.a0, c.a1, c.a11, c.a2, c.a22, c.a12, g, T), 1.0});
    }
  }
  return points;
}

// Six temperatures and nine shear rates give 54 points, far more than the six unknown
// coefficients.
const std::vector<double> kTemperatures = {150, 170, 190, 210, 230, 250};
// Steps of about a factor of three, so the points are nearly evenly spread in the logarithm of the
// shear rate.
const std::vector<double> kShearRates = {1, 3, 10, 30, 100, 300, 1000, 3000, 10000};

// Scaled by each coefficient, since they differ by orders of magnitude, from 6.8 for a0 to 4.7e-7
// for a22. A wanted value of 0 leaves no tolerance and asks for an exact 0.
void ExpectRelativelyNear(const ViscosityCoefficients& got, const ViscosityCoefficients& want,
                          double relative) {
  EXPECT_NEAR(got.a0, want.a0, relative * std::fabs(want.a0));
  EXPECT_NEAR(got.a1, want.a1, relative * std::fabs(want.a1));
  EXPECT_NEAR(got.a11, want.a11, relative * std::fabs(want.a11));
  EXPECT_NEAR(got.a2, want.a2, relative * std::fabs(want.a2));
  EXPECT_NEAR(got.a22, want.a22, relative * std::fabs(want.a22));
  EXPECT_NEAR(got.a12, want.a12, relative * std::fabs(want.a12));
}

TEST(Fit, RecoversTheDefaultCoefficientsFromTheirOwnPoints) {
  const ViscosityCoefficients defaults = DefaultCalculationInputs().viscosity;
  const ViscosityFit fit = FitViscosityModel(PointsOf(defaults, kTemperatures, kShearRates));
  ExpectRelativelyNear(fit.coefficients, defaults, 1e-9);
  EXPECT_LT(fit.maxRelativeError, 1e-12);
  // A root mean square cannot exceed the largest error; if it does, one of the two is summed
  // wrongly.
  EXPECT_LE(fit.rmsRelativeError, fit.maxRelativeError);
  EXPECT_TRUE(fit.notes.empty());
  EXPECT_TRUE(fit.warnings.empty()) << fit.warnings.front();
  EXPECT_EQ(fit.points, kTemperatures.size() * kShearRates.size());
  // The window reported is the extent of the points given, here 150 to 250 degC and 1 to 10000
  // 1/s.
  EXPECT_EQ(fit.window.temperatureMin, 150.0);
  EXPECT_EQ(fit.window.shearRateMax, 10000.0);
}

// A power law is linear in temperature and in the logarithm of the shear rate, so the model can
// hold it without any error. That lets the expected coefficients be written down directly from m,
// n, b and t0.
TEST(Fit, RecoversAPowerLawExactly) {
  // eta = m exp(-b (T - t0)) g^(n-1) in Pa.s with T in K.
  const ModelParameters p = ParseModelParameters("m=5000, n=0.35, b=0.02, t0=473.15",
                                                 ModelParameterNames(ViscosityModelKind::PowerLaw));
  const ViscosityFit fit = FitViscosityModel(
      SampleModel(ViscosityModelKind::PowerLaw, p, ViscosityWindow{180.0, 240.0, 10.0, 1000.0}));
  const ViscosityCoefficients& c = fit.coefficients;
  // The model counts in degC and gf.s/cm2: at 0 degC the distance to t0 is 473.15 - 273.15 = 200
  // K, which adds 0.02 * 200 = 4 to the logarithm, and 98.0665 converts from Pa.s.
  EXPECT_NEAR(c.a0, std::log(5000.0 / 98.0665) + 0.02 * 200.0, 1e-12);
  // The slope against the logarithm of the shear rate is n - 1 = 0.35 - 1.
  EXPECT_NEAR(c.a1, -0.65, 1e-13);
  EXPECT_NEAR(c.a2, -0.02, 1e-14);
  // The curved and mixed terms must vanish, as a power law has none; what is left is rounding.
  EXPECT_NEAR(c.a11, 0.0, 1e-14);
  EXPECT_NEAR(c.a22, 0.0, 1e-15);
  EXPECT_NEAR(c.a12, 0.0, 1e-15);
  EXPECT_LT(fit.maxRelativeError, 1e-12);
}

// The Cross-WLF curve is not of the fitted form, so an error must remain. The test asks that it be
// reported, that it stay below 15%, and that the report hold between the sampled points too.
TEST(Fit, CrossWlfMaterialWithinTheErrorItReports) {
  const ViscosityModelKind kind = ViscosityModelKind::CrossWlf;
  const ModelParameters p = ParseModelParameters(
      "n=0.2656,tau=27237,d1=1.56e15,d2=263.15,d3=0,a1=34.6,a2=51.6", ModelParameterNames(kind));
  const ViscosityWindow window{200.0, 260.0, 10.0, 10000.0};
  const ViscosityFit fit = FitViscosityModel(SampleModel(kind, p, window));
  EXPECT_GT(fit.maxRelativeError, 0.0);
  EXPECT_LT(fit.maxRelativeError, 0.15);
  EXPECT_LT(fit.rmsRelativeError, fit.maxRelativeError);
  // Between the sampled points too, the model stays within the reported error
  // (with a margin for the points between the grid lines).
  const ViscosityCoefficients& c = fit.coefficients;
  // Brings the fitted viscosity from gf.s/cm2 to the Pa.s of the reference model.
  const double pascalSeconds = 98.0665;
  for (double T = 203.0; T < 260.0; T += 7.0) {
    // Starting at 13 and growing by 2.9 gives 13, 37.7, 109 and so on up to about 7700, which
    // stays inside the window.
    for (double g = 13.0; g < 10000.0; g *= 2.9) {
      const double model = ModelViscosityPaS(kind, p, T, g);
      const double fitted =
          pascalSeconds * ViscosityModel(c.a0, c.a1, c.a11, c.a2, c.a22, c.a12, g, T);
      // A relative error, so that the thin melt at high shear rates counts as much as the thick
      // one at low rates.
      EXPECT_LE(std::fabs(fitted / model - 1.0), 1.2 * fit.maxRelativeError)
          << T << " degC, " << g << " 1/s";
    }
  }
}

// The temperature dependence can be given by e or by the pair c1 and c2. Both must lead to a fit
// with plausible signs, and a parameter list with neither must be refused.
TEST(Fit, CarreauYasudaWithEitherShift) {
  const ViscosityModelKind kind = ViscosityModelKind::CarreauYasuda;
  for (const char* text : {"eta0=2000,lambda=0.05,a=0.8,n=0.3,e=40000,tref=493.15",
                           "eta0=2000,lambda=0.05,a=0.8,n=0.3,c1=4.5,c2=300,tref=493.15"}) {
    const ViscosityFit fit = FitViscosityModel(SampleModel(
        kind, ParseModelParameters(text, ModelParameterNames(kind)), {200.0, 260.0, 1.0, 1000.0}));
    EXPECT_LT(fit.maxRelativeError, 0.2) << text;
    // In the power law above a1 is n - 1, so a value of -1 or less would mean a flow index of 0 or
    // below.
    EXPECT_GT(fit.coefficients.a1, -1.0) << text;
    // The melt must get thinner as it gets hotter.
    EXPECT_LT(fit.coefficients.a2, 0.0) << text;
  }
  EXPECT_THROW(SampleModel(kind,
                           ParseModelParameters("eta0=2000,lambda=0.05,a=0.8,n=0.3,tref=493.15",
                                                ModelParameterNames(kind)),
                           {200.0, 260.0, 1.0, 1000.0}),
               FitError);
}

TEST(Fit, TwoTemperaturesFixA22AtZeroAndSaySo) {
  ViscosityCoefficients linear = DefaultCalculationInputs().viscosity;
  // Two temperatures show a slope but no curvature, so the points are made without the quadratic
  // term; otherwise the other coefficients could not be recovered.
  linear.a22 = 0.0;
  const ViscosityFit fit = FitViscosityModel(PointsOf(linear, {180, 220}, kShearRates));
  // An exact zero, not a small number left by the solution: the term is taken out of the fit.
  EXPECT_EQ(fit.coefficients.a22, 0.0);
  ExpectRelativelyNear(fit.coefficients, linear, 1e-9);
  // The user must learn that a coefficient was fixed and not determined, so exactly one note is
  // expected.
  ASSERT_EQ(fit.notes.size(), 1u);
  EXPECT_NE(fit.notes[0].find("A22"), std::string::npos);
}

// Three temperatures and three shear rates, but only five points.
std::vector<ViscosityPoint> FivePoints(const ViscosityCoefficients& c) {
  std::vector<ViscosityPoint> points;
  // Chosen to pass the separate counts: temperatures 150, 200 and 250 and shear rates 10, 100 and
  // 1000 are three each. What is missing is a sixth point for six coefficients.
  for (const auto& [T, g] : std::vector<std::pair<double, double>>{
           {150, 10}, {150, 100}, {200, 1000}, {250, 10}, {250, 1000}}) {
    // One temperature and one shear rate make a single point, which front() takes.
    points.push_back(PointsOf(c, {T}, {g}).front());
  }
  return points;
}

// Covers two kinds of refusal: sets of points that are valid but too poor to fix the coefficients,
// and single points with a value outside its range. The message names the reason, and it counts
// points from 1.
TEST(Fit, PointsThatCannotDetermineTheCoefficientsAreRefused) {
  const ViscosityCoefficients c = DefaultCalculationInputs().viscosity;
  const struct {
    const char* name;
    std::vector<ViscosityPoint> points;
    const char* reason;
  } cases[] = {
      {"one temperature", PointsOf(c, {200}, kShearRates), "one temperature"},
      {"two shear rates", PointsOf(c, kTemperatures, {10, 100}), "three shear rates"},
      {"one shear rate", PointsOf(c, kTemperatures, {100}), "three shear rates"},
      {"five points at three temperatures", FivePoints(c), "5 points cannot determine 6"},
      {"no points", {}, "no points"},
      {"zero viscosity", {{200, 10, 0.0, 1}}, "point 1"},
      {"negative shear rate", {{200, -10, 1.0, 1}}, "point 1"},
      {"zero weight", {{200, 10, 1.0, 0}}, "point 1"},
  };
  for (const auto& k : cases) {
    try {
      (void)FitViscosityModel(k.points);
      ADD_FAILURE() << k.name << " accepted";
    } catch (const FitError& error) {
      // The reason is compared and not just the type, because another rule might refuse the same
      // points first.
      EXPECT_NE(std::string(error.what()).find(k.reason), std::string::npos)
          << k.name << ": " << error.what();
    }
  }
}

TEST(Fit, WarnsWhereTheModelLeavesPhysicalBehaviour) {
  ViscosityCoefficients dilatant = DefaultCalculationInputs().viscosity;
  // The points come from the altered model itself, so the fit reproduces them well and the warning
  // is about the behaviour, not about a poor fit.
  dilatant.a1 = 0.5;  // flow index above 1
  ViscosityCoefficients rising = DefaultCalculationInputs().viscosity;
  rising.a2 = 0.05;  // viscosity rising with temperature
  const std::vector<std::pair<ViscosityCoefficients, const char*>> cases = {
      {dilatant, "flow index"}, {rising, "rises with temperature"}};
  for (const auto& [coefficients, expected] : cases) {
    const ViscosityFit fit = FitViscosityModel(PointsOf(coefficients, kTemperatures, kShearRates));
    // Exactly one: the flow index warning must not bring the temperature warning with it, nor the
    // other way round.
    ASSERT_EQ(fit.warnings.size(), 1u) << expected;
    EXPECT_NE(fit.warnings[0].find(expected), std::string::npos) << fit.warnings[0];
  }
}

// The flow index of a fit carries rounding: a Newtonian melt (n = 1) is inside
// (0, 1], n = 0 is not.
TEST(Fit, FlowIndexWarningAtTheEndsOfItsInterval) {
  // The same window for all rows, so the flow index n is the only thing that differs between the
  // fits.
  const ViscosityWindow window{150.0, 250.0, 1.0, 1000.0};
  const struct {
    double n;
    // The value 1e-3 must pass and 0 must not, so whatever margin is allowed for rounding has to
    // be smaller than 1e-3 at the lower end.
    bool warned;
  } cases[] = {{1.0, false}, {0.5, false}, {1e-3, false}, {0.0, true}, {1.2, true}, {-0.1, true}};
  for (const auto& c : cases) {
    // Given as numbers directly; the parser of parameter lists has its own test below.
    const ModelParameters p{{"m", 1000.0}, {"n", c.n}, {"b", 0.01}, {"t0", 473.15}};
    const ViscosityFit fit =
        FitViscosityModel(SampleModel(ViscosityModelKind::PowerLaw, p, window));
    bool warned = false;
    for (const std::string& w : fit.warnings) {
      // Looks for this one kind of warning and ignores others that a fit may carry.
      warned = warned || w.find("flow index") != std::string::npos;
    }
    EXPECT_EQ(warned, c.warned) << "n = " << c.n;
  }
}

TEST(Fit, TemperaturesAtOrBelowAbsoluteZeroAreRefused) {
  // The column is in kelvin while the message speaks in degC, so the conversion is part of what is
  // checked: -100 K is shown as -373.15 degC.
  const std::string header = "temperature_K,shear_rate_1_s,viscosity_Pa_s\n";
  // The temperature as given, with the digits that tell it from the limit.
  const struct {
    const char* line;
    const char* shown;
  } refused[] = {{"-100,10,1000\n", "-373.15 degC is at or below absolute zero"},
                 {"0,10,1000\n", "-273.15 degC is at or below absolute zero"}};
  for (const auto& [line, shown] : refused) {
    try {
      (void)ParseViscosityPoints(header + "300,10,1000\n" + line, "points.csv");
      ADD_FAILURE() << "accepted: " << line;
    } catch (const FitError& error) {
      EXPECT_NE(std::string(error.what()).find("points.csv:3"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(shown), std::string::npos) << error.what();
    }
  }
  std::vector<ViscosityPoint> points =
      PointsOf(DefaultCalculationInputs().viscosity, kTemperatures, kShearRates);
  // One point of an otherwise complete set, so the fit has no other ground to refuse it. Points
  // given directly bypass the CSV reader, and the fit must check them itself.
  points[4].temperature = -300.0;
  EXPECT_THROW(FitViscosityModel(points), FitError);
  const ModelParameters p{{"m", 1000.0}, {"n", 0.5}, {"b", 0.01}, {"t0", 473.15}};
  // The third way in: here the low end of the window is below absolute zero and must be refused
  // before the model is sampled.
  EXPECT_THROW(SampleModel(ViscosityModelKind::PowerLaw, p, {-300.0, 200.0, 1.0, 10.0}), FitError);
}

TEST(Fit, PointsFromCsvInTheirOwnUnits) {
  // Columns are found by name, in any order, and converted by the unit in it: 600 per minute is 10
  // 1/s, 473.15 K is 200 degC, and 98066.5 mPa.s is 98.0665 Pa.s or 1 gf.s/cm2. The text also has
  // a comment before the header, Windows line ends, blanks around the names and an empty line,
  // none of which may become a point.
  const std::vector<ViscosityPoint> points = ParseViscosityPoints(
      "# capillary rheometer\r\n"
      "shear_rate_1_min, temperature_K ,viscosity_mPa_s,weight\r\n"
      "600,473.15,98066.5,2\r\n"
      "\r\n"
      "60, 493.15, 980665, 1\r\n",
      "points.csv");
  // Stops on a wrong count, because the points are accessed by index below.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].temperature, 200.0);
  EXPECT_EQ(points[0].shearRate, 10.0);
  EXPECT_DOUBLE_EQ(points[0].viscosity, 1.0);
  // The weight has no unit and must be taken from its own column, not left at a default.
  EXPECT_EQ(points[0].weight, 2.0);
  EXPECT_EQ(points[1].temperature, 220.0);
  EXPECT_DOUBLE_EQ(points[1].viscosity, 10.0);

  // A UTF-8 byte-order mark, as spreadsheet programs save one, is not part
  // of the first column's name.
  const std::vector<ViscosityPoint> marked = ParseViscosityPoints(
      "\xEF\xBB\xBFtemperature_C,shear_rate_1_s,viscosity_gf_s_cm2\n200,10,1.5\n", "points.csv");
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(marked[0].temperature, 200.0);
  // Already in the program's unit, so it must come through without a conversion.
  EXPECT_EQ(marked[0].viscosity, 1.5);

  // About a million digits ending in a letter: no number, and too long to be repeated whole in the
  // message.
  const std::string hugeValue = std::string(1 << 20, '9') + "x";
  const struct {
    std::string text;
    const char* expected;
  } faults[] = {
      {"temperature_C,shear_rate_1_s\n200,10\n", "viscosity column"},
      {"temperature_C,shear_rate_1_s,viscosity_Pa\n", "unknown column 'viscosity_Pa'"},
      {"temperature_C,temperature_K,shear_rate_1_s,viscosity_Pa_s\n", "two columns"},
      {"temperature_C,shear_rate_1_s,viscosity_Pa_s\n200,10\n", "points.csv:2"},
      {"temperature_C,shear_rate_1_s,viscosity_Pa_s\n200,10,1e3x\n", "'1e3x' is not a number"},
      {"", "no header"},
      {"temperature_C,shear_rate_1_s,viscosity_Pa_s\n200,10," + hugeValue + "\n",
       "more bytes)' is not a number"},
  };
  // The cases range from a missing header to a bad cell, and all of them must end in FitError with
  // the cause in the text.
  for (const auto& f : faults) {
    try {
      (void)ParseViscosityPoints(f.text, "points.csv");
      ADD_FAILURE() << "accepted: " << f.text;
    } catch (const FitError& error) {
      EXPECT_NE(std::string(error.what()).find(f.expected), std::string::npos) << error.what();
    }
  }
}

TEST(Fit, ModelParameterLists) {
  const std::vector<std::string>& names = ModelParameterNames(ViscosityModelKind::PowerLaw);
  // Blanks around the names and the numbers are ignored, and a list may be incomplete: b and t0
  // are absent here without an error.
  EXPECT_EQ(ParseModelParameters(" m = 5000 ,n=0.35", names),
            (ModelParameters{{"m", 5000.0}, {"n", 0.35}}));
  // In turn a name given twice, one the model does not have, a name without a value, a value that
  // is no number, and one too large for a double.
  for (const char* bad : {"m=1,m=2", "q=1", "m", "m=abc", "m=1e400"}) {
    EXPECT_THROW(ParseModelParameters(bad, names), FitError) << bad;
  }
  // Completeness is checked when the model is evaluated: with m alone the power law lacks its
  // other parameters and must refuse, not take them as 0.
  EXPECT_THROW(ModelViscosityPaS(ViscosityModelKind::PowerLaw, {{"m", 1.0}}, 200.0, 10.0),
               FitError);
}

}  // namespace
