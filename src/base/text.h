#pragma once
// 8-bit Windows-1252 text: every system text is a std::string of bytes
// ("\xB2" is the superscript two, "\xB5" the micro sign). No Qt, no GL.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrix {

using TextLines = std::vector<std::string>;

// Replaces every non-overlapping occurrence, left to right; a replacement is
// never searched again. An empty find text changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);
// ReplaceAll on the text itself; builds nothing when find does not occur
// (the lookups try hundreds of texts on short values).
void ReplaceIn(std::string& text, std::string_view find, std::string_view replacement);
// Every run of two or more blanks (code 32 only) becomes one blank.
std::string CollapseBlanks(std::string_view text);
// Removes every blank (code 32).
std::string RemoveBlanks(std::string_view text);
// Removes every byte with a code up to 32 from both ends.
std::string Trim(std::string_view text);
// Only "a" to "z" change.
std::string UpperCase(std::string_view text);
// 1-based start; a start below 1 counts as 1; a count past the end is cut;
// a negative count gives the empty text.
std::string Copy(std::string_view text, long start, long count);
// 1-based position of the first occurrence, 0 when absent.
long Pos(std::string_view find, std::string_view text);
bool Contains(std::string_view text, std::string_view find);

// The second maximal run of bytes other than the double quote; empty when none.
std::string QuotedValue(std::string_view line);
// Digits, signs and points only; a comma reads as a point; empty gives "0".
std::string NormaliseText(std::string_view text);
// Every parenthesised group becomes one blank. An unmatched "(" ends the work:
// the text is returned unchanged from there.
std::string RemoveParenthesised(std::string_view text);

// Index of the first line whose upper-cased text contains the upper-cased key; -1 when none.
int FindLine(const TextLines& lines, std::string_view key);
// The n-th such line counting from 1; -1 when fewer, or when n < 1.
int FindNthLine(const TextLines& lines, std::string_view key, int n);

// Splits 8-bit text into lines at CR LF, CR or LF (a final line break adds no empty line).
TextLines SplitLines(std::string_view text);

// A value from outside (a command-line argument, a settings value, a file
// name) made safe to echo in a message on a terminal: control characters,
// escape sequences, invalid UTF-8 and direction overrides are written as
// \xNN or \u{NNNN}, and a value longer than maxChars characters is cut,
// ending in "...". Printable UTF-8 passes unchanged.
inline constexpr std::size_t kMessageValueChars = 120;
std::string EscapedForMessage(std::string_view text, std::size_t maxChars = kMessageValueChars);

// Fixed-point text with "." as decimal point whatever the locale, rounding a
// half away from zero (printf would round exact binary halves to even).
std::string FormatFixed(double value, int decimals);

}  // namespace lumbrix
