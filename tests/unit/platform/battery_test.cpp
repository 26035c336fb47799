#include "platform/battery.h"

#include <gtest/gtest.h>

namespace lumbrix {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(LUMBRIX_FIXTURES) / "platform";

TEST(Battery, PowerSupplyTrees) {
  struct C {
    const char* tree;
    bool expected;
  };
  const C cases[] = {
      {"power_laptop", true},   // AC adapter and a system battery
      {"power_ups", false},     // a UPS is no battery of this machine
      {"power_mouse", false},   // a wireless mouse's battery is scoped "Device"
      {"power_empty", false},   // a stray file, no supplies
      {"absent_tree", false},   // no power_supply class at all
  };
  for (const C& c : cases) EXPECT_EQ(HasBattery(kFixtures / c.tree), c.expected) << c.tree;
}

TEST(Battery, RealMachineAnswersWithoutError) {
  (void)HasBattery();
  EXPECT_EQ(kBatteryInstanceText, "CmBatt_Inst");
}

}  // namespace
}  // namespace lumbrix
