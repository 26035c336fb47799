#pragma once
// Per-frame observation of a level, for figures beyond the score. All calls
// come on the main thread, inside the frame steps.
#include <string>
#include <vector>

namespace lumbrix {

class FrameObserver {
public:
  virtual ~FrameObserver() = default;
  virtual void FrameStepped() {}
  // A second mark has closed; `counted` when its frames count towards the run (not warm-up).
  virtual void SecondMarked(bool counted) {}
  virtual void RunEnded(int complexity, double countedFrames, const std::string& entry) {}
};

// Tells each of several observers, in the order given.
class FrameObserverList final : public FrameObserver {
public:
  explicit FrameObserverList(std::vector<FrameObserver*> observers) : observers_(std::move(observers)) {}
  void FrameStepped() override {
    for (FrameObserver* o : observers_) o->FrameStepped();
  }
  void SecondMarked(bool counted) override {
    for (FrameObserver* o : observers_) o->SecondMarked(counted);
  }
  void RunEnded(int complexity, double countedFrames, const std::string& entry) override {
    for (FrameObserver* o : observers_) o->RunEnded(complexity, countedFrames, entry);
  }

private:
  std::vector<FrameObserver*> observers_;
};

}  // namespace lumbrix
