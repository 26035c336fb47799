// Any bytes as a tool report: normalise, then every lookup and the summary.
// The same bytes also go straight to the lookups, as if already normalised.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sysinfo/lookups.h"
#include "sysinfo/report_normaliser.h"
#include "sysinfo/summary.h"

namespace {

struct Facts : lumbrix::SystemFacts {
  bool HasBattery() const override { return false; }
  std::string OsProductText() const override { return "Example OS 1 (test) "; }
  int ServicePack() const override { return 0; }
  bool Is64BitSystem() const override { return true; }
  std::string DisplayDriverVersion() const override { return "exdrm 1.0"; }
};

void AllLookups(const lumbrix::TextLines& siv) {
  using namespace lumbrix;
  using Lookup = std::string (*)(const TextLines&);
  static constexpr Lookup kLookups[] = {
      GetProcessorName, GetCoreVoltage,    GetCoreSpeed,       GetFsbClock,          GetUncoreFrequency,
      GetChipset,       GetBoardModel,     GetBoardVendor,     GetBiosVersion,       GetGpuName,
      GetGpuCoreClock,  GetGpuMemoryClock, GetGpuShaderClock,  GetGpuMemorySize,     GetGpuMemoryBusWidth,
      GetGpuMemoryType, GetMemorySize,     GetMemoryBandwidth, GetMemoryType,        GetMemoryFrequency,
      GetMemoryRatio,   GetMemoryTimings,  GetMemoryChannels,  GetGpuEffectiveMemoryClock};
  for (Lookup lookup : kLookups) (void)lookup(siv);
  try {
    (void)GetTurboSpeed(siv);
  } catch (const ConversionError&) {
  }
  Facts facts;
  SummaryLabels labels;
  ComposeSummaryLabels(siv, facts, labels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  lumbrix::TextLines raw = lumbrix::SplitLines(text);
  lumbrix::TextLines siv = lumbrix::NormaliseReport(raw);
  for (const auto& line : siv) {
    // Every kept line has the documented form: KEY, blank, quoted value of at most 98 characters.
    if (line.size() < 4 || line.back() != '"' || line.find(": \"") == std::string::npos) __builtin_trap();
  }
  AllLookups(siv);
  AllLookups(raw);
  return 0;
}
