#include "siv/pci_names.h"

#include <csetjmp>

extern "C" {
#include <pci/pci.h>
}

#include "siv/parse.h"

namespace lumbrix::siv {

namespace {

// libpci reports a malformed database through a handler that must not
// return; the default one ends the process. Ours jumps back to the lookup.
thread_local std::jmp_buf* g_pciJump = nullptr;

// The GNU spelling: clang takes it as part of the type, as libpci's field declares it.
__attribute__((noreturn)) void OnPciError(char*, ...) {
  if (g_pciJump) std::longjmp(*g_pciJump, 1);
  std::abort();
}
void OnPciMessage(char*, ...) {}

}  // namespace

PciNames::PciNames(std::string idsPath) : idsPath_(std::move(idsPath)) {}

PciNames::~PciNames() {
  if (access_) pci_cleanup(access_);
}

std::optional<std::string> PciNames::Lookup(int flags, std::uint16_t vendor, std::uint16_t device) {
  if (broken_) return std::nullopt;
  if (!access_) {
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
  g_pciJump = &jump;
  if (setjmp(jump) == 0) {
    name = pci_lookup_name(access_, buffer, sizeof buffer, flags | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB,
                           static_cast<int>(vendor), static_cast<int>(device));
  } else {
    broken_ = true;
    name = nullptr;
  }
  g_pciJump = nullptr;
  if (!name) return std::nullopt;
  return CleanValue(name);
}

std::optional<std::string> PciNames::Vendor(std::uint16_t vendor) { return Lookup(PCI_LOOKUP_VENDOR, vendor, 0); }

std::optional<std::string> PciNames::Device(std::uint16_t vendor, std::uint16_t device) {
  return Lookup(PCI_LOOKUP_DEVICE, vendor, device);
}

}  // namespace lumbrix::siv
