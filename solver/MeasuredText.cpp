/*
 * Builds message text together with spans that locate each measured number and unit label in it.
 * The append operator formats the number, records its offset and then adds it, and does the same
 * for the label looked up from the quantity.
 */
#include "solver/MeasuredText.h"

#include <cstdio>

namespace flightleak {

const char* ProgramUnitLabel(MeasuredQuantity quantity) {
  switch (quantity) {
    case MeasuredQuantity::Temperature:
    case MeasuredQuantity::TemperatureDifference:
      return "degC";
    case MeasuredQuantity::PerTemperature:
      return "1/degC";
    case MeasuredQuantity::Pressure:
      return "kgf/cm2";
    case MeasuredQuantity::PressureGradient:
      return "kgf/cm2 per cm";
    case MeasuredQuantity::Stress:
      return "gf/cm2";
    case MeasuredQuantity::Length:
      return "cm";
    case MeasuredQuantity::LeakageFlow:
      return "cm3/s per cm";
    case MeasuredQuantity::Velocity:
      return "cm/s";
    case MeasuredQuantity::ShearRate:
      return "1/s";
  }
  return "";
}

std::string MeasuredNumberText(double value, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return buffer;
}

MeasuredText& MeasuredText::operator<<(const MeasuredPiece& piece) {
  if (piece.number) {
    const std::string number = MeasuredNumberText(piece.value, piece.digits);
    // Recorded before the append, while text_.size() is still the number's offset: after "at ",
    // 189.99 degC with 5 digits puts the number at 3, length 6, and the label at 10, length 4.
    spans_.push_back(
        {text_.size(), number.size(), piece.quantity, false, piece.value, piece.digits});
    text_ += number;
  }
  if (piece.number && piece.unit) {
    text_ += ' ';
  }
  if (piece.unit) {
    const std::string_view label = ProgramUnitLabel(piece.quantity);
    spans_.push_back({text_.size(), label.size(), piece.quantity, true, 0.0, piece.digits});
    text_ += label;
  }
  return *this;
}

}  // namespace flightleak
