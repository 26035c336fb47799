#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "siv_test_support.h"

extern char** environ;

namespace lumbrix::siv {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string errorText;
};

// Runs the built tool, as the program does: no shell, the arguments as given.
Outcome RunSiv(const std::vector<std::string>& args, const fs::path& errFile) {
  std::vector<char*> argv;
  std::string exe = SIV_BINARY;
  argv.push_back(exe.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Outcome outcome;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(errFile);
  outcome.errorText.assign(std::istreambuf_iterator<char>(in), {});
  return outcome;
}

class SivToolRun : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/siv_run_XXXXXX";
    work_ = ::mkdtemp(pattern);
    folder_ = work_ / "temp folder";  // a blank, as in a user's temporary folder
    fs::create_directory(folder_);
  }
  void TearDown() override { fs::remove_all(work_); }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path work_, folder_;
};

TEST_F(SivToolRun, WritesTheReportOfThisMachineFromABaseSplitAtItsBlank) {
  const std::string base = (folder_ / "kdmqbafe.jcu").string();
  const std::size_t blank = base.find(' ');
  const Outcome run = RunSiv({"-txt=" + base.substr(0, blank), base.substr(blank + 1)}, work_ / "err");
  ASSERT_EQ(run.status, 0) << run.errorText;
  EXPECT_EQ(Entries(), std::vector<std::string>{"kdmqbafe.jcu.txt"});  // nothing beside the report

  std::ifstream in(base + ".txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  testing::ExpectReportGrammar(text);
  const TextLines lines = SplitLines(text);
  // What any Linux machine offers: the kernel's processor name and memory total, and a renderer.
  EXPECT_NE(FindLine(lines, "\tName\t\t"), -1);
  EXPECT_NE(FindLine(lines, "Memory Size\t\t"), -1);
  EXPECT_NE(FindLine(lines, "Display adapter 0"), -1) << text;
}

TEST_F(SivToolRun, ReplacesAnEarlierReport) {
  const fs::path report = folder_ / "old.txt";
  std::ofstream(report) << "stale";
  ASSERT_EQ(RunSiv({"-txt=" + (folder_ / "old").string()}, work_ / "err").status, 0);
  std::ifstream in(report);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "System information report");
}

TEST_F(SivToolRun, FailsWithAMessageAndWritesNothing) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"-html=" + (folder_ / "x").string()},
      {"-txt=" + (folder_ / "missing folder" / "x").string()},
      {"-txt="},
  };
  for (const auto& args : bad) {
    const Outcome run = RunSiv(args, work_ / "err");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errorText.find("siv: "), std::string::npos);
  }
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace lumbrix::siv
