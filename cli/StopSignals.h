// The command line's one handler of the signals that stop it: SIGINT, SIGTERM
// and SIGHUP (a closed terminal, taken as SIGTERM) set a flag that the
// calculations and the drawing of figures read; the program then ends as
// cleanly as it would otherwise, its temporary files removed, with exit
// status 130 (SIGINT) or 143 (SIGTERM, SIGHUP).
#pragma once

#include <atomic>

namespace flightleak::cli {

class StopSignals {
 public:
  // What a second signal of the same kind does: nothing more, or end the
  // program at once (its default action).
  enum class Second { Waits, EndsAtOnce };

  // Installs the handler for the life of the object, even where the signals
  // were ignored or blocked by the program that started this one, and clears
  // the flag.
  explicit StopSignals(Second second);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// Set by a stop signal; what a calculation reads to stop.
std::atomic<bool>& StopRequested();

// The signal that stopped the program: SIGINT, SIGTERM (also for SIGHUP), or
// 0 for none.
int StopSignal();

// 128 + StopSignal(); 0 for none.
int StopExitStatus();

// A file written past the size limit of the process (ulimit -f) fails with
// EFBIG, which the writer reports (exit status 3), instead of ending the
// program by SIGXFSZ with a file cut short and its temporary left behind.
void IgnoreFileSizeSignal();

}  // namespace flightleak::cli
