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

// A probe for that API. With a chosen GPU (its bus address, `chosenGpu`)
// surfaceless EGL asks that GPU's EGL device, as the off-screen canvas does;
// the window's APIs follow the offload switches the launcher set.
std::unique_ptr<RendererProbe> MakeRendererProbe(RendererApi api, std::string chosenGpu = {});

}  // namespace lumbrix::siv
