#pragma once
// The one way outside text reaches a page: escaped for HTML text and
// attribute values alike, with direction controls made visible so a string
// cannot reorder what is shown around or inside it. No Qt.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumbrix::server::pages {

// Escapes & < > " ' ; control characters and invalid UTF-8 become U+FFFD;
// bidirectional controls (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F,
// U+061C) are shown as "[U+202E]". Longer than maxChars code points: cut with "…".
std::string Escape(std::string_view text, std::size_t maxChars = std::string_view::npos);
// The same, written at the end of `out`.
void AppendEscaped(std::string& out, std::string_view text, std::size_t maxChars = std::string_view::npos);

// The longest prefix of at most maxBytes that ends on a whole UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

// One URL path segment or query value: everything outside A-Z a-z 0-9 - . _ ~ is %XX.
std::string UrlComponent(std::string_view text);

// Numbers as shown: "." as decimal point, a half rounded away from zero.
std::string Fixed(double value, int decimals);
// Whole numbers in groups of three, "65 536" (narrow no-break space).
std::string Grouped(long long value);

}  // namespace lumbrix::server::pages
