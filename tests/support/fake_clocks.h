#pragma once
// Clocks whose time moves only when a test says so.
#include <atomic>
#include <cstdint>

#include "platform/clocks.h"

namespace lumbrix {

// A tick clock for tests: reads what was set; each read can also move it on
// by a fixed step (so a loop that waits for ticks ends). Wraps like the real one.
class FakeTickClock final : public TickClock {
public:
  explicit FakeTickClock(std::uint32_t start = 0, std::uint32_t stepPerRead = 0)
      : now_(start), step_(stepPerRead) {}
  std::uint32_t NowTicks() override { return now_.fetch_add(step_.load()); }
  void Set(std::uint32_t ticks) { now_.store(ticks); }
  void Advance(std::uint32_t ms) { now_.fetch_add(ms); }
  void SetStepPerRead(std::uint32_t step) { step_.store(step); }
  std::uint32_t Peek() const { return now_.load(); }

private:
  std::atomic<std::uint32_t> now_;
  std::atomic<std::uint32_t> step_;
};

// A stopwatch for tests: time moves only when told to.
class FakeStopwatch final : public Stopwatch {
public:
  void Start() override { start_ = now_; }
  std::int64_t ElapsedMicroseconds() const override { return now_ - start_; }
  void Advance(std::int64_t microseconds) { now_ += microseconds; }
  void SetNow(std::int64_t microseconds) { now_ = microseconds; }

private:
  std::int64_t now_ = 0;
  std::int64_t start_ = 0;
};

}  // namespace lumbrix
