// Speed and memory figures of the benchmark engine on this machine's renderer.
//  frames  the real frame loop (worker thread, synchronise call, second marks)
//          against a tight main-thread loop drawing the same list, complexity 64,
//          alternating the two in one run (--window: in a window, needs X)
//  build   BuildTorus at complexity 1440 against the bare vertex generation
//  memory  peak memory while building the High ramp, superseded lists deleted
//          at once against keeping every list (each in its own process)
#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/gl_scene.h"
#include "bench/opengl_romb2.h"
#include "bench/torus.h"
#include "support/fake_bench_view.h"

using namespace lumbrix;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class StopAfter final : public FrameObserver {
public:
  StopAfter(Tf_opengl_romb2& form, double seconds) : form_(form), seconds_(seconds), start_(Clock::now()) {}
  void FrameStepped() override {
    if (SecondsSince(start_) >= seconds_) form_.Break();
  }

private:
  Tf_opengl_romb2& form_;
  double seconds_;
  Clock::time_point start_;
};

double WorkerLoopFps(Tf_opengl_romb2& form, double seconds) {
  form.SetComplexity(64);
  const std::uint64_t before = form.Loop().TotalFrames();
  StopAfter stop(form, seconds);
  form.SetFrameObserver(&stop);
  const auto start = Clock::now();
  form.Execute();
  const double elapsed = SecondsSince(start);
  form.SetFrameObserver(nullptr);
  return static_cast<double>(form.Loop().TotalFrames() - before) / elapsed;
}

// The same frame on the main thread alone, turning the same way as the worker's
// (the fill cost depends on the angle).
double TightLoopFps(Tf_opengl_romb2& form, double seconds, Clock::time_point setUp) {
  long frames = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  std::uint32_t rotation = 0;
  do {
    const auto sinceSetUp = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - setUp).count();
    rotation = (rotation + static_cast<std::uint32_t>(sinceSetUp)) >> 1;
    DrawTorusFrame(form.TorusList(), rotation);
    form.GetCanvas()->Present();
    ++frames;
    elapsed = SecondsSince(start);
  } while (elapsed < seconds);
  return frames / elapsed;
}

int Frames(QWidget* panel) {
  // Short slices in the order W T T W W T T W per form: the fill cost changes
  // with the angle, which both loops pass through alike this way.
  constexpr int kRounds = 6;
  constexpr double kSlice = 0.5;
  const bool workerFirst[8] = {true, false, false, true, true, false, false, true};
  FakeBenchView view;
  view.panel = panel;
  double workerSum = 0, tightSum = 0;
  std::printf("frame loop against tight loop, complexity 64, %s canvas, %d forms x 8 slices of %.1f s\n",
              panel ? "window" : "headless", kRounds, kSlice);
  for (int round = 0; round < kRounds; ++round) {
    // A fresh form per round keeps every slice inside the first run (no run end).
    Tf_opengl_romb2 form(view);
    form.lowClick();
    const auto setUp = Clock::now();
    if (!form.HasContext()) {
      std::fprintf(stderr, "no context: %s\n", form.ContextError().c_str());
      return 1;
    }
    form.DrawFrame();  // the first draw of a list is slow
    form.GetCanvas()->Present();
    double w = 0, t = 0;
    for (bool worker : workerFirst) {
      if (worker) w += WorkerLoopFps(form, kSlice) / 4;
      else t += TightLoopFps(form, kSlice, setUp) / 4;
    }
    std::printf("  form %d: frame loop %7.2f fps, tight loop %7.2f fps, ratio %.3f\n", round + 1, w, t, w / t);
    workerSum += w;
    tightSum += t;
  }
  std::printf("  mean: frame loop %.2f fps, tight loop %.2f fps, ratio %.3f (goal >= 0.99)\n", workerSum / kRounds,
              tightSum / kRounds, workerSum / tightSum);
  return 0;
}

int Build() {
  FakeBenchView view;
  Tf_opengl_romb2 form(view);
  form.lowClick();
  if (!form.HasContext()) return 1;
  const float R = static_cast<float>(kMajorRadius);
  std::printf("torus at complexity 1440 (%ld vertices)\n", 1440L * 1441 * 2);
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    TorusGenerator gen(1440, 1440, kMinorRadius, R);
    std::vector<TorusVertex> poly;
    double check = 0;
    while (gen.NextPolygon(poly)) check += poly[poly.size() / 2].x;
    const double bare = SecondsSince(start);
    start = Clock::now();
    form.BuildTorus(1440, 1440, kMinorRadius, R);
    const double list = SecondsSince(start);
    std::printf("  bare generation %7.1f ms, display list build %7.1f ms, list share %.0f %% (check %.1f)\n",
                bare * 1e3, list * 1e3, 100.0 * (list - bare) / list, check);
  }
  return 0;
}

long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// In a child process: the set-up, then the High ramp's nine builds.
long RampPeak(bool keepAll, long* afterSetUp) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    FakeBenchView view;
    long result[2] = {-1, -1};
    {
      Tf_opengl_romb2 form(view);
      form.lowClick();
      if (form.HasContext()) {
        result[0] = PeakKb();
        const float R = static_cast<float>(kMajorRadius);
        std::vector<unsigned> kept;
        for (int c = 768; c <= 1536; c += 96) {
          if (keepAll) kept.push_back(BuildTorusList(c, c, kMinorRadius, R, form.TorusTexture()));
          else form.BuildTorus(c, c, kMinorRadius, R);
        }
        result[1] = PeakKb();
      }
    }
    if (write(fds[1], result, sizeof result) != sizeof result) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  long result[2] = {-1, -1};
  if (read(fds[0], result, sizeof result) != sizeof result) result[1] = -1;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  *afterSetUp = result[0];
  return result[1];
}

int Memory() {
  std::printf("peak memory building the High ramp 768 ... 1536 (nine lists, no drawing)\n");
  for (bool keepAll : {false, true}) {
    long setUp = 0;
    const long peak = RampPeak(keepAll, &setUp);
    std::printf("  %-36s peak %7.1f MB (after set-up %6.1f MB, ramp adds %7.1f MB)\n",
                keepAll ? "keeping every list:" : "superseded list deleted at once:", peak / 1024.0, setUp / 1024.0,
                (peak - setUp) / 1024.0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = "all";
  bool window = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0) window = true;
    else what = argv[i];
  }
  // Memory first: its children must fork before any thread or context exists.
  int rc = 0;
  if (what == "memory" || what == "all") rc |= Memory();
  std::unique_ptr<QCoreApplication> app;
  QWidget* panel = nullptr;
  std::unique_ptr<QWidget> host;
  if (window) {
    app = std::make_unique<QApplication>(argc, argv);
    host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    panel = new QWidget;
    panel->setFixedSize(371, 224);
    layout->addWidget(panel);
    host->show();
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  if (what == "build" || what == "all") rc |= Build();
  if (what == "frames" || what == "all") rc |= Frames(panel);
  return rc;
}
