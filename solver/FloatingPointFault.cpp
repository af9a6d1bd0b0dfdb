/*
 * Turns raised floating-point flags into a typed exception whose message joins the fault's text
 * and the step's name.
 */
#include "solver/FloatingPointFault.h"

namespace flightleak {

const char* FaultKindText(FaultKind kind) {
  switch (kind) {
    case FaultKind::DivisionByZero:
      return "division by zero";
    case FaultKind::InvalidOperation:
      return "invalid floating-point operation";
    case FaultKind::Overflow:
      return "floating-point overflow";
  }
  return "floating-point fault";
}

// The base is initialised first, so step is read before it is moved.
FloatingPointFault::FloatingPointFault(FaultKind kind, std::string step)
    : std::runtime_error(std::string(FaultKindText(kind)) + " in " + step),
      kind_(kind),
      step_(std::move(step)) {}

void ThrowFloatingPointFault(int raised, const char* step) {
  // Report the most telling fault when several flags are up.
  FaultKind kind = FaultKind::Overflow;
  if (raised & FE_DIVBYZERO) {
    kind = FaultKind::DivisionByZero;
  } else if (raised & FE_INVALID) {
    kind = FaultKind::InvalidOperation;
  }
  // The flags are sticky; left set, they would trip the next check after a catch.
  std::feclearexcept(FE_ALL_EXCEPT);
  throw FloatingPointFault(kind, step);
}

}  // namespace flightleak
