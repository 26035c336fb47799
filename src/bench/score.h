#pragma once
// The level's score and the run lines shown under it.
#include <string>
#include <string_view>
#include <vector>

namespace lumbrix {

struct ScoreText {
  std::string score;    // "82.5"; "0" after a Break
  std::string details;  // det_res: "\rRun 1: ..." lines, filler lines, final "\r"
};

// entries: the run entries in run order; complexity: the form's complexity
// at the end (the break marker gives "0" and no lines).
// The frame rate a run entry records: "64-1000" gives 100.0.
double RunEntryFps(std::string_view entry);

// The score before any rounding: each run's frame rate taken from its counted
// frames over `countedSeconds` instead of the entry's tenths. Repeats compare
// these, since scores rounded to 0.1 tie far too often.
double UnroundedScore(const std::vector<double>& countedFrames, double countedSeconds, int countedRuns);

ScoreText BuildScoreText(const std::vector<std::string>& entries, int complexity, int countedRuns);

}  // namespace lumbrix
