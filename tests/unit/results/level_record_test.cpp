/*
 * Tests the load-curve fit (FPS against drawn triangles as a power law on log-log axes), the flags
 * and fit produced by AnalyseLevel, the ResultRecord built from a measured level, score parsing
 * and the history path under various environments, and the repeat summary with its excluded levels
 * and target. MakeRun builds runs of identical frames for the analysis tests, and the
 * locale-dependent tests switch LC_NUMERIC to de_DE.UTF-8 and restore it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "results/level_record.h"

namespace lumbrix {
namespace {

// Points built on log-log axes as a straight line plus residuals orthogonal to
// it, so k, its standard error and r² are known in closed form.
TEST(LoadCurve, ExponentStandardErrorAndR2) {
  struct Case {
    const char* name;
    std::vector<LoadPoint> points;
    // A NaN here means FitLoadCurve must return nothing.
    double k;  // NaN: no fit
    double stdErr;
    double r2;
  };
  const double none = std::nan("");
  const double ln2 = std::log(2.0);
  // Triangles 8192 x 2^i, i = 0..4; residual pattern (1, -1, 0, -1, 1) x d.
  const auto line = [](double k, double d) {
    // ln FPS = ln 60 - k ln2 i + e_i d. The pattern sums to zero and is orthogonal to the centred
    // i values (-2..2), so the least-squares slope stays exactly k whatever d is.
    const double e[] = {1, -1, 0, -1, 1};
    std::vector<LoadPoint> out;
    for (int i = 0; i < 5; ++i)
      out.push_back({8192.0 * std::pow(2.0, i), 60 * std::pow(2.0, -k * i) * std::exp(e[i] * d), 0});
    return out;
  };
  // vx = 10 ln2^2, residual 4 d^2 over 3 degrees of freedom.
  const auto stdErr = [&](double d) { return std::sqrt(4 * d * d / 3 / (10 * ln2 * ln2)); };
  // Total spread is explained plus residual, k^2 10 ln2^2 + 4 d^2, because the residuals are
  // orthogonal to the line. With k = 0 and d = 0 this would be 0/0, which is why that case states
  // r² = 1 directly.
  const auto r2 = [&](double k, double d) { return 1 - 4 * d * d / (k * k * 10 * ln2 * ln2 + 4 * d * d); };
  const Case cases[] = {
      {"a cost per triangle", line(1, 0), 1, 0, 1},
      {"each triangle dearer as the torus grows", line(2, 0), 2, 0, 1},
      {"a fixed cost: the geometry does not matter", line(0, 0), 0, 0, 1},
      {"scattered", line(1.5, 0.1), 1.5, stdErr(0.1), r2(1.5, 0.1)},
      {"widely scattered", line(0.8, 0.5), 0.8, stdErr(0.5), r2(0.8, 0.5)},
      {"two points: no spread to estimate", {{8192, 60, 0}, {32768, 15, 0}}, 1, 0, 1},
      {"a failed run's zero is left out", [&] {
         auto p = line(1, 0);
         // 32 times the triangles with 0 FPS: the log of zero has no value, so the point must be
         // dropped and the fit stays exact.
         p.push_back({8192.0 * 32, 0, 0});
         return p;
       }(), 1, 0, 1},
      {"one run", {{8192, 60, 0}}, none, 0, 0},
      {"one triangle count", {{8192, 60, 0}, {8192, 50, 0}}, none, 0, 0},
      {"nothing", {}, none, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fit = FitLoadCurve(c.points);
    // One run, or several at the same triangle count, give no spread along x and hence no slope.
    if (std::isnan(c.k)) {
      EXPECT_FALSE(fit);
      continue;
    }
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->exponent, c.k, 1e-9);
    EXPECT_NEAR(fit->exponentStdErr, c.stdErr, 1e-9);
    EXPECT_NEAR(fit->r2, c.r2, 1e-9);
    // Every case's line, residuals aside, passes 60 FPS at 8192 triangles.
    EXPECT_NEAR(fit->scale * std::pow(8192.0, -fit->exponent), 60, 1e-9);
  }
}

RunResult MakeRun(int complexity, const char* entry, std::int64_t frameMicros, int frames) {
  std::vector<std::int64_t> micros(frames, frameMicros);
  // Every frame lasts frameMicros; the stats come from those frame times, and no load sample is
  // attached.
  return {complexity, entry, static_cast<double>(frames), ComputeFrameStats(micros), micros, std::nullopt};
}

TEST(LevelAnalysis, StatisticsFlagsAndExponent) {
  // 60 FPS capped at 64 and 96, then fill-bound slower runs.
  std::vector<RunResult> runs = {MakeRun(64, "64-600", 16'667, 420), MakeRun(96, "96-600", 16'667, 420),
                                   MakeRun(128, "128-338", 29'630, 236), MakeRun(160, "160-216", 46'296, 151)};
  CpuSample quiet;
  quiet.cpus = 2;
  runs[0].loadAtEnd = quiet;
  runs[0].loadAtEnd->totalTicks = 1800;
  runs[0].loadAtEnd->idleTicks = 300;  // others: 1500 busy ticks over 9 s on 2 cores = 1.7 cores
  // The 60 passed in is the refresh rate named in the frame-rate-cap text.
  const LevelAnalysis a = AnalyseLevel(runs, quiet, "llvmpipe (LLVM 15.0.6, 256 bits)", 60);
  std::vector<std::string> names;
  for (const ResultFlag& f : a.flags) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"software-renderer", "frame-rate-cap", "unsteady-machine"}));
  EXPECT_EQ(a.flags[1].text, "capped by vertical sync at 60 Hz");
  ASSERT_TRUE(a.fit);
  // All four runs have measured frames, so each is a point of the fit.
  EXPECT_EQ(a.fit->points, 4);

  // A hardware renderer without a display or load samples: no flags.
  const LevelAnalysis plain = AnalyseLevel(runs, std::nullopt, "AMD Radeon RX 6600", 0);
  EXPECT_TRUE(plain.flags.empty());
  // Runs without measured frames have no frame-time FPS: no point, no curve.
  const std::vector<RunResult> unobserved = {MakeRun(64, "64-1000", 0, 0), MakeRun(128, "128-250", 0, 0)};
  // Zero frames give no frame-time FPS, so there are no points and no fit.
  EXPECT_FALSE(AnalyseLevel(unobserved, std::nullopt, "", 0).fit);
}

// A renderer whose frame time grows in step with the triangles drawn has k = 1,
// although the run lines' polygons grow only linearly with the complexity.
TEST(LevelAnalysis, LoadCurveCountsTheDrawnTriangles) {
  std::vector<RunResult> runs;
  for (int c : {64, 96, 128, 160, 192, 224, 256, 320}) {
    // Frame time 4c² against 2c² triangles means FPS proportional to 1/triangles, hence k = 1. At
    // c = 64 that is 16,384 µs, and 7 s / 16,384 µs gives 427 frames.
    const std::int64_t micros = 4 * c * c;  // 16 ms at 64
    const int frames = static_cast<int>(7'000'000 / micros);
    runs.push_back(MakeRun(c, "", micros, frames));
  }
  const LevelAnalysis a = AnalyseLevel(runs, std::nullopt, "", 0);
  const auto points = LoadPoints(runs);
  ASSERT_EQ(points.size(), 8u);
  EXPECT_EQ(points[0].triangles, 2.0 * 64 * 64);
  EXPECT_EQ(points[7].triangles, 2.0 * 320 * 320);
  EXPECT_NEAR(points[0].fps, 1e6 / (4 * 64 * 64), 1e-6);
  ASSERT_TRUE(a.fit);
  EXPECT_NEAR(a.fit->exponent, 1.0, 1e-9);
  EXPECT_NEAR(a.fit->exponentStdErr, 0.0, 1e-9);
  EXPECT_NEAR(a.fit->r2, 1.0, 1e-9);
}

TEST(LevelRecord, MadeFromTheMeasuredLevel) {
  LevelResult level;
  level.level = "Low";
  level.score = "82.5";
  level.passed = false;
  level.canvasKind = "headless";
  level.canvasWidth = 371;
  level.canvasHeight = 224;
  level.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  level.runs = {MakeRun(64, "64-183", 10'000, 128)};
  const ResultRecord r = MakeResultRecord(level, 0);
  EXPECT_DOUBLE_EQ(r.scoreFps, 82.5);
  EXPECT_EQ(ScoreFpsText(r), "82.5");
  // failed is set from passed being false.
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.canvas.kind, "headless");
  // A headless canvas gets no size note; a window of another size gets one naming both sizes.
  EXPECT_TRUE(CanvasSizeNote(r.canvas).empty());
  EXPECT_EQ(CanvasSizeNote({"window", 381, 242}), "canvas 381x242, not the reference 371x224");
  ASSERT_EQ(r.runs.size(), 1u);
  // Its 10 ms frames alone would give 100 FPS, so this value does not come from the frame times.
  EXPECT_DOUBLE_EQ(RunLineFps(r.runs[0]), 18.3);
  EXPECT_EQ(r.flags.size(), 1u);  // the software renderer
  EXPECT_FALSE(r.loadCurve);      // one run is no curve
}

TEST(LevelRecord, ScoreAndHistoryPath) {
  EXPECT_DOUBLE_EQ(ParseScore("82.5"), 82.5);
  {
    // The window runs in the user's locale; a decimal comma must not cut the score.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The returned pointer may be overwritten by the next setlocale call, so it is copied first;
    // the test fails outright if de_DE.UTF-8 is not installed.
    const std::string saved = old ? old : "C";
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 missing";
    EXPECT_DOUBLE_EQ(ParseScore("82.5"), 82.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
  struct Case {
    const char* xdg;
    const char* home;
    const char* path;
  };
  // An absolute XDG_DATA_HOME is used as it is; otherwise an absolute home plus .local/share;
  // without an absolute home the path is empty.
  const Case cases[] = {
      {"/data", "/home/ann", "/data/lumbrix2/results.sqlite"},
      {nullptr, "/home/ann", "/home/ann/.local/share/lumbrix2/results.sqlite"},
      {"", "/home/ann", "/home/ann/.local/share/lumbrix2/results.sqlite"},
      {"relative/data", "/home/ann", "/home/ann/.local/share/lumbrix2/results.sqlite"},
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HistoryPath(c.xdg, c.home), std::filesystem::path(c.path)) << c.path;
}

TEST(RepeatSummary, FailedAndUnsteadyLevelsAreListedButLeftOut) {
  struct Case {
    const char* name;
    std::vector<RepeatedLevel> levels;
    bool automatic;
    std::vector<std::optional<std::int64_t>> included;
    std::vector<std::string> reasons;
    std::optional<double> mean;
    std::optional<bool> targetMet;
  };
  const Case cases[] = {
      {"three steady levels meet the target", {{1, 4.04}, {2, 4.06}, {3, 4.05}}, true, {1, 2, 3}, {}, 4.05, true},
      {"a failed and an unsteady level are left out",
       {{1, 4.0}, {2, 1.0, true}, {3, 4.2}, {4, 9.0, false, true}},
       true,
       {1, 3},
       {"failed", "unsteady-machine"},
       4.1,
       false},
      {"a fixed count sets no target", {{1, 4.0}, {2, 4.2}}, false, {1, 2}, {}, 4.1, std::nullopt},
      {"every level failed: no mean", {{1, 1.0, true}}, false, {}, {"failed"}, std::nullopt, std::nullopt},
      {"levels not in the history keep their place", {{std::nullopt, 4.0}, {std::nullopt, 4.4}}, false,
       {std::nullopt, std::nullopt}, {}, 4.2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RepeatRecord r = SummariseRepeat(c.levels, c.automatic);
    // count, historyIds and scoresFps cover every level, the excluded ones included; only
    // includedHistoryIds leaves them out.
    EXPECT_EQ(r.count, static_cast<int>(c.levels.size()));
    EXPECT_EQ(r.historyIds.size(), c.levels.size());
    EXPECT_EQ(r.scoresFps.size(), c.levels.size());
    EXPECT_EQ(r.includedHistoryIds, c.included);
    std::vector<std::string> reasons;
    for (const auto& e : r.excluded) reasons.push_back(e.reason);
    EXPECT_EQ(reasons, c.reasons);
    EXPECT_EQ(r.meanScoreFps.has_value(), c.mean.has_value());
    if (c.mean) {
      EXPECT_NEAR(*r.meanScoreFps, *c.mean, 1e-9);
    }
    EXPECT_EQ(r.targetMet, c.targetMet);
    EXPECT_EQ(r.target.has_value(), c.automatic);
    // The interval is only checked when there is one.
    if (r.ci95LowFps) {
      EXPECT_LT(*r.ci95LowFps, *r.ci95HighFps);
    }
  }
}

TEST(RepeatSummary, LinesSayWhenTheTargetIsNotMet) {
  std::vector<RepeatedLevel> levels;
  for (int i = 0; i < 10; ++i) levels.push_back({i + 1, i % 2 ? 3.0 : 5.0});
  // This is id 5 with score 5.0. The nine left are four 5.0s and five 3.0s, a mean of 35/9, about
  // 3.89.
  levels[4].failed = true;
  // Under a comma locale, as bench prints them in the user's.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 missing";
  const std::vector<std::string> lines = RepeatLines(SummariseRepeat(levels, true));
  std::setlocale(LC_NUMERIC, saved.c_str());
  // rfind at position 0 is a prefix test; the scores must use two decimals and a point even under
  // the comma locale.
  EXPECT_EQ(lines.front().rfind("Repeated 10 times: 5.00, 3.00, ", 0), 0u) << lines.front();
  // No std::regex: GCC 12 warns inside it under the sanitizers.
  const auto decimalComma = [](const std::string& line) {
    // A decimal comma puts a comma between two digits; the ", " separators never match.
    for (std::size_t i = 1; i + 1 < line.size(); ++i)
      if (line[i] == ',' && std::isdigit(static_cast<unsigned char>(line[i - 1])) &&
          std::isdigit(static_cast<unsigned char>(line[i + 1])))
        return true;
    return false;
  };
  for (const std::string& line : lines) EXPECT_FALSE(decimalComma(line)) << line;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Left out of the mean: result 5 (failed)"), lines.end());
  // The last line must report the unmet target with the repeat count.
  EXPECT_EQ(lines.back(), "target not met after 10 repeats");
}

}  // namespace
}  // namespace lumbrix
