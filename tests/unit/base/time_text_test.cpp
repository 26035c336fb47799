/*
 * Tests the text helpers of time_text.h against exact strings: microsecond durations, zero
 * padding, one-character-per-field time stamps, day/month/year date lines with separators taken
 * from locale formats, and the local clock. Inputs are fixed LocalTime values from At or fixed
 * microsecond counts, so any change in a helper's output format breaks a case here.
 */
#include "base/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <string>

namespace lumbrix {
namespace {

LocalTime At(int y, int mo, int d, int h, int mi, int s) {
  LocalTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

TEST(FormatDuration, FieldsAndWidths) {
  struct C {
    std::int64_t us;
    std::string expected;
  };
  const std::int64_t hour = 3600LL * 1000000;
  // Hours wrap modulo 24: INT64_MAX microseconds is 9223372036854 s and 775807 microseconds, and
  // that many seconds is 106751991 days plus 14454 s, which is 4 h 0 min 54 s.
  const C cases[] = {
      {75123456, "00h 01m 15s 123ms 456\xB5s"},
      {245175, "00h 00m 00s 245ms 175\xB5s"},
      {25 * hour + 1, "01h 00m 00s 000ms 001\xB5s"},  // whole days are dropped
      {0, "00h 00m 00s 000ms 000\xB5s"},
      {24 * hour - 1, "23h 59m 59s 999ms 999\xB5s"},
      {10 * hour + 10 * 60000000LL + 10000000 + 10000 + 10, "10h 10m 10s 010ms 010\xB5s"},
      {INT64_MAX, "04h 00m 54s 775ms 807\xB5s"},
      {-5, "00h 00m 00s 000ms 000\xB5s"},  // a stopwatch never goes back
  };
  for (const C& c : cases) EXPECT_EQ(FormatDuration(c.us), c.expected) << c.us;
}

TEST(FormatDuration, DisplayLineOfTheExample) {
  // The display time is the elapsed time times 0.00326363, cut toward zero.
  const auto shown = static_cast<std::int64_t>(75123456 * 0.00326363);
  // 75123456 x 0.00326363 is about 245175.17, which the cast cuts to 245175.
  EXPECT_EQ(FormatDuration(shown), "00h 00m 00s 245ms 175\xB5s");
}

// Zeros are added only when the text is one or two characters short of the width.
TEST(PadZeros, OneOrTwoShort) {
  EXPECT_EQ(PadZeros("5", 2), "05");
  EXPECT_EQ(PadZeros("5", 3), "005");
  EXPECT_EQ(PadZeros("45", 3), "045");
  EXPECT_EQ(PadZeros("123", 3), "123");
  EXPECT_EQ(PadZeros("5", 4), "5");  // three short: left alone
  EXPECT_EQ(PadZeros("1234", 3), "1234");
}

TEST(MakeTimeStamp, HourCharacterMinutesSeconds) {
  // Hours 0 to 9 become digits and hours 10 to 23 become letters from 'a' to 'n', followed by
  // two-digit minutes and seconds.
  EXPECT_EQ(MakeTimeStamp(At(2010, 7, 15, 14, 5, 9)), "e0509");
  EXPECT_EQ(MakeTimeStamp(At(2010, 7, 15, 9, 30, 0)), "93000");
  EXPECT_EQ(MakeTimeStamp(At(2010, 7, 15, 23, 59, 59)), "n5959");
  EXPECT_EQ(MakeTimeStamp(At(2010, 7, 15, 0, 0, 7)), "00007");
  EXPECT_EQ(MakeTimeStamp(At(2010, 7, 15, 10, 0, 0)), "a0000");
}

TEST(PackageTimeStamp, AlphabetCharacters) {
  // Characters come from 0-9 then a-z: year minus 2001, month minus 1, day minus 1 and the hour,
  // so 2010-07-15 14h gives 9, 6, e, e.
  EXPECT_EQ(PackageTimeStamp(At(2010, 7, 15, 14, 5, 9)), "96ee0509");
  EXPECT_EQ(PackageTimeStamp(At(2001, 1, 1, 0, 0, 0)), "00000000");
  EXPECT_EQ(PackageTimeStamp(At(2036, 12, 31, 23, 59, 59)), "zbun5959");
  // Outside 2001..2036 the year character wraps round the alphabet.
  EXPECT_EQ(PackageTimeStamp(At(2037, 1, 1, 0, 0, 0)).size(), 8u);
  // 2037 is 36 years past 2001, a full turn of the 36 characters, so it lands back on '0'.
  EXPECT_EQ(PackageTimeStamp(At(2037, 1, 1, 0, 0, 0))[0], '0');
  EXPECT_EQ(PackageTimeStamp(At(2000, 1, 1, 0, 0, 0)).size(), 8u);
}

// An empty result means the text is longer than the width or would need more than six zeros: empty
// text at width 5 takes five zeros, while at width 7 it would take seven.
TEST(ZeroPadText, UpToSixZeros) {
  struct C {
    std::string text;
    int width;
    std::string expected;
  };
  const C cases[] = {
      {"00", 5, "00000"},     {"12345", 5, "12345"}, {"123456", 5, ""}, {"", 5, "00000"},
      {"7", 5, "00007"},      {"12", 8, "00000012"}, {"1", 8, ""},  {"", 7, ""},       {"50589", 5, "50589"},
  };
  for (const C& c : cases) EXPECT_EQ(ZeroPadText(c.text, c.width), c.expected) << c.text << "/" << c.width;
}

TEST(DateTimeTexts, Patterns) {
  // Day and month are not padded; hour, minute and second are.
  EXPECT_EQ(FormatDateTime(At(2010, 7, 5, 4, 3, 2)), "5/7/2010 - 04:03:02");
  EXPECT_EQ(FormatDateTime(At(2026, 12, 13, 23, 59, 59)), "13/12/2026 - 23:59:59");
  EXPECT_EQ(TimeHHMMSS(At(2010, 7, 5, 4, 3, 2)), "040302");
}

// Only the separators come from the formats; the fields stay day/month/year, and a format without
// an ASCII separator falls back to '/' and ':'.
TEST(DateTimeTexts, SeparatorsOfTheLocaleFormats) {
  struct Case {
    const char* dateFormat;
    const char* timeFormat;
    const char* text;
  };
  const Case cases[] = {
      {"%m/%d/%y", "%H:%M:%S", "5/7/2010 - 04:03:02"},          // C
      {"%d.%m.%Y", "%T", "5.7.2010 - 04:03:02"},                // de_DE
      {"%Y-%m-%d", "%H:%M:%S", "5-7-2010 - 04:03:02"},          // sv_SE
      {"%e.%m.%Y", "%H.%M.%S", "5.7.2010 - 04.03.02"},          // fi_FI
      {"%-d/%-m/%Y", "%Oh:%M", "5/7/2010 - 04:03:02"},          // flags and modifiers
      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "%H\xE6\x99\x82%M", "5/7/2010 - 04:03:02"},  // not ASCII
      {"", "", "5/7/2010 - 04:03:02"},
      {"%d", "%H", "5/7/2010 - 04:03:02"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDateTime(At(2010, 7, 5, 4, 3, 2), SeparatorsOfFormats(c.dateFormat, c.timeFormat)), c.text)
        << c.dateFormat;
}

TEST(DateTimeTexts, SeparatorsOfInstalledLocales) {
  // An uninstalled locale gives the C separators; LOCPATH is printed because the de_DE case
  // depends on which locale data the process finds.
  const std::pair<const char*, DateTimeSeparators> cases[] = {
      {"C", {'/', ':'}}, {"de_DE.UTF-8", {'.', ':'}}, {"xx_NOT_INSTALLED", {'/', ':'}}};
  for (auto [name, expected] : cases) {
    const DateTimeSeparators s = DateTimeSeparatorsOfLocale(name);
    EXPECT_EQ(s.date, expected.date) << name << " (LOCPATH=" << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "")
                                     << ")";
    EXPECT_EQ(s.time, expected.time) << name;
  }
}

TEST(LocalNow, GivesAPlausibleTime) {
  const LocalTime t = LocalNow();
  EXPECT_GE(t.year, 2020);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_LE(t.hour, 23);
}

}  // namespace
}  // namespace lumbrix
