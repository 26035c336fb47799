#include "platform/cpu_load.h"

#include <gtest/gtest.h>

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
