#pragma once
// Short forms of the PCI database's names, as the report shows them (the
// vendor's short name is platform/pci_names.h's).
#include <cstdint>
#include <string>
#include <string_view>

namespace lumbrix::siv {

// A bridge's device name without the words for its function:
// "82801JIR (ICH10R) LPC Interface Controller" gives "82801JIR (ICH10R)".
std::string ShortBridgeName(std::string_view device);
// "Intel X58 rev. 13": vendor, device and the revision as two hex digits.
std::string BridgeText(std::string_view vendor, std::string_view device, std::uint8_t revision);

}  // namespace lumbrix::siv
