#pragma once
// The load curve of a level: frame-time FPS against the triangles one frame
// draws, one point per run, and the power law FPS = scale x triangles^-k fitted
// on log-log axes. k near 1: frame time grows in step with the geometry (a cost
// per triangle); near 0: the geometry barely matters (a fixed cost such as a
// frame-rate cap); above 1: each triangle costs more as the torus grows.
#include <optional>
#include <span>

namespace lumbrix {

struct LoadPoint {
  double triangles = 0;  // drawn per frame
  double fps = 0;        // frame-time FPS
  double low1Fps = 0;    // 0 when not known
};

struct LoadFit {
  double exponent = 0;
  double scale = 0;
  double exponentStdErr = 0;  // standard error of the exponent; 0 with two points
  double r2 = 0;  // of the straight line on log-log axes
  int points = 0;
};

// Least squares over the points with positive triangles and frame rate; none
// for fewer than two such points or a single triangle count.
std::optional<LoadFit> FitLoadCurve(std::span<const LoadPoint> points);

}  // namespace lumbrix
