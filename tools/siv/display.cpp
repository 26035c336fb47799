#include <filesystem>

#include "base/text.h"
#include "siv/collectors.h"
#include "siv/names.h"
#include "siv/parse.h"

namespace lumbrix::siv {

namespace {

struct DrmCard {
  std::string name;    // "card0"
  std::string folder;  // "sys/class/drm/card0"
  std::filesystem::path device;
};

bool IsCardName(const std::string& name) {
  return name.size() > 4 && name.compare(0, 4, "card") == 0 && ParseUnsigned(name.substr(4)).has_value();
}

std::filesystem::path DeviceOf(const SysRoot& sys, const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path device = std::filesystem::canonical(sys.Path(folder + "/device"), ec);
  return ec ? std::filesystem::path() : device;
}

std::vector<DrmCard> Cards(const SysRoot& sys) {
  std::vector<DrmCard> cards;
  for (const std::string& name : sys.List("sys/class/drm")) {
    if (!IsCardName(name)) continue;
    const std::string folder = "sys/class/drm/" + name;
    cards.push_back({name, folder, DeviceOf(sys, folder)});
  }
  return cards;
}

// The card behind the renderer's node: by name for a card node, else by the
// device that a render node shares with its card.
int MatchCard(const SysRoot& sys, const std::vector<DrmCard>& cards, const std::string& node) {
  if (node.empty()) return -1;
  const std::string name = std::filesystem::path(node).filename().string();
  if (name.empty() || name.find("..") != std::string::npos) return -1;
  for (std::size_t i = 0; i < cards.size(); ++i)
    if (cards[i].name == name) return static_cast<int>(i);
  const std::filesystem::path device = DeviceOf(sys, "sys/class/drm/" + name);
  if (device.empty()) return -1;
  for (std::size_t i = 0; i < cards.size(); ++i)
    if (cards[i].device == device) return static_cast<int>(i);
  return -1;
}

std::string Mhz(double mhz) { return FormatFixed(mhz, 1) + " MHz"; }

std::optional<std::string> PciName(const SysRoot& sys, PciNames& names, const DrmCard& card) {
  const std::optional<std::uint32_t> vendorId = ParseHex(sys.Read(card.folder + "/device/vendor", 64).value_or(""));
  const std::optional<std::uint32_t> deviceId = ParseHex(sys.Read(card.folder + "/device/device", 64).value_or(""));
  if (!vendorId || !deviceId || *vendorId > 0xFFFF || *deviceId > 0xFFFF) return std::nullopt;
  const std::optional<std::string> device =
      names.Device(static_cast<std::uint16_t>(*vendorId), static_cast<std::uint16_t>(*deviceId));
  if (!device) return std::nullopt;
  const std::optional<std::string> vendor = names.Vendor(static_cast<std::uint16_t>(*vendorId));
  return vendor ? ShortVendorName(*vendor) + " " + *device : *device;
}

// Clocks and memory as the card's kernel driver publishes them.
void AddCardFacts(const SysRoot& sys, const DrmCard& card, ReportSection& section) {
  const std::string device = card.folder + "/device/";
  std::optional<double> core = ParseDpmClock(sys.Read(device + "pp_dpm_sclk").value_or(""));  // amdgpu, radeon
  if (!core) {
    if (const std::optional<std::uint64_t> mhz = sys.Number(card.folder + "/gt_max_freq_mhz"); mhz && *mhz > 0)  // i915
      core = static_cast<double>(*mhz);
  }
  if (core) section.Indented("Core clock", Mhz(*core));
  if (const std::optional<double> memory = ParseDpmClock(sys.Read(device + "pp_dpm_mclk").value_or("")))
    section.Indented("Memory clock", Mhz(*memory));
  if (const std::optional<std::uint64_t> bytes = sys.Number(device + "mem_info_vram_total"); bytes && *bytes >= 1024 * 1024)
    section.Indented("Memory size", std::to_string(*bytes / (1024 * 1024)) + " MBytes");
}

}  // namespace

void CollectDisplays(const SysRoot& sys, PciNames& names, const std::optional<RendererInfo>& renderer,
                     ReportSection& section) {
  const std::vector<DrmCard> cards = Cards(sys);
  int number = 0;
  int matched = -1;
  if (renderer) {
    const std::optional<std::string> name = CleanValue(renderer->renderer);
    const std::optional<std::string> version = CleanValue(renderer->version);
    if (name || version) {
      matched = MatchCard(sys, cards, renderer->drmNode);
      section.Line("Display adapter " + std::to_string(number++));
      section.IndentedIf("Name", name);
      section.IndentedIf("OpenGL version", version);
      if (matched >= 0) AddCardFacts(sys, cards[static_cast<std::size_t>(matched)], section);
      section.Blank();
    }
  }
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (static_cast<int>(i) == matched) continue;
    ReportSection block("");
    block.IndentedIf("Name", PciName(sys, names, cards[i]));
    AddCardFacts(sys, cards[i], block);
    if (block.Lines().empty()) continue;
    section.Line("Display adapter " + std::to_string(number++));
    for (const std::string& line : block.Lines()) section.Line(line);
    section.Blank();
  }
}

}  // namespace lumbrix::siv
