#include "bench/score.h"

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "bench/levels.h"

namespace lumbrix {

namespace {
// Digits of the text as a whole number; entries are ours, so anything else
// (there is none) reads as far as it is a number.
std::int64_t LeadingNumber(std::string_view text) {
  std::int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9' || value > 100000000000LL) break;
    value = value * 10 + (ch - '0');
  }
  return value;
}
}  // namespace

double RunEntryFps(std::string_view entry) {
  const std::size_t dash = entry.find('-');
  return dash == std::string_view::npos ? 0.0 : static_cast<double>(LeadingNumber(entry.substr(dash + 1))) / 10.0;
}

double UnroundedScore(const std::vector<double>& countedFrames, double countedSeconds, int countedRuns) {
  if (countedRuns <= 0 || countedSeconds <= 0) return 0;
  double sum = 0.0;
  for (std::size_t i = 0; i < countedFrames.size(); ++i) {
    const int weight = 100 - 5 * (countedRuns - 1 - static_cast<int>(i));
    sum += countedFrames[i] / countedSeconds * weight / 10.0;
  }
  return (sum + 0.1 * countedRuns) / countedRuns / 10.0;
}

ScoreText BuildScoreText(const std::vector<std::string>& entries, int complexity, int countedRuns) {
  ScoreText out{"0", ""};
  if (complexity == kBreakMarker || countedRuns <= 0) return out;
  double sum = 0.0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    const std::size_t dash = entry.find('-');
    const std::string_view head = std::string_view(entry).substr(0, dash);
    const std::string_view tail =
        dash == std::string::npos ? std::string_view() : std::string_view(entry).substr(dash + 1);
    const int weight = 100 - 5 * (countedRuns - 1 - static_cast<int>(i));
    const std::int64_t e = LeadingNumber(tail);
    sum += static_cast<double>(e) / 100.0 * weight;
    const std::int64_t polygons = Polygons(LeadingNumber(head));
    out.details += "\rRun " + std::to_string(i + 1) + ": " + std::to_string(polygons) + " Polygons - " +
                   FormatFixed(static_cast<double>(e) / 10.0, 1) + " FPS/sec." + " - [" +
                   std::to_string(weight) + "%]";
  }
  sum += 0.1 * countedRuns;
  sum /= countedRuns;
  out.score = FormatFixed(sum / 10.0, 1);
  for (std::size_t n = entries.size() + 1; n <= 7; ++n)
    out.details += "\rRun " + std::to_string(n) + ": ?????? Polygons - *<1 FPS/sec.";
  out.details += "\r";
  return out;
}

}  // namespace lumbrix
