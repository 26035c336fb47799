// How long the program waits for the tool: whole runs of the real binary on
// this machine (OpenGL driver start included), and the report of a fixture
// machine without the renderer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "siv/tool.h"

extern char** environ;

namespace {

// Whole runs of the binary: on this machine, or on a dump below --root (root given).
void RunTool(benchmark::State& state, std::string root) {
  char pattern[] = "/tmp/siv_bench_XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  std::string exe = SIV_BINARY;
  std::string arg = "-txt=" + (folder / "kdmqbafe.jcu").string();
  std::string rootFlag = "--root";
  char* here[] = {exe.data(), arg.data(), nullptr};
  char* dump[] = {exe.data(), rootFlag.data(), root.data(), arg.data(), nullptr};
  char** argv = root.empty() ? here : dump;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start the tool");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the tool failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove_all(folder);
}

void BM_ToolRunOnThisMachine(benchmark::State& state) { RunTool(state, {}); }
BENCHMARK(BM_ToolRunOnThisMachine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The largest dumps of real machines: 96 frequency policies, an APU's full card folder.
void BM_ToolRunOnDump(benchmark::State& state, const char* tree) {
  RunTool(state, std::string(LUMBRIX_FIXTURES) + "/siv/" + tree);
}
BENCHMARK_CAPTURE(BM_ToolRunOnDump, epyc7451_2s, "epyc7451_2s")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_CAPTURE(BM_ToolRunOnDump, xeon_x7550_4s, "xeon_x7550_4s")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_CAPTURE(BM_ToolRunOnDump, apu_phoenix, "apu_phoenix")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

class Fixed : public lumbrix::siv::RendererProbe {
public:
  std::optional<lumbrix::siv::RendererInfo> Probe() override {
    return lumbrix::siv::RendererInfo{"AMD Radeon RX 6600 (navi23)", "4.6 (Compatibility Profile) Mesa 22.3.6",
                                      "/dev/dri/renderD128"};
  }
};

void BM_ReportOfDesktopFixture(benchmark::State& state) {
  Fixed renderer;
  lumbrix::siv::ToolInputs inputs;
  inputs.root = std::string(LUMBRIX_FIXTURES) + "/siv/desktop";
  inputs.pciIds = "/usr/share/misc/pci.ids";  // the full database: its parse is part of every run
  inputs.renderer = &renderer;
  inputs.busClockMhz = 133.33;
  for (auto _ : state) benchmark::DoNotOptimize(lumbrix::siv::BuildReport(inputs));
}
BENCHMARK(BM_ReportOfDesktopFixture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
