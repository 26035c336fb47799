/*
 * Tests the string helpers: replacement, blank handling, trimming, ASCII upper-casing, one-based
 * Copy and Pos, quoted values, numeric normalisation, parenthesis removal, case-insensitive line
 * lookup, line splitting, locale-free fixed-point formatting and escaping for messages. Most tests
 * are tables of input and expected output run in a loop, streaming the input on failure to name
 * the failing case.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace lumbrix {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning) {
  struct R {
    std::string text, find, repl, expected;
  };
  // In the last case ": : :" matches the first five characters and becomes ": ", which with the
  // remaining " x" gives ":  x".
  const R cases[] = {
      {"a--b--c", "--", " ", "a b c"},
      {"aaa", "aa", "x", "xa"},             // non-overlapping, left to right
      {"abab", "ab", "abab", "abababab"},   // a replacement is never searched again
      {"DMI_DMI_BIOS", "_", " ", "DMI DMI BIOS"},
      {"text", "", "x", "text"},            // empty find changes nothing
      {"", "a", "b", ""},
      {"Case", "case", "x", "Case"},        // case-sensitive
      {": : : x", ": : :", ": ", ":  x"},
  };
  for (const R& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.find, c.repl), c.expected) << c.text;
}

TEST(BlankOperations, CollapseRemoveTrim) {
  EXPECT_EQ(CollapseBlanks("a  b     c d"), "a b c d");
  // Leading and trailing runs shrink to one space but are kept.
  EXPECT_EQ(CollapseBlanks("  a  "), " a ");
  EXPECT_EQ(CollapseBlanks("a\t\tb"), "a\t\tb");  // only code 32 counts
  EXPECT_EQ(RemoveBlanks(" 1 375 V "), "1375V");
  EXPECT_EQ(RemoveBlanks("a\tb"), "a\tb");
  // Trim drops every byte at or below 32 from both ends, control codes 1 and 31 included.
  EXPECT_EQ(Trim("\t\r\n  x y \x01\x1F "), "x y");
  EXPECT_EQ(Trim(" \xA0x\xA0 "), "\xA0x\xA0");  // 8-bit bytes are above 32
  EXPECT_EQ(Trim("   "), "");
  // NUL counts as a blank for Trim; the explicit length keeps the NULs in the input.
  EXPECT_EQ(Trim(std::string("\0a\0", 3)), "a");
}

TEST(UpperCase, OnlyAsciiLetters) {
  // Only a to z change; bytes above 127 and the punctuation next to the letters stay.
  EXPECT_EQ(UpperCase("abc xyz 09 \xE9\xB5 [`{"), "ABC XYZ 09 \xE9\xB5 [`{");
}

TEST(Copy, OneBasedStartAndClampedCount) {
  struct C {
    long start, count;
    std::string expected;
  };
  // Start is one-based and values below 1 act as 1; count is clamped at the end of the text, e.g.
  // start 4 count 10 leaves only "def"; a start past the end or a count at or below 0 gives "".
  const C cases[] = {
      {1, 3, "abc"}, {0, 2, "ab"},  {-5, 2, "ab"}, {4, 10, "def"},
      {6, 1, "f"},   {7, 1, ""},    {2, -1, ""},   {2, 0, ""},
  };
  for (const C& c : cases) EXPECT_EQ(Copy("abcdef", c.start, c.count), c.expected) << c.start << "," << c.count;
}

TEST(Pos, OneBasedOrZero) {
  // Pos gives the one-based index of the first match, 0 when absent or when the needle is empty;
  // Contains is case-sensitive.
  EXPECT_EQ(Pos("c", "abcabc"), 3);
  EXPECT_EQ(Pos("abc", "abcabc"), 1);
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_TRUE(Contains("Core Speed", "e S"));
  EXPECT_FALSE(Contains("Core Speed", "speed"));
}

TEST(QuotedValue, SecondRunBetweenQuotes) {
  // The value is the second maximal run of non-quote characters, e.g. KEY: "a"b" has runs KEY: ,
  // a, b and yields a; with fewer than two runs the result is empty.
  const Case cases[] = {
      {"PI_NAME: \"Example CPU 920\"", "Example CPU 920"},
      {"KEY: \"a\"b\"", "a"},          // a quote inside the value cuts it
      {"KEY: \"\"", ""},               // empty value: no second run
      {"\"\"\"x\"\"y\"", "y"},         // runs are maximal, quotes collapse
      {"no quotes", ""},
      {"", ""},
      {"\"first\"second", "second"},
      {"KEY: \"open", "open"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedValue(c.input), c.expected) << c.input;
}

TEST(NormaliseText, KeepsDigitsSignsAndPoints) {
  // Digits, plus, minus and points are kept, a comma becomes a point and all else goes; then "..."
  // and ".." are each replaced by one point, and an empty result becomes "0".
  const Case cases[] = {
      {"1,375 V", "1.375"},
      {"668.1 MHz (2:10)", "668.1210"},
      {"1242.0 MHz", "1242.0"},
      {"ID = 0", "0"},
      {"", "0"},
      {"MHz", "0"},
      {"v1.40a", "1.40"},
      {"a...b", "."},
      {"1....2", "1.2"},       // "..." then ".." each replaced once, left to right
      {"1.....2", "1..2"},
      {"-12 +3", "-12+3"},
      {"4/5*6", "456"},
      {"\xB5\xB2" "7", "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseText(c.input), c.expected) << c.input;
}

TEST(RemoveParenthesised, EachGroupBecomesOneBlank) {
  // Each group from a "(" to the first ")" after it becomes one blank, e.g. "Core (x) Speed (y)"
  // gives "Core " + " " + " Speed " + " ".
  const Case cases[] = {
      {"Core (x) Speed (y)", "Core   Speed  "},
      {"PC3-10700 (667 MHz)", "PC3-10700  "},
      {"(all)", " "},
      {"none", "none"},
      {"a (b (c) d) e", "a   d) e"},      // first "(" to first ")"
      {"open (end", "open (end"},         // unmatched: unchanged from there
      {"x (y) z (w", "x   z (w"},
      {"a) b (c)", "a) b  "},             // a ")" before the "(" does not close it
      {"((((", "(((("},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveParenthesised(c.input), c.expected) << c.input;
}

TEST(FindLine, CaseInsensitiveContainment) {
  const TextLines lines = {"PI_NAME: \"Cpu\"", "CHIP_NORTHBRIDGE: \"x58\"", "DISPLAY_ADAPTERS: \"Name: A\"",
                           "DISPLAY_ADAPTERS: \"Name: B\"", "MEM_: \"pi_name inside value\""};
  // FindLine returns the zero-based index of the first line containing the key, ignoring case, or
  // -1; FindNthLine counts matches from 1 and any n below 1 gives -1.
  EXPECT_EQ(FindLine(lines, "pi_name:"), 0);
  EXPECT_EQ(FindLine(lines, "X58"), 1);            // also matches inside a value
  EXPECT_EQ(FindLine(lines, "missing"), -1);
  EXPECT_EQ(FindLine({}, "PI_"), -1);
  EXPECT_EQ(FindNthLine(lines, "display_adapters:", 1), 2);
  EXPECT_EQ(FindNthLine(lines, "display_adapters:", 2), 3);
  EXPECT_EQ(FindNthLine(lines, "display_adapters:", 3), -1);
  EXPECT_EQ(FindNthLine(lines, "PI_NAME", 2), 4);
  EXPECT_EQ(FindNthLine(lines, "PI_NAME", 0), -1);
  EXPECT_EQ(FindNthLine(lines, "PI_NAME", -1), -1);
}

TEST(SplitLines, AllLineBreakKinds) {
  // CR LF, a lone CR and a lone LF each end a line; a final break adds no empty line, and empty
  // input gives no lines.
  EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (TextLines{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n"), (TextLines{"a"}));
  EXPECT_EQ(SplitLines("a\n\nb"), (TextLines{"a", "", "b"}));
  EXPECT_EQ(SplitLines("\r\n"), (TextLines{""}));
  EXPECT_EQ(SplitLines("a\n\r"), (TextLines{"a", ""}));  // LF then a lone CR
  EXPECT_EQ(SplitLines(""), TextLines{});
}

TEST(FormatFixed, PointAndHalfAwayFromZero) {
  struct F {
    double value;
    int decimals;
    std::string expected;
  };
  // Halves round away from zero (2.5 gives 3, -2.5 gives -3), a result that rounds to zero loses
  // its sign (-0.001 gives 0.00), and 1e20 prints without an exponent; 1234.5649999 stays below
  // the half even at 15 significant digits.
  const F cases[] = {
      {0.125, 2, "0.13"},   {0.375, 2, "0.38"},  {2.5, 0, "3"},     {-2.5, 0, "-3"},
      {-0.125, 2, "-0.13"}, {1.0, 1, "1.0"},     {0.0, 3, "0.000"}, {9.995, 2, "10.00"},
      {99.95, 1, "100.0"},  {65.4321, 1, "65.4"}, {1234567.0, 0, "1234567"}, {-0.001, 2, "0.00"},
      {0.05, 1, "0.1"},     {1e20, 2, "100000000000000000000.00"},
      // Exact decimal halves stored a hair below the half round up, as the
      // decimal value they stand for does; 15 significant digits decide.
      {85.05, 1, "85.1"},   {48.05, 1, "48.1"},  {1.005, 2, "1.01"}, {-2.675, 2, "-2.68"},
      {0.045, 2, "0.05"},   {1234.5649999, 2, "1234.56"}, {0.000125, 4, "0.0001"}, {0.00015, 4, "0.0002"},
      {1e-20, 2, "0.00"},   {999999.95, 1, "1000000.0"},
  };
  for (const F& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.expected) << c.value;
}

TEST(FormatFixed, IgnoresTheLocale) {
  // The name is copied, since the pointer setlocale returns may be overwritten by the next call.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  // A missing locale would leave "C" in place and prove nothing.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 missing; LOCPATH="
                                                                << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "");
  // The locale really uses a comma, so "3.25" below shows FormatFixed ignores the locale's decimal
  // point.
  ASSERT_EQ(*std::localeconv()->decimal_point, ',');
  EXPECT_EQ(FormatFixed(3.25, 2), "3.25");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// What a terminal would act on, or what would hide the rest, is written out.
TEST(EscapedForMessage, ControlsAndSequencesEscapedLongValuesCut) {
  struct Case {
    std::string value, shown;
  };
  const Case cases[] = {
      {"0000:01:00.0", "0000:01:00.0"},
      {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},     // printable UTF-8 stays
      {"\x1B[2J\x1B]0;title\x07x", "\\x1b[2J\\x1b]0;title\\x07x"},                // escape sequences
      {"a\r\nb\tc\x7F", "a\\x0d\\x0ab\\x09c\\x7f"},                               // line breaks, tab, DEL
      {"\xC2\x9B" "31m", "\\x9b31m"},                                              // C1 control in UTF-8
      {"\xB5s \xFF", "\\xb5s \\xff"},                                              // invalid UTF-8 bytes
      {"abc\xE2\x80\xAE" "fdp.exe", "abc\\u{202e}fdp.exe"},                        // direction override
      {std::string("a\0b", 3), "a\\x00b"},
      {std::string(121, 'x'), std::string(120, 'x') + "..."},
      {std::string(120, 'x'), std::string(120, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapedForMessage(c.value), c.shown) << c.shown;
  // The second argument sets the cut: two input bytes are kept, escaped to eight characters, then
  // "..." follows.
  EXPECT_EQ(EscapedForMessage("\x1B\x1B\x1B", 2), "\\x1b\\x1b...");
}

}  // namespace
}  // namespace lumbrix
