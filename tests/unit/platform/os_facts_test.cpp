/*
 * Checks the operating-system facts reported on Linux: product text from os-release content,
 * bitness from a machine name, and a Windows version code from version facts. LinuxOsFacts takes a
 * fixture root and a machine name, so its answers never depend on the real system except where a
 * test uses the default constructor. ProductTextFromOsRelease, IsMachine64Bit and
 * WindowsVersionCode are pure and called directly.
 */
#include "platform/os_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbrix {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(LUMBRIX_FIXTURES) / "platform";

TEST(OsFacts, ProductTextFromOsReleaseTrees) {
  struct C {
    const char* tree;
    std::string expected;
  };
  // Every found name ends in one blank. A tree without the file gives empty text, while a file
  // without a usable name still yields "Linux ".
  const C cases[] = {
      {"os_debian", "Debian GNU/Linux 12 (bookworm) "},
      {"os_usrlib", "Fedora Linux 39 (Workstation Edition) "},  // the fallback place
      {"os_both", "Etc Wins "},
      {"os_noname", "Linux "},                                 // the file's own default
      {"os_escaped", "Caf\xE9 \"OS\" $1 ? "},                  // quoting undone, UTF-8 made 8-bit
      {"absent_tree", ""},                                     // the system does not say
  };
  for (const C& c : cases) EXPECT_EQ(LinuxOsFacts(kFixtures / c.tree, "x86_64").ProductText(), c.expected) << c.tree;
}

TEST(OsFacts, ProductTextFromContent) {
  // An empty quoted value counts as no name. Adjacent quoted pieces join, so 'It''s' gives Its,
  // and a missing closing quote keeps the text read so far.
  EXPECT_EQ(ProductTextFromOsRelease("PRETTY_NAME=Plain\n"), "Plain ");
  EXPECT_EQ(ProductTextFromOsRelease("PRETTY_NAME=\"\"\nNAME=x\n"), "Linux ");
  EXPECT_EQ(ProductTextFromOsRelease("PRETTY_NAME='It''s'\n"), "Its ");
  EXPECT_EQ(ProductTextFromOsRelease("PRETTY_NAME=\"unterminated\n"), "unterminated ");
  EXPECT_EQ(ProductTextFromOsRelease(""), "Linux ");
}

TEST(OsFacts, LinuxAnswers) {
  const LinuxOsFacts facts(kFixtures / "os_debian", "x86_64");
  // The Windows-only answers are zero here; Is64Bit follows the machine name passed in, not the
  // build.
  EXPECT_EQ(facts.ServicePack(), 0);
  EXPECT_EQ(facts.WindowsVersionCode(), 0);
  EXPECT_TRUE(facts.Is64Bit());
  EXPECT_FALSE(LinuxOsFacts(kFixtures / "os_debian", "i686").Is64Bit());
  // The real machine answers too; the build machine is 64-bit for a 64-bit build.
  if (sizeof(void*) == 8) {
    EXPECT_TRUE(LinuxOsFacts().Is64Bit());
  }
}

TEST(OsFacts, MachineBitness) {
  // The match is exact and case-sensitive, so X86_64 and the empty name count as 32-bit.
  for (const char* m : {"x86_64", "aarch64", "ppc64le", "s390x", "riscv64", "loongarch64"})
    EXPECT_TRUE(IsMachine64Bit(m)) << m;
  for (const char* m : {"i686", "i386", "armv7l", "armv6l", "ppc", "mips", "", "X86_64"})
    EXPECT_FALSE(IsMachine64Bit(m)) << m;
}

TEST(OsFacts, WindowsVersionCodeTable) {
  using P = VersionPlatform;
  struct C {
    bool ok;
    P platform;
    int major, minor;
    std::string csd;
    int expected;
  };
  // Codes: 1 for 95, 2 for 98, 3 for 98 SE, 4 for NT 3.51 and 4.0, 5 for Me, 6 for 2000, 7 for XP,
  // and 8 for 6.0, 6.1 and 6.3. A failed query, another platform or any other pair gives 0. The
  // service pack text marks SE only when A is its second character.
  const C cases[] = {
      {false, P::WinNT, 6, 1, "", 0},     // the query fails
      {true, P::Win9x, 4, 0, "", 1},      // 95
      {true, P::Win9x, 4, 10, " A ", 3},  // 98 SE
      {true, P::Win9x, 4, 10, "", 2},     // 98
      {true, P::Win9x, 4, 10, "A", 2},    // "A" must be the second character
      {true, P::Win9x, 4, 90, "", 5},     // Me
      {true, P::Win9x, 4, 3, "", 0},
      {true, P::Win9x, 5, 0, "", 0},
      {true, P::WinNT, 3, 51, "", 4},
      {true, P::WinNT, 4, 0, "", 4},
      {true, P::WinNT, 5, 0, "", 6},      // 2000
      {true, P::WinNT, 5, 1, "", 7},      // XP
      {true, P::WinNT, 5, 2, "", 0},      // Server 2003
      {true, P::WinNT, 6, 0, "", 8},      // Vista
      {true, P::WinNT, 6, 1, "", 8},      // 7
      {true, P::WinNT, 6, 3, "", 8},
      {true, P::WinNT, 10, 0, "", 0},
      {true, P::Other, 6, 1, "", 0},      // Linux and anything else
  };
  for (const C& c : cases) {
    // Only the fields the table sets are filled; the rest keep their VersionFacts defaults.
    VersionFacts f;
    f.queryOk = c.ok;
    f.platform = c.platform;
    f.major = c.major;
    f.minor = c.minor;
    f.servicePackText = c.csd;
    EXPECT_EQ(WindowsVersionCode(f), c.expected) << c.major << "." << c.minor << " '" << c.csd << "'";
  }
}

}  // namespace
}  // namespace lumbrix
