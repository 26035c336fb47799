#pragma once
// A BenchView without a window: it keeps what the benchmark form tells it.
#include <functional>
#include <string>

#include "bench/bench_view.h"

namespace lumbrix {

class FakeBenchView final : public BenchView {
public:
  QWidget* panel = nullptr;             // nullptr: the off-screen canvas
  std::function<void()> onProgressMax;  // runs inside the level's set-up
  int progressMax = -1, progress = 0;
  std::string details = "untouched";

  QWidget* RenderPanel() override { return panel; }
  void SetProgressMax(int max) override {
    progressMax = max;
    if (onProgressMax) onProgressMax();
  }
  int ProgressPosition() const override { return progress; }
  void SetProgressPosition(int position) override { progress = position; }
  void SetDetailText(const std::string& text) override { details = text; }
};

}  // namespace lumbrix
