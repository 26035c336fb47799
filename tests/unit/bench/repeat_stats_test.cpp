/*
 * Checks the repeat statistics. SummariseRepeats turns scores into a count, mean, sample standard
 * deviation and a 95 % half-width built from StudentT975, plus the standard error and half-width
 * relative to the mean. RepeatAgain decides from the counted scores and the number of levels run
 * whether another level is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bench/repeat_stats.h"

namespace lumbrix {
namespace {

TEST(RepeatStats, Summaries) {
  struct Case {
    const char* name;
    std::vector<double> scores;
    RepeatSummary expected;
  };
  // No scores give all zeros and a single score gives zero spread. For the ten scores the squared
  // deviations sum to 20, so sd = sqrt(20 / 9) = 1.4907, se = 0.4714, and the half-width is 2.262
  // x 0.4714 = 1.0663.
  const Case cases[] = {
      {"none", {}, {0, 0, 0, 0, 0, 0}},
      {"one score has no spread", {42.5}, {1, 42.5, 0, 0, 0, 0}},
      {"identical scores", {7, 7, 7}, {3, 7, 0, 0, 0, 0}},
      // sd 2, standard error 2 / sqrt 3, t(2) = 4.303
      {"three scores", {10, 12, 14}, {3, 12, 2, 4.968676, 0.0962250, 0.4140563}},
      // sd 1.5811, se 0.5, t(9) = 2.262
      {"ten scores", {81, 82, 83, 84, 85, 81, 82, 83, 84, 85}, {10, 83, 1.490712, 1.066317, 0.0056796, 0.0128472}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RepeatSummary r = SummariseRepeats(c.scores);
    EXPECT_EQ(r.n, c.expected.n);
    EXPECT_NEAR(r.mean, c.expected.mean, 1e-9);
    EXPECT_NEAR(r.standardDeviation, c.expected.standardDeviation, 1e-6);
    EXPECT_NEAR(r.ciHalfWidth, c.expected.ciHalfWidth, 1e-5);
    EXPECT_NEAR(r.relativeStandardError, c.expected.relativeStandardError, 1e-6);
    EXPECT_NEAR(r.relativeHalfWidth, c.expected.relativeHalfWidth, 1e-6);
  }
  // Scores -1 and 1 have a mean of 0, so the relative values divide by zero and become infinite.
  EXPECT_TRUE(std::isinf(SummariseRepeats(std::vector<double>{-1, 1}).relativeStandardError));
  EXPECT_TRUE(std::isinf(SummariseRepeats(std::vector<double>{-1, 1}).relativeHalfWidth));
}

TEST(RepeatStats, StudentT) {
  struct Case {
    int df;
    double t;
  };
  const Case cases[] = {{1, 12.706}, {2, 4.303}, {9, 2.262}, {30, 2.042}, {40, 2.021}, {60, 2.000}, {120, 1.980},
                        {100000, 1.960}};
  // These are two-sided 95 % t critical values; large df approach 1.960, and zero degrees of
  // freedom give NaN.
  for (const Case& c : cases) EXPECT_NEAR(StudentT975(c.df), c.t, 0.001) << c.df;
  EXPECT_TRUE(std::isnan(StudentT975(0)));
}

TEST(RepeatStats, AutomaticRepeatingStopsAtTheTargetOrTheLimit) {
  struct Case {
    const char* name;
    std::vector<double> included;
    int levelsRun;
    bool again;
  };
  // Half-width over the mean of three scores 100 - d, 100, 100 + d: 2.484 d %.
  const Case cases[] = {
      {"nothing yet", {}, 0, true},
      {"two steady scores are still too few", {100, 100}, 2, true},
      {"three steady scores", {100, 100.5, 99.5}, 3, false},
      {"three spread scores", {80, 100, 120}, 3, true},
      {"just above 5 %", {97.95, 100, 102.05}, 3, true},
      {"just below 5 %", {98.05, 100, 101.95}, 3, false},
      {"failed levels leave too few that count", {100, 100}, 6, true},
      {"nine spread scores", {80, 120, 80, 120, 80, 120, 80, 120, 80}, 9, true},
      {"the tenth level ends it", {80, 120, 80, 120, 80, 120, 80, 120, 80, 120}, 10, false},
      {"the tenth level ends it even with too few that count", {100}, 10, false},
  };
  // Repeating stops once at least three scores count and the relative half-width is below 5 %, or
  // after ten levels in any case. d = 2.05 gives 5.09 % and continues; d = 1.95 gives 4.84 % and
  // stops.
  for (const Case& c : cases) EXPECT_EQ(RepeatAgain(c.included, c.levelsRun), c.again) << c.name;
}

}  // namespace
}  // namespace lumbrix
