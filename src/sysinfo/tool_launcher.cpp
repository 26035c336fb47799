#include "sysinfo/tool_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "base/temp_files.h"

extern char** environ;

namespace lumbrix {
namespace {

constexpr int kPollMs = 100;
constexpr int kAnsweringPolls = 10;
constexpr std::uintmax_t kMaxReportBytes = 64u << 20;

// Ends when the process has ended (true) or after timeoutMs (false).
class ChildWatch {
public:
  explicit ChildWatch(pid_t pid) : pid_(pid) {
#ifdef SYS_pidfd_open
    fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  }
  ~ChildWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool Reaped() {
    if (reaped_) return true;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
    return reaped_;
  }
  bool WaitEnded(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Reaped()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  }
  // The tool is left running; something must still collect it when it ends.
  void LeaveRunning() {
    if (reaped_) return;
    pid_t pid = pid_;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }

private:
  pid_t pid_;
  int fd_ = -1;
  bool reaped_ = false;
};

pid_t Spawn(const std::string& exe, const std::string& arg, const std::string& workdir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!workdir.empty() && workdir != ".") posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = exe, argument = arg;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  int rc = 0;
  // A just-written executable can be "busy" for a moment while another thread forks.
  for (int attempt = 0; attempt < 20; ++attempt) {
    rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void WriteFile(const std::string& path, std::span<const unsigned char> data, mode_t mode) {
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + path);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw std::system_error(err, std::generic_category(), "cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    throw std::system_error(err, std::generic_category(), "cannot write " + path);
  }
}

std::string FolderText(const std::filesystem::path& folder) {
  std::string text = folder.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

}  // namespace

bool NoWindowProbe(int) { return false; }

bool RunAndWait(const std::string& exe, const std::string& arg, const std::string& workdir,
                const WindowProbe& probe, const std::atomic<bool>* stop) {
  pid_t pid = Spawn(exe, Trim(arg), workdir);
  if (pid < 0) return false;
  ChildWatch watch(pid);
  int answering = 0;
  while (true) {
    if (watch.WaitEnded(kPollMs)) return true;
    bool answered = probe && probe(static_cast<int>(pid));
    answering = answered ? answering + 1 : 0;
    if (answering >= kAnsweringPolls || (stop && stop->load())) break;
  }
  watch.LeaveRunning();
  return true;
}

bool FolderAllowsExec(const std::filesystem::path& folder) {
  struct statvfs info{};
  if (statvfs(folder.c_str(), &info) != 0) return false;
  return (info.f_flag & ST_NOEXEC) == 0;
}

ToolFolderOptions DefaultToolFolderOptions() {
  ToolFolderOptions options;
  options.canExecute = FolderAllowsExec;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    options.fallbackBases.emplace_back(runtime);
  if (const char* home = std::getenv("HOME"); home && *home)
    options.fallbackBases.push_back(std::filesystem::path(home) / ".cache");
  return options;
}

ToolRun::ToolRun(ToolData data, ToolFolderOptions options) : data_(data), options_(std::move(options)) {
  if (!options_.canExecute) options_.canExecute = FolderAllowsExec;
}

ToolRun::~ToolRun() { RemoveFiles(); }

void ToolRun::Prepare() {
  RemoveFiles();
  reportBaseName_ = RandomTempFileName();
  std::string folder;
  if (options_.canExecute(TempFolderPath())) {
    folder = GetTempFolder();
  } else {
    for (const auto& base : options_.fallbackBases) {
      std::error_code ec;
      if (!std::filesystem::is_directory(base, ec)) {
        // ~/.cache may not exist yet; the runtime folder always should.
        if (::mkdir(base.c_str(), 0700) != 0) continue;
      }
      std::string pattern = (base / "lumbrix2-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) continue;
      if (options_.canExecute(pattern)) {
        ownFolder_ = pattern;
        folder = FolderText(ownFolder_);
        break;
      }
      ::rmdir(pattern.c_str());
    }
  }
  if (folder.empty()) return;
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
  if (toolPath_.empty() || reportBaseName_.empty()) return false;
  return RunAndWait(toolPath_, "-txt=" + reportBaseName_, ".", probe, stop);
}

TextLines ToolRun::Finish() {
  TextLines lines;
  if (!reportBaseName_.empty()) {
    std::string report = reportBaseName_ + ".txt";
    std::ifstream in(report, std::ios::binary);
    if (in) {
      std::string text;
      char buffer[65536];
      while (in && text.size() < kMaxReportBytes) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<size_t>(in.gcount()));
      }
      lines = SplitLines(text);
    }
  }
  RemoveFiles();
  return lines;
}

void ToolRun::RemoveFiles() {
  if (!reportBaseName_.empty()) ::unlink((reportBaseName_ + ".txt").c_str());
  if (!toolPath_.empty()) ::unlink(toolPath_.c_str());
  if (!configPath_.empty()) ::unlink(configPath_.c_str());
  if (!ownFolder_.empty()) ::rmdir(ownFolder_.c_str());
  reportBaseName_.clear();
  toolPath_.clear();
  configPath_.clear();
  ownFolder_.clear();
}

TextLines RunToolOnce(ToolData data, ToolFolderOptions options) {
  ToolRun run(data, std::move(options));
  run.Prepare();
  run.Execute();
  return run.Finish();
}

}  // namespace lumbrix
