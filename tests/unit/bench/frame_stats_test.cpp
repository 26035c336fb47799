#include <gtest/gtest.h>

#include <vector>

#include "bench/frame_loop.h"
#include "bench/frame_stats.h"
#include "support/fake_clocks.h"

namespace lumbrix {
namespace {

std::vector<std::int64_t> Repeat(std::vector<std::int64_t> list, int times, std::int64_t micros) {
  list.insert(list.end(), static_cast<std::size_t>(times), micros);
  return list;
}

TEST(FrameStats, HandMadeFrameLists) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> micros;
    FrameStats expected;
  };
  // 1000 frames: 990 of 10 ms, 9 of 20 ms and one of 100 ms, the slow ones in the middle.
  std::vector<std::int64_t> thousand = Repeat(Repeat(Repeat({}, 500, 10000), 9, 20000), 1, 100000);
  thousand = Repeat(thousand, 490, 10000);
  const Case cases[] = {
      {"empty", {}, {}},
      {"one frame", {20000}, {1, 50.0, 20.0, 50.0, 50.0, 20.0, 0.0, 1, 1}},
      {"even count: the median lies between the middle two", {40000, 10000, 30000, 20000},
       {4, 40.0, 25.0, 25.0, 25.0, 40.0, 0.4472136, 1, 1}},
      // mean 10.4 ms, population deviation 3.98 ms; the slowest 1 % is the one 50 ms frame
      {"one hitch in a hundred", Repeat({50000}, 99, 10000), {100, 96.153846, 10.0, 20.0, 20.0, 50.0, 0.3826875, 1, 1}},
      // slowest 1 % = 10 frames (100 + 9 x 20 ms), slowest 0.1 % = the 100 ms frame
      {"a thousand frames", thousand, {1000, 98.231827, 10.0, 35.714286, 10.0, 100.0, 0.2941646, 10, 1}},
      // 201 frames: the slowest 1 % rounds up to three frames
      {"rounds the slowest share up", Repeat({40000, 40000, 20000}, 198, 10000),
       {201, 96.634615, 10.0, 30.0, 25.0, 40.0, 0.2951939, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameStats s = ComputeFrameStats(c.micros);
    EXPECT_EQ(s.frames, c.expected.frames);
    EXPECT_NEAR(s.meanFps, c.expected.meanFps, 1e-4);
    EXPECT_NEAR(s.medianFrameMs, c.expected.medianFrameMs, 1e-9);
    EXPECT_NEAR(s.low1Fps, c.expected.low1Fps, 1e-4);
    EXPECT_NEAR(s.low01Fps, c.expected.low01Fps, 1e-4);
    EXPECT_NEAR(s.longestFrameMs, c.expected.longestFrameMs, 1e-9);
    EXPECT_NEAR(s.frameTimeCv, c.expected.frameTimeCv, 1e-6);
    EXPECT_EQ(s.low1Frames, c.expected.low1Frames);
    EXPECT_EQ(s.low01Frames, c.expected.low01Frames);
  }
}

class CountingSampler final : public CpuSampler {
public:
  int reads = 0;
  std::optional<CpuSample> Sample() override {
    CpuSample s;
    s.totalTicks = static_cast<std::uint64_t>(++reads) * 100;
    return s;
  }
};

// The frame loop's hooks, drawing by moving time: a slow frame right after
// each rebuild (the warm-up must swallow it), then steady frames.
class TimedScene final : public FrameLoopHooks {
public:
  TimedScene(FakeTime& time, FrameTimeRecorder& recorder) : time_(time), recorder_(recorder) {}
  FrameLoop* loop = nullptr;
  void DrawFrame(std::uint32_t) override {
    time_.Advance(afterRebuild_ ? 400'000 : 12'000 + 1'000 * (frame_++ % 5));
    afterRebuild_ = false;
  }
  void Present() override {}
  void RebuildTorus(int) override { afterRebuild_ = true; }
  void AdvanceProgress() override {}
  void FrameStepped() override { recorder_.FrameStepped(); }
  void SecondMarked(bool counted) override { recorder_.SecondMarked(counted); }
  void RunEnded(int complexity, double countedFrames, const std::string& entry) override {
    recorder_.RunEnded(complexity, countedFrames, entry);
  }

private:
  FakeTime& time_;
  FrameTimeRecorder& recorder_;
  bool afterRebuild_ = true;
  int frame_ = 0;
};

TEST(FrameTimeRecorder, KeepsExactlyTheCountedFramesOfEachRun) {
  FakeTime time(7'000'000);
  CountingSampler sampler;
  FrameTimeRecorder recorder(time.stopwatch, &sampler);
  FrameLoop loop(time);
  TimedScene scene(time, recorder);
  loop.BeginSetUp(*FindLevel("LOW"));
  loop.SetComplexity(loop.Level().startComplexity);
  loop.MarkStart();
  recorder.Start();
  while (!loop.WorkerShouldStop()) {
    loop.AdvanceRotation();
    loop.FrameStep(scene);
  }
  ASSERT_EQ(recorder.Runs().size(), 8u);
  EXPECT_EQ(sampler.reads, 9);  // the start and every run end
  ASSERT_TRUE(recorder.LoadAtStart());
  for (std::size_t i = 0; i < recorder.Runs().size(); ++i) {
    const RunResult& run = recorder.Runs()[i];
    SCOPED_TRACE(run.runLineEntry);
    EXPECT_EQ(run.runLineEntry, loop.RunEntries()[i]);
    EXPECT_EQ(static_cast<double>(run.frameMicros.size()), run.countedFrames);
    const FrameStats& s = run.stats;
    EXPECT_EQ(s.frames, static_cast<int>(run.frameMicros.size()));
    EXPECT_LE(s.longestFrameMs, 16.0);  // the 400 ms frame after each rebuild is warm-up
    EXPECT_GE(s.longestFrameMs, 12.0);
    // The measured rate and the run line's agree to within a frame per mark.
    EXPECT_NEAR(s.meanFps, run.countedFrames / 7, run.countedFrames / 7 * 0.02);
    ASSERT_TRUE(run.loadAtEnd);
    EXPECT_EQ(run.loadAtEnd->totalTicks, (i + 2) * 100);
  }
}

TEST(FrameTimeRecorder, ABrokenRunLeavesNoRecord) {
  FakeTime time(7'000'000);
  FrameTimeRecorder recorder(time.stopwatch);
  recorder.Start();
  for (int i = 0; i < 50; ++i) {
    time.Advance(10'000);
    recorder.FrameStepped();
    if (i % 10 == 9) recorder.SecondMarked(i > 20);
  }
  EXPECT_TRUE(recorder.Runs().empty());
  EXPECT_FALSE(recorder.LoadAtStart());
  recorder.RunEnded(64, 20, "64-286");
  ASSERT_EQ(recorder.Runs().size(), 1u);
  EXPECT_EQ(recorder.Runs()[0].frameMicros.size(), 30u);  // three counted marks; the warm-up ones are dropped
}

}  // namespace
}  // namespace lumbrix
