// Saving a screenshot of a main-window-sized window: capture from the screen,
// JPEG encoding, and the whole save to a file. Needs an X server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "app/screenshot.h"

namespace {

QWidget* g_window = nullptr;

// Noise-like content, so the encoder has real detail to work through.
class Picture : public QWidget {
protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int y = 0; y < height(); y += 4)
      for (int x = 0; x < width(); x += 4)
        p.fillRect(x, y, 4, 4, QColor((x * 7 + y * 3) % 256, (x * y) % 256, (x + y * 11) % 256));
  }
};

void BM_CaptureWindow(benchmark::State& state) {
  QImage image;
  for (auto _ : state) {
    lumbrix::CaptureWindow(image, *g_window);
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
  char pattern[] = "/tmp/shots-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const auto file = folder / "shot.jpg";
  QImage image;
  for (auto _ : state) {
    lumbrix::CaptureWindow(image, *g_window);
    lumbrix::SaveScreenshotJpeg(&image, file, "HWBOT");
  }
  state.counters["jpeg_bytes"] = double(std::filesystem::file_size(file));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveScreenshot)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("    Benched in: 00h 01m 15s 123ms 456us")));
  layout->addWidget(new Picture, 1);
  layout->addWidget(new QLabel(QStringLiteral(" Reached graphic (Low) score: 66.4 FPS/sec.")));
  window.setFixedSize(395, 440);
  window.show();
  for (int i = 0; i < 50 && !window.windowHandle()->isExposed(); ++i) {
    QCoreApplication::processEvents();
    usleep(20000);
  }
  QCoreApplication::processEvents();
  g_window = &window;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
