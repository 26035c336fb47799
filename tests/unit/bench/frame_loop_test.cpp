/*
 * Tests FrameLoop, the per-frame state machine of a benchmark level, together with BuildScoreText.
 * Time passes only when a scene's DrawFrame advances the fake clock, so each test picks frame
 * lengths per complexity. The loop groups frames into second marks and turns each run's counted
 * frames into an entry such as '64-1000'. It then ramps the complexity and calls the scene's
 * rebuild, progress and level-over hooks, and it stops the worker at the level's end, on a failed
 * run or on Break. The score tests check the weighted score and the run lines built from those
 * entries.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <locale>

#include "bench/frame_loop.h"
#include "bench/score.h"
#include "support/fake_clocks.h"

namespace lumbrix {
namespace {

// A frame takes frameMicros(complexity) on the fake clock.
class FakeScene final : public FrameLoopHooks {
public:
  FakeScene(FakeTime& clock, std::function<std::uint64_t(int)> frameMicros)
      : clock_(clock), frameMicros_(std::move(frameMicros)) {}
  // Must be set before the first frame, because DrawFrame reads the current complexity through it.
  FrameLoop* loop = nullptr;
  std::vector<int> rebuilds;
  // Each entry is the number of rebuilds seen when LevelOver was called, which shows its order
  // relative to the rebuilds.
  std::vector<std::size_t> levelOverAfterRebuilds;
  int progressSteps = 0;
  int draws = 0;
  void DrawFrame(std::uint32_t) override {
    ++draws;
    // The only place the fake clock moves, so frame length depends on complexity alone.
    clock_.Advance(static_cast<std::int64_t>(frameMicros_(loop->Complexity())));
  }
  void Present() override {}
  void RebuildTorus(int complexity) override { rebuilds.push_back(complexity); }
  void AdvanceProgress() override { ++progressSteps; }
  void LevelOver() override { levelOverAfterRebuilds.push_back(rebuilds.size()); }

private:
  FakeTime& clock_;
  std::function<std::uint64_t(int)> frameMicros_;
};

// One frame every 10.01 ms: exactly 100 frames fall into each second mark.
constexpr std::uint64_t kHundredPerMark = 10010;

// Bundles the fake clock, a FrameLoop on it and a FakeScene wired back to that loop; the clock
// starts at 5 s unless told otherwise.
struct LevelRun {
  FakeTime clock;
  FrameLoop loop{clock};
  FakeScene scene;
  explicit LevelRun(std::function<std::uint64_t(int)> frameMicros, std::uint64_t startMicros = 5'000'000)
      : scene(clock, std::move(frameMicros)) {
    scene.loop = &loop;
    clock.micros = startMicros;
  }
  // Chooses the level, then its start complexity, then calls MarkStart, which fixes the time that
  // rotation and marks count from.
  void SetUp(const char* level) {
    loop.BeginSetUp(*FindLevel(level));
    loop.SetComplexity(loop.Level().startComplexity);
    loop.MarkStart();
  }
  // The worker's passes, each with one frame step.
  void Run(long maxSteps = 1'000'000) {
    // maxSteps bounds the loop in case the worker never stops; AdvanceRotation comes before each
    // FrameStep, as in the worker.
    for (long i = 0; i < maxSteps && !loop.WorkerShouldStop(); ++i) {
      loop.AdvanceRotation();
      loop.FrameStep(scene);
    }
  }
  ScoreText Score() const {
    // The final complexity is passed along, so a fail or break marker left there changes the score
    // text.
    return BuildScoreText(loop.RunEntries(), loop.Complexity(), loop.Level().countedRuns);
  }
};

// Polygons are complexity x 1024, so complexity 64 gives 65536.
std::string RunLine(int n, long polygons, const char* fps, int weight) {
  return "\rRun " + std::to_string(n) + ": " + std::to_string(polygons) + " Polygons - " + fps + " FPS/sec. - [" +
         std::to_string(weight) + "%]";
}

TEST(FrameLoop, WholeLevelsAtHundredFramesPerSecond) {
  struct Case { const char* level; const char* score; std::vector<int> runs; std::vector<int> weights; };
  // LOW weights sum to 660, so its score is (10 x 660 + 0.8) / 8 / 10 = 82.51, shown as 82.5; MED.
  // gives (10 x 595 + 0.7) / 7 / 10 = 85.01.
  const Case cases[] = {
      {"LOW", "82.5", {64, 96, 128, 160, 192, 224, 256, 320}, {65, 70, 75, 80, 85, 90, 95, 100}},
      {"MED.", "85.0", {256, 320, 384, 448, 512, 608, 704}, {70, 75, 80, 85, 90, 95, 100}},
      {"HIGH", "82.5", {768, 864, 960, 1056, 1152, 1248, 1344, 1440}, {65, 70, 75, 80, 85, 90, 95, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // At 100 frames per mark, every entry is 700 counted frames x 10 / 7 = 1000, which is shown as
    // 100.0 FPS.
    LevelRun run([](int) { return kHundredPerMark; });
    run.SetUp(c.level);
    run.Run();
    std::vector<std::string> entries;
    std::string details;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      entries.push_back(std::to_string(c.runs[i]) + "-1000");
      details += RunLine(static_cast<int>(i) + 1, c.runs[i] * 1024L, "100.0", c.weights[i]);
    }
    EXPECT_EQ(run.loop.RunEntries(), entries);
    EXPECT_EQ(run.loop.StatusText(), "Yes");
    // One progress step per finished run.
    EXPECT_EQ(run.scene.progressSteps, static_cast<int>(c.runs.size()));
    // Every run end rebuilds, the last one too (its list is never drawn).
    ASSERT_EQ(run.scene.rebuilds.size(), c.runs.size());
    // The last rebuild is one ramp step past the final run's complexity.
    EXPECT_EQ(run.scene.rebuilds.back(), c.runs.back() + RampStep(c.runs.back()));
    // The level's end is announced once, before that last rebuild.
    EXPECT_EQ(run.scene.levelOverAfterRebuilds, std::vector<std::size_t>{c.runs.size() - 1});
    const ScoreText score = run.Score();
    EXPECT_EQ(score.score, c.score);
    EXPECT_EQ(score.details, details + "\r");
  }
}

TEST(FrameLoop, LowLineTexts) {
  LevelRun run([](int) { return kHundredPerMark; });
  run.SetUp("LOW");
  run.Run();
  const std::string details = run.Score().details;
  EXPECT_EQ(details.rfind("\rRun 1: 65536 Polygons - 100.0 FPS/sec. - [65%]\r", 0), 0u);
  EXPECT_NE(details.find("\rRun 8: 327680 Polygons - 100.0 FPS/sec. - [100%]\r"), std::string::npos);
}

TEST(FrameLoop, FailedRunEndsLevelWithFillerLines) {
  // From complexity 128 on, one frame per second mark: 7 counted frames < 10.
  LevelRun run([](int complexity) { return complexity >= 128 ? 1'001'000u : kHundredPerMark; });
  run.SetUp("LOW");
  run.Run();
  // Run 3 saw 7 counted frames, giving the entry 7 x 10 / 7 = 10; that is below the floor of ten
  // counted frames, so the level fails.
  EXPECT_EQ(run.loop.RunEntries(), (std::vector<std::string>{"64-1000", "96-1000", "128-10"}));
  EXPECT_EQ(run.loop.StatusText(), "No!");
  EXPECT_EQ(run.loop.Complexity(), kFailMarker);
  EXPECT_EQ(run.scene.rebuilds, (std::vector<int>{96, 128}));  // no rebuild after the failed run
  EXPECT_EQ(run.scene.levelOverAfterRebuilds, std::vector<std::size_t>{2});
  EXPECT_EQ(run.scene.progressSteps, 2);
  const ScoreText score = run.Score();
  // (10 x 65 + 10 x 70 + 0.1 x 75 + 0.8) / 8 / 10 = 16.97875
  EXPECT_EQ(score.score, "17.0");
  EXPECT_EQ(score.details, RunLine(1, 65536, "100.0", 65) + RunLine(2, 98304, "100.0", 70) +
                               RunLine(3, 131072, "1.0", 75) + "\rRun 4: ?????? Polygons - *<1 FPS/sec." +
                               "\rRun 5: ?????? Polygons - *<1 FPS/sec." + "\rRun 6: ?????? Polygons - *<1 FPS/sec." +
                               "\rRun 7: ?????? Polygons - *<1 FPS/sec." + "\r");
}

TEST(FrameLoop, FrameFloorIsTenCountedFrames) {
  // 10 counted frames pass; the entry shows 10 x 10 / 7 = 14.
  struct Case { int framesInMarks; const char* status; };
  // With nine frames the entry is (90 + 3) / 7 = 13 and the run fails; the + 3 in the expected
  // entry rounds to the nearest whole value.
  for (const Case c : {Case{10, "Yes"}, Case{9, "No!"}}) {
    SCOPED_TRACE(c.framesInMarks);
    FakeTime clock;
    clock.micros = 1'000'000;
    FrameLoop loop(clock);
    int drawn = 0;
    // Marks 3..9 hold one frame each except the first, which holds the rest.
    struct Scene final : FrameLoopHooks {
      FakeTime* clock; int* drawn; int extra;
      void DrawFrame(std::uint32_t) override {
        ++*drawn;
        // Frames 1-2 make the warm-up marks, then `extra` quick frames, then one per mark.
        if (*drawn <= 2 || *drawn > 2 + extra) clock->micros += 1'001'000;
        else clock->micros += 1'000;
      }
      void Present() override {}
      void RebuildTorus(int) override {}
      void AdvanceProgress() override {}
    } scene;
    scene.clock = &clock;
    scene.drawn = &drawn;
    scene.extra = c.framesInMarks - 7;
    // There is no worker loop here: FrameStep is called directly until the first run's entry
    // appears.
    loop.BeginSetUp(*FindLevel("LOW"));
    loop.SetComplexity(64);
    loop.MarkStart();
    while (loop.RunEntries().empty()) loop.FrameStep(scene);
    EXPECT_EQ(loop.StatusText(), std::string(c.status));
    EXPECT_EQ(loop.RunEntries()[0], "64-" + std::to_string((c.framesInMarks * 10 + 3) / 7));
  }
}

TEST(FrameLoop, BreakGivesZeroAndNoLines) {
  LevelRun run([](int) { return kHundredPerMark; });
  run.SetUp("LOW");
  run.Run(2500);  // into the third run
  // Each run takes 900 steps at this frame rate, so 2500 steps have ended two runs.
  ASSERT_EQ(run.loop.RunEntries().size(), 2u);
  run.loop.Break();
  EXPECT_TRUE(run.loop.WorkerShouldStop());
  run.Run();
  EXPECT_TRUE(run.scene.levelOverAfterRebuilds.empty());
  const ScoreText score = run.Score();
  // A break yields '0' without a decimal and no run lines at all, unlike a failed level.
  EXPECT_EQ(score.score, "0");
  EXPECT_EQ(score.details, "");
}

TEST(FrameLoop, BreakAfterWorkerTestNeverReachesRunEnd) {
  for (bool breakFirst : {false, true}) {
    SCOPED_TRACE(breakFirst);
    LevelRun run([](int) { return kHundredPerMark; });
    run.SetUp("LOW");
    run.Run(899);  // the next step closes the first run
    ASSERT_TRUE(run.loop.RunEntries().empty());
    ASSERT_FALSE(run.loop.WorkerShouldStop());
    // Breaking between AdvanceRotation and FrameStep models a break that arrives after the worker
    // tested WorkerShouldStop; the step must then neither draw nor close the run.
    run.loop.AdvanceRotation();
    if (breakFirst) run.loop.Break();
    const int drawsBefore = run.scene.draws;
    run.loop.FrameStep(run.scene);
    if (breakFirst) {
      EXPECT_TRUE(run.loop.RunEntries().empty());
      EXPECT_TRUE(run.scene.rebuilds.empty());
      EXPECT_EQ(run.scene.draws, drawsBefore);
      EXPECT_EQ(run.loop.Complexity(), kBreakMarker);
    } else {
      EXPECT_EQ(run.loop.RunEntries(), std::vector<std::string>{"64-1000"});
      // Without the break, the ramp takes complexity from 64 to 96.
      EXPECT_EQ(run.loop.Complexity(), 96);
    }
  }
}

TEST(FrameLoop, BreakDuringRunEndWinsOverRamp) {
  struct BreakingScene final : FrameLoopHooks {
    FakeTime* clock; FrameLoop* loop; int rebuilds = 0, progress = 0;
    void DrawFrame(std::uint32_t) override { clock->micros += kHundredPerMark; }
    void Present() override {}
    void RebuildTorus(int) override { ++rebuilds; }
    void AdvanceProgress() override { ++progress; }
    // Breaks from inside the run-end hook: the entry is already recorded, but no ramp, rebuild or
    // progress step may follow.
    void RunEnded(int, double, const std::string&) override { loop->Break(); }
  };
  FakeTime clock;
  FrameLoop loop(clock);
  BreakingScene scene;
  scene.clock = &clock;
  scene.loop = &loop;
  loop.BeginSetUp(*FindLevel("LOW"));
  loop.SetComplexity(64);
  loop.MarkStart();
  for (int i = 0; i < 900; ++i) loop.FrameStep(scene);
  EXPECT_EQ(loop.RunEntries(), std::vector<std::string>{"64-1000"});
  EXPECT_EQ(loop.Complexity(), kBreakMarker);
  EXPECT_EQ(scene.rebuilds, 0);
  EXPECT_EQ(scene.progress, 0);
}

TEST(FrameLoop, TickWrapDoesNotStopSecondMarks) {
  // Set-up 3 s before the 32-bit tick count wraps.
  LevelRun run([](int) { return kHundredPerMark; }, (std::uint64_t{1} << 32) * 1000 - 3'000'000);
  run.SetUp("LOW");
  run.Run(900);
  // The 900 steps still end with a normal 1000 entry, so mark counting carries on across the wrap.
  EXPECT_EQ(run.loop.RunEntries(), std::vector<std::string>{"64-1000"});
}

TEST(FrameLoop, RotationAveragesWithElapsedTime) {
  struct Case { std::uint32_t start; std::vector<std::uint32_t> nows; std::vector<std::uint32_t> rotation; };
  // RotationTicks becomes (previous + time since MarkStart) / 2, truncated: 300 / 2 = 150, (150 +
  // 500) / 2 = 325, (325 + 500) / 2 = 412. Across the wrap the elapsed time is 0x200 modulo 2^32,
  // giving 0x100 and then 0x180.
  const Case cases[] = {
      {1000, {1300, 1500, 1500}, {150, 325, 412}},
      {0xFFFFFF00u, {0x100, 0x100}, {0x100, 0x180}},  // across the wrap
  };
  for (const Case& c : cases) {
    FakeTime clock;
    // Case times are in milliseconds, so they are scaled to the fake clock's microseconds.
    clock.micros = std::uint64_t{c.start} * 1000;
    FrameLoop loop(clock);
    loop.BeginSetUp(*FindLevel("LOW"));
    loop.MarkStart();
    for (std::size_t i = 0; i < c.nows.size(); ++i) {
      clock.micros = std::uint64_t{c.nows[i]} * 1000;
      loop.AdvanceRotation();
      EXPECT_EQ(loop.RotationTicks(), c.rotation[i]) << i;
    }
  }
}

TEST(ScoreText, MissingRunsCountAsZeroAndDivisorStays) {
  const ScoreText score = BuildScoreText({"256-1000"}, kFailMarker, 7);
  // (10 x 70 + 0.7) / 7 / 10 = 10.01
  EXPECT_EQ(score.score, "10.0");
  EXPECT_EQ(score.details.rfind("\rRun 1: 262144 Polygons - 100.0 FPS/sec. - [70%]\rRun 2: ??????", 0), 0u);
  // An empty entry list gives only filler lines and a score of 0.0, unlike the plain '0' of a
  // break.
  EXPECT_EQ(BuildScoreText({}, 64, 8).details,
            "\rRun 1: ?????? Polygons - *<1 FPS/sec.\rRun 2: ?????? Polygons - *<1 FPS/sec."
            "\rRun 3: ?????? Polygons - *<1 FPS/sec.\rRun 4: ?????? Polygons - *<1 FPS/sec."
            "\rRun 5: ?????? Polygons - *<1 FPS/sec.\rRun 6: ?????? Polygons - *<1 FPS/sec."
            "\rRun 7: ?????? Polygons - *<1 FPS/sec.\r");
  EXPECT_EQ(BuildScoreText({}, 64, 8).score, "0.0");
}

// The score is the decimal value rounded: a sum that is exactly x.x5 in
// decimal lies a hair below it in binary and must still round up.
TEST(ScoreText, ExactHalvesRoundUp) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    int complexity, countedRuns;
    const char* score;
  };
  // The third case lowers the last entry by one, which takes 1 x 100 / 100 / 8 / 10 = 0.0125 off
  // 85.05, so it rounds down to 85.0.
  const Case cases[] = {
      {"Low, exact 85.05", {"64-2500", "128-1872", "192-1408", "256-1057", "320-793", "384-596", "448-445", "512-333"},
       576, 8, "85.1"},
      {"Med., exact 48.05", {"128-1219", "192-911", "256-687", "320-516", "384-385", "448-289", "512-217"}, 576, 7,
       "48.1"},
      {"below a half", {"64-2500", "128-1872", "192-1408", "256-1057", "320-793", "384-596", "448-445", "512-332"},
       576, 8, "85.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildScoreText(c.entries, c.complexity, c.countedRuns).score, c.score) << c.name;
}

// Comma decimals and dot thousands grouping, installed as the C++ global locale to catch numbers
// formatted through it.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(ScoreText, CommaLocaleStillPrintsPoints) {
  // Both the C++ global locale and the C locale are saved, then restored right after the call and
  // before any expectation, so later tests run under the old settings.
  const std::locale before = std::locale();
  const std::string cBefore = std::setlocale(LC_ALL, nullptr);
  // A missing locale would leave "C" in place and prove nothing.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 missing; LOCPATH="
                                                            << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "");
  ASSERT_EQ(*std::localeconv()->decimal_point, ',');
  std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  // Entries 1234 and 1005 must print as 123.4 and 100.5, with points and no grouping.
  const ScoreText score = BuildScoreText({"64-1234", "96-1005"}, 128, 8);
  std::locale::global(before);
  std::setlocale(LC_ALL, cBefore.c_str());
  // (12.34 x 65 + 10.05 x 70 + 0.8) / 8 / 10 = 18.83
  EXPECT_EQ(score.score, "18.8");
  EXPECT_NE(score.details.find("65536 Polygons - 123.4 FPS/sec."), std::string::npos);
  EXPECT_NE(score.details.find("98304 Polygons - 100.5 FPS/sec."), std::string::npos);
  // No comma anywhere means neither locale's decimal point nor its thousands separator reached the
  // text.
  EXPECT_EQ(score.details.find(','), std::string::npos);
}

}  // namespace
}  // namespace lumbrix
