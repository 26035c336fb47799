#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumbrix {

namespace {

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  return -1;
}

// Child side between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(const char* path, char* const* argv, const char* dir, int niceIncrement, const int* nice,
                           pid_t endWithParent, int errorPipe) {
  ::setpgid(0, 0);
  if (endWithParent != 0) {
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone before the request took hold.
    if (::getppid() != endWithParent) ::_exit(127);
  }
  if (niceIncrement != 0) {
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, 0, now + niceIncrement);
  }
  // Lowering a raised nice value needs privilege: an ordinary user's child keeps the inherited one.
  if (nice) (void)::setpriority(PRIO_PROCESS, 0, *nice);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (null > 2) ::close(null);
  }
  // Blocked or ignored signals survive exec: give the program the defaults.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // What failed goes back through the pipe: the step, then errno.
  int report[2] = {0, 0};
  if (dir != nullptr && ::chdir(dir) != 0) {
    report[0] = 1;
    report[1] = errno;
  } else {
    ::execve(path, argv, environ);
    report[0] = 2;
    report[1] = errno;
  }
  (void)!::write(errorPipe, report, sizeof report);
  ::_exit(127);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const SpawnRequest& request, std::string* error) {
  auto fail = [error](const std::string& text) -> std::unique_ptr<ChildProcess> {
    if (error) *error = text;
    return nullptr;
  };
  if (request.executable.empty()) return fail("no program to run");
  const std::string path = request.executable.string();
  const std::string dir = request.workingDirectory.string();

  // Everything the child needs is built before fork.
  std::vector<std::string> args;
  args.push_back(path);
  args.insert(args.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t parent = request.endWithParent ? ::getpid() : 0;
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return fail(std::string("cannot start: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return fail(std::string("cannot start: ") + std::strerror(err));
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    RunChild(path.c_str(), argv.data(), dir.empty() ? nullptr : dir.c_str(), request.niceIncrement,
             request.nice ? &*request.nice : nullptr, parent, pipefd[1]);
  }
  ::close(pipefd[1]);
  // Also set from this side, so that Kill never races the child's own setpgid.
  ::setpgid(pid, pid);
  // The pipe closes on a successful exec; a report means the child failed.
  int report[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(pipefd[0], report, sizeof report);
  } while (got < 0 && errno == EINTR);
  ::close(pipefd[0]);
  if (got == static_cast<ssize_t>(sizeof report)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (report[0] == 1) return fail("cannot enter " + dir + ": " + std::strerror(report[1]));
    return fail("cannot run " + path + ": " + std::strerror(report[1]));
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, OpenPidFd(pid)));
}

ChildProcess::~ChildProcess() {
  if (!exitCode_ && !Reap(false)) {
    const pid_t pid = pid_;
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool ChildProcess::Reap(bool block) {
  if (exitCode_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  if (r < 0) {
    // Reaped elsewhere (a SIGCHLD handler that waits for everything): the
    // child is gone, its code unknown.
    exitCode_ = -1;
    return true;
  }
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exitCode_ = 128 + WTERMSIG(status);
    bySignal_ = true;
  } else {
    return false;
  }
  return true;
}

bool ChildProcess::Exited() {
  if (exitCode_) return true;
  siginfo_t info{};
  // WNOWAIT: seen, not reaped; the pid and with it the group stay reserved.
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Reap(false);  // reaped elsewhere
  return info.si_pid == pid_;
}

bool ChildProcess::WaitUntil(std::chrono::milliseconds timeout, bool reap) {
  const auto done = [&] { return reap ? Reap(false) : Exited(); };
  if (done()) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return done();
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
      if (r < 0 && errno != EINTR) {
        ::close(pidfd_);
        pidfd_ = -1;
      }
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(2)));
    }
    if (done()) return true;
  }
}

bool ChildProcess::WaitFor(std::chrono::milliseconds timeout) { return WaitUntil(timeout, true); }

bool ChildProcess::WaitForExit(std::chrono::milliseconds timeout) { return WaitUntil(timeout, false); }

void ChildProcess::Wait() { Reap(true); }

void ChildProcess::Kill() {
  if (exitCode_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

void ChildProcess::EndGroup(std::chrono::milliseconds grace) {
  if (exitCode_) return;  // reaped: its group can no longer be named safely
  if (!Exited()) {
    ::kill(-pid_, SIGTERM);
    WaitForExit(grace);
  }
  Kill();
  Reap(true);
}

bool FolderAllowsExecution(const std::filesystem::path& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return false;
  if (fs.f_flag & ST_NOEXEC) return false;
  return ::access(folder.c_str(), X_OK) == 0;
}

}  // namespace lumbrix
