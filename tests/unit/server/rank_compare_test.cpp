/*
 * Tests the service's text helpers: rank sentences and ordinals, level-name normalisation, the
 * quick-compare dialog fed a reply the service built, compare keys, parsing of list and rank query
 * parameters, JSON escaping for web pages, and id parsing. Most tests are tables of inputs, each
 * paired with the exact text or refusal it must give.
 */
#include <gtest/gtest.h>

#include "online/compare_reply.h"
#include "server/api_text.h"
#include "server/compare_fields.h"
#include "server/rank.h"

namespace lumbrix::server {
namespace {

TEST(Rank, TextNamesShareOfLevelAndPlaceOnTheGpu) {
  // The expected texts fix the order of RankCounts: results on the level, how many of them are
  // slower, results on this GPU, and how many of those are faster. Worked example: {41, 30, 9, 2}
  // gives 30/41 = 73.2 %, written 73, and 2 faster gives 3rd of 9.
  struct Case {
    RankCounts counts;
    int width, height;
    const char* text;
  } cases[] = {
      {{41, 30, 9, 2}, 371, 224, "faster than 73 % of 41 Low results; 3rd of 9 on this GPU"},
      {{1, 0, 1, 0}, 371, 224, "faster than 0 % of 1 Low results; 1st of 1 on this GPU"},
      {{200, 199, 12, 0}, 371, 224, "faster than 99 % of 200 Low results; 1st of 12 on this GPU"},
      {{5, 2, 0, 0}, 800, 600, "faster than 40 % of 5 Low results at 800x600; 1st of 1 on this GPU"},
  };
  // 199 of 200 is 99.5 % but is written 99, so the share is truncated, not rounded. A GPU count of
  // zero still reads "1st of 1", and a canvas other than 371x224 adds its size to the text.
  for (const Case& c : cases) EXPECT_EQ(MakeRank(c.counts, "Low", c.width, c.height).text, c.text);
}

TEST(Rank, OrdinalsAndLevelNames) {
  // 11 to 13 and 111 take "th" despite their last digits, while 21 and 102 show that the
  // last-digit rule applies again after the teens.
  const std::pair<long long, const char*> ordinals[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                                                        {11, "11th"}, {12, "12th"}, {13, "13th"}, {21, "21st"},
                                                        {102, "102nd"}, {111, "111th"}};
  for (const auto& [n, text] : ordinals) EXPECT_EQ(Ordinal(n), text);
  // LevelName ignores case and surrounding spaces, maps "med" to "Med.", and gives nothing for an
  // unknown level.
  EXPECT_EQ(LevelName("LOW"), "Low");
  EXPECT_EQ(LevelName("med"), "Med.");
  EXPECT_EQ(LevelName("Med."), "Med.");
  EXPECT_EQ(LevelName(" high "), "High");
  EXPECT_FALSE(LevelName("ultra"));
}

// The reply goes through the dialog's own reader: what the service sends is what the dialog shows.
TEST(QuickCompare, TheDialogShowsTheStoredClockRangeAndEmptyUnmeasuredBars) {
  QuickCompareInputs in{"DDR4", "Dual", "1333"};
  QuickCompareView view = StartQuickCompare(in);
  EXPECT_EQ(view.key, CompareKeyOf("DDR4", "Dual"));
  // The dialog must show the reply's two clocks as its range labels, and show zeros in each bar
  // label's own format for the bars that have no measurement.
  FillQuickCompare(view, in, CompareReplyBody({12, 1066, 1600}), "http://127.0.0.1/qv2/qv_mem_compare.php?key=DDR4DUAL");
  EXPECT_EQ(view.label3, "1066");
  EXPECT_EQ(view.label5, "1600");
  EXPECT_EQ(view.clock.position, 1334);
  EXPECT_EQ(view.label1, "0.00");
  EXPECT_EQ(view.label2, "0.00");
  EXPECT_EQ(view.label4, "0.0");
  EXPECT_EQ(view.label6, "0.0");

  QuickCompareView none = StartQuickCompare(in);
  // An empty reply leaves both range labels at "0".
  FillQuickCompare(none, in, CompareReplyBody({}), "");
  EXPECT_EQ(none.label3, "0");
  EXPECT_EQ(none.label5, "0");
}

TEST(QuickCompare, KeysAsTheDialogBuildsThem) {
  // Keys join type and channels in upper case; "DDR" becomes "DDR1", and empty inputs give "**".
  EXPECT_EQ(CompareKeyOf("DDR4", "Dual"), "DDR4DUAL");
  EXPECT_EQ(CompareKeyOf("DDR", "Single"), "DDR1SINGLE");
  EXPECT_EQ(CompareKeyOf("", ""), "**");
  // The key built from empty inputs passes, while an empty string, text with punctuation and
  // spaces, and a 33-character key are refused.
  EXPECT_TRUE(PlausibleCompareKey("DDR4DUAL"));
  EXPECT_TRUE(PlausibleCompareKey("**"));
  EXPECT_FALSE(PlausibleCompareKey(""));
  EXPECT_FALSE(PlausibleCompareKey("DDR4'; DROP"));
  EXPECT_FALSE(PlausibleCompareKey(std::string(33, 'A')));
}

TEST(ApiText, ListQueryParametersAreCheckedOneByOne) {
  std::string error;
  // Each parameter is parsed on its own: the level is normalised as LevelName does, and limit and
  // after become integers.
  auto q = ParseListQuery({{"level", "LOW"}, {"gpu", "llvmpipe"}, {"limit", "50"}, {"after", "17"}}, &error);
  ASSERT_TRUE(q) << error;
  EXPECT_EQ(q->level, "Low");
  EXPECT_EQ(q->gpu, "llvmpipe");
  EXPECT_EQ(q->limit, 50);
  EXPECT_EQ(q->after, 17);
  // With no parameters, the limit falls back to kDefaultListLimit.
  EXPECT_EQ(ParseListQuery({}, &error)->limit, kDefaultListLimit);
  // Refused: an unknown level, a limit of 0, 201 or "5x", an after of -1 or 0, a gpu of 513
  // characters, and any unknown name, which is quoted in the message.
  const std::pair<QueryParameters, const char*> refused[] = {
      {{{"level", "ultra"}}, "level:"},   {{{"limit", "0"}}, "limit:"},        {{{"limit", "201"}}, "limit:"},
      {{{"limit", "5x"}}, "limit:"},      {{{"after", "-1"}}, "after:"},       {{{"after", "0"}}, "after:"},
      {{{"sort", "score"}}, "unknown parameter \"sort\""}, {{{"gpu", std::string(513, 'g')}}, "gpu:"},
  };
  for (const auto& [query, message] : refused) {
    error.clear();
    EXPECT_FALSE(ParseListQuery(query, &error));
    EXPECT_EQ(error.rfind(message, 0), 0u) << error;
  }
}

TEST(ApiText, RankQuery) {
  std::string error;
  // Without width and height, the query takes the 371x224 canvas.
  auto q = ParseRankQuery({{"level", "low"}, {"scoreFps", "82.5"}, {"gpu", "llvmpipe"}}, &error);
  ASSERT_TRUE(q) << error;
  EXPECT_EQ(q->level, "Low");
  EXPECT_DOUBLE_EQ(q->scoreFps, 82.5);
  EXPECT_EQ(q->canvasWidth, 371);
  EXPECT_EQ(q->canvasHeight, 224);
  // Refused: a missing level, a missing score, a NaN or negative score, and a width of zero.
  for (const QueryParameters& bad : std::vector<QueryParameters>{{{"scoreFps", "1"}},
                                                                 {{"level", "low"}},
                                                                 {{"level", "low"}, {"scoreFps", "nan"}},
                                                                 {{"level", "low"}, {"scoreFps", "-1"}},
                                                                 {{"level", "low"}, {"scoreFps", "1"}, {"width", "0"}}})
    EXPECT_FALSE(ParseRankQuery(bad, &error));
}

TEST(ApiText, JsonForWebKeepsMarkupOutButStaysJson) {
  EXPECT_EQ(JsonForWeb(R"({"renderer":"<script>a&b</script>"})"),
            R"({"renderer":"\u003cscript\u003ea\u0026b\u003c/script\u003e"})");
  EXPECT_EQ(ErrorJson("a <b>"), R"({"error":"a \u003cb\u003e"})");
}

TEST(ApiText, ParseId) {
  EXPECT_EQ(ParseId("42"), 42);
  // Ids must be positive decimal integers. Empty text, zero, a negative number, trailing letters,
  // an exponent and a 19-digit value are all refused.
  for (const char* bad : {"", "0", "-3", "4a", "1234567890123456789", "1e3"}) EXPECT_FALSE(ParseId(bad)) << bad;
}

}  // namespace
}  // namespace lumbrix::server
