/*
 * Computes frame-time statistics for a list of frame durations and records those durations per run
 * as a frame observer. FrameStepped times each step against the stopwatch and collects it in the
 * open second. SecondMarked moves a counted second's frames into the open run and drops warm-up
 * ones. RunEnded turns the open run into a RunResult with its statistics. Start must come first:
 * it resets all state and sets the reference time for the first frame.
 */
#include "bench/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace lumbrix {

namespace {

// Frames per second over the slowest ceil(n / divisor) frames of a list
// sorted slowest first.
double LowFps(const std::vector<std::int64_t>& slowestFirst, std::size_t divisor, int& frames) {
  // Rounds up, so any non-empty list gives at least one frame: 250 frames with divisor 100 give
  // (250 + 99) / 100 = 3, and 50 frames give 1.
  const std::size_t count = (slowestFirst.size() + divisor - 1) / divisor;
  frames = static_cast<int>(count);
  double micros = 0;
  for (std::size_t i = 0; i < count; ++i) micros += static_cast<double>(slowestFirst[i]);
  return micros > 0 ? count * 1e6 / micros : 0.0;
}

}  // namespace

FrameStats ComputeFrameStats(std::span<const std::int64_t> frameMicros) {
  FrameStats s;
  if (frameMicros.empty()) return s;
  std::vector<std::int64_t> sorted(frameMicros.begin(), frameMicros.end());
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  const std::size_t n = sorted.size();
  s.frames = static_cast<int>(n);
  double sum = 0;
  for (std::int64_t t : sorted) sum += static_cast<double>(t);
  const double mean = sum / n;
  double squares = 0;
  for (std::int64_t t : sorted) squares += (t - mean) * (t - mean);
  s.meanFps = sum > 0 ? n * 1e6 / sum : 0.0;
  // Descending order leaves the median unchanged: {40000, 30000, 20000, 10000} µs gives (30000 +
  // 20000) / 2 = 25000 µs, or 25 ms.
  s.medianFrameMs = (n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0) / 1000.0;
  s.low1Fps = LowFps(sorted, 100, s.low1Frames);
  s.low01Fps = LowFps(sorted, 1000, s.low01Frames);
  s.longestFrameMs = sorted.front() / 1000.0;
  s.frameTimeCv = mean > 0 ? std::sqrt(squares / n) / mean : 0.0;
  return s;
}

void FrameTimeRecorder::Start() {
  // The first frame is measured from here, so Start must come right before the first frame step.
  last_ = stopwatch_.ElapsedMicroseconds();
  second_.clear();
  run_.clear();
  // Results of an earlier Start are discarded too.
  runs_.clear();
  if (sampler_) loadAtStart_ = sampler_->Sample();
}

void FrameTimeRecorder::FrameStepped() {
  const std::int64_t now = stopwatch_.ElapsedMicroseconds();
  second_.push_back(now - last_);
  last_ = now;
}

void FrameTimeRecorder::SecondMarked(bool counted) {
  // Warm-up seconds are dropped; second_ is emptied either way.
  if (counted) run_.insert(run_.end(), second_.begin(), second_.end());
  second_.clear();
}

void FrameTimeRecorder::RunEnded(int complexity, double countedFrames, const std::string& entry) {
  // Braced initialisers are evaluated left to right, so the statistics read run_ before it is
  // moved into frameMicros.
  RunResult run{complexity, entry, countedFrames, ComputeFrameStats(run_), std::move(run_), std::nullopt};
  if (sampler_) run.loadAtEnd = sampler_->Sample();
  runs_.push_back(std::move(run));
  // A moved-from vector is valid but unspecified; clearing it gives the next run an empty start.
  run_.clear();
}

}  // namespace lumbrix
