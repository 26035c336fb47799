#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "platform/gpu_devices.h"
#include "siv/collectors.h"
#include "siv/names.h"
#include "siv/parse.h"

namespace lumbrix::siv {

namespace {

struct DrmCard {
  std::string name;    // "card0"
  std::string folder;  // "sys/class/drm/card0"
  std::filesystem::path device;
  GpuDevice gpu;       // ids, driver and render node; empty where the card has no device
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
    cards.push_back({name, folder, DeviceOf(sys, folder), ReadDrmDevice(sys.Path(""), name).value_or(GpuDevice{})});
  }
  return cards;
}

constexpr std::uint32_t kNvidia = 0x10de;

// The card behind the renderer: by its DRM node where the API names one (EGL),
// else by the PCI ids it reports (GLX_MESA_query_renderer), else, for NVIDIA's
// own driver, which tells neither, the one NVIDIA card. Of several NVIDIA
// cards the user's choice is no proof: GLX renders on the screen's card.
int MatchCard(const SysRoot& sys, const std::vector<DrmCard>& cards, const RendererInfo& renderer) {
  const std::string& node = renderer.drmNode;
  const std::string name = std::filesystem::path(node).filename().string();
  if (!name.empty() && name.find("..") == std::string::npos) {
    for (std::size_t i = 0; i < cards.size(); ++i)
      if (cards[i].name == name) return static_cast<int>(i);
    const std::filesystem::path device = DeviceOf(sys, "sys/class/drm/" + name);
    for (std::size_t i = 0; !device.empty() && i < cards.size(); ++i)
      if (cards[i].device == device) return static_cast<int>(i);
    return -1;
  }
  if (renderer.pciVendor && renderer.pciDevice) {
    for (std::size_t i = 0; i < cards.size(); ++i)
      if (cards[i].gpu.vendor == *renderer.pciVendor && cards[i].gpu.device == *renderer.pciDevice)
        return static_cast<int>(i);
    return -1;
  }
  if (UpperCase(renderer.vendor).find("NVIDIA") != std::string::npos) {
    int found = -1;
    for (std::size_t i = 0; i < cards.size(); ++i) {
      if (cards[i].gpu.vendor != kNvidia) continue;
      if (found >= 0) return -1;  // two of them: which one renders is not known
      found = static_cast<int>(i);
    }
    return found;
  }
  return -1;
}

std::string Mhz(double mhz) { return FormatFixed(mhz, 1) + " MHz"; }

std::optional<std::string> PciName(PciNames& names, const DrmCard& card) {
  if (!card.gpu.vendor || !card.gpu.device) return std::nullopt;
  const std::optional<std::string> name = PciDeviceName(names, card.gpu.vendor, card.gpu.device);
  return name ? CleanValue(*name) : std::nullopt;
}

std::optional<double> Positive(std::optional<std::uint64_t> n) {
  if (!n || *n == 0 || *n > 1000000) return std::nullopt;
  return static_cast<double>(*n);
}

// The highest clock a devfreq-driven GPU (Arm SoCs: panfrost, panthor, lima, msm) may run, in MHz.
std::optional<double> DevfreqMaxMhz(const SysRoot& sys, const std::string& device) {
  for (const std::string& name : sys.List(device + "devfreq")) {
    const std::optional<std::uint64_t> hz = sys.Number(device + "devfreq/" + name + "/max_freq");
    if (hz && *hz >= 1000000) return *hz / 1e6;
  }
  return std::nullopt;
}

// Rated clocks and memory of a card, from the source its driver offers an ordinary user.
GpuFacts CardFacts(const SysRoot& sys, GpuQueries* queries, const DrmCard& card, const RendererInfo* renderer) {
  const std::string device = card.folder + "/device/";
  const std::string& driver = card.gpu.driver;
  GpuFacts f;
  if (driver == "amdgpu") {
    if (queries) {
      if (!card.gpu.renderNode.empty())
        if (std::optional<GpuFacts> q = queries->Amdgpu(sys.Path("dev/dri/" + card.gpu.renderNode))) f = *q;
    }
  } else if (driver == "nvidia") {
    const std::string address = card.device.filename().string();
    if (queries && !address.empty())
      if (std::optional<GpuFacts> q = queries->Nvidia(address)) f = *q;
  } else if (driver == "i915") {
    // RP0 is the hardware's highest clock; gt_max_freq_mhz is a cap the user may lower.
    f.coreMhz = Positive(sys.Number(card.folder + "/gt_RP0_freq_mhz"));
  } else if (driver == "xe") {
    // Per GT; gt0 is the one that renders.
    for (const std::string& tile : sys.List(device)) {
      if (tile.compare(0, 4, "tile") != 0) continue;
      if (!f.coreMhz) f.coreMhz = Positive(sys.Number(device + tile + "/gt0/freq0/rp0_freq"));
      if (const std::optional<std::uint64_t> bytes = sys.Number(device + tile + "/physical_vram_size_bytes");
          bytes && *bytes >= (1u << 20) && !f.memoryMb)
        f.memoryMb = *bytes >> 20;
    }
  }
  // amdgpu's rated clocks, after its info query: the overdrive table's top
  // level, then the DPM table's top (a soft limit that tuning tools lower; never the level of the moment).
  const std::string overdrive = sys.Read(device + "pp_od_clk_voltage").value_or("");
  if (!f.coreMhz) f.coreMhz = ParseOverdriveClock(overdrive, "OD_SCLK");
  if (!f.memoryMhz) f.memoryMhz = ParseOverdriveClock(overdrive, "OD_MCLK");
  if (!f.coreMhz) f.coreMhz = ParseDpmClock(sys.Read(device + "pp_dpm_sclk").value_or(""));
  if (!f.memoryMhz) f.memoryMhz = ParseDpmClock(sys.Read(device + "pp_dpm_mclk").value_or(""));
  if (!f.coreMhz) f.coreMhz = DevfreqMaxMhz(sys, device);
  if (const std::optional<std::uint64_t> bytes = sys.Number(device + "mem_info_vram_total");
      bytes && *bytes >= (1u << 20) && !f.memoryMb)
    f.memoryMb = *bytes >> 20;
  if (!f.memoryMb && renderer && renderer->dedicatedMemoryKb && *renderer->dedicatedMemoryKb >= 1024)
    f.memoryMb = *renderer->dedicatedMemoryKb / 1024;
  if (f.memoryMb) f.memoryMb = VideoMemoryAsSoldMb(*f.memoryMb);
  return f;
}

void AddCardFacts(const GpuFacts& f, ReportSection& section) {
  if (f.coreMhz) section.Indented("Core clock", Mhz(*f.coreMhz));
  if (f.memoryMhz) section.Indented("Memory clock", Mhz(*f.memoryMhz));
  if (f.memoryType) section.Indented("Memory type", *f.memoryType);
  if (f.memoryMb) section.Indented("Memory size", std::to_string(*f.memoryMb) + " MBytes");
  if (f.busWidth) section.Indented("Memory bus width", std::to_string(*f.busWidth) + " bits");
}

}  // namespace

void CollectDisplays(const SysRoot& sys, PciNames& names, GpuQueries* queries,
                     const std::optional<RendererInfo>& renderer, ReportSection& section, const std::string& chosenGpu) {
  std::vector<DrmCard> cards = Cards(sys);
  // The chosen GPU leads the cards: adapter 0 where no renderer is known.
  std::stable_partition(cards.begin(), cards.end(),
                        [&](const DrmCard& c) { return !chosenGpu.empty() && c.device.filename() == chosenGpu; });
  int number = 0;
  int matched = -1;
  if (renderer) {
    const std::optional<std::string> name = CleanValue(renderer->renderer);
    const std::optional<std::string> version = CleanValue(renderer->version);
    if (name || version) {
      matched = MatchCard(sys, cards, *renderer);
      section.Line("Display adapter " + std::to_string(number++));
      section.IndentedIf("Name", name);
      section.IndentedIf("OpenGL version", version);
      section.IndentedIf("OpenGL API", CleanValue(renderer->api));
      if (matched >= 0) AddCardFacts(CardFacts(sys, queries, cards[static_cast<std::size_t>(matched)], &*renderer), section);
      section.Blank();
    }
  }
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (static_cast<int>(i) == matched) continue;
    ReportSection block("");
    block.IndentedIf("Name", PciName(names, cards[i]));
    AddCardFacts(CardFacts(sys, queries, cards[i], nullptr), block);
    if (block.Lines().empty()) continue;
    section.Line("Display adapter " + std::to_string(number++));
    for (const std::string& line : block.Lines()) section.Line(line);
    section.Blank();
  }
}

}  // namespace lumbrix::siv
