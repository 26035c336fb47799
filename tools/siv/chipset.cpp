/*
 * Finds the chipset bridges and the uncore clock below a SysRoot. It reads each PCI device's class
 * and takes the first host bridge and the first ISA bridge that the device listing yields.
 * BridgeName names each one from the PCI names database as vendor, short device name and revision.
 * Bridges it cannot name are left out of the report. It then adds the uncore frequency from the
 * first domain that reports a nonzero current clock.
 */
#include "base/text.h"
#include "siv/collectors.h"
#include "siv/names.h"
#include "siv/parse.h"

namespace lumbrix::siv {

namespace {

constexpr std::uint32_t kHostBridge = 0x0600;
constexpr std::uint32_t kIsaBridge = 0x0601;

std::optional<std::string> BridgeName(const SysRoot& sys, PciNames& names, const std::string& device) {
  const std::optional<std::uint32_t> vendorId = ParseHex(sys.Text(device + "/vendor").value_or(""));
  const std::optional<std::uint32_t> deviceId = ParseHex(sys.Text(device + "/device").value_or(""));
  // PCI vendor and device ids are 16 bits, so larger values are rejected, as is a missing or
  // unparseable file.
  if (!vendorId || !deviceId || *vendorId > 0xFFFF || *deviceId > 0xFFFF) return std::nullopt;
  const std::optional<std::string> deviceName =
      names.Device(static_cast<std::uint16_t>(*vendorId), static_cast<std::uint16_t>(*deviceId));
  if (!deviceName) return std::nullopt;  // the ids alone name no chipset
  const std::optional<std::string> vendorName = names.Vendor(static_cast<std::uint16_t>(*vendorId));
  const std::string vendor = vendorName ? ShortVendorName(*vendorName) : std::string();
  const std::string shortDevice = ShortBridgeName(*deviceName);
  const std::optional<std::uint32_t> revision = ParseHex(sys.Text(device + "/revision").value_or(""));
  // An unreadable revision, or one above 0xFF, falls back to vendor plus device; with no vendor
  // name, the device name stands alone.
  if (revision && *revision <= 0xFF) return BridgeText(vendor, shortDevice, static_cast<std::uint8_t>(*revision));
  return vendor.empty() ? shortDevice : vendor + " " + shortDevice;
}

}  // namespace

void CollectBridges(const SysRoot& sys, PciNames& names, ReportSection& chipset) {
  std::optional<std::string> north, south;
  bool seenHost = false, seenIsa = false;
  for (const std::string& address : sys.List("sys/bus/pci/devices")) {
    const std::string device = "sys/bus/pci/devices/" + address;
    const std::optional<std::uint32_t> pciClass = ParseHex(sys.Text(device + "/class").value_or(""));
    if (!pciClass) continue;
    // The first bridge of each kind in address order is the chipset's.
    if ((*pciClass >> 8) == kHostBridge && !seenHost) {
      // The flag is set even when naming fails, so an unnamed first bridge is never replaced by a
      // later one of the same kind.
      seenHost = true;
      north = BridgeName(sys, names, device);
    } else if ((*pciClass >> 8) == kIsaBridge && !seenIsa) {
      seenIsa = true;
      south = BridgeName(sys, names, device);
    }
  }
  chipset.ItemIf("Northbridge", north);
  chipset.ItemIf("Southbridge", south);

  // Intel's uncore clock, where its frequency driver is loaded: the first package's.
  const std::string uncore = "sys/devices/system/cpu/intel_uncore_frequency";
  for (const std::string& domain : sys.List(uncore)) {
    const std::optional<std::uint64_t> khz = sys.Number(uncore + "/" + domain + "/current_freq_khz");
    if (!khz || *khz == 0) continue;
    // Converts kHz to MHz, e.g. 2400000 kHz gives "2400.0 MHz"; the break keeps only the first
    // usable domain.
    chipset.Item("Uncore Frequency", FormatFixed(*khz / 1000.0, 1) + " MHz");
    break;
  }
}

}  // namespace lumbrix::siv
