#pragma once
// Clocks whose time moves only when a test says so.
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/clocks.h"

namespace lumbrix {

// A tick clock for tests: reads what was set; each read can also move it on
// by a fixed step (so a loop that waits for ticks ends). Wraps like the real one.
class FakeTickClock final : public TickClock {
public:
  explicit FakeTickClock(std::uint32_t start = 0, std::uint32_t stepPerRead = 0)
      : now_(start), step_(stepPerRead) {}
  std::uint32_t NowTicks() override {
    const std::thread::id stepper = stepper_.load();
    if (stepper != std::thread::id() && stepper != std::this_thread::get_id()) return now_.load();
    return now_.fetch_add(step_.load());
  }
  void Set(std::uint32_t ticks) { now_.store(ticks); }
  void Advance(std::uint32_t ms) { now_.fetch_add(ms); }
  void SetStepPerRead(std::uint32_t step) { step_.store(step); }
  // From now on only the calling thread's reads step the clock; other threads
  // (a drawing or tool thread) read without moving the time the test paces.
  void StepOnlyOnThisThread() { stepper_.store(std::this_thread::get_id()); }
  std::uint32_t Peek() const { return now_.load(); }

private:
  std::atomic<std::uint32_t> now_;
  std::atomic<std::uint32_t> step_;
  std::atomic<std::thread::id> stepper_{};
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

// Tick clock and stopwatch moving together at microsecond resolution, so that
// frame times need not be whole milliseconds.
class FakeTime final : public TickClock {
public:
  explicit FakeTime(std::int64_t startMicros = 0) : micros(startMicros) {}
  FakeStopwatch stopwatch;
  std::int64_t micros;
  std::uint32_t NowTicks() override { return static_cast<std::uint32_t>(micros / 1000); }
  void Advance(std::int64_t us) {
    micros += us;
    stopwatch.Advance(us);
  }
};

}  // namespace lumbrix
