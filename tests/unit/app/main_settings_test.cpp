/*
 * Tests reading and saving the [Main] settings through IniProfile. Parameterised cases check how
 * the three priority keys are restored and when a stored window rectangle is accepted for the
 * screen's pixels per inch, and ParseRect is also checked on its own. The SettingsFile fixture
 * makes a fresh folder under /tmp for each test. The save tests check the exact CRLF text written,
 * that other sections and unknown keys survive, and that an unwritable, missing, overlong or
 * unreadable target is left as it was, with a false result.
 */
#include "app/main_settings.h"
#include "platform/gpu_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace lumbrix {
namespace {

IniProfile Ini(const char* text) { return IniProfile::Parse(text); }

struct PriorityCase {
  const char* name;
  const char* file;
  bool low, normal, high;
};

class PriorityRestore : public testing::TestWithParam<PriorityCase> {};

// The screen value of 96 does not matter here; only the priority keys are under test.
TEST_P(PriorityRestore, FollowsTheRadioRuleInKeyOrder) {
  const auto& c = GetParam();
  const MainSettings s = ReadMainSettings(Ini(c.file), 96);
  EXPECT_EQ(s.priorityLow, c.low);
  EXPECT_EQ(s.priorityNormal, c.normal);
  EXPECT_EQ(s.priorityHigh, c.high);
}

// NoFile and OtherSectionsOnly show that Normal is the default when no priority key is read.
// LowByYes shows that section and key names match regardless of case, and that yes and n read as
// true and false.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriorityRestore,
    testing::Values(
        PriorityCase{"NoFile", "", false, true, false},
        PriorityCase{"OtherSectionsOnly", "[Online]\r\nSiteHost=a\r\n", false, true, false},
        PriorityCase{"High", "[Main]\r\nPriorityHIGH1_Checked=TRUE\r\nPriorityLOW1_Checked=FALSE\r\n"
                             "PriorityNORMAL1_Checked=FALSE\r\n", false, false, true},
        PriorityCase{"LowByYes", "[main]\nprioritylow1_checked=yes\nPriorityNORMAL1_Checked=n\n", true, false, false},
        // Every item checked: the last key read (NORMAL) wins.
        PriorityCase{"AllTrue", "[Main]\nPriorityHIGH1_Checked=TRUE\nPriorityLOW1_Checked=TRUE\n"
                                "PriorityNORMAL1_Checked=TRUE\n", false, true, false},
        // A hand-edited file can uncheck all three; nothing is invented.
        PriorityCase{"AllFalse", "[Main]\nPriorityHIGH1_Checked=FALSE\nPriorityLOW1_Checked=FALSE\n"
                                 "PriorityNORMAL1_Checked=FALSE\n", false, false, false},
        // An unknown word keeps the item as it was.
        PriorityCase{"Garbage", "[Main]\nPriorityHIGH1_Checked=maybe\n", false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PositionCase {
  const char* name;
  const char* file;
  int screenPpi;
  bool restored;
};

class PositionRestore : public testing::TestWithParam<PositionCase> {};

// The rectangle is restored only when the stored PixelsPerInch equals the screen's. A missing or
// empty value counts as equal and a non-number does not, and NormPos needs exactly four numbers,
// with blanks around them allowed.
TEST_P(PositionRestore, OnlyAtTheSamePixelsPerInch) {
  const auto& c = GetParam();
  const MainSettings s = ReadMainSettings(Ini(c.file), c.screenPpi);
  ASSERT_EQ(s.position.has_value(), c.restored);
  if (c.restored) {
    EXPECT_EQ(*s.position, (WindowRect{10, 20, 405, 460}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionRestore,
    testing::Values(PositionCase{"SamePpi", "[Main]\nPixelsPerInch=96\nNormPos=10,20,405,460\n", 96, true},
                    PositionCase{"OtherPpi", "[Main]\nPixelsPerInch=96\nNormPos=10,20,405,460\n", 120, false},
                    PositionCase{"PpiMissingCountsAsEqual", "[Main]\nNormPos=10,20,405,460\n", 120, true},
                    PositionCase{"PpiEmptyCountsAsEqual", "[Main]\nPixelsPerInch=\nNormPos=10,20,405,460\n", 120, true},
                    PositionCase{"PpiNotANumber", "[Main]\nPixelsPerInch=abc\nNormPos=10,20,405,460\n", 96, false},
                    PositionCase{"NoNormPos", "[Main]\nPixelsPerInch=96\n", 96, false},
                    PositionCase{"ThreeNumbers", "[Main]\nNormPos=10,20,405\n", 96, false},
                    PositionCase{"FiveNumbers", "[Main]\nNormPos=10,20,405,460,1\n", 96, false},
                    PositionCase{"Blanks", "[Main]\nNormPos= 10 , 20 ,405, 460\n", 96, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Negative numbers parse. An empty text, an empty field and a number as large as 99999999999 are
// all rejected.
TEST(MainSettings, NegativeCoordinatesParse) {
  EXPECT_EQ(ParseRect("-8,-30,387,410"), (WindowRect{-8, -30, 387, 410}));
  EXPECT_FALSE(ParseRect(""));
  EXPECT_FALSE(ParseRect("1,,2,3"));
  EXPECT_FALSE(ParseRect("1,2,3,99999999999"));
}

class SettingsFile : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX with unique characters and creates the folder, returning nullptr
    // on failure.
    char tmpl[] = "/tmp/lumbrix-app-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "Lumbrix2_preview.cfg";
  }
  void TearDown() override {
    // Owner permissions come back first because a test may have made the folder read-only, and
    // remove_all could not delete inside it otherwise.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }
  std::string Read() const {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Write(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }

  std::filesystem::path dir_, file_;
};

// Fields left unset are written with their defaults: Flags=0, PixelsPerInch=96, MinMaxPos of four
// -1s and LOW false. Keys come out in a fixed order whatever order they were set in.
TEST_F(SettingsFile, WritesEveryMainKeyInOrder) {
  MainSettingsToWrite v;
  v.priorityHigh = true;
  v.priorityNormal = false;
  v.openDialogFolder = "/home/u/results";
  v.normalRect = {442, 292, 837, 732};
  ASSERT_TRUE(SaveMainSettingsFile(file_, v));
  EXPECT_EQ(Read(),
            "[Main]\r\nFlags=0\r\nPixelsPerInch=96\r\nMinMaxPos=-1,-1,-1,-1\r\nNormPos=442,292,837,732\r\n"
            "PriorityHIGH1_Checked=TRUE\r\nPriorityLOW1_Checked=FALSE\r\nPriorityNORMAL1_Checked=FALSE\r\n"
            "JvOpenDialog_InitialDir=/home/u/results\r\n");
  // Read back at the same resolution: everything returns.
  const MainSettings back = ReadMainSettings(*IniProfile::Load(file_), 96);
  EXPECT_TRUE(back.priorityHigh);
  EXPECT_FALSE(back.priorityNormal);
  EXPECT_EQ(back.openDialogFolder, "/home/u/results");
  EXPECT_EQ(back.position, (WindowRect{442, 292, 837, 732}));
}

TEST_F(SettingsFile, UnknownPlacementKeepsTheStoredOne) {
  const std::string placement = "[Main]\r\nFlags=0\r\nPixelsPerInch=120\r\nMinMaxPos=-1,-1,-1,-1\r\nNormPos=10,20,405,460\r\n";
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored);
    Write(stored ? placement : "");
    MainSettingsToWrite v;
    // With placementKnown false the writer keeps the file's own placement keys. A stored placement
    // stays verbatim at the front, its PixelsPerInch=120 included, and an empty file gets no
    // NormPos, so it starts with the priority keys.
    v.placementKnown = false;
    v.normalRect = {0, 0, 395, 440};
    v.priorityHigh = true;
    v.priorityNormal = false;
    ASSERT_TRUE(SaveMainSettingsFile(file_, v));
    const std::string text = Read();
    // rfind(x, 0) == 0 tests whether the text starts with x.
    EXPECT_EQ(text.rfind(stored ? placement : "[Main]\r\nPriorityHIGH1_Checked=TRUE\r\n", 0), 0u) << text;
    EXPECT_EQ(text.find("NormPos") != std::string::npos, stored);
  }
}

TEST_F(SettingsFile, KeepsOtherSectionsAndUpdatesInPlace) {
  Write("[Online]\r\nSiteHost=results.example.net\r\n[Main]\r\nPriorityLOW1_Checked=TRUE\r\nExtra=1\r\n"
        "GPU= 01:00.0 \r\n");
  // A default MainSettingsToWrite selects Normal, so the stored LOW=TRUE must turn FALSE.
  MainSettingsToWrite v;  // NORMAL now
  ASSERT_TRUE(SaveMainSettingsFile(file_, v));
  const auto ini = IniProfile::Load(file_);
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->ReadString("Online", "SiteHost", ""), "results.example.net");
  EXPECT_EQ(ini->ReadString("Main", "Extra", ""), "1");
  // The value was stored with blanks around it and reads back without them.
  EXPECT_EQ(ReadGpuSetting(file_), "01:00.0");  // the window's save keeps the GPU choice
  EXPECT_EQ(ini->ReadString("Main", "PriorityLOW1_Checked", ""), "FALSE");
  EXPECT_EQ(ini->ReadString("Main", "PriorityNORMAL1_Checked", ""), "TRUE");
  // The unrelated section keeps its place ahead of [Main].
  EXPECT_EQ(ini->Sections().front().name, "Online");
}

TEST_F(SettingsFile, UnwritableFolderIsNoErrorAndLeavesTheFileAlone) {
  // Root ignores folder permissions, so the check would not hold there.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  Write("[Main]\r\nPriorityLOW1_Checked=TRUE\r\n");
  // Read and execute only: the folder can be listed, but no file can be created in it.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_FALSE(SaveMainSettingsFile(file_, MainSettingsToWrite{}));
  EXPECT_EQ(Read(), "[Main]\r\nPriorityLOW1_Checked=TRUE\r\n");
}

TEST_F(SettingsFile, MissingFolderIsNoError) {
  // Saving does not create missing parent folders.
  EXPECT_FALSE(SaveMainSettingsFile(dir_ / "gone" / "Lumbrix2_preview.cfg", MainSettingsToWrite{}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "gone"));
}

// A file longer than what is read of it would lose its tail if it were
// rewritten from that part: it stays as it is, and the caller is told why.
TEST_F(SettingsFile, AFileTooLongToReadWholeIsNotRewritten) {
  std::string text = "[Main]\r\nPriorityLOW1_Checked=TRUE\r\n[Padding]\r\n";
  while (text.size() <= IniProfile::kMaxFileBytes) text += "Key" + std::to_string(text.size()) + "=x\r\n";
  text += "[Main]\r\nGPU=01:00.0\r\n";  // past the part that is read
  Write(text);
  std::string why;
  EXPECT_FALSE(SaveMainSettingsFile(file_, MainSettingsToWrite{}, &why));
  EXPECT_EQ(Read(), text);
  EXPECT_NE(why.find("longer than 1 MiB"), std::string::npos) << why;
  EXPECT_NE(why.find("not saved"), std::string::npos) << why;
}

// A settings file that is a link to a file not made yet is made through the link.
TEST_F(SettingsFile, ADanglingLinkIsWrittenThrough) {
  std::filesystem::create_directory(dir_ / "dotfiles");
  // file_ becomes a symbolic link to a target that does not exist yet.
  std::filesystem::create_symlink(dir_ / "dotfiles" / "lumbrix2.cfg", file_);
  ASSERT_TRUE(SaveMainSettingsFile(file_, MainSettingsToWrite{}));
  // The link itself remains, and the save created its target behind it.
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  const auto ini = IniProfile::Load(dir_ / "dotfiles" / "lumbrix2.cfg");
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->ReadString("Main", "PriorityNORMAL1_Checked", ""), "TRUE");
}

TEST_F(SettingsFile, UnreadableFileIsNotReplaced) {
  // Its other sections would be lost if it were rewritten from nothing.
  std::filesystem::create_directory(file_);  // present but not a readable file
  // A folder stands at the file's path, so the save returns false and the folder stays.
  EXPECT_FALSE(SaveMainSettingsFile(file_, MainSettingsToWrite{}));
  EXPECT_TRUE(std::filesystem::is_directory(file_));
}

}  // namespace
}  // namespace lumbrix
