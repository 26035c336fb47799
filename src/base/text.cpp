/*
 * String helpers for 8-bit text: replacing, blank handling, trimming and ASCII upper-casing, plus
 * 1-based Copy and Pos that return empty or 0 instead of failing on out-of-range input. Report
 * text is split into lines and searched case-insensitively for a key, and quoted or numeric values
 * are pulled out of a line. Numbers are printed with a fixed count of decimals, rounded half away
 * from zero on their 15-digit decimal value. Text shown in messages has invalid UTF-8 and
 * unprintable characters escaped and is cut to a character count.
 */
#include "base/text.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>

namespace lumbrix {

// Matches do not overlap and the inserted replacement is not searched again: "aaa" with "aa"
// becomes replacement + "a". An empty find returns the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  if (find.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(find, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + find.size();
  }
  out.append(text.substr(from));
  return out;
}

// Leaves the string untouched when there is no match, so nothing is copied in that case.
void ReplaceIn(std::string& text, std::string_view find, std::string_view replacement) {
  if (find.empty() || text.find(find) == std::string::npos) return;
  text = ReplaceAll(text, find, replacement);
}

// Only the space character counts: a run of spaces becomes one space, while tabs and other blanks
// stay as they are.
std::string CollapseBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

std::string RemoveBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

// Every byte up to 32 counts as blank, control characters included. Bytes from 128 upward are
// kept.
std::string Trim(std::string_view text) {
  auto low = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t b = 0, e = text.size();
  while (b < e && low(text[b])) ++b;
  while (e > b && low(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// Only a to z change, so 8-bit letters keep their case.
std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Start is 1-based and a start below 1 counts as 1. The count is clipped to what remains:
// Copy("abcdef", 5, 10) has 2 characters available and gives "ef".
std::string Copy(std::string_view text, long start, long count) {
  if (count <= 0) return {};
  if (start < 1) start = 1;
  const auto size = static_cast<long>(text.size());
  if (start > size) return {};
  long available = size - start + 1;
  if (count > available) count = available;
  return std::string(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

// Returns a 1-based position, or 0 when find is empty or not present.
long Pos(std::string_view find, std::string_view text) {
  if (find.empty()) return 0;
  std::size_t at = text.find(find);
  return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

bool Contains(std::string_view text, std::string_view find) {
  return text.find(find) != std::string_view::npos;
}

// Returns the second stretch of the line that is free of quotes: in Name = "Lamp" the first
// stretch is Name = and the second is Lamp. A line with only one such stretch gives "".
std::string QuotedValue(std::string_view line) {
  int run = 0;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    while (i < n && line[i] == '"') ++i;
    if (i >= n) break;
    std::size_t b = i;
    while (i < n && line[i] != '"') ++i;
    if (++run == 2) return std::string(line.substr(b, i - b));
  }
  return {};
}

// A comma becomes a decimal point and any byte other than a digit, sign or point becomes a blank,
// which is then removed: "1,5 mm" gives "1.5". Text with nothing left gives "0".
std::string NormaliseText(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u == ',') {
      c = '.';
      continue;
    }
    const bool keep = (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
    if (!keep) c = ' ';
  }
  s = ReplaceAll(s, "...", ".");
  s = ReplaceAll(s, "..", ".");
  s = Trim(RemoveBlanks(s));
  return s.empty() ? std::string("0") : s;
}

// Each "(" is closed by the next ")" whatever comes between, so nesting is not tracked:
// "a(b(c)d)e" gives "a d)e".
std::string RemoveParenthesised(std::string_view text) {
  // Built in one pass: replacing each group in place moves the rest of the
  // text every time, quadratic on a line of many groups.
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t a = text.find('(', from);
    if (a == std::string_view::npos) break;
    // A ")" before the "(" cannot close it; with no ")" after it the group is
    // unmatched and the rest stays as it is.
    const std::size_t b = text.find(')', a);
    if (b == std::string_view::npos) break;
    out.append(text.substr(from, a - from));
    out.push_back(' ');
    from = b + 1;
  }
  out.append(text.substr(from));
  return out;
}

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the upper-cased line contains upperKey, without making that copy:
// every lookup searches the whole report, so a copy per line and lookup was
// most of the lookups' time.
bool ContainsUpper(std::string_view line, std::string_view upperKey) {
  // upperKey must already be upper-cased, because only the line's characters are converted.
  const std::size_t k = upperKey.size();
  if (k == 0) return true;
  if (line.size() < k) return false;
  const char first = upperKey[0];
  const char firstLower = first >= 'A' && first <= 'Z' ? static_cast<char>(first - 'A' + 'a') : first;
  // The first character is checked against both cases directly; Upper is called only after that
  // cheap test passes.
  for (std::size_t j = 0; j + k <= line.size(); ++j) {
    if (line[j] != first && line[j] != firstLower) continue;
    std::size_t m = 1;
    while (m < k && Upper(line[j + m]) == upperKey[m]) ++m;
    if (m == k) return true;
  }
  return false;
}

}  // namespace

int FindLine(const TextLines& lines, std::string_view key) {
  return FindNthLine(lines, key, 1);
}

// n counts matching lines from 1, and the result is a 0-based line index, or -1 when n is below 1
// or fewer than n lines match. An empty key matches every line.
int FindNthLine(const TextLines& lines, std::string_view key, int n) {
  if (n < 1) return -1;
  const std::string upperKey = UpperCase(key);
  int seen = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (ContainsUpper(lines[i], upperKey) && ++seen == n) return static_cast<int>(i);
  return -1;
}

// CR LF, a lone CR and a lone LF each end one line, so "a\r\n\r\nb" gives "a", "", "b". A final
// line ending adds no empty line, and empty text gives no lines.
TextLines SplitLines(std::string_view text) {
  TextLines lines;
  std::size_t b = 0;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(b, i - b));
      if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      ++i;
      b = i;
    } else {
      ++i;
    }
  }
  if (b < n) lines.emplace_back(text.substr(b));
  return lines;
}

std::string FormatFixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 17) decimals = 17;
  if (!std::isfinite(value)) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
  }
  // Negative zero prints without a sign, and so does a value that rounds to all zeros: -0.004 with
  // 2 decimals gives "0.00".
  const bool negative = std::signbit(value) && value != 0.0;
  double magnitude = std::fabs(value);
  // The decimal value a double stands for is its first 15 significant digits
  // (85.05 is stored as 85.04999...): round to those first, then round that
  // decimal text half away from zero. to_chars ignores the locale, unlike printf.
  char buf[32];
  // Fourteen digits after the point give 15 significant digits in total.
  const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
  const std::string sci(buf, res.ptr);  // d.dddddddddddddde±x
  const std::size_t e = sci.find('e');
  const std::string mantissa = sci.substr(0, 1) + sci.substr(2, e - 2);
  const int exponent = std::stoi(sci.substr(e + 1));
  std::string intPart, frac;
  // For 85.05 with 1 decimal, the mantissa is "850500000000000" and the exponent is 1. That gives
  // intPart "85", kept "850" and a next digit of '5', so the result rounds up to "85.1".
  if (exponent >= 0) {
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    intPart = mantissa.substr(0, std::min(intDigits, mantissa.size()));
    if (intDigits > mantissa.size()) intPart.append(intDigits - mantissa.size(), '0');
    if (intDigits < mantissa.size()) frac = mantissa.substr(intDigits);
  } else {
    intPart = "0";
    // For 0.00123 the exponent is -3, so two zeros come before the mantissa's digits.
    frac = std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
  }
  // Pads frac so that the digit after the last kept one always exists.
  if (frac.size() <= static_cast<std::size_t>(decimals)) frac.append(static_cast<std::size_t>(decimals) + 1 - frac.size(), '0');
  std::string kept = intPart + frac.substr(0, static_cast<std::size_t>(decimals));
  const bool roundUp = frac[static_cast<std::size_t>(decimals)] >= '5';
  // The carry runs left through the nines: 9.96 with 1 decimal turns kept "99" into "00", then a
  // leading 1 gives "10.0".
  if (roundUp) {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0) {
      if (kept[static_cast<std::size_t>(i)] == '9') {
        kept[static_cast<std::size_t>(i)] = '0';
        --i;
      } else {
        ++kept[static_cast<std::size_t>(i)];
        break;
      }
    }
    if (i < 0) kept.insert(kept.begin(), '1');
  }
  const std::size_t intLen = kept.size() - static_cast<std::size_t>(decimals);
  std::string out = kept.substr(0, intLen);
  if (decimals > 0) out += "." + kept.substr(intLen);
  bool allZero = true;
  for (char c : kept)
    if (c != '0') allZero = false;
  if (negative && !allZero) out.insert(out.begin(), '-');
  return out;
}

}  // namespace lumbrix

namespace lumbrix {

namespace {

// Length of the UTF-8 sequence at `at` and its code point; 0 when invalid.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t* code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t value = 0, minimum = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Rejects overlong forms (C0 80 for 0), surrogates and values above 0x10FFFF. Each byte of such
  // a sequence is then escaped on its own.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

// C0 and C1 controls, DEL, and the marks that reorder text on screen.
bool Unprintable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200E && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// maxChars counts characters as decoded, and each invalid byte counts as one; past it "..." is
// added. With maxChars 0, any non-empty text gives "...".
std::string EscapedForMessage(std::string_view text, std::size_t maxChars) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (chars == maxChars) {
      out += "...";
      break;
    }
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(text, at, &code);
    if (length == 0) {
      const auto b = static_cast<unsigned char>(text[at]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      at += 1;
    } else if (Unprintable(code)) {
      if (code < 0x100) {
        out += "\\x";
        out += kHex[(code >> 4) & 15];
        out += kHex[code & 15];
      } else {
        out += "\\u{";
        // Every code point Unprintable flags above 0xFF lies below 0x10000, so four hex digits
        // hold it.
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
        out += "}";
      }
      at += length;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
    ++chars;
  }
  return out;
}

}  // namespace lumbrix
