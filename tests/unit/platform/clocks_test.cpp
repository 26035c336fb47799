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
