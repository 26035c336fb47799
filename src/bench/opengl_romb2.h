#pragma once
// The benchmark form: owns the GL context on the render panel for one level
// run, the scene, the worker that paces the frames, and the run entries.
// Never shown. Everything except the worker loop runs on the main thread.
//
// A level, as the run driver uses it:
//   Tf_opengl_romb2 form(view);          // StatusText "Yes"
//   form.SetUpLevel("    Low");          // or lowClick / medClick / highClick
//   view progress position + 1;
//   form.Execute();                      // worker runs; waits, handling events,
//                                        // until it ends or the application quits
//   std::string score = form.BuildScoreText();   // also writes det_res
//   bool failed = form.StatusText() != "Yes";
//   ... then destroy the form (releases the context, stops the worker).
// Break while Execute waits: form.Break() (complexity 9998).
#include <QImage>
#include <QObject>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_view.h"
#include "bench/bmp_loader.h"
#include "bench/canvas.h"
#include "bench/frame_loop.h"
#include "bench/frame_observer.h"
#include "bench/levels.h"
#include "platform/tick_clock.h"

class QThread;

namespace lumbrix {

// Shows a message box when there is a widget application, else writes to
// stderr; Exit ends the process.
class BoxLoaderMessages final : public LoaderMessages {
public:
  void ShowMessage(const std::string& caption, const std::string& text) override;
  void Exit(int code) override;
};

class Tf_opengl_romb2 : public QObject {
  Q_OBJECT
public:
  // `clock` and `messages` are replaceable for tests; both must outlive the form.
  explicit Tf_opengl_romb2(BenchView& view, TickClock& clock = SystemTickClock(),
                           LoaderMessages* messages = nullptr);
  ~Tf_opengl_romb2() override;  // FormDestroy

  // Level set-up (the hidden buttons low, med, high).
  void lowClick();
  void medClick();
  void highClick();
  // Picks the level by the selector text upper-cased and trimmed; false when none matches.
  bool SetUpLevel(std::string_view selectorText);
  void SetUpLevel(const BenchmarkLevel& level);

  // Starts the worker and waits, handling events, until it has ended or the
  // application is quitting.
  void Execute();
  bool WorkerRunning() const;

  // Score text ("0" after a Break); writes det_res through the view.
  std::string BuildScoreText();
  const std::string& StatusText() const { return loop_.StatusText(); }
  int Complexity() const { return loop_.Complexity(); }
  void SetComplexity(int complexity) { loop_.SetComplexity(complexity); }
  void Break() { loop_.Break(); }
  const std::vector<std::string>& ListBox1() const { return loop_.RunEntries(); }

  // False when no GL context could be had (the run still counts its frames).
  bool HasContext() const { return canvas_ != nullptr; }
  const std::string& ContextError() const { return contextError_; }
  Canvas* GetCanvas() const { return canvas_.get(); }
  QSize Panel1() const { return panel1_; }
  const FrameLoop& Loop() const { return loop_; }
  void SetFrameObserver(FrameObserver* observer) { observer_ = observer; }

  // The last frame drawn, drawn again into the back buffer and read back
  // there (the swap has made the shown one unreadable); null before the
  // first frame or without a context. Costs one frame.
  QImage ReadLastFrame();
  // In the window, the level's last frame as read when the level ended (all
  // runs done, or a run failed); null after a Break or headless.
  const QImage& KeptFrame() const { return keptFrame_; }

  // Scene steps, public for tests and measurements.
  void InitScene();
  void Panel1Resize();
  void BuildTorus(int sides, int rings, float minorRadius, float majorRadius);
  void DrawFrame();
  void FrameStep();
  void acThreadExecute();  // the worker's loop
  unsigned TorusList() const { return torusList_; }
  unsigned TorusTexture() const { return torusTexture_; }

private:
  class Hooks;
  BenchView& view_;
  LoaderMessages* messages_;
  std::unique_ptr<LoaderMessages> ownMessages_;
  FrameLoop loop_;
  std::unique_ptr<Hooks> hooks_;
  std::unique_ptr<Canvas> canvas_;
  std::string contextError_;
  QSize panel1_;
  double majorRadius_ = kMajorRadius;
  unsigned torusList_ = 0;
  unsigned torusTexture_ = 0;
  std::uint32_t drawnRotation_ = 0;
  bool drawn_ = false;
  QImage keptFrame_;
  QThread* worker_ = nullptr;
  std::atomic<bool> destroying_{false};
  FrameObserver* observer_ = nullptr;
};

}  // namespace lumbrix
