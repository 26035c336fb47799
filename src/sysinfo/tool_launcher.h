#pragma once
// Writes the system-information tool and its configuration into a private
// folder, runs it, loads its report and removes every file again.
// POSIX only; no Qt, no GL (the window side adds the worker thread and busy state).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace lumbrix {

inline constexpr std::string_view kToolFileName = "cpuz.exe";
inline constexpr std::string_view kToolConfigFileName = "cpuz.ini";
// A report is a few kilobytes; one from the tool or a user is read only this far.
inline constexpr std::size_t kMaxReportBytes = 64u << 20;

struct ToolData {
  std::span<const unsigned char> binary;
  std::span<const unsigned char> config;
};

// Called once per poll while the tool runs; true when a window of the tool
// answered. The tool has no window on Linux: NoWindowProbe.
using WindowProbe = std::function<bool(int pid)>;
bool NoWindowProbe(int pid);

// A tool stuck in a hung driver's file must not keep the reset busy for ever.
inline constexpr std::chrono::milliseconds kToolTimeLimit{15000};

// Starts `exe` with the trimmed `arg` as its one argument (no shell, no quoting),
// standard streams on /dev/null, in `workdir`, at normal priority (nice 0)
// where the user may set it; it dies with the calling thread. Returns once it
// has ended, once a window answered 10 polls in a row (the tool is then left
// running), once *stop is true, or after timeLimit (*timedOut set). A tool
// stopped or out of time gets SIGTERM, and a second later (or when it has
// ended) everything left in its process group gets SIGKILL. False (and
// *error) when the program could not be started.
bool RunAndWait(const std::string& exe, const std::string& arg, const std::string& workdir,
                const WindowProbe& probe = NoWindowProbe, const std::atomic<bool>* stop = nullptr,
                std::chrono::milliseconds timeLimit = kToolTimeLimit, bool* timedOut = nullptr,
                std::string* error = nullptr);

// Where the tool may be executed from: the private temporary folder, or where
// that lies on a noexec mount, a fresh 0700 folder under one of the fallbacks.
struct ToolFolderOptions {
  std::function<bool(const std::filesystem::path&)> canExecute;  // default: not mounted noexec
  std::vector<std::filesystem::path> fallbackBases;              // default: $XDG_RUNTIME_DIR, ~/.cache
};
ToolFolderOptions DefaultToolFolderOptions();

// One run of the tool. The destructor removes whatever of the run is still on disk.
class ToolRun {
public:
  explicit ToolRun(ToolData data, ToolFolderOptions options = DefaultToolFolderOptions());
  ~ToolRun();
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;

  // Draws the report base name and writes the tool and its configuration
  // (replacing files of those names). Throws std::system_error when a file
  // cannot be written; nothing of it is left behind. Writes nothing when no
  // folder allows execution: the run then behaves as a tool that fails to start.
  void Prepare();
  // The worker's part: runs the tool with "-txt=" + base name until it ends,
  // *stop turns true or the time limit passes. False when it did not start.
  bool Execute(const WindowProbe& probe = NoWindowProbe, const std::atomic<bool>* stop = nullptr);
  // Loads the report as raw lines (none when missing, none after a time-out)
  // and deletes the report, the tool and its configuration, in that order.
  TextLines Finish();
  void SetTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
  bool TimedOut() const { return timedOut_; }
  // What kept the tool from giving its facts, in words for a message; "" when
  // nothing did (or the run was stopped).
  std::string Problem() const;

  const std::string& ReportBaseName() const { return reportBaseName_; }
  const std::string& ToolPath() const { return toolPath_; }      // empty when no folder allows execution
  const std::string& ConfigPath() const { return configPath_; }

private:
  void RemoveFiles();

  ToolData data_;
  ToolFolderOptions options_;
  std::string reportBaseName_, toolPath_, configPath_;
  std::string ownFolder_;  // a fallback folder this run made, ending in "/"
  int ownFolderLock_ = -1;
  std::chrono::milliseconds timeLimit_ = kToolTimeLimit;
  bool timedOut_ = false;
  bool noFolder_ = false;       // no folder allows execution
  bool startFailed_ = false;
  std::string startError_;
};

struct ToolReport {
  TextLines lines;      // the raw report; none when the tool gave none
  std::string problem;  // ToolRun::Problem, or why the tool could not be written
};

// Prepare, Execute and Finish in one go on the calling thread (the window
// runs the same steps with a worker thread of its own). A true *stop (a
// break signal) ends the tool and gives no lines.
ToolReport RunTool(ToolData data, const std::atomic<bool>* stop = nullptr,
                   ToolFolderOptions options = DefaultToolFolderOptions());

}  // namespace lumbrix
