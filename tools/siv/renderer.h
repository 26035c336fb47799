#pragma once
// The OpenGL renderer the benchmark will use. The tool asks the same API and
// display the window uses; tests hand in their own.
#include <cstdint>
#include <optional>
#include <string>

namespace lumbrix::siv {

struct RendererInfo {
  std::string renderer;  // GL_RENDERER
  std::string version;   // GL_VERSION
  std::string drmNode;   // "/dev/dri/renderD128" where the API tells; empty for a software renderer
  std::string vendor{};  // GL_VENDOR
  std::string api{};     // "GLX", "EGL (Wayland)", "EGL (surfaceless)"
  // The GPU's PCI ids where the API tells them (GLX_MESA_query_renderer).
  std::optional<std::uint32_t> pciVendor{}, pciDevice{};
  // Dedicated video memory from GL_NVX_gpu_memory_info (NVIDIA's driver), in kB.
  std::optional<std::uint64_t> dedicatedMemoryKb{};
};

class RendererProbe {
public:
  virtual ~RendererProbe() = default;
  virtual std::optional<RendererInfo> Probe() = 0;
};

}  // namespace lumbrix::siv
