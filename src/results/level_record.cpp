#include "results/level_record.h"

#include <charconv>

#include "bench/levels.h"
#include "base/cp1252.h"
#include "base/text.h"
#include "bench/score.h"

namespace lumbrix {

// from_chars, not strtod: the window runs in the user's locale, where "82.5" may read as 82.
double ScoreValue(const LevelRecord& record) {
  double value = 0;
  const std::string& text = record.scoreText;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::vector<LoadPoint> LoadPoints(std::span<const RunRecord> runs) {
  std::vector<LoadPoint> points;
  for (const RunRecord& r : runs)
    if (r.stats.frames > 0)
      points.push_back({static_cast<double>(TorusTrianglesPerFrame(r.complexity)), r.stats.meanFps, r.stats.low1Fps});
  return points;
}

LevelAnalysis AnalyseLevel(std::span<const RecordedRun> runs, const std::optional<CpuSample>& loadAtStart,
                           std::string_view renderer, double refreshHz) {
  LevelAnalysis a;
  std::optional<FrameCap> cap;
  std::vector<CpuSample> samples;
  if (loadAtStart) samples.push_back(*loadAtStart);
  for (const RecordedRun& r : runs) {
    a.runs.push_back({r.complexity, r.entry, RunEntryFps(r.entry), ComputeFrameStats(r.frameMicros)});
    if (!cap) cap = DetectFrameCap(r.frameMicros, refreshHz);
    if (r.loadAtEnd) samples.push_back(*r.loadAtEnd);
  }
  if (IsSoftwareRenderer(renderer)) a.flags.push_back(SoftwareRendererFlag());
  if (cap) a.flags.push_back(FrameCapFlag(*cap));
  if (samples.size() >= 2 && IsUnsteady(MeasureUnsteadiness(samples))) a.flags.push_back(UnsteadyMachineFlag());
  const auto points = LoadPoints(a.runs);
  a.fit = FitLoadCurve(points);
  return a;
}

LevelRecord MakeLevelRecord(const LevelOutcome& outcome, const FrameTimeRecorder& frames, double refreshHz) {
  const LevelAnalysis analysis = AnalyseLevel(frames.Runs(), frames.LoadAtStart(), outcome.renderer, refreshHz);
  LevelRecord r;
  r.level = Cp1252ToUtf8(Trim(outcome.levelItem));
  r.scoreText = outcome.score;
  r.failed = outcome.failed;
  r.runs = analysis.runs;
  r.flags = analysis.flags;
  if (analysis.fit) r.exponent = analysis.fit->exponent;
  r.renderer = outcome.renderer;
  r.glVersion = outcome.glVersion;
  r.canvasKind = outcome.canvasKind;
  r.canvasWidth = outcome.canvasWidth;
  r.canvasHeight = outcome.canvasHeight;
  return r;
}

std::filesystem::path HistoryPath(const char* xdgDataHome, const char* home) {
  std::filesystem::path base;
  if (xdgDataHome && *xdgDataHome == '/') base = xdgDataHome;
  else if (home && *home == '/') base = std::filesystem::path(home) / ".local/share";
  else return {};
  return base / "lumbrix2" / "results.sqlite";
}

}  // namespace lumbrix
