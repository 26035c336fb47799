/*
 * Runs one benchmark level end to end. Run makes a new form, connects it to the frame timer and
 * the added observers through one FrameObserverList, and sets up the level. It then starts the
 * timer and blocks in Execute while the worker runs. Afterwards it collects the score, the runs
 * and the canvas facts into a LevelResult. Break may come from any thread: it sets an atomic flag
 * and reaches the live form through an atomic pointer, and Run checks the flag again at each step
 * where a Break could have been lost.
 */
#include "bench/level_run.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/cp1252.h"
#include "base/text.h"
#include "bench/canvas.h"
#include "bench/gl_scene.h"
#include "bench/levels.h"
#include "bench/result_lines.h"
#include "bench/score.h"

namespace lumbrix {

TickClock& LevelTickClock() {
  // A function-local static, set up once and thread-safely; the environment is read only on the
  // first call, and later changes to it are ignored.
  static TickClock& clock = []() -> TickClock& {
    const char* text = std::getenv("LUMBRIX2_TEST_SECOND_MS");
    if (!text || !*text) return SystemTickClock();
    std::uint32_t ms = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, ms);
    // Only plain digits from 1 to 999 count: "250" gives 250 ms seconds, while "0", "1000", "+5"
    // and "12ms" all fall back to the system clock.
    if (error != std::errc() || stop != end || ms < 1 || ms > 999) return SystemTickClock();
    // Static, so the sped-up clock lives as long as the program; it is built only for a valid
    // value.
    static SpedUpTickClock fast(SystemTickClock(), ms);
    return fast;
  }();
  return clock;
}

namespace {
Stopwatch& StopwatchOr(Stopwatch* given, std::unique_ptr<SteadyStopwatch>& own) {
  if (given) return *given;
  // Called from the member initialisers. ownStopwatch_ is declared before recorder_, so it already
  // exists when this assigns it; reordering those members would break this.
  own = std::make_unique<SteadyStopwatch>();
  return *own;
}
}  // namespace

LevelRun::LevelRun(BenchView& view, TickClock& clock, Stopwatch* frameStopwatch, CpuSampler* sampler)
    : view_(view), clock_(clock), recorder_(StopwatchOr(frameStopwatch, ownStopwatch_), sampler),
      observers_{&recorder_} {}

LevelRun::~LevelRun() { FreeForm(); }

void LevelRun::AddFrameObserver(FrameObserver* observer) { observers_.push_back(observer); }

void LevelRun::Break() {
  break_.store(true);
  // The flag is stored first, so a form created later still sees the Break through the checks in
  // Run.
  if (Tf_opengl_romb2* form = live_.load()) form->Break();
}

void LevelRun::FreeForm() {
  // live_ is cleared first, so a Break that comes after this no longer looks up the form that is
  // being destroyed.
  live_.store(nullptr);
  form_.reset();
}

std::optional<LevelResult> LevelRun::Run(std::string_view selectorText, const SetUpDone& setUpDone) {
  const BenchmarkLevel* level = FindLevel(selectorText);
  if (!level) return std::nullopt;
  FreeForm();
  // FrameObserverList copies observers_, so an observer added after this point is only told from
  // the next Run on.
  observerList_ = std::make_unique<FrameObserverList>(observers_);
  form_ = std::make_unique<Tf_opengl_romb2>(view_, clock_);
  form_->SetFrameObserver(observerList_.get());
  live_.store(form_.get());
  form_->SetUpLevel(*level);
  // The set-up puts the start complexity in place: a Break that came during
  // it (the canvas handles events while its window appears) is put back.
  if (break_.load()) form_->Break();
  LevelResult result;
  // With no canvas, for example when the context could not be made, these fields keep their
  // defaults: empty kind and 0 x 0.
  if (const Canvas* canvas = form_->GetCanvas()) {
    result.canvasKind = canvas->Kind();
    result.canvasWidth = canvas->Width();
    result.canvasHeight = canvas->Height();
    result.renderer = GlRenderer();
    result.glVersion = GlVersion();
  }
  // The form stays in place after this early return, so Form() can still be read.
  if (setUpDone && !setUpDone(*form_)) return std::nullopt;
  // One progress step for the set-up, matching a progress maximum of countedRuns + 1.
  view_.SetProgressPosition(view_.ProgressPosition() + 1);
  // Catches a Break that came during setUpDone.
  if (break_.load()) form_->Break();
  // Started just before Execute, which blocks until the worker ends; frames timed during the
  // set-up are discarded.
  recorder_.Start();
  form_->Execute();
  result.level = Cp1252ToUtf8(Trim(level->selectorText));
  result.score = form_->BuildScoreText();
  result.passed = form_->StatusText() == "Yes";
  result.scoreLine = ScoreLine(selectorText, result.score, result.passed);
  result.runs = recorder_.Runs();
  result.loadAtStart = recorder_.LoadAtStart();
  // With 9 seconds per run, 7 seconds count.
  const int countedSeconds = level->secondsPerRun - 2;  // the warm-up marks are not counted
  std::vector<double> frames;
  for (const RunResult& run : result.runs) frames.push_back(run.countedFrames);
  // A Break gives the score "0", and then unroundedScore stays 0.
  if (result.score != "0") result.unroundedScore = UnroundedScore(frames, countedSeconds, level->countedRuns);
  // A failed level counts as complete; a passed one is complete only with one list entry per
  // counted run (8 for LOW).
  result.complete = !result.passed || static_cast<int>(form_->ListBox1().size()) == level->countedRuns;
  return result;
}

}  // namespace lumbrix
