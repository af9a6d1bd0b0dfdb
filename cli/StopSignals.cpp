/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag and a signal number that ordinary code polls. A
 * StopSignals object installs the handler and keeps the former actions in one array shared by the
 * whole file, so a second object alive at the same time would overwrite them. Flag and number
 * outlast the object until the next one clears them.
 */
#include "cli/StopSignals.h"

#include <signal.h>

#include <array>
#include <csignal>

namespace flightleak::cli {

namespace {

// A signal handler can reach nothing but such variables.
std::atomic<bool> gStopRequested{false};
volatile std::sig_atomic_t gStopSignal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, kStopSignals.size()> gPrevious{};

extern "C" void OnStopSignal(int signal) {
  gStopSignal = signal == SIGHUP ? SIGTERM : signal;
  gStopRequested.store(true, std::memory_order_relaxed);
}

}  // namespace

StopSignals::StopSignals(Second second) {
  // Cleared before the handler goes in, so a signal arriving during the installation is not wiped
  // out.
  gStopRequested.store(false);
  gStopSignal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // A call the signal interrupts goes on: the flag is what stops the program.
  action.sa_flags = SA_RESTART | (second == Second::EndsAtOnce ? SA_RESETHAND : 0);
  // Unblocked only after the loop, so a signal already pending meets the new handler.
  sigset_t stops;
  sigemptyset(&stops);
  for (std::size_t k = 0; k < kStopSignals.size(); ++k) {
    ::sigaction(kStopSignals[k], &action, &gPrevious[k]);
    sigaddset(&stops, kStopSignals[k]);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

StopSignals::~StopSignals() {
  for (std::size_t k = 0; k < kStopSignals.size(); ++k) {
    ::sigaction(kStopSignals[k], &gPrevious[k], nullptr);
  }
}

std::atomic<bool>& StopRequested() {
  return gStopRequested;
}

int StopSignal() {
  return gStopSignal;
}

int StopExitStatus() {
  return gStopSignal == 0 ? 0 : 128 + static_cast<int>(gStopSignal);
}

void IgnoreFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace flightleak::cli
