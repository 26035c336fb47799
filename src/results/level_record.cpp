/*
 * Builds the result records of measured levels and the texts shown for them. MakeResultRecord
 * copies a level's facts and runs, parses its score text, and adds the flags and load-curve fit
 * from AnalyseLevel. SummariseRepeat condenses a repeated set into mean, deviation and confidence
 * interval, and RepeatLines turns that summary into display lines. HistoryPath and CanvasSizeNote
 * stand alone.
 */
#include "results/level_record.h"

#include <charconv>

#include "base/text.h"
#include "bench/levels.h"
#include "bench/repeat_stats.h"
#include "bench/score.h"

namespace lumbrix {

double ParseScore(std::string_view text) {
  // from_chars, not strtod: the window runs in the user's locale, where "82.5" may read as 82.
  double value = 0;
  // A failed parse leaves value at 0, and trailing text is ignored: "82.5 FPS" gives 82.5, while
  // "" or "abc" gives 0.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

double RunLineFps(const RunResult& run) { return RunEntryFps(run.runLineEntry); }

std::string ScoreFpsText(const ResultRecord& record) { return FormatFixed(record.scoreFps, 1); }

std::vector<LoadPoint> LoadPoints(std::span<const RunResult> runs) {
  std::vector<LoadPoint> points;
  for (const RunResult& r : runs)
    if (r.stats.frames > 0)
      points.push_back({static_cast<double>(TorusTrianglesPerFrame(r.complexity)), r.stats.meanFps, r.stats.low1Fps});
  return points;
}

LevelAnalysis AnalyseLevel(std::span<const RunResult> runs, const std::optional<CpuSample>& loadAtStart,
                           std::string_view renderer, double refreshHz) {
  LevelAnalysis a;
  std::optional<FrameCap> cap;
  std::vector<CpuSample> samples;
  if (loadAtStart) samples.push_back(*loadAtStart);
  for (const RunResult& r : runs) {
    // The cap comes from the first run for which DetectFrameCap finds one; later runs are still
    // walked for their load samples.
    if (!cap) cap = DetectFrameCap(r.frameMicros, refreshHz);
    if (r.loadAtEnd) samples.push_back(*r.loadAtEnd);
  }
  if (IsSoftwareRenderer(renderer)) a.flags.push_back(SoftwareRendererFlag());
  if (cap) a.flags.push_back(FrameCapFlag(*cap));
  // Unsteadiness needs at least two CPU samples: the start sample and one end sample, or two end
  // samples.
  if (samples.size() >= 2 && IsUnsteady(MeasureUnsteadiness(samples))) a.flags.push_back(UnsteadyMachineFlag());
  const auto points = LoadPoints(runs);
  a.fit = FitLoadCurve(points);
  return a;
}

ResultRecord MakeResultRecord(const LevelResult& level, double refreshHz) {
  LevelAnalysis analysis = AnalyseLevel(level.runs, level.loadAtStart, level.renderer, refreshHz);
  ResultRecord r;
  r.level = level.level;
  r.scoreFps = ParseScore(level.score);
  r.failed = !level.passed;
  r.canvas = {level.canvasKind, level.canvasWidth, level.canvasHeight};
  r.renderer = level.renderer;
  r.glVersion = level.glVersion;
  r.runs = level.runs;
  r.flags = std::move(analysis.flags);
  r.loadCurve = analysis.fit;
  return r;
}

RepeatRecord SummariseRepeat(std::span<const RepeatedLevel> levels, bool automatic) {
  RepeatRecord r;
  r.count = static_cast<int>(levels.size());
  std::vector<double> included;
  for (const RepeatedLevel& l : levels) {
    r.historyIds.push_back(l.historyId);
    r.scoresFps.push_back(l.unroundedScoreFps);
    // A level that is both failed and unsteady is listed as failed. Only levels that are neither
    // enter the mean.
    if (l.failed || l.unsteady) {
      r.excluded.push_back({l.historyId, l.failed ? "failed" : "unsteady-machine"});
    } else {
      r.includedHistoryIds.push_back(l.historyId);
      included.push_back(l.unroundedScoreFps);
    }
  }
  if (automatic) {
    r.target = kTargetRelativeHalfWidth;
    // Met only when RepeatAgain asks for no further repeat and at least kMinAutoRepeats scores are
    // included. For a fixed count, target and targetMet stay empty.
    r.targetMet = !RepeatAgain(included, 0) && static_cast<int>(included.size()) >= kMinAutoRepeats;
  }
  // With no included level every statistic stays empty. With one, only the mean is set, since
  // deviation and interval need two.
  if (included.empty()) return r;
  const RepeatSummary s = SummariseRepeats(included);
  r.meanScoreFps = s.mean;
  if (s.n < 2) return r;
  r.standardDeviationFps = s.standardDeviation;
  r.ci95LowFps = s.mean - s.ciHalfWidth;
  r.ci95HighFps = s.mean + s.ciHalfWidth;
  r.relativeHalfWidth = s.relativeHalfWidth;
  return r;
}

std::vector<std::string> RepeatLines(const RepeatRecord& r) {
  // Missing values print as "-", so a set with fewer than two included levels still gives every
  // line.
  const auto fixed = [](const std::optional<double>& v, int decimals) { return v ? FormatFixed(*v, decimals) : "-"; };
  std::string list;
  for (std::size_t i = 0; i < r.scoresFps.size(); ++i) list += (i ? ", " : "") + FormatFixed(r.scoresFps[i], 2);
  std::vector<std::string> lines = {"Repeated " + std::to_string(r.count) + " times: " + list};
  for (const auto& e : r.excluded)
    lines.push_back("Left out of the mean: " +
                    (e.historyId ? "result " + std::to_string(*e.historyId) : std::string("a level not in the history")) +
                    " (" + e.reason + ")");
  lines.push_back("Mean: " + fixed(r.meanScoreFps, 2) + " FPS/sec., standard deviation " +
                  fixed(r.standardDeviationFps, 2));
  lines.push_back("95 % confidence interval: " + fixed(r.ci95LowFps, 2) + " to " + fixed(r.ci95HighFps, 2) +
                  " (half-width " + (r.relativeHalfWidth ? FormatFixed(100 * *r.relativeHalfWidth, 2) : "-") +
                  " % of the mean)");
  // Printed only for an automatic set that missed its target; an empty targetMet prints nothing.
  if (r.targetMet && !*r.targetMet)
    lines.push_back("target not met after " + std::to_string(r.count) + " repeats");
  return lines;
}

std::string CanvasSizeNote(const CanvasFacts& canvas) {
  // Empty only at exactly the reference size. Any other size, 0x0 included, gives a note naming
  // both sizes.
  if (canvas.widthPx == kReferenceCanvasWidth && canvas.heightPx == kReferenceCanvasHeight) return {};
  return "canvas " + std::to_string(canvas.widthPx) + "x" + std::to_string(canvas.heightPx) + ", not the reference " +
         std::to_string(kReferenceCanvasWidth) + "x" + std::to_string(kReferenceCanvasHeight);
}

std::filesystem::path HistoryPath(const char* xdgDataHome, const char* home) {
  std::filesystem::path base;
  // Only a value starting with '/' counts as absolute. A null, empty or relative variable falls
  // through to the next choice.
  if (xdgDataHome && *xdgDataHome == '/') base = xdgDataHome;
  else if (home && *home == '/') base = std::filesystem::path(home) / ".local/share";
  else return {};
  return base / "lumbrix2" / "results.sqlite";
}

}  // namespace lumbrix
