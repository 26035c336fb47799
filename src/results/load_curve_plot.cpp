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

// The fewest decimals that show v exactly, up to three.
QString Short(double v) {
  for (int d = 0; d < 3; ++d)
    if (std::abs(std::round(v * std::pow(10, d)) - v * std::pow(10, d)) < 1e-6) return Number(v, d);
  return Number(v, 3);
}

// "2026-12-13T04:34:32Z" -> "2026-12-13 04:34 UTC"; anything else as it is.
QString ShortTime(const std::string& iso) {
  if (iso.size() == 20 && iso[10] == 'T' && iso[19] == 'Z')
    return QString::fromStdString(iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC");
  return QString::fromStdString(iso);
}

const QColor kFpsColour(30, 90, 200), kLowColour(220, 110, 20), kFitColour(200, 30, 60);

}  // namespace

LoadCurveChart LoadCurveChartOf(const ResultRecord& record) {
  LoadCurveChart chart;
  chart.points = LoadPoints(record.runs);
  chart.fit = FitLoadCurve(chart.points);
  chart.level = record.level;
  chart.renderer = record.renderer;
  chart.timeUtc = record.timeUtc;
  return chart;
}

std::vector<double> LogTicks(double lo, double hi, int maxTicks) {
  // Finest first; the first that fits is taken, so a narrow range still gets a few ticks.
  static const std::vector<double> kSets[] = {
      {1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 5}, {1}};
  const int from = static_cast<int>(std::floor(std::log10(lo))), to = static_cast<int>(std::ceil(std::log10(hi)));
  std::vector<double> ticks;
  for (const std::vector<double>& set : kSets) {
    ticks.clear();
    for (int e = from; e <= to; ++e)
      for (double m : set) {
        const double v = m * std::pow(10.0, e);
        if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) ticks.push_back(v);
      }
    if (static_cast<int>(ticks.size()) <= std::max(maxTicks, 2)) return ticks;
  }
  // Even decades are too many: every n-th.
  const std::size_t step = (ticks.size() + static_cast<std::size_t>(std::max(maxTicks, 2)) - 1) /
                           static_cast<std::size_t>(std::max(maxTicks, 2));
  std::vector<double> thinned;
  for (std::size_t i = 0; i < ticks.size(); i += step) thinned.push_back(ticks[i]);
  return thinned;
}

QString TickLabel(double v) {
  if (v >= 1e6) return Short(v / 1e6) + QStringLiteral("M");
  if (v >= 1e3) return Short(v / 1e3) + QStringLiteral("k");
  return Short(v);
}

void PaintLoadCurve(QPainter& p, const QRectF& area, const LoadCurveChart& chart) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(area, Qt::white);
  const std::optional<LoadFit>& fit = chart.fit;
  const QFont baseFont = p.font();
  const QFontMetricsF fm(baseFont);
  const double line = fm.height();

  // Title, subtitle, legend.
  QFont bold = baseFont;
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(Qt::black);
  p.drawText(QRectF(area.left(), area.top() + 4, area.width(), line), Qt::AlignHCenter,
             fit ? QStringLiteral("Load curve: k = %1 \u00B1 %2, r\u00B2 = %3")
                       .arg(Number(fit->exponent, 2), Number(fit->exponentStdErr, 2), Number(fit->r2, 3))
                 : QStringLiteral("Load curve"));
  p.setFont(baseFont);
  QStringList about;
  for (const std::string& s : {chart.level, chart.renderer})
    if (!s.empty()) about << QString::fromStdString(s);
  if (!chart.timeUtc.empty()) about << ShortTime(chart.timeUtc);
  p.setPen(QColor(90, 90, 90));
  p.drawText(QRectF(area.left() + 8, area.top() + 4 + line, area.width() - 16, line), Qt::AlignHCenter,
             fm.elidedText(about.join(QStringLiteral(" \u00B7 ")), Qt::ElideMiddle, area.width() - 16));

  const QString xTitle = QStringLiteral("Triangles drawn per frame (log)");
  const QString yTitle = QStringLiteral("Frame-time FPS, frames/s (log)");
  const QString footnote =
      QStringLiteral("k near 1: frame time grows in step with the triangles; near 0: a fixed cost per frame dominates");
  double xlo = 1e300, xhi = 0, ylo = 1e300, yhi = 0;
  for (const LoadPoint& pt : chart.points) {
    if (!(pt.triangles > 0) || !(pt.fps > 0)) continue;
    xlo = std::min(xlo, pt.triangles), xhi = std::max(xhi, pt.triangles);
    for (double y : {pt.fps, pt.low1Fps})
      if (y > 0) ylo = std::min(ylo, y), yhi = std::max(yhi, y);
  }
  const auto fitted = [&](double x) { return fit->scale * std::pow(x, -fit->exponent); };
  if (fit && xhi > 0)
    for (double x : {xlo, xhi}) ylo = std::min(ylo, fitted(x)), yhi = std::max(yhi, fitted(x));

  const double legendY = area.top() + 6 + 2 * line;
  const double bottomSpace = 2 * line + 10 + (fit ? line + 2 : 0);
  QRectF plot(area.left(), legendY + line + 8, area.width(), area.height() - (legendY + line + 8 - area.top()) - bottomSpace);
  if (xhi <= 0) {
    p.setPen(Qt::black);
    p.drawText(plot, Qt::AlignCenter, QStringLiteral("No run with measured frame times"));
    p.restore();
    return;
  }

  // Tight log ranges around the points, a little margin so no dot sits on the frame.
  const auto padded = [](double lo, double hi, double& from, double& to) {
    from = std::log10(lo), to = std::log10(hi);
    const double pad = to > from ? std::max(0.05 * (to - from), 0.02) : 0.15;
    from -= pad, to += pad;
  };
  double x0, x1, y0, y1;
  padded(xlo, xhi, x0, x1);
  padded(ylo, yhi, y0, y1);
  const int maxYTicks = std::max(2, static_cast<int>(plot.height() / (line * 1.6)));
  const std::vector<double> yTicks = LogTicks(std::pow(10, y0), std::pow(10, y1), maxYTicks);
  double yLabelWidth = 0;
  for (double t : yTicks) yLabelWidth = std::max(yLabelWidth, fm.horizontalAdvance(TickLabel(t)));
  plot.setLeft(area.left() + 4 + line + 6 + yLabelWidth + 6);
  plot.setRight(area.right() - 18);
  const std::vector<double> xTicks =
      LogTicks(std::pow(10, x0), std::pow(10, x1), std::max(2, static_cast<int>(plot.width() / (fm.horizontalAdvance(QStringLiteral("200k")) * 2.2))));

  const auto map = [&](double triangles, double fps) {
    return QPointF(plot.left() + (std::log10(triangles) - x0) / (x1 - x0) * plot.width(),
                   plot.bottom() - (std::log10(fps) - y0) / (y1 - y0) * plot.height());
  };
  // Grid: the finest ticks faintly, the labelled ones stronger.
  const auto gridAt = [&](const std::vector<double>& xs, const std::vector<double>& ys) {
    for (double x : xs) p.drawLine(QPointF(map(x, 1).x(), plot.top()), QPointF(map(x, 1).x(), plot.bottom()));
    for (double y : ys) p.drawLine(QPointF(plot.left(), map(1, y).y()), QPointF(plot.right(), map(1, y).y()));
  };
  p.setPen(QPen(QColor(238, 238, 238), 1));
  gridAt(LogTicks(std::pow(10, x0), std::pow(10, x1), 1000), LogTicks(std::pow(10, y0), std::pow(10, y1), 1000));
  p.setPen(QPen(QColor(205, 205, 205), 1));
  gridAt(xTicks, yTicks);
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot);
  for (double t : xTicks) {
    const double x = map(t, 1).x();
    p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
    p.drawText(QRectF(x - 40, plot.bottom() + 5, 80, line), Qt::AlignHCenter, TickLabel(t));
  }
  for (double t : yTicks) {
    const double y = map(1, t).y();
    p.drawLine(QPointF(plot.left() - 4, y), QPointF(plot.left(), y));
    p.drawText(QRectF(plot.left() - 6 - yLabelWidth - 4, y - line / 2, yLabelWidth + 4, line), Qt::AlignRight | Qt::AlignVCenter,
               TickLabel(t));
  }
  p.drawText(QRectF(plot.left(), plot.bottom() + line + 7, plot.width(), line), Qt::AlignHCenter, xTitle);
  p.save();
  p.translate(area.left() + 4, plot.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-plot.height() / 2 - 40, 0, plot.height() + 80, line), Qt::AlignHCenter, yTitle);
  p.restore();
  if (fit) {
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRectF(area.left() + 4, plot.bottom() + 2 * line + 9, area.width() - 8, line), Qt::AlignHCenter,
               fm.elidedText(footnote, Qt::ElideRight, area.width() - 8));
  }

  // Series lines, the fitted line over them, the dots on top.
  const auto seriesPoints = [&](bool low) {
    std::vector<QPointF> at;
    for (const LoadPoint& pt : chart.points) {
      const double y = low ? pt.low1Fps : pt.fps;
      if (pt.triangles > 0 && y > 0) at.push_back(map(pt.triangles, y));
    }
    return at;
  };
  const std::vector<QPointF> fpsAt = seriesPoints(false), lowAt = seriesPoints(true);
  p.setBrush(Qt::NoBrush);
  for (const auto& [at, colour] : {std::pair{&lowAt, kLowColour}, std::pair{&fpsAt, kFpsColour}}) {
    if (at->size() < 2) continue;
    QPainterPath path(at->front());
    for (std::size_t i = 1; i < at->size(); ++i) path.lineTo((*at)[i]);
    p.setPen(QPen(colour, 1.2));
    p.drawPath(path);
  }
  const QPen fitPen(kFitColour, 2, Qt::DashLine);
  if (fit) {
    p.setPen(fitPen);
    p.drawLine(map(xlo, fitted(xlo)), map(xhi, fitted(xhi)));
  }
  for (const auto& [at, colour] : {std::pair{&lowAt, kLowColour}, std::pair{&fpsAt, kFpsColour}}) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (const QPointF& pt : *at) p.drawEllipse(pt, 3.5, 3.5);
  }

  // Legend.
  double lx = plot.left();
  const double ly = legendY;
  for (const auto& [colour, text] : {std::pair{kFpsColour, QStringLiteral("frame-time FPS")},
                                     std::pair{kLowColour, QStringLiteral("1 % low")}}) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(lx + 5, ly + line / 2), 4, 4);
    p.setPen(Qt::black);
    p.drawText(QPointF(lx + 13, ly + fm.ascent()), text);
    lx += 13 + fm.horizontalAdvance(text) + 18;
  }
  if (fit) {
    p.setPen(fitPen);
    p.drawLine(QPointF(lx, ly + line / 2), QPointF(lx + 22, ly + line / 2));
    p.setPen(Qt::black);
    p.drawText(QPointF(lx + 28, ly + fm.ascent()), QStringLiteral("fit: FPS \u221D triangles^\u2212k"));
  }
  p.restore();
}

QImage RenderLoadCurve(const LoadCurveChart& chart, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  PaintLoadCurve(p, QRectF(QPointF(0, 0), size), chart);
  return image;
}

bool SaveLoadCurve(const std::filesystem::path& file, const LoadCurveChart& chart, std::string* error, QSize size) {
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
    PaintLoadCurve(p, QRectF(QPointF(0, 0), size), chart);
    p.end();
    out.close();
    if (out.error() != QFileDevice::NoError) {
      if (error) *error = out.errorString().toStdString();
      return false;
    }
    return true;
  }
  QFile out(name);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !RenderLoadCurve(chart, size).save(&out, "PNG")) {
    if (error) *error = out.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace lumbrix
