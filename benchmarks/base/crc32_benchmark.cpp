// CRC-32 of whole files: throughput of FileCRC32 on a package-sized file
// (64 KiB) and on a large one (64 MiB), files in a real temporary folder.
// The "MB" counter is megabytes (10^6 bytes) per CPU second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/crc32.h"

namespace {

// Owns a fresh temporary folder holding one file of the requested size; the destructor deletes the
// whole folder.
class TempFile {
public:
  explicit TempFile(std::size_t size) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumbrix-bench-XXXXXX").string();
    // Without a folder there is no file to measure, so the process stops.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    path_ = folder_ / "data.bin";
    std::string bytes(size, '\0');
    // Xorshift32 with shifts 13, 17 and 5; the seed must be non-zero, or every byte would be zero.
    // Each byte is the low 8 bits of the state.
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // read.
    std::ofstream(path_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path folder_, path_;
};

void BM_FileCRC32(benchmark::State& state) {
  // 64 << 10 = 65,536 bytes or 64 << 20 = 67,108,864 bytes.
  const auto size = static_cast<std::size_t>(state.range(0));
  TempFile file(size);
  for (auto _ : state) benchmark::DoNotOptimize(lumbrix::FileCRC32(file.path()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  // The per-iteration value is multiplied by the iterations and divided by CPU time: 0.065536 MB ×
  // 1000 iterations in 0.1 s gives 655.36 MB/s.
  state.counters["MB"] = benchmark::Counter(static_cast<double>(size) / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FileCRC32)->Arg(64 << 10)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// The in-memory CRC over the same 64 KiB size, so the difference from the file case shows the cost
// of reading.
void BM_MemoryCRC32(benchmark::State& state) {
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(lumbrix::CRC32(bytes));
  state.counters["MB"] = benchmark::Counter(static_cast<double>(bytes.size()) / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemoryCRC32)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
