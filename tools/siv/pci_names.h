#pragma once
// Vendor and device names from the PCI ID database, through libpci. Only the
// database is read (never the bus, never udev's hwdb, never the network).
#include <cstdint>
#include <optional>
#include <string>

struct pci_access;

namespace lumbrix::siv {

class PciNames {
public:
  // An empty path means libpci's own database (pci.ids of the system).
  explicit PciNames(std::string idsPath = {});
  ~PciNames();
  PciNames(const PciNames&) = delete;
  PciNames& operator=(const PciNames&) = delete;

  std::optional<std::string> Vendor(std::uint16_t vendor);
  std::optional<std::string> Device(std::uint16_t vendor, std::uint16_t device);

private:
  std::optional<std::string> Lookup(int flags, std::uint16_t vendor, std::uint16_t device);

  std::string idsPath_;
  pci_access* access_ = nullptr;
  bool broken_ = false;
};

}  // namespace lumbrix::siv
