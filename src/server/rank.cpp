/*
 * Turns counts of slower and faster results into a rank: a floored percentage among the level's
 * results and a 1-based position on the same GPU, plus the sentence that states both. The file
 * also normalises level names and writes English ordinals.
 */
#include "server/rank.h"

#include <cmath>

#include "base/text.h"
#include "server/record_check.h"

namespace lumbrix::server {

// The input is trimmed and upper-cased before matching, so " med. " gives "Med.".
std::optional<std::string> LevelName(std::string_view text) {
  const std::string key = UpperCase(Trim(text));
  if (key == "LOW") return "Low";
  if (key == "MED" || key == "MED.") return "Med.";
  if (key == "HIGH") return "High";
  return std::nullopt;
}

// Remainders 11 to 13 keep "th": 112 gives 112th, while 122 gives 122nd.
std::string Ordinal(long long n) {
  const long long tens = n % 100, ones = n % 10;
  const char* suffix = "th";
  if (tens < 11 || tens > 13) {
    if (ones == 1) suffix = "st";
    else if (ones == 2) suffix = "nd";
    else if (ones == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

Rank MakeRank(const RankCounts& counts, std::string_view level, int canvasWidth, int canvasHeight) {
  Rank rank;
  // Floor, so "faster than 100 %" never claims a result it did not beat.
  rank.percent = counts.levelTotal > 0 ? static_cast<int>(counts.levelSlower * 100 / counts.levelTotal) : 0;
  // The text raises gpuTotal to at least the position, so it never reads like "3rd of 2".
  rank.position = counts.gpuFaster + 1;
  std::string size;
  if (canvasWidth != kReferenceWidth || canvasHeight != kReferenceHeight)
    size = " at " + std::to_string(canvasWidth) + "x" + std::to_string(canvasHeight);
  rank.text = "faster than " + std::to_string(rank.percent) + " % of " + std::to_string(counts.levelTotal) + " " +
              std::string(level) + " results" + size + "; " + Ordinal(rank.position) + " of " +
              std::to_string(std::max(counts.gpuTotal, rank.position)) + " on this GPU";
  return rank;
}

}  // namespace lumbrix::server
