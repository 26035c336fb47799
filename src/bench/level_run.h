#pragma once
// The one level session the window and lumbrix2-cli share: a benchmark form
// for the level, its set-up, progress + 1, the worker's run with every frame
// timed, the score text and the score line, and what the canvas was. The
// callers keep their own steps around it (busy state, progress line,
// signals, timing lines).
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_view.h"
#include "bench/level_result.h"
#include "bench/opengl_romb2.h"
#include "platform/clocks.h"
#include "platform/cpu_load.h"
#include "platform/tick_clock.h"

namespace lumbrix {


// The clock levels pace themselves by: the system's. For tests only,
// LUMBRIX2_TEST_SECOND_MS=N (1 to 999) makes each timed second of a run N ms
// long, so a whole level takes a fraction of its time with the same runs and
// lines; the frame rates it shows are then per such second. Any other value
// is ignored.
TickClock& LevelTickClock();

class LevelRun {
public:
  // `view`, `clock` and, when given, `frameStopwatch` and `sampler` must outlive
  // the run. Without a stopwatch the frames are timed by a steady one.
  explicit LevelRun(BenchView& view, TickClock& clock = LevelTickClock(), Stopwatch* frameStopwatch = nullptr,
                    CpuSampler* sampler = nullptr);
  ~LevelRun();  // frees the form
  LevelRun(const LevelRun&) = delete;
  LevelRun& operator=(const LevelRun&) = delete;

  // From the main thread, another thread or a signal handler (lock-free
  // stores only): the level stops at the worker's next test, also when the
  // Break comes before or during the set-up.
  void Break();
  bool BreakRequested() const { return break_.load(); }

  // Told of every frame step and run end after the frame timer, in the order
  // added; each must outlive the run.
  void AddFrameObserver(FrameObserver* observer);

  // Runs after the set-up, before the worker starts; false ends the run there.
  using SetUpDone = std::function<bool(Tf_opengl_romb2& form)>;
  // The level picked by the selector text (upper-cased and trimmed); nothing
  // when no level matches or `setUpDone` said no. The form stays until
  // FreeForm or the end of this object, so its last picture can be read.
  std::optional<LevelResult> Run(std::string_view selectorText, const SetUpDone& setUpDone = {});

  // The level's form; nullptr before Run and after FreeForm.
  Tf_opengl_romb2* Form() const { return form_.get(); }
  // Releases the rendering context and stops a worker that still runs.
  void FreeForm();

private:
  BenchView& view_;
  TickClock& clock_;
  std::unique_ptr<SteadyStopwatch> ownStopwatch_;
  FrameTimeRecorder recorder_;
  std::vector<FrameObserver*> observers_;
  std::unique_ptr<FrameObserverList> observerList_;
  std::unique_ptr<Tf_opengl_romb2> form_;
  std::atomic<Tf_opengl_romb2*> live_{nullptr};
  std::atomic<bool> break_{false};
};

}  // namespace lumbrix
