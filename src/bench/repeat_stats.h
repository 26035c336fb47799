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
};

RepeatSummary SummariseRepeats(std::span<const double> scores);

// Two-sided 95 % quantile of Student's t (0.975 point) for the given degrees of freedom (>= 1).
double StudentT975(int degreesOfFreedom);

// Automatic repeating: at least kMinAutoRepeats, at most kMaxAutoRepeats, stopping as
// soon as the relative standard error is below kTargetRelativeError.
inline constexpr int kMinAutoRepeats = 3;
inline constexpr int kMaxAutoRepeats = 10;
inline constexpr double kTargetRelativeError = 0.02;
bool RepeatAgain(std::span<const double> scoresSoFar);

}  // namespace lumbrix
