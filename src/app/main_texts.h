#pragma once
// Fixed texts of the main window and the texts the run driver composes.
// 8-bit Windows-1252; no Qt.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/priority.h"

namespace lumbrix {

inline constexpr std::string_view kAppTitle = "Lumbrix\xB2 - PreView";
inline constexpr std::string_view kVersionText = "v1.40a";
inline constexpr std::string_view kStatusFixedText = "OpenGL";
inline constexpr std::string_view kNoScoreLine = " Reached graphic score: (none)";
inline constexpr std::string_view kLevelItems[3] = {"    Low", "    Med.", "    High"};

// Runs of "*" the reset routine puts into the summary and timing labels.
inline const std::string kSummaryPlaceholder(36, '*');
inline const std::string kMemoryPlaceholder(50, '*');
inline const std::string kTimingPlaceholder(33, '*');

std::string_view PriorityText(PriorityChoice choice);  // "Low", "Normal", "High"

// " Reached graphic (Low) score: 123.4 FPS/sec." with " (*)" unless every run
// met the frame floor. levelItem is the selector's text as shown.
std::string ScoreLine(std::string_view levelItem, std::string_view score, bool allRunsPassed);
// "    Benched in: " + duration of the elapsed time.
std::string BenchedLine(std::int64_t elapsedMicroseconds);
// "  Displayed in: " + duration of elapsed x 0.00326363, cut to whole microseconds.
std::string DisplayedLine(std::int64_t elapsedMicroseconds);

}  // namespace lumbrix
