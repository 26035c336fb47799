#pragma once
// One level's result as the history keeps it: the score and run entries the
// window shows, plus per-run frame statistics, flags, the load curve's exponent
// and the facts of the machine. Texts are UTF-8 here. No Qt.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/frame_stats.h"
#include "bench/result_flags.h"
#include "results/load_curve.h"

namespace lumbrix {

struct RunRecord {
  int complexity = 0;
  std::string entry;  // "64-1000"
  double fps = 0;     // as the run entry records it
  FrameStats stats;   // of the counted frames; frames 0 when not observed
};

struct Fact {
  std::string name;
  std::string value;
};

struct LevelRecord {
  std::int64_t id = 0;             // 0 until stored
  std::string time;                // UTC, "2026-12-13T04:34:32Z"
  std::string level;               // "Low", "Med.", "High"
  std::string scoreText;           // "82.5"
  bool failed = false;             // a run fell below the frame floor
  std::vector<RunRecord> runs;
  std::vector<ResultFlag> flags;
  std::optional<double> exponent;
  std::string renderer;
  std::string glVersion;
  std::vector<Fact> facts;         // the summary's labels and every lookup value
  std::string canvasKind;          // "window" or "headless"
  int canvasWidth = 0;
  int canvasHeight = 0;
  std::string priority;
  std::string programVersion;
  std::string machine;             // which machine ran it (the history may be shared)
};

double ScoreValue(const LevelRecord& record);

struct LevelAnalysis {
  std::vector<RunRecord> runs;
  std::vector<ResultFlag> flags;
  std::optional<LoadFit> fit;
};

// Everything beyond the score, from the recorder's runs. refreshHz 0: no display
// (no cap check). loadAtStart with each run's end sample: the unsteadiness.
LevelAnalysis AnalyseLevel(std::span<const RecordedRun> runs, const std::optional<CpuSample>& loadAtStart,
                           std::string_view renderer, double refreshHz);

// What a level's run sequence knows when it ends. Texts as the benchmark
// gives them: the selector item in Windows-1252, renderer and version in UTF-8.
struct LevelOutcome {
  std::string levelItem;  // "    Low"
  std::string score;      // "82.5"
  bool failed = false;
  std::string renderer;
  std::string glVersion;
  std::string canvasKind;  // "window" or "headless"
  int canvasWidth = 0;
  int canvasHeight = 0;
};

// The record of a level with its analysis; the caller adds time, facts,
// priority, program version and machine.
LevelRecord MakeLevelRecord(const LevelOutcome& outcome, const FrameTimeRecorder& frames, double refreshHz);

// The load curve's points: one per run with measured frames. The run line's FPS
// is left out: it counts nominal seconds, not the frames' own times.
std::vector<LoadPoint> LoadPoints(std::span<const RunRecord> runs);

// $XDG_DATA_HOME/lumbrix2/results.sqlite, else ~/.local/share/...; a relative
// XDG_DATA_HOME is ignored. Empty when neither gives an absolute folder.
std::filesystem::path HistoryPath(const char* xdgDataHome, const char* home);

}  // namespace lumbrix
