/*
 * Turns a double into decimal text in one of three shapes. Finite values are first reduced by
 * ToDecimal to a sign, a digit string without trailing zeros and a power of ten; the shape
 * functions then only lay those digits out and round nothing themselves. FixedField pads a fixed
 * text to a column width. No state is kept between calls.
 */
#include "report/NumberText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace flightleak {

namespace {

constexpr int kMaxDigits = 18;
constexpr int kNoLimit = INT_MAX;

// Magnitude 0.d1 d2 ... dn x 10^exponent; zero has no digits and no sign.
struct DecimalForm {
  bool negative = false;
  std::string digits;
  int exponent = 0;

  bool zero() const { return digits.empty(); }
};

// roundingLimit is the number of decimals to keep, kNoLimit for none; the tighter of it and
// precision wins. With 2 decimals and precision 6, 1234.567 has exponent 4, keeps min(4 + 2, 6) =
// 6 digits and becomes 0.123457 x 10^4. Subnormal values count as zero.
DecimalForm ToDecimal(double value, int precision, int roundingLimit) {
  DecimalForm form;
  if (value == 0.0 || std::fpclassify(value) == FP_SUBNORMAL) {
    return form;
  }

  // The 18 leading significant digits of the exact stored value, rounded to
  // nearest with ties to even.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                       std::chars_format::scientific, kMaxDigits - 1);
  (void)ec;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t ePos = text.find('e');
  std::string digits;
  for (const char ch : text.substr(0, ePos)) {
    if (ch >= '0' && ch <= '9') {
      digits.push_back(ch);
    }
  }
  // to_chars writes d.ddd while the form here is 0.dddd, so the exponent is one higher: 12.5 is
  // 1.25e+01 and gets 2.
  int exponent = std::atoi(std::string(text.substr(ePos + 1)).c_str()) + 1;

  long long keep =
      roundingLimit == kNoLimit ? precision : static_cast<long long>(exponent) + roundingLimit;
  keep = std::min<long long>(keep, precision);
  if (keep < 0) {
    return form;
  }
  if (keep < kMaxDigits) {
    const auto k = static_cast<std::size_t>(keep);
    const bool roundUp = digits[k] >= '5';
    digits.resize(k);
    if (roundUp) {
      // Carries through nines: 9.996 to 2 decimals keeps 999, turns it into 000, gains a leading 1
      // and exponent 2, and prints as 10.00. With k = 0 the new 1 is the only digit: 0.006 becomes
      // 0.01.
      std::size_t i = k;
      while (i > 0 && digits[i - 1] == '9') {
        digits[--i] = '0';
      }
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        digits.resize(std::max<std::size_t>(k, 1));
        ++exponent;
      } else {
        ++digits[i - 1];
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
  }
  if (digits.empty()) {
    return form;
  }
  // Set only once a digit is left, so -0.004 to 2 decimals prints as 0.00 without a sign.
  form.negative = value < 0.0;
  form.digits = std::move(digits);
  form.exponent = exponent;
  return form;
}

// The upper bound is the number of digits ToDecimal obtains; the lower one leaves ExponentText a
// digit after its separator.
int ClampPrecision(int precision) {
  return std::clamp(precision, 2, kMaxDigits);
}

void AppendExponent(std::string& out, int exponent, int leastDigits, bool plusSign) {
  out.push_back('E');
  if (exponent < 0) {
    out.push_back('-');
  } else if (plusSign) {
    out.push_back('+');
  }
  std::string magnitude = std::to_string(std::abs(exponent));
  if (leastDigits >= 0 && leastDigits <= 4 &&
      magnitude.size() < static_cast<std::size_t>(leastDigits)) {
    magnitude.insert(0, static_cast<std::size_t>(leastDigits) - magnitude.size(), '0');
  }
  out += magnitude;
}

// d1[.d2...]E[-]x, as the general kind writes numbers out of its plain range.
std::string GeneralExponentForm(const DecimalForm& form, int digits, char separator) {
  std::string out;
  if (form.negative) {
    out.push_back('-');
  }
  out.push_back(form.digits[0]);
  if (form.digits.size() > 1) {
    out.push_back(separator);
    out.append(form.digits, 1);
  }
  AppendExponent(out, form.exponent - 1, digits, false);
  return out;
}

// Positions outside the string read as 0: below 1 they are zeros after the decimal point, past the
// end the trailing zeros that ToDecimal stripped.
char DigitAt(const DecimalForm& form, long long position) {
  // position 1 is the first digit of the string.
  if (position >= 1 && position <= static_cast<long long>(form.digits.size())) {
    return form.digits[static_cast<std::size_t>(position - 1)];
  }
  return '0';
}

std::string FixedText(double value, int precision, int decimals, char separator) {
  decimals = std::min(decimals, kMaxDigits);
  const DecimalForm form = ToDecimal(value, precision, std::max(decimals, 0));
  // Tested on the rounded form: with precision 6 and 1 decimal, 999999.96 carries to 0.1 x 10^7
  // and is written as 1E6. Here decimals becomes the least number of exponent digits.
  if (!form.zero() && form.exponent > precision) {
    return GeneralExponentForm(form, decimals, separator);
  }
  std::string out;
  if (form.negative) {
    out.push_back('-');
  }
  if (form.zero() || form.exponent <= 0) {
    out.push_back('0');
  } else {
    for (int i = 1; i <= form.exponent; ++i) {
      out.push_back(DigitAt(form, i));
    }
  }
  if (decimals > 0) {
    out.push_back(separator);
    for (int m = 1; m <= decimals; ++m) {
      out.push_back(form.zero() ? '0' : DigitAt(form, static_cast<long long>(form.exponent) + m));
    }
  }
  return out;
}

std::string GeneralText(double value, int precision, int digits, char separator) {
  const DecimalForm form = ToDecimal(value, precision, kNoLimit);
  if (form.zero()) {
    return "0";
  }
  // 0.0001 has exponent -3 and stays plain; 0.00001 has -4 and becomes 1E-5.
  if (form.exponent < -3 || form.exponent > precision) {
    return GeneralExponentForm(form, digits, separator);
  }
  std::string out;
  if (form.negative) {
    out.push_back('-');
  }
  if (form.exponent <= 0) {
    out.push_back('0');
    out.push_back(separator);
    out.append(static_cast<std::size_t>(-form.exponent), '0');
    out += form.digits;
  } else {
    for (int i = 1; i <= form.exponent; ++i) {
      out.push_back(DigitAt(form, i));
    }
    if (form.digits.size() > static_cast<std::size_t>(form.exponent)) {
      out.push_back(separator);
      out.append(form.digits, static_cast<std::size_t>(form.exponent));
    }
  }
  return out;
}

// Pads with zeros up to precision, unlike the general form: 1500 with precision 4 and 2 exponent
// digits gives 1.500E+03.
std::string ExponentText(double value, int precision, int digits, char separator) {
  const DecimalForm form = ToDecimal(value, precision, kNoLimit);
  std::string out;
  if (form.negative) {
    out.push_back('-');
  }
  out.push_back(form.zero() ? '0' : form.digits[0]);
  out.push_back(separator);
  for (int i = 2; i <= precision; ++i) {
    out.push_back(DigitAt(form, i));
  }
  AppendExponent(out, form.zero() ? 0 : form.exponent - 1, digits, true);
  return out;
}

}  // namespace

std::string FloatText(double value, FloatKind kind, int precision, int digits, char separator) {
  if (std::isnan(value)) {
    return "NAN";
  }
  if (std::isinf(value)) {
    return value < 0.0 ? "-INF" : "INF";
  }
  precision = ClampPrecision(precision);
  switch (kind) {
    case FloatKind::Fixed:
      return FixedText(value, precision, digits, separator);
    case FloatKind::General:
      return GeneralText(value, precision, digits, separator);
    case FloatKind::Exponent:
      return ExponentText(value, precision, digits, separator);
  }
  return {};
}

std::string FixedField(std::uint8_t width, std::uint8_t decimals, double value, char separator) {
  std::string text = FloatText(value, FloatKind::Fixed, width, decimals, separator);
  if (text.size() > 255) {
    text.resize(255);
  }
  // 12.3 with width 6 and 2 decimals becomes 12.30 after one space. 123456.78 with 1 decimal
  // becomes 123457.0, longer than 6, and stays whole, so the rest of its row shifts.
  if (text.size() >= 3 && text.size() < width) {
    text.insert(0, width - text.size(), ' ');
  }
  return text;
}

}  // namespace flightleak
