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

LoadCurveChart LoadCurveChartOf(const LevelRecord& record);

// Labelled ticks 1-2-5 (or every 1..9, or decades) x powers of ten inside
// [lo, hi], at most maxTicks of them when the range allows; lo, hi > 0.
std::vector<double> LogTicks(double lo, double hi, int maxTicks);
// "8k", "200k", "1.5M", "20", "0.5": short, locale-free.
QString TickLabel(double value);

void PaintLoadCurve(QPainter& painter, const QRectF& area, const LoadCurveChart& chart);
QImage RenderLoadCurve(const LoadCurveChart& chart, QSize size = QSize(640, 400));
// PNG, or SVG when the name ends in ".svg". False with *error set when it cannot be written.
bool SaveLoadCurve(const std::filesystem::path& file, const LoadCurveChart& chart, std::string* error,
                   QSize size = QSize(640, 400));

}  // namespace lumbrix
