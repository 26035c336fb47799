#pragma once
// Conversions between UTF-8 (what Linux files and tools give) and the 8-bit
// Windows-1252 system texts. No Qt.
#include <string>
#include <string_view>

namespace lumbrix {

// Characters outside Windows-1252, and malformed UTF-8 sequences, become "?"
// (one per character or per bad byte).
std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace lumbrix
