#pragma once
// Ctrl+C, a termination and a hang-up as a request to stop rather than a
// kill: the program ends what it is doing in order (a level broken, the
// system-information tool ended, the private folder removed) and exits with
// 128 + the signal. Installed near the start of main, before the private
// folder exists, and held until the end.
#include <atomic>
#include <initializer_list>

namespace lumbrix {

class BreakSignals {
public:
  // Runs in the signal handler: lock-free atomic work only.
  using Action = void (*)();

  // Catches `caught` for this object's life; the previous handlers return
  // afterwards. One guard at a time.
  explicit BreakSignals(std::initializer_list<int> caught);
  ~BreakSignals();
  BreakSignals(const BreakSignals&) = delete;
  BreakSignals& operator=(const BreakSignals&) = delete;

  // The first signal that arrived; 0 while none has.
  static int Received();
  // Set once a signal has arrived: a stop flag for waits that poll.
  static const std::atomic<bool>& Flag();
  // What to do at once when a signal arrives (also called now when one has
  // arrived already); nullptr for nothing.
  static void SetAction(Action action);
  // Becomes readable, one byte per signal, for an event loop; -1 without a guard.
  static int NotifyFd();
  // The exit status for the signal received: 128 + signal, or `otherwise`.
  static int ExitStatus(int otherwise);
};

}  // namespace lumbrix
