#pragma once
// The program's name and version as every part shows them (8-bit Windows-1252).
#include <string_view>

namespace lumbrix {

inline constexpr std::string_view kAppTitle = "Lumbrix\xB2 - PreView";
inline constexpr std::string_view kVersionText = "v1.40a";
// What --version prints after the program's name.
inline constexpr std::string_view kVersionNumber = kVersionText.substr(1);

}  // namespace lumbrix
