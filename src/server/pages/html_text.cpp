/*
 * Turns untrusted UTF-8 into text that can be placed in HTML, and builds the few other string
 * forms that pages need. AppendEscaped walks the input one code point at a time through
 * NextCodePoint, which never fails but substitutes U+FFFD. For each code point it writes an
 * entity, a visible [U+XXXX] tag, a replacement character, or the code point re-encoded by
 * AppendUtf8, so the output is valid UTF-8 whatever the input. Escape only wraps AppendEscaped
 * with a fresh string. CutUtf8, UrlComponent, Fixed and Grouped work on bytes or digits and share
 * no state.
 */
#include "server/pages/html_text.h"

#include <cmath>
#include <cstdint>

#include "base/text.h"

namespace lumbrix::server::pages {

namespace {

// Decodes one code point at text[i]; advances i. Returns 0xFFFD for a
// malformed, overlong or surrogate sequence (consuming one byte).
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return text[i++];
  int length = 0;
  char32_t cp = 0, min = 0;
  // The lead byte fixes the length, the payload bits it contributes and the smallest code point
  // that length may encode; anything under that minimum is an overlong form.
  if ((b0 & 0xE0) == 0xC0) length = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) length = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) length = 4, cp = b0 & 0x07, min = 0x10000;
  // A stray continuation byte, a lead of F8 or above, or a sequence running past the end makes the
  // function step one byte and try again from there.
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Example: C3 A9 gives cp 0x03, then (0x03 << 6) | 0x29 = 0xE9. Overlong C0 80 gives 0, below
    // the minimum 0x80, and becomes two U+FFFD, one per byte.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsBidiControl(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F ||
         cp == 0x061C;
}

}  // namespace

std::string Escape(std::string_view text, std::size_t maxChars) {
  std::string out;
  out.reserve(text.size() + 16);
  AppendEscaped(out, text, maxChars);
  return out;
}

void AppendEscaped(std::string& out, std::string_view text, std::size_t maxChars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    // The limit is checked before each code point is decoded, so the ellipsis appears only when
    // text remains. With maxChars 0, any non-empty text becomes just the ellipsis.
    if (count == maxChars) {
      out += "\xE2\x80\xA6";
      break;
    }
    const char32_t cp = NextCodePoint(text, i);
    // An entity or a bracketed tag counts as one code point toward maxChars, whatever its length
    // in bytes.
    ++count;
    switch (cp) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&#39;"; continue;
      default: break;
    }
    if (IsBidiControl(cp)) {
      static const char* hex = "0123456789ABCDEF";
      out += "[U+";
      // Four hex digits suffice, since every bidirectional control listed lies below 0x10000;
      // U+202E is written as [U+202E].
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
      out += ']';
    } else if ((cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp < 0xA0)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, cp);
    }
  }
}

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string UrlComponent(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so each byte of a multi-byte character becomes its own escape; é becomes
  // %C3%A9 and a space becomes %20.
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

std::string Fixed(double value, int decimals) {
  // NaN and infinities are shown as a dash instead of a number.
  if (!std::isfinite(value)) return "\xE2\x80\x94";
  return FormatFixed(value, decimals);
}

std::string Grouped(long long value) {
  // -(value + 1) + 1 is taken in unsigned arithmetic, so even the most negative long long is made
  // positive without overflow.
  const std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ULL : static_cast<unsigned long long>(value));
  std::string out = value < 0 ? "\xE2\x88\x92" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The separator goes before each digit whose remaining count is a multiple of three: "1234567"
    // becomes 1, 234 and 567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\xE2\x80\xAF";
    out += digits[i];
  }
  return out;
}

}  // namespace lumbrix::server::pages
