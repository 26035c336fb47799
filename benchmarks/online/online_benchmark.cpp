// Writing and reading a result package with a window-sized screenshot
// (395 x 440, detail like a rendered result): both should stay well under 50 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <vector>

#include "base/temp_files.h"
#include "online/result_package.h"

namespace {

using namespace lumbrix;

// 395 × 440 × 3 = 521,400 bytes of RGB; the fixed seed 7 gives the same picture on every run.
std::vector<std::uint8_t> Screenshot() {
  std::vector<std::uint8_t> rgb(395 * 440 * 3);
  std::mt19937 gen(7);
  for (int y = 0; y < 440; ++y)
    for (int x = 0; x < 395; ++x) {
      // Row-major, three bytes per pixel.
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * 395 + x) * 3];
      // Rows 101 to 329 get noise from 0 to 63; the rows above and below stay flat.
      const bool panel = y > 100 && y < 330;  // the render panel: busy picture
      const int noise = panel ? static_cast<int>(gen() % 64) : 0;
      // The & 0xFF wraps values past 255, for example x = 400 with noise 63 gives 263 → 7.
      p[0] = static_cast<std::uint8_t>((x / 2 + noise) & 0xFF);
      p[1] = static_cast<std::uint8_t>((y / 2 + noise) & 0xFF);
      // Blue is 40 to 103 inside the panel and 212 outside it.
      p[2] = static_cast<std::uint8_t>(panel ? 40 + noise : 212);
    }
  return rgb;
}

// in.rgb points into the caller's vector, which must outlive the returned inputs.
PackageInputs Inputs(const std::vector<std::uint8_t>& rgb) {
  PackageInputs in;
  in.window.result1 = " Reached graphic score: 123.4 FPS";
  in.window.label2 = "    Benched in: 00h 01m 23s 456ms 789\xB5s";
  in.window.label1 = "  Displayed in: 00h 00m 59s 001ms 002\xB5s";
  in.window.statusPanel0 = "v1.40a";
  in.hwbotRequest = "http://hwbot.example.net/submit.client.result.do?applicationId=1&client=tessmer";
  in.rgb = rgb.data();
  in.width = 395;
  in.height = 440;
  return in;
}

void BM_WritePackage(benchmark::State& state) {
  const auto rgb = Screenshot();
  const PackageInputs in = Inputs(rgb);
  std::int64_t size = 0;
  for (auto _ : state) {
    PackageResult r = BuildResultPackage(in);
    // Measuring and deleting the file are left out of the timing; only the build is counted.
    state.PauseTiming();
    size = GetFileSize64(r.file);
    std::filesystem::remove(r.file);
    state.ResumeTiming();
  }
  state.counters["package_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WritePackage)->Unit(benchmark::kMillisecond);

void BM_ReadPackage(benchmark::State& state) {
  const auto rgb = Screenshot();
  // One package is built before the loop and then read again on every iteration.
  PackageResult r = BuildResultPackage(Inputs(rgb));
  for (auto _ : state) {
    PackageReadResult got = ReadResultPackageFile(r.file, "v1.40a", 61907, "61907");
    // A package that does not read back as Ok marks the benchmark as failed instead of timing a
    // failed read.
    if (got.status != PackageStatus::Ok) state.SkipWithError("package not readable");
    benchmark::DoNotOptimize(got);
  }
  state.counters["package_bytes"] = static_cast<double>(GetFileSize64(r.file));
  std::filesystem::remove(r.file);
}
BENCHMARK(BM_ReadPackage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
