#pragma once
// Vertex data of the benchmark torus, in single precision exactly as the list
// builder sends it. torus.cpp is compiled with -ffp-contract=off: a fused
// multiply-add would change the stored values.
#include <cstdint>
#include <vector>

namespace lumbrix {

inline constexpr float kRingStep = 132.844482421875f;

struct TorusVertex {
  float nx, ny, nz;  // normal, sent before its vertex
  float x, y, z;
};

// single(2 pi / sides), divided in extended precision.
float TorusSideStep(int sides);

// Produces the polygons one ring segment at a time. Each polygon has
// 2 * (sides + 1) vertices in strip order: ring k, ring k - 1, ...
class TorusGenerator {
public:
  TorusGenerator(int sides, int rings, float r, float R);
  // Fills `out` with the next polygon; false after the last one.
  bool NextPolygon(std::vector<TorusVertex>& out);
  float RingAngle() const { return theta_; }  // angle of the last ring made

private:
  int sides_, ringsLeft_;
  float r_, R_, sideStep_;
  float theta_ = 0.0f, c0_ = 1.0f, s0_ = 0.0f;
};

// All polygons of a torus, for tests and the bare-generation measure.
std::vector<std::vector<TorusVertex>> GenerateTorus(int sides, int rings, float r, float R);

}  // namespace lumbrix
