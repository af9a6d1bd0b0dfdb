// A message for people that shows measured numbers, kept with what each number
// measures, so that a front end can show the same message in other units.
// The text is written in the program's units (degC, kgf/cm2, cm, cm3/s per
// cm, cm/s); each number and each unit label in it is a span of the text.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace flightleak {

// What a number measures, and its unit in the program.
enum class MeasuredQuantity {
  Temperature,            // degC
  TemperatureDifference,  // degC, a difference: no offset in another scale
  PerTemperature,         // 1/degC
  Pressure,               // kgf/cm2
  PressureGradient,       // kgf/cm2 per cm
  Stress,                 // gf/cm2
  Length,                 // cm
  LeakageFlow,            // cm3/s per cm
  Velocity,               // cm/s
  ShearRate,              // 1/s
};

// The label of a quantity's program unit in messages ("degC", "kgf/cm2 per cm").
const char* ProgramUnitLabel(MeasuredQuantity quantity);

// A number as messages show it: up to `digits` significant digits, '.' as the
// decimal separator (printf's %.*g).
std::string MeasuredNumberText(double value, int digits);

// One number or unit label of a message: bytes [begin, begin + length) of the
// text. A number keeps its value in the program's unit and the digits it was
// shown with; a unit label (`unit` set) only its quantity.
struct MeasuredSpan {
  std::size_t begin = 0;
  std::size_t length = 0;
  MeasuredQuantity quantity = MeasuredQuantity::Temperature;
  bool unit = false;
  double value = 0.0;
  int digits = 4;
  friend bool operator==(const MeasuredSpan&, const MeasuredSpan&) = default;
};

// What the builder appends: a number alone, a number with its unit, or a
// unit label alone.
struct MeasuredPiece {
  MeasuredQuantity quantity;
  double value = 0.0;
  int digits = 4;
  bool number = true;
  bool unit = true;
};

// value and its unit label: "189.99 degC".
inline MeasuredPiece Measured(double value, MeasuredQuantity quantity, int digits = 4) {
  return {quantity, value, digits, true, true};
}
// The number alone, for a unit that follows later ("between 1 and 2 degC").
inline MeasuredPiece MeasuredValue(double value, MeasuredQuantity quantity, int digits = 4) {
  return {quantity, value, digits, true, false};
}
// The unit label alone.
inline MeasuredPiece MeasuredUnit(MeasuredQuantity quantity) {
  return {quantity, 0.0, 4, false, true};
}

// Builds a message by appending text, whole numbers and measured pieces.
class MeasuredText {
 public:
  MeasuredText() = default;
  explicit MeasuredText(std::string_view text) : text_(text) {}

  MeasuredText& operator<<(std::string_view text) {
    text_ += text;
    return *this;
  }
  MeasuredText& operator<<(const char* text) { return *this << std::string_view(text); }
  MeasuredText& operator<<(const std::string& text) { return *this << std::string_view(text); }
  template <std::integral Whole>
  MeasuredText& operator<<(Whole value) {
    static_assert(!std::same_as<Whole, char> && !std::same_as<Whole, bool>,
                  "a character or a truth value is not a whole number to show");
    text_ += std::to_string(value);
    return *this;
  }
  MeasuredText& operator<<(const MeasuredPiece& piece);

  const std::string& text() const { return text_; }
  const std::vector<MeasuredSpan>& spans() const { return spans_; }
  std::string TakeText() { return std::move(text_); }
  std::vector<MeasuredSpan> TakeSpans() { return std::move(spans_); }

 private:
  std::string text_;
  std::vector<MeasuredSpan> spans_;
};

}  // namespace flightleak
