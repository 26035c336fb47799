#pragma once
// Draws a level's load curve with Qt's painter: FPS and 1 % low against
// polygons on log-log axes, with the fitted power law and its exponent.
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "results/load_curve.h"

class QPainter;

namespace lumbrix {

void PaintLoadCurve(QPainter& painter, const QRectF& area, std::span<const LoadPoint> points,
                    const std::optional<LoadFit>& fit);
QImage RenderLoadCurve(std::span<const LoadPoint> points, const std::optional<LoadFit>& fit,
                       QSize size = QSize(640, 400));
// PNG, or SVG when the name ends in ".svg". False with *error set when it cannot be written.
bool SaveLoadCurve(const std::filesystem::path& file, std::span<const LoadPoint> points,
                   const std::optional<LoadFit>& fit, std::string* error, QSize size = QSize(640, 400));

}  // namespace lumbrix
