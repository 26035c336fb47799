#include "bench/result_lines.h"

#include "base/text.h"
#include "base/time_text.h"

namespace lumbrix {

std::string ScoreLine(std::string_view levelItem, std::string_view score, bool allRunsPassed) {
  std::string line = " Reached graphic (" + Trim(levelItem) + ") score: " + std::string(score) + " FPS/sec.";
  if (!allRunsPassed) line += " (*)";
  return line;
}

std::string BenchedLine(std::int64_t elapsedMicroseconds) {
  return "    Benched in: " + FormatDuration(elapsedMicroseconds);
}

std::string DisplayedLine(std::int64_t elapsedMicroseconds) {
  // elapsed x 326363 / 10^8 in whole numbers, cut toward zero. A double product
  // lands on the next whole microsecond for some runs longer than 11 hours.
  const std::int64_t whole = elapsedMicroseconds / 100'000'000;
  const std::int64_t rest = elapsedMicroseconds % 100'000'000;
  const std::int64_t shown = whole * 326'363 + rest * 326'363 / 100'000'000;
  return "  Displayed in: " + FormatDuration(shown);
}

}  // namespace lumbrix
