// Saving a screenshot of the main window after a level: capture from the
// screen, the repaint before it, and the whole save to a file. Needs an X server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "app/bench_panel.h"
#include "app/main_texts.h"
#include "app/main_window.h"
#include "app/screenshot.h"

namespace {

// Set by main only after the window is shown and events are processed; every benchmark
// dereferences it, so it must be set before RunSpecifiedBenchmarks.
QWidget* g_window = nullptr;

// Subclass of TMain whose only change is an empty RefreshSystemSummary, so that step does nothing
// while the benchmarks run.
class QuietMain : public lumbrix::TMain {
public:
  using TMain::TMain;

protected:
  void RefreshSystemSummary() override {}
};

// Busy content, so the encoder has real detail to work through.
QImage BusyFrame(QSize size) {
  // Painted in 4x4 blocks with channels taken modulo 256; for example the block at x=8, y=4 gets
  // red (56+12)=68, green 32 and blue (8+44)=52.
  QImage frame(size, QImage::Format_RGB32);
  QPainter p(&frame);
  for (int y = 0; y < size.height(); y += 4)
    for (int x = 0; x < size.width(); x += 4)
      p.fillRect(x, y, 4, 4, QColor((x * 7 + y * 3) % 256, (x * y) % 256, (x + y * 11) % 256));
  return frame;
}

void BM_CaptureWindow(benchmark::State& state) {
  QImage image;
  for (auto _ : state) {
    // The same QImage is reused on every iteration, so the width and height counters describe the
    // last capture.
    lumbrix::CaptureWindow(image, *g_window);
    // Touching the pixel data keeps the capture from being optimised away.
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["width"] = image.width();
  state.counters["height"] = image.height();
}
BENCHMARK(BM_CaptureWindow)->Unit(benchmark::kMillisecond);

void BM_RefreshForCapture(benchmark::State& state) {
  for (auto _ : state) lumbrix::RefreshForCapture(*g_window);
}
BENCHMARK(BM_RefreshForCapture)->Unit(benchmark::kMillisecond);

// Capture + encode + write through a sibling file, as the "HWBOT" destination does.
void BM_SaveScreenshot(benchmark::State& state) {
  // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/shots-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const auto file = folder / "shot.jpg";
  QImage image;
  for (auto _ : state) {
    lumbrix::CaptureWindow(image, *g_window);
    // Every iteration overwrites the same file, so jpeg_bytes is the size of the last save.
    lumbrix::SaveScreenshotJpeg(&image, file, "HWBOT");
  }
  state.counters["jpeg_bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveScreenshot)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  char pattern[] = "/tmp/shots-settings-XXXXXX";
  const std::filesystem::path settings = mkdtemp(pattern);
  // The window gets a throwaway settings folder, which is removed after the benchmarks.
  QuietMain window(settings);
  window.FormCreate();
  // Fixed result texts and a busy picture give the captured window content like a finished level.
  lumbrix::TMain::SetText(window.Label2, lumbrix::BenchedLine(75123456));
  lumbrix::TMain::SetText(window.Label1, lumbrix::DisplayedLine(75123456));
  lumbrix::TMain::SetText(window.result1, lumbrix::ScoreLine(lumbrix::kLevelItems[0], "66.4", true));
  window.det_res->SetText("64 - 664\r96 - 512\r128 - 388");
  window.Panel5->KeepPicture(BusyFrame(window.Panel5->size()));
  // Waits at most 50 × 20 ms = 1 s for the window to be exposed, handling events between checks;
  // it goes on even if the window never is exposed.
  for (int i = 0; i < 50 && !window.windowHandle()->isExposed(); ++i) {
    QCoreApplication::processEvents();
    usleep(20000);
  }
  // One more pass so paints queued by the exposure are done before the first capture.
  QCoreApplication::processEvents();
  g_window = &window;
  // QApplication has already taken its own options out of argc/argv, so the benchmark library
  // parses only what is left.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(settings);
  return 0;
}
