#include "results/load_curve_plot.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace lumbrix {
namespace {

// A Low level whose frame time grows in step with the triangles drawn.
ResultRecord LowLevel() {
  ResultRecord r;
  r.level = "Low";
  r.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  r.timeUtc = "2026-12-13T04:34:32Z";
  for (int c : {64, 96, 128, 160, 192, 224, 256, 320}) {
    RunResult run;
    run.complexity = c;
    run.stats.frames = 100;
    run.stats.meanFps = 67.0 * (64.0 / c) * (64.0 / c);
    run.stats.low1Fps = run.stats.meanFps * 0.8;
    r.runs.push_back(run);
  }
  return r;
}

const QRgb kBlue = qRgb(30, 90, 200), kOrange = qRgb(220, 110, 20);

int CountPixels(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
  return n;
}

// The fitted line is drawn antialiased: count what is clearly its red.
int FitLinePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      n += qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 130;
    }
  return n;
}

TEST(LoadCurvePlot, Ticks) {
  struct Case {
    double lo, hi;
    int maxTicks;
    std::vector<double> ticks;
  };
  const Case cases[] = {
      // A Low level's triangles: 1-2-5 inside the range, no decade outside it.
      {7000, 240000, 8, {10000, 20000, 50000, 100000, 200000}},
      // About a factor two: steps finer than 1..9.
      {65, 130, 8, {70, 80, 90, 100, 120}},
      {0.76, 1.7, 8, {0.8, 0.9, 1, 1.2, 1.5}},
      {3, 60, 8, {5, 10, 20, 50}},
      {0.3, 2, 9, {0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 2}},  // every 1..9
      // Many decades and little room: every other decade.
      {0.001, 1e6, 5, {0.001, 0.1, 10, 1000, 100000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    const auto ticks = LogTicks(c.lo, c.hi, c.maxTicks);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], c.ticks[i] * 1e-9);
  }
  const std::pair<double, const char*> labels[] = {
      {8000, "8k"}, {200000, "200k"}, {1.5e6, "1.5M"}, {20, "20"}, {1.2, "1.2"}, {0.5, "0.5"}, {0.02, "0.02"}};
  for (const auto& [value, text] : labels) EXPECT_EQ(TickLabel(value).toStdString(), text);
}

TEST(LoadCurvePlot, PngAndSvgFiles) {
  QTemporaryDir dir;
  const LoadCurveChart chart = LoadCurveChartOf(LowLevel());
  ASSERT_TRUE(chart.fit);
  const std::filesystem::path png = std::filesystem::path(dir.path().toStdString()) / "curve.png";
  const std::filesystem::path svg = std::filesystem::path(dir.path().toStdString()) / "curve.SVG";
  std::string error;
  ASSERT_TRUE(SaveLoadCurve(png, chart, &error)) << error;
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(640, 400));
  EXPECT_GT(CountPixels(image, kBlue), 8 * 20);  // the FPS series' dots
  EXPECT_GT(CountPixels(image, kOrange), 8 * 20);
  EXPECT_GT(FitLinePixels(image), 300);  // across the plot, not hidden under the series

  ASSERT_TRUE(SaveLoadCurve(svg, chart, &error)) << error;
  QFile file(QString::fromStdString(svg.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml")));
  // One dot per run and series, and one per legend entry.
  EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("<ellipse|<circle"))), 2 * 8 + 2);
  for (const char* shown : {"k = 1.00 \u00B1 0.00, r\u00B2 = 1.000", "Low \u00B7 llvmpipe (LLVM 15.0.6, 256 bits) \u00B7 2026-12-13 04:34 UTC",
                            "Triangles drawn per frame (log)", "Frame-time FPS, frames/s (log)", "fit: FPS \u221D triangles^\u2212k",
                            "frame-time FPS", "1 % low", ">10k<", ">20k<", ">50k<", ">100k<", ">200k<", ">5<", ">50<", "k near 1"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown;
  // Tight: no decade far outside the points (8192 .. 204800 triangles, 3 .. 67 FPS).
  for (const char* hidden : {">1k<", ">1M<", ">1<", ">100<"}) EXPECT_FALSE(text.contains(QString::fromUtf8(hidden))) << hidden;

  EXPECT_FALSE(SaveLoadCurve(std::filesystem::path(dir.path().toStdString()) / "no/such/folder.png", chart, &error));
  EXPECT_FALSE(error.empty());
}

TEST(LoadCurvePlot, FewPoints) {
  const QImage empty = RenderLoadCurve({}, QSize(200, 120));
  EXPECT_EQ(empty.size(), QSize(200, 120));
  EXPECT_EQ(CountPixels(empty, kBlue), 0);
  // A single run still shows its point, without a fitted line.
  ResultRecord record = LowLevel();
  record.runs.resize(1);
  const QImage one = RenderLoadCurve(LoadCurveChartOf(record));
  EXPECT_GT(CountPixels(one, kBlue), 0);
  EXPECT_EQ(FitLinePixels(one), 0);
  record.runs.push_back(LowLevel().runs.back());
  const QImage two = RenderLoadCurve(LoadCurveChartOf(record));
  EXPECT_GT(CountPixels(two, kBlue), CountPixels(one, kBlue));
  EXPECT_GT(FitLinePixels(two), 100);
}

}  // namespace
}  // namespace lumbrix
