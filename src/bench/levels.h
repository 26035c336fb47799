#pragma once
// The three benchmark levels and the complexity ramp between runs.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumbrix {

// Polygons one torus of the given complexity is counted as (the score's
// weights and the run lines count them so; the load curve counts triangles).
constexpr std::int64_t Polygons(std::int64_t complexity) { return complexity * 1024; }

// Geometry one frame really draws at a complexity: as many polygons as sides,
// each a strip of 2 (sides + 1) vertices filled as a fan of n - 2 triangles.
// It grows with the square of the complexity, unlike the counted polygons.
constexpr std::int64_t TorusVerticesPerFrame(std::int64_t complexity) { return complexity * 2 * (complexity + 1); }
constexpr std::int64_t TorusTrianglesPerFrame(std::int64_t complexity) { return 2 * complexity * complexity; }

// The canvas size results are drawn at unless told otherwise: the window's
// panel on a typical frame, and the command line's default. Scores of other
// sizes compare only among themselves.
inline constexpr int kReferenceCanvasWidth = 371;
inline constexpr int kReferenceCanvasHeight = 224;

// Complexity values that are not complexities.
inline constexpr int kBreakMarker = 9998;
inline constexpr int kFailMarker = 9999;

struct BenchmarkLevel {
  std::string_view key;  // the selector text upper-cased and trimmed
  int startComplexity;
  int endComplexity;
  int secondsPerRun;
  int countedRuns;
  int progressMax;       // countedRuns + 1: set-up plus one step per run
  std::string_view selectorText = {};  // the selector's item, as shown
};

inline constexpr double kMajorRadius = 5.2;
inline constexpr float kMinorRadius = 2.2f;

inline constexpr std::array<BenchmarkLevel, 3> kBenchmarkLevels{{
    {"LOW", 64, 320, 9, 8, 9, "    Low"},
    {"MED.", 256, 768, 9, 7, 8, "    Med."},
    {"HIGH", 768, 1500, 9, 8, 9, "    High"},
}};

// Matches the selector text upper-cased and trimmed ("    Med." finds MED.);
// nullptr when none matches.
const BenchmarkLevel* FindLevel(std::string_view selectorText);

// The step added to a complexity at a run end.
int RampStep(int complexity);
// Complexities of the runs of a level when none fails.
std::vector<int> RunComplexities(const BenchmarkLevel& level);

}  // namespace lumbrix
