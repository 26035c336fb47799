/*
 * Runs the system-information tool as a short-lived child process and cleans up after it. Prepare
 * picks a folder that allows execution (the private temporary folder, else a locked fresh folder
 * under a fallback base), writes the tool and its configuration there and draws a random report
 * base name. Execute starts the tool through RunAndWait with "-txt=" plus that name and polls
 * until it ends, is stopped or runs out of time. Finish reads the report and removes every file,
 * and Problem turns the flags left by these calls into a message. RunTool chains the three calls
 * on one thread and drops everything when stop is set.
 */
#include "sysinfo/tool_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/outside_file.h"
#include "base/temp_files.h"
#include "platform/process.h"

namespace lumbrix {
namespace {

// Each poll waits up to 100 ms for the exit, so the stop flag and the deadline are checked at that
// interval.
constexpr int kPollMs = 100;
// Ten answering polls in a row means about one second of a responsive window.
constexpr int kAnsweringPolls = 10;
// Time between the gentle and the forced end of the tool's process group.
constexpr int kTermGraceMs = 1000;

// Any old file is unlinked first so that O_EXCL can create a fresh one; O_EXCL with O_NOFOLLOW
// then fails rather than write through a file or link that reappears at the path.
void WriteFile(const std::string& path, std::span<const unsigned char> data, mode_t mode) {
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + path);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // An interrupted write is simply retried.
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write also counts as failure, so the loop cannot spin without progress; errno is
    // saved before close and unlink can change it.
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw std::system_error(err, std::generic_category(), "cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  // Close is checked as well, because a write error can first show up there; the half-made file is
  // removed in that case too.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    throw std::system_error(err, std::generic_category(), "cannot write " + path);
  }
}

}  // namespace

// Never answers, so the answering count stays 0 and RunAndWait returns only on exit, stop or
// deadline.
bool NoWindowProbe(int) { return false; }

bool RunAndWait(const std::string& exe, const std::string& arg, const std::string& workdir,
                const WindowProbe& probe, const std::atomic<bool>* stop, std::chrono::milliseconds timeLimit,
                bool* timedOut, std::string* error) {
  if (timedOut) *timedOut = false;
  SpawnRequest request;
  request.executable = exe;
  // One argument, trimmed, passed without a shell.
  request.arguments = {Trim(arg)};
  // The tool runs at normal priority whatever priority the user chose for the benchmark.
  request.nice = 0;
  // A killed program takes its tool with it.
  request.endWithParent = true;
  // "." keeps the caller's working directory; Execute always passes it.
  if (workdir != ".") request.workingDirectory = workdir;
  std::unique_ptr<ChildProcess> child;
  std::string startError;
  // A just-written executable can be "busy" for a moment while another thread forks.
  for (int attempt = 0; attempt < 20 && !child; ++attempt) {
    child = ChildProcess::Start(request, &startError);
    // Only the ETXTBSY failure is retried, up to 20 attempts with a 5 ms pause after each, about
    // 100 ms in all; any other start error ends the loop at once.
    if (!child && !Contains(startError, std::strerror(ETXTBSY))) break;
    if (!child) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!child) {
    if (error) *error = startError;
    return false;
  }
  int answering = 0;
  // The deadline is on the steady clock, so a change of wall-clock time neither shortens nor
  // lengthens it.
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  while (!child->WaitForExit(std::chrono::milliseconds(kPollMs))) {
    bool answered = probe && probe(child->Pid());
    // Counts consecutive answering polls only: answers on polls 1 to 9 and a miss on poll 10 start
    // the count again from 0.
    answering = answered ? answering + 1 : 0;
    // A tool whose window keeps answering is left running (the child object reaps it later).
    if (answering >= kAnsweringPolls) return true;
    if (stop && stop->load()) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (timedOut) *timedOut = true;
      break;
    }
  }
  // Ended, stopped or out of time: whatever the tool started goes with it.
  child->EndGroup(std::chrono::milliseconds(kTermGraceMs));
  // True also when stopped or timed out; the caller learns about a time-out through *timedOut.
  return true;
}

// Fallback bases are tried in order: $XDG_RUNTIME_DIR if set and non-empty, then $HOME/.cache if
// HOME is absolute.
ToolFolderOptions DefaultToolFolderOptions() {
  ToolFolderOptions options;
  options.canExecute = FolderAllowsExecution;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    options.fallbackBases.emplace_back(runtime);
  // A relative HOME would put the folder wherever the program was started.
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    options.fallbackBases.push_back(std::filesystem::path(home) / ".cache");
  return options;
}

// An empty canExecute is replaced by the default check, so Prepare can call it without testing for
// null.
ToolRun::ToolRun(ToolData data, ToolFolderOptions options) : data_(data), options_(std::move(options)) {
  if (!options_.canExecute) options_.canExecute = FolderAllowsExecution;
}

ToolRun::~ToolRun() { RemoveFiles(); }

void ToolRun::Prepare() {
  // Removes what an earlier Prepare left and resets the outcome flags, so one ToolRun can be
  // prepared again.
  RemoveFiles();
  timedOut_ = noFolder_ = startFailed_ = false;
  startError_.clear();
  reportBaseName_ = RandomTempFileName();
  std::string folder;
  // The private temporary folder wins whenever it allows execution; fallbacks are tried only
  // otherwise.
  if (options_.canExecute(TempFolderPath())) {
    folder = GetTempFolder();
  } else {
    for (const auto& base : options_.fallbackBases) {
      std::error_code ec;
      // A missing base is created with mode 0700; if that fails, the next base is tried.
      if (!std::filesystem::is_directory(base, ec)) {
        // ~/.cache may not exist yet; the runtime folder always should.
        if (::mkdir(base.c_str(), 0700) != 0) continue;
      }
      // Locked and swept like the private folder: a killed run's tool does not stay here for good.
      int lockFd = -1;
      const std::string made = MakeLockedFolder(base.string(), &lockFd);
      // An empty name means no locked folder could be made under this base.
      if (made.empty()) continue;
      if (options_.canExecute(made)) {
        ownFolder_ = made;
        ownFolderLock_ = lockFd;
        folder = made;
        break;
      }
      // A folder that still forbids execution is removed with its lock before the next base is
      // tried.
      RemoveLockedFolder(made, lockFd);
    }
  }
  // With no folder, toolPath_ stays empty, so Execute returns false without setting startFailed_
  // and Problem reports the missing folder.
  if (folder.empty()) {
    noFolder_ = true;
    return;
  }
  // File names are appended without a separator, so the folder string must already end in one.
  toolPath_ = folder + std::string(kToolFileName);
  configPath_ = folder + std::string(kToolConfigFileName);
  try {
    WriteFile(toolPath_, data_.binary, 0700);
    WriteFile(configPath_, data_.config, 0600);
  } catch (...) {
    RemoveFiles();
    throw;
  }
}

bool ToolRun::Execute(const WindowProbe& probe, const std::atomic<bool>* stop) {
  // Called before Prepare, or after Prepare found no folder, it does nothing and returns false.
  if (toolPath_.empty() || reportBaseName_.empty()) return false;
  const bool started = RunAndWait(toolPath_, "-txt=" + reportBaseName_, ".", probe, stop, timeLimit_, &timedOut_,
                                  &startError_);
  startFailed_ = !started;
  return started;
}

std::string ToolRun::Problem() const {
  if (noFolder_) return "the system-information tool cannot run: no temporary folder allows programs to run (mounted noexec)";
  if (startFailed_) return "the system-information tool did not start: " + startError_;
  // The limit is shown with one decimal only when it is not whole seconds: 15000 ms gives "15",
  // 2500 ms gives "2.5".
  if (timedOut_)
    return "the system-information tool did not finish within " +
           FormatFixed(timeLimit_.count() / 1000.0, timeLimit_.count() % 1000 == 0 ? 0 : 1) +
           " s and was ended; its facts are unknown";
  return {};
}

TextLines ToolRun::Finish() {
  TextLines lines;
  // A tool ended at its time limit: whatever it left is not trusted, the lookups answer placeholders.
  if (!reportBaseName_.empty() && !timedOut_) {
    std::string report = reportBaseName_ + ".txt";
    // The report is read no further than kMaxReportBytes; a failed read leaves the lines empty.
    const OutsideFile read = ReadOutsideFile(report, kMaxReportBytes);
    if (read.ok) lines = SplitLines(read.bytes);
  }
  RemoveFiles();
  return lines;
}

// Each path is cleared after its unlink, so a second call (for instance from the destructor after
// Finish) removes nothing; unlink failures are ignored.
void ToolRun::RemoveFiles() {
  if (!reportBaseName_.empty()) ::unlink((reportBaseName_ + ".txt").c_str());
  if (!toolPath_.empty()) ::unlink(toolPath_.c_str());
  if (!configPath_.empty()) ::unlink(configPath_.c_str());
  // The folder's lock descriptor goes with the folder and is then marked unused.
  if (!ownFolder_.empty()) RemoveLockedFolder(ownFolder_, ownFolderLock_);
  ownFolderLock_ = -1;
  reportBaseName_.clear();
  toolPath_.clear();
  configPath_.clear();
  ownFolder_.clear();
}

ToolReport RunTool(ToolData data, const std::atomic<bool>* stop, ToolFolderOptions options) {
  ToolReport report;
  // Without a tool binary nothing is written to disk.
  if (data.binary.empty()) {
    report.problem = "this build carries no system-information tool";
    return report;
  }
  try {
    // If Prepare or Finish throws, the destructor of run still removes what is on disk.
    ToolRun run(data, std::move(options));
    run.Prepare();
    // A stop already requested skips the start, but Finish still runs so the written files are
    // removed.
    if (!(stop && stop->load())) run.Execute(NoWindowProbe, stop);
    report.lines = run.Finish();
    report.problem = run.Problem();
  } catch (const std::exception& e) {
    report.problem = e.what();
  }
  // A stopped tool's report is half written at best.
  if (stop && stop->load()) report = ToolReport{};
  return report;
}

}  // namespace lumbrix
