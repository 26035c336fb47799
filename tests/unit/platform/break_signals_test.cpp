#include "platform/break_signals.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace lumbrix {
namespace {

std::atomic<int> g_actions{0};
std::atomic<int> g_previous{0};
void CountAction() { ++g_actions; }
extern "C" void PreviousHandler(int) { ++g_previous; }

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// A signal asks for a stop: it is kept (the first one wins), the action
// runs, an event loop hears of it; a signal before the action is set still
// runs it. Afterwards the handlers the program had come back.
TEST(BreakSignals, ASignalIsAStopRequestNotAKill) {
  struct sigaction previous {}, saved {};
  previous.sa_handler = PreviousHandler;
  sigemptyset(&previous.sa_mask);
  ASSERT_EQ(::sigaction(SIGHUP, &previous, &saved), 0);
  {
    const BreakSignals guard({SIGHUP, SIGTERM});
    EXPECT_EQ(BreakSignals::Received(), 0);
    EXPECT_EQ(BreakSignals::ExitStatus(7), 7);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_EQ(BreakSignals::Received(), SIGHUP);
    EXPECT_TRUE(BreakSignals::Flag().load());
    EXPECT_TRUE(Readable(BreakSignals::NotifyFd()));
    BreakSignals::SetAction(CountAction);
    EXPECT_EQ(g_actions, 1);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(g_actions, 2);
    EXPECT_EQ(BreakSignals::Received(), SIGHUP);
    EXPECT_EQ(BreakSignals::ExitStatus(0), 128 + SIGHUP);
    EXPECT_EQ(g_previous, 0);
  }
  EXPECT_EQ(BreakSignals::NotifyFd(), -1);
  ASSERT_EQ(::raise(SIGHUP), 0);
  EXPECT_EQ(g_previous, 1);
  ::sigaction(SIGHUP, &saved, nullptr);
}

}  // namespace
}  // namespace lumbrix
