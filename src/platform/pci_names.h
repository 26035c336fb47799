#pragma once
// Vendor and device names from the PCI ID database, through libpci, and the
// one way they are put together for a user. Only the database is read (never
// the bus, never udev's hwdb, never the network).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct pci_access;

namespace lumbrix {

class PciNames {
public:
  // An empty path means libpci's own database (pci.ids of the system).
  explicit PciNames(std::string idsPath = {});
  ~PciNames();
  PciNames(const PciNames&) = delete;
  PciNames& operator=(const PciNames&) = delete;

  // As the database spells them (UTF-8), on one line, blanks collapsed.
  std::optional<std::string> Vendor(std::uint16_t vendor);
  std::optional<std::string> Device(std::uint16_t vendor, std::uint16_t device);

private:
  std::optional<std::string> Lookup(int flags, std::uint16_t vendor, std::uint16_t device);

  std::string idsPath_;
  pci_access* access_ = nullptr;
  bool broken_ = false;
};

// "Intel Corporation" gives "Intel", "Advanced Micro Devices, Inc. [AMD/ATI]" gives "AMD".
std::string ShortVendorName(std::string_view vendor);

// "AMD Navi 23 [Radeon RX 6600]": the vendor's short name and the device's
// name; nullopt when the database does not know the device.
std::optional<std::string> PciDeviceName(PciNames& names, std::uint16_t vendor, std::uint16_t device);

}  // namespace lumbrix
