#include "results/load_curve_plot.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace lumbrix {

namespace {

QString Number(double v, int decimals) { return QString::fromStdString(FormatFixed(v, decimals)); }

// Powers of ten that cover [lo, hi], at least one decade.
void Decades(double lo, double hi, double& from, double& to) {
  from = std::floor(std::log10(lo));
  to = std::ceil(std::log10(hi));
  if (to <= from) to = from + 1;
}

QString DecadeLabel(double exponent) {
  const double v = std::pow(10.0, exponent);
  if (exponent >= 6) return Number(v / 1e6, 0) + QStringLiteral("M");
  if (exponent >= 3) return Number(v / 1e3, 0) + QStringLiteral("k");
  return Number(v, exponent < 0 ? static_cast<int>(-exponent) : 0);
}

}  // namespace

void PaintLoadCurve(QPainter& p, const QRectF& area, std::span<const LoadPoint> points,
                    const std::optional<LoadFit>& fit) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(area, Qt::white);
  const QFontMetricsF fm(p.font());
  const double line = fm.height();
  const QRectF plot = area.adjusted(fm.horizontalAdvance(QStringLiteral("0.001")) + 12, line * 2 + 6, -14,
                                    -(line * 2 + 8));
  double xlo = 1e300, xhi = 0, ylo = 1e300, yhi = 0;
  for (const LoadPoint& pt : points) {
    if (!(pt.polygons > 0)) continue;
    xlo = std::min(xlo, pt.polygons), xhi = std::max(xhi, pt.polygons);
    for (double y : {pt.fps, pt.low1Fps})
      if (y > 0) ylo = std::min(ylo, y), yhi = std::max(yhi, y);
  }
  p.setPen(Qt::black);
  p.drawText(QRectF(area.left(), area.top() + 2, area.width(), line), Qt::AlignHCenter,
             fit ? QStringLiteral("FPS \u221D polygons^\u2212k, k = %1").arg(Number(fit->exponent, 2))
                 : QStringLiteral("Load curve"));
  if (xhi <= 0 || yhi <= 0) {
    p.drawText(plot, Qt::AlignCenter, QStringLiteral("No finished run"));
    p.restore();
    return;
  }
  double x0, x1, y0, y1;
  Decades(xlo, xhi, x0, x1);
  Decades(ylo, yhi, y0, y1);
  const auto map = [&](double polygons, double fps) {
    return QPointF(plot.left() + (std::log10(polygons) - x0) / (x1 - x0) * plot.width(),
                   plot.bottom() - (std::log10(fps) - y0) / (y1 - y0) * plot.height());
  };
  // Grid and decade labels.
  p.setPen(QPen(QColor(220, 220, 220), 1));
  for (double d = x0; d <= x1; ++d) p.drawLine(map(std::pow(10, d), std::pow(10, y0)), map(std::pow(10, d), std::pow(10, y1)));
  for (double d = y0; d <= y1; ++d) p.drawLine(map(std::pow(10, x0), std::pow(10, d)), map(std::pow(10, x1), std::pow(10, d)));
  p.setPen(Qt::black);
  p.drawRect(plot);
  for (double d = x0; d <= x1; ++d) {
    const QPointF at = map(std::pow(10, d), std::pow(10, y0));
    p.drawText(QRectF(at.x() - 40, plot.bottom() + 3, 80, line), Qt::AlignHCenter, DecadeLabel(d));
  }
  for (double d = y0; d <= y1; ++d) {
    const QPointF at = map(std::pow(10, x0), std::pow(10, d));
    p.drawText(QRectF(area.left(), at.y() - line / 2, plot.left() - area.left() - 4, line), Qt::AlignRight,
               DecadeLabel(d));
  }
  p.drawText(QRectF(plot.left(), plot.bottom() + line + 3, plot.width(), line), Qt::AlignHCenter,
             QStringLiteral("polygons"));
  // Fitted line under the points.
  if (fit) {
    p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
    p.drawLine(map(xlo, fit->scale * std::pow(xlo, -fit->exponent)),
               map(xhi, fit->scale * std::pow(xhi, -fit->exponent)));
  }
  const auto series = [&](bool low, const QColor& colour) {
    QPainterPath path;
    bool first = true;
    for (const LoadPoint& pt : points) {
      const double y = low ? pt.low1Fps : pt.fps;
      if (!(pt.polygons > 0) || !(y > 0)) continue;
      const QPointF at = map(pt.polygons, y);
      first ? path.moveTo(at) : path.lineTo(at);
      first = false;
    }
    p.setPen(QPen(colour, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setBrush(colour);
    for (int i = 0; i < path.elementCount(); ++i) p.drawEllipse(QPointF(path.elementAt(i)), 3.5, 3.5);
  };
  const QColor fpsColour(30, 90, 200), lowColour(220, 110, 20);
  series(true, lowColour);
  series(false, fpsColour);
  // Legend.
  const double ly = area.top() + line + 4;
  double lx = plot.left();
  for (const auto& [colour, text] : {std::pair{fpsColour, QStringLiteral("FPS")},
                                     std::pair{lowColour, QStringLiteral("1 % low")}}) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(lx + 5, ly + line / 2), 4, 4);
    p.setPen(Qt::black);
    p.drawText(QPointF(lx + 13, ly + fm.ascent()), text);
    lx += 13 + fm.horizontalAdvance(text) + 16;
  }
  p.restore();
}

QImage RenderLoadCurve(std::span<const LoadPoint> points, const std::optional<LoadFit>& fit, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  PaintLoadCurve(p, QRectF(QPointF(0, 0), size), points, fit);
  return image;
}

bool SaveLoadCurve(const std::filesystem::path& file, std::span<const LoadPoint> points,
                   const std::optional<LoadFit>& fit, std::string* error, QSize size) {
  const QString name = QString::fromStdString(file.string());
  if (name.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QFile out(name);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      if (error) *error = out.errorString().toStdString();
      return false;
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(QStringLiteral("Load curve"));
    QPainter p(&svg);
    PaintLoadCurve(p, QRectF(QPointF(0, 0), size), points, fit);
    p.end();
    out.close();
    if (out.error() != QFileDevice::NoError) {
      if (error) *error = out.errorString().toStdString();
      return false;
    }
    return true;
  }
  QFile out(name);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !RenderLoadCurve(points, fit, size).save(&out, "PNG")) {
    if (error) *error = out.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace lumbrix
