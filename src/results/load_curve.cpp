#include "results/load_curve.h"

#include <cmath>

namespace lumbrix {

std::optional<LoadFit> FitLoadCurve(std::span<const LoadPoint> points) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  int n = 0;
  for (const LoadPoint& p : points) {
    if (!(p.polygons > 0) || !(p.fps > 0)) continue;
    const double x = std::log(p.polygons), y = std::log(p.fps);
    sx += x, sy += y, sxx += x * x, sxy += x * y, syy += y * y;
    ++n;
  }
  if (n < 2) return std::nullopt;
  const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n, cxy = sxy - sx * sy / n;
  if (!(vx > 1e-12)) return std::nullopt;
  const double slope = cxy / vx;
  LoadFit fit;
  fit.exponent = -slope;
  fit.scale = std::exp((sy - slope * sx) / n);
  fit.r2 = vy > 0 ? cxy * cxy / (vx * vy) : 1.0;
  fit.points = n;
  return fit;
}

}  // namespace lumbrix
