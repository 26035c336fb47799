#pragma once
// Frame-time statistics of a run, and the recorder that collects the frame
// times of each run's counted second marks (warm-up marks are left out).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/frame_observer.h"
#include "platform/clocks.h"
#include "platform/cpu_load.h"

namespace lumbrix {

struct FrameStats {
  int frames = 0;
  double meanFps = 0;         // frames / their summed time
  double medianFrameMs = 0;
  double low1Fps = 0;         // frames / summed time of the slowest 1 % of frames (at least one)
  double low01Fps = 0;        // the same for the slowest 0.1 %
  double longestFrameMs = 0;
  double frameTimeCv = 0;     // population standard deviation / mean of the frame times
  int low1Frames = 0;         // how many frames low1Fps rests on: with few frames, just the longest
  int low01Frames = 0;
};

// Frame times in microseconds; an empty list gives all zeros.
FrameStats ComputeFrameStats(std::span<const std::int64_t> frameMicros);

// One run of a level, from its run line to its frame times.
struct RunResult {
  int complexity = 0;
  std::string runLineEntry;  // "64-183": the figure the score weighs
  double countedFrames = 0;  // frames of the counted seconds, as the run entry counts them
  FrameStats stats;          // of frameMicros; frames 0 when none were timed
  std::vector<std::int64_t> frameMicros;  // counted frames only; not kept in the history
  std::optional<CpuSample> loadAtEnd;     // not kept either
};

// Times every frame step against a stopwatch. Start it just before the level's
// worker; the sampler, when given, is read at Start and at every run end.
class FrameTimeRecorder final : public FrameObserver {
public:
  explicit FrameTimeRecorder(Stopwatch& stopwatch, CpuSampler* sampler = nullptr)
      : stopwatch_(stopwatch), sampler_(sampler) {}

  void Start();
  void FrameStepped() override;
  void SecondMarked(bool counted) override;
  void RunEnded(int complexity, double countedFrames, const std::string& entry) override;

  const std::vector<RunResult>& Runs() const { return runs_; }
  const std::optional<CpuSample>& LoadAtStart() const { return loadAtStart_; }

private:
  Stopwatch& stopwatch_;
  CpuSampler* sampler_;
  std::int64_t last_ = 0;
  std::vector<std::int64_t> second_;  // frames of the open second mark
  std::vector<std::int64_t> run_;     // counted frames of the open run
  std::vector<RunResult> runs_;
  std::optional<CpuSample> loadAtStart_;
};

}  // namespace lumbrix
