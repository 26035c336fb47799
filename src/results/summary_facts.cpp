/*
 * Flattens the summary's five labels and every lookup text into an ordered list of named facts,
 * converting each value from Windows-1252 to UTF-8; the list follows the order of the add calls.
 */
#include "results/summary_facts.h"

#include "base/cp1252.h"

namespace lumbrix {

std::vector<Fact> SummaryFacts(const SummaryLabels& labels, const LookupTexts& l) {
  std::vector<Fact> facts;
  const auto add = [&](const char* name, const std::string& cp1252) { facts.push_back({name, Cp1252ToUtf8(cp1252)}); };
  add("cpu", labels.cpu);
  add("os", labels.os);
  add("drv", labels.drv);
  add("memory", labels.memory);
  add("mboard", labels.mboard);
  add("processorName", l.processorName);
  add("coreSpeed", l.coreSpeed);
  add("coreVoltage", l.coreVoltage);
  add("uncoreFrequency", l.uncoreFrequency);
  add("systemKind", l.systemKind);
  add("boardModel", l.boardModel);
  add("boardVendor", l.boardVendor);
  add("biosVersion", l.biosVersion);
  add("fsbClock", l.fsbClock);
  add("chipset", l.chipset);
  add("memoryType", l.memoryType);
  add("memoryRatio", l.memoryRatio);
  add("memoryFrequency", l.memoryFrequency);
  add("memoryTimings", l.memoryTimings);
  add("memoryChannels", l.memoryChannels);
  add("memorySize", l.memorySize);
  add("memoryBandwidth", l.memoryBandwidth);
  add("windowsName", l.windowsName);
  // The one value that is not text: it is written as "1" or "0" so it goes through the same
  // conversion as the others.
  add("isWow64", l.isWow64 ? "1" : "0");
  return facts;
}

}  // namespace lumbrix
