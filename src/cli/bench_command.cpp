#include "cli/bench_command.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSize>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/atomic_file.h"
#include "base/output_target.h"
#include "base/text.h"
#include "bench/canvas.h"
#include "bench/level_run.h"
#include "bench/levels.h"
#include "bench/opengl_romb2.h"
#include "bench/result_lines.h"
#include "bench/repeat_stats.h"
#include "bench/result_flags.h"
#include "cli/bench_results.h"
#include "cli/command_line.h"
#include "cli/submit_command.h"
#include "results/result_json.h"
#include "platform/break_signals.h"
#include "platform/cpu_load.h"
#include "platform/priority.h"
#include "platform/clocks.h"
#include "qtsupport/qt_text.h"
#include "results/result_keeper.h"

namespace lumbrix {

namespace {

using Clock = std::chrono::steady_clock;

class HeadlessView final : public BenchView {
public:
  explicit HeadlessView(QSize size) : size_(size) {}
  QWidget* RenderPanel() override { return nullptr; }
  QSize HeadlessSize() const override { return size_; }
  void SetProgressMax(int max) override { max_ = max; }
  int ProgressPosition() const override { return position_; }
  void SetProgressPosition(int position) override { position_ = position; }
  void SetDetailText(const std::string& text) override { details = text; }
  std::string details;

private:
  QSize size_;
  int max_ = 0, position_ = 0;
};

// Progress on stderr while a level runs: one line redrawn in place on a
// terminal; elsewhere (a log, a pipe) one plain line as each run starts and ends.
class Progress final : public FrameObserver {
public:
  Progress(const BenchmarkLevel& level, bool terminal)
      : level_(level), name_(Trim(level.selectorText)), terminal_(terminal), complexity_(level.startComplexity) {}
  ~Progress() override { Finish(); }

  void SetUp() { Show(name_ + ": setting up"); }
  void Started() {
    markTime_ = Clock::now();
    if (!terminal_) Line(RunText());
    else Show(RunText());
  }
  void FrameStepped() override { ++frames_; }
  void SecondMarked(bool) override {
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - markTime_).count();
    if (seconds > 0) fps_ = frames_ / seconds;
    frames_ = 0;
    markTime_ = now;
    ++marks_;
    if (!terminal_) return;
    const std::string rate = RunText() + ", " + FormatFixed(fps_, 1) + " FPS";
    Show(rate + " " + Bar(), rate, RunText());
  }
  void RunEnded(int complexity, double countedFrames, const std::string&) override {
    const double fps = countedFrames / (level_.secondsPerRun - 2);
    if (!terminal_) Line(RunText() + ": " + FormatFixed(fps, 1) + " FPS");
    ++runsDone_;
    marks_ = 0;
    fps_ = -1;
    complexity_ = complexity + RampStep(complexity);
    if (!terminal_ && runsDone_ < level_.countedRuns && complexity_ <= level_.endComplexity) Line(RunText());
  }
  // Clears the line being redrawn: the result that follows says it all.
  void Finish() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

private:
  std::string RunText() const {
    return name_ + ": run " + std::to_string(runsDone_ + 1) + " of " + std::to_string(level_.countedRuns) +
           ", complexity " + std::to_string(complexity_);
  }
  std::string Bar() const {
    constexpr int kWidth = 20;
    const double done = (runsDone_ + static_cast<double>(marks_) / level_.secondsPerRun) / level_.countedRuns;
    const int filled = static_cast<int>(std::lround(std::min(1.0, done) * kWidth));
    return "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
           std::to_string(static_cast<int>(std::min(1.0, done) * 100)) + "%";
  }
  void Line(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
  // The first text that fits the terminal's width, else the shortest cut to it:
  // a line that wraps makes every redraw scroll. The last column stays free,
  // as some terminals wrap on reaching it.
  template <class... Shorter>
  void Show(const std::string& text, const Shorter&... shorter) {
    if (!terminal_) return Line(text);
    std::string line = text;
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
      const std::size_t columns = size.ws_col - 1u;
      ((line = line.size() > columns ? std::string(shorter) : line), ...);
      if (line.size() > columns) line.resize(columns);
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());  // the rest of a longer previous line is cleared
    std::fflush(stderr);
    shown_ = true;
  }

  const BenchmarkLevel& level_;
  std::string name_;
  bool terminal_;
  bool shown_ = false;
  int complexity_;
  int runsDone_ = 0, marks_ = 0;
  long frames_ = 0;
  double fps_ = -1;
  Clock::time_point markTime_;
};

std::string Utf8(const std::string& cp1252) { return ToQString(cp1252).toUtf8().toStdString(); }

// Ctrl+C, a termination, a hang-up and a reader that went away (caught by
// the program's guard) are the Break button: the level stops at the worker's
// next test, also while it is being set up, and the command ends as usual,
// with 128 + signal.
std::atomic<LevelRun*> breakTarget{nullptr};
void BreakLevel() {
  if (LevelRun* run = breakTarget.load()) run->Break();  // lock-free atomic stores
}

// One level as the command ran it: the record and what the output shows beside it.
struct LevelOutput {
  LevelResult result;
  std::vector<std::string> runLines;  // det_res without its empty lines
  std::string benchedLine, displayedLine;
  ResultRecord record;
  int breakSignal = 0;  // the signal that broke the level, or 0
};

enum class ProgressMode { kOff, kLines, kTerminal };

struct BenchOptions {
  const BenchmarkLevel* level = nullptr;
  bool json = false;
  ProgressMode progress = ProgressMode::kLines;
  QSize size{kHeadlessWidth, kHeadlessHeight};
  std::optional<std::filesystem::path> output;
  int repeat = 0;  // 0: once, without a repeat summary
  bool repeatAuto = false;
  QString plotFile;
  std::optional<ShareOptions> share;  // --submit
};

const CommandUsage kUsage{
    QStringLiteral("bench"), QStringLiteral("--level low|med|high [options]"),
    QStringLiteral("Runs one benchmark level on an off-screen canvas and prints the score line, the run lines and "
                   "the timing lines the window shows. Progress goes to stderr.\n\"(*)\" after the score: ") +
        QString::fromLatin1(kFailedLevelNote)};

// Nothing when the level could not run (no OpenGL context); the reason is on stderr.
std::optional<LevelOutput> RunLevel(const BenchmarkLevel& level, const BenchOptions& options) {
  SteadyStopwatch stopwatch;  // the driver's stopwatch: set-up to the freed form
  HeadlessView view(options.size);
  ProcCpuSampler sampler;
  std::optional<Progress> progress;
  if (options.progress != ProgressMode::kOff) progress.emplace(level, options.progress == ProgressMode::kTerminal);
  LevelRun run(view, LevelTickClock(), nullptr, &sampler);
  if (progress) run.AddFrameObserver(&*progress);
  breakTarget = &run;
  BreakSignals::SetAction(BreakLevel);
  if (progress) progress->SetUp();
  bool noContext = false;
  const std::optional<LevelResult> result = run.Run(level.selectorText, [&](Tf_opengl_romb2& form) {
    if (!form.HasContext()) {
      if (progress) progress->Finish();
      std::fprintf(stderr, "lumbrix2-cli bench: no OpenGL context: %s\n", form.ContextError().c_str());
      noContext = true;
      return false;
    }
    if (progress) progress->Started();
    return true;
  });
  run.FreeForm();
  BreakSignals::SetAction(nullptr);
  breakTarget = nullptr;
  if (progress) progress->Finish();
  if (noContext || !result) return std::nullopt;
  LevelOutput outcome;
  outcome.result = *result;
  outcome.breakSignal = BreakSignals::Received();
  outcome.benchedLine = BenchedLine(stopwatch.ElapsedMicroseconds());
  outcome.displayedLine = DisplayedLine(stopwatch.ElapsedMicroseconds());  // read again, as the window does
  for (const std::string& line : SplitLines(view.details))
    if (!line.empty()) outcome.runLines.push_back(line);
  outcome.record = MakeResultRecord(*result, 0.0);  // no display, so no refresh rate to be capped at
  return outcome;
}

// The lines the window shows, in UTF-8, and a note when the canvas is not the reference size.
std::string BenchText(const LevelOutput& outcome) {
  std::string out = Utf8(outcome.result.scoreLine) + "\n";
  for (const std::string& line : outcome.runLines) out += Utf8(line) + "\n";
  out += Utf8(outcome.benchedLine) + "\n" + Utf8(outcome.displayedLine) + "\n";
  const std::string note = CanvasSizeNote(outcome.record.canvas);
  if (!note.empty()) out += "Note: " + note + "; compare it only with results of the same size.\n";
  return out;
}

// "WxH" within what an off-screen framebuffer takes everywhere.
std::optional<QSize> ParseSize(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})[xX]([0-9]{1,5})$"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
  constexpr int kMin = 16, kMax = 8192;
  if (size.width() < kMin || size.height() < kMin || size.width() > kMax || size.height() > kMax) return std::nullopt;
  return size;
}

// The options, or the exit code when the command ends at parsing.
std::variant<BenchOptions, int> ParseBenchOptions(const QStringList& args) {
  QCommandLineParser parser;
  const QCommandLineOption levelOption(QStringLiteral("level"), QStringLiteral("The level to run: low, med or high."),
                                       QStringLiteral("level"));
  const QCommandLineOption jsonOption(QStringLiteral("json"),
                                      QStringLiteral("Prints the result as JSON, with the figures of each run."));
  const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
                                       QStringLiteral("Shows no progress on stderr."));
  const QCommandLineOption outputOption(
      {QStringLiteral("o"), QStringLiteral("output")},
      QStringLiteral("Also writes the result (text or JSON, as printed) to this file, replacing it whole; - is "
                     "standard output."),
      QStringLiteral("file"));
  const QCommandLineOption sizeOption(
      QStringLiteral("size"),
      QStringLiteral("Size of the off-screen canvas in pixels, 16 to 8192 each (default: %1x%2, the reference size; "
                     "results of other sizes compare only among themselves).")
          .arg(kHeadlessWidth)
          .arg(kHeadlessHeight),
      QStringLiteral("WxH"));
  const QCommandLineOption repeatOption(
      QStringLiteral("repeat"),
      QStringLiteral("Runs the level N times (1 to 100) and adds the mean, the standard deviation and a 95 % "
                     "confidence interval of the levels that neither failed nor ran on an unsteady machine; auto "
                     "repeats up to 10 times until the interval's half-width is below 5 % of the mean."),
      QStringLiteral("N|auto"));
  const QCommandLineOption plotOption(QStringLiteral("plot"),
                                      QStringLiteral("Draws the load curve of the (last) level into FILE: frame-time FPS "
                                                     "against triangles drawn per frame with the fitted exponent; PNG, "
                                                     "or SVG when the name ends in .svg; - writes a PNG to standard "
                                                     "output in place of the result."),
                                      QStringLiteral("FILE"));
  const QCommandLineOption submitOption(
      QStringLiteral("submit"),
      QStringLiteral("After the level, shares its result with a results server as 'lumbrix2-cli submit' does; a "
                     "failed share leaves the result printed and kept, and the exit code 1."));
  parser.addOptions({levelOption, jsonOption, quietOption, outputOption, sizeOption, repeatOption, plotOption,
                     submitOption});
  const ShareParserOptions shareOptions;
  shareOptions.AddTo(parser);
  if (const std::optional<int> exit = ParseCommandLine(parser, args, kUsage)) return *exit;
  if (!parser.positionalArguments().isEmpty())
    return UsageError(kUsage, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
  BenchOptions options;
  options.json = parser.isSet(jsonOption);
  if (parser.isSet(repeatOption)) {
    const QString n = parser.value(repeatOption);
    bool number = false;
    options.repeat = n.toInt(&number);
    options.repeatAuto = n == QLatin1String("auto");
    if (!options.repeatAuto && (!number || options.repeat < 1 || options.repeat > 100))
      return UsageError(kUsage, QStringLiteral("--repeat takes a count from 1 to 100 or auto, not '%1'").arg(n));
  }
  options.plotFile = parser.value(plotOption);
  if (parser.isSet(plotOption) && options.plotFile.isEmpty())
    return UsageError(kUsage, QStringLiteral("--plot needs a file name"));
  if (!parser.isSet(levelOption)) return UsageError(kUsage, QStringLiteral("--level is required"));
  // The result line names the level by its selector text, as the window does.
  const QString word = parser.value(levelOption);
  std::string key = UpperCase(word.toStdString());
  if (key == "MED") key = "MED.";
  options.level = FindLevel(key);
  if (!options.level) return UsageError(kUsage, QStringLiteral("unknown level '%1'").arg(word));
  if (parser.isSet(sizeOption)) {
    const std::optional<QSize> size = ParseSize(parser.value(sizeOption));
    if (!size)
      return UsageError(kUsage, QStringLiteral("--size takes WxH, each 16 to 8192, not '%1'").arg(parser.value(sizeOption)));
    options.size = *size;
  }
  if (parser.isSet(outputOption)) {
    if (parser.value(outputOption).isEmpty()) return UsageError(kUsage, QStringLiteral("--output needs a file name"));
    options.output = std::filesystem::path(QFile::encodeName(parser.value(outputOption)).toStdString());
  }
  if (parser.isSet(submitOption)) options.share = shareOptions.Read(parser);
  else if (parser.isSet(shareOptions.server) || parser.isSet(shareOptions.yes))
    return UsageError(kUsage, QStringLiteral("--server and --yes go with --submit"));
  if (parser.isSet(quietOption)) options.progress = ProgressMode::kOff;
  else if (isatty(STDERR_FILENO) && qgetenv("TERM") != "dumb") options.progress = ProgressMode::kTerminal;
  return options;
}

// A level takes minutes: each place its result goes is tried before it starts.
bool TargetsTakeTheResult(const BenchOptions& options) {
  const std::pair<const char*, std::optional<std::filesystem::path>> targets[] = {
      {"--output", options.output},
      {"--plot", options.plotFile.isEmpty() ? std::nullopt
                                            : std::optional(std::filesystem::path(QFile::encodeName(options.plotFile).toStdString()))},
  };
  bool fine = true;
  for (const auto& [option, file] : targets) {
    if (!file) continue;
    const WriteWay way = std::string_view(option) == "--output" ? WriteWay::kReplaceWhole : WriteWay::kInPlace;
    if (const std::optional<std::string> problem = WriteTargetProblem(*file, way)) {
      std::fprintf(stderr, "lumbrix2-cli bench: %s: %s\n", option, problem->c_str());
      fine = false;
    }
  }
  if (const std::optional<std::string> problem = WriteTargetProblem("-", WriteWay::kInPlace)) {
    std::fprintf(stderr, "lumbrix2-cli bench: %s\n", problem->c_str());
    fine = false;
  }
  return fine;
}

}  // namespace

int RunBenchCommand(const QStringList& args) {
  const std::variant<BenchOptions, int> parsed = ParseBenchOptions(args);
  if (const int* exit = std::get_if<int>(&parsed)) return *exit;
  const BenchOptions& options = std::get<BenchOptions>(parsed);
  if (!TargetsTakeTheResult(options)) return 1;
  std::optional<ShareTarget> shareTarget;
  if (options.share && !(shareTarget = PrepareShare(*options.share, "lumbrix2-cli bench"))) return 1;
  // "-" is standard output: the result is printed there anyway, or the picture takes its place.
  const bool toStdout = options.plotFile != QLatin1String("-");
  const std::optional<std::filesystem::path> outputFile =
      options.output == std::filesystem::path("-") ? std::nullopt : options.output;
  const std::string plotFile = toStdout ? options.plotFile.toStdString() : std::string("/dev/stdout");

  const std::vector<MachineFact> machine = ReadMachineFacts();
  const bool repeated = options.repeatAuto || options.repeat > 0;
  constexpr const char* kCommand = "lumbrix2-cli bench";
  // Another program's store takes milliseconds; a lock held longer is waited for a while.
  ResultKeeper::Options keeping;
  keeping.busyTimeoutMs = 10000;
  ResultKeeper keeper(keeping);
  std::vector<RepeatedLevel> levels;  // the finished ones
  std::vector<double> included;       // their unrounded scores that count towards the mean
  std::optional<ResultRecord> last;
  QJsonArray records;
  std::string text;  // everything printed, for --output
  int exitCode = 0;
  for (;;) {
    std::optional<LevelOutput> outcome = RunLevel(*options.level, options);
    if (!outcome) {
      exitCode = 1;
      break;
    }
    ResultRecord& record = outcome->record;
    // The window keeps its menu's word; a command has no menu, only its nice value.
    ResultKeeper::Complete(record, machine, "nice " + std::to_string(CurrentNiceValue()));
    if (!options.json) {  // printed before it is stored: nothing in the history can lose it
      const std::string out = BenchText(*outcome);
      if (toStdout) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
      }
      text += out;
    }
    bool again = false;
    if (!outcome->breakSignal) {  // a broken level is no result, as in the window
      const KeepOutcome kept = keeper.Keep(record);
      record.historyId = kept.id;
      if (!kept.held && !kept.message.empty()) std::fprintf(stderr, "%s: %s\n", kCommand, kept.message.c_str());
      bool unsteady = false;
      for (const ResultFlag& f : record.flags) unsteady = unsteady || f.name == UnsteadyMachineFlag().name;
      levels.push_back({record.historyId, outcome->result.unroundedScore, record.failed, unsteady});
      if (!record.failed && !unsteady) included.push_back(outcome->result.unroundedScore);
      again = options.repeatAuto ? RepeatAgain(included, static_cast<int>(levels.size()))
                                 : static_cast<int>(levels.size()) < options.repeat;
      if (repeated && !again) {
        record.repeat = SummariseRepeat(levels, options.repeatAuto);
        std::string message;
        if (record.historyId && !keeper.StoreRepeat(*record.historyId, *record.repeat, message))
          std::fprintf(stderr, "%s: %s The repeat summary is not in the history.\n", kCommand, message.c_str());
      }
      last = record;
    }
    if (options.json) records.append(RecordToJson(record));
    if (outcome->breakSignal) {
      exitCode = 128 + outcome->breakSignal;
      break;
    }
    if (!again) break;
  }
  // A held result gets one more chance; the level's lines are out already.
  if (keeper.Held() > 0) keeper.Retry();
  if (const std::string lost = keeper.GiveUp(); !lost.empty())
    std::fprintf(stderr, "%s: %s\n", kCommand, lost.c_str());
  if (records.isEmpty() && text.empty()) return 1;

  if (!options.plotFile.isEmpty()) {
    if (!last) std::fprintf(stderr, "lumbrix2-cli bench: no level finished, so there is no load curve\n");
    else if (!WriteLoadCurve(plotFile, *last, kCommand) && exitCode == 0)
      exitCode = 1;
  }
  std::string tail;
  if (options.json) {
    const QJsonDocument doc = repeated ? QJsonDocument(records) : QJsonDocument(records.first().toObject());
    tail = doc.toJson(QJsonDocument::Indented).toStdString();
  } else if (last && last->repeat) {
    for (const std::string& line : RepeatLines(*last->repeat)) tail += line + "\n";
  }
  if (toStdout) {
    std::fwrite(tail.data(), 1, tail.size(), stdout);
    std::fflush(stdout);
  }
  text += tail;
  if (outputFile) {
    std::string error;
    if (!WriteFileAtomically(*outputFile, text, &error)) {
      std::fprintf(stderr, "lumbrix2-cli bench: --output: %s\n", error.c_str());
      return 1;
    }
  }
  // Shared last: the result is printed and kept whatever the server does.
  if (shareTarget && last) {
    const bool stdoutTaken = options.json || !toStdout;  // JSON or a picture there stays whole
    const int shared = ShareRecord(*last, *shareTarget, *options.share, keeper, stdoutTaken ? stderr : stdout, kCommand);
    if (exitCode == 0) exitCode = shared;
  }
  return exitCode;
}

}  // namespace lumbrix
