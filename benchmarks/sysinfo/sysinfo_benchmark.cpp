// Speed of the system-information path: a whole reset's worth (tool run,
// normalise, every lookup and the summary labels; target < 0.5 s) and the
// normaliser alone on a 10,000-line report (target < 20 ms).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "sysinfo/lookups.h"
#include "sysinfo/report_normaliser.h"
#include "sysinfo/summary.h"
#include "sysinfo/tool_launcher.h"

namespace {

using lumbrix::TextLines;

// Reads in binary mode, so the file's line endings reach the caller as they are.
std::string ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// LUMBRIX_FIXTURES comes from the build, so the fixture path is fixed when the benchmark is
// compiled.
const std::string kFixture = std::string(LUMBRIX_FIXTURES) + "/sysinfo/example_report.txt";
const std::string kConfig =
    "[CPU-Z]\r\nACPI=1\r\nPCI=1\r\nMaxPCIBus=1\r\nDMI=1\r\nSensor=1\r\nSMBus=1\r\nDisplay=0\r\nShowDutyCycles=0";

// With LUMBRIX_SIV_TOOL defined, the tool's bytes are read from that file. Otherwise a shell
// script is used that strips "-txt=" from its first argument and copies the fixture to that base
// name plus ".txt".
std::string ToolBinary() {
#ifdef LUMBRIX_SIV_TOOL
  return ReadFile(LUMBRIX_SIV_TOOL);
#else
  return "#!/bin/sh\nbase=\"${1#-txt=}\"\ncat '" + kFixture + "' > \"$base.txt\"\n";
#endif
}

// A view over the string's bytes with no copy; it is valid only while the string lives, which is
// why the tool is held in a local for the whole benchmark.
std::span<const unsigned char> Bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

using Facts = lumbrix::LinuxSystemFacts;

void AllLookups(const TextLines& siv, const lumbrix::SystemFacts& facts) {
  using namespace lumbrix;
  for (auto lookup : {GetProcessorName, GetCoreVoltage, GetCoreSpeed, GetFsbClock, GetUncoreFrequency, GetChipset,
                      GetBoardModel, GetBoardVendor, GetBiosVersion, GetMemorySize, GetMemoryBandwidth, GetMemoryType,
                      GetMemoryFrequency, GetMemoryRatio, GetMemoryTimings, GetMemoryChannels})
    benchmark::DoNotOptimize(lookup(siv));
  SummaryLabels labels;
  ComposeSummaryLabels(siv, facts, labels);
  benchmark::DoNotOptimize(labels);
}

// Each iteration runs the tool, normalises its lines and runs every lookup. The tool bytes are
// read once, outside the timed loop, and Iterations(10) caps the count because each iteration
// starts a process.
void BM_ResetEquivalent(benchmark::State& state) {
  const std::string tool = ToolBinary();
  Facts facts;
  size_t lines = 0;
  for (auto _ : state) {
    TextLines siv = lumbrix::NormaliseReport(lumbrix::RunTool({Bytes(tool), Bytes(kConfig)}).lines);
    AllLookups(siv, facts);
    lines = siv.size();
  }
  // The line count reported is the one from the last iteration.
  state.counters["normalised_lines"] = static_cast<double>(lines);
#ifdef LUMBRIX_SIV_TOOL
  state.SetLabel("real tool");
#else
  state.SetLabel("stand-in script");
#endif
}
BENCHMARK(BM_ResetEquivalent)->Unit(benchmark::kMillisecond)->Iterations(10);

// A long report: the example's sections over and over, 10,000 lines.
TextLines LongReport() {
  // The fixture repeats until there are exactly 10,000 lines, and the inner check stops a pass
  // partway. For example, a 3,000-line fixture gives three full passes plus the first 1,000 lines
  // of a fourth.
  TextLines example = lumbrix::SplitLines(ReadFile(kFixture));
  TextLines report;
  while (report.size() < 10000)
    for (const auto& line : example)
      if (report.size() < 10000) report.push_back(line);
  return report;
}

void BM_Normalise10k(benchmark::State& state) {
  // The report is built outside the timed loop, so only NormaliseReport is measured.
  const TextLines report = LongReport();
  for (auto _ : state) benchmark::DoNotOptimize(lumbrix::NormaliseReport(report));
  state.counters["raw_lines"] = static_cast<double>(report.size());
}
BENCHMARK(BM_Normalise10k)->Unit(benchmark::kMillisecond);

void BM_LookupsOn10k(benchmark::State& state) {
  // Normalised once, before the loop, so only the lookups are timed.
  const TextLines siv = lumbrix::NormaliseReport(LongReport());
  Facts facts;
  for (auto _ : state) AllLookups(siv, facts);
}
BENCHMARK(BM_LookupsOn10k)->Unit(benchmark::kMillisecond);

// A hostile report: long blank runs, many parenthesised groups, carried
// section titles and module suffixes, and most replacement texts on every
// line. Three sizes show whether the work grows with the size or its square.
TextLines HostileReport(std::size_t count) {
  static constexpr const char* kLines[] = {
      "Processors Information\t(a) (b) (c) (d) (e) (f) (g) (h) (i) (j) (k) (l) (m) (n)",
      "--------------------------------------------------------------------------",
      "DIMM #\t1 (x)      (y)      (z) SPD SPD SPD SPD SPD SPD SPD SPD SPD SPD SPD",
      "Chipset \tSouthbridge\t( x ) Intel rev. 12 (y) Rev. A3 ( z ) REV. 99      .",
      "  (  )  (  )  ( ) ( ) ( ) ( ) ( ) ( ) ( ) ( ) ( ) ( ) ( ) ( ) : : :      ",
      "--;=<>\\_ : ., unknown Memory SPD Hardware monitor DMI: Voltage Fan PCI-Express http:// a",
      "Display adapter 0\tCore clock\t(1) 648.0 MHz (2) (3) (4) (5) (6) (7) (8) (9)  ",
  };
  // The title line, long, is carried into every line of its section.
  std::string longTitle = kLines[0];
  // Each repeat adds 12 characters, so the 150 repeats lengthen the title by 1,800.
  for (int i = 0; i < 150; ++i) longTitle += " (a) (b) (c)";
  TextLines report;
  // Indices 0, 7, 14 and so on get the long title; every other index takes kLines[i % 7].
  for (std::size_t i = 0; i < count; ++i)
    report.emplace_back(i % std::size(kLines) ? std::string(kLines[i % std::size(kLines)]) : longTitle);
  return report;
}

void BM_HostileNormaliseAndLookups(benchmark::State& state) {
  const TextLines report = HostileReport(static_cast<std::size_t>(state.range(0)));
  Facts facts;
  for (auto _ : state) {
    const TextLines siv = lumbrix::NormaliseReport(report);
    AllLookups(siv, facts);
    // The lookups also run on the raw report, so lines that normalisation would have cleaned are
    // timed too.
    AllLookups(report, facts);
  }
  state.counters["raw_lines"] = static_cast<double>(report.size());
  // kIsIterationInvariantRate multiplies the line count by the iterations and divides by the time,
  // which gives lines per second.
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(report.size()), benchmark::Counter::kIsIterationInvariantRate);
}
// Each size doubles the one before it: doubling time points to linear growth, and quadrupling
// points to growth with the square.
BENCHMARK(BM_HostileNormaliseAndLookups)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
