/*
 * Renders two kinds of chart as SVG markup strings: a log-log scatter of one or more series with
 * optional power-law fit lines, and a bar histogram. Both start with Open for the svg root and its
 * title and description. Both draw a frame rectangle and axis labels in a fixed 640 x 360 viewBox
 * with margins. When there is nothing to plot, each draws a centred message instead. Styling comes
 * only from class attributes such as frame, grid, tick, bar and s0 to s3. Computed coordinates are
 * written with one decimal through Num, and caller text passes through Escape.
 */
#include "server/pages/svg_chart.h"

#include <algorithm>
#include <cmath>

#include "server/pages/html_text.h"

namespace lumbrix::server::pages {

namespace {

// The plot area is what the margins below leave: 640 - 64 - 16 = 560 wide and 360 - 40 - 52 = 268
// high.
constexpr double kWidth = 640, kHeight = 360;
// The left margin holds the y ticks and the rotated y label. The top margin holds the legend row
// at y 14 to 22. The bottom margin holds the x ticks at +18 and the x label 8 above the edge.
constexpr double kLeft = 64, kRight = 16, kTop = 40, kBottom = 52;

std::string Num(double v) { return Fixed(v, 1); }

// Labels a power of ten. Exponent 7 gives "10M" and 4 gives "10k". Exponent 2 gives "100" with no
// decimals, and -2 gives 0.01 written with 2 decimals.
std::string DecadeLabel(int exponent) {
  const double v = std::pow(10.0, exponent);
  if (exponent >= 6) return Fixed(v / 1e6, 0) + "M";
  if (exponent >= 3) return Fixed(v / 1e3, 0) + "k";
  return Fixed(v, exponent < 0 ? -exponent : 0);
}

// The whole decades an axis spans, as base-10 exponents, with from below to.
struct Range {
  int from = 0, to = 1;  // decades
};

// Widens the data range outward to whole decades. For example, lo 3 and hi 450 give log10 values
// 0.48 and 2.65, so decades 0 to 3. When both ends are the same power of ten, floor and ceil
// agree. One decade is then added so the scale lambdas never divide by zero.
Range Decades(double lo, double hi) {
  Range r{static_cast<int>(std::floor(std::log10(lo))), static_cast<int>(std::ceil(std::log10(hi)))};
  if (r.to <= r.from) r.to = r.from + 1;
  return r;
}

// aria-labelledby names the title and desc children by id plus "t" and "d", so id must be unique
// on the page. The caller appends the closing tag.
std::string Open(const std::string& id, const std::string& title, const std::string& summary) {
  std::string s = "<svg class=\"chart\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
                  "\" role=\"img\" aria-labelledby=\"";
  s += id + "t " + id + "d\"><title id=\"" + id + "t\">" + Escape(title) + "</title><desc id=\"" + id + "d\">" +
       Escape(summary) + "</desc>";
  return s;
}

// extra is inserted verbatim as further attributes, so it takes only the callers' fixed attribute
// strings. text is escaped.
std::string Text(double x, double y, const std::string& cls, const std::string& text, const std::string& extra = "") {
  return "<text class=\"" + cls + "\" x=\"" + Num(x) + "\" y=\"" + Num(y) + "\"" + extra + ">" + Escape(text) +
         "</text>";
}

}  // namespace

// Finds the positive, finite extent of all series and maps both axes from whole decades onto the
// plot. It then draws decade grid lines and labels and a legend row. For each series it draws a
// fit line, a polyline and one titled marker per point.
std::string LogLogChart(const std::string& id, const std::string& title, const std::string& summary, const std::string& xLabel,
                        const std::string& yLabel, const std::vector<ChartSeries>& series) {
  // Any valid point replaces these start values, so xhi still 0 afterwards means no point
  // qualified.
  double xlo = 1e300, xhi = 0, ylo = 1e300, yhi = 0;
  for (const ChartSeries& s : series)
    for (const ChartPoint& p : s.points)
      if (p.x > 0 && p.y > 0 && std::isfinite(p.x) && std::isfinite(p.y)) {
        xlo = std::min(xlo, p.x), xhi = std::max(xhi, p.x);
        ylo = std::min(ylo, p.y), yhi = std::max(yhi, p.y);
      }
  std::string s = Open(id, title, summary);
  const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
  s += "<rect class=\"frame\" x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(plotW) +
       "\" height=\"" + Num(plotH) + "\"/>";
  s += Text(kLeft + plotW / 2, kHeight - 8, "axis-label", xLabel, " text-anchor=\"middle\"");
  // The y label is rotated a quarter turn about its own anchor, so it reads bottom to top along
  // the left margin.
  s += Text(14, kTop + plotH / 2, "axis-label", yLabel,
            " text-anchor=\"middle\" transform=\"rotate(-90 14 " + Num(kTop + plotH / 2) + ")\"");
  // When no series has a positive, finite point, the frame and axis labels are still drawn, but a
  // message replaces the grid and data.
  if (xhi <= 0) {
    s += Text(kLeft + plotW / 2, kTop + plotH / 2, "empty", "No run with measured frames", " text-anchor=\"middle\"");
    return s + "</svg>";
  }
  const Range xr = Decades(xlo, xhi), yr = Decades(ylo, yhi);
  // This is linear in log10. With decades 0 to 3, x = 100 lands at 64 + 2/3 x 560 = 437.3.
  const auto px = [&](double x) { return kLeft + (std::log10(x) - xr.from) / (xr.to - xr.from) * plotW; };
  // The y mapping is inverted because SVG y grows downward: the lowest decade maps to the frame
  // bottom at 308, the top decade to 40.
  const auto py = [&](double y) { return kTop + plotH - (std::log10(y) - yr.from) / (yr.to - yr.from) * plotH; };
  // Grid lines every decade, or every few when a range is absurdly wide.
  const int xStep = std::max(1, (xr.to - xr.from) / 10), yStep = std::max(1, (yr.to - yr.from) / 10);
  // Both ends are included, so decades 0 to 3 draw four lines labelled 1, 10, 100 and 1k.
  for (int d = xr.from; d <= xr.to; d += xStep) {
    const double x = px(std::pow(10.0, d));
    s += "<line class=\"grid\" x1=\"" + Num(x) + "\" y1=\"" + Num(kTop) + "\" x2=\"" + Num(x) + "\" y2=\"" +
         Num(kTop + plotH) + "\"/>";
    s += Text(x, kTop + plotH + 18, "tick", DecadeLabel(d), " text-anchor=\"middle\"");
  }
  for (int d = yr.from; d <= yr.to; d += yStep) {
    const double y = py(std::pow(10.0, d));
    s += "<line class=\"grid\" x1=\"" + Num(kLeft) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(kLeft + plotW) +
         "\" y2=\"" + Num(y) + "\"/>";
    // y + 4 brings the label's baseline near the line. End anchoring right-aligns the label 6
    // units left of the frame.
    s += Text(kLeft - 6, y + 4, "tick", DecadeLabel(d), " text-anchor=\"end\"");
  }
  // Legend across the top.
  double lx = kLeft;
  // Classes s0 to s3 go by index modulo 4, so a fifth series shares s0 with the first.
  for (std::size_t i = 0; i < series.size(); ++i) {
    const ChartSeries& c = series[i];
    const std::string cls = "s" + std::to_string(i % 4);
    s += c.square ? "<rect class=\"mark " + cls + "\" x=\"" + Num(lx) + "\" y=\"14\" width=\"8\" height=\"8\"/>"
                  : "<circle class=\"mark " + cls + "\" cx=\"" + Num(lx + 4) + "\" cy=\"18\" r=\"4\"/>";
    s += Text(lx + 12, 22, "legend", c.name);
    // Room for the larger legend text of narrow screens.
    lx += 12 + 11 * static_cast<double>(c.name.size()) + 16;
  }
  // This uses the same index modulo 4 as the legend, so a series' marks and its legend entry share
  // a class.
  for (std::size_t i = 0; i < series.size(); ++i) {
    const ChartSeries& c = series[i];
    const std::string cls = "s" + std::to_string(i % 4);
    s += "<g class=\"series " + cls + "\" data-series=\"" + Escape(c.key) + "\">";
    // A fit is drawn only with a positive scale, since y must stay positive to sit on the log
    // axis. The line spans the series' smallest to largest positive x.
    if (c.fit && c.fit->scale > 0) {
      double fxlo = 1e300, fxhi = 0;
      for (const ChartPoint& p : c.points)
        if (p.x > 0 && p.y > 0) fxlo = std::min(fxlo, p.x), fxhi = std::max(fxhi, p.x);
      if (fxhi > 0) {
        // For example, scale 1e6 and exponent 1 give 1000 at x = 1000 and 10 at x = 100000. A
        // power law is straight on log-log axes, so two endpoints draw it exactly.
        const auto fy = [&](double x) { return c.fit->scale * std::pow(x, -c.fit->exponent); };
        s += "<line class=\"fit\" x1=\"" + Num(px(fxlo)) + "\" y1=\"" + Num(py(fy(fxlo))) + "\" x2=\"" +
             Num(px(fxhi)) + "\" y2=\"" + Num(py(fy(fxhi))) + "\"><title>" + Escape(c.name + ": fit") +
             "</title></line>";
      }
    }
    // Valid points are joined in stored order, not sorted by x. The first point starts with M and
    // each later one adds L.
    std::string path;
    for (const ChartPoint& p : c.points)
      if (p.x > 0 && p.y > 0 && std::isfinite(p.x) && std::isfinite(p.y))
        path += (path.empty() ? "M" : " L") + Num(px(p.x)) + " " + Num(py(p.y));
    // A series with no valid point gets no path, only its group and any fit.
    if (!path.empty()) s += "<path class=\"line\" d=\"" + path + "\"/>";
    for (const ChartPoint& p : c.points) {
      if (!(p.x > 0 && p.y > 0 && std::isfinite(p.x) && std::isfinite(p.y))) continue;
      const double x = px(p.x), y = py(p.y);
      // Squares are offset by 4 so their 8-unit side is centred on the point. Circles use radius
      // 4.5, slightly larger than the legend's 4.
      s += c.square ? "<rect class=\"pt\" x=\"" + Num(x - 4) + "\" y=\"" + Num(y - 4) + "\" width=\"8\" height=\"8\">"
                    : "<circle class=\"pt\" cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"4.5\">";
      s += "<title>" + Escape(p.label) + "</title>" + (c.square ? "</rect>" : "</circle>");
    }
    s += "</g>";
  }
  return s + "</svg>";
}

// Draws one bar per bin, scaled against the tallest bin. The y axis is labelled only with the
// tallest count and 0. About five x labels mark bin starts, plus the last bin's end.
std::string Histogram(const std::string& id, const std::string& title, const std::vector<HistogramBin>& bins) {
  long long most = 0, total = 0;
  for (const HistogramBin& b : bins) most = std::max(most, b.count), total += b.count;
  // For example, title "Low" with 3 bins summing to 41 gives "Low: 41 results in 3 score ranges".
  std::string s = Open(id, title, title + ": " + std::to_string(total) + " results in " + std::to_string(bins.size()) +
                                  " score ranges");
  const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
  s += "<rect class=\"frame\" x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(plotW) +
       "\" height=\"" + Num(plotH) + "\"/>";
  s += Text(kLeft + plotW / 2, kHeight - 8, "axis-label", "score (FPS)", " text-anchor=\"middle\"");
  s += Text(14, kTop + plotH / 2, "axis-label", "results",
            " text-anchor=\"middle\" transform=\"rotate(-90 14 " + Num(kTop + plotH / 2) + ")\"");
  // When there are no bins or every count is zero, most would be a zero divisor below, so a
  // message is drawn instead.
  if (bins.empty() || most == 0) {
    s += Text(kLeft + plotW / 2, kTop + plotH / 2, "empty", "No results", " text-anchor=\"middle\"");
    return s + "</svg>";
  }
  s += Text(kLeft - 6, kTop + 4, "tick", std::to_string(most), " text-anchor=\"end\"");
  s += Text(kLeft - 6, kTop + plotH + 4, "tick", "0", " text-anchor=\"end\"");
  // Bins share the width equally: 20 bins give 28 units each.
  const double barW = plotW / static_cast<double>(bins.size());
  // This targets about five labels: 20 bins give a label every 4th bin, and 3 bins label every
  // bin.
  const std::size_t labelEvery = std::max<std::size_t>(1, bins.size() / 5);
  // Only the first bin's width is looked at: width 0.5 gives one decimal, width 5 gives none.
  const int decimals = bins.front().toFps - bins.front().fromFps < 1 ? 1 : 0;
  for (std::size_t i = 0; i < bins.size(); ++i) {
    const HistogramBin& b = bins[i];
    // A bin with half the tallest count is 134 units high.
    const double h = plotH * static_cast<double>(b.count) / static_cast<double>(most);
    const double x = kLeft + barW * static_cast<double>(i);
    // The 1-unit inset on each side leaves gaps between bars, but a bar is never narrower than 1.
    s += "<rect class=\"bar\" x=\"" + Num(x + 1) + "\" y=\"" + Num(kTop + plotH - h) + "\" width=\"" +
         Num(std::max(1.0, barW - 2)) + "\" height=\"" + Num(h) + "\"><title>" + Fixed(b.fromFps, 1) + "\xE2\x80\x93" +
         Fixed(b.toFps, 1) + " FPS: " + std::to_string(b.count) + (b.count == 1 ? " result" : " results") +
         "</title></rect>";
    // A label needs labelEvery bins still to come, which keeps it clear of the end label. With 22
    // bins and a step of 4, bin 20 gets none. The first label is left-anchored at the frame edge,
    // and the others are centred on the bar's left side.
    if (i % labelEvery == 0 && i + labelEvery <= bins.size())
      s += Text(x, kTop + plotH + 18, "tick", Fixed(b.fromFps, decimals), i == 0 ? "" : " text-anchor=\"middle\"");
  }
  // The last bin's upper edge is right-aligned to the frame's right end.
  s += Text(kLeft + plotW, kTop + plotH + 18, "tick", Fixed(bins.back().toFps, decimals),
            " text-anchor=\"end\"");
  return s + "</svg>";
}

}  // namespace lumbrix::server::pages
