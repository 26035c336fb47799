/*
 * Shortens and formats PCI bridge names for the report, using UpperCase and Trim from base/text.h.
 */
#include "siv/names.h"

#include <array>
#include <cstdio>

#include "base/text.h"

namespace lumbrix::siv {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return UpperCase(text.substr(text.size() - suffix.size())) == UpperCase(suffix);
}

}  // namespace

std::string ShortBridgeName(std::string_view device) {
  // "Chipset" too: Intel's "Z77 Express Chipset LPC Controller" is the chipset Z77 Express.
  static constexpr std::array<std::string_view, 16> kFunctionWords = {
      " Host Bridge/DRAM Registers", " Host Bridge", " DRAM Controller", " Memory Controller Hub",
      " Root Complex", " LPC Interface Controller", " LPC Controller/eSPI Controller", " LPC/eSPI Controller",
      " eSPI Controller", " LPC Controller", " LPC Bridge", " PCI to ISA Bridge", " ISA Bridge", " Bridge",
      " Chipset Family", " Chipset"};
  std::string name = Trim(device);
  // Passes repeat until one strips nothing, so stacked suffixes all go: Z77 Express Chipset LPC
  // Controller loses LPC Controller, then Chipset. The size check keeps a name that is nothing but
  // a suffix.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view words : kFunctionWords) {
      if (name.size() > words.size() && EndsWithNoCase(name, words)) {
        name = Trim(name.substr(0, name.size() - words.size()));
        changed = true;
      }
    }
  }
  return name;
}

std::string BridgeText(std::string_view vendor, std::string_view device, std::uint8_t revision) {
  char rev[8];
  // %02X always gives two upper-case hex digits for a byte, so a revision of 0x13 gives 13, and
  // rev has room to spare.
  std::snprintf(rev, sizeof rev, "%02X", revision);
  std::string text = Trim(std::string(vendor) + " " + std::string(device));
  return text + " rev. " + rev;
}

}  // namespace lumbrix::siv
