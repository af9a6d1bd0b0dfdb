/*
 * Turns input texts into numbers and stores them through the slots of kInputs. ParseNumberText
 * converts each text for both readers, which stop at the first bad one: ReadInputs still loads the
 * values read before it into the state, while ReadCalculationInputs returns nothing. Default texts
 * are stored with a full stop, so a text made by DefaultText must be read back with the same
 * separator.
 */
#include "base/InputReading.h"

#include <langinfo.h>
#include <locale.h>
#include <cmath>
#include <cstdlib>

namespace flightleak {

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
  // The power of ten that goes with the mantissa: "-12.50e3" gives mantissa "1250" and scale -2,
  // then +3 makes it 1, so "1250e1" is converted and negated to -12500.
  long long scale = 0;
  bool consumed = false;
  while (!atEnd() && IsDigit(text[pos])) {
    mantissa.push_back(text[pos++]);
    consumed = true;
  }
  if (!atEnd() && text[pos] == separator) {
    ++pos;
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
    // The bound keeps the exponent from overflowing: it can reach 4999 at most. Digits left unread
    // fail the end check below, so "1e50000" stops at 500 and is rejected.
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
  // With no nonzero digit the result is zero whatever the exponent, and a minus sign is kept as
  // -0.0.
  if (firstNonZero == std::string::npos) {
    return negative ? -0.0 : 0.0;
  }
  mantissa.erase(0, firstNonZero);

  // The mantissa carries no decimal separator, so strtold's locale does not
  // matter here.
  const std::string decimal = mantissa + "e" + std::to_string(scale);
  const long double extended = std::strtold(decimal.c_str(), nullptr);
  const double value = static_cast<double>(extended);
  // Catches overflow both in strtold and in the narrowing to double.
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
  // Starting from the state's present inputs lets the fields after a bad text keep their values.
  CalculationInputs inputs = InputsOf(s);
  Flag ok = 1;
  for (std::size_t k = 0; k < kInputs.size(); ++k) {
    const std::optional<double> value =
        values[k] ? values[k] : ParseNumberText(texts[k], separator);
    if (!value) {
      ok = 0;
      break;
    }
    kInputs[k].slot(inputs) = *value;
  }
  // Runs after a bad text too, so InputOk alone tells whether the inputs are complete.
  LoadInputs(s, inputs);
  s.InputOk = ok;
}

std::optional<CalculationInputs> ReadCalculationInputs(
    const std::array<std::string, kInputCount>& texts, char separator,
    const std::array<std::optional<double>, kInputCount>& values) {
  CalculationInputs inputs;
  for (std::size_t k = 0; k < kInputs.size(); ++k) {
    const std::optional<double> value =
        values[k] ? values[k] : ParseNumberText(texts[k], separator);
    if (!value) {
      return std::nullopt;
    }
    kInputs[k].slot(inputs) = *value;
  }
  return inputs;
}

std::string ClipResultFileName(std::string_view name) {
  constexpr std::size_t kMaxBytes = 255;
  if (name.size() <= kMaxBytes) {
    return std::string(name);
  }
  // name[cut] is the first byte dropped. For a three-byte character at bytes 254 to 256 it is a
  // continuation byte, so the cut moves back to 254.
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
  // A separate locale object reads the user's settings without changing the process's own locale.
  // If it cannot be created, the full stop stays.
  const locale_t numeric = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (numeric != static_cast<locale_t>(nullptr)) {
    const char* point = ::nl_langinfo_l(RADIXCHAR, numeric);
    if (point != nullptr && point[0] != '\0' && point[1] == '\0') {
      // Copied before freelocale, as the string belongs to the locale.
      separator = point[0];
    }
    ::freelocale(numeric);
  }
  return separator;
}

std::array<std::string, kInputCount> DefaultInputTexts(char separator) {
  std::array<std::string, kInputCount> texts;
  for (std::size_t k = 0; k < kInputs.size(); ++k) {
    texts[k] = DefaultText(kInputs[k], separator);
  }
  return texts;
}

CalculationInputs DefaultCalculationInputs() {
  CalculationInputs inputs;
  for (const InputRow& input : kInputs) {
    // Dereferenced unchecked, so every defaultText in the table must parse with a full stop.
    input.slot(inputs) = *ParseNumberText(input.defaultText, '.');
  }
  return inputs;
}

}  // namespace flightleak
