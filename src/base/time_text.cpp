/*
 * Builds the program's time texts from a LocalTime the caller passes in. These are durations,
 * short stamps packed from a 36-character alphabet, and a date-and-time text whose separators come
 * from the LC_TIME locale. Two and PadZeros supply the zero padding the texts share. The locale is
 * read once per process, through a function-local static, on a locale object of its own.
 */
#include "base/time_text.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace lumbrix {

namespace {
constexpr char kAlphabet36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Pads 0..9 to two digits; 100 or more, or a negative value, passes unpadded.
std::string Two(int v) { return PadZeros(std::to_string(v), 2); }
}  // namespace

LocalTime LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills a tm the caller owns, so no shared buffer is touched; tm_year counts from
  // 1900 and tm_mon from 0.
  localtime_r(&now, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

std::string FormatDuration(std::int64_t microseconds) {
  // A negative count cannot come from a stopwatch; show it as zero rather
  // than as texts with minus signs in the middle.
  std::int64_t v = microseconds < 0 ? 0 : microseconds;
  // Units are peeled off from the smallest up: 75,123,456 µs gives 456 µs, 123 ms, 15 s, 1 m and 0
  // h.
  const auto us = v % 1000;
  v /= 1000;
  const auto ms = v % 1000;
  v /= 1000;
  const auto s = v % 60;
  v /= 60;
  const auto m = v % 60;
  v /= 60;
  const auto h = v % 24;
  std::string out;
  out += PadZeros(std::to_string(h), 2) + "h ";
  out += PadZeros(std::to_string(m), 2) + "m ";
  out += PadZeros(std::to_string(s), 2) + "s ";
  out += PadZeros(std::to_string(ms), 3) + "ms ";
  out += PadZeros(std::to_string(us), 3) + "\xB5s";
  return out;
}

std::string PadZeros(std::string_view text, int width) {
  const auto len = static_cast<long>(text.size());
  // Only one or two missing characters are filled: with width 3, an empty text comes back
  // unchanged.
  if (len == width - 1) return "0" + std::string(text);
  if (len == width - 2) return "00" + std::string(text);
  return std::string(text);
}

std::string MakeTimeStamp(const LocalTime& t) {
  std::string out;
  // An hour outside 0..23 shows as "0"; hour 14 picks index 14, "e". Minutes and seconds are not
  // range-checked.
  const int hour = (t.hour >= 0 && t.hour < 24) ? t.hour : 0;
  out.push_back(kAlphabet36[hour]);
  out += Two(t.minute) + Two(t.second);
  return out;
}

namespace {
// 1-based index into the 36 characters; indices outside 1..36 wrap around so
// that every date still gives eight characters.
char Alpha(int index) {
  // The second modulo keeps negative indices in 0..35: index 37 gives "0", index 0 gives "z".
  int i = ((index - 1) % 36 + 36) % 36;
  return kAlphabet36[i];
}
}  // namespace

std::string PackageTimeStamp(const LocalTime& t) {
  // Only years after 2000 are reduced: 2024 gives 24, that is Alpha index 23, "n". The hour gets
  // +1 because Alpha is 1-based, so hour 0 maps to "0".
  const int y = t.year > 2000 ? t.year - 2000 : t.year;
  std::string out;
  out.push_back(Alpha(y));
  out.push_back(Alpha(t.month));
  out.push_back(Alpha(t.day));
  out.push_back(Alpha(t.hour + 1));
  out += Two(t.minute) + Two(t.second);
  return out;
}

std::string ZeroPadText(std::string_view text, int width) {
  const long len = static_cast<long>(text.size());
  const long missing = width - len;
  // Width 8 and "12" give "00000012"; width 8 and "1" would need seven zeros and give "".
  if (missing < 0 || missing > 6) return {};
  return std::string(static_cast<std::size_t>(missing), '0') + std::string(text);
}

namespace {
char SeparatorOf(std::string_view format, char fallback) {
  // The scan stops at the conversion letter and takes the next character: "%d.%m.%Y" gives ".".
  const std::size_t percent = format.find('%');
  if (percent == std::string_view::npos) return fallback;
  std::size_t i = percent + 1;
  // Flags, width and the E and O modifiers come before the conversion letter.
  while (i < format.size() && (std::strchr("-_0^#EO", format[i]) != nullptr || (format[i] >= '1' && format[i] <= '9')))
    ++i;
  if (i + 1 >= format.size()) return fallback;
  const char c = format[i + 1];
  const bool ascii = static_cast<unsigned char>(c) < 0x80;
  return ascii && c != '%' && (std::ispunct(static_cast<unsigned char>(c)) || c == ' ') ? c : fallback;
}
}  // namespace

DateTimeSeparators SeparatorsOfFormats(std::string_view dateFormat, std::string_view timeFormat) {
  return {SeparatorOf(dateFormat, '/'), SeparatorOf(timeFormat, ':')};
}

DateTimeSeparators DateTimeSeparatorsOfLocale(const char* name) {
  // A locale object of its own: whatever this process has set stays untouched.
  locale_t locale = ::newlocale(LC_TIME_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return {};
  // The format strings belong to the locale object, so they are reduced to chars here, before
  // freelocale releases them.
  const DateTimeSeparators s = SeparatorsOfFormats(::nl_langinfo_l(D_FMT, locale), ::nl_langinfo_l(T_FMT, locale));
  ::freelocale(locale);
  return s;
}

DateTimeSeparators SystemDateTimeSeparators() {
  static const DateTimeSeparators environment = DateTimeSeparatorsOfLocale("");
  return environment;
}

std::string FormatDateTime(const LocalTime& t, DateTimeSeparators s) {
  // Day, month and year are unpadded and the time is padded: 5 March 2024 at 14:05:09 gives
  // "5.3.2024 - 14:05:09".
  return std::to_string(t.day) + s.date + std::to_string(t.month) + s.date + std::to_string(t.year) + " - " +
         Two(t.hour) + s.time + Two(t.minute) + s.time + Two(t.second);
}

std::string TimeHHMMSS(const LocalTime& t) { return Two(t.hour) + Two(t.minute) + Two(t.second); }

}  // namespace lumbrix
