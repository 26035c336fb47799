#include "results/load_curve.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumbrix {

std::optional<LoadFit> FitLoadCurve(std::span<const LoadPoint> points) {
  std::vector<std::pair<double, double>> logs;
  for (const LoadPoint& p : points)
    if (p.triangles > 0 && p.fps > 0) logs.emplace_back(std::log(p.triangles), std::log(p.fps));
  const auto n = static_cast<double>(logs.size());
  if (logs.size() < 2) return std::nullopt;
  double mx = 0, my = 0;
  for (const auto& [x, y] : logs) mx += x / n, my += y / n;
  // Centred sums: a perfect line then leaves a residual of exactly zero, not rounding noise.
  double vx = 0, vy = 0, cxy = 0;
  for (const auto& [x, y] : logs) vx += (x - mx) * (x - mx), vy += (y - my) * (y - my), cxy += (x - mx) * (y - my);
  if (!(vx > 1e-12)) return std::nullopt;
  const double slope = cxy / vx;
  double residual = 0;
  for (const auto& [x, y] : logs) {
    const double e = y - my - slope * (x - mx);
    residual += e * e;
  }
  LoadFit fit;
  fit.exponent = -slope;
  fit.scale = std::exp(my - slope * mx);
  fit.exponentStdErr = logs.size() > 2 ? std::sqrt(residual / (n - 2) / vx) : 0.0;
  fit.r2 = vy > 0 ? std::clamp(1 - residual / vy, 0.0, 1.0) : 1.0;
  fit.points = static_cast<int>(logs.size());
  return fit;
}

}  // namespace lumbrix
