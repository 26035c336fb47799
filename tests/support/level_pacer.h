#pragma once
// Paces a whole level by a fake tick clock so that it takes seconds, not
// minutes: the clock moves on only after each frame.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "bench/opengl_romb2.h"  // FrameObserver
#include "support/fake_clocks.h"

namespace lumbrix {

// The two warm-up marks get one frame each, the seven counted marks 2, 2, 2,
// 1, 1, 1, 1 frames. That is ten counted frames, just on the floor: every run
// passes with "1.4 FPS/sec." after twelve frames. `failing` gives one frame
// per mark: seven counted frames, the first run fails.
class Pacer final : public FrameObserver {
public:
  // The clock's ticks move only when the pacer says so (a FakeTickClock without a step per read).
  explicit Pacer(FakeTickClock& clock, bool failing = false) : clock_(clock), failing_(failing) {}
  std::function<void(int frames)> onFrame;  // frames of the whole level so far
  std::function<void(int complexity)> onRunEnded;

  void FrameStepped() override {
    static constexpr std::uint32_t kStep[12] = {1001, 1001, 501, 501, 501, 501, 501, 501, 1001, 1001, 1001, 1001};
    clock_.Advance(failing_ ? 1001 : kStep[frameInRun_ % 12]);
    ++frameInRun_;
    ++frames_;
    if (onFrame) onFrame(frames_);
  }
  void RunEnded(int complexity, double, const std::string&) override {
    frameInRun_ = 0;
    if (onRunEnded) onRunEnded(complexity);
  }
  int Frames() const { return frames_; }

private:
  FakeTickClock& clock_;
  bool failing_;
  int frameInRun_ = 0;
  int frames_ = 0;
};

}  // namespace lumbrix
