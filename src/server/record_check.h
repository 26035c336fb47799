#pragma once
// The checks a shared result passes before it is stored: the record's shape,
// its score recomputed from its run entries, its run lines and its frame-time
// statistics, and texts that must never leave a machine.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrix::server {

inline constexpr std::size_t kRecordMaxBytes = 256 * 1024;
inline constexpr int kReferenceWidth = 371;
inline constexpr int kReferenceHeight = 224;

// What the store keeps in columns of its own, for filters and ranking.
struct RecordFacts {
  std::string level;  // "Low", "Med.", "High"
  double scoreFps = 0;
  bool failed = false;
  int canvasWidth = 0, canvasHeight = 0;
  std::string gpu;     // the GPU name, else the renderer string
  std::string vendor;  // "AMD", "Intel", "NVIDIA", "Software", "Other"
  std::string driver, renderer, os;
  std::string memoryType, memoryChannels;
  std::optional<long long> memoryClockMhz;
  std::string programVersion, timeUtc;
  std::vector<std::string> flags;  // the flags' names, in the record's order
  std::optional<double> ci95LowFps, ci95HighFps;  // when the record closes a repeated level
};

struct RecordCheck {
  bool ok = false;
  std::string error;      // which field disagrees, and how
  RecordFacts facts;
  std::string canonical;  // compact JSON, keys sorted: equal records give equal bytes
};

RecordCheck CheckRecord(std::string_view json);

// "NVIDIA" for "NVIDIA GeForce GTX 1080", "Software" for llvmpipe, ...
std::string VendorOf(std::string_view gpu, std::string_view renderer);

// A text that looks like a MAC address, a serial number field or a home folder.
// Returns what it found, or nothing.
std::optional<std::string> PrivateTextIn(std::string_view text);

}  // namespace lumbrix::server
