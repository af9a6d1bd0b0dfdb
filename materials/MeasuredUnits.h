// Messages with measured numbers (solver/MeasuredText.h) shown in an output
// unit system: each number converted and shown with the digits it was
// written with, each unit label replaced. Report units give the text as
// written, byte for byte.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "materials/Units.h"
#include "solver/Calculation.h"
#include "solver/MeasuredText.h"

namespace flightleak {

struct MeasuredMessage {
  std::string text;
  std::vector<MeasuredSpan> spans;  // at their places in `text`, values in the program's units
};

// `text` with its spans shown in `system`. Spans must lie inside `text`, in
// order and apart; a span that does not is left as written. Throws
// UnitLibraryError when a unit system other than report units needs the
// unit database and it cannot be read.
MeasuredMessage ShowMeasured(std::string_view text, std::span<const MeasuredSpan> spans,
                             UnitSystem system);

// Every case's warnings and reason (`detail`, and notConvergedReason when it
// is the same text) shown in `system`: each text rewritten, its spans moved
// to their new places, so that showing it again, in any system, starts from
// the same values.
void ShowMeasuredIn(std::vector<CaseResult>& cases, UnitSystem system);

}  // namespace flightleak
