#pragma once
// The summary band's texts from the system-information lookups. No Qt.
#include <string>

namespace lumbrix {

// Lookup answers as the report gives them; "**" where a value is unknown.
struct SummaryLookups {
  std::string gpuName = "**", gpuCoreClock = "**", gpuShaderClock = "**";
  std::string gpuMemoryType = "**", gpuMemoryClock = "**", gpuEffectiveMemoryClock = "**";
  std::string gpuMemorySize = "**", gpuMemoryBusWidth = "**";
  std::string displayDriver = "**", boardModel = "**";
};

struct SummaryTexts {
  std::string cpu, memory, drv, mboard;
};

// Joins the pieces exactly as the lookups return them, placeholders included.
SummaryTexts ComposeSummary(const SummaryLookups& lookups);

}  // namespace lumbrix
