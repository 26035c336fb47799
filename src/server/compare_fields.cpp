/*
 * Builds the quick-compare key for a machine, screens keys a client sends, and writes the compare
 * reply from a stored clock range.
 */
#include "server/compare_fields.h"

#include "online/compare_reply.h"

namespace lumbrix::server {

std::string CompareKeyOf(std::string_view memoryType, std::string_view memoryChannels) {
  QuickCompareInputs in;
  // An empty field becomes "**", so a machine that reports no memory type or channels still gets a
  // key.
  in.memoryType = memoryType.empty() ? "**" : std::string(memoryType);
  in.memoryChannels = memoryChannels.empty() ? "**" : std::string(memoryChannels);
  return StartQuickCompare(in).key;
}

bool PlausibleCompareKey(std::string_view key) {
  if (key.empty() || key.size() > 32) return false;
  for (char c : key)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == ' ' || c == '-')) return false;
  return true;
}

std::string CompareReplyBody(const ClockRange& range) {
  const std::string low = range.results > 0 ? std::to_string(range.lowestMhz) : "0";
  const std::string high = range.results > 0 ? std::to_string(range.highestMhz) : "0";
  // For example, 3 results from 2400 to 3600 MHz give "3#0#0#0#3600#2400#0#0#0" before it is
  // passed through UnscrambleCompareReply.
  const std::string plain = std::to_string(range.results) + "#0#0#0#" + high + "#" + low + "#0#0#0";
  return UnscrambleCompareReply(plain, kCompareReplyMask);
}

}  // namespace lumbrix::server
