// Detection of floating-point faults. Division by zero, invalid operations
// (the logarithm of zero or of a negative number, 0/0, inf - inf) and overflow
// end a calculation at once; underflow and inexact results are silent.
//
// The steps test the floating-point environment's sticky exception flags at
// the points where a fault would otherwise flow on into later arithmetic
// (inside every search loop and after every step), and throw.
#pragma once

#include <cfenv>
#include <stdexcept>
#include <string>

namespace flightleak {

enum class FaultKind { DivisionByZero, InvalidOperation, Overflow };

const char* FaultKindText(FaultKind kind);

class FloatingPointFault : public std::runtime_error {
 public:
  FloatingPointFault(FaultKind kind, std::string step);
  FaultKind kind() const { return kind_; }
  const std::string& step() const { return step_; }

 private:
  FaultKind kind_;
  std::string step_;
};

// A search that the equations leave unbounded ran past its safety bound. No
// converging input comes near the bounds; reaching one is handled like a case
// that does not converge.
class SearchBoundReached : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kFaultFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

inline void ClearFloatingPointFaults() {
  std::feclearexcept(FE_ALL_EXCEPT);
}

[[noreturn]] void ThrowFloatingPointFault(int raised, const char* step);

// The fault flags raised since they were last cleared. On x86 the status
// words of both units are read directly (double arithmetic runs on SSE,
// extended on the x87), which is much cheaper than the library call in the
// innermost search loop.
//
// The compiler does not know that arithmetic sets the flags, so the read is
// ordered against the step it checks in two ways: `after`, the step's last
// result, is an input and output of the read, so everything it depends on is
// computed before the read and nothing that uses it later moves above it
// (this holds for a value kept in a register); and the read clobbers memory,
// so every result the step stores, and every value a later step loads, stays
// on its side of the read.
inline int RaisedFaultFlags([[maybe_unused]] double after = 0.0) {
#if defined(__x86_64__)
  unsigned short x87 = 0;
  unsigned int sse = 0;
  __asm__ volatile("fnstsw %0\n\tstmxcsr %1" : "=m"(x87), "=m"(sse), "+x"(after) : : "memory");
  return (x87 | static_cast<int>(sse)) & kFaultFlags;
#else
  __asm__ volatile("" : "+m"(after) : : "memory");
  return std::fetestexcept(kFaultFlags);
#endif
}

// Throws FloatingPointFault naming `step` if a fault has been raised since the
// flags were last cleared.
inline void CheckFloatingPoint(const char* step, double after = 0.0) {
  if (const int raised = RaisedFaultFlags(after); raised != 0) {
    ThrowFloatingPointFault(raised, step);
  }
}

}  // namespace flightleak
