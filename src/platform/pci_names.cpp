/*
 * Looks up PCI vendor and device names in the ID database through libpci and joins them into a
 * short label for the user. PciNames creates its libpci handle on the first lookup rather than in
 * the constructor, and frees it in the destructor. A failed allocation or a database error marks
 * the object broken, after which every lookup returns nullopt without calling libpci. The error
 * hook jumps back into Lookup through a thread-local jump buffer that is set only around the
 * libpci call.
 */
#include "platform/pci_names.h"

#include <array>
#include <csetjmp>

extern "C" {
#include <pci/pci.h>
}

#include "base/text.h"

namespace lumbrix {

namespace {

// libpci reports a malformed database through a handler that must not
// return; the default one ends the process. Ours jumps back to the lookup.
thread_local std::jmp_buf* g_pciJump = nullptr;

// The GNU spelling: clang takes it as part of the type, as libpci's field declares it.
__attribute__((noreturn)) void OnPciError(char*, ...) {
  // Outside a lookup no buffer is set, and abort keeps the promise never to return.
  if (g_pciJump) std::longjmp(*g_pciJump, 1);
  std::abort();
}
// Warnings and debug output are discarded.
void OnPciMessage(char*, ...) {}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return UpperCase(text.substr(text.size() - suffix.size())) == UpperCase(suffix);
}

}  // namespace

PciNames::PciNames(std::string idsPath) : idsPath_(std::move(idsPath)) {}

PciNames::~PciNames() {
  if (access_) pci_cleanup(access_);
}

std::optional<std::string> PciNames::Lookup(int flags, std::uint16_t vendor, std::uint16_t device) {
  if (broken_) return std::nullopt;
  if (!access_) {
    // The handle is created on first use, so a PciNames that never looks anything up never touches
    // libpci.
    access_ = pci_alloc();
    if (!access_) {
      broken_ = true;
      return std::nullopt;
    }
    access_->error = OnPciError;
    access_->warning = OnPciMessage;
    access_->debug = OnPciMessage;
    access_->id_lookup_mode = 0;  // no network, no cache file
    if (!idsPath_.empty()) pci_set_name_list_path(access_, idsPath_.data(), 0);
  }
  char buffer[512];
  const char* name = nullptr;
  std::jmp_buf jump;
  // Set just before the call and cleared after it, so an error raised at any other time aborts
  // instead of jumping into a finished frame.
  g_pciJump = &jump;
  if (setjmp(jump) == 0) {
    name = pci_lookup_name(access_, buffer, sizeof buffer, flags | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB,
                           static_cast<int>(vendor), static_cast<int>(device));
  } else {
    // After a database error the handle is never used again for this object.
    broken_ = true;
    name = nullptr;
  }
  g_pciJump = nullptr;
  if (!name) return std::nullopt;
  std::string text(name);
  // Keeps only the first line, with runs of blanks collapsed and ends trimmed; an all-blank name
  // counts as unknown.
  text = Trim(CollapseBlanks(text.substr(0, text.find('\n'))));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> PciNames::Vendor(std::uint16_t vendor) { return Lookup(PCI_LOOKUP_VENDOR, vendor, 0); }

std::optional<std::string> PciNames::Device(std::uint16_t vendor, std::uint16_t device) {
  return Lookup(PCI_LOOKUP_DEVICE, vendor, device);
}

std::string ShortVendorName(std::string_view vendor) {
  // The database's own short form, where it gives one: "[AMD/ATI]", "[SiS]".
  const std::size_t open = vendor.rfind('[');
  const std::size_t close = vendor.rfind(']');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open + 1) {
    std::string shortName = Trim(vendor.substr(open + 1, close - open - 1));
    const std::size_t slash = shortName.find('/');
    if (slash != std::string::npos && slash > 0) shortName.erase(slash);
    if (!shortName.empty()) return shortName;
  }
  // Without brackets, the text before the first comma is kept and company words are stripped until
  // none is left: "Foo Technology Co., Ltd." gives "Foo Technology Co.", then "Foo Technology",
  // then "Foo".
  std::string name(vendor.substr(0, vendor.find(',')));
  static constexpr std::array<std::string_view, 10> kCompanyWords = {
      " Corporation", " Corp.", " Inc.", " Inc", " Technologies", " Technology", " Co.", " Ltd.", " GmbH", " AG"};
  for (bool changed = true; changed;) {
    changed = false;
    name = Trim(name);
    for (std::string_view word : kCompanyWords) {
      // The size test keeps a name that consists only of such a word.
      if (name.size() > word.size() && EndsWithNoCase(name, word)) {
        name.erase(name.size() - word.size());
        changed = true;
      }
    }
  }
  return Trim(name);
}

std::optional<std::string> PciDeviceName(PciNames& names, std::uint16_t vendor, std::uint16_t device) {
  const std::optional<std::string> deviceName = names.Device(vendor, device);
  if (!deviceName) return std::nullopt;
  const std::optional<std::string> vendorName = names.Vendor(vendor);
  // Without a vendor name, the device name stands alone.
  return vendorName ? ShortVendorName(*vendorName) + " " + *deviceName : *deviceName;
}

}  // namespace lumbrix
