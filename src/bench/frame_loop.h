#pragma once
// Bookkeeping of the timed frame loop: rotation, second marks, warm-up, run
// ends, ramp and failure rule. No GL: drawing goes through FrameLoopHooks.
// Complexity and the rotation are the only values the worker thread shares.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/levels.h"
#include "platform/tick_clock.h"

namespace lumbrix {

class FrameLoopHooks {
public:
  virtual ~FrameLoopHooks() = default;
  virtual void DrawFrame(std::uint32_t rotationTicks) = 0;
  virtual void Present() = 0;
  virtual void RebuildTorus(int complexity) = 0;
  virtual void AdvanceProgress() = 0;
  // The level is over (all runs done, or a run failed). Comes before the
  // rebuild that follows the last run, so the current list is still the one
  // the last frame was drawn with. Not called after a Break.
  virtual void LevelOver() {}
  // Observation only (command-line figures).
  virtual void FrameStepped() {}
  virtual void SecondMarked(bool counted) {}
  virtual void RunEnded(int complexity, double countedFrames, const std::string& entry) {}
};

// "64-1000": complexity, "-", frame rate x 10 as a whole number.
std::string MakeRunEntry(int complexity, double frameSum, int secondsPerRun);

class FrameLoop {
public:
  explicit FrameLoop(TickClock& clock) : clock_(clock) {}

  // Level set-up, before the scene: second-mark start, counters, level values.
  void BeginSetUp(const BenchmarkLevel& level);
  // End of set-up: the rotation counts from here.
  void MarkStart();

  // Worker side.
  bool WorkerShouldStop() const;
  void AdvanceRotation();

  // Main thread, once per pass of the worker.
  void FrameStep(FrameLoopHooks& hooks);

  int Complexity() const { return complexity_.load(std::memory_order_relaxed); }
  void SetComplexity(int c) { complexity_.store(c, std::memory_order_relaxed); }
  void Break() { SetComplexity(kBreakMarker); }

  const BenchmarkLevel& Level() const { return level_; }
  const std::string& StatusText() const { return statusText_; }
  const std::vector<std::string>& RunEntries() const { return entries_; }
  std::uint32_t RotationTicks() const { return rotationTicks_.load(std::memory_order_relaxed); }
  std::uint64_t TotalFrames() const { return totalFrames_; }

private:
  TickClock& clock_;
  BenchmarkLevel level_{"", 0, 0, 9, 1, 2};
  std::atomic<int> complexity_{0};
  std::atomic<std::uint32_t> rotationTicks_{0};
  std::uint32_t startTick_ = 0;
  std::uint32_t lastSecondTick_ = 0;
  int secondCount_ = 0;
  int frameCount_ = 0;
  double frameSum_ = 0.0;
  std::uint64_t totalFrames_ = 0;
  std::string statusText_ = "Yes";
  std::vector<std::string> entries_;
};

}  // namespace lumbrix
