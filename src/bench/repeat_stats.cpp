#include "bench/repeat_stats.h"

#include <cmath>
#include <limits>

namespace lumbrix {

double StudentT975(int df) {
  static constexpr double kTable[30] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                        2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                        2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  if (df < 1) return std::numeric_limits<double>::quiet_NaN();
  if (df <= 30) return kTable[df - 1];
  // Cornish-Fisher expansion around the normal quantile: within 0.001 from 30 on.
  const double z = 1.959964, n = df;
  return z + (z * z * z + z) / (4 * n) + (5 * std::pow(z, 5) + 16 * z * z * z + 3 * z) / (96 * n * n);
}

RepeatSummary SummariseRepeats(std::span<const double> scores) {
  RepeatSummary r;
  r.n = static_cast<int>(scores.size());
  if (r.n == 0) return r;
  double sum = 0;
  for (double s : scores) sum += s;
  r.mean = sum / r.n;
  if (r.n < 2) return r;
  double squares = 0;
  for (double s : scores) squares += (s - r.mean) * (s - r.mean);
  r.standardDeviation = std::sqrt(squares / (r.n - 1));
  const double standardError = r.standardDeviation / std::sqrt(static_cast<double>(r.n));
  r.ciHalfWidth = StudentT975(r.n - 1) * standardError;
  if (standardError == 0) {
    r.relativeStandardError = r.relativeHalfWidth = 0;
  } else if (r.mean == 0) {
    r.relativeStandardError = r.relativeHalfWidth = std::numeric_limits<double>::infinity();
  } else {
    r.relativeStandardError = standardError / std::abs(r.mean);
    r.relativeHalfWidth = r.ciHalfWidth / std::abs(r.mean);
  }
  return r;
}

bool RepeatAgain(std::span<const double> includedScores, int levelsRun) {
  if (levelsRun >= kMaxAutoRepeats) return false;
  if (static_cast<int>(includedScores.size()) < kMinAutoRepeats) return true;
  return SummariseRepeats(includedScores).relativeHalfWidth >= kTargetRelativeHalfWidth;
}

}  // namespace lumbrix
