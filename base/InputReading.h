// Conversion of the user's input texts into the input values.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/Inputs.h"
#include "solver/Calculation.h"
#include "solver/CalculationState.h"

namespace flightleak {

inline constexpr char kBadInputMessage[] = "Input data is not proper, change and try again!";

// The table of inputs under its former name, for the callers that read
// captions, default texts and options through it.
using InputField = InputRow;
static constexpr const auto& kInputFields = kInputs;

// The default text of a field as shown and read under `separator`: its full
// stop becomes the separator, so that the default inputs read the same in
// every locale.
std::string DefaultText(const InputField& field, char separator = '.');
// The default texts of all inputs, in reading order.
std::array<std::string, kInputCount> DefaultInputTexts(char separator = '.');
// The default inputs as numbers: the default texts read with the full stop.
CalculationInputs DefaultCalculationInputs();

// Text to number: leading blanks, optional sign, digits with an optional
// decimal `separator`, optional exponent (E or e, optional sign, digits; its
// digits are read only while the exponent is below 500), trailing blanks and
// nothing else. The decimal value is converted in extended precision and then
// rounded to double. Texts that break the rule or whose value is too large for
// a double give nothing; values too small become zero or denormal.
std::optional<double> ParseNumberText(std::string_view text, char separator = '.');

// Converts the texts in order (kInputs) into the state's input fields, stopping
// at the first bad text: the fields before it hold their new values, the later
// ones are untouched. Sets InputOk. The state holds the window's inputs; the
// texts of the others are read and checked but have no field there.
void ReadInputs(CalculationState& s, const std::array<std::string, kInputCount>& texts,
                char separator = '.');

// Every input the texts give (those of the window and the others, which the
// state has no field for), a set entry of `values` taking the place of its
// text as below, over the defaults of CalculationInputs; nothing when a text
// is no number.
std::optional<CalculationInputs> ReadCalculationInputs(
    const std::array<std::string, kInputCount>& texts, char separator,
    const std::array<std::optional<double>, kInputCount>& values);

// As above, except that a field whose entry in `values` is set takes that
// number (already in the program's unit) and its text is not read.
void ReadInputs(CalculationState& s, const std::array<std::string, kInputCount>& texts,
                char separator, const std::array<std::optional<double>, kInputCount>& values);

// The first 255 bytes of a results file name, never cut in the middle of a
// UTF-8 character: what the window's name field holds. A run refuses a
// longer name instead.
std::string ClipResultFileName(std::string_view name);

// The decimal separator of the user's regional settings for numbers
// (LC_NUMERIC, LC_ALL, LANG), "." when none gives a single-byte one.
char DecimalSeparatorFromEnvironment();

}  // namespace flightleak
