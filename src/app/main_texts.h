#pragma once
// Fixed texts of the main window and the texts the run driver composes.
// 8-bit Windows-1252; no Qt.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/program_texts.h"  // kAppTitle, kVersionText
#include "bench/levels.h"
#include "bench/result_lines.h"  // ScoreLine, BenchedLine, DisplayedLine
#include "platform/priority.h"

namespace lumbrix {

inline constexpr std::string_view kStatusFixedText = "OpenGL";
inline constexpr std::string_view kNoScoreLine = " Reached graphic score: (none)";
inline constexpr std::string_view kLevelItems[3] = {kBenchmarkLevels[0].selectorText, kBenchmarkLevels[1].selectorText,
                                                    kBenchmarkLevels[2].selectorText};

// Runs of "*" the reset routine puts into the summary and timing labels.
inline const std::string kSummaryPlaceholder(36, '*');
inline const std::string kMemoryPlaceholder(50, '*');
inline const std::string kTimingPlaceholder(33, '*');

std::string_view PriorityText(PriorityChoice choice);  // "Low", "Normal", "High"

// The message shown when the system refuses a priority: what the process
// really runs at, why, and how to allow the choice.
std::string PriorityRefusedText(PriorityChoice wanted, int niceInEffect, int lowestAllowedNice);

}  // namespace lumbrix
