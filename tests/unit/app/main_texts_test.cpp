#include "app/main_texts.h"

#include <gtest/gtest.h>

#include "app/system_summary.h"

namespace lumbrix {
namespace {

TEST(RunTexts, ScoreLine) {
  EXPECT_EQ(ScoreLine("    Med.", "123.4", true), " Reached graphic (Med.) score: 123.4 FPS/sec.");
  EXPECT_EQ(ScoreLine("    High", "0", false), " Reached graphic (High) score: 0 FPS/sec. (*)");
}

TEST(RunTexts, TimingLines) {
  struct Case {
    std::int64_t us;
    const char* benched;
    const char* displayed;
  };
  const Case cases[] = {
      {75'123'456, "    Benched in: 00h 01m 15s 123ms 456\xB5s", "  Displayed in: 00h 00m 00s 245ms 175\xB5s"},
      // Days drop out; the display time is cut, not rounded (0.00326363 us).
      {90'000'000'001LL, "    Benched in: 01h 00m 00s 000ms 001\xB5s", "  Displayed in: 00h 04m 53s 726ms 700\xB5s"},
      {0, "    Benched in: 00h 00m 00s 000ms 000\xB5s", "  Displayed in: 00h 00m 00s 000ms 000\xB5s"},
      {306, "    Benched in: 00h 00m 00s 000ms 306\xB5s", "  Displayed in: 00h 00m 00s 000ms 000\xB5s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BenchedLine(c.us), c.benched) << c.us;
    EXPECT_EQ(DisplayedLine(c.us), c.displayed) << c.us;
  }
}

TEST(RunTexts, PriorityTable) {
  EXPECT_EQ(NiceValue(PriorityChoice::Low), 19);
  EXPECT_EQ(NiceValue(PriorityChoice::Normal), 0);
  EXPECT_EQ(NiceValue(PriorityChoice::High), -5);
  EXPECT_EQ(PriorityText(PriorityChoice::Low), "Low");
  EXPECT_EQ(PriorityText(PriorityChoice::Normal), "Normal");
  EXPECT_EQ(PriorityText(PriorityChoice::High), "High");
}

TEST(Summary, ComposesPiecesAsGiven) {
  EXPECT_EQ(ComposeSummary({}).cpu, "**, **/** MHz");
  EXPECT_EQ(ComposeSummary({}).memory, "**-** (**) MHz, ** MByte, **-bit Bus");
  SummaryLookups l;
  l.gpuName = "llvmpipe";
  l.gpuMemoryType = "GDDR3";
  l.gpuMemoryClock = "1242";
  l.gpuEffectiveMemoryClock = "2484";
  l.gpuMemorySize = "512";
  l.gpuMemoryBusWidth = "256";
  const SummaryTexts t = ComposeSummary(l);
  EXPECT_EQ(t.cpu, "llvmpipe, **/** MHz");
  EXPECT_EQ(t.memory, "GDDR3-1242 (2484) MHz, 512 MByte, 256-bit Bus");
}

}  // namespace
}  // namespace lumbrix
