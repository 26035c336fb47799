#pragma once
// The HWBOT client-submission request: a plain URL whose fifteen query parts
// carry the values exactly as the sources give them (no escaping).
#include <string>
#include <string_view>

#include "online/online_settings.h"
#include "online/online_texts.h"

namespace lumbrix {

inline constexpr const char* kHwbotPath = "/submit.client.result.do";

// Digits of the five check inputs (points, memory size, timings, memory clock,
// core speed), each turned into a number by our rule and written one after the
// other. Throws std::invalid_argument when an input cannot be read as a number.
std::string HwbotCheckValue(std::string_view points, const LookupTexts& lookups);

// `versionText` is the main window's status panel 0. Throws like HwbotCheckValue.
std::string BuildHwbotRequest(std::string_view points, std::string_view versionText,
                              const LookupTexts& lookups, const OnlineSettings& settings);

// Whether url may go to the browser as a HWBOT submission: http or https, the
// configured HWBOT host as the whole authority, the submission path, and no
// control characters. A loaded package's request must pass this before it is
// opened.
bool IsHwbotSubmissionUrl(std::string_view url, const OnlineSettings& settings);

}  // namespace lumbrix
