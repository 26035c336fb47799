// The main window's side of a benchmark run: Start, Break, level selector.
#include <QComboBox>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>

#include "app/bench_panel.h"
#include "app/main_window.h"
#include "bench/level_run.h"
#include "bench/levels.h"
#include "bench/gl_scene.h"
#include "bench/opengl_romb2.h"
#include "platform/clocks.h"
#include "qtsupport/busy_cursor.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {

// Start hidden, Break live, selector and menus off, hourglass. The controls
// come back on every way out, even when the level's set-up throws.
class TMain::RunningState {
public:
  explicit RunningState(TMain& w) : w_(w) {
    w_.SetMainMenuEnabled(false);
    w_.running_ = true;
  }
  void ShowRunning() {
    w_.Button5->setVisible(false);
    w_.GCSets->setEnabled(false);
    w_.Button6->setEnabled(true);
  }
  void RestoreControls() {
    if (!controlsOff_) return;
    controlsOff_ = false;
    w_.running_ = false;
    w_.SetMainMenuEnabled(true);
    w_.Button5->setVisible(true);
    w_.Button6->setEnabled(false);
    w_.GCSets->setEnabled(true);
  }
  void RestoreCursor() { cursor_.End(); }
  ~RunningState() {
    w_.levelRun_.reset();
    RestoreControls();
    RestoreCursor();
  }
  RunningState(const RunningState&) = delete;
  RunningState& operator=(const RunningState&) = delete;

private:
  TMain& w_;
  bool controlsOff_ = true;
  BusyCursor cursor_;
};

void TMain::Button5Click() {
  if (running_) return;
  std::optional<LevelResult> finished;
  const bool wasBroken = [&] {
    RunningState state(*this);  // 1
    ProgressBar1->setValue(0);
    HPCounter->Start();   // 2
    state.ShowRunning();  // 3
    BreakRequested = false;

    const std::string item = FromQString(GCSets->currentText());
    if (FindLevel(item)) {  // 4
      levelRun_ = std::make_unique<LevelRun>(*this, *benchClock_, &frameStopwatch_, &cpuSampler_);
      if (frameObserver_) levelRun_->AddFrameObserver(frameObserver_);
      finished = levelRun_->Run(item);  // 4.1 to 4.5
      if (finished) {
        SetText(result1, finished->scoreLine);
        ProgressBar1->setValue(ProgressBar1->maximum());  // 4.6
        KeepLastFrame();
      }
      levelRun_.reset();  // 4.7
    }
    state.RestoreControls();                                           // 5
    SetText(Label2, BenchedLine(HPCounter->ElapsedMicroseconds()));    // 6
    SetText(Label1, DisplayedLine(HPCounter->ElapsedMicroseconds()));  // 7: read again
    state.RestoreCursor();                                             // 8
    return BreakRequested;
  }();
  if (wasBroken) Button1->click();  // 9
  // Kept after the timing lines, so the history adds nothing to "Benched in".
  else if (finished && finished->complete) StoreLevelResult(*finished);
}

Tf_opengl_romb2* TMain::BenchForm() const { return levelRun_ ? levelRun_->Form() : nullptr; }

void TMain::Button6Click() {
  if (levelRun_) levelRun_->Break();
  BreakRequested = true;
}

void TMain::GCSetsChange() { Button1->click(); }

// The GL window goes with the form; the panel keeps showing its last picture
// under the run lines until the next reset paints it over.
void TMain::KeepLastFrame() {
  const Tf_opengl_romb2* form = BenchForm();
  if (!form || QCoreApplication::closingDown()) return;
  const QImage& frame = form->KeptFrame();
  if (!frame.isNull()) Panel5->KeepPicture(frame);
}

}  // namespace lumbrix
