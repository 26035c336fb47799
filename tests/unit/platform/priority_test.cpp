#include "platform/priority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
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
  const bool highOk = SetProcessPriority(PriorityChoice::High).applied;
  if (privileged && (!highOk || CurrentNiceValue() != -5 || otherNice() != -5)) failures |= 1;
  if (!privileged && highOk) failures |= 2;
  if (!SetProcessPriority(PriorityChoice::Low).applied || CurrentNiceValue() != 19 || otherNice() != 19) failures |= 4;
  // A thread started now inherits the value.
  int fresh = -100;
  std::thread([&] { fresh = CurrentNiceValue(); }).join();
  if (fresh != 19) failures |= 8;
  // Without the right to raise it the value stays; the failure is only reported.
  const bool normalOk = SetProcessPriority(PriorityChoice::Normal).applied;
  if (privileged && (!normalOk || CurrentNiceValue() != 0)) failures |= 16;
  if (!privileged && CurrentNiceValue() != 19) failures |= 32;
  done = true;
  other.join();
  return failures;
}

// Runs body in a child process, so the test program keeps its own priority
// and rights. The child's exit code; -1 when it did not exit.
int ExitCodeInChild(int (*body)()) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Priority, AppliesToEveryThreadOfTheProcess) {
  EXPECT_EQ(ExitCodeInChild(ChildChecksEveryThread), 0) << "failure bits";
}

TEST(Priority, NearestChoice) {
  const std::pair<int, PriorityChoice> cases[] = {
      {19, PriorityChoice::Low},     {10, PriorityChoice::Low},     {9, PriorityChoice::Normal},
      {0, PriorityChoice::Normal},   {-2, PriorityChoice::Normal},  {-3, PriorityChoice::High},
      {-5, PriorityChoice::High},    {-20, PriorityChoice::High}};
  for (auto [nice, choice] : cases) EXPECT_EQ(ChoiceNearest(nice), choice) << nice;
}

// An ordinary user (uid 65534, no RLIMIT_NICE allowance) may raise the nice
// value but never lower it: the outcome reports each refusal and the value
// really in effect. Exit code 0 when it does; otherwise failure bits.
int ChildAsOrdinaryUser() {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_NICE, &none) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 100;
  int failures = 0;
  if (LowestUnprivilegedNice() != 20) failures |= 1;
  const PriorityOutcome high = SetProcessPriority(PriorityChoice::High);
  if (high.applied || high.niceInEffect != 0) failures |= 2;
  const PriorityOutcome low = SetProcessPriority(PriorityChoice::Low);
  if (!low.applied || low.niceInEffect != 19) failures |= 4;
  const PriorityOutcome normal = SetProcessPriority(PriorityChoice::Normal);
  if (normal.applied || normal.niceInEffect != 19) failures |= 8;
  return failures;
}

TEST(Priority, RefusalIsReportedWithTheValueInEffect) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become uid 65534";
  EXPECT_EQ(ExitCodeInChild(ChildAsOrdinaryUser), 0) << "failure bits";
}

}  // namespace
}  // namespace lumbrix
