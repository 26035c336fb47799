#pragma once
// How busy the processors are and how fast they clock, read from /proc and
// sysfs under a root folder (tests hand in a fixture tree).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace lumbrix {

struct CpuSample {
  std::uint64_t totalTicks = 0;       // every state of every processor (/proc/stat "cpu" line)
  std::uint64_t idleTicks = 0;        // idle + iowait
  std::uint64_t ownTicks = 0;         // this process, user + system, all threads
  int cpus = 0;
  std::uint32_t maxFrequencyKHz = 0;  // fastest processor now; 0 when not shown
};

// The aggregate "cpu" line and the number of "cpuN" lines; nullopt when malformed.
std::optional<CpuSample> ParseProcStat(std::string_view text);
// utime + stime of a /proc/PID/stat line (its name may hold blanks and parentheses).
std::optional<std::uint64_t> ParseProcessTicks(std::string_view text);

class CpuSampler {
public:
  virtual ~CpuSampler() = default;
  virtual std::optional<CpuSample> Sample() = 0;
};

class ProcCpuSampler final : public CpuSampler {
public:
  explicit ProcCpuSampler(std::filesystem::path root = "/") : root_(std::move(root)) {}
  std::optional<CpuSample> Sample() override;

private:
  std::filesystem::path root_;
};

}  // namespace lumbrix
