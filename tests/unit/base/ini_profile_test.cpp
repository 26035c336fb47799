/*
 * Tests IniProfile, the INI reader and writer. Sections and keys keep the order and spelling of
 * their first write and are saved with CRLF line ends, while lookups ignore case and trim blanks.
 * Repeated section names merge into the first, and the first of a repeated key wins. CR and LF in
 * values, '=' in keys and ']' in section names become blanks, so reading the text back cannot add
 * keys. File tests cover Load and Save on missing targets, and SaveAtomically, which keeps the
 * replaced file's permissions and leaves no stray file when it fails.
 */
#include "base/ini_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "test_folder.h"

namespace lumbrix {
namespace {

using testing::TestFolder;

// Sections appear in the order of their first write, and a later write to an existing section
// appends within it, so READ follows HWBOT even though CPU was written in between.
TEST(IniProfile, WritesSectionsAndKeysInWrittenOrderWithCrLf) {
  IniProfile ini;
  ini.WriteString("RESULT", "HWBOT", "0.0");
  ini.WriteString("CPU", "CPU", "Example CPU 920");
  ini.WriteString("RESULT", "READ", "00");
  ini.WriteString("result", "hwbot", "1.5");  // replaces in place, keeps first spelling
  ini.WriteBool("Main", "PriorityHIGH1_Checked", true);
  ini.WriteBool("Main", "PriorityLOW1_Checked", false);
  EXPECT_EQ(ini.ToText(),
            "[RESULT]\r\nHWBOT=1.5\r\nREAD=00\r\n"
            "[CPU]\r\nCPU=Example CPU 920\r\n"
            "[Main]\r\nPriorityHIGH1_Checked=TRUE\r\nPriorityLOW1_Checked=FALSE\r\n");
}

TEST(IniProfile, ReadsCaseInsensitivelyTrimmedWithDefaults) {
  // The BENTIME line ends in a lone CR, yet the next line does not join its value, so a CR by
  // itself ends a line; the 0xB5 byte is kept as it is.
  const IniProfile ini = IniProfile::Parse(
      "; comment\n"
      "orphan=before any section\r\n"
      "[Result]\r\n"
      "RES1=  Reached graphic (Low) score: 65.4 FPS/sec.  \r\n"
      "  BENTIME =    Benched in: 00h 00m 30s 000ms 000\xB5s\r"
      "broken line without equals\n"
      "=no key\n"
      "EMPTY=\n"
      "[ main ]\n"
      "Flag=yes\n"
      "[unclosed\n"
      "Lost=1\n");
  EXPECT_EQ(ini.ReadString("RESULT", "res1", "x"), "Reached graphic (Low) score: 65.4 FPS/sec.");
  EXPECT_EQ(ini.ReadString("result", "BenTime", "x"), "Benched in: 00h 00m 30s 000ms 000\xB5s");
  EXPECT_EQ(ini.ReadString("RESULT", "VERSION", "+#."), "+#.");
  // An empty value is returned as it is, not replaced by the default, and the key counts as
  // present.
  EXPECT_EQ(ini.ReadString("RESULT", "EMPTY", "def"), "");
  EXPECT_TRUE(ini.HasKey("result", "empty"));
  // A key that comes before any section is not attached to the first section.
  EXPECT_FALSE(ini.HasKey("RESULT", "orphan"));
  EXPECT_FALSE(ini.HasKey("RESULT", "Lost"));
  EXPECT_EQ(ini.ReadString("Missing", "RES1", "d"), "d");
  EXPECT_TRUE(ini.ReadBool("MAIN", "flag", false));
  // Two sections: Result, and " main " trimmed to main, which ReadBool finds as MAIN.
  EXPECT_EQ(ini.Sections().size(), 2u);
}

// A file of many sections (1 MB of them) reads whole: a section named again
// at the end joins the first one, whatever its case.
TEST(IniProfile, ManySectionsMergeByName) {
  constexpr int kSections = 100000;
  std::string text;
  for (int i = 0; i < kSections; ++i) text += "[S" + std::to_string(i) + "]\nK=" + std::to_string(i) + "\n";
  text += "[s0]\nLate=yes\n";
  const IniProfile ini = IniProfile::Parse(text);
  // The late [s0] adds no section of its own.
  EXPECT_EQ(ini.Sections().size(), static_cast<std::size_t>(kSections));
  EXPECT_EQ(ini.ReadString("S99999", "k", ""), "99999");
  EXPECT_EQ(ini.ReadString("S0", "LATE", ""), "yes");
  // The first section holds K and the merged Late.
  EXPECT_EQ(ini.Sections().front().keys.size(), 2u);
}

TEST(IniProfile, ReadBoolWordLists) {
  struct C {
    std::string value;
    bool def, expected;
  };
  // "1" is in neither word list, so the default is returned, and an empty value also returns the
  // default.
  const C cases[] = {
      {"TRUE", false, true}, {"yes", false, true}, {"y", false, true},  {"False", true, false},
      {"NO", true, false},   {"n", true, false},   {"1", false, false}, {"1", true, true},
      {"", true, true},      {"maybe", false, false},
  };
  for (const C& c : cases) {
    IniProfile ini;
    ini.WriteString("Main", "K", c.value);
    EXPECT_EQ(ini.ReadBool("main", "k", c.def), c.expected) << c.value;
  }
  EXPECT_TRUE(IniProfile().ReadBool("Main", "absent", true));
}

TEST(IniProfile, RoundTripKeepsEightBitBytesAndDuplicateSectionsMerge) {
  IniProfile ini;
  ini.WriteString("RESULT", "CPU", "Lumbrix\xB2 \x80 \xFF \xB5s");
  ini.WriteString("RESULT", "OS", "Debian GNU/Linux 12 (bookworm) ");
  const IniProfile back = IniProfile::Parse(ini.ToText());
  EXPECT_EQ(back.ReadString("RESULT", "CPU", ""), "Lumbrix\xB2 \x80 \xFF \xB5s");
  EXPECT_EQ(back.ReadString("RESULT", "OS", ""), "Debian GNU/Linux 12 (bookworm)");
  // Parsing trims the blank after "bookworm)", so the reparsed text equals the original with those
  // 10 characters replaced by "bookworm)".
  EXPECT_EQ(back.ToText(), ini.ToText().replace(ini.ToText().find("bookworm) "), 10, "bookworm)"));

  const IniProfile twice = IniProfile::Parse("[A]\nx=1\n[B]\ny=2\n[a]\nz=3\nx=4\n");
  EXPECT_EQ(twice.ReadString("A", "z", ""), "3");
  EXPECT_EQ(twice.ReadString("A", "x", ""), "1");  // the first of a repeated key wins
}

TEST(IniProfile, LineBreaksInValuesCannotPlantKeys) {
  IniProfile ini;
  ini.WriteString("RESULT", "HWBOT", "a\r\nVERSION=9\r\n[X]");
  ini.WriteString("RESULT", "K=EY", "v");
  ini.WriteString("SEC]TION", "k", "v");
  const IniProfile back = IniProfile::Parse(ini.ToText());
  EXPECT_FALSE(back.HasKey("RESULT", "VERSION"));
  // The CR and the LF each became one blank, so the value stays on one line.
  EXPECT_EQ(back.ReadString("RESULT", "HWBOT", ""), "a  VERSION=9  [X]");
  EXPECT_EQ(back.ReadString("RESULT", "K EY", ""), "v");
  EXPECT_EQ(back.ReadString("SEC TION", "k", ""), "v");
}

TEST(IniProfile, SaveAndLoadFiles) {
  TestFolder dir;
  IniProfile ini;
  ini.WriteString("Main", "NormPos", "10,20,405,460");
  const auto file = dir.path() / "Lumbrix2_preview.cfg";
  ASSERT_TRUE(ini.Save(file));
  EXPECT_EQ(TestFolder::Read(file), "[Main]\r\nNormPos=10,20,405,460\r\n");
  auto loaded = IniProfile::Load(file);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->ReadString("MAIN", "normpos", ""), "10,20,405,460");

  // Load fails both for an absent file and for a folder, and Save does not create missing folders.
  EXPECT_FALSE(IniProfile::Load(dir.path() / "absent.cfg").has_value());
  EXPECT_FALSE(IniProfile::Load(dir.path()).has_value());
  EXPECT_FALSE(ini.Save(dir.path() / "no" / "such" / "folder.cfg"));
}

TEST(IniProfile, SaveAtomicallyReplacesAndLeavesNoStrayFile) {
  TestFolder dir;
  // A non-default mode, so the test can see whether the replacement keeps it.
  const auto file = dir.Write("settings.cfg", "[Old]\r\nkey=old\r\n");
  ::chmod(file.c_str(), 0640);
  IniProfile ini;
  ini.WriteString("Main", "k", "new");
  ASSERT_TRUE(ini.SaveAtomically(file));
  EXPECT_EQ(TestFolder::Read(file), "[Main]\r\nk=new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions stay
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Exactly one entry, so no temporary sibling was left behind.
  EXPECT_EQ(entries, 1);

  ASSERT_TRUE(ini.SaveAtomically(dir.path() / "fresh.cfg"));
  EXPECT_EQ(TestFolder::Read(dir.path() / "fresh.cfg"), "[Main]\r\nk=new\r\n");
}

TEST(IniProfile, FailedAtomicSaveKeepsTheOldFile) {
  TestFolder dir;
  // A folder in the target's place cannot be replaced by a file.
  std::filesystem::create_directory(dir.path() / "taken.cfg");
  IniProfile ini;
  ini.WriteString("Main", "k", "v");
  // The folder stays a folder, and a missing parent folder fails as well.
  EXPECT_FALSE(ini.SaveAtomically(dir.path() / "taken.cfg"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken.cfg"));
  EXPECT_FALSE(ini.SaveAtomically(dir.path() / "missing-folder" / "x.cfg"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);  // no half-written sibling left behind

  const auto kept = dir.Write("kept.cfg", "[Old]\r\nk=old\r\n");
  const auto ro = dir.path() / "ro";
  std::filesystem::create_directory(ro);
  const auto inside = ro / "kept.cfg";
  std::filesystem::copy_file(kept, inside);
  ::chmod(ro.c_str(), 0555);
  // The folder is now mode 0555, so the atomic save cannot place a new file in it; it fails and
  // the old contents stay. Root ignores the mode, so the check is skipped for root.
  if (::geteuid() != 0) {
    EXPECT_FALSE(ini.SaveAtomically(inside));
    EXPECT_EQ(TestFolder::Read(inside), "[Old]\r\nk=old\r\n");
  }
  ::chmod(ro.c_str(), 0755);
}

}  // namespace
}  // namespace lumbrix
