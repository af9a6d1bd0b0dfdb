/*
 * Turns the user's texts into numbers in the CalculationState, and holds the table of inputs that
 * this reading follows. ReadInputs walks kInputFields, passes each text to ParseNumberText and
 * stores the number through the field's member pointer; InputOk tells the caller whether it got to
 * the end. The decimal separator is passed in as a parameter throughout, so a text must be read
 * with the separator it was written with. The other functions supply default texts, that separator
 * and a file name of limited length.
 */
#include "base/InputReading.h"

#include <langinfo.h>
#include <locale.h>
#include <cmath>
#include <cstdlib>

namespace flightleak {

// The row number is the field number used elsewhere, in the arrays of texts and in kInputNames, so
// the order matters. The default texts are written with a full stop, which DefaultText replaces.
const std::array<InputField, kInputCount> kInputFields{{
    {"Barrel Diameter (cm)", "15.0", "barrel-diameter", &CalculationState::BarrelDiameter, true},
    {"Screw Flight Clearance (cm)", "0.01", "clearance", &CalculationState::Clearance, true},
    {"Flight Width perpendicular to the Flight (cm)", "1.43", "flight-width",
     &CalculationState::FlightWidth, true},
    {"Screw RPM (rpm)", "80.0", "screw-speed", &CalculationState::ScrewSpeed, true},
    {"Back Pressure (kgf/cm2)", "0.0", "back-pressure", &CalculationState::BackPressure, true},
    {"Melt Temperature (\u2103)", "150.0", "melt-temp", &CalculationState::MeltTemp, true},
    {"Barrel Temperature (\u2103)", "180.0", "barrel-temp", &CalculationState::BarrelTemp, true},
    {"Melt Density (g/cm3)", "0.77", "melt-density", &CalculationState::MeltDensity, true},
    {"Specific Heat of Melt (cal/g.\u2103)", "0.62", "specific-heat",
     &CalculationState::SpecificHeat, true},
    {"Thermal Conductivity of Melt (cal/cm.s.\u2103)", "0.00043", "conductivity",
     &CalculationState::Conductivity, true},
    {"A0", "6.83729", "a0", &CalculationState::A0, false},
    {"A1", "-0.661828", "a1", &CalculationState::A1, false},
    {"A11", "-0.0158406", "a11", &CalculationState::A11, false},
    {"A2", "-0.0149381", "a2", &CalculationState::A2, false},
    {"A22", "-0.47079E-6", "a22", &CalculationState::A22, false},
    {"A12", "0.11946E-2", "a12", &CalculationState::A12, false},
}};

std::string DefaultText(const InputField& field, char separator) {
  std::string text = field.defaultText;
  for (char& ch : text) {
    if (ch == '.') {
      ch = separator;
    }
  }
  return text;
}

namespace {
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

std::optional<double> ParseNumberText(std::string_view text, char separator) {
  std::size_t pos = 0;
  const auto atEnd = [&] { return pos >= text.size(); };

  while (!atEnd() && text[pos] == ' ') {
    ++pos;
  }
  bool negative = false;
  if (!atEnd() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  // All significant digits as one integer mantissa; the fraction digits shift
  // the decimal exponent.
  std::string mantissa;
  // Decimal exponent of the mantissa. "12.5e3" gives the mantissa "125" and scale -1, the exponent
  // makes it 2, and strtold gets "125e2", which is 12500.
  long long scale = 0;
  bool consumed = false;
  while (!atEnd() && IsDigit(text[pos])) {
    mantissa.push_back(text[pos++]);
    consumed = true;
  }
  if (!atEnd() && text[pos] == separator) {
    ++pos;
    // The separator counts as content by itself, so "5.", ".5" and even "." are accepted, the last
    // as zero. Without a digit or separator, as in an empty text, there is no number.
    consumed = true;
    while (!atEnd() && IsDigit(text[pos])) {
      mantissa.push_back(text[pos++]);
      --scale;
    }
  }
  if (!consumed) {
    return std::nullopt;
  }

  if (!atEnd() && (text[pos] == 'E' || text[pos] == 'e')) {
    ++pos;
    bool expNegative = false;
    if (!atEnd() && (text[pos] == '+' || text[pos] == '-')) {
      expNegative = text[pos] == '-';
      ++pos;
    }
    long long exponent = 0;
    // The bound keeps the exponent from overflowing: it can reach 4999 at most. Digits left over
    // then fail the test for the end of the text, so "1E5000" stops at 500 with a "0" remaining
    // and is rejected. An "E" without digits counts as exponent 0.
    while (!atEnd() && IsDigit(text[pos]) && exponent < 500) {
      exponent = exponent * 10 + (text[pos++] - '0');
    }
    scale += expNegative ? -exponent : exponent;
  }

  while (!atEnd() && text[pos] == ' ') {
    ++pos;
  }
  if (!atEnd()) {
    return std::nullopt;
  }

  // Strip leading zeros so that the mantissa text stays short for strtold.
  const std::size_t firstNonZero = mantissa.find_first_not_of('0');
  // Nothing but zeros, or no digits at all. The sign is kept, so "-0.0" gives negative zero.
  if (firstNonZero == std::string::npos) {
    return negative ? -0.0 : 0.0;
  }
  mantissa.erase(0, firstNonZero);

  // The mantissa carries no decimal separator, so strtold's locale does not
  // matter here.
  const std::string decimal = mantissa + "e" + std::to_string(scale);
  const long double extended = std::strtold(decimal.c_str(), nullptr);
  const double value = static_cast<double>(extended);
  // Tested after the rounding to double, because a value such as 1e400 may still be finite in
  // extended precision.
  if (std::isinf(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

void ReadInputs(CalculationState& s, const std::array<std::string, kInputCount>& texts,
                char separator) {
  ReadInputs(s, texts, separator, {});
}

void ReadInputs(CalculationState& s, const std::array<std::string, kInputCount>& texts,
                char separator, const std::array<std::optional<double>, kInputCount>& values) {
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    // A number given directly wins and its text is not looked at, so that text may be empty or
    // malformed.
    const std::optional<double> value =
        values[k] ? values[k] : ParseNumberText(texts[k], separator);
    if (!value) {
      // The fields before the bad one have already been overwritten, so the state is a mixture of
      // old and new values and must not be used while InputOk is 0.
      s.InputOk = 0;
      return;
    }
    s.*kInputFields[k].field = *value;
  }
  s.InputOk = 1;
}

std::string ClipResultFileName(std::string_view name) {
  constexpr std::size_t kMaxBytes = 255;
  if (name.size() <= kMaxBytes) {
    return std::string(name);
  }
  // name[cut] is the first byte dropped. With 254 ASCII bytes followed by a three-byte character,
  // byte 255 is a continuation byte; the cut moves back to 254, where the character starts, and
  // 254 bytes are kept.
  std::size_t cut = kMaxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the
  // character that would be split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return std::string(name.substr(0, cut));
}

char DecimalSeparatorFromEnvironment() {
  char separator = '.';
  // A separate locale object for the numeric category leaves the locale of the process as it is.
  const locale_t numeric = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (numeric != static_cast<locale_t>(nullptr)) {
    const char* point = ::nl_langinfo_l(RADIXCHAR, numeric);
    // Takes a separator of exactly one byte; an empty or longer one leaves the full stop. The
    // character is copied out before the locale that owns the string is freed.
    if (point != nullptr && point[0] != '\0' && point[1] == '\0') {
      separator = point[0];
    }
    ::freelocale(numeric);
  }
  return separator;
}

std::array<std::string, kInputCount> DefaultInputTexts(char separator) {
  std::array<std::string, kInputCount> texts;
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    texts[k] = DefaultText(kInputFields[k], separator);
  }
  return texts;
}

CalculationInputs DefaultCalculationInputs() {
  CalculationState s{};
  ReadInputs(s, DefaultInputTexts(), '.');
  return InputsOf(s);
}

}  // namespace flightleak
