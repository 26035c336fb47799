#include "platform/priority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumbrix {
namespace {

TEST(Priority, NiceValues) {
  EXPECT_EQ(NiceValueOf(PriorityChoice::Low), 19);
  EXPECT_EQ(NiceValueOf(PriorityChoice::Normal), 0);
  EXPECT_EQ(NiceValueOf(PriorityChoice::High), -5);
}

// Runs in a child process so the test program keeps its own priority.
// Exit code 0: every thread of the child took each value it was allowed to.
int ChildChecksEveryThread() {
  std::atomic<int> threadNice{-100};
  std::atomic<bool> ask{false}, done{false};
  std::thread other([&] {
    while (!done) {
      if (ask.exchange(false)) threadNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto otherNice = [&] {
    threadNice = -100;
    ask = true;
    while (threadNice == -100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return threadNice.load();
  };
  int failures = 0;
  const bool privileged = geteuid() == 0;
  const bool highOk = SetProcessPriority(PriorityChoice::High);
  if (privileged && (!highOk || CurrentNiceValue() != -5 || otherNice() != -5)) failures |= 1;
  if (!privileged && highOk) failures |= 2;
  if (!SetProcessPriority(PriorityChoice::Low) || CurrentNiceValue() != 19 || otherNice() != 19) failures |= 4;
  // A thread started now inherits the value.
  int fresh = -100;
  std::thread([&] { fresh = CurrentNiceValue(); }).join();
  if (fresh != 19) failures |= 8;
  // Without the right to raise it the value stays; the failure is only reported.
  const bool normalOk = SetProcessPriority(PriorityChoice::Normal);
  if (privileged && (!normalOk || CurrentNiceValue() != 0)) failures |= 16;
  if (!privileged && CurrentNiceValue() != 19) failures |= 32;
  done = true;
  other.join();
  return failures;
}

TEST(Priority, AppliesToEveryThreadOfTheProcess) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(ChildChecksEveryThread());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failure bits";
}

}  // namespace
}  // namespace lumbrix
