#include "sysinfo/report_normaliser.h"

#include <string_view>
#include <utility>

namespace lumbrix {
namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

// Applied in this order. Between the two lists a blank is appended and "/ "
// replaced (so a closing "/" goes too); after them comes the memory-module
// rename, which needs the module digit.
constexpr Replacement kBeforeSlash[] = {
    {"--", " "},
    {";", " "},
    {"=", " "},
    {"<", " "},
    {">", " "},
    {"\\", "."},
    {": : :", ": "},
    {": :", ": "},
    {"CPU-Z version ", "CPU-Z version: "},
    {"_", " "},
    {" : ", ": "},
    {"., ", ". "},
    {"unknown", "Unknown"},
    {"Processors Information ", "PI_"},
    {"Processors Map ", "PM_"},
    {"Memory SPD", "MEM_"},
    {"Chipset ", "CHIP_"},
    {"Hardware monitor ", "HWM_"},
    {"DMI: ", "DMI_"},
    {"DMI ", "DMI_"},
    {"Software ", "SW_"},
    {"Voltage ", "V"},
    {"Temperature ", "T"},
    {"Fan ", "F"},
    {" VCore)", " VCORE)"},
    {"PCI-Express", "PCIe"},
    {"http://", " "},
    {"://", " "},
};

constexpr Replacement kAfterSlash[] = {
    {"_: : ", "_"},
    {"::", ": "},
    {"Processors Information: ", "PI_"},
    {"Hardware Monitors: ", "Hardware_Monitors_"},
};

constexpr std::string_view kDropped[] = {
    " Connector:", " List:",       "Thread ",          "DIMM #: : ", "Hardware Monitors ",
    "LPCIO",       "MCHBAR",       "Slot:",            "APICs",      "Monitoring Vendor",
    "Enclosure",   " 00 00 ",      " FF FF ",          " 00 FF ",    "ACPI: ",
    "PCI Device ", "PCI Device: ", "Processors Map",
};

std::string Tabs(std::string_view line) { return ReplaceAll(line, "\t", ": "); }

// Most texts occur in few lines: look before building a new string.
void Replace(std::string& w, std::string_view find, std::string_view with) {
  if (w.find(find) != std::string::npos) w = ReplaceAll(w, find, with);
}

}  // namespace

TextLines NormaliseReport(const TextLines& raw) {
  TextLines result;
  if (raw.size() < 3) return result;
  std::string sectionTitle, moduleSuffix, moduleDigit;
  for (size_t i = 0; i + 2 < raw.size(); ++i) {
    std::string context = ReplaceAll(Tabs(raw[i]), "\"", " ") + "##";
    for (char d = '0'; d <= '5'; ++d)
      if (Contains(context, std::string("DIMM") + d)) moduleDigit.assign(1, d);
    if (Contains(context, "DIMM #")) moduleSuffix = ReplaceAll(context, "DIMM #", "");
    if (i > 0 && Contains(context, "--")) sectionTitle = Trim(Tabs(raw[i - 1]));

    std::string w = sectionTitle + "_" + Tabs(raw[i + 2]);
    Replace(w, "SPD", "SPD" + moduleSuffix);
    for (const auto& [find, with] : kBeforeSlash) Replace(w, find, with);
    w += " ";
    Replace(w, "/ ", " ");
    for (const auto& [find, with] : kAfterSlash) Replace(w, find, with);
    Replace(w, "DMI_Memory Device: size:", "DMI_Memory Module: size" + moduleDigit + ":");
    w = Trim(CollapseBlanks(w)) + " ";

    if (!Contains(w, ": ") || w.front() == ':') continue;
    bool dropped = false;
    for (std::string_view text : kDropped)
      if (Contains(w, text)) {
        dropped = true;
        break;
      }
    if (dropped) continue;

    long p = Pos(": ", w);
    std::string key = ReplaceAll(UpperCase(Copy(w, 1, p)), " ", "_");
    std::string value = Trim(Copy(w, p + 1, 99));
    result.push_back(key + " \"" + value + "\"");
  }
  return result;
}

}  // namespace lumbrix
