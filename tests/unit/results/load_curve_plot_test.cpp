#include "results/load_curve_plot.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace lumbrix {
namespace {

std::vector<LoadPoint> LowLevel() {
  std::vector<LoadPoint> points;
  for (int c : {64, 96, 128, 160, 192, 224, 256, 320}) {
    const double fps = 67.0 * (64.0 / c) * (64.0 / c);
    points.push_back({c * 1024.0, fps, fps * 0.8});
  }
  return points;
}

int CountPixels(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
  return n;
}

TEST(LoadCurvePlot, PngAndSvgFiles) {
  QTemporaryDir dir;
  const auto points = LowLevel();
  const auto fit = FitLoadCurve(points);
  ASSERT_TRUE(fit);
  const std::filesystem::path png = std::filesystem::path(dir.path().toStdString()) / "curve.png";
  const std::filesystem::path svg = std::filesystem::path(dir.path().toStdString()) / "curve.SVG";
  std::string error;
  ASSERT_TRUE(SaveLoadCurve(png, points, fit, &error)) << error;
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(640, 400));
  EXPECT_GT(CountPixels(image, qRgb(30, 90, 200)), 8 * 20);  // the FPS series' dots
  EXPECT_GT(CountPixels(image, qRgb(220, 110, 20)), 8 * 20);

  ASSERT_TRUE(SaveLoadCurve(svg, points, fit, &error)) << error;
  QFile file(QString::fromStdString(svg.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml")));
  // One dot per run and series, and one per legend entry.
  EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("<ellipse|<circle"))), 2 * 8 + 2);
  EXPECT_TRUE(text.contains(QStringLiteral("k = 2.00")));

  EXPECT_FALSE(SaveLoadCurve(std::filesystem::path(dir.path().toStdString()) / "no/such/folder.png", points, fit, &error));
  EXPECT_FALSE(error.empty());
}

TEST(LoadCurvePlot, FewPoints) {
  const QRgb blue = qRgb(30, 90, 200);
  const QImage empty = RenderLoadCurve({}, std::nullopt, QSize(200, 120));
  EXPECT_EQ(empty.size(), QSize(200, 120));
  EXPECT_EQ(CountPixels(empty, blue), 0);
  // A single run still shows its point, without a fitted line.
  const std::vector<LoadPoint> one = {{65536, 65, 0}};
  const std::vector<LoadPoint> two = {{65536, 65, 0}, {327680, 3, 0}};
  const int onePixels = CountPixels(RenderLoadCurve(one, FitLoadCurve(one)), blue);
  EXPECT_GT(onePixels, 0);
  EXPECT_GT(CountPixels(RenderLoadCurve(two, FitLoadCurve(two)), blue), onePixels);
}

}  // namespace
}  // namespace lumbrix
