#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "siv/renderer_probe.h"
#include "siv_test_support.h"

extern char** environ;

namespace lumbrix::siv {
namespace {

namespace fs = std::filesystem;
using testing::FindRun;

struct Outcome {
  int status = -1;
  std::string errorText;
};

// Runs the built tool, as the program does: no shell, the arguments as given.
Outcome RunSiv(const std::vector<std::string>& args, const fs::path& errFile) {
  std::vector<char*> argv;
  std::string exe = SIV_BINARY;
  argv.push_back(exe.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Outcome outcome;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(errFile);
  outcome.errorText.assign(std::istreambuf_iterator<char>(in), {});
  return outcome;
}

// The same, in a child process that first becomes `uid` (an ordinary user
// when not 0), with DISPLAY and WAYLAND_DISPLAY unset unless `wrapper` starts
// a display for it (xvfb-run).
Outcome RunSivAs(uid_t uid, std::vector<std::string> args, const fs::path& errFile,
                 const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> all = wrapper;
  all.push_back(SIV_BINARY);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome outcome;
  const pid_t pid = fork();
  if (pid < 0) return outcome;
  if (pid == 0) {
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err >= 0) ::dup2(err, 2);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) _exit(120);
    ::execv(argv[0], argv.data());
    _exit(121);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(errFile);
  outcome.errorText.assign(std::istreambuf_iterator<char>(in), {});
  return outcome;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A folder every user may write to, removed again.
class OpenFolder {
public:
  OpenFolder() {
    char pattern[] = "/tmp/siv_user_XXXXXX";
    path_ = ::mkdtemp(pattern);
    fs::permissions(path_, fs::perms::all);
  }
  ~OpenFolder() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

private:
  fs::path path_;
};

constexpr uid_t kNobody = 65534;

// An ordinary user on a machine whose SMBIOS table only root may read: the
// memory modules come from udev's copy, never from the table, and the run
// does not fail over it.
TEST(SivAsUser, AnUnreadableSmbiosTableLeavesTheModulesToUdev) {
  OpenFolder folder;
  const fs::path root = folder.Path() / "machine";
  fs::copy(testing::FixtureRoot("ryzen_user"), root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // A table with other modules (the desktop fixture's 6 GB of DDR3), readable by root only.
  const fs::path table = root / "sys/firmware/dmi/tables/DMI";
  fs::copy_file(testing::FixtureRoot("desktop") + "/sys/firmware/dmi/tables/DMI", table);
  fs::permissions(table, fs::perms::owner_read);
  const std::string base = (folder.Path() / "report").string();

  const Outcome user = RunSivAs(kNobody, {"--root", root.string(), "-txt=" + base}, folder.Path() / "err");
  ASSERT_EQ(user.status, 0) << user.errorText;
  const TextLines lines = SplitLines(ReadText(base + ".txt"));
  for (const char* line : {"Memory Type\t\tDDR4", "Memory Size\t\t32768 MBytes", "Channels\t\tDual",
                           "Memory Frequency\t\t1600.0 MHz", "\tMax bandwidth\t\tPC4-25600 (1600 MHz)"})
    EXPECT_GE(FindRun(lines, {line}), 0) << line;

  // Root reads the table itself.
  ASSERT_EQ(RunSivAs(0, {"--root", root.string(), "-txt=" + base}, folder.Path() / "err").status, 0);
  EXPECT_GE(FindRun(SplitLines(ReadText(base + ".txt")), {"Memory Size\t\t6144 MBytes"}), 0);
}

// This machine as an ordinary user: whatever it lacks (here a VM without
// SMBIOS table or udev database), the tool writes its report.
TEST(SivAsUser, ThisMachineAsAnOrdinaryUserGivesAReport) {
  OpenFolder folder;
  const std::string base = (folder.Path() / "report").string();
  const Outcome user = RunSivAs(kNobody, {"-txt=" + base}, folder.Path() / "err");
  ASSERT_EQ(user.status, 0) << user.errorText;
  const std::string text = ReadText(base + ".txt");
  testing::ExpectReportGrammar(text);
  EXPECT_NE(FindLine(SplitLines(text), "Memory Size\t\t"), -1) << text;
  EXPECT_NE(FindLine(SplitLines(text), "\tOpenGL API\t\tEGL (surfaceless)"), -1) << text;
}

// With an X display the window renders through GLX: so does the tool's probe.
TEST(SivAsUser, UnderAnX11DisplayTheRendererIsAskedThroughGlx) {
  if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
  OpenFolder folder;
  const std::string base = (folder.Path() / "report").string();
  const Outcome run = RunSivAs(0, {"-txt=" + base}, folder.Path() / "err",
                               {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 640x480x24"});
  ASSERT_EQ(run.status, 0) << run.errorText;
  const TextLines lines = SplitLines(ReadText(base + ".txt"));
  const int adapter = FindLine(lines, "Display adapter 0");
  ASSERT_NE(adapter, -1);
  EXPECT_NE(FindLine(lines, "\tOpenGL API\t\tGLX"), -1);
  EXPECT_NE(FindLine(lines, "\tName\t\tllvmpipe"), -1);
}

// A chosen GPU that EGL has no device for gives no renderer rather than
// another one (this machine has no GPU: its only EGL device is the software one).
TEST(SivRendererApi, AChosenGpuWithoutEglDeviceGivesNoRenderer) {
  const std::optional<RendererInfo> chosen = MakeRendererProbe(RendererApi::EglSurfaceless, "0000:7f:1f.7")->Probe();
  EXPECT_FALSE(chosen.has_value()) << chosen->renderer;
  const std::optional<RendererInfo> fallback = MakeRendererProbe(RendererApi::EglSurfaceless)->Probe();
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->api, "EGL (surfaceless)");
}

TEST(SivRendererApi, TheApiTheWindowWillUse) {
  using Env = std::map<std::string, std::string>;
  const std::pair<Env, RendererApi> cases[] = {
      {{}, RendererApi::EglSurfaceless},
      {{{"DISPLAY", ":0"}}, RendererApi::Glx},
      {{{"DISPLAY", ":0"}, {"QT_XCB_GL_INTEGRATION", "xcb_egl"}}, RendererApi::EglX11},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, RendererApi::EglWayland},
      // A Wayland session with Xwayland: Qt takes Wayland.
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}, RendererApi::EglWayland},
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "x11"}}, RendererApi::Glx},
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}}, RendererApi::Glx},
      {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland;xcb"}}, RendererApi::EglWayland},
      {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, RendererApi::EglSurfaceless},
      {{{"DISPLAY", ""}}, RendererApi::EglSurfaceless},
  };
  for (const auto& [env, api] : cases) {
    const auto getenv = [&env](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(static_cast<int>(ChooseRendererApi(getenv)), static_cast<int>(api)) << env.size();
  }
}

class SivToolRun : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/siv_run_XXXXXX";
    work_ = ::mkdtemp(pattern);
    folder_ = work_ / "temp folder";  // a blank, as in a user's temporary folder
    fs::create_directory(folder_);
  }
  void TearDown() override { fs::remove_all(work_); }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path work_, folder_;
};

TEST_F(SivToolRun, WritesTheReportOfThisMachineFromABaseSplitAtItsBlank) {
  const std::string base = (folder_ / "kdmqbafe.jcu").string();
  const std::size_t blank = base.find(' ');
  const Outcome run = RunSiv({"-txt=" + base.substr(0, blank), base.substr(blank + 1)}, work_ / "err");
  ASSERT_EQ(run.status, 0) << run.errorText;
  EXPECT_EQ(Entries(), std::vector<std::string>{"kdmqbafe.jcu.txt"});  // nothing beside the report

  std::ifstream in(base + ".txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  testing::ExpectReportGrammar(text);
  const TextLines lines = SplitLines(text);
  // What any Linux machine offers: the kernel's processor name and memory total, and a renderer.
  EXPECT_NE(FindLine(lines, "\tName\t\t"), -1);
  EXPECT_NE(FindLine(lines, "Memory Size\t\t"), -1);
  EXPECT_NE(FindLine(lines, "Display adapter 0"), -1) << text;
}

TEST_F(SivToolRun, ReplacesAnEarlierReport) {
  const fs::path report = folder_ / "old.txt";
  std::ofstream(report) << "stale";
  ASSERT_EQ(RunSiv({"-txt=" + (folder_ / "old").string()}, work_ / "err").status, 0);
  std::ifstream in(report);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "System information report");
}

TEST_F(SivToolRun, FailsWithAMessageAndWritesNothing) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"-html=" + (folder_ / "x").string()},
      {"-txt=" + (folder_ / "missing folder" / "x").string()},
      {"-txt="},
  };
  for (const auto& args : bad) {
    const Outcome run = RunSiv(args, work_ / "err");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errorText.find("siv: "), std::string::npos);
  }
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace lumbrix::siv
