#include "platform/settings_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lumbrix {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An executable's folder, a home and a config folder in a fresh temporary
// folder; everything but the executable's folder belongs to the user.
struct Machine {
  fs::path root, exe, home, xdg;
  Machine() {
    std::string pattern = (fs::temp_directory_path() / "lumbrix-settings-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    exe = root / "bin";
    home = root / "home";
    xdg = root / "xdg";
    for (const fs::path& p : {exe, home, xdg}) fs::create_directory(p);
    fs::permissions(root, fs::perms::all);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    for (const fs::path& p : {home, xdg})
      if (chown(p.c_str(), kNobody, kNobody) != 0 && geteuid() == 0) std::abort();
  }
  ~Machine() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void Put(const fs::path& file, const std::string& text) const {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
};

// Runs `check` as an ordinary user (root may write anywhere) and gives its exit code.
template <class F>
int AsOrdinaryUser(F check) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(100);
    _exit(check());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SettingsFilePath, BesideTheExecutableWhenItsFolderIsWritable) {
  Machine m;
  fs::permissions(m.exe, fs::perms::all);
  EXPECT_EQ(AsOrdinaryUser([&] {
              const SettingsFileChoice c = ChooseSettingsFile({m.exe, m.xdg.string(), m.home.string()});
              return c.read == m.exe / "Lumbrix2_preview.cfg" && c.write == c.read ? 0 : 1;
            }),
            0);
}

TEST(SettingsFilePath, UserConfigFolderWhenTheExecutablesFolderIsNotWritable) {
  struct Case {
    const char* name;
    bool xdgSet, xdgRelative;
    const char* expectedBase;  // "xdg" or "home/.config"
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", true, false, "xdg"},
      {"unset: ~/.config", false, false, "home/.config"},
      {"relative XDG_CONFIG_HOME is ignored", true, true, "home/.config"},
  };
  for (const Case& c : cases) {
    Machine m;
    const std::string xdg = !c.xdgSet ? "" : c.xdgRelative ? "xdg" : m.xdg.string();
    const fs::path expected = m.root / c.expectedBase / "lumbrix2" / "Lumbrix2_preview.cfg";
    EXPECT_EQ(AsOrdinaryUser([&] {
                const SettingsFileChoice choice = ChooseSettingsFile({m.exe, xdg, m.home.string()});
                if (choice.read != expected || choice.write != expected) return 1;
                // The first save makes the folder.
                if (!PrepareSettingsWrite(choice) || !fs::is_directory(expected.parent_path())) return 2;
                return 0;
              }),
              0)
        << c.name;
  }
}

TEST(SettingsFilePath, AFileBesideAnUnwritableExecutableIsReadUntilTheUsersOwnCopyExists) {
  Machine m;
  const fs::path shipped = m.exe / "Lumbrix2_preview.cfg";
  const fs::path own = m.xdg / "lumbrix2" / "Lumbrix2_preview.cfg";
  m.Put(shipped, "[Main]\r\nPriorityLOW1_Checked=TRUE\r\n");
  EXPECT_EQ(AsOrdinaryUser([&] {
              SettingsFileChoice choice = ChooseSettingsFile({m.exe, m.xdg.string(), m.home.string()});
              if (choice.read != shipped || choice.write != own) return 1;
              // The user's copy starts from it; from then on it is the one read.
              if (!PrepareSettingsWrite(choice) || Slurp(own) != Slurp(shipped)) return 2;
              choice = ChooseSettingsFile({m.exe, m.xdg.string(), m.home.string()});
              return choice.read == own && choice.write == own ? 0 : 3;
            }),
            0);
  EXPECT_EQ(Slurp(shipped), "[Main]\r\nPriorityLOW1_Checked=TRUE\r\n");
}

// An installed program keeps nothing beside itself, even where it could
// write (root): a file there would be read by every user and outlive the package.
TEST(SettingsFilePath, AnInstalledProgramUsesTheUsersFolderOnly) {
  Machine m;
  const fs::path own = m.xdg / "lumbrix2" / "Lumbrix2_preview.cfg";
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/opt/lumbrix2/bin", "/bin"}) {
    const SettingsFileChoice c = ChooseSettingsFile({folder, m.xdg.string(), m.home.string()});
    EXPECT_EQ(c.read, own) << folder;
    EXPECT_EQ(c.write, own) << folder;
  }
  for (const char* folder : {"/usr/bin", "/usr/local/bin/", "/opt", "/usr/../usr/lib"})
    EXPECT_TRUE(IsInstalledFolder(folder)) << folder;
  for (const char* folder : {"/home/u/lumbrix2/build/src/app", "/usrlocal/bin", "/tmp/usr/bin", "/srv/opt"})
    EXPECT_FALSE(IsInstalledFolder(folder)) << folder;
}

// Without an absolute home or config folder there is nowhere to save: the
// file would land in "/.config" or below the working folder.
TEST(SettingsFilePath, NoAbsoluteHomeMeansNoSave) {
  Machine m;
  const fs::path shipped = m.exe / "Lumbrix2_preview.cfg";
  for (const char* home : {"", "relative/home"}) {
    for (const bool withShipped : {false, true}) {
      SCOPED_TRACE(std::string(home) + (withShipped ? ", a file beside the executable" : ""));
      if (withShipped) m.Put(shipped, "[Main]\r\n");
      else fs::remove(shipped);
      EXPECT_EQ(AsOrdinaryUser([&] {
                  const SettingsFileChoice c = ChooseSettingsFile({m.exe, "xdg", home});
                  if (!c.write.empty()) return 1;
                  if (c.read != (withShipped ? shipped : fs::path())) return 2;
                  return PrepareSettingsWrite(c) ? 3 : 0;
                }),
                0);
    }
  }
}

TEST(SettingsFilePath, ThisProcessIsBesideItsExecutableWhenWritable) {
  // The test binary's build folder is writable by its owner.
  EXPECT_EQ(SettingsFilePath(), ExecutableFolder() / "Lumbrix2_preview.cfg");
}

}  // namespace
}  // namespace lumbrix
