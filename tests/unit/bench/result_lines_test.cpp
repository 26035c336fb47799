/*
 * Checks the text lines of a result. ScoreLine trims the level name and adds a trailing mark when
 * its last argument is false; BenchedLine and DisplayedLine format microseconds as hours down to
 * microseconds.
 */
#include "bench/result_lines.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace lumbrix {
namespace {

TEST(ResultLines, ScoreLine) {
  EXPECT_EQ(ScoreLine("    Med.", "123.4", true), " Reached graphic (Med.) score: 123.4 FPS/sec.");
  EXPECT_EQ(ScoreLine("    High", "0", false), " Reached graphic (High) score: 0 FPS/sec. (*)");
}

TEST(ResultLines, TimingLines) {
  struct Case {
    std::int64_t us;
    const char* benched;
    const char* displayed;
  };
  // Hours wrap at a day: 90,000,000,001 us is 25 hours and prints 01h. The displayed time is the
  // benched one times 0.00326363, cut to whole microseconds, so 306 us gives 0.998 and prints
  // zero.
  const Case cases[] = {
      {75'123'456, "    Benched in: 00h 01m 15s 123ms 456\xB5s", "  Displayed in: 00h 00m 00s 245ms 175\xB5s"},
      // Days drop out; the display time (x 0.00326363) is cut, not rounded.
      {90'000'000'001LL, "    Benched in: 01h 00m 00s 000ms 001\xB5s", "  Displayed in: 00h 04m 53s 726ms 700\xB5s"},
      {0, "    Benched in: 00h 00m 00s 000ms 000\xB5s", "  Displayed in: 00h 00m 00s 000ms 000\xB5s"},
      {306, "    Benched in: 00h 00m 00s 000ms 306\xB5s", "  Displayed in: 00h 00m 00s 000ms 000\xB5s"},
      // A whole product stays whole.
      {100'000'000, "    Benched in: 00h 01m 40s 000ms 000\xB5s", "  Displayed in: 00h 00m 00s 326ms 363\xB5s"},
      // x 0.00326363 = 134,404,241.99999999: a double product rounds that up.
      {41'182'438'573LL, "    Benched in: 11h 26m 22s 438ms 573\xB5s", "  Displayed in: 00h 02m 14s 404ms 241\xB5s"},
  };
  // The last case expects 241 us, so the cut acts on the exact product, not on a double that
  // rounds up to 242.
  for (const Case& c : cases) {
    EXPECT_EQ(BenchedLine(c.us), c.benched) << c.us;
    EXPECT_EQ(DisplayedLine(c.us), c.displayed) << c.us;
  }
}

}  // namespace
}  // namespace lumbrix
