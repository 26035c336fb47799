/*
 * Shortens the OS product text and joins it with service pack, bitness and the report's system
 * kind into one description line. Both the name and the bitness come from SystemFacts, so
 * BuildOsDescription throws wherever Is64BitSystem does.
 */
#include "sysinfo/os_description.h"

#include <utility>

#include "base/text.h"

namespace lumbrix {

std::string CleanWindowsVersionName(std::string_view productText) {
  static constexpr std::pair<std::string_view, std::string_view> kSteps[] = {
      {"x32 ", " "},
      {"x86 ", " "},
      {"x64 ", " "},
      {"IA64 ", " "},
      {"Edition ", " "},
      {"MS ", " "},
      {"Microsoft ", " "},
      {". ", " "},
      {", ", " "},
      {" v ", " "},
      {"Windows ", "Win "},
  };
  std::string v = RemoveParenthesised(productText);
  // The steps run in sequence, each over the previous result. "Windows 7 Ultimate Edition x64 "
  // loses "x64 " and "Edition ", then becomes "Win 7 Ultimate" after collapsing and trimming. Most
  // patterns need a trailing blank.
  for (const auto& [find, with] : kSteps) v = ReplaceAll(v, find, with);
  v = Trim(CollapseBlanks(v));
  return Trim(CollapseBlanks(v));
}

std::string CleanWindowsVersionName(const SystemFacts& facts) {
  return CleanWindowsVersionName(facts.OsProductText());
}

bool IsWow64(const SystemFacts& facts) { return facts.Is64BitSystem(); }

std::string BuildOsDescription(std::string_view cleanedName, int servicePack, bool is64Bit,
                               std::string_view systemKind) {
  std::string joined = std::string(cleanedName) + " , SP" + std::to_string(servicePack) + " , " +
                       (is64Bit ? "64bit" : "32bit") + " , " + std::string(systemKind) + " system";
  // Drops any "x64" left in the name. For "Win 7", SP1, 64-bit and kind "Desktop", the result is
  // "Win 7 , SP1 , 64bit , Desktop system".
  return Trim(CollapseBlanks(ReplaceAll(joined, "x64", " ")));
}

std::string BuildOsDescription(const SystemFacts& facts, std::string_view systemKind) {
  bool is64 = IsWow64(facts);
  std::string name = CleanWindowsVersionName(facts);
  return BuildOsDescription(name, facts.ServicePack(), is64, systemKind);
}

}  // namespace lumbrix
