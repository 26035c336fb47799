#include <gtest/gtest.h>

#include <clocale>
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

RecordedRun MakeRun(int complexity, const char* entry, std::int64_t frameMicros, int frames) {
  return {complexity, static_cast<double>(frames), entry, std::vector<std::int64_t>(frames, frameMicros), std::nullopt};
}

TEST(LevelAnalysis, StatisticsFlagsAndExponent) {
  // 60 FPS capped at 64 and 96, then fill-bound slower runs.
  std::vector<RecordedRun> runs = {MakeRun(64, "64-600", 16'667, 420), MakeRun(96, "96-600", 16'667, 420),
                                   MakeRun(128, "128-338", 29'630, 236), MakeRun(160, "160-216", 46'296, 151)};
  CpuSample quiet;
  quiet.cpus = 2;
  runs[0].loadAtEnd = quiet;
  runs[0].loadAtEnd->totalTicks = 1800;
  runs[0].loadAtEnd->idleTicks = 300;  // others: 1500 busy ticks over 9 s on 2 cores = 1.7 cores
  const LevelAnalysis a = AnalyseLevel(runs, quiet, "llvmpipe (LLVM 15.0.6, 256 bits)", 60);
  ASSERT_EQ(a.runs.size(), 4u);
  EXPECT_EQ(a.runs[2].entry, "128-338");
  EXPECT_DOUBLE_EQ(a.runs[2].fps, 33.8);
  EXPECT_EQ(a.runs[2].stats.frames, 236);
  EXPECT_NEAR(a.runs[0].stats.meanFps, 60.0, 0.01);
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
  const std::vector<RecordedRun> unobserved = {MakeRun(64, "64-1000", 0, 0), MakeRun(128, "128-250", 0, 0)};
  const auto fit = AnalyseLevel(unobserved, std::nullopt, "", 0).fit;
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->exponent, 2.0, 1e-9);
}

TEST(LevelRecord, ScoreAndHistoryPath) {
  LevelRecord r;
  r.scoreText = "82.5";
  EXPECT_DOUBLE_EQ(ScoreValue(r), 82.5);
  {
    // The window runs in the user's locale; a decimal comma must not cut the score.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 missing";
    EXPECT_DOUBLE_EQ(ScoreValue(r), 82.5);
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

}  // namespace
}  // namespace lumbrix
