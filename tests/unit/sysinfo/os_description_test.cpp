/*
 * Checks the OS naming pieces and the Linux machine facts. CleanWindowsVersionName shortens a
 * product text, and BuildOsDescription joins the name, service pack, bitness and system kind,
 * raising when bitness cannot be told. The FactsTree tests point LinuxSystemFacts at a temporary
 * root and write only the files a fact reads, then check the answer before and after each write.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fake_facts.h"
#include "sysinfo/os_description.h"

namespace lumbrix {
namespace {

TEST(CleanWindowsVersionName, ShortensProductTexts) {
  // Clean-up drops the vendor prefix, "Edition", architecture tags, bracketed notes, "v" and
  // commas. It turns "Windows" into "Win" unless "Windows" would be the whole name, and trims the
  // trailing blank.
  const std::pair<const char*, const char*> cases[] = {
      {"Windows 7 Ultimate Edition x64 ", "Win 7 Ultimate"},
      {"Microsoft Windows XP Professional ", "Win XP Professional"},
      {"Microsoft Windows XP Professional x64 Edition ", "Win XP Professional"},
      {"Windows Vista Home Premium Edition x86 (Beta 2) ", "Win Vista Home Premium"},
      {"Microsoft Windows NT Server 4.0, Enterprise Edition ", "Win NT Server 4.0 Enterprise"},
      {"Microsoft Windows Server 2008 R2", "Win Server 2008 R2"},
      {"Windows 7 Ultimate Edition x86 (pre M1) ", "Win 7 Ultimate"},
      {"Microsoft Windows", "Windows"},
      {"MS Windows v 5.1 x32 ", "Win 5.1"},
      {"Debian GNU/Linux 12 (bookworm) ", "Debian GNU/Linux 12"},
      {"", ""},
  };
  for (const auto& [product, cleaned] : cases) EXPECT_EQ(CleanWindowsVersionName(product), cleaned) << product;
}

TEST(BuildOsDescription, JoinsNameServicePackBitnessAndKind) {
  struct Case {
    const char* product;
    int servicePack;
    bool is64;
    const char* kind;
    const char* expected;
  };
  // Format: cleaned name, " , SP" and the number, " , 32bit" or " , 64bit", " , " and the kind
  // followed by " system".
  const Case cases[] = {
      {"Windows 7 Ultimate Edition x64 ", 1, true, "Desktop", "Win 7 Ultimate , SP1 , 64bit , Desktop system"},
      {"Microsoft Windows XP Professional ", 0, false, "Portable",
       "Win XP Professional , SP0 , 32bit , Portable system"},
      // Only the leading blank goes: the text starts with the comma.
      {"", 1, true, "Desktop", ", SP1 , 64bit , Desktop system"},
      {"Debian GNU/Linux 12 (bookworm) ", 0, true, "**", "Debian GNU/Linux 12 , SP0 , 64bit , ** system"},
      // "x64" at the very end survives the name's clean-up but not the description's.
      {"Windows Server 2008 R2 x64", 2, true, "Desktop", "Win Server 2008 R2 , SP2 , 64bit , Desktop system"},
  };
  for (const auto& c : cases) {
    test::FakeFacts facts;
    facts.product = c.product;
    facts.servicePack = c.servicePack;
    facts.is64 = c.is64;
    EXPECT_EQ(BuildOsDescription(facts, c.kind), c.expected) << c.product;
  }
}

// Both the description and IsWow64 raise std::runtime_error when the facts cannot tell bitness.
TEST(BuildOsDescription, UnknownBitnessRaises) {
  test::FakeFacts facts;
  facts.bitnessFails = true;
  EXPECT_THROW(BuildOsDescription(facts, "Desktop"), std::runtime_error);
  EXPECT_THROW(IsWow64(facts), std::runtime_error);
}

// A fake root with the files the facts read.
class FactsTree : public ::testing::Test {
protected:
  void SetUp() override {
    // The random seed and test name make the root unique per run and per test; any leftover from
    // an earlier run is removed before it is created again.
    root_ = std::filesystem::temp_directory_path() /
            ("lumbrix-facts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((root_ / rel).parent_path());
    // Creates the parent directories first, so any relative path under the root can be written.
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  std::filesystem::path root_;
};

// Only a power supply whose type file reads Battery counts; a mains supply alone does not.
TEST_F(FactsTree, BatteryOnlyForPowerSupplyOfTypeBattery) {
  LinuxSystemFacts facts(root_);
  EXPECT_FALSE(facts.HasBattery());
  Write("sys/class/power_supply/AC/type", "Mains\n");
  EXPECT_FALSE(facts.HasBattery());
  Write("sys/class/power_supply/BAT0/type", "Battery\n");
  EXPECT_TRUE(facts.HasBattery());
}

// etc/os-release is preferred over usr/lib/os-release. PRETTY_NAME loses its quotes and gains a
// trailing blank, and with no file the text is empty.
TEST_F(FactsTree, ProductTextFromOsRelease) {
  LinuxSystemFacts facts(root_);
  EXPECT_EQ(facts.OsProductText(), "");
  Write("usr/lib/os-release", "PRETTY_NAME=\"Fallback 1\"\n");
  EXPECT_EQ(facts.OsProductText(), "Fallback 1 ");
  Write("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  EXPECT_EQ(facts.OsProductText(), "Debian GNU/Linux 12 (bookworm) ");
  EXPECT_EQ(facts.ServicePack(), 0);
}

// Reads DRIVER= from the first card's uevent, then that module's version file; both must exist for
// "name version".
TEST_F(FactsTree, DriverOfTheFirstDrmCard) {
  LinuxSystemFacts facts(root_);
  EXPECT_EQ(facts.DisplayDriverVersion(), "");
  Write("sys/class/drm/card0/device/uevent", "DRIVER=exdrm\nPCI_ID=1234:5678\n");
  EXPECT_EQ(facts.DisplayDriverVersion(), "") << "a module that is not loaded names no version";
  Write("sys/module/exdrm/version", "2.5.1\n");
  EXPECT_EQ(facts.DisplayDriverVersion(), "exdrm 2.5.1");
}

}  // namespace
}  // namespace lumbrix
