#include <gtest/gtest.h>

#include <clocale>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "results/level_record.h"

namespace lumbrix {
namespace {

TEST(LoadCurve, FittedExponent) {
  struct Case {
    const char* name;
    std::vector<LoadPoint> points;
    double exponent;  // NaN: no fit
    double r2;
  };
  const double none = std::nan("");
  const auto law = [](double k, std::vector<double> polygons, std::vector<double> wobble = {}) {
    std::vector<LoadPoint> out;
    for (std::size_t i = 0; i < polygons.size(); ++i)
      out.push_back({polygons[i], 5e7 * std::pow(polygons[i], -k) * (wobble.empty() ? 1 : wobble[i]), 0});
    return out;
  };
  const std::vector<double> low = {65536, 98304, 131072, 163840, 196608, 229376, 262144, 327680};
  const Case cases[] = {
      {"geometry-bound", law(1, low), 1, 1},
      {"fill-bound", law(2, low), 2, 1},
      {"measured with noise", law(1.6, low, {1.02, 0.97, 1.01, 1.0, 0.98, 1.03, 0.99, 1.0}), 1.6, 0.99},
      {"a failed run's zero is left out", [&] {
         auto p = law(2, {65536, 98304, 131072});
         p.push_back({163840, 0, 0});
         return p;
       }(), 2, 1},
      {"one run", law(2, {65536}), none, 0},
      {"one polygon count", {{65536, 60, 0}, {65536, 50, 0}}, none, 0},
      {"nothing", {}, none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fit = FitLoadCurve(c.points);
    if (std::isnan(c.exponent)) {
      EXPECT_FALSE(fit);
      continue;
    }
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->exponent, c.exponent, 0.05);
    EXPECT_GE(fit->r2, c.r2 - 1e-9);
    EXPECT_NEAR(fit->scale * std::pow(c.points[0].polygons, -fit->exponent), c.points[0].fps, c.points[0].fps * 0.05);
  }
}

RunResult MakeRun(int complexity, const char* entry, std::int64_t frameMicros, int frames) {
  std::vector<std::int64_t> micros(frames, frameMicros);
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
  const LevelAnalysis a = AnalyseLevel(runs, quiet, "llvmpipe (LLVM 15.0.6, 256 bits)", 60);
  std::vector<std::string> names;
  for (const ResultFlag& f : a.flags) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"software-renderer", "frame-rate-cap", "unsteady-machine"}));
  EXPECT_EQ(a.flags[1].text, "capped by vertical sync at 60 Hz");
  ASSERT_TRUE(a.fit);
  EXPECT_GT(a.fit->exponent, 0.5);

  // A hardware renderer without a display or load samples: no flags.
  const LevelAnalysis plain = AnalyseLevel(runs, std::nullopt, "AMD Radeon RX 6600", 0);
  EXPECT_TRUE(plain.flags.empty());
  // Runs without observed frames draw the curve from their entries.
  const std::vector<RunResult> unobserved = {MakeRun(64, "64-1000", 0, 0), MakeRun(128, "128-250", 0, 0)};
  const auto fit = AnalyseLevel(unobserved, std::nullopt, "", 0).fit;
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->exponent, 2.0, 1e-9);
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
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.canvas.kind, "headless");
  EXPECT_TRUE(CanvasSizeNote(r.canvas).empty());
  EXPECT_EQ(CanvasSizeNote({"window", 381, 242}), "canvas 381x242, not the reference 371x224");
  ASSERT_EQ(r.runs.size(), 1u);
  EXPECT_DOUBLE_EQ(RunLineFps(r.runs[0]), 18.3);
  EXPECT_EQ(r.flags.size(), 1u);  // the software renderer
  EXPECT_FALSE(r.loadCurve);      // one run is no curve
}

TEST(LevelRecord, ScoreAndHistoryPath) {
  EXPECT_DOUBLE_EQ(ParseScore("82.5"), 82.5);
  {
    // The window runs in the user's locale; a decimal comma must not cut the score.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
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
    if (r.ci95LowFps) {
      EXPECT_LT(*r.ci95LowFps, *r.ci95HighFps);
    }
  }
}

TEST(RepeatSummary, LinesSayWhenTheTargetIsNotMet) {
  std::vector<RepeatedLevel> levels;
  for (int i = 0; i < 10; ++i) levels.push_back({i + 1, i % 2 ? 3.0 : 5.0});
  levels[4].failed = true;
  const std::vector<std::string> lines = RepeatLines(SummariseRepeat(levels, true));
  EXPECT_EQ(lines.front().rfind("Repeated 10 times: 5.00, 3.00, ", 0), 0u) << lines.front();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Left out of the mean: result 5 (failed)"), lines.end());
  EXPECT_EQ(lines.back(), "target not met after 10 repeats");
}

}  // namespace
}  // namespace lumbrix
