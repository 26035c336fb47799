#pragma once
// What one level session measured, before the analysis and the machine's
// facts make it a result record. No Qt.
#include <optional>
#include <string>
#include <vector>

#include "bench/frame_stats.h"
#include "platform/cpu_load.h"

namespace lumbrix {

// A level as it was measured. Texts are UTF-8 but the score line (Windows-1252, as shown).
struct LevelResult {
  std::string level;         // "Low", "Med.", "High"
  std::string score;         // the score text; "0" after a Break
  double unroundedScore = 0;  // from the counted frames, before the run entries' rounding
  std::string scoreLine;     // result1
  bool passed = true;        // every run met the frame floor (StatusText "Yes")
  bool complete = false;     // every counted run ran, or a run failed: a result worth keeping
  std::string canvasKind;    // "window" or "headless", as the canvas says
  int canvasWidth = 0;       // device pixels of the drawable
  int canvasHeight = 0;
  std::string renderer;      // GL_RENDERER; empty without a context
  std::string glVersion;
  std::vector<RunResult> runs;
  std::optional<CpuSample> loadAtStart;
};

}  // namespace lumbrix
