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

// The section title and module suffix are carried into every following line,
// and the suffix once per "SPD": unbounded, a hostile report makes the work
// grow with the square of its size. The tool's own texts are a few dozen bytes.
constexpr std::size_t kMaxCarried = 256;
constexpr std::size_t kMaxWorkLine = 64 * 1024;

std::string Carried(std::string text) {
  if (text.size() > kMaxCarried) text.resize(kMaxCarried);
  return text;
}

std::string Tabs(std::string_view line) { return ReplaceAll(line, "\t", ": "); }

}  // namespace

TextLines NormaliseReport(const TextLines& raw) {
  TextLines result;
  if (raw.size() < 3) return result;
  std::string sectionTitle, moduleSuffix, moduleDigit;
  for (size_t i = 0; i + 2 < raw.size(); ++i) {
    std::string context = ReplaceAll(Tabs(raw[i]), "\"", " ") + "##";
    for (char d = '0'; d <= '5'; ++d)
      if (Contains(context, std::string("DIMM") + d)) moduleDigit.assign(1, d);
    if (Contains(context, "DIMM #")) moduleSuffix = Carried(ReplaceAll(context, "DIMM #", ""));
    if (i > 0 && Contains(context, "--")) sectionTitle = Carried(Trim(Tabs(raw[i - 1])));

    std::string w = sectionTitle + "_" + Tabs(raw[i + 2]);
    ReplaceIn(w, "SPD", "SPD" + moduleSuffix);
    if (w.size() > kMaxWorkLine) w.resize(kMaxWorkLine);
    for (const auto& [find, with] : kBeforeSlash) ReplaceIn(w, find, with);
    w += " ";
    ReplaceIn(w, "/ ", " ");
    for (const auto& [find, with] : kAfterSlash) ReplaceIn(w, find, with);
    ReplaceIn(w, "DMI_Memory Device: size:", "DMI_Memory Module: size" + moduleDigit + ":");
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
