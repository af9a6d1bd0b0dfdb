// Units of measure: the engineer's own units on input, a choice of unit
// systems on output. Conversions go through the UDUNITS-2 library and its
// unit database; the program's own units are those of the results file.
//
// Thread safety: every function here may be called from any thread; calls
// into the units library are serialised.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/InputNames.h"
#include "base/Quantity.h"

namespace flightleak {

// The quantity of input `field` (0-based, the order of kInputs): its row's.
Quantity InputQuantity(std::size_t field);

// "a length", "a pressure", ... for messages.
const char* QuantityName(Quantity quantity);

// Why a text was refused.
enum class QuantityError {
  None,
  NotANumber,     // no number by the program's text rule at its start
  UnknownUnit,    // the units library does not know the unit text, or it is no unit expression
  WrongUnit,      // a known unit of another dimension, or any unit on a coefficient
  NoUnitLibrary,  // the unit database could not be read
  TooSmall,       // a number that underflows: read as 0 (1e-400) or below the normal doubles
};

struct QuantityReading {
  std::optional<double> value;  // in the program's unit, when the text was accepted
  QuantityError error = QuantityError::None;
  std::string message;   // names the option, the text and the expected dimension
  bool hasUnit = false;  // the text carried a unit after its number
};

// Reads the text of input field `field` (0-based, the order of kInputFields):
// a number by the program's text rule with decimal `separator`, then,
// optionally and after optional spaces, a unit. Without a unit the number is
// in the program's unit and the value is exactly ParseNumberText's. With one,
// the units library converts it: temperatures are affine (K, degF); a screw
// speed counts revolutions, so any frequency (1.5/s, 1.5 Hz, 1.5 rps,
// 1.5 revolution/s) is revolutions per that time and gives 90 rpm. The
// coefficients take no unit. The unit text must be an expression of units
// only: names of units with optional whole powers (m3, s-1, m^3), joined by
// spaces, '.', '*', U+00B7, '/' or "per" and grouped by parentheses, with a
// number only in the "1/" at its start. A shift ('@', "since"), a number
// folded into the unit ("mm 2", "mm.2"), a unit that the units library takes
// as a pure number (sr, %, ppm) and "rad" (to the library a radiation dose)
// are refused as UnknownUnit. Texts in messages are shown by QuotedText (cut
// when long, hidden characters such as U+00A0 made visible).
// Messages begin "--clearance: '0.1 kg': ", or with InputNaming::Keyword
// "clearance='0.1 kg': ".
QuantityReading ReadInputQuantity(std::size_t field, std::string_view text, char separator = '.',
                                  InputNaming naming = InputNaming::Option);

// The same rule for a quantity outside the sixteen inputs; `what` names it in
// messages: "what: '300 bar': ", or with InputNaming::Keyword "what='300 bar': ".
QuantityReading ReadQuantity(Quantity quantity, std::string_view text, char separator,
                             std::string_view what, InputNaming naming = InputNaming::Option);

// Output unit systems: `report` is the unit of the results file.
enum class UnitSystem { Report, SI, US };

// "report", "si", "us" and back.
const char* UnitSystemName(UnitSystem system);
std::optional<UnitSystem> UnitSystemFromName(std::string_view name);

// An affine change of unit, applied in extended precision and rounded once:
// value * slope + offset, or, when `inverse` is set, (value - offset) / slope.
// Of a conversion and its inverse the one written with the shorter decimal
// factors is used (a division by 10 or 0.0980665 rather than a multiplication
// by 0.1 or 10.19716...), so that a value in a unit that is an exact decimal
// multiple of the program's unit converts to the same bits as the value typed
// in the program's unit.
struct AffineConversion {
  double slope = 1.0;
  double offset = 0.0;
  bool inverse = false;
  double Apply(double value) const;
  double Invert(double value) const;  // Apply's inverse, in the same way
};

// The unit of a quantity in an output system. `label` is the unit as people
// write it ("mm", "bar", "mm3/s per mm"); `suffix` is its form in column and
// key names ("mm", "bar", "mm3_s_mm").
struct OutputUnit {
  AffineConversion fromProgramUnit;
  std::string label;
  std::string suffix;
  double Apply(double value) const { return fromProgramUnit.Apply(value); }
  double ToProgramUnit(double value) const { return fromProgramUnit.Invert(value); }
};

// The output unit of `quantity` in `system`. Report units need no database;
// the others throw UnitLibraryError when it cannot be read.
const OutputUnit& OutputUnitOf(Quantity quantity, UnitSystem system);

// The change of a temperature difference into `system`: the slope of its
// temperature unit without the offset (10 degC of difference is 18 degF).
AffineConversion TemperatureDifferenceConversion(UnitSystem system);

// A column or key name with its unit: ColumnName("clearance", Length, SI) is
// "clearance_mm".
std::string ColumnName(std::string_view base, Quantity quantity, UnitSystem system);

class UnitLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The conversion from the unit written as `fromUnit` to `toUnit` (UDUNITS-2
// syntax); throws UnitLibraryError for unknown or inconvertible units.
AffineConversion ConversionBetween(std::string_view fromUnit, std::string_view toUnit);
double ConvertUnits(double value, std::string_view fromUnit, std::string_view toUnit);

}  // namespace flightleak
