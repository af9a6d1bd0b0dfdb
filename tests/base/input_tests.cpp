// Conversion of the input texts into numbers, the reading of the sixteen
// inputs and the clipping of the results file name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "TestFiles.h"
#include "TestLocale.h"
#include "base/InputFile.h"
#include "base/InputNames.h"
#include "base/InputReading.h"
#include "base/Inputs.h"
#include "base/MessageText.h"
#include "base/PhysicalInputs.h"
#include "solver/CalculationState.h"

namespace {

using flightleak::CalculationState;
using flightleak::kInputCount;
using flightleak::ParseNumberText;

struct ConversionCase {
  std::string text;
  char separator;
  std::optional<double> value;  // nullopt: the text is rejected
};

constexpr std::nullopt_t kRejected = std::nullopt;
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kSmallestDenormal = std::numeric_limits<double>::denorm_min();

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

TEST(ParseNumberText, ConvertsOrRejectsEveryText) {
  for (const ConversionCase& c : kConversions) {
    const std::string shown =
        "text \"" + c.text.substr(0, 60) + "\" separator '" + c.separator + "'";
    const std::optional<double> value = ParseNumberText(c.text, c.separator);
    if (!c.value) {
      EXPECT_FALSE(value.has_value()) << shown << " gave " << value.value_or(0.0);
      continue;
    }
    ASSERT_TRUE(value.has_value()) << shown << " was rejected";
    EXPECT_EQ(*value, *c.value) << shown;
  }
}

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

using flightleak::kWindowInputCount;

// The window's sixteen default texts first; the inputs it does not show keep
// the table's.
std::array<std::string, kInputCount> DefaultTexts() {
  const std::array<std::string, kWindowInputCount> window{
      "15.0",       "0.01",       "1.43",        "80.0",      "0.0",     "150.0",
      "180.0",      "0.77",       "0.62",        "0.00043",   "6.83729", "-0.661828",
      "-0.0158406", "-0.0149381", "-0.47079E-6", "0.11946E-2"};
  std::array<std::string, kInputCount> texts = flightleak::DefaultInputTexts();
  std::copy(window.begin(), window.end(), texts.begin());
  return texts;
}

// The sixteen fields in the order of reading.
std::array<double*, kWindowInputCount> InputFields(CalculationState& s) {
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

const std::array<double, kWindowInputCount> kDefaultValues{
    15.0, 0.01,    1.43,    80.0,      0.0,        150.0,      180.0,       0.77,
    0.62, 0.00043, 6.83729, -0.661828, -0.0158406, -0.0149381, -0.47079e-6, 0.11946e-2};

constexpr double kUntouched = -12345.678;

std::unique_ptr<CalculationState> StateWithSentinels() {
  auto s = std::make_unique<CalculationState>();
  for (double* field : InputFields(*s)) {
    *field = kUntouched;
  }
  return s;
}

TEST(ReadInputs, DefaultTextsFillEveryFieldInOrder) {
  auto s = StateWithSentinels();
  s->InputOk = 0;
  flightleak::ReadInputs(*s, DefaultTexts());
  EXPECT_EQ(s->InputOk, 1);
  const auto fields = InputFields(*s);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    EXPECT_EQ(*fields[k], kDefaultValues[k]) << "input " << k + 1;
  }
}

TEST(ReadInputs, WindowTableHoldsTheDefaultTexts) {
  const auto texts = DefaultTexts();
  for (std::size_t k = 0; k < kWindowInputCount; ++k) {
    EXPECT_EQ(flightleak::kInputFields[k].defaultText, texts[k]) << "input " << k + 1;
    EXPECT_EQ(flightleak::kInputFields[k].editable, k < 10) << "input " << k + 1;
  }
}

TEST(ReadInputs, StopsAtTheFirstBadText) {
  struct Case {
    std::size_t firstBad;
    std::size_t alsoBad;  // a later bad text changes nothing
  };
  // Edit7 (the barrel temperature), the first and the last input.
  for (const Case c : {Case{6, 6}, Case{6, 12}, Case{0, 15}, Case{15, 15}}) {
    auto s = StateWithSentinels();
    s->InputOk = 1;
    auto texts = DefaultTexts();
    texts[c.firstBad] = "1,000.0";
    texts[c.alsoBad] = "x";
    flightleak::ReadInputs(*s, texts);
    EXPECT_EQ(s->InputOk, 0) << "bad input " << c.firstBad + 1;
    const auto fields = InputFields(*s);
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const double expected = k < c.firstBad ? kDefaultValues[k] : kUntouched;
      EXPECT_EQ(*fields[k], expected) << "bad input " << c.firstBad + 1 << ", input " << k + 1;
    }
  }
}

TEST(ReadInputs, AGivenValueTakesThePlaceOfItsText) {
  auto s = StateWithSentinels();
  auto texts = DefaultTexts();
  texts[1] = "0.1 mm";  // not read: its value is given
  std::array<std::optional<double>, kInputCount> values{};
  values[1] = 0.01;
  values[14] = -1e-6;
  flightleak::ReadInputs(*s, texts, '.', values);
  EXPECT_EQ(s->InputOk, 1);
  EXPECT_EQ(s->Clearance, 0.01);
  EXPECT_EQ(s->A22, -1e-6);
  EXPECT_EQ(s->A12, kDefaultValues[15]);

  // A bad text without a value still stops the reading.
  texts[2] = "x";
  flightleak::ReadInputs(*s, texts, '.', values);
  EXPECT_EQ(s->InputOk, 0);
}

TEST(ReadInputs, CommaSeparatorRejectsTheDefaultTexts) {
  auto s = StateWithSentinels();
  s->InputOk = 1;
  flightleak::ReadInputs(*s, DefaultTexts(), ',');
  EXPECT_EQ(s->InputOk, 0);
  EXPECT_EQ(s->BarrelDiameter, kUntouched);

  auto texts = DefaultTexts();
  for (std::string& text : texts) {
    for (char& ch : text) {
      if (ch == '.') {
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
  EXPECT_EQ(flightleak::DefaultText(flightleak::kInputFields[14], ','), "-0,47079E-6");
}

// The window and the command line read the separator through this one
// function: LC_ALL over LC_NUMERIC over LANG, "." where none gives one byte.
TEST(DecimalSeparatorFromEnvironment, FollowsTheLocaleVariables) {
  namespace fs = std::filesystem;
  const fs::path scratch =
      fs::temp_directory_path() / ("flightleak-input-locale-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();  // glibc keeps a locale loaded through LOCPATH for good
#endif
  const std::optional<std::string> path = flightleak::testing_files::CommaLocalePath(scratch);
  const std::string comma = flightleak::testing_files::kCommaLocale;
  struct Case {
    const char* lcAll;
    const char* lcNumeric;
    const char* lang;
    char separator;
  };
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
  __lsan_enable();
#endif
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

// ---------------------------------------------------------------------------
// The results file name

TEST(ClipResultFileName, KeepsAtMost255BytesAndWholeCharacters) {
  const std::string euro = "\xE2\x82\xAC";      // 3 bytes
  const std::string e_acute = "\xC3\xA9";       // 2 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
  struct Case {
    std::string name;
    std::string clipped;
  };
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
         std::string name;
         for (int n = 0; n < 100; ++n) name += euro;
         return name;
       }(),
       [&] {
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

// --- Input files ----------------------------------------------------------------

// A FIFO without a writer, a device and a folder are refused at once, with
// the file's name and the reason; a regular file is read up to the limit.
TEST(InputFiles, RegularFilesOnlyUpToTheLimitNamingTheFileAndWhy) {
  namespace fs = std::filesystem;
  const fs::path folder = flightleak::testing_files::FreshTestFolder("input-files");
  const fs::path fifo = folder / "points.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder / "zero-link");
  fs::create_directories(folder / "a folder");
  flightleak::testing_files::WriteFile(folder / "ten.txt", "0123456789");
  flightleak::testing_files::WriteFile(folder / "empty.txt", "");
  constexpr std::size_t kLimit = 10;
  const struct {
    const char* name;
    std::size_t limit;
    std::optional<std::string> content;  // nullopt: refused
    const char* reason;                  // part of the message
  } cases[] = {
      {"ten.txt", kLimit, "0123456789", ""},
      {"empty.txt", kLimit, "", ""},
      {"ten.txt", kLimit - 1, std::nullopt, "larger than 9 bytes"},
      {"points.fifo", kLimit, std::nullopt, "is not a regular file (it is a pipe)"},
      {"zero-link", kLimit, std::nullopt, "is not a regular file (it is a character device)"},
      {"a folder", kLimit, std::nullopt, "is not a regular file (it is a folder)"},
      {"missing.txt", kLimit, std::nullopt, "No such file or directory"},
  };
  for (const auto& c : cases) {
    const fs::path path = folder / c.name;
    try {
      const std::string text = flightleak::ReadInputFile(path, c.limit, "the test file");
      EXPECT_EQ(std::optional<std::string>(text), c.content) << c.name;
    } catch (const flightleak::InputFileError& error) {
      const std::string message = error.what();
      EXPECT_FALSE(c.content.has_value()) << c.name << ": " << message;
      EXPECT_NE(message.find("the test file " + path.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
  fs::remove_all(folder);
}

// --- Texts in messages -----------------------------------------------------------

TEST(ShownText, CutsLongTextsAndShowsWhatCannotBeSeen) {
  const std::string megabyte(1 << 20, '7');
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"0.1 mm", "0.1 mm"},
      {"0.1\u00A0mm", "0.1<U+00A0>mm"},
      {"0.1\tmm", "0.1<U+0009>mm"},
      {"\uFEFF0.1", "<U+FEFF>0.1"},
      {"200 \u2103", "200 \u2103"},
      {"0.1\xFFmm", "0.1<0xFF>mm"},
      {std::string(60, 'x'), std::string(60, 'x')},
      {std::string(61, 'x'), std::string(60, 'x') + "... (1 more bytes)"},
      {megabyte, std::string(60, '7') + "... (" + std::to_string((1 << 20) - 60) + " more bytes)"},
      {std::string(59, 'x') + "\u2103\u2103", std::string(59, 'x') + "\u2103... (3 more bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flightleak::ShownText(c.text), c.shown) << c.text.substr(0, 80);
  }
  EXPECT_EQ(flightleak::QuotedText("0.1 mm"), "'0.1 mm'");
}

// A file name stays whole and can be copied back: control bytes and the
// backslash escaped, every other byte (UTF-8 or not) kept.
TEST(PrintableFileName, EscapesControlBytesAndKeepsTheRest) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"result.txt", "result.txt"},
      {"two\nlines\r\t.txt", "two\\nlines\\r\\t.txt"},
      {"a\\b", "a\\\\b"},
      {"red\x1b[31m\x7f", "red\\x1B[31m\\x7F"},
      {"\u2103 \xff", "\u2103 \xff"},
      {std::string(200, 'x'), std::string(200, 'x')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flightleak::PrintableFileName(c.name), c.shown) << c.name;
  }
}

// --- Inputs no melt can have -----------------------------------------------------

TEST(PhysicalInputs, ImpossibleValuesAreNamedAndUnusualOnesPass) {
  const struct {
    const char* option;
    double value;
    const char* problem;  // part of the message; nullptr: accepted
  } cases[] = {
      {"melt-density", -0.5, "the melt density is -0.5 g/cm3: a density must be above zero"},
      {"melt-density", 0.0, "a density must be above zero"},
      {"specific-heat", -0.62, "the specific heat of melt is -0.62 cal/(g.degC)"},
      {"specific-heat", 0.0, "must be above zero"},
      {"conductivity", -1.0, "a thermal conductivity cannot be negative"},
      {"melt-temp", -300.0,
       "the melt temperature is -300 degC: a temperature must be above "
       "absolute zero"},
      {"barrel-temp", -273.15, "above absolute zero"},
      {"clearance", -0.01,
       "the screw flight clearance is -0.01 cm: a clearance must be above zero"},
      {"clearance", 0.0, "the screw flight clearance is 0 cm: a clearance must be above zero"},
      {"barrel-diameter", -15.0, "a length cannot be negative"},
      {"flight-width", -1.43, "a length cannot be negative"},
      {"a0", std::nan(""), "the A0 is not a finite number"},
      {"back-pressure", INFINITY, "is not a finite number"},
      {"helix-angle", 0.0,
       "the helix angle of the flight is 0 deg: a helix angle must be above 0 and at most 90 "
       "deg"},
      {"helix-angle", -17.657, "a helix angle must be above 0 and at most 90 deg"},
      {"helix-angle", 90.000001, "a helix angle must be above 0 and at most 90 deg"},
      {"helix-angle", 90.0, nullptr},
      {"helix-angle", 1e-6, nullptr},
      {"down-channel-gradient", -3.0, nullptr},
      // Unusual, not impossible: the calculation gives its own outcome.
      {"clearance", 1e-300, nullptr},
      {"flight-width", 0.0, nullptr},
      {"conductivity", 0.0, nullptr},
      {"screw-speed", -80.0, nullptr},
      {"back-pressure", -5.0, nullptr},
      {"melt-temp", -273.0, nullptr},
      {"a1", 0.5, nullptr},
  };
  for (const auto& c : cases) {
    int field = -1;
    for (int k = 0; k < kInputCount; ++k) {
      if (std::string(flightleak::kInputFields[static_cast<std::size_t>(k)].option) == c.option) {
        field = k;
      }
    }
    ASSERT_GE(field, 0) << c.option;
    const std::optional<std::string> problem = flightleak::PhysicalValueProblem(field, c.value);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, std::nullopt) << c.option << " " << c.value;
    } else {
      ASSERT_TRUE(problem.has_value()) << c.option << " " << c.value;
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
    // The same rule for a whole set of inputs and for a study's lists.
    flightleak::CalculationInputs inputs = flightleak::DefaultCalculationInputs();
    flightleak::SetInputValue(inputs, field, c.value);
    EXPECT_EQ(flightleak::PhysicalInputProblem(inputs), problem) << c.option;
    std::array<std::vector<double>, kInputCount> lists{};
    lists[static_cast<std::size_t>(field)] = {flightleak::InputValue(inputs, field), c.value};
    EXPECT_EQ(flightleak::PhysicalValuesProblem(lists), problem) << c.option;
  }
  EXPECT_EQ(flightleak::PhysicalInputProblem(flightleak::DefaultCalculationInputs()), std::nullopt);
}

// --- The table of inputs ----------------------------------------------------------

// What every row must hold for the front ends made from it to agree: a new
// row that breaks one of these would give an option, key or column that the
// others do not know, or a default that the program refuses.
TEST(InputTable, EveryRowIsUsableByEveryFrontEnd) {
  std::vector<std::string> keys;
  for (const flightleak::InputRow& input : flightleak::kInputs) {
    const std::string key = input.key;
    SCOPED_TRACE(key);
    // Python keyword and inputs file key: lower case, digits, underscores.
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
    EXPECT_EQ(std::find(keys.begin(), keys.end(), key), keys.end()) << "a second row";
    keys.push_back(key);
    // The option is the key with hyphens, so that each names the other.
    std::string option = key;
    std::replace(option.begin(), option.end(), '_', '-');
    EXPECT_EQ(input.option, option);
    EXPECT_EQ(flightleak::InputOfKey(key), flightleak::InputOfOption(option));
    // The default reads as a number under either separator and is physical.
    const std::optional<double> value = ParseNumberText(input.defaultText, '.');
    ASSERT_TRUE(value.has_value()) << input.defaultText;
    EXPECT_EQ(ParseNumberText(flightleak::DefaultText(input, ','), ','), value);
    EXPECT_EQ(flightleak::PhysicalValueProblem(flightleak::InputOfKey(key), *value), std::nullopt);
    // A plain number has no unit; every other input has one.
    const bool plain = input.quantity == flightleak::Quantity::Coefficient;
    EXPECT_EQ(std::string(input.unit).empty(), plain);
    EXPECT_EQ(std::string(input.columnSuffix).empty(), plain);
    // The window's inputs are its boxes and the lines of the results file's
    // input section; the others are neither, but each has a line of its own
    // after the section (stated when not its default), its "=" where the
    // section's first lines have theirs.
    const bool window = input.scope == flightleak::InputScope::Window;
    EXPECT_NE(input.report.format, flightleak::ReportFormat::None);
    EXPECT_TRUE(std::string_view(input.report.label).ends_with("=  ")) << input.report.label;
    if (!window) {
      EXPECT_EQ(input.report.heading, nullptr);
      EXPECT_EQ(std::string_view(input.report.label).find('='),
                std::string_view(flightleak::kInputs[0].report.label).find('='))
          << input.report.label;
    }
  }
  EXPECT_EQ(flightleak::kWindowInputCount, 16);
}

}  // namespace
