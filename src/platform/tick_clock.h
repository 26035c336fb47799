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

// `base` sped up: every `msPerSecond` ticks of it read as 1000, counted from
// when this clock was made. Lets tests run a whole level's timed seconds in
// a fraction of the time.
class SpedUpTickClock final : public TickClock {
public:
  SpedUpTickClock(TickClock& base, std::uint32_t msPerSecond);
  std::uint32_t NowTicks() override;

private:
  TickClock& base_;
  std::uint32_t msPerSecond_;
  std::uint32_t origin_;
};

}  // namespace lumbrix
