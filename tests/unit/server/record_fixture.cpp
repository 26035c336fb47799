/*
 * Builds a benchmark result record whose figures agree with each other, and recomputes its score
 * from its runs. ValidRecord makes one run per complexity the level lists, each slower than the
 * one before, and sets every per-run figure from that run's frame rate. It then adds a fixed
 * machine description and the record's other fields, and ends by calling Rescore. Rescore is the
 * one place scoreFps is derived, from the runs' runLineEntry strings through BuildScoreText, so a
 * test that edits runs must call it again to keep the record consistent.
 */
#include "record_fixture.h"

#include <cstdlib>

#include "bench/levels.h"
#include "bench/score.h"

namespace lumbrix::test {

// Collects runLineEntry from every run, in run order. r["level"] must name a level FindLevel
// finds, since that level's countedRuns is read.
void Rescore(nlohmann::json& r) {
  std::vector<std::string> entries;
  for (const auto& run : r["runs"]) entries.push_back(run["runLineEntry"].get<std::string>());
  const BenchmarkLevel* level = FindLevel(r["level"].get<std::string>());
  // The score comes back as text and is parsed with strtod, so scoreFps holds exactly the number
  // that text spells; text that does not start with a number gives 0.
  r["scoreFps"] = std::strtod(BuildScoreText(entries, 0, level->countedRuns).score.c_str(), nullptr);
}

nlohmann::json ValidRecord(int seed, const std::string& levelName) {
  const BenchmarkLevel* level = FindLevel(levelName);
  nlohmann::json runs = nlohmann::json::array();
  // Seed 0 starts at 2000 tenths, or 200.0 FPS; seed 1 starts at 2037, or 203.7 FPS.
  int tenths = 2000 + 37 * seed;  // FPS x 10 of the first run
  for (int c : RunComplexities(*level)) {
    const double fps = tenths / 10.0;
    // Integer arithmetic: 2000 tenths give 1400 frames.
    const int frames = tenths * 7 / 10;
    // runLineEntry joins the complexity and the tenths with a dash, so Rescore sees the same rate
    // that this run's other figures are built from.
    runs.push_back({{"complexity", c},
                    {"polygons", Polygons(c)},
                    {"trianglesPerFrame", TorusTrianglesPerFrame(c)},
                    {"verticesPerFrame", TorusVerticesPerFrame(c)},
                    {"runLineEntry", std::to_string(c) + "-" + std::to_string(tenths)},
                    {"runLineFps", fps},
                    {"countedFrames", frames},
                    {"frameTimeFrames", frames},
                    {"frameTimeFps", fps},
                    {"frameTimeMedianMs", 1000.0 / fps},
                    {"low1PercentFps", fps * 0.8},
                    {"low1PercentFrames", 1 + frames / 100},
                    {"low01PercentFps", fps * 0.7},
                    {"low01PercentFrames", 1},
                    {"longestFrameMs", 1000.0 / (fps * 0.7)},
                    {"frameTimeCv", 0.05}});
    // Each further run is three quarters as fast, truncated to whole tenths: 2000, 1500, 1125,
    // 843.
    tenths = tenths * 3 / 4;
  }
  nlohmann::json machine = {
      {"gpuName", "llvmpipe (LLVM 15.0.6, 256 bits)"}, {"gpuCoreClockMhz", nullptr}, {"gpuShaderClockMhz", nullptr},
      {"gpuMemoryType", nullptr}, {"gpuMemoryClockMhz", nullptr}, {"gpuMemoryEffectiveClockMhz", nullptr},
      {"gpuMemorySizeMb", 1024}, {"gpuMemoryBusWidthBits", nullptr}, {"displayDriver", "Mesa 22.3.6"},
      {"osDescription", "Debian GNU/Linux 12 (bookworm)"}, {"os64Bit", true}, {"processorName", "AMD EPYC 7B13"},
      {"processorCoreSpeedMhz", 2450}, {"processorCoreVoltage", nullptr}, {"processorUncoreClockMhz", nullptr},
      {"busClockMhz", 100}, {"systemKind", "Desktop"}, {"boardVendor", "Google"}, {"boardModel", "Compute Engine"},
      {"biosVersion", "Google"}, {"chipset", nullptr}, {"memoryType", "DDR4"}, {"memoryClockMhz", 1600},
      {"memoryRatio", nullptr}, {"memoryTimings", nullptr}, {"memoryChannels", "Dual"}, {"memorySizeMb", 8192},
      {"memoryModuleRating", nullptr}};
  // scoreFps starts at 0 and is set by Rescore below; historyId is 1 + seed, so records built from
  // different seeds differ in content.
  nlohmann::json r = {{"format", "lumbrix2-result/1"},
                      {"programVersion", "1.40a"},
                      {"timeUtc", "2026-12-13T04:34:32Z"},
                      {"historyId", 1 + seed},
                      {"level", levelName},
                      {"scoreFps", 0},
                      {"failed", false},
                      {"priority", "nice 0"},
                      {"canvas", {{"kind", "headless"}, {"widthPx", 371}, {"heightPx", 224}}},
                      {"renderer", "llvmpipe (LLVM 15.0.6, 256 bits)"},
                      {"glVersion", "4.5 (Compatibility Profile) Mesa 22.3.6"},
                      {"runs", runs},
                      {"flags", nlohmann::json::array({{{"name", "software-renderer"},
                                                        {"title", "Software renderer"},
                                                        {"text", "Drawn by the processor."}}})},
                      {"loadCurve",
                       {{"x", "trianglesPerFrame"},
                        {"y", "frameTimeFps"},
                        {"exponent", 0.4},
                        {"exponentStdErr", 0.01},
                        {"r2", 0.99},
                        {"scale", 3000.0},
                        {"points", runs.size()}}},
                      {"machine", machine},
                      {"machineHash", std::string(64, 'a')},
                      {"repeat", nullptr}};
  // Runs last, after every run is in place, so the score follows from the finished runs.
  Rescore(r);
  return r;
}

}  // namespace lumbrix::test
