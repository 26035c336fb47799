#include "bench/level_run.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "bench/levels.h"
#include "bench/result_lines.h"

namespace lumbrix {

TickClock& LevelTickClock() {
  static TickClock& clock = []() -> TickClock& {
    const char* text = std::getenv("LUMBRIX2_TEST_SECOND_MS");
    if (!text || !*text) return SystemTickClock();
    std::uint32_t ms = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, ms);
    if (error != std::errc() || stop != end || ms < 1 || ms > 999) return SystemTickClock();
    static SpedUpTickClock fast(SystemTickClock(), ms);
    return fast;
  }();
  return clock;
}

class LevelRun::Figures final : public FrameObserver {
public:
  explicit Figures(LevelRun& run) : run_(run) {}
  void FrameStepped() override {
    if (run_.outer_) run_.outer_->FrameStepped();
  }
  void SecondMarked(bool counted) override {
    if (run_.outer_) run_.outer_->SecondMarked(counted);
  }
  void RunEnded(int complexity, double countedFrames, const std::string& entry) override {
    runs.push_back({complexity, countedFrames, entry});
    if (run_.outer_) run_.outer_->RunEnded(complexity, countedFrames, entry);
  }
  std::vector<RunFigures> runs;

private:
  LevelRun& run_;
};

LevelRun::LevelRun(BenchView& view, TickClock& clock)
    : view_(view), clock_(clock), figures_(std::make_unique<Figures>(*this)) {}

LevelRun::~LevelRun() { FreeForm(); }

void LevelRun::Break() {
  break_.store(true);
  if (Tf_opengl_romb2* form = live_.load()) form->Break();
}

void LevelRun::FreeForm() {
  live_.store(nullptr);
  form_.reset();
}

std::optional<LevelResult> LevelRun::Run(std::string_view selectorText, const SetUpDone& setUpDone) {
  const BenchmarkLevel* level = FindLevel(selectorText);
  if (!level) return std::nullopt;
  FreeForm();
  figures_->runs.clear();
  form_ = std::make_unique<Tf_opengl_romb2>(view_, clock_);
  form_->SetFrameObserver(figures_.get());
  live_.store(form_.get());
  form_->SetUpLevel(*level);
  // The set-up puts the start complexity in place: a Break that came during
  // it (the canvas handles events while its window appears) is put back.
  if (break_.load()) form_->Break();
  if (setUpDone && !setUpDone(*form_)) return std::nullopt;
  view_.SetProgressPosition(view_.ProgressPosition() + 1);
  if (break_.load()) form_->Break();
  form_->Execute();
  LevelResult result;
  result.score = form_->BuildScoreText();
  result.passed = form_->StatusText() == "Yes";
  result.scoreLine = ScoreLine(selectorText, result.score, result.passed);
  result.runs = figures_->runs;
  return result;
}

}  // namespace lumbrix
