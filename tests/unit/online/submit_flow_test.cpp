/*
 * Checks two pure steps of the submit flow: turning a score into its display text, and judging a
 * site's reply into a success flag and a window caption. Each test walks a table of cases, and the
 * streamed value or SCOPED_TRACE name identifies the failing row.
 */
#include "online/submit_flow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumbrix {
namespace {

TEST(SubmitFlow, PointsText) {
  const double inf = std::numeric_limits<double>::infinity();
  // One decimal is kept, so 12.34 shows as 12.3 and 0.04 as 0.0; NaN and both infinities also read
  // as 0.0.
  const std::pair<double, const char*> cases[] = {
      {12.34, "12.3"}, {0, "0.0"}, {0.04, "0.0"}, {std::nan(""), "0.0"}, {inf, "0.0"}, {-inf, "0.0"}};
  for (const auto& [points, text] : cases) EXPECT_EQ(SubmitPointsText(points), text) << points;
}

TEST(SubmitFlow, ReplyVerdict) {
  struct Case {
    const char* name;
    SiteReply reply;
    bool success;
    const char* caption;
  };
  // Success needs the reply to be exactly "allok" plus the expected checksum, with no transfer
  // error; a trailing blank already fails. A fourth field of 2 instead of 3 wins over every other
  // cause with Files wrong. A transfer error after a full reply is named itself. With no reply at
  // all, the caption says CRC wrong.
  const Case cases[] = {
      {"whole package, its checksum", {"allok1a2b3c4d", "", "1a2b3c4d", 3}, true,
       "Korvath Submit successful - [ 14:05:09 ]"},
      {"another package's checksum", {"allok00000000", "", "1a2b3c4d", 3}, false,
       "Korvath Submit *NOT* Successful - [CRC wrong]"},
      {"no answer: the transfer's error", {"", "Connection refused", "1a2b3c4d", 3}, false,
       "Korvath Submit *NOT* Successful - [CRC wrong]"},
      {"answered, then the transfer failed", {"allok1a2b3c4d", "Operation canceled", "1a2b3c4d", 3}, false,
       "Korvath Submit *NOT* Successful - [Operation canceled]"},
      {"no screenshot member: the gravest cause", {"allok00000000", "Timeout", "1a2b3c4d", 2}, false,
       "Korvath Submit *NOT* Successful - [Files wrong]"},
      {"the reply only starts right", {"allok1a2b3c4d ", "", "1a2b3c4d", 3}, false,
       "Korvath Submit *NOT* Successful - [CRC wrong]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixed time makes the success caption's clock predictable; only hour, minute and second
    // appear in it.
    const SubmitVerdict v = JudgeSubmitReply(c.reply, "Korvath", LocalTime{2010, 7, 15, 14, 5, 9});
    EXPECT_EQ(v.success, c.success);
    EXPECT_EQ(v.caption, c.caption);
  }
}

}  // namespace
}  // namespace lumbrix
