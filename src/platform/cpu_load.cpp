/*
 * Samples processor load from Linux proc and sysfs text under a root folder. Sample reads the
 * system-wide stat for totals and the processor count, the process's own stat for its ticks, and
 * each cpuN cpufreq file for the highest current clock. The two parsers are plain functions, so
 * tests can feed them text directly.
 */
#include "platform/cpu_load.h"

#include <charconv>
#include <string>
#include <vector>

#include "base/outside_file.h"

namespace lumbrix {

namespace {

// /proc/stat grows with the processor count: one line per processor.
std::string ReadSmallFile(const std::filesystem::path& file) { return ReadOutsideFile(file, 1u << 20).bytes; }

// Splits on runs of blanks and tabs; an empty or all-blank line gives no fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool ToNumber(std::string_view s, std::uint64_t& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be digits: "12abc", a sign or an empty string fail.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::optional<CpuSample> ParseProcStat(std::string_view text) {
  CpuSample s;
  bool haveTotal = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto f = Fields(line);
    // Any line starting with cpu other than the aggregate counts as a processor, e.g. cpu0 or
    // cpu12.
    if (f.empty() || f[0].substr(0, 3) != "cpu") continue;
    if (f[0] != "cpu") {
      ++s.cpus;
      continue;
    }
    // user nice system idle iowait irq softirq steal (guest time is already in user)
    if (f.size() < 5) return std::nullopt;
    std::uint64_t v[8] = {};
    for (std::size_t i = 1; i < f.size() && i <= 8; ++i)
      if (!ToNumber(f[i], v[i - 1])) return std::nullopt;
    for (std::uint64_t x : v) s.totalTicks += x;
    // For example "cpu 10 0 5 80 5" gives total 100 and idle 85.
    s.idleTicks = v[3] + v[4];
    haveTotal = true;
  }
  // Without the aggregate line or any processor line, the sample is rejected.
  if (!haveTotal || s.cpus == 0) return std::nullopt;
  return s;
}

std::optional<std::uint64_t> ParseProcessTicks(std::string_view text) {
  // The last ')' ends the name, since the name itself may hold ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  const auto f = Fields(text.substr(close + 1));
  // After the name: state (field 3) ... utime (14), stime (15).
  if (f.size() < 13) return std::nullopt;
  std::uint64_t user = 0, system = 0;
  // Field N of the line is f[N-3] here, so utime (14) is f[11] and stime (15) is f[12].
  if (!ToNumber(f[11], user) || !ToNumber(f[12], system)) return std::nullopt;
  return user + system;
}

std::optional<CpuSample> ProcCpuSampler::Sample() {
  auto s = ParseProcStat(ReadSmallFile(root_ / "proc/stat"));
  // Either stat file failing to parse fails the whole sample; a frequency that cannot be read only
  // leaves maxFrequencyKHz at 0.
  if (!s) return std::nullopt;
  const auto own = ParseProcessTicks(ReadSmallFile(root_ / "proc/self/stat"));
  if (!own) return std::nullopt;
  s->ownTicks = *own;
  std::error_code ec;
  std::filesystem::directory_iterator it(root_ / "sys/devices/system/cpu", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only cpu followed by digits passes: cpufreq, cpuidle and a bare cpu are skipped.
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 || name.find_first_not_of("0123456789", 3) != std::string::npos)
      continue;
    std::uint64_t khz = 0;
    std::string text = ReadSmallFile(it->path() / "cpufreq/scaling_cur_freq");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Keeps the largest reading that fits below the 32-bit all-ones value.
    if (ToNumber(text, khz) && khz > s->maxFrequencyKHz && khz < 0xFFFFFFFFu)
      s->maxFrequencyKHz = static_cast<std::uint32_t>(khz);
  }
  return s;
}

}  // namespace lumbrix
