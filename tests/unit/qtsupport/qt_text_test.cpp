/*
 * Checks the conversion between byte strings and QString: each of the 256 byte values becomes one
 * QChar and comes back unchanged, and each character with no byte becomes a single "?".
 */
#include "qtsupport/qt_text.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbrix {
namespace {

TEST(QtText, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString q = ToQString(all);
  // One QChar per byte, so no byte is merged or dropped.
  EXPECT_EQ(q.size(), 256);
  EXPECT_EQ(FromQString(q), all);
}

TEST(QtText, SystemTextsAndForeignCharacters) {
  EXPECT_EQ(ToQString("Lumbrix\xB2 - PreView"), QString::fromUtf8("Lumbrix\u00B2 - PreView"));
  EXPECT_EQ(ToQString("456\xB5s"), QString::fromUtf8("456\u00B5s"));
  EXPECT_EQ(ToQString("\x80\x99"), QString::fromUtf8("\u20AC\u2122"));
  EXPECT_EQ(FromQString(QString::fromUtf8("\u20AC 5")), "\x80 5");
  EXPECT_EQ(FromQString(QString::fromUtf8("\u65E5\u672C")), "??");
  // The emoji is two UTF-16 units but one character, so it turns into one "?".
  EXPECT_EQ(FromQString(QString::fromUtf8("a\U0001F600b")), "a?b");  // one character, one "?"
  EXPECT_EQ(FromQString(QString(QChar(0xD800))), "?");              // a lone surrogate half
  EXPECT_EQ(FromQString(QString()), "");
}

}  // namespace
}  // namespace lumbrix
