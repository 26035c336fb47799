// Parsing a settings or record file of many sections, each named once, and
// reading every key back: the cost should grow with the file, not its square.
#include <benchmark/benchmark.h>

#include <string>

#include "base/ini_profile.h"

namespace {

std::string ManySections(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "[Section" + std::to_string(i) + "]\r\nKey=" + std::to_string(i) + "\r\n";
  return text;
}

void BM_IniParseSections(benchmark::State& state) {
  const std::string text = ManySections(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const lumbrix::IniProfile ini = lumbrix::IniProfile::Parse(text);
    for (const auto& section : ini.Sections()) benchmark::DoNotOptimize(ini.ReadString(section.name, "KEY", ""));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IniParseSections)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
