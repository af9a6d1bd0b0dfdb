// Conversion of the input texts into numbers, the reading of the sixteen
// inputs and the clipping of the results file name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "TestLocale.h"
#include "base/InputReading.h"
#include "solver/CalculationState.h"

namespace {

using flightleak::CalculationState;
using flightleak::kInputCount;
using flightleak::ParseNumberText;

// Drives the way from typed text to stored number from the bottom up: a table of texts runs
// through ParseNumberText, whole sets of sixteen texts run through ReadInputs into a
// CalculationState, and the separator lookup and the file name clipping have tables of their own.
// DefaultTexts, InputFields and kDefaultValues are parallel arrays, so index k must mean the same
// input in all three. States are filled with a sentinel before a reading, which shows afterwards
// which fields were written. The locale test changes the environment of the whole process and
// leaves LC_ALL set to "C".
struct ConversionCase {
  std::string text;
  char separator;
  std::optional<double> value;  // nullopt: the text is rejected
};

// Keeps a rejected text apart from one that reads as zero: "." gives 0.0, while "+" gives no value
// at all.
constexpr std::nullopt_t kRejected = std::nullopt;
// The edge of the range check: the text ending in 157E308 rounds to this value, the one ending in
// 159E308 rounds past it and must be rejected.
constexpr double kLargest = std::numeric_limits<double>::max();
// About 4.94E-324, so the text "4.9E-324" in the table rounds to it and not to zero.
constexpr double kSmallestDenormal = std::numeric_limits<double>::denorm_min();

// The values are C++ literals, so the compiler's own conversion is the reference. A new row needs
// the separator it is read under, since the same text can pass under one and fail under the other:
// "15,5" is 15.5 with a comma and rejected with a point.
const ConversionCase kConversions[] = {
    // The default texts of the window.
    {"15.0", '.', 15.0},
    {"0.01", '.', 0.01},
    {"1.43", '.', 1.43},
    {"80.0", '.', 80.0},
    {"0.0", '.', 0.0},
    {"150.0", '.', 150.0},
    {"180.0", '.', 180.0},
    {"0.77", '.', 0.77},
    {"0.62", '.', 0.62},
    {"0.00043", '.', 0.00043},
    {"6.83729", '.', 6.83729},
    {"-0.661828", '.', -0.661828},
    {"-0.0158406", '.', -0.0158406},
    {"-0.0149381", '.', -0.0149381},
    {"-0.47079E-6", '.', -0.47079e-6},
    {"0.11946E-2", '.', 0.11946e-2},
    // Blanks around the number, and nothing else.
    {"   15.0   ", '.', 15.0},
    {" -2", '.', -2.0},
    {"15.0 cm", '.', kRejected},
    {"15 .0", '.', kRejected},
    {"1 000", '.', kRejected},
    {"1,000.0", '.', kRejected},
    {"15..0", '.', kRejected},
    {"15.0.", '.', kRejected},
    {"\t15.0", '.', kRejected},
    {"15.0\t", '.', kRejected},
    {"15.0\n", '.', kRejected},
    {"- 15", '.', kRejected},
    {"--15", '.', kRejected},
    {"+-15", '.', kRejected},
    // Sign, digits, separator.
    {"+1000", '.', 1000.0},
    {"-1000", '.', -1000.0},
    {"007.50", '.', 7.5},
    {"5.", '.', 5.0},
    {".5", '.', 0.5},
    {"-.5", '.', -0.5},
    {".", '.', 0.0},
    {"+", '.', kRejected},
    {"-", '.', kRejected},
    {"", '.', kRejected},
    {"   ", '.', kRejected},
    // Exponent.
    {"1e3", '.', 1000.0},
    {"1E3", '.', 1000.0},
    {"1E+3", '.', 1000.0},
    {"1e-3", '.', 0.001},
    {"2.5E0003", '.', 2500.0},
    {"5E", '.', 5.0},
    {"5e+", '.', 5.0},
    {"5E-", '.', 5.0},
    {".E3", '.', 0.0},
    {"E3", '.', kRejected},
    {"e", '.', kRejected},
    {"1E3.5", '.', kRejected},
    {"1E 3", '.', kRejected},
    {"1E3 ", '.', 1000.0},
    {"1EE3", '.', kRejected},
    {"1D3", '.', kRejected},
    // Texts that other number readers take.
    {"inf", '.', kRejected},
    {"NaN", '.', kRejected},
    {"0x10", '.', kRejected},
    {"1_000", '.', kRejected},
    // Range: too large is rejected, too small becomes zero or a denormal.
    {"1E308", '.', 1e308},
    {"1.7976931348623157E308", '.', kLargest},
    {"-1.7976931348623157E308", '.', -kLargest},
    {"1.7976931348623159E308", '.', kRejected},
    {"1.8E308", '.', kRejected},
    {"-1E309", '.', kRejected},
    {"1E400", '.', kRejected},
    {"1E-400", '.', 0.0},
    {"-1E-400", '.', 0.0},
    {"4.9E-324", '.', kSmallestDenormal},
    {"1E-310", '.', 1e-310},
    {"2.2250738585072014E-308", '.', std::numeric_limits<double>::min()},
    // The exponent's digits are read only while it is below 500.
    {"1E499", '.', kRejected},
    {"1E-499", '.', 0.0},
    {"1E-4999", '.', 0.0},
    {"1E-5000", '.', kRejected},
    {"0E5000", '.', kRejected},
    {"1E0000000000003", '.', 1000.0},
    // Many digits before the exponent pulls them back into range.
    {"1" + std::string(400, '0') + "E-400", '.', 1.0},
    {"0." + std::string(400, '0') + "25E401", '.', 2.5},
    {std::string(400, '9') + ".0", '.', kRejected},
    // The decimal separator is a parameter.
    {"15,5", ',', 15.5},
    {"15.5", ',', kRejected},
    {"-0,47079E-6", ',', -0.47079e-6},
    {"1,000.0", ',', kRejected},
    {"1,000,0", ',', kRejected},
    {"1E3", ',', 1000.0},
    {",", ',', 0.0},
    {"15,5", '.', kRejected},
};

// The comparison is exact, not within a tolerance: a result one last digit off the literal fails.
// The sign of a zero is not seen by it, as -0.0 equals 0.0.
TEST(ParseNumberText, ConvertsOrRejectsEveryText) {
  for (const ConversionCase& c : kConversions) {
    // Some texts are over 400 characters long; 60 are enough to find the row after a failure.
    const std::string shown =
        "text \"" + c.text.substr(0, 60) + "\" separator '" + c.separator + "'";
    const std::optional<double> value = ParseNumberText(c.text, c.separator);
    if (!c.value) {
      EXPECT_FALSE(value.has_value()) << shown << " gave " << value.value_or(0.0);
      continue;
    }
    // Has to stop the test here, because the next line dereferences the value.
    ASSERT_TRUE(value.has_value()) << shown << " was rejected";
    EXPECT_EQ(*value, *c.value) << shown;
  }
}

// An equality alone would not say which kind of number came back. 1E-310 lies below the smallest
// normal double, about 2.2E-308, so it must stay subnormal and not be flushed to zero, while
// -1E-400 is too small even for that.
TEST(ParseNumberText, TinyValuesKeepTheirClass) {
  const std::optional<double> denormal = ParseNumberText("1E-310");
  ASSERT_TRUE(denormal.has_value());
  EXPECT_EQ(std::fpclassify(*denormal), FP_SUBNORMAL);
  const std::optional<double> zero = ParseNumberText("-1E-400");
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(std::fpclassify(*zero), FP_ZERO);
}

// ---------------------------------------------------------------------------
// ReadInputs

std::array<std::string, kInputCount> DefaultTexts() {
  // The first ten are the dimensions, running conditions and melt properties, the last six the
  // viscosity coefficients. A22 stands at index 14, before A12 at index 15, which is easily
  // swapped by mistake.
  return {"15.0",       "0.01",       "1.43",        "80.0",      "0.0",     "150.0",
          "180.0",      "0.77",       "0.62",        "0.00043",   "6.83729", "-0.661828",
          "-0.0158406", "-0.0149381", "-0.47079E-6", "0.11946E-2"};
}

// The sixteen fields in the order of reading.
std::array<double*, kInputCount> InputFields(CalculationState& s) {
  // The pointers lead into the caller's state and are valid for as long as it lives. Writing
  // through them is how the sentinels get in, reading through them is how results are checked.
  return {&s.BarrelDiameter,
          &s.Clearance,
          &s.FlightWidth,
          &s.ScrewSpeed,
          &s.BackPressure,
          &s.MeltTemp,
          &s.BarrelTemp,
          &s.MeltDensity,
          &s.SpecificHeat,
          &s.Conductivity,
          &s.A0,
          &s.A1,
          &s.A11,
          &s.A2,
          &s.A22,
          &s.A12};
}

// Written out as numbers and not parsed from DefaultTexts, so that a fault in the parser cannot
// appear on both sides of a comparison.
const std::array<double, kInputCount> kDefaultValues{
    15.0, 0.01,    1.43,    80.0,      0.0,        150.0,      180.0,       0.77,
    0.62, 0.00043, 6.83729, -0.661828, -0.0158406, -0.0149381, -0.47079e-6, 0.11946e-2};

// Equal to none of the default values, so a field that still holds it was not written by the
// reading.
constexpr double kUntouched = -12345.678;

// Fills the sixteen input fields and leaves InputOk alone. A test that wants to see the flag
// change first sets it to the opposite of what it expects.
std::unique_ptr<CalculationState> StateWithSentinels() {
  auto s = std::make_unique<CalculationState>();
  for (double* field : InputFields(*s)) {
    *field = kUntouched;
  }
  return s;
}

TEST(ReadInputs, DefaultTextsFillEveryFieldInOrder) {
  auto s = StateWithSentinels();
  // Starts from the failure value, so that the 1 checked below can only come from ReadInputs.
  s->InputOk = 0;
  flightleak::ReadInputs(*s, DefaultTexts());
  EXPECT_EQ(s->InputOk, 1);
  const auto fields = InputFields(*s);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    // The messages count inputs from 1, the arrays from 0: "input 7" is index 6, the barrel
    // temperature.
    EXPECT_EQ(*fields[k], kDefaultValues[k]) << "input " << k + 1;
  }
}

// Ties the table kInputFields to the texts used here. Indices 0 to 9 must be editable and the
// coefficients at 10 to 15 must not be, so inserting an input moves the limit of 10 as well.
TEST(ReadInputs, WindowTableHoldsTheDefaultTexts) {
  const auto texts = DefaultTexts();
  for (std::size_t k = 0; k < flightleak::kInputFields.size(); ++k) {
    EXPECT_EQ(flightleak::kInputFields[k].defaultText, texts[k]) << "input " << k + 1;
    EXPECT_EQ(flightleak::kInputFields[k].editable, k < 10) << "input " << k + 1;
  }
}

TEST(ReadInputs, StopsAtTheFirstBadText) {
  struct Case {
    // Zero-based. Inputs before this index must hold their defaults; this one and those after it
    // must keep the sentinel.
    std::size_t firstBad;
    std::size_t alsoBad;  // a later bad text changes nothing
  };
  // Edit7 (the barrel temperature), the first and the last input.
  for (const Case c : {Case{6, 6}, Case{6, 12}, Case{0, 15}, Case{15, 15}}) {
    auto s = StateWithSentinels();
    s->InputOk = 1;
    auto texts = DefaultTexts();
    texts[c.firstBad] = "1,000.0";
    // The order of the two assignments matters when both indices are equal: in {6, 6} this
    // replaces "1,000.0", and the one bad text is "x".
    texts[c.alsoBad] = "x";
    flightleak::ReadInputs(*s, texts);
    EXPECT_EQ(s->InputOk, 0) << "bad input " << c.firstBad + 1;
    const auto fields = InputFields(*s);
    for (std::size_t k = 0; k < fields.size(); ++k) {
      // With firstBad 6 the inputs 0 to 5 are converted and 6 to 15 keep the sentinel; with
      // firstBad 0 nothing is written at all. Fields are therefore stored one by one, not after
      // all texts have passed.
      const double expected = k < c.firstBad ? kDefaultValues[k] : kUntouched;
      EXPECT_EQ(*fields[k], expected) << "bad input " << c.firstBad + 1 << ", input " << k + 1;
    }
  }
}

TEST(ReadInputs, AGivenValueTakesThePlaceOfItsText) {
  auto s = StateWithSentinels();
  auto texts = DefaultTexts();
  texts[1] = "0.1 mm";  // not read: its value is given
  // An empty entry means that the text is read; just the two indices set below bypass their texts.
  std::array<std::optional<double>, kInputCount> values{};
  values[1] = 0.01;
  values[14] = -1e-6;
  flightleak::ReadInputs(*s, texts, '.', values);
  EXPECT_EQ(s->InputOk, 1);
  EXPECT_EQ(s->Clearance, 0.01);
  EXPECT_EQ(s->A22, -1e-6);
  // Index 15 follows a given value and has none itself, so its text must still be read.
  EXPECT_EQ(s->A12, kDefaultValues[15]);

  // A bad text without a value still stops the reading.
  texts[2] = "x";
  // Runs on the same state, whose flag is 1 from the reading before, so the 0 below is a real
  // change.
  flightleak::ReadInputs(*s, texts, '.', values);
  EXPECT_EQ(s->InputOk, 0);
}

TEST(ReadInputs, CommaSeparatorRejectsTheDefaultTexts) {
  auto s = StateWithSentinels();
  s->InputOk = 1;
  flightleak::ReadInputs(*s, DefaultTexts(), ',');
  EXPECT_EQ(s->InputOk, 0);
  // The very first text, "15.0", is already refused under a comma, so even the first field stays
  // as it was.
  EXPECT_EQ(s->BarrelDiameter, kUntouched);

  auto texts = DefaultTexts();
  for (std::string& text : texts) {
    for (char& ch : text) {
      if (ch == '.') {
        // None of the default texts holds a comma beforehand, so swapping the points gives plain
        // comma numbers such as "-0,47079E-6".
        ch = ',';
      }
    }
  }
  flightleak::ReadInputs(*s, texts, ',');
  EXPECT_EQ(s->InputOk, 1);
  const auto fields = InputFields(*s);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    EXPECT_EQ(*fields[k], kDefaultValues[k]) << "input " << k + 1;
  }
}

// The default texts as shown under a separator read as the same numbers.
TEST(ReadInputs, DefaultTextsFollowTheSeparator) {
  for (const char separator : {'.', ','}) {
    std::array<std::string, flightleak::kInputCount> texts;
    for (std::size_t k = 0; k < texts.size(); ++k) {
      texts[k] = flightleak::DefaultText(flightleak::kInputFields[k], separator);
      // Checks that the other separator is gone from the text. A leftover point would be rejected
      // under a comma.
      EXPECT_EQ(texts[k].find(separator == '.' ? ',' : '.'), std::string::npos) << texts[k];
    }
    auto s = StateWithSentinels();
    flightleak::ReadInputs(*s, texts, separator);
    ASSERT_EQ(s->InputOk, 1) << separator;
    const auto fields = InputFields(*s);
    for (std::size_t k = 0; k < fields.size(); ++k) {
      EXPECT_EQ(*fields[k], kDefaultValues[k]) << "input " << k + 1 << " under " << separator;
    }
  }
  // Index 14 is the text with an exponent: its mantissa takes the comma, the exponent stays as it
  // is.
  EXPECT_EQ(flightleak::DefaultText(flightleak::kInputFields[14], ','), "-0,47079E-6");
}

// The window and the command line read the separator through this one
// function: LC_ALL over LC_NUMERIC over LANG, "." where none gives one byte.
TEST(DecimalSeparatorFromEnvironment, FollowsTheLocaleVariables) {
  namespace fs = std::filesystem;
  // The process number keeps test processes that run at the same time out of each other's folder.
  const fs::path scratch =
      fs::temp_directory_path() / ("flightleak-input-locale-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();  // glibc keeps a locale loaded through LOCPATH for good
#endif
  // Without a value the rows that expect a comma are skipped; an empty path runs them too, but
  // leaves LOCPATH unset.
  const std::optional<std::string> path = flightleak::testing_files::CommaLocalePath(scratch);
  // Must outlive the table below, whose rows point into this string.
  const std::string comma = flightleak::testing_files::kCommaLocale;
  // A null pointer stands for a variable that is not set, which differs from one set to an empty
  // text.
  struct Case {
    const char* lcAll;
    const char* lcNumeric;
    const char* lang;
    char separator;
  };
  // The mixed rows prove the precedence: {"C", comma, unset} gives a point, so LC_ALL beats
  // LC_NUMERIC, and {unset, comma, "C"} gives a comma, so LC_NUMERIC beats LANG.
  const Case cases[] = {
      {"C", nullptr, nullptr, '.'},       {"POSIX", nullptr, nullptr, '.'},
      {nullptr, nullptr, nullptr, '.'},   {comma.c_str(), nullptr, nullptr, ','},
      {nullptr, comma.c_str(), "C", ','}, {nullptr, nullptr, comma.c_str(), ','},
      {"C", comma.c_str(), nullptr, '.'}, {"no_SUCH.locale", nullptr, nullptr, '.'},
  };
  if (path && !path->empty()) {
    ::setenv("LOCPATH", path->c_str(), 1);
  }
  for (const Case& c : cases) {
    const bool needsComma = c.separator == ',';
    if (needsComma && !path) {
      continue;
    }
    // All three variables are set or removed in each round, so no value from the row before, or
    // from the shell that started the test, can decide the result.
    for (const auto& [name, value] :
         {std::pair{"LC_ALL", c.lcAll}, std::pair{"LC_NUMERIC", c.lcNumeric},
          std::pair{"LANG", c.lang}}) {
      if (value != nullptr) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
    EXPECT_EQ(flightleak::DecimalSeparatorFromEnvironment(), c.separator)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcNumeric ? c.lcNumeric : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  ::unsetenv("LOCPATH");
  ::setenv("LC_ALL", "C", 1);
#if defined(__SANITIZE_ADDRESS__)
  // Closes the pause opened above; allocations from here on are checked for leaks again.
  __lsan_enable();
#endif
  // The overload with an error code does not throw, so a folder that cannot be removed does not
  // fail the test.
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

// ---------------------------------------------------------------------------
// The results file name

TEST(ClipResultFileName, KeepsAtMost255BytesAndWholeCharacters) {
  // Spelled as bytes, so that the lengths the table counts with do not depend on the encoding of
  // the source.
  const std::string euro = "\xE2\x82\xAC";      // 3 bytes
  const std::string e_acute = "\xC3\xA9";       // 2 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
  struct Case {
    std::string name;
    std::string clipped;
  };
  // The padding places the character exactly: 254 + 2 bytes make 256, one too many, so the cut
  // falls back to 254, while 253 + 2 make 255 and all of it stays.
  const Case cases[] = {
      {std::string(300, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), std::string(255, 'a')},
      {std::string(255, 'a'), std::string(255, 'a')},
      {"result.txt", "result.txt"},
      {"", ""},
      // A character that straddles byte 255 is dropped whole.
      {std::string(254, 'a') + e_acute + "bc", std::string(254, 'a')},
      {std::string(253, 'a') + euro + "bc", std::string(253, 'a')},
      {std::string(254, 'a') + euro, std::string(254, 'a')},
      {std::string(252, 'a') + clef + "b", std::string(252, 'a')},
      {std::string(254, 'a') + clef, std::string(254, 'a')},
      // One that ends at byte 255 stays.
      {std::string(253, 'a') + e_acute + "bc", std::string(253, 'a') + e_acute},
      {std::string(252, 'a') + euro + e_acute, std::string(252, 'a') + euro},
      {std::string(251, 'a') + clef + "b", std::string(251, 'a') + clef},
      {std::string(253, 'a') + e_acute, std::string(253, 'a') + e_acute},
      // Many multi-byte characters.
      {[&] {
         // 100 characters of 3 bytes make 300 bytes, over the limit of 255.
         std::string name;
         for (int n = 0; n < 100; ++n) name += euro;
         return name;
       }(),
       [&] {
         // 85 characters of 3 bytes make exactly 255 bytes, so the cut falls between two
         // characters and none is lost.
         std::string name;
         for (int n = 0; n < 85; ++n) name += euro;
         return name;
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flightleak::ClipResultFileName(c.name), c.clipped)
        << "name of " << c.name.size() << " bytes";
  }
}

}  // namespace
