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

constexpr int kPollMs = 100;
constexpr int kAnsweringPolls = 10;
constexpr int kTermGraceMs = 1000;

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
                const WindowProbe& probe, const std::atomic<bool>* stop, std::chrono::milliseconds timeLimit,
                bool* timedOut) {
  if (timedOut) *timedOut = false;
  SpawnRequest request;
  request.executable = exe;
  request.arguments = {Trim(arg)};
  // The tool runs at normal priority whatever priority the user chose for the benchmark.
  request.nice = 0;
  if (workdir != ".") request.workingDirectory = workdir;
  std::unique_ptr<ChildProcess> child;
  // A just-written executable can be "busy" for a moment while another thread forks.
  for (int attempt = 0; attempt < 20 && !child; ++attempt) {
    std::string error;
    child = ChildProcess::Start(request, &error);
    if (!child && !Contains(error, std::strerror(ETXTBSY))) break;
    if (!child) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!child) return false;
  int answering = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  while (!child->WaitFor(std::chrono::milliseconds(kPollMs))) {
    bool answered = probe && probe(child->Pid());
    answering = answered ? answering + 1 : 0;
    // A tool whose window keeps answering is left running (the child object reaps it later).
    if (answering >= kAnsweringPolls || (stop && stop->load())) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      // Its whole process group: a driver helper it started goes too.
      ::kill(-child->Pid(), SIGTERM);
      if (!child->WaitFor(std::chrono::milliseconds(kTermGraceMs))) {
        child->Kill();
        child->Wait();
      }
      if (timedOut) *timedOut = true;
      break;
    }
  }
  return true;
}

ToolFolderOptions DefaultToolFolderOptions() {
  ToolFolderOptions options;
  options.canExecute = FolderAllowsExecution;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    options.fallbackBases.emplace_back(runtime);
  if (const char* home = std::getenv("HOME"); home && *home)
    options.fallbackBases.push_back(std::filesystem::path(home) / ".cache");
  return options;
}

ToolRun::ToolRun(ToolData data, ToolFolderOptions options) : data_(data), options_(std::move(options)) {
  if (!options_.canExecute) options_.canExecute = FolderAllowsExecution;
}

ToolRun::~ToolRun() { RemoveFiles(); }

void ToolRun::Prepare() {
  RemoveFiles();
  timedOut_ = false;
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
  return RunAndWait(toolPath_, "-txt=" + reportBaseName_, ".", probe, stop, timeLimit_, &timedOut_);
}

TextLines ToolRun::Finish() {
  TextLines lines;
  // A tool ended at its time limit: whatever it left is not trusted, the lookups answer placeholders.
  if (!reportBaseName_.empty() && !timedOut_) {
    std::string report = reportBaseName_ + ".txt";
    const OutsideFile read = ReadOutsideFile(report, kMaxReportBytes);
    if (read.ok) lines = SplitLines(read.bytes);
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
