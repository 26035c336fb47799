#pragma once
// One level's result record: what it scored, how every run went, how far it
// can be trusted and what it ran on; named as the result format names it.
// Texts are UTF-8 here. No Qt.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/frame_stats.h"
#include "bench/level_result.h"
#include "bench/result_flags.h"
#include "results/load_curve.h"
#include "sysinfo/machine_facts.h"

namespace lumbrix {

inline constexpr std::string_view kResultFormat = "lumbrix2-result/1";

struct CanvasFacts {
  std::string kind;  // "window" or "headless"
  int widthPx = 0;
  int heightPx = 0;
};

// The summary of a repeated level, carried by the record of its last level.
struct RepeatRecord {
  struct Excluded {
    std::optional<std::int64_t> historyId;
    std::string reason;  // "failed" or "unsteady-machine"
  };
  int count = 0;
  std::vector<std::optional<std::int64_t>> historyIds;
  std::vector<double> scoresFps;  // unrounded
  std::vector<std::optional<std::int64_t>> includedHistoryIds;
  std::vector<Excluded> excluded;
  std::optional<double> meanScoreFps;
  std::optional<double> standardDeviationFps;
  std::optional<double> ci95LowFps;
  std::optional<double> ci95HighFps;
  std::optional<double> relativeHalfWidth;
  std::optional<double> target;  // auto's aim; none for a fixed count
  std::optional<bool> targetMet;
};

struct ResultRecord {
  std::optional<std::int64_t> historyId;  // none until stored
  std::string programVersion;
  std::string timeUtc;  // "2026-12-13T04:34:32Z"
  std::string level;    // "Low", "Med.", "High"
  double scoreFps = 0;  // one decimal, as the window shows it
  bool failed = false;  // a run fell below the frame floor
  std::string priority;
  CanvasFacts canvas;
  std::string renderer;
  std::string glVersion;
  std::vector<RunResult> runs;  // without their frame times once stored
  std::vector<ResultFlag> flags;
  std::optional<LoadFit> loadCurve;
  std::vector<MachineFact> machine;  // by the machine-fact table's keys
  std::string machineHash;
  std::optional<RepeatRecord> repeat;
};

// The run line's frame rate: frames over the run's seven nominal seconds, one decimal.
double RunLineFps(const RunResult& run);

// The score text as the window shows it: "82.5".
std::string ScoreFpsText(const ResultRecord& record);

// The score text of the form ("82.5") as a number, whatever the locale.
double ParseScore(std::string_view text);

struct LevelAnalysis {
  std::vector<ResultFlag> flags;
  std::optional<LoadFit> fit;
};

// Everything beyond the score, from the runs. refreshHz 0: no display
// (no cap check). loadAtStart with each run's end sample: the unsteadiness.
LevelAnalysis AnalyseLevel(std::span<const RunResult> runs, const std::optional<CpuSample>& loadAtStart,
                           std::string_view renderer, double refreshHz);

// The record of a measured level with its analysis; the caller adds time,
// machine facts and hash, priority and program version.
ResultRecord MakeResultRecord(const LevelResult& level, double refreshHz);

// The load curve's points: one per run with measured frames. The run line's FPS
// is left out: it counts nominal seconds, not the frames' own times.
std::vector<LoadPoint> LoadPoints(std::span<const RunResult> runs);

// One level of a repeated set as the summary sees it.
struct RepeatedLevel {
  std::optional<std::int64_t> historyId;
  double unroundedScoreFps = 0;
  bool failed = false;
  bool unsteady = false;  // the unsteady-machine flag
};
// Failed and unsteady levels are listed but left out of the mean. `automatic`:
// the set aimed at kTargetRelativeHalfWidth.
RepeatRecord SummariseRepeat(std::span<const RepeatedLevel> levels, bool automatic);
// Scores, mean, deviation and interval for people; every number locale-free.
std::vector<std::string> RepeatLines(const RepeatRecord& repeat);

// "" at the reference canvas size, else a note to print beside the score.
std::string CanvasSizeNote(const CanvasFacts& canvas);

// $XDG_DATA_HOME/lumbrix2/results.sqlite, else ~/.local/share/...; a relative
// XDG_DATA_HOME is ignored. Empty when neither gives an absolute folder.
std::filesystem::path HistoryPath(const char* xdgDataHome, const char* home);

}  // namespace lumbrix
