/*
 * Tests conversion between UTF-8 and the Windows-1252 code page. Characters with no byte in the
 * code page, and malformed input, turn into '?'. The case table fixes how many: one for a whole
 * four-byte character, and one per byte for an overlong or surrogate sequence. All 256 byte values
 * must survive the trip to UTF-8 and back.
 */
#include "base/cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbrix {
namespace {

TEST(Cp1252, FromUtf8) {
  struct C {
    std::string utf8, expected;
  };
  const C cases[] = {
      {"Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux 12 (bookworm)"},
      {"Lumbrix\xC2\xB2 \xC2\xB5s", "Lumbrix\xB2 \xB5s"},
      {"\xE2\x82\xAC \xE2\x84\xA2 \xC5\xB8", "\x80 \x99 \x9F"},  // euro, trade mark, Y diaeresis
      {"\xE6\x97\xA5", "?"},                                      // outside the code page
      {"\xF0\x9F\x98\x80!", "?!"},                                // four bytes, one character
      {"\xC3", "?"},                                              // cut short
      {"\xC3(", "?("},                                            // bad continuation
      {"\xC0\xAF", "??"},                                         // overlong
      {"\xED\xA0\x80", "???"},                                    // a surrogate half
      {"\xFF", "?"},
      {"", ""},
  };
  // Streams the input on failure so the failing case can be seen.
  for (const C& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.expected) << c.utf8;
}

TEST(Cp1252, RoundTripOfEveryByte) {
  std::string all;
  // Covers all 256 values, the NUL byte included; push_back stores it like any other byte.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("\xB5"), "\xC2\xB5");
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
}

}  // namespace
}  // namespace lumbrix
