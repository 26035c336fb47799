#include "bench/frame_loop.h"

#include "base/text.h"

namespace lumbrix {

std::string MakeRunEntry(int complexity, double frameSum, int secondsPerRun) {
  return std::to_string(complexity) + "-" + FormatFixed(frameSum * 10.0 / (secondsPerRun - 2), 0);
}

void FrameLoop::BeginSetUp(const BenchmarkLevel& level) {
  lastSecondTick_ = clock_.NowTicks();
  secondCount_ = 0;
  frameSum_ = 0.0;
  level_ = level;
}

void FrameLoop::MarkStart() { startTick_ = clock_.NowTicks(); }

bool FrameLoop::WorkerShouldStop() const {
  const int c = Complexity();
  return c > level_.endComplexity || c == kFailMarker;
}

void FrameLoop::AdvanceRotation() {
  const std::uint32_t previous = rotationTicks_.load(std::memory_order_relaxed);
  const std::uint32_t elapsed = clock_.NowTicks() - startTick_;
  rotationTicks_.store((previous + elapsed) >> 1, std::memory_order_relaxed);
}

void FrameLoop::FrameStep(FrameLoopHooks& hooks) {
  // A Break (or the failure marker) may land after the worker's test: such a
  // step must not draw with, or close a run at, a marker value.
  const int complexity = Complexity();
  if (complexity >= kBreakMarker) return;

  hooks.DrawFrame(RotationTicks());
  ++frameCount_;
  ++totalFrames_;
  hooks.Present();
  hooks.FrameStepped();

  // Unsigned difference: a wrap of the tick count does not stop the marks.
  if (static_cast<std::uint32_t>(clock_.NowTicks() - lastSecondTick_) <= 1000) return;
  ++secondCount_;
  if (secondCount_ > 2) frameSum_ += frameCount_;  // the first two marks are warm-up
  hooks.SecondMarked(secondCount_ > 2);
  lastSecondTick_ = clock_.NowTicks();
  frameCount_ = 0;
  if (secondCount_ != level_.secondsPerRun) return;

  const std::string entry = MakeRunEntry(complexity, frameSum_, level_.secondsPerRun);
  entries_.push_back(entry);
  hooks.RunEnded(complexity, frameSum_, entry);
  const int next = complexity + RampStep(complexity);
  const bool failed = frameSum_ * 10.0 < 100.0;  // fewer than 10 counted frames
  int expected = complexity;
  // A Break that arrived while this step ran wins over the ramp and the failure rule.
  if (!complexity_.compare_exchange_strong(expected, failed ? kFailMarker : next)) return;
  if (failed || next > level_.endComplexity) hooks.LevelOver();
  if (failed) {
    statusText_ = "No!";
    return;
  }
  hooks.RebuildTorus(next);
  secondCount_ = 0;
  frameSum_ = 0.0;
  hooks.AdvanceProgress();
}

}  // namespace lumbrix
