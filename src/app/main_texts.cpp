#include "app/main_texts.h"

#include "base/text.h"
#include "base/time_text.h"

namespace lumbrix {

std::string_view PriorityText(PriorityChoice choice) {
  switch (choice) {
    case PriorityChoice::Low: return "Low";
    case PriorityChoice::High: return "High";
    case PriorityChoice::Normal: break;
  }
  return "Normal";
}

std::string ScoreLine(std::string_view levelItem, std::string_view score, bool allRunsPassed) {
  std::string line = " Reached graphic (" + Trim(levelItem) + ") score: " + std::string(score) + " FPS/sec.";
  if (!allRunsPassed) line += " (*)";
  return line;
}

std::string BenchedLine(std::int64_t elapsedMicroseconds) {
  return "    Benched in: " + FormatDuration(elapsedMicroseconds);
}

std::string DisplayedLine(std::int64_t elapsedMicroseconds) {
  // Cut toward zero, not rounded.
  const auto shown = static_cast<std::int64_t>(static_cast<double>(elapsedMicroseconds) * 0.00326363);
  return "  Displayed in: " + FormatDuration(shown);
}

}  // namespace lumbrix
