#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "base/temp_files.h"
#include "sysinfo/report_normaliser.h"
#include "sysinfo/tool_launcher.h"

namespace lumbrix {
namespace {

namespace fs = std::filesystem;

const std::string kConfig =
    "[CPU-Z]\r\nACPI=1\r\nPCI=1\r\nMaxPCIBus=1\r\nDMI=1\r\nSensor=1\r\nSMBus=1\r\nDisplay=0\r\nShowDutyCycles=0";

std::span<const unsigned char> Bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stand-in for the tool: a shell script with the body given.
std::string Script(const std::string& body) {
  return "#!/bin/sh\n"
         "case \"$1\" in -txt=*) base=\"${1#-txt=}\" ;; *) exit 2 ;; esac\n" +
         body + "\n";
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

class ToolLauncher : public ::testing::Test {
protected:
  void SetUp() override {
    scratch_ = fs::path(GetTempFolder()) / ("launcher test " + std::string(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    before_ = Entries(TempFolderPath());
  }
  void TearDown() override { fs::remove_all(scratch_); }
  // Whatever a run wrote into the temporary folder is gone again.
  void ExpectNothingLeft() { EXPECT_EQ(Entries(TempFolderPath()), before_); }

  fs::path scratch_;
  std::set<std::string> before_;
};

TEST_F(ToolLauncher, RunsTheToolAndLoadsItsReport) {
  std::string fixture = std::string(LUMBRIX_FIXTURES) + "/sysinfo/example_report.txt";
  std::string tool = Script("cat '" + fixture + "' > \"$base.txt\"");
  TextLines lines = RunTool({Bytes(tool), Bytes(kConfig)}).lines;
  EXPECT_EQ(lines, SplitLines(ReadFile(fixture)));
  EXPECT_EQ(NormaliseReport(lines).size(), 13u);
  ExpectNothingLeft();
}

TEST_F(ToolLauncher, GivesTheToolItsArgumentAndConfigurationBesideIt) {
  std::string tool = Script(
      "{ echo \"$#|$1\"; cat \"$(dirname \"$0\")/cpuz.ini\"; } > \"$base.txt\"");
  ToolRun run({Bytes(tool), Bytes(kConfig)});
  run.Prepare();
  std::string base = run.ReportBaseName();
  EXPECT_EQ(run.ToolPath(), GetTempFolder() + "cpuz.exe");
  EXPECT_EQ(run.ConfigPath(), GetTempFolder() + "cpuz.ini");
  EXPECT_EQ(ReadFile(run.ConfigPath()), kConfig);
  struct stat st{};
  ASSERT_EQ(stat(run.ToolPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(run.Execute());
  TextLines lines = run.Finish();
  TextLines expected = {"1|-txt=" + base};
  for (const auto& l : SplitLines(kConfig)) expected.push_back(l);
  EXPECT_EQ(lines, expected);
  ExpectNothingLeft();
}

TEST_F(ToolLauncher, EachRunDrawsANewReportName) {
  std::string tool = Script("true");
  ToolRun a({Bytes(tool), Bytes(kConfig)}), b({Bytes(tool), Bytes(kConfig)});
  a.Prepare();
  std::string first = a.ReportBaseName();
  a.Finish();
  b.Prepare();
  EXPECT_NE(first, b.ReportBaseName());
  EXPECT_EQ(first.rfind(GetTempFolder(), 0), 0u);
  EXPECT_EQ(first.size(), GetTempFolder().size() + 12);
}

TEST_F(ToolLauncher, LoadsLinesEndingInCrLfCrOrLf) {
  std::string tool = Script("printf 'a\\r\\nb\\rc\\nd\\r\\n' > \"$base.txt\"");
  EXPECT_EQ(RunTool({Bytes(tool), Bytes(kConfig)}).lines, (TextLines{"a", "b", "c", "d"}));
}

TEST_F(ToolLauncher, ToolsThatGiveNoReportLeaveNothing) {
  const std::string cases[] = {
      "not a program at all",  // cannot start
      "",                      // empty file: cannot start
      Script("exit 0"),        // ends without a report
      Script("exit 7"),
  };
  for (const auto& tool : cases) {
    EXPECT_TRUE(RunTool({Bytes(tool), Bytes(kConfig)}).lines.empty()) << tool;
    ExpectNothingLeft();
  }
}

TEST_F(ToolLauncher, ArgumentWithBlanksIsPassedAsOneArgument) {
  fs::path exe = scratch_ / "tool";
  std::ofstream(exe) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" << (scratch_ / "args").string() << "\"\n";
  fs::permissions(exe, fs::perms::owner_all);
  EXPECT_TRUE(RunAndWait(exe.string(), "  -txt=/tmp/with blank/kdmqbafe.jcu \t", "."));
  EXPECT_EQ(ReadFile(scratch_ / "args"), "1|-txt=/tmp/with blank/kdmqbafe.jcu|");
}

TEST_F(ToolLauncher, MissingExecutableDoesNotStart) {
  EXPECT_FALSE(RunAndWait((scratch_ / "absent").string(), "-txt=x", "."));
}

// A tool whose window keeps answering is left running after ten answering polls in a row.
TEST_F(ToolLauncher, WaitEndsAfterTenAnsweringPollsInARow) {
  fs::path exe = scratch_ / "sleeper";
  std::ofstream(exe) << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(exe, fs::perms::owner_all);
  const bool pattern[] = {true, true, true, true, true, true, true, true, true, false,
                          true, true, true, true, true, true, true, true, true, true};
  int polls = 0, pid = 0;
  WindowProbe probe = [&](int p) {
    pid = p;
    return polls < 20 ? pattern[polls++] : (++polls, true);
  };
  EXPECT_TRUE(RunAndWait(exe.string(), "-txt=x", ".", probe));
  EXPECT_EQ(polls, 20);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0) << "the tool is left running";
  kill(pid, SIGKILL);
}

// Whether a process has ended: gone, or a zombie its new parent has not reaped yet.
bool Ended(int pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  return close == std::string::npos || text.compare(close, 4, ") Z ") == 0;
}

// Waits (bounded) for a process to end.
bool EndsWithin(int pid, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!Ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Waits (bounded) for a file a script writes and gives its number.
int WaitForPid(const fs::path& file) {
  for (int i = 0; i < 1500; ++i) {
    const std::string text = ReadFile(file);
    if (!text.empty() && text.back() == '\n') return std::stoi(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// A stop (the window closed, a break signal) or the time limit ends the tool
// and everything it started: also a helper that ignores SIGTERM while the
// tool itself obeys it at once.
TEST_F(ToolLauncher, StopAndTimeLimitEndTheToolAndItsHelpers) {
  struct Case {
    const char* name;
    bool stop;  // else the time limit
  };
  for (const Case c : {Case{"stop", true}, Case{"time limit", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path toolPid = scratch_ / "tool.pid", helperPid = scratch_ / "helper.pid";
    fs::remove(toolPid);
    fs::remove(helperPid);
    const fs::path exe = scratch_ / "tool";
    std::ofstream(exe) << "#!/bin/sh\n"
                       << "sh -c 'trap \"\" TERM; echo $$ > \"$0\"; while :; do sleep 1; done' '" << helperPid.string()
                       << "' &\necho $$ > '" << toolPid.string() << "'\nwhile :; do sleep 1; done\n";
    fs::permissions(exe, fs::perms::owner_all);
    std::atomic<bool> stop{false};
    bool timedOut = false;
    std::thread stopper([&] {
      if (c.stop && WaitForPid(helperPid) > 0) stop = true;
    });
    EXPECT_TRUE(RunAndWait(exe.string(), "-txt=x", ".", NoWindowProbe, &stop,
                           c.stop ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(1500), &timedOut));
    stopper.join();
    EXPECT_EQ(timedOut, !c.stop);
    const int tool = WaitForPid(toolPid), helper = WaitForPid(helperPid);
    ASSERT_GT(tool, 0);
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(EndsWithin(tool, std::chrono::seconds(10))) << "the tool is still running";
    EXPECT_TRUE(EndsWithin(helper, std::chrono::seconds(10))) << "the tool's helper is still running";
    if (!Ended(helper)) kill(helper, SIGKILL);
  }
}

// A program killed where it stands (SIGKILL) takes its tool with it.
TEST_F(ToolLauncher, TheToolEndsWithAKilledProgram) {
  const fs::path toolPid = scratch_ / "tool.pid";
  const fs::path exe = scratch_ / "tool";
  std::ofstream(exe) << "#!/bin/sh\necho $$ > '" << toolPid.string() << "'\nwhile :; do sleep 1; done\n";
  fs::permissions(exe, fs::perms::owner_all);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) _exit(RunAndWait(exe.string(), "-txt=x", ".", NoWindowProbe, nullptr, std::chrono::hours(1)) ? 0 : 1);
  const int tool = WaitForPid(toolPid);
  kill(program, SIGKILL);
  int status = 0;
  waitpid(program, &status, 0);
  ASSERT_GT(tool, 0);
  EXPECT_TRUE(EndsWithin(tool, std::chrono::seconds(10))) << "the tool was left running as an orphan";
  if (!Ended(tool)) kill(tool, SIGKILL);
}

// RunTool with a true stop flag (a break signal before or during the run)
// gives no lines and leaves nothing behind.
TEST_F(ToolLauncher, AStoppedRunGivesNothingAndLeavesNothing) {
  std::atomic<bool> stop{true};
  const std::string tool = Script("echo 'Processors Information' > \"$base.txt\"\nwhile :; do sleep 1; done");
  const ToolReport report = RunTool({Bytes(tool), Bytes(kConfig)}, &stop);
  EXPECT_TRUE(report.lines.empty());
  ExpectNothingLeft();
}

// A tool stuck in a hung driver's file, deaf to SIGTERM: the wait ends at the
// time limit, the tool is killed, its files go and the lookups get nothing.
TEST_F(ToolLauncher, TimeLimitEndsAHungToolAndLoadsNothing) {
  const fs::path pidFile = scratch_ / "pid";
  const std::string tool = Script("echo $$ > '" + pidFile.string() + "'\necho 'Processors Information' > \"$base.txt\"\n"
                                  "trap '' TERM\nwhile :; do sleep 1; done");
  ToolRun run(ToolData{Bytes(tool), Bytes(kConfig)});
  run.SetTimeLimit(std::chrono::milliseconds(300));
  run.Prepare();
  EXPECT_TRUE(run.Execute());
  EXPECT_TRUE(run.TimedOut());
  EXPECT_TRUE(run.Finish().empty());
  EXPECT_EQ(run.Problem(),
            "the system-information tool did not finish within 0.3 s and was ended; its facts are unknown");
  const int pid = std::stoi(ReadFile(pidFile));
  ASSERT_GT(pid, 0);
  EXPECT_NE(kill(pid, 0), 0) << "the tool is still running";
  ExpectNothingLeft();
}

// The user's priority choice (nice 19 or -5) is the benchmark's, not the
// tool's: the tool runs at nice 0 where the user may set it.
TEST_F(ToolLauncher, TheToolRunsAtNormalPriorityWhereAllowed) {
  // A folder an ordinary user can reach, for the script and its answer.
  char pattern[] = "/tmp/launcher_nice_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  fs::permissions(folder, fs::perms::all);
  const fs::path exe = folder / "tool";
  const fs::path answer = folder / "nice";
  std::ofstream(exe) << "#!/bin/sh\ncut -d' ' -f19 /proc/$$/stat > '" << answer.string() << "'\n";
  fs::permissions(exe, fs::perms::all);
  struct Case {
    uid_t uid;
    const char* nice;  // what the tool sees after its parent chose nice 19
  };
  for (const Case c : {Case{0, "0\n"}, Case{65534, "19\n"}}) {
    SCOPED_TRACE(c.uid);
    fs::remove(answer);
    // In a child process: this process keeps its own priority and user.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setpriority(PRIO_PROCESS, 0, 19) != 0 || (c.uid != 0 && setuid(c.uid) != 0)) _exit(3);
      _exit(RunAndWait(exe.string(), "-txt=x", ".") ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(answer), c.nice);
  }
  fs::remove_all(folder);
}

TEST_F(ToolLauncher, NoexecTemporaryFolderFallsBackToAPrivateFolder) {
  std::string tool = Script("echo \"$0\" > \"$base.txt\"");
  ToolFolderOptions options;
  options.canExecute = [](const fs::path& p) { return p != TempFolderPath(); };
  options.fallbackBases = {scratch_ / "missing" / "deeper", scratch_};
  TextLines lines = RunTool({Bytes(tool), Bytes(kConfig)}, nullptr, options).lines;
  ASSERT_EQ(lines.size(), 1u);
  fs::path ran(lines[0]);
  EXPECT_EQ(ran.filename(), "cpuz.exe");
  EXPECT_EQ(ran.parent_path().parent_path(), scratch_);
  EXPECT_TRUE(Entries(scratch_).empty()) << "the fallback folder is removed again";
  ExpectNothingLeft();
}

TEST_F(ToolLauncher, NoFolderThatCanExecuteAnswersAsAToolThatFailsToStart) {
  std::string tool = Script("echo ran > \"$base.txt\"");
  ToolFolderOptions options;
  options.canExecute = [](const fs::path&) { return false; };
  options.fallbackBases = {scratch_};
  ToolRun run({Bytes(tool), Bytes(kConfig)}, options);
  run.Prepare();
  EXPECT_TRUE(run.ToolPath().empty());
  EXPECT_FALSE(run.Execute());
  EXPECT_TRUE(run.Finish().empty());
  EXPECT_EQ(run.Problem(),
            "the system-information tool cannot run: no temporary folder allows programs to run (mounted noexec)");
  EXPECT_TRUE(Entries(scratch_).empty());
  ExpectNothingLeft();
}

TEST_F(ToolLauncher, FailedWriteRaisesAndLeavesNoToolBehind) {
  fs::path blocked;
  ToolFolderOptions options;
  // The configuration's name is taken by a folder, so writing it fails.
  options.canExecute = [&](const fs::path& p) {
    if (p == TempFolderPath()) return false;
    blocked = p;
    fs::create_directory(p / "cpuz.ini");
    return true;
  };
  options.fallbackBases = {scratch_};
  std::string tool = Script("true");
  {
    ToolRun run({Bytes(tool), Bytes(kConfig)}, options);
    EXPECT_THROW(run.Prepare(), std::system_error);
  }
  ASSERT_FALSE(blocked.empty());
  EXPECT_FALSE(fs::exists(blocked)) << "the fallback folder is removed with what blocked it";
  ExpectNothingLeft();
}

// A run killed while its tool sat in a fallback folder leaves that folder;
// the next run there sweeps it (its lock is held by nobody), but not the
// folder of a run still going.
TEST_F(ToolLauncher, FallbackFoldersOfKilledRunsAreSwept) {
  const fs::path left = scratch_ / "lumbrix2-k1ll3d";
  fs::create_directory(left);
  std::ofstream(left / "cpuz.exe") << "left";
  std::ofstream(left / ".lock") << "";
  ToolFolderOptions options;
  options.canExecute = [](const fs::path& p) { return p != TempFolderPath(); };
  options.fallbackBases = {scratch_};
  ToolRun living({Bytes(Script("true")), Bytes(kConfig)}, options);
  living.Prepare();
  ASSERT_FALSE(living.ToolPath().empty());
  EXPECT_FALSE(fs::exists(left)) << "the killed run's folder is left for good";
  const TextLines lines = RunTool({Bytes(Script("echo ran > \"$base.txt\"")), Bytes(kConfig)}, nullptr, options).lines;
  EXPECT_EQ(lines, TextLines{"ran"});
  EXPECT_TRUE(fs::exists(living.ToolPath())) << "a living run's folder was swept";
  living.Finish();
  EXPECT_TRUE(Entries(scratch_).empty());
}

#ifdef LUMBRIX_SIV_TOOL
TEST_F(ToolLauncher, RealToolReportNormalisesAndLeavesNothing) {
  std::string tool = ReadFile(LUMBRIX_SIV_TOOL);
  ASSERT_FALSE(tool.empty());
  TextLines lines = RunTool({Bytes(tool), Bytes(kConfig)}).lines;
  ASSERT_FALSE(lines.empty());
  TextLines siv = NormaliseReport(lines);
  EXPECT_NE(FindLine(siv, "DISPLAY_ADAPTERS: \"Name:"), -1);
  ExpectNothingLeft();
}
#endif

}  // namespace
}  // namespace lumbrix
