#pragma once
// The load curve of a level: frame rate against polygons, one point per run,
// and the power law FPS = scale x polygons^-exponent fitted on log-log axes.
// An exponent near 1 means geometry-bound; near 2 on this torus, fill-bound.
#include <optional>
#include <span>

namespace lumbrix {

struct LoadPoint {
  double polygons = 0;
  double fps = 0;
  double low1Fps = 0;  // 0 when not known
};

struct LoadFit {
  double exponent = 0;
  double scale = 0;
  double exponentStdErr = 0;  // standard error of the exponent; 0 with two points
  double r2 = 0;  // of the straight line on log-log axes
  int points = 0;
};

// Least squares over the points with positive polygons and frame rate; none
// for fewer than two such points or a single polygon count.
std::optional<LoadFit> FitLoadCurve(std::span<const LoadPoint> points);

}  // namespace lumbrix
