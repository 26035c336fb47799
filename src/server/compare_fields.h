#pragma once
// The quick-compare statistics as the dialog reads them. The benchmark
// measures neither memory bandwidth nor latency: those fields are "0", so the
// dialog shows an empty bar labelled 0.00 (bandwidth) and 0.0 (latency). Only
// the memory clock range comes from stored results.
#include <optional>
#include <string>
#include <string_view>

namespace lumbrix::server {

// The key the dialog sends for a machine: "DDR4DUAL" from "DDR4" and "Dual".
std::string CompareKeyOf(std::string_view memoryType, std::string_view memoryChannels);
// Capitals, digits and "*" only, at most 32 characters: what a dialog can send.
bool PlausibleCompareKey(std::string_view key);

struct ClockRange {
  long long results = 0;  // with a known clock
  long long lowestMhz = 0, highestMhz = 0;
};

// Nine "#"-separated fields, scrambled as the dialog expects: 1 the number of
// results, 5 and 6 the highest and lowest memory clock, the rest "0".
std::string CompareReplyBody(const ClockRange& range);

}  // namespace lumbrix::server
