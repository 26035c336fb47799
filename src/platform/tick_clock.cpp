// Kept apart from the other clocks so that only code that asks for the
// system tick clock links this object.
#include <ctime>

#include "platform/tick_clock.h"

namespace lumbrix {

namespace {

class MonotonicTickClock final : public TickClock {
public:
  std::uint32_t NowTicks() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);  // wraps like a 32-bit tick count
  }
};

}  // namespace

TickClock& SystemTickClock() {
  static MonotonicTickClock clock;
  return clock;
}

SpedUpTickClock::SpedUpTickClock(TickClock& base, std::uint32_t msPerSecond)
    : base_(base), msPerSecond_(msPerSecond > 0 ? msPerSecond : 1), origin_(base.NowTicks()) {}

std::uint32_t SpedUpTickClock::NowTicks() {
  const std::uint64_t passed = static_cast<std::uint32_t>(base_.NowTicks() - origin_);
  return origin_ + static_cast<std::uint32_t>(passed * 1000u / msPerSecond_);
}

}  // namespace lumbrix
