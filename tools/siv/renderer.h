#pragma once
// The OpenGL renderer the benchmark will use. The tool asks EGL; tests hand in their own.
#include <optional>
#include <string>

namespace lumbrix::siv {

struct RendererInfo {
  std::string renderer;  // GL_RENDERER
  std::string version;   // GL_VERSION
  std::string drmNode;   // "/dev/dri/renderD128"; empty for a software renderer
};

class RendererProbe {
public:
  virtual ~RendererProbe() = default;
  virtual std::optional<RendererInfo> Probe() = 0;
};

}  // namespace lumbrix::siv
