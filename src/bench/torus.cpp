#include "bench/torus.h"

#include <cmath>

namespace lumbrix {

float TorusSideStep(int sides) {
  constexpr long double kPi = 3.141592653589793238462643383279502884L;
  return static_cast<float>(2.0L * kPi / static_cast<long double>(sides));
}

TorusGenerator::TorusGenerator(int sides, int rings, float r, float R)
    : sides_(sides), ringsLeft_(rings), r_(r), R_(R), sideStep_(TorusSideStep(sides)) {}

bool TorusGenerator::NextPolygon(std::vector<TorusVertex>& out) {
  out.clear();
  if (ringsLeft_ <= 0) return false;
  --ringsLeft_;
  // The ring angle grows by the fixed step each call; the first strip pairs the new ring with
  // angle 0, from the starting cosine 1 and sine 0.
  const float theta1 = theta_ + kRingStep;
  const float c1 = static_cast<float>(std::cos(static_cast<double>(theta1)));
  const float s1 = static_cast<float>(std::sin(static_cast<double>(theta1)));
  const float ns1 = -s1, ns0 = -s0_;
  float phi = 0.0f;
  for (int i = 0; i <= sides_; ++i) {
    phi = phi + sideStep_;
    const float cp = static_cast<float>(std::cos(static_cast<double>(phi)));
    const float sp = static_cast<float>(std::sin(static_cast<double>(phi)));
    const float rcp = r_ * cp;
    const float d = rcp + R_;
    const float z = r_ * sp;
    out.push_back({c1 * cp, ns1 * cp, sp, c1 * d, ns1 * d, z});
    out.push_back({c0_ * cp, ns0 * cp, sp, c0_ * d, ns0 * d, z});
  }
  theta_ = theta1;
  c0_ = c1;
  s0_ = s1;
  return true;
}

std::vector<std::vector<TorusVertex>> GenerateTorus(int sides, int rings, float r, float R) {
  std::vector<std::vector<TorusVertex>> polygons;
  TorusGenerator gen(sides, rings, r, R);
  std::vector<TorusVertex> poly;
  while (gen.NextPolygon(poly)) polygons.push_back(poly);
  return polygons;
}

}  // namespace lumbrix
