#pragma once
// The renderer the window gets: asked through the API and display the
// window uses (GLX on X11, EGL on Wayland), or Mesa's surfaceless EGL
// platform when there is no display, as the headless benchmark uses.
#include <functional>
#include <memory>
#include <string>

#include "siv/renderer.h"

namespace lumbrix::siv {

enum class RendererApi { EglSurfaceless, EglWayland, EglX11, Glx };

// What Qt will choose for the window, from the environment: QT_QPA_PLATFORM
// first, then the session type and the displays that are set.
// getenv returns nullptr for an unset variable.
RendererApi ChooseRendererApi(const std::function<const char*(const char*)>& getenv);

// A probe for that API. Later a chosen GPU (a render node, an offload
// switch) can be handed in here; today the API's default device renders.
std::unique_ptr<RendererProbe> MakeRendererProbe(RendererApi api);

}  // namespace lumbrix::siv
