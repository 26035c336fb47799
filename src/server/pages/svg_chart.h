#pragma once
// Charts drawn as inline SVG, styled by the site's stylesheet (classes only,
// no style attributes, so a strict Content-Security-Policy holds). No Qt.
#include <optional>
#include <string>
#include <vector>

namespace lumbrix::server::pages {

struct ChartPoint {
  double x = 0, y = 0;
  std::string label;  // the point's tooltip, plain text
};

struct PowerFit {
  double scale = 0, exponent = 0;  // y = scale * x^-exponent
};

struct ChartSeries {
  std::string name;      // legend text, plain
  std::string key;       // data-series value and class suffix: [a-z0-9-]
  bool square = false;   // marker shape, so series differ without colour
  std::vector<ChartPoint> points;
  std::optional<PowerFit> fit;
};

// Both axes logarithmic, labelled with their units and "(log)". Points that
// cannot sit on a log axis (<= 0) are left out. `id` is unique on the page
// ([a-z0-9-]); `summary` is the chart's accessible description.
std::string LogLogChart(const std::string& id, const std::string& title, const std::string& summary, const std::string& xLabel,
                        const std::string& yLabel, const std::vector<ChartSeries>& series);

struct HistogramBin {
  double fromFps = 0, toFps = 0;
  long long count = 0;
};

std::string Histogram(const std::string& id, const std::string& title, const std::vector<HistogramBin>& bins);

}  // namespace lumbrix::server::pages
