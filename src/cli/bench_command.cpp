#include "cli/bench_command.h"

#include <QCommandLineParser>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/text.h"
#include "bench/gl_scene.h"
#include "bench/level_run.h"
#include "bench/levels.h"
#include "bench/opengl_romb2.h"
#include "bench/result_lines.h"
#include "cli/command_line.h"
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

// One level as the command ran it: the result and what the output shows beside it.
struct LevelOutcome {
  LevelResult result;
  std::vector<std::string> runLines;  // det_res without its empty lines
  std::string benchedLine, displayedLine;
  std::string renderer, version;
  int width = 0, height = 0;
  int countedMarks = 0;                          // the seconds of a run that count
  std::vector<std::vector<std::int64_t>> frameMicros;  // frame times of each run
  bool broken = false;                           // ended by a break signal
};

struct BenchOptions {
  const BenchmarkLevel* level = nullptr;
  bool json = false;
};

const CommandUsage kUsage{
    QStringLiteral("bench"), QStringLiteral("--level low|med|high [options]"),
    QStringLiteral("Runs one benchmark level on an off-screen canvas and prints the score line, the run lines and "
                   "the timing lines the window shows.")};

// Nothing when the level could not run (no OpenGL context); the reason is on stderr.
std::optional<LevelOutcome> RunLevel(const BenchmarkLevel& level) {
  struct sigaction action {}, previous[std::size(kBreakSignals)] {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) sigaction(kBreakSignals[i], &action, &previous[i]);

  SteadyStopwatch stopwatch;  // the driver's stopwatch: set-up to the freed form
  HeadlessView view;
  FrameTimes times;
  LevelOutcome outcome;
  outcome.countedMarks = level.secondsPerRun - 2;  // the warm-up marks are not counted
  LevelRun run(view);
  run.SetFrameObserver(&times);
  breakTarget = &run;
  if (breakSeen) run.Break();
  bool noContext = false;
  const std::optional<LevelResult> result = run.Run(level.selectorText, [&](Tf_opengl_romb2& form) {
    if (!form.HasContext()) {
      std::fprintf(stderr, "lumbrix2-cli bench: no OpenGL context: %s\n", form.ContextError().c_str());
      noContext = true;
      return false;
    }
    outcome.renderer = GlRenderer();
    outcome.version = GlVersion();
    outcome.width = form.Panel1().width();
    outcome.height = form.Panel1().height();
    times.Start();
    return true;
  });
  run.FreeForm();
  breakTarget = nullptr;
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) sigaction(kBreakSignals[i], &previous[i], nullptr);
  if (noContext || !result) return std::nullopt;
  outcome.result = *result;
  outcome.broken = breakSeen != 0;
  outcome.benchedLine = BenchedLine(stopwatch.ElapsedMicroseconds());
  outcome.displayedLine = DisplayedLine(stopwatch.ElapsedMicroseconds());  // read again, as the window does
  for (const std::string& line : SplitLines(view.details))
    if (!line.empty()) outcome.runLines.push_back(line);
  outcome.frameMicros = std::move(times.runs);
  return outcome;
}

// The lines the window shows, in UTF-8.
std::string BenchText(const LevelOutcome& outcome) {
  std::string out = Utf8(outcome.result.scoreLine) + "\n";
  for (const std::string& line : outcome.runLines) out += Utf8(line) + "\n";
  return out + Utf8(outcome.benchedLine) + "\n" + Utf8(outcome.displayedLine) + "\n";
}

std::string BenchJson(const LevelOutcome& outcome) {
  const LevelResult& result = outcome.result;
  std::string out = "{\n";
  out += "  \"score_line\": " + Json(result.scoreLine) + ",\n  \"run_lines\": [";
  for (std::size_t i = 0; i < outcome.runLines.size(); ++i) out += (i ? ", " : "") + Json(outcome.runLines[i]);
  out += "],\n  \"benched_line\": " + Json(outcome.benchedLine) + ",\n  \"displayed_line\": " +
         Json(outcome.displayedLine) + ",\n";
  out += "  \"renderer\": " + Json(outcome.renderer) + ",\n  \"version\": " + Json(outcome.version) + ",\n";
  out += "  \"canvas\": {\"kind\": \"headless\", \"width\": " + std::to_string(outcome.width) +
         ", \"height\": " + std::to_string(outcome.height) + "},\n  \"runs\": [";
  for (std::size_t i = 0; i < result.runs.size(); ++i) {
    const RunFigures& run = result.runs[i];
    static const std::vector<std::int64_t> none;
    const std::vector<std::int64_t>& frameMicros = i < outcome.frameMicros.size() ? outcome.frameMicros[i] : none;
    out += i ? ",\n    " : "\n    ";
    out += "{\"complexity\": " + std::to_string(run.complexity) +
           ", \"counted_frames\": " + FormatFixed(run.countedFrames, 0) +
           ", \"fps\": " + FormatFixed(run.countedFrames / outcome.countedMarks, 3) + ", \"entry\": " + Json(run.entry) +
           ", \"frame_ms\": [";
    for (std::size_t k = 0; k < frameMicros.size(); ++k)
      out += (k ? ", " : "") + FormatFixed(frameMicros[k] / 1000.0, 3);
    out += "]}";
  }
  out += result.runs.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

// The options, or the exit code when the command ends at parsing.
std::variant<BenchOptions, int> ParseBenchOptions(const QStringList& args) {
  QCommandLineParser parser;
  const QCommandLineOption levelOption(QStringLiteral("level"), QStringLiteral("The level to run: low, med or high."),
                                       QStringLiteral("level"));
  const QCommandLineOption jsonOption(QStringLiteral("json"),
                                      QStringLiteral("Prints the result as JSON, with the figures of each run."));
  parser.addOptions({levelOption, jsonOption});
  if (const std::optional<int> exit = ParseCommandLine(parser, args, kUsage)) return *exit;
  if (!parser.positionalArguments().isEmpty())
    return UsageError(kUsage, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
  BenchOptions options;
  options.json = parser.isSet(jsonOption);
  if (!parser.isSet(levelOption)) return UsageError(kUsage, QStringLiteral("--level is required"));
  // The result line names the level by its selector text, as the window does.
  const QString word = parser.value(levelOption);
  std::string key = UpperCase(word.toStdString());
  if (key == "MED") key = "MED.";
  options.level = FindLevel(key);
  if (!options.level) return UsageError(kUsage, QStringLiteral("unknown level '%1'").arg(word));
  return options;
}

}  // namespace

int RunBenchCommand(const QStringList& args) {
  const std::variant<BenchOptions, int> parsed = ParseBenchOptions(args);
  if (const int* exit = std::get_if<int>(&parsed)) return *exit;
  const BenchOptions& options = std::get<BenchOptions>(parsed);
  const std::optional<LevelOutcome> outcome = RunLevel(*options.level);
  if (!outcome) return 1;
  const std::string out = options.json ? BenchJson(*outcome) : BenchText(*outcome);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return outcome->broken ? 128 + breakSeen : 0;
}

}  // namespace lumbrix
