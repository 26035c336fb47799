#pragma once
// Lookups over the normalised report. Each answers a text and a placeholder
// for a value it cannot find, never an error (GetTurboSpeed is the exception,
// see there). No Qt, no GL.
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/text.h"
#include "sysinfo/system_facts.h"

namespace lumbrix {

inline constexpr std::string_view kUnknownValue = "**";

// An integer text that does not convert.
class ConversionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Processor, board and chipset.
std::string GetSystemKind(const TextLines& siv, const SystemFacts& facts);
std::string GetProcessorName(const TextLines& siv);
std::string GetCoreVoltage(const TextLines& siv);
std::string GetCoreSpeed(const TextLines& siv);
// "0" when unknown. Throws ConversionError when the bus clock text does not convert.
std::string GetTurboSpeed(const TextLines& siv);
std::string GetFsbClock(const TextLines& siv);
std::string GetUncoreFrequency(const TextLines& siv);
std::string GetChipset(const TextLines& siv);
std::string GetBoardModel(const TextLines& siv);
std::string GetBoardVendor(const TextLines& siv);
std::string GetBiosVersion(const TextLines& siv);

// Display adapters and driver.
std::string GetGpuName(const TextLines& siv);
std::string GetGpuCoreClock(const TextLines& siv);
std::string GetGpuMemoryClock(const TextLines& siv);
std::string GetGpuShaderClock(const TextLines& siv);
std::string GetGpuMemorySize(const TextLines& siv);
std::string GetGpuMemoryBusWidth(const TextLines& siv);
std::string GetGpuMemoryType(const TextLines& siv);
std::string GetGpuEffectiveMemoryClock(const TextLines& siv);
// The driver part of the first adapter's "OpenGL version" item, else the facts' version.
std::string GetDisplayDriver(const TextLines& siv, const SystemFacts& facts);

// Main memory.
std::string GetMemorySize(const TextLines& siv);
std::string GetMemoryBandwidth(const TextLines& siv);
std::string GetMemoryType(const TextLines& siv);
std::string GetMemoryFrequency(const TextLines& siv);
std::string GetMemoryRatio(const TextLines& siv);
std::string GetMemoryTimings(const TextLines& siv);
std::string GetMemoryChannels(const TextLines& siv);

}  // namespace lumbrix
