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

TEST(TickClock, FakeIsSetAdvancedAndSteppedPerRead) {
  FakeTickClock clock(0xFFFFFFFEu);
  EXPECT_EQ(clock.NowTicks(), 0xFFFFFFFEu);
  clock.Advance(3);
  EXPECT_EQ(clock.NowTicks(), 1u);  // wrapped
  clock.Set(500);
  clock.SetStepPerRead(10);
  EXPECT_EQ(clock.NowTicks(), 500u);
  EXPECT_EQ(clock.NowTicks(), 510u);
  EXPECT_EQ(clock.Peek(), 520u);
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

TEST(Stopwatch, FakeMovesOnlyWhenTold) {
  FakeStopwatch watch;
  watch.Advance(1000);
  watch.Start();
  EXPECT_EQ(watch.ElapsedMicroseconds(), 0);
  watch.Advance(75123456);
  EXPECT_EQ(watch.ElapsedMicroseconds(), 75123456);
  watch.SetNow(2000);
  EXPECT_EQ(watch.ElapsedMicroseconds(), 1000);
}

}  // namespace
}  // namespace lumbrix
