// Number-to-text conversions of the report. Every printed number passes
// through FloatText; the table columns also through FixedField, which
// right-justifies a fixed-kind text in a column.
#pragma once

#include <cstdint>
#include <string>

namespace flightleak {

enum class FloatKind { Fixed, General, Exponent };

// kind Fixed: `precision` significant digits at most and `digits` decimals.
// kind General and Exponent: `precision` significant digits; `digits` 0..4 is
// the least number of exponent digits, any other value asks for no least.
// `separator` is the decimal separator; no thousands separator is written.
std::string FloatText(double value, FloatKind kind, int precision, int digits,
                      char separator = '.');
// `digits` for an exponent with no least number of digits ("1.5E3").
inline constexpr int kNoLeastExponentDigits = 99;

// The fixed-kind text of `value` with `width` as precision and `decimals`
// decimals, right-justified in `width` characters; never shortened.
std::string FixedField(std::uint8_t width, std::uint8_t decimals, double value,
                       char separator = '.');

}  // namespace flightleak
