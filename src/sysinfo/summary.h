#pragma once
// The texts of the main window's summary labels, shared by the window and the CLI.
#include <string>

#include "base/text.h"
#include "sysinfo/system_facts.h"

namespace lumbrix {

struct SummaryLabels {
  std::string cpu;     // graphics processor: name, core/shader clock
  std::string memory;  // video memory
  std::string drv;
  std::string mboard;
  std::string os;
};

std::string ComposeGpuLabel(const TextLines& siv);
std::string ComposeVideoMemoryLabel(const TextLines& siv);

// Fills cpu, memory, drv and mboard, then os. When the OS description throws
// (bitness unknown), the first four are already in `out`, os is left as it was
// and the error propagates.
void ComposeSummaryLabels(const TextLines& siv, const SystemFacts& facts, SummaryLabels& out);

}  // namespace lumbrix
