/*
 * Measures elapsed time on the monotonic steady clock, so changes to the wall clock do not affect
 * it.
 */
#include "platform/clocks.h"

#include <chrono>

namespace lumbrix {

namespace {
std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

SteadyStopwatch::SteadyStopwatch() : startNs_(SteadyNs()) {}

void SteadyStopwatch::Start() { startNs_ = SteadyNs(); }

std::int64_t SteadyStopwatch::ElapsedMicroseconds() const {
  const std::int64_t ns = SteadyNs() - startNs_;
  // Rounds to nearest: 1499 ns gives 1 microsecond, 1500 ns gives 2; a non-positive difference
  // gives 0.
  return ns <= 0 ? 0 : (ns + 500) / 1000;
}

}  // namespace lumbrix
