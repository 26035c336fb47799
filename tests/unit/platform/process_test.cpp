/*
 * Tests ChildProcess::Start and FolderAllowsExecution by starting a helper probe program whose
 * first argument picks what it does (exit with a code, end by a signal, write a report, sleep).
 * Each test fills a SpawnRequest through StartProbe or by hand, then observes the child through
 * WaitFor, Wait, Ended, ExitCode, KilledBySignal and Pid. Folder gives each test a temporary
 * directory that is removed again, and the noexec test forks its own child so that its private
 * mount never reaches the test process.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumbrix {
namespace {

using namespace std::chrono_literals;

// Absolute path set by the build; it has to be, since Start is shown below to refuse a bare name
// such as "child_probe".
const std::filesystem::path kProbe = LUMBRIX_CHILD_PROBE;

class Folder {
public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumbrix-proc-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place inside the string's buffer, so pattern holds the real
    // name afterwards; without a folder no test can run, hence the abort.
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails or the folder
    // is already gone.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  // getline drops each newline; a missing or unreadable file gives an empty vector, which the size
  // checks then report.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The error text is streamed into the expectation so a failed start shows its reason; the caller
// still gets the null pointer and must ASSERT on it.
std::unique_ptr<ChildProcess> StartProbe(std::vector<std::string> args, std::filesystem::path dir = {}, int nice = 0) {
  SpawnRequest request;
  request.executable = kProbe;
  request.arguments = std::move(args);
  request.workingDirectory = std::move(dir);
  request.niceIncrement = nice;
  std::string error;
  auto child = ChildProcess::Start(request, &error);
  EXPECT_TRUE(child) << error;
  return child;
}

TEST(Process, ExitCodesAndSignals) {
  struct C {
    std::vector<std::string> args;
    int code;
    bool signal;
  };
  const C cases[] = {
      {{"exit", "0"}, 0, false},
      {{"exit", "3"}, 3, false},
      {{"exit", "255"}, 255, false},
      {{"signal"}, 128 + SIGTERM, true},
  };
  for (const C& c : cases) {
    auto child = StartProbe(c.args);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->WaitFor(30s));
    ASSERT_TRUE(child->ExitCode().has_value());
    EXPECT_EQ(*child->ExitCode(), c.code) << c.args[0];
    EXPECT_EQ(child->KilledBySignal(), c.signal);
  }
}

TEST(Process, ArgumentsPassWithoutAShellIntoTheWorkingFolder) {
  Folder dir;
  const auto report = dir.path() / "report.txt";
  // Blanks, quotes and shell characters arrive as they are, one argument each.
  const std::vector<std::string> odd = {"-txt=" + dir.path().string() + "/with blank/kdmqbafe.jcu",
                                        "\"quoted\"", "$HOME", "*", "a;b|c", ""};
  std::vector<std::string> args = {"report", report.string()};
  args.insert(args.end(), odd.begin(), odd.end());
  auto child = StartProbe(args, dir.path(), kOneStepBelowNormal);
  ASSERT_TRUE(child);
  child->Wait();
  EXPECT_EQ(child->ExitCode(), 0);
  const auto lines = ReadLines(report);
  // The report holds the working folder, the nice value and the standard output target, then one
  // line per argument; the empty argument still takes its own line, so 3 + 6 = 9 lines.
  ASSERT_EQ(lines.size(), 3 + odd.size());
  // Compared with the resolved form of the folder, since that is what the probe reports.
  EXPECT_EQ(std::filesystem::path(lines[0]), std::filesystem::canonical(dir.path()));
  // The child's nice value is the test's own plus the increment, capped at 19; a test already
  // running at 19 expects 19 again.
  EXPECT_EQ(std::stoi(lines[1]), std::min(19, getpriority(PRIO_PROCESS, 0) + kOneStepBelowNormal));
  EXPECT_EQ(lines[2], "/dev/null");  // no terminal output
  for (std::size_t i = 0; i < odd.size(); ++i) EXPECT_EQ(lines[3 + i], odd[i]);
}

TEST(Process, WaitTimesOutAndKillEnds) {
  auto child = StartProbe({"sleep", "30000"});
  ASSERT_TRUE(child);
  // A timed-out WaitFor returns false and leaves the child running and without an exit code.
  EXPECT_FALSE(child->WaitFor(50ms));
  EXPECT_FALSE(child->Ended());
  EXPECT_FALSE(child->ExitCode().has_value());
  child->Kill();
  EXPECT_TRUE(child->WaitFor(30s));
  // The kill is reported like any signal: 128 + 9 = 137.
  EXPECT_EQ(child->ExitCode(), 128 + SIGKILL);
}

TEST(Process, ARunningChildOutlivesItsObjectAndIsReaped) {
  int pid = 0;
  {
    auto child = StartProbe({"sleep", "300"});
    ASSERT_TRUE(child);
    pid = child->Pid();
  }
  // Signal 0 sends nothing; it only checks that the pid still exists after its object is gone.
  EXPECT_EQ(::kill(pid, 0), 0);  // still running
  // Once it ends, the background wait collects it: no zombie stays.
  bool gone = false;
  // Polls for up to 3000 x 10 ms = 30 s. A zombie would still answer kill(pid, 0), so only ESRCH
  // proves the child was reaped.
  for (int i = 0; i < 3000 && !gone; ++i) {
    std::this_thread::sleep_for(10ms);
    gone = ::kill(pid, 0) != 0 && errno == ESRCH;
  }
  EXPECT_TRUE(gone);
}

TEST(Process, StartFailuresAreReported) {
  Folder dir;
  const auto plain = dir.path() / "not-a-program";
  std::ofstream(plain) << "data";
  ::chmod(plain.c_str(), 0644);
  const auto script = dir.path() / "no-interpreter";
  // This one has the execute bit but names an interpreter that does not exist, so the exec itself
  // fails.
  std::ofstream(script) << "#!/nonexistent/interpreter\n";
  ::chmod(script.c_str(), 0755);
  struct C {
    std::filesystem::path exe, dir;
  };
  // Every case must fail inside Start, with a null result and a non-empty error, rather than start
  // a child that merely exits.
  const C cases[] = {
      {dir.path() / "missing", {}},
      {plain, {}},
      {script, {}},
      {dir.path(), {}},                      // a folder
      {"", {}},
      {kProbe, dir.path() / "no-such-folder"},
      {"child_probe", {}},                   // never looked up in PATH or the working folder
  };
  for (const C& c : cases) {
    SpawnRequest request;
    request.executable = c.exe;
    request.workingDirectory = c.dir;
    request.arguments = {"exit", "0"};
    std::string error;
    EXPECT_EQ(ChildProcess::Start(request, &error), nullptr) << c.exe;
    EXPECT_FALSE(error.empty()) << c.exe;
  }
}

TEST(Process, FolderAllowsExecution) {
  EXPECT_TRUE(FolderAllowsExecution(kProbe.parent_path()));
  EXPECT_FALSE(FolderAllowsExecution("/no/such/folder"));
  // Any noexec mount of this machine (/proc, /sys, /dev/shm are usually so).
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type, options;

  while (mounts >> device >> point >> type >> options) {
    std::string rest;
    std::getline(mounts, rest);
    // A comma is appended so that "noexec" matches as a whole option even when it comes last.
    // Mount points with a backslash are skipped because the mounts file writes blanks and similar
    // characters as octal escapes.
    if ((options + ",").find("noexec,") == std::string::npos || point.find("\\") != std::string::npos) continue;
    EXPECT_FALSE(FolderAllowsExecution(point)) << point;

    // One noexec mount is enough; a machine without any checks nothing here.
    break;
  }
}

// In a child with a mount namespace of its own: a noexec tmpfs refuses both
// the check and the start of a program copied there. Exit code 0 is success,
// 77 means mounting is not allowed here.
int ChildOnNoexecMount(const std::filesystem::path& folder) {
  // A mount namespace of its own, with "/" made recursively private, keeps the tmpfs mount from
  // propagating to the parent's view.
  if (::unshare(CLONE_NEWNS) != 0) return 77;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOEXEC, "size=16m") != 0) return 77;
  int failures = 0;
  if (FolderAllowsExecution(folder)) failures |= 1;
  const auto copy = folder / "probe";
  std::error_code ec;
  std::filesystem::copy_file(kProbe, copy, ec);
  ::chmod(copy.c_str(), 0755);
  SpawnRequest request;
  request.executable = copy;
  request.arguments = {"exit", "0"};
  std::string error;
  // A failed copy counts as a failure too, because the start refusal would then prove nothing.
  if (ec || ChildProcess::Start(request, &error) != nullptr || error.empty()) failures |= 2;
  ::umount(folder.c_str());
  return failures;
}

TEST(Process, NoexecMountIsRefused) {
  Folder dir;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(ChildOnNoexecMount(dir.path()));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no right to mount here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failure bits";
  // Checked in the parent after the child has ended: here the same folder still allows execution.
  EXPECT_TRUE(FolderAllowsExecution(dir.path()));  // the mount stayed in the child
}

}  // namespace
}  // namespace lumbrix
