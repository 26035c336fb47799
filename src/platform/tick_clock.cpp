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

}  // namespace lumbrix
