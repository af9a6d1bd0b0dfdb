/*
 * Rewrites message texts so that their measured numbers and unit labels appear in a chosen unit
 * system. Values stay in the program's units, and conversion happens only on the way to text. Each
 * span is converted by its quantity, then spliced between the unchanged stretches of the message,
 * and its new position is recorded. The case-level pass applies this to warnings and reasons in
 * place.
 */
#include "materials/MeasuredUnits.h"

namespace flightleak {

namespace {

struct Shown {
  double value = 0.0;
  std::string label;
};

// A quantity in `system`. Report units: the value and label as written.
Shown ShowQuantity(MeasuredQuantity quantity, double value, UnitSystem system) {
  if (system == UnitSystem::Report) {
    return {value, ProgramUnitLabel(quantity)};
  }
  // These lookups run for every quantity, so even a shear rate can throw UnitLibraryError outside
  // report units.
  const OutputUnit& temperature = OutputUnitOf(Quantity::Temperature, system);
  const AffineConversion difference = TemperatureDifferenceConversion(system);
  const OutputUnit& pressure = OutputUnitOf(Quantity::Pressure, system);
  const OutputUnit& length = OutputUnitOf(Quantity::Length, system);
  switch (quantity) {
    case MeasuredQuantity::Temperature:
      return {temperature.Apply(value), temperature.label};
    // Only the slope applies: a difference of 10 degC is 18 degF, whereas a temperature of 10 degC
    // is 50 degF.
    case MeasuredQuantity::TemperatureDifference:
      return {difference.Apply(value), temperature.label};
    case MeasuredQuantity::PerTemperature:
      // The size of one degree divides: 0.018 per degC becomes 0.018 / 1.8 = 0.01 per degF.
      return {value / difference.Apply(1.0), "1/" + temperature.label};
    case MeasuredQuantity::Pressure:
      return {pressure.Apply(value), pressure.label};
    case MeasuredQuantity::PressureGradient:
      return {pressure.Apply(value) / length.Apply(1.0), pressure.label + " per " + length.label};
    case MeasuredQuantity::Stress:  // gf/cm2: a thousandth of the program's pressure unit
      return {pressure.Apply(value / 1000.0), pressure.label};
    case MeasuredQuantity::Length:
      return {length.Apply(value), length.label};
    case MeasuredQuantity::LeakageFlow: {
      const OutputUnit& flow = OutputUnitOf(Quantity::LeakageFlow, system);
      return {flow.Apply(value), flow.label};
    }
    case MeasuredQuantity::Velocity: {
      const OutputUnit& velocity = OutputUnitOf(Quantity::Velocity, system);
      return {velocity.Apply(value), velocity.label};
    }
    case MeasuredQuantity::ShearRate:
      return {value, ProgramUnitLabel(quantity)};
  }
  return {value, ProgramUnitLabel(quantity)};
}

}  // namespace

MeasuredMessage ShowMeasured(std::string_view text, std::span<const MeasuredSpan> spans,
                             UnitSystem system) {
  MeasuredMessage out;
  std::size_t at = 0;  // in `text`: what is copied so far
  for (const MeasuredSpan& span : spans) {
    // The start is checked against the size before the subtraction, which would otherwise wrap
    // around, being unsigned. A skipped span is also absent from the result's spans.
    if (span.begin < at || span.begin > text.size() || span.length > text.size() - span.begin) {
      continue;  // not a span of this text: left as written
    }
    out.text += text.substr(at, span.begin - at);
    const Shown shown = ShowQuantity(span.quantity, span.value, system);
    const std::string piece =
        span.unit ? shown.label : MeasuredNumberText(shown.value, span.digits);
    // Only the place changes; the unconverted value is carried over, so rounding in the shown
    // digits never accumulates.
    MeasuredSpan moved = span;
    moved.begin = out.text.size();
    moved.length = piece.size();
    out.spans.push_back(moved);
    out.text += piece;
    at = span.begin + span.length;
  }
  out.text += text.substr(at);
  return out;
}

void ShowMeasuredIn(std::vector<CaseResult>& cases, UnitSystem system) {
  for (CaseResult& c : cases) {
    for (CaseWarning& w : c.warnings) {
      if (w.measured.empty()) {
        continue;
      }
      MeasuredMessage shown = ShowMeasured(w.message, w.measured, system);
      w.message = std::move(shown.text);
      w.measured = std::move(shown.spans);
    }
    if (!c.detailMeasured.empty()) {
      MeasuredMessage shown = ShowMeasured(c.detail, c.detailMeasured, system);
      // Compared before `detail` is overwritten, and copied before the text is moved away below.
      if (c.notConvergedReason == c.detail) {
        c.notConvergedReason = shown.text;
      }
      c.detail = std::move(shown.text);
      c.detailMeasured = std::move(shown.spans);
    }
  }
}

}  // namespace flightleak
