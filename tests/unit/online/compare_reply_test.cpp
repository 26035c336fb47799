/*
 * Checks the quick-compare logic. StartQuickCompare builds the key and caption from memory type,
 * channels and frequency. FillQuickCompare unmasks a reply, splits it on # and fills labels, three
 * bars and a memo. The site's masking is rewritten locally as Scrambled, and CompareBar keeps its
 * lowest, position and highest in order.
 */
#include <gtest/gtest.h>

#include "online/compare_reply.h"

namespace lumbrix {
namespace {

// The site's scrambling, written out here rather than borrowed from the
// client, so a client that skips or changes its own step fails.
std::string Scrambled(const std::string& s) {
  std::string out = s;
  // XOR with a fixed byte is its own inverse, so the same function masks and unmasks.
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ 0x5A);
  return out;
}

// "x#1500#800#y#1066#667#z#655#480" as the site sends it.
const std::string kScrambledExample =
    "\x22\x79\x6B\x6F\x6A\x6A\x79\x62\x6A\x6A\x79\x23\x79\x6B\x6A\x6C\x6C\x79\x6C\x6C\x6D\x79\x20\x79\x6C\x6F"
    "\x6F\x79\x6E\x62\x6A";

// The frequency is not a whole number, which the clock bar's position relies on below.
QuickCompareInputs Ddr3Dual() { return {"ddr3 ", "Dual", "666.7"}; }

TEST(QuickCompare, KeyLabelAndCaption) {
  struct Case { const char* type; const char* channels; const char* key; const char* caption; };
  // DDR without a number becomes DDR1 in the key. Only the last channel word goes into the key
  // while the caption keeps both, and unknown placeholders pass through unchanged.
  const Case cases[] = {
      {"DDR3", "Dual", "DDR3DUAL", "Quick compare - [Dual-Channel DDR3]"},
      {"DDR", "Single", "DDR1SINGLE", "Quick compare - [Single-Channel DDR]"},
      {"DDR2", "Dual Triple", "DDR2TRIPLE", "Quick compare - [Dual Triple-Channel DDR2]"},
      {"**", "**", "**", "Quick compare - [**-Channel **]"},
  };
  for (const Case& c : cases) {
    QuickCompareView v = StartQuickCompare({c.type, c.channels, "**"});
    EXPECT_EQ(v.key, c.key) << c.type;
    EXPECT_EQ(v.caption, c.caption) << c.type;
  }
}

TEST(QuickCompare, ReplyFillsBarsAndLabels) {
  // The second body splits numbers with </BR>, which is removed before parsing; the third adds
  // empty fields, which splitting skips. All three read the same values.
  for (const std::string& body : {kScrambledExample, Scrambled("x#15</BR>00#800#y#1066#667#z#655#480</BR>"),
                                   Scrambled("#x##1500###800#y#1066##667#z#655#480#")}) {
    const std::string reply = UnscrambleCompareReply(body);
    QuickCompareView v = StartQuickCompare(Ddr3Dual());
    FillQuickCompare(v, Ddr3Dual(), body, "http://h/qv2/qv_mem_compare.php?key=DDR3DUAL");
    // Labels scale the reply: 800 / 100 = 8.00, 1500 / 100 = 15.00, 480 / 10 = 48.0 and 655 / 10 =
    // 65.5, while clocks print whole.
    EXPECT_EQ(v.label1, "8.00") << reply;
    EXPECT_EQ(v.label2, "15.00");
    EXPECT_EQ(v.label3, "667");
    EXPECT_EQ(v.label5, "1066");
    EXPECT_EQ(v.label4, "48.0");
    EXPECT_EQ(v.label6, "65.5");
    EXPECT_EQ(v.gbyte.lowest, 800);
    EXPECT_EQ(v.gbyte.highest, 1500);
    EXPECT_EQ(v.clock.lowest, 667);
    EXPECT_EQ(v.clock.highest, 1066);
    EXPECT_EQ(v.lat.lowest, 480);
    EXPECT_EQ(v.lat.highest, 655);
    EXPECT_EQ(v.clock.position, 667);  // "666.7" is no whole number: reads 0, +1, clamped
    EXPECT_EQ(v.clock.caption, "666.7 MHz");
    ASSERT_EQ(v.memo.size(), 8u);
    EXPECT_EQ(v.memo[1], "gbmax=1500");
    EXPECT_EQ(v.memo[7], "http://h/qv2/qv_mem_compare.php?key=DDR3DUAL");
  }
}

TEST(QuickCompare, FailedOrShortRepliesReadAsZero) {
  QuickCompareView v = StartQuickCompare(Ddr3Dual());
  // An empty reply, as from a failed request, reads every field as 0 yet keeps each label's
  // decimal places.
  FillQuickCompare(v, Ddr3Dual(), "", "addr");
  EXPECT_EQ(v.label1, "0.00");
  EXPECT_EQ(v.label2, "0.00");
  EXPECT_EQ(v.label3, "0");
  EXPECT_EQ(v.label5, "0");
  EXPECT_EQ(v.label4, "0.0");
  EXPECT_EQ(v.label6, "0.0");
  EXPECT_EQ(v.gbyte.lowest, 0);
  EXPECT_EQ(v.gbyte.highest, 0);
  EXPECT_EQ(v.clock.position, 0);

  v = StartQuickCompare(Ddr3Dual());
  // The reply stops after the first clock field, so only the fields present are filled and the
  // rest read as 0.
  FillQuickCompare(v, Ddr3Dual(), Scrambled("x#1500#800#y#1066"), "addr");
  EXPECT_EQ(v.label2, "15.00");
  EXPECT_EQ(v.label5, "1066");
  EXPECT_EQ(v.label3, "0");
  EXPECT_EQ(v.label6, "0.0");
}

TEST(QuickCompare, NonWholeFieldsReadAsZeroInsteadOfFailing) {
  QuickCompareView v = StartQuickCompare(Ddr3Dual());
  // 12.5 and 8-00 are not whole numbers and read as 0 instead of throwing, which zeroes their
  // labels without touching the next group.
  FillQuickCompare(v, Ddr3Dual(), Scrambled("x#12.5#8-00#y#1066#667#z#655#480"), "addr");
  EXPECT_EQ(v.label2, "0.00");
  EXPECT_EQ(v.label1, "0.00");
  EXPECT_EQ(v.label5, "1066");
  // CompareNumber takes an optional sign and gives 0 for letters and for a value too large to
  // hold.
  EXPECT_EQ(CompareNumber("+12"), 12);
  EXPECT_EQ(CompareNumber("-12"), -12);
  EXPECT_EQ(CompareNumber("abc"), 0);
  EXPECT_EQ(CompareNumber("99999999999999999999999"), 0);
}

TEST(QuickCompare, ClockPositionFollowsMemoryFrequency) {
  struct Case { const char* freq; const char* reply; long long position; };
  // The position is the frequency plus one, clamped into the clock bar: 401 lies inside 300..1066,
  // above a highest of 380 it falls to 380, and below a lowest of 667 it rises to 667.
  const Case cases[] = {
      {"400", "x#1#1#y#1066#300#z#1#1", 401},
      {"400", "x#1#1#y#380#300#z#1#1", 380},
      {"400", "x#1#1#y#1066#667#z#1#1", 667},
  };
  for (const Case& c : cases) {
    QuickCompareInputs in{"DDR2", "Dual", c.freq};
    QuickCompareView v = StartQuickCompare(in);
    FillQuickCompare(v, in, Scrambled(c.reply), "addr");
    EXPECT_EQ(v.clock.position, c.position) << c.reply;
    EXPECT_EQ(v.clock.caption, "400 MHz");
  }
}

TEST(CompareBar, KeepsLowestPositionHighestInOrder) {
  // Each setter keeps lowest <= position <= highest by moving the new value, never the stored
  // ones.
  CompareBar b;
  b.SetHighest(5);
  b.SetLowest(10);  // above the highest: lowered to it
  EXPECT_EQ(b.lowest, 5);
  EXPECT_EQ(b.highest, 5);
  b.SetHighest(-3);  // below the lowest: raised to it
  EXPECT_EQ(b.highest, 5);
  b.SetHighest(50);
  b.SetPosition(70);
  EXPECT_EQ(b.position, 50);
  b.SetPosition(-1);
  EXPECT_EQ(b.position, 5);
}

TEST(CompareReply, MaskIsItsOwnInverseAndSplitSkipsEmptyFields) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(UnscrambleCompareReply(UnscrambleCompareReply(all)), all);
  // Fields are numbered from 1. The </BR> between a and b leaves an empty field that is dropped,
  // and index 0 or one past the end gives an empty string.
  auto f = SplitCompareReply("##a#</BR>#b##");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(CompareField(f, 1), "a");
  EXPECT_EQ(CompareField(f, 2), "b");
  EXPECT_EQ(CompareField(f, 3), "");
  EXPECT_EQ(CompareField(f, 0), "");
}

}  // namespace
}  // namespace lumbrix
