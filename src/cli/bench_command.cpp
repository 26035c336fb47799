#include "cli/bench_command.h"

#include <QCoreApplication>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "bench/gl_scene.h"
#include "bench/level_run.h"
#include "bench/levels.h"
#include "bench/opengl_romb2.h"
#include "bench/result_lines.h"
#include "platform/clocks.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {

namespace {

using Clock = std::chrono::steady_clock;

class HeadlessView final : public BenchView {
public:
  QWidget* RenderPanel() override { return nullptr; }
  void SetProgressMax(int max) override { max_ = max; }
  int ProgressPosition() const override { return position_; }
  void SetProgressPosition(int position) override { position_ = position; }
  void SetDetailText(const std::string& text) override { details = text; }
  std::string details;

private:
  int max_ = 0, position_ = 0;
};

class FrameTimes final : public FrameObserver {
public:
  void Start() { last_ = Clock::now(); }
  void FrameStepped() override {
    const auto now = Clock::now();
    current_.push_back(std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count());
    last_ = now;
  }
  void RunEnded(int, double, const std::string&) override {
    runs.push_back(std::move(current_));
    current_.clear();
  }
  std::vector<std::vector<std::int64_t>> runs;  // frame times of each run

private:
  Clock::time_point last_;
  std::vector<std::int64_t> current_;
};

std::string Utf8(const std::string& cp1252) { return ToQString(cp1252).toUtf8().toStdString(); }

std::string Json(const std::string& cp1252) {
  std::string out = "\"";
  for (unsigned char ch : Utf8(cp1252)) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

// Ctrl+C, a termination and a hang-up are the Break button: the level stops
// at the worker's next test, also while it is being set up, and the command
// ends as usual, with 128 + signal.
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<LevelRun*> breakTarget{nullptr};
volatile std::sig_atomic_t breakSeen = 0;
extern "C" void OnInterrupt(int signal) {
  breakSeen = signal;
  if (LevelRun* run = breakTarget.load()) run->Break();  // lock-free atomic stores
}

int Usage() {
  std::fprintf(stderr, "usage: lumbrix2-cli bench --level low|med|high [--json]\n");
  return 2;
}

}  // namespace

int RunBenchCommand(int argc, char** argv) {
  std::string levelArg;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) json = true;
    else if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) levelArg = argv[++i];
    else return Usage();
  }
  // The result line names the level by its selector text, as the window does.
  std::string key = UpperCase(levelArg);
  if (key == "MED") key = "MED.";
  const BenchmarkLevel* level = key.empty() ? nullptr : FindLevel(key);
  if (!level) return Usage();

  struct sigaction action {}, previous[std::size(kBreakSignals)] {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) sigaction(kBreakSignals[i], &action, &previous[i]);

  std::unique_ptr<QCoreApplication> app;
  static int appArgc = 1;
  static char appName[] = "lumbrix2-cli";
  static char* appArgv[] = {appName, nullptr};
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(appArgc, appArgv);

  SteadyStopwatch stopwatch;  // the driver's stopwatch: set-up to the freed form
  HeadlessView view;
  FrameTimes times;
  std::string renderer, version;
  int width = 0, height = 0, countedMarks = level->secondsPerRun - 2;  // the warm-up marks are not counted
  LevelRun run(view);
  run.SetFrameObserver(&times);
  breakTarget = &run;
  if (breakSeen) run.Break();
  bool noContext = false;
  const std::optional<LevelResult> result = run.Run(level->selectorText, [&](Tf_opengl_romb2& form) {
    if (!form.HasContext()) {
      std::fprintf(stderr, "lumbrix2-cli bench: no OpenGL context: %s\n", form.ContextError().c_str());
      noContext = true;
      return false;
    }
    renderer = GlRenderer();
    version = GlVersion();
    width = form.Panel1().width();
    height = form.Panel1().height();
    times.Start();
    return true;
  });
  run.FreeForm();
  breakTarget = nullptr;
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) sigaction(kBreakSignals[i], &previous[i], nullptr);
  if (noContext || !result) return 1;
  const std::string& scoreLine = result->scoreLine;
  const int exitCode = breakSeen ? 128 + breakSeen : 0;
  const std::string benched = BenchedLine(stopwatch.ElapsedMicroseconds());
  const std::string displayed = DisplayedLine(stopwatch.ElapsedMicroseconds());  // read again, as the window does

  std::vector<std::string> runLines;
  for (const std::string& line : SplitLines(view.details))
    if (!line.empty()) runLines.push_back(line);

  if (!json) {
    std::printf("%s\n", Utf8(scoreLine).c_str());
    for (const std::string& line : runLines) std::printf("%s\n", Utf8(line).c_str());
    std::printf("%s\n%s\n", Utf8(benched).c_str(), Utf8(displayed).c_str());
    return exitCode;
  }
  std::string out = "{\n";
  out += "  \"score_line\": " + Json(scoreLine) + ",\n  \"run_lines\": [";
  for (std::size_t i = 0; i < runLines.size(); ++i) out += (i ? ", " : "") + Json(runLines[i]);
  out += "],\n  \"benched_line\": " + Json(benched) + ",\n  \"displayed_line\": " + Json(displayed) + ",\n";
  out += "  \"renderer\": " + Json(renderer) + ",\n  \"version\": " + Json(version) + ",\n";
  out += "  \"canvas\": {\"kind\": \"headless\", \"width\": " + std::to_string(width) +
         ", \"height\": " + std::to_string(height) + "},\n  \"runs\": [";
  for (std::size_t i = 0; i < result->runs.size(); ++i) {
    const RunFigures& run = result->runs[i];
    static const std::vector<std::int64_t> none;
    const std::vector<std::int64_t>& frameMicros = i < times.runs.size() ? times.runs[i] : none;
    out += i ? ",\n    " : "\n    ";
    out += "{\"complexity\": " + std::to_string(run.complexity) +
           ", \"counted_frames\": " + FormatFixed(run.countedFrames, 0) +
           ", \"fps\": " + FormatFixed(run.countedFrames / countedMarks, 3) + ", \"entry\": " + Json(run.entry) +
           ", \"frame_ms\": [";
    for (std::size_t k = 0; k < frameMicros.size(); ++k)
      out += (k ? ", " : "") + FormatFixed(frameMicros[k] / 1000.0, 3);
    out += "]}";
  }
  out += result->runs.empty() ? "]\n}\n" : "\n  ]\n}\n";
  std::fputs(out.c_str(), stdout);
    return exitCode;
}

}  // namespace lumbrix
