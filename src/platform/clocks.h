#pragma once
// Clocks behind small interfaces so that tests can drive time themselves.
#include <atomic>
#include <cstdint>

#include "platform/tick_clock.h"

namespace lumbrix {

// Unsigned difference of two tick readings: right across a wrap-around.
inline std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) { return now - start; }

// Whole microseconds since Start, without stopping; never negative.
class Stopwatch {
public:
  virtual ~Stopwatch() = default;
  virtual void Start() = 0;
  virtual std::int64_t ElapsedMicroseconds() const = 0;
};

// On std::chrono::steady_clock, rounded to the nearest microsecond.
class SteadyStopwatch final : public Stopwatch {
public:
  SteadyStopwatch();  // started at construction
  void Start() override;
  std::int64_t ElapsedMicroseconds() const override;

private:
  std::int64_t startNs_;
};

}  // namespace lumbrix
