#include "platform/cpu_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace lumbrix {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(LUMBRIX_FIXTURES) / "platform";

TEST(CpuLoad, FixtureTrees) {
  const auto s = ProcCpuSampler(kFixtures / "cpu_two_cores").Sample();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cpus, 2);
  EXPECT_EQ(s->totalTicks, 4705u + 150 + 1120 + 1362393 + 327 + 0 + 25 + 0);
  EXPECT_EQ(s->idleTicks, 1362393u + 327);
  EXPECT_EQ(s->ownTicks, 731u + 52);          // the name holds blanks and parentheses
  EXPECT_EQ(s->maxFrequencyKHz, 3'100'000u);  // policy folders are no processors

  const auto plain = ProcCpuSampler(kFixtures / "cpu_no_cpufreq").Sample();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->maxFrequencyKHz, 0u);
  EXPECT_FALSE(ProcCpuSampler(kFixtures / "absent_tree").Sample());
}

// A damaged tree: a FIFO where a clock should be (opening it for reading
// would wait for a writer for ever) and a folder in place of /proc/stat.
TEST(CpuLoad, FilesOfTheWrongKind) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "lumbrix-cpu-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path tree = pattern;
  fs::copy(kFixtures / "cpu_two_cores", tree, fs::copy_options::recursive);
  const fs::path clock = tree / "sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq";
  fs::remove(clock);
  ASSERT_EQ(::mkfifo(clock.c_str(), 0600), 0);
  const auto s = ProcCpuSampler(tree).Sample();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->maxFrequencyKHz, 2'400'000u);  // cpu0's; the FIFO counts as no clock

  fs::remove(tree / "proc/stat");
  fs::create_directory(tree / "proc/stat");
  EXPECT_FALSE(ProcCpuSampler(tree).Sample());
  fs::remove_all(tree);
}

TEST(CpuLoad, MalformedTexts) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case stats[] = {
      {"cpu 1 2 3 4 5 6 7 8\ncpu0 1 2 3 4 5 6 7 8\n", true},
      {"cpu 1 2 3 4\ncpu0 1 2 3 4\n", true},  // old kernels: four fields
      {"cpu 1 2 3\ncpu0 1 2 3\n", false},
      {"cpu 1 x 3 4 5\ncpu0 1 2 3 4 5\n", false},
      {"cpu 1 2 3 4 5\n", false},  // no processor lines
      {"", false},
  };
  for (const Case& c : stats) EXPECT_EQ(ParseProcStat(c.text).has_value(), c.ok) << c.text;
  const Case selves[] = {
      {"1 (a) R 1 1 1 0 -1 0 0 0 0 0 5 6", true},
      {"1 (a) R 1 1 1 0 -1 0 0 0 0 0 5", false},
      {"1 (a) R 1 1 1 0 -1 0 0 0 0 0 5 -6", false},
      {"no parenthesis", false},
  };
  for (const Case& c : selves) EXPECT_EQ(ParseProcessTicks(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(ParseProcessTicks("1 (a) b) R 1 1 1 0 -1 0 0 0 0 0 5 6").value_or(0), 11u);
}

TEST(CpuLoad, ThisMachine) {
  const auto s = ProcCpuSampler().Sample();
  ASSERT_TRUE(s);
  EXPECT_GE(s->cpus, 1);
  EXPECT_GT(s->totalTicks, s->idleTicks);
}

}  // namespace
}  // namespace lumbrix
