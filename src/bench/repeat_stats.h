#pragma once
// Statistics over the scores of a repeated level, and the rule that decides
// when repeating has made the mean trustworthy enough.
#include <span>

namespace lumbrix {

struct RepeatSummary {
  int n = 0;
  double mean = 0;
  double standardDeviation = 0;      // sample (n - 1); 0 for a single score
  double ciHalfWidth = 0;            // 95 % confidence interval of the mean: mean +- this (Student's t)
  double relativeStandardError = 0;  // (sd / sqrt n) / mean; 0 without spread, infinite at mean 0 with spread
  double relativeHalfWidth = 0;      // ciHalfWidth / mean; likewise
};

RepeatSummary SummariseRepeats(std::span<const double> scores);

// Two-sided 95 % quantile of Student's t (0.975 point) for the given degrees of freedom (>= 1).
double StudentT975(int degreesOfFreedom);

// Automatic repeating: at most kMaxAutoRepeats levels, stopping as soon as at
// least kMinAutoRepeats scores count towards the mean and the 95 % interval's
// half-width is below kTargetRelativeHalfWidth of it. `includedScores` are the
// unrounded scores of the levels that count (not failed, machine steady).
inline constexpr int kMinAutoRepeats = 3;
inline constexpr int kMaxAutoRepeats = 10;
inline constexpr double kTargetRelativeHalfWidth = 0.05;
bool RepeatAgain(std::span<const double> includedScores, int levelsRun);

}  // namespace lumbrix
