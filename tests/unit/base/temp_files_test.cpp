#include "base/temp_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <csignal>
#include <ctime>
#include <fstream>
#include <set>
#include <utime.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumbrix {
namespace {

TEST(TempFolder, PrivateFolderMadeOnce) {
  const std::string folder = GetTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(GetTempFolder(), folder);
  EXPECT_EQ(TempFolderPath().string() + "/", folder);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST(TempFolder, SameFolderFromManyThreads) {
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[static_cast<std::size_t>(i)] = GetTempFolder(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, GetTempFolder());
}

TEST(TempFolder, RandomNamesHaveTheShapeAndDiffer) {
  const std::string folder = GetTempFolder();
  std::set<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = RandomTempFileName();
    ASSERT_EQ(name.rfind(folder, 0), 0u);
    const std::string rest = name.substr(folder.size());
    ASSERT_EQ(rest.size(), 12u) << rest;
    for (std::size_t k = 0; k < rest.size(); ++k) {
      if (k == 8) EXPECT_EQ(rest[k], '.');
      else EXPECT_TRUE(rest[k] >= 'a' && rest[k] <= 'v') << rest;
    }
    EXPECT_FALSE(std::filesystem::exists(name));  // no file is created
    names.insert(name);
  }
  // Calls within one clock tick must not repeat a name.
  EXPECT_EQ(names.size(), 2000u);
}

TEST(TempFolder, RemovedAtExitButNotByAForkedChild) {
  const std::string parentFolder = GetTempFolder();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Inherits the parent's folder state: exiting must leave it in place.
    std::exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(parentFolder));
}

TEST(TempFolder, FreshProcessRemovesItsFolderAtExit) {
  // The probe makes its folder, puts a file in it, prints the folder and exits.
  FILE* pipe = ::popen(LUMBRIX_TEMP_PROBE, "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, pipe);
  ASSERT_EQ(::pclose(pipe), 0);
  const std::string folder(buf, n);
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder, GetTempFolder());
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

std::string ProbeFolderWith(const std::string& environment) {
  const std::string command = "env " + environment + " '" + std::string(LUMBRIX_TEMP_PROBE) + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char buf[4096] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, pipe);
  ::pclose(pipe);
  return std::string(buf, n);
}

TEST(TempFolder, FollowsTmpdirAndFallsBack) {
  char pattern[] = "/tmp/lumbrix-tmpdir-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  std::filesystem::create_directory(base + "/rel");

  const std::string inBase = ProbeFolderWith("TMPDIR='" + base + "'");
  EXPECT_EQ(inBase.rfind(base + "/lumbrix2-", 0), 0u) << inBase;
  const std::string missing = ProbeFolderWith("TMPDIR='" + base + "/absent'");
  EXPECT_EQ(missing.rfind("/tmp/lumbrix2-", 0), 0u) << missing;
  // A relative TMPDIR still gives an absolute folder.
  const std::string relative = ProbeFolderWith("TMPDIR=rel sh -c 'cd \"" + base + "\" && exec \"$0\"'");
  EXPECT_EQ(relative.rfind(base + "/rel/lumbrix2-", 0), 0u) << relative;
  // Each was removed when its process ended.
  EXPECT_TRUE(std::filesystem::is_empty(base + "/rel"));
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

// A probe that holds its folder until killed.
struct HeldProbe {
  pid_t pid = -1;
  std::string folder;
  int output = -1;
  explicit HeldProbe(const std::string& tmpdir, int flockDelayMs = 0) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::setenv("TMPDIR", tmpdir.c_str(), 1);
      if (flockDelayMs > 0) ::setenv("LUMBRIX_PROBE_FLOCK_DELAY_MS", std::to_string(flockDelayMs).c_str(), 1);
      ::execl(LUMBRIX_TEMP_PROBE, LUMBRIX_TEMP_PROBE, "hold", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    output = out[0];
    if (flockDelayMs == 0) ReadFolder();
  }
  void ReadFolder() {
    char buf[4096];
    ssize_t n;
    // The folder is printed whole, then the probe waits: read until its last "/".
    while ((folder.empty() || folder.back() != '/') && (n = ::read(output, buf, sizeof buf)) > 0) folder.append(buf, n);
    ::close(output);
  }
  void Kill(int signal) {
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

// A private folder of a killed process goes at the next start; a living
// process's folder, a fresh folder without lock (being made), another user's
// folder and a link stay.
TEST(TempFolder, NextStartSweepsOnlyFoldersOfGoneProcesses) {
  char pattern[] = "/tmp/lumbrix-sweep-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string base = std::string(pattern) + "/";
  HeldProbe living(base), killed(base);
  ASSERT_FALSE(living.folder.empty());
  ASSERT_FALSE(killed.folder.empty());
  killed.Kill(SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(killed.folder + "working.tmp"));

  const auto make = [&](const std::string& name, time_t age) {
    std::filesystem::create_directory(base + name);
    std::ofstream(base + name + "/left.tmp") << "x";
    const utimbuf times{::time(nullptr) - age, ::time(nullptr) - age};
    ::utime((base + name).c_str(), &times);
    return base + name;
  };
  const std::string oldLockless = make("lumbrix2-oldnlk", 3600);
  const std::string freshLockless = make("lumbrix2-fresh1", 0);
  const std::string foreign = make("lumbrix2-foreig", 3600);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  const std::string target = make("elsewhere", 3600);
  std::filesystem::create_directory_symlink(target, base + "lumbrix2-linked");

  EXPECT_FALSE(ProbeFolderWith("TMPDIR='" + base + "'").empty());

  EXPECT_TRUE(std::filesystem::exists(living.folder + "working.tmp"));
  EXPECT_FALSE(std::filesystem::exists(killed.folder));
  EXPECT_FALSE(std::filesystem::exists(oldLockless));
  EXPECT_TRUE(std::filesystem::exists(freshLockless + "/left.tmp"));
  EXPECT_TRUE(std::filesystem::exists(foreign + "/left.tmp"));
  EXPECT_TRUE(std::filesystem::exists(target + "/left.tmp"));
  living.Kill(SIGKILL);
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

// Another start while a folder is being made (its lock slowed down here)
// finds no unlocked lock file in it, so the folder being made stays.
TEST(TempFolder, AFolderBeingMadeIsNotSwept) {
  char pattern[] = "/tmp/lumbrix-making-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string base = std::string(pattern) + "/";
  HeldProbe making(base, 1500);
  // Its folder exists and the lock is under way.
  bool started = false;
  for (int i = 0; i < 1500 && !started; ++i) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec))
      if (!std::filesystem::is_empty(entry.path(), ec)) started = true;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started);
  EXPECT_FALSE(ProbeFolderWith("TMPDIR='" + base + "'").empty());
  making.ReadFolder();
  ASSERT_FALSE(making.folder.empty());
  EXPECT_TRUE(std::filesystem::exists(making.folder + "working.tmp")) << "the folder being made was swept";
  making.Kill(SIGKILL);
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

}  // namespace
}  // namespace lumbrix
