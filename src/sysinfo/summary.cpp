/*
 * Builds the summary label texts by joining lookup answers with fixed separators, so an unknown
 * part shows as the lookup's placeholder inside the label. The os field is filled last, so a throw
 * from the OS description leaves the other four already set.
 */
#include "sysinfo/summary.h"

#include "sysinfo/lookups.h"
#include "sysinfo/os_description.h"

namespace lumbrix {

std::string ComposeGpuLabel(const TextLines& siv) {
  std::string text = GetGpuName(siv);
  text += ", ";
  // Core 600 and shader 1500 give "<name>, 600/1500 MHz".
  text += GetGpuCoreClock(siv);
  text += "/";
  text += GetGpuShaderClock(siv);
  return text + " MHz";
}

std::string ComposeVideoMemoryLabel(const TextLines& siv) {
  std::string text = GetGpuMemoryType(siv);
  text += "-";
  text += GetGpuMemoryClock(siv);
  text += " (";
  text += GetGpuEffectiveMemoryClock(siv);
  text += ") MHz, ";
  text += GetGpuMemorySize(siv);
  text += " MByte, ";
  text += GetGpuMemoryBusWidth(siv);
  return text + "-bit Bus";
}

void ComposeSummaryLabels(const TextLines& siv, const SystemFacts& facts, SummaryLabels& out) {
  out.cpu = ComposeGpuLabel(siv);
  out.memory = ComposeVideoMemoryLabel(siv);
  out.drv = GetDisplayDriver(siv, facts);
  out.mboard = GetBoardModel(siv);
  // The only step here that can throw, through IsWow64.
  out.os = BuildOsDescription(facts, GetSystemKind(siv, facts));
}

}  // namespace lumbrix
