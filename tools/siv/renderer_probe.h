#pragma once
// The renderer the benchmark gets: an OpenGL context on Mesa's surfaceless
// EGL platform, so no display is needed.
#include "siv/renderer.h"

namespace lumbrix::siv {

class EglRendererProbe : public RendererProbe {
public:
  std::optional<RendererInfo> Probe() override;
};

}  // namespace lumbrix::siv
