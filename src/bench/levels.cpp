/*
 * Finds a level by its selector text and derives its run complexities from a ramp whose step grows
 * with the complexity.
 */
#include "bench/levels.h"

#include "base/text.h"

namespace lumbrix {

const BenchmarkLevel* FindLevel(std::string_view selectorText) {
  const std::string key = UpperCase(Trim(selectorText));
  for (const BenchmarkLevel& level : kBenchmarkLevels)
    if (key == level.key) return &level;
  return nullptr;
}

int RampStep(int complexity) {
  if (complexity < 32) return 16;
  if (complexity < 256) return 32;
  if (complexity < 512) return 64;
  if (complexity < kFailMarker) return 96;
  return 0;
}

std::vector<int> RunComplexities(const BenchmarkLevel& level) {
  std::vector<int> runs;
  // LOW gives 64, 96, …, 256, 320: 8 runs. MED. gives 256 … 512, 608, 704: 7 runs. HIGH gives 768
  // … 1440: 8 runs, matching each level's countedRuns.
  for (int c = level.startComplexity; c <= level.endComplexity; c += RampStep(c)) runs.push_back(c);
  return runs;
}

}  // namespace lumbrix
