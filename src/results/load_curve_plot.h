#pragma once
// Draws a level's load curve with Qt's painter: frame-time FPS and 1 % low
// against the triangles drawn per frame on log-log axes, with the fitted power
// law, k with its standard error and r², and which level, renderer and date.
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "results/level_record.h"
#include "results/load_curve.h"

class QPainter;

namespace lumbrix {

struct LoadCurveChart {
  std::vector<LoadPoint> points;
  std::optional<LoadFit> fit;
  std::string level;     // UTF-8; empty parts are left out of the subtitle
  std::string renderer;
  std::string timeUtc;   // "2026-12-13T04:34:32Z"
};

LoadCurveChart LoadCurveChartOf(const ResultRecord& record);

// Ticks inside [lo, hi] (lo, hi > 0): the finest of 1-1.2-1.5-2-2.5-3-4..9,
// 1..9, 1-2-5 or 1 times powers of ten that gives at most maxTicks, else every
// n-th decade.
std::vector<double> LogTicks(double lo, double hi, int maxTicks);
// "8k", "200k", "1.5M", "20", "0.5": short, locale-free.
QString TickLabel(double value);

void PaintLoadCurve(QPainter& painter, const QRectF& area, const LoadCurveChart& chart);
QImage RenderLoadCurve(const LoadCurveChart& chart, QSize size = QSize(640, 400));
// PNG, or SVG when the name ends in ".svg". False with *error set when it cannot be written.
bool SaveLoadCurve(const std::filesystem::path& file, const LoadCurveChart& chart, std::string* error,
                   QSize size = QSize(640, 400));

}  // namespace lumbrix
