#pragma once
// Where a score stands: among every result of its level drawn at its canvas
// size, and among those of the same GPU.
#include <optional>
#include <string>
#include <string_view>

namespace lumbrix::server {

// "low", "LOW", "Low" -> "Low"; "med", "MED.", "Med." -> "Med."; nothing when unknown.
std::optional<std::string> LevelName(std::string_view text);

// 1st, 2nd, 3rd, 4th, 11th, 12th, 13th, 21st, ...
std::string Ordinal(long long n);

struct RankCounts {
  long long levelTotal = 0;  // results of the level and canvas size, this one included
  long long levelSlower = 0; // of those, with a lower score
  long long gpuTotal = 0;    // the same on this GPU
  long long gpuFaster = 0;   // of those, with a higher score
};

struct Rank {
  int percent = 0;         // faster than this share of the level's results
  long long position = 0;  // on this GPU, 1 for the fastest
  std::string text;        // "faster than 72 % of 41 Low results; 3rd of 9 on this GPU"
};

// A canvas other than the reference size is named, since it is ranked apart.
Rank MakeRank(const RankCounts& counts, std::string_view level, int canvasWidth, int canvasHeight);

}  // namespace lumbrix::server
