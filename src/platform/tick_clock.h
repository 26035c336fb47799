#pragma once
// The 32-bit millisecond tick count the frame loop paces itself by. It wraps
// after about 49.7 days; users compare ticks only by unsigned difference.
#include <cstdint>

namespace lumbrix {

class TickClock {
public:
  virtual ~TickClock() = default;
  virtual std::uint32_t NowTicks() = 0;
};

// Milliseconds of the monotonic clock, cut to 32 bits.
TickClock& SystemTickClock();

}  // namespace lumbrix
