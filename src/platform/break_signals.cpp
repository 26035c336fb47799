/*
 * Turns the caught signals into a shared stop request: the handler records the first signal,
 * raises a flag, runs an optional action and writes a byte to a self-pipe. The state lives in
 * file-level globals, so the constructor resets them and installs the handlers, the static queries
 * read them, and the destructor restores the earlier handlers and closes the pipe.
 */
#include "platform/break_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace lumbrix {

namespace {

std::atomic<int> g_received{0};
std::atomic<bool> g_flag{false};
std::atomic<BreakSignals::Action> g_action{nullptr};
int g_pipe[2] = {-1, -1};
// The handler may touch only lock-free atomics.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<BreakSignals::Action>::is_always_lock_free);

struct Installed {
  int signal;
  struct sigaction previous;
};
std::vector<Installed>& InstalledSignals() {
  static std::vector<Installed> installed;
  return installed;
}

extern "C" void OnBreakSignal(int signal) {
  const int saved = errno;
  int none = 0;
  // Succeeds only while the value is still 0, so later signals never replace the first.
  g_received.compare_exchange_strong(none, signal);
  g_flag = true;
  if (const BreakSignals::Action action = g_action.load()) action();
  const unsigned char byte = static_cast<unsigned char>(signal);
  // The pipe is non-blocking, so a full pipe drops the byte instead of stalling the handler.
  if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &byte, 1);
  // Restored so the interrupted code still sees its own errno.
  errno = saved;
}

}  // namespace

BreakSignals::BreakSignals(std::initializer_list<int> caught) {
  g_received = 0;
  g_flag = false;
  g_action = nullptr;
  // Without a pipe both ends are -1: NotifyFd reports -1 and the handler skips the write.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  // Every caught signal is blocked while the handler runs, so handlers do not nest.
  for (int signal : caught) sigaddset(&action.sa_mask, signal);
  // Interrupted system calls go on: the program looks at the flag in its own time.
  action.sa_flags = SA_RESTART;
  for (int signal : caught) {
    Installed entry{signal, {}};
    // Only handlers that were installed are recorded, and so only those are restored.
    if (::sigaction(signal, &action, &entry.previous) == 0) InstalledSignals().push_back(entry);
  }
}

BreakSignals::~BreakSignals() {
  // Handlers go back before the pipe closes, so this handler cannot write to a closed descriptor;
  // Received and Flag keep their values.
  for (const Installed& entry : InstalledSignals()) ::sigaction(entry.signal, &entry.previous, nullptr);
  InstalledSignals().clear();
  g_action = nullptr;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int BreakSignals::Received() { return g_received.load(); }

const std::atomic<bool>& BreakSignals::Flag() { return g_flag; }

void BreakSignals::SetAction(Action action) {
  g_action = action;
  // Runs at once if a signal already arrived, so one that came before registration is not lost.
  if (action && g_flag.load()) action();
}

int BreakSignals::NotifyFd() { return g_pipe[0]; }

int BreakSignals::ExitStatus(int otherwise) {
  const int signal = Received();
  // For example SIGINT (2) gives 130.
  return signal ? 128 + signal : otherwise;
}

}  // namespace lumbrix
