/*
 * Checks the flags that qualify a result. IsSoftwareRenderer reads the driver's renderer string,
 * and DetectFrameCap compares frame times in microseconds with the display's refresh rate, with
 * FrameCapFlag giving its text. MeasureUnsteadiness works over cumulative CPU tick samples and
 * IsUnsteady judges its outcome. Frame times are built from fixed patterns, so every run gets the
 * same input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bench/result_flags.h"

namespace lumbrix {
namespace {

TEST(ResultFlags, SoftwareRenderers) {
  struct Case {
    const char* renderer;
    bool software;
  };
  // A software rasteriser's name counts even inside another driver's parentheses, while a hardware
  // name wrapped the same way does not; an empty string is not software.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa X11 swrast", true},
      {"Software Rasterizer", true},
      {"Google SwiftShader", true},
      {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
      {"zink Vulkan 1.3(lavapipe)", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"zink (NVIDIA GeForce RTX 3060)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// Frame times around `centre`, spread evenly by +-spread (a fixed pattern, no chance).
std::vector<std::int64_t> Around(double centreMicros, double spread, int n = 400) {
  std::vector<std::int64_t> out;
  for (int i = 0; i < n; ++i) {
    // 37 and 101 share no factor, so i*37 mod 101 visits every value 0..100 once per 101 frames;
    // for example i = 1 gives (37 - 50) / 50 = -0.26 of the spread.
    const double offset = ((i * 37) % 101 - 50) / 50.0 * spread;  // -1 .. 1
    out.push_back(std::llround(centreMicros * (1 + offset)));
  }
  return out;
}

std::vector<std::int64_t> Mixed(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
  // Appends b after a, so the mixed series has all of a's frames first.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ResultFlags, FrameCapDetector) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> micros;
    double refreshHz;
    double cappedAt;  // 0: no cap
  };
  // A cap is reported at the refresh rate or at half of it. A 59.94 Hz display reads as about 60,
  // and so does a series where a fifth of the frames take two retraces. Too few frames, an unknown
  // refresh rate, or a spread wide against the retrace interval give no cap.
  const Case cases[] = {
      {"capped at 60 Hz", Around(16'667, 0.01), 60, 60},
      {"capped at 144 Hz", Around(6'944, 0.015), 144, 144},
      {"half rate on a 60 Hz display", Around(33'333, 0.01), 60, 30},
      {"60 Hz with a fifth of the frames missing a retrace", Mixed(Around(16'667, 0.01, 320), Around(33'333, 0.01, 80)),
       60, 60},
      {"59.94 Hz display", Around(16'683, 0.005), 59.94, 60},
      {"uncapped, as llvmpipe runs here (65-70 FPS)", Around(14'800, 0.04), 60, 0},
      {"uncapped and faster than the display", Around(4'000, 0.2), 60, 0},
      {"uncapped and slow: whole seconds are no retrace multiple", Around(300'000, 0.05), 60, 0},
      {"uncapped, wide spread over the retrace", Around(20'000, 0.4), 60, 0},
      {"no refresh rate known", Around(16'667, 0.01), 0, 0},
      {"too few frames to tell", Around(16'667, 0.01, 9), 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cap = DetectFrameCap(c.micros, c.refreshHz);
    if (c.cappedAt == 0) {
      EXPECT_FALSE(cap) << cap->rateHz;
      continue;
    }
    ASSERT_TRUE(cap);
    EXPECT_NEAR(cap->rateHz, c.cappedAt, 0.1);
    // The flag rounds the rate to whole hertz, so 59.94 prints as 60.
    EXPECT_EQ(FrameCapFlag(*cap).text, "capped by vertical sync at " + std::to_string(std::lround(c.cappedAt)) + " Hz");
  }
}

// Samples hold cumulative tick counts, and a frequency of 0 means none is known.
CpuSample At(std::uint64_t total, std::uint64_t idle, std::uint64_t own, std::uint32_t khz = 0) {
  CpuSample s;
  s.totalTicks = total;
  s.idleTicks = idle;
  s.ownTicks = own;
  s.cpus = 2;
  s.maxFrequencyKHz = khz;
  return s;
}

TEST(ResultFlags, UnsteadyMachine) {
  struct Case {
    const char* name;
    std::vector<CpuSample> samples;
    bool unsteady;
  };
  // Two processors, 100 ticks per second each: 1800 ticks are 9 seconds.
  const Case cases[] = {
      {"only this process works", {At(0, 0, 0), At(1800, 900, 880), At(3600, 1800, 1770)}, false},
      {"others use 0.4 core", {At(0, 0, 0), At(1800, 540, 900)}, false},
      {"others use 0.8 core in one run", {At(0, 0, 0), At(1800, 900, 900), At(3600, 1080, 1800)}, true},
      {"clock falls by 20 %", {At(0, 0, 0, 3'000'000), At(1800, 900, 900, 3'000'000), At(3600, 1800, 1800, 2'400'000)},
       true},
      {"clock falls by 10 %", {At(0, 0, 0, 3'000'000), At(1800, 900, 900, 2'700'000)}, false},
      {"clock rises", {At(0, 0, 0, 1'200'000), At(1800, 900, 900, 3'000'000)}, false},
      {"clock not shown", {At(0, 0, 0), At(1800, 900, 900)}, false},
      {"a single sample", {At(1800, 0, 0, 3'000'000)}, false},
  };
  // Other processes' load is busy ticks minus own ticks in an interval. In the third case the
  // second interval has 1620 busy and 900 own ticks, leaving 720; over 9 seconds at 100 ticks each
  // that is 0.8 core, while 0.4 core stays steady. A clock fall of 20 % is unsteady and 10 % is
  // not, and a rise, an unknown clock or a lone sample never is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsUnsteady(MeasureUnsteadiness(c.samples)), c.unsteady);
  }
  // The 0.8 comes from the second interval alone, so it is not averaged with the first interval's
  // zero.
  const Unsteadiness u = MeasureUnsteadiness(cases[2].samples);
  EXPECT_NEAR(u.otherCores, 0.8, 1e-9);
  EXPECT_NEAR(MeasureUnsteadiness(cases[3].samples).frequencyDrop, 0.2, 1e-9);
}

}  // namespace
}  // namespace lumbrix
