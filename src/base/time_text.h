#pragma once
// Duration and time-stamp texts. Every function takes the time as an argument
// so that callers (and tests) fix it; LocalNow() reads the clock once.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumbrix {

struct LocalTime {
  int year = 2000, month = 1, day = 1;      // month and day from 1
  int hour = 0, minute = 0, second = 0;
};
LocalTime LocalNow();

// "00h 01m 15s 123ms 456\xB5s"; whole days are dropped.
std::string FormatDuration(std::int64_t microseconds);
// One short gets "0" in front, two short "00".
std::string PadZeros(std::string_view text, int width);
// Five characters: hour as 0-9/a-n, minutes, seconds ("e0509" at 14:05:09).
std::string MakeTimeStamp(const LocalTime& t);
// Eight characters: year-2000, month, day, hour+1 from "0-9a-z", mm, ss.
// Only the years 2001..2036 have their own year character; other years wrap
// round the 36 characters (2037 gives "0"), so the stamp always has eight.
std::string PackageTimeStamp(const LocalTime& t);
// Pads with up to six "0" to width w; longer or far shorter gives "".
std::string ZeroPadText(std::string_view text, int width);
struct DateTimeSeparators {
  char date = '/';
  char time = ':';
};
// The separators a locale's date and time formats use (nl_langinfo D_FMT and
// T_FMT, such as "%d.%m.%Y" and "%H:%M:%S"): the first character after the
// first conversion, when it is ASCII punctuation or a blank; otherwise "/" or ":".
DateTimeSeparators SeparatorsOfFormats(std::string_view dateFormat, std::string_view timeFormat);
// Those of the named locale; "" is the one the environment names for LC_TIME.
// "/" and ":" in C and for a locale that is not installed.
DateTimeSeparators DateTimeSeparatorsOfLocale(const char* name);
// The environment's, read once per process.
DateTimeSeparators SystemDateTimeSeparators();

// "d/m/yyyy - hh:mm:ss" with the given separators (status bar and records).
std::string FormatDateTime(const LocalTime& t, DateTimeSeparators separators = {});
// "hhmmss"
std::string TimeHHMMSS(const LocalTime& t);

}  // namespace lumbrix
