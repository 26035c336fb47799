/*
 * Checks the benchmark level table and the torus mesh the levels draw. FindLevel maps a selector's
 * text to a level, and RunComplexities expands that level into a ramp of run complexities using
 * RampStep. GenerateTorus, or a TorusGenerator stepped with NextPolygon, builds one strip polygon
 * per ring. Most float results are compared with exact equality, so the generator's
 * single-precision arithmetic and its order of operations are pinned; changing either breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bench/levels.h"
#include "bench/torus.h"

namespace lumbrix {
namespace {

TEST(BenchmarkLevels, SelectorTextPicksRow) {
  struct Case { const char* text; const char* key; int progressMax; };
  // FindLevel trims surrounding whitespace and ignores case, so a tab after the word still
  // matches. Each level's progress maximum is its counted runs plus one: LOW has eight runs and a
  // maximum of 9.
  const Case cases[] = {{"    Low", "LOW", 9}, {"    Med.", "MED.", 8}, {"    High", "HIGH", 9}, {"high\t", "HIGH", 9}};
  for (const Case& c : cases) {
    const BenchmarkLevel* level = FindLevel(c.text);
    ASSERT_NE(level, nullptr) << c.text;
    EXPECT_EQ(level->key, c.key);
    EXPECT_EQ(level->progressMax, c.progressMax);
    EXPECT_EQ(level->progressMax, level->countedRuns + 1);
  }
  // The key keeps its trailing dot, so Med without it finds no level; empty text finds none
  // either.
  EXPECT_EQ(FindLevel("    Med"), nullptr);
  EXPECT_EQ(FindLevel(""), nullptr);
}

TEST(BenchmarkLevels, RampGivesTheRunsOfEachLevel) {
  struct Case { const char* key; std::vector<int> runs; };
  // Each run adds RampStep of the previous one. LOW goes from 64 to 256 by 32, then the step
  // becomes 64 and gives 320; MED. switches from 64 to 96 at 512, giving 608 and 704.
  const Case cases[] = {
      {"LOW", {64, 96, 128, 160, 192, 224, 256, 320}},
      {"MED.", {256, 320, 384, 448, 512, 608, 704}},
      {"HIGH", {768, 864, 960, 1056, 1152, 1248, 1344, 1440}},
  };
  for (const Case& c : cases) {
    const BenchmarkLevel* level = FindLevel(c.key);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(RunComplexities(*level), c.runs) << c.key;
    EXPECT_EQ(static_cast<int>(c.runs.size()), level->countedRuns) << c.key;
  }
}

TEST(BenchmarkLevels, RampStepsAtTheirBoundaries) {
  // RampStep is 16 below 32, 32 up to 255, 64 up to 511, 96 up to 9998 and 0 from 9999 on; each
  // pair probes both sides of a boundary.
  const std::pair<int, int> cases[] = {{0, 16},    {31, 16},   {32, 32},   {255, 32},  {256, 64},
                                       {511, 64},  {512, 96},  {9998, 96}, {9999, 0},  {20000, 0}};
  for (auto [complexity, step] : cases) EXPECT_EQ(RampStep(complexity), step) << complexity;
}

TEST(Torus, Complexity64Counts) {
  const auto polygons = GenerateTorus(64, 64, kMinorRadius, static_cast<float>(kMajorRadius));
  // At complexity 64 each polygon joins two neighbouring rings at 65 side points, one past the
  // closing point, giving 2 x 65 = 130 vertices; 64 polygons make 8320.
  ASSERT_EQ(polygons.size(), 64u);
  std::size_t total = 0;
  for (const auto& p : polygons) {
    EXPECT_EQ(p.size(), 130u);
    total += p.size();
  }
  EXPECT_EQ(total, 8320u);
}

TEST(Torus, RingAnglesAreSinglePrecisionSums) {
  struct Case { int complexity; std::vector<std::pair<int, float>> angles; };
  // Ring angles are accumulated in float, so the expected values are the exact float sums after 1,
  // 5 and 64 rings, not products of the ring index.
  const Case cases[] = {
      {64, {{1, 132.844482421875f}, {5, 664.222412109375f}, {64, 8502.0546875f}}},
      {1440, {{1440, 191295.125f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.complexity);
    TorusGenerator gen(c.complexity, c.complexity, kMinorRadius, static_cast<float>(kMajorRadius));
    std::vector<TorusVertex> poly;
    int made = 0;
    for (auto [ring, angle] : c.angles) {
      while (made < ring) {
        ASSERT_TRUE(gen.NextPolygon(poly));
        ++made;
      }
      EXPECT_EQ(gen.RingAngle(), angle) << "ring " << ring;
    }
    // Once every ring is made, NextPolygon returns false and leaves the output vector empty.
    EXPECT_FALSE(gen.NextPolygon(poly));
    EXPECT_TRUE(poly.empty());
  }
}

// Reference values from an independent single-precision computation (each
// product and sum rounded to float, cosine and sine rounded from double).
TEST(Torus, VerticesMatchSinglePrecisionReference) {
  struct Case { std::size_t polygon, vertex; TorusVertex expected; };
  const Case cases[] = {
      {0, 0, {0x1.3db14p-1f, -0x1.8e5e34p-1f, 0x1.917a6cp-4f, 0x1.26dd56p+2f, -0x1.71be46p+2f, 0x1.b9a044p-3f}},
      {4, 10, {-0x1.7afa2cp-3f, 0x1.9f092p-1f, 0x1.1c73b4p-1f, -0x1.907bccp+0f, 0x1.b69698p+2f, 0x1.38e5acp+0f}},
      {4, 11, {-0x1.7f8f0cp-1f, 0x1.7165ecp-2f, 0x1.1c73b4p-1f, -0x1.95533ap+2f, 0x1.865c62p+1f, 0x1.38e5acp+0f}},
      {17, 64, {0x1.cb1a32p-1f, -0x1.ba0bp-2f, -0x1.917b4cp-4f, -0x1.5b36eep+1f, 0x1.4e501p+0f, -0x1.b9a13ap-3f}},
      {63, 129, {0x1.fd8594p-1f, -0x1.d12232p-8f, 0x1.91766ap-4f, 0x1.d8e8f8p+2f, -0x1.afb61ap-5f, 0x1.b99bdcp-3f}},
  };
  const auto polygons = GenerateTorus(64, 64, kMinorRadius, static_cast<float>(kMajorRadius));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "polygon " << c.polygon << " vertex " << c.vertex);
    // at() throws on an index out of range, so a smaller mesh fails loudly instead of reading past
    // the end.
    const TorusVertex& v = polygons.at(c.polygon).at(c.vertex);
    EXPECT_EQ(v.nx, c.expected.nx);
    EXPECT_EQ(v.ny, c.expected.ny);
    EXPECT_EQ(v.nz, c.expected.nz);
    EXPECT_EQ(v.x, c.expected.x);
    EXPECT_EQ(v.y, c.expected.y);
    EXPECT_EQ(v.z, c.expected.z);
  }
}

TEST(Torus, FirstPolygonEvenVerticesLieOnRingZero) {
  const float r = kMinorRadius, R = static_cast<float>(kMajorRadius);
  TorusGenerator gen(64, 1, r, R);
  std::vector<TorusVertex> poly;
  ASSERT_TRUE(gen.NextPolygon(poly));
  // Odd-indexed vertices lie on ring 0 and the even ones before them on ring 1; the checks rely on
  // ring 0's normal having no y part.
  for (std::size_t i = 1; i < poly.size(); i += 2) {
    const TorusVertex& v = poly[i];
    const float cp = v.nx, sp = v.nz;  // on ring 0 the normal is (cp, 0, sp)
    EXPECT_EQ(v.ny, 0.0f) << i;
    EXPECT_EQ(v.y, 0.0f) << i;
    EXPECT_EQ(v.x, r * cp + R) << i;
    EXPECT_EQ(v.z, r * sp) << i;
    // Its partner on ring 1 shares the tube point.
    EXPECT_EQ(poly[i - 1].z, v.z) << i;
    EXPECT_EQ(poly[i - 1].nz, sp) << i;
  }
  // The tube closes one side step past 2 pi.
  EXPECT_NEAR(poly.front().nz, poly.back().nz, 1e-5f);
}

TEST(Torus, BuildsAreIdentical) {
  const auto a = GenerateTorus(96, 96, kMinorRadius, static_cast<float>(kMajorRadius));
  const auto b = GenerateTorus(96, 96, kMinorRadius, static_cast<float>(kMajorRadius));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].size(), b[i].size());
    // memcmp compares raw bytes, so even a differing sign of zero between two builds fails.
    EXPECT_EQ(std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(TorusVertex)), 0) << i;
  }
}

TEST(Torus, SideSteps) {
  // The side step is 2 pi over the complexity: 2 pi / 64 = 0.09817477 and 2 pi / 320 = 0.019634955
  // in float. The radii are the float roundings of 2.2 and 5.2.
  EXPECT_EQ(TorusSideStep(320), 0.019634955f);
  EXPECT_EQ(TorusSideStep(64), 0.09817477f);
  EXPECT_EQ(kMinorRadius, 2.20000005f);
  EXPECT_EQ(static_cast<float>(kMajorRadius), 5.19999981f);
}

}  // namespace
}  // namespace lumbrix
