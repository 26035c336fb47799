#include "platform/clocks.h"
#include "support/fake_clocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lumbrix {
namespace {

TEST(TickClock, DifferencesAcrossTheWrap) {
  EXPECT_EQ(TicksSince(0xFFFFFFF0u, 0x10u), 0x20u);
  EXPECT_EQ(TicksSince(100u, 100u), 0u);
  EXPECT_EQ(TicksSince(5u, 1005u), 1000u);
}

TEST(TickClock, SystemClockCountsMilliseconds) {
  TickClock& clock = SystemTickClock();
  const std::uint32_t start = clock.NowTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::uint32_t passed = TicksSince(start, clock.NowTicks());
  EXPECT_GE(passed, 30u);
  EXPECT_LT(passed, 60000u);  // milliseconds, not microseconds
}

// Marks a second when its own ticks pass 1000: that must come after
// msPerSecond of the base, also when the base's count wraps meanwhile.
TEST(TickClock, SpedUpReadsEachShortSecondAsAThousandTicks) {
  struct Case {
    std::uint32_t start, msPerSecond, advance, ticks;
  } cases[] = {
      {5'000'000, 100, 100, 1000},
      {5'000'000, 100, 50, 500},
      {5'000'000, 250, 999, 3996},
      {0xFFFFFFC0u, 100, 0x80, 1280},  // across the wrap
      {5'000'000, 1000, 1234, 1234},   // seconds of the base as they are
  };
  for (const Case& c : cases) {
    FakeTickClock base(c.start);
    SpedUpTickClock clock(base, c.msPerSecond);
    const std::uint32_t first = clock.NowTicks();
    EXPECT_EQ(first, c.start);
    base.Advance(c.advance);
    EXPECT_EQ(TicksSince(first, clock.NowTicks()), c.ticks) << c.start << " +" << c.advance << " at " << c.msPerSecond;
  }
}

TEST(Stopwatch, SteadyGivesWholeMicrosecondsSinceStart) {
  SteadyStopwatch watch;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int64_t first = watch.ElapsedMicroseconds();
  EXPECT_GE(first, 20000);
  EXPECT_LT(first, 60000000);
  EXPECT_GE(watch.ElapsedMicroseconds(), first);  // reading does not stop it
  watch.Start();
  EXPECT_LT(watch.ElapsedMicroseconds(), first);
  EXPECT_GE(watch.ElapsedMicroseconds(), 0);
}

}  // namespace
}  // namespace lumbrix
