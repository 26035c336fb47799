#pragma once
// Running a helper program: no shell, no window, no terminal.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumbrix {

// Nice increment for a child "one step below normal": the smallest step.
inline constexpr int kOneStepBelowNormal = 1;

struct SpawnRequest {
  std::filesystem::path executable;     // run as it is, never looked up in PATH
  std::vector<std::string> arguments;   // argv[1] onwards, each passed as one argument
  std::filesystem::path workingDirectory;  // empty: the caller's
  int niceIncrement = 0;                // added to the caller's nice value; failure ignored
  std::optional<int> nice;              // the child's own nice value, set after the increment; failure ignored
  // The child is killed when the thread that started it ends (the program
  // killed, or that thread gone), so that it never runs on as an orphan.
  bool endWithParent = false;
};

// A started child. Standard input and output go to /dev/null; the child has
// its own process group, so a terminal's Ctrl+C does not reach it.
class ChildProcess {
public:
  // nullptr (and *error) when the program could not be started: missing,
  // not executable, on a noexec mount, a bad working folder.
  static std::unique_ptr<ChildProcess> Start(const SpawnRequest& request, std::string* error);

  // A child still running when this object goes away is left running (and
  // reaped in the background when it ends).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits up to the time-out; true when the child has ended.
  bool WaitFor(std::chrono::milliseconds timeout);
  // The same, but an ended child is not yet reaped, so that its process group
  // can still be named safely (EndGroup, Wait and WaitFor reap it).
  bool WaitForExit(std::chrono::milliseconds timeout);
  bool Ended() { return WaitFor(std::chrono::milliseconds(0)); }
  void Wait();
  // Exit code once ended: the program's own, or 128 + signal number.
  std::optional<int> ExitCode() const { return exitCode_; }
  bool KilledBySignal() const { return bySignal_; }
  int Pid() const { return pid_; }
  // SIGKILL to the child's process group.
  void Kill();
  // Ends the child and everything in its process group: SIGTERM to the group
  // while the child runs, up to `grace` for it to end, then SIGKILL to the
  // group whatever happened (a helper that ignores SIGTERM, or outlives the
  // child, goes too), and reaps the child.
  void EndGroup(std::chrono::milliseconds grace);

private:
  ChildProcess(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  bool Reap(bool block);
  bool Exited();  // ended, reaped or not
  bool WaitUntil(std::chrono::milliseconds timeout, bool reap);

  int pid_;
  int pidfd_;  // -1 where the kernel offers none: then the wait polls
  std::optional<int> exitCode_;
  bool bySignal_ = false;
};

// Whether programs in this folder can be executed: false on a noexec mount
// and for a folder that does not exist.
bool FolderAllowsExecution(const std::filesystem::path& folder);

}  // namespace lumbrix
