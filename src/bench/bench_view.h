#pragma once
// What the benchmark form needs of the window that shows it. The main window
// implements this; the command-line runner implements it without a window.
// All calls arrive on the main thread. Texts are 8-bit Windows-1252.
#include <QSize>

#include <string>

class QWidget;

namespace lumbrix {

class BenchView {
public:
  virtual ~BenchView() = default;

  // The render panel (Panel5) the picture goes into; nullptr renders on the
  // headless canvas. The form places its own GL window inside this widget for
  // its lifetime and removes it when it is freed.
  virtual QWidget* RenderPanel() = 0;
  // Size of the headless canvas; an invalid size keeps the window's panel size.
  virtual QSize HeadlessSize() const { return QSize(); }

  // ProgressBar1.
  virtual void SetProgressMax(int max) = 0;
  virtual int ProgressPosition() const = 0;
  virtual void SetProgressPosition(int position) = 0;

  // det_res: run lines separated by "\r" (BuildScoreText writes it whole).
  virtual void SetDetailText(const std::string& text) = 0;

  // Lets pending window events through (used while the GL window becomes
  // exposed during set-up). The default does nothing.
  virtual void ProcessEvents() {}
};

}  // namespace lumbrix
