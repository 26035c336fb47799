/*
 * Picks and queries the OpenGL renderer the benchmark window will get. ChooseRendererApi reads the
 * environment in a fixed order, and MakeRendererProbe builds a GlxProbe or an EglProbe for the
 * chosen API. Each Probe opens its own display and makes a throwaway context current without a
 * visible surface. It reads the GL strings through CurrentContext, then releases the context and
 * closes the display before returning. EGL probes add the DRM node of the display's device, and
 * GLX probes add PCI ids where GLX_MESA_query_renderer exists; a failed step gives nullopt.
 */
#include "siv/renderer_probe.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstring>
#include <strings.h>
#include <string_view>

#include "platform/egl_device.h"

namespace lumbrix::siv {

namespace {

using lumbrix::HasExtension;

// glGetString gives null without a current context or on error; an empty string keeps the field a
// plain string.
std::string Text(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// The DRM node of the display's device; empty for a software device.
std::string DrmNode(EGLDisplay display) {
  // Fetched at run time; a null pointer means the driver offers no display attribute query, so the
  // node stays empty.
  auto queryDisplay = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  if (!queryDisplay) return {};
  EGLAttrib device = 0;
  // The device comes back as an EGLAttrib holding an EGLDeviceEXT handle; 0 means the display
  // names none.
  if (!queryDisplay(display, EGL_DEVICE_EXT, &device) || !device) return {};
  return EglDeviceNode(reinterpret_cast<EGLDeviceEXT>(device));
}

#ifndef GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX
// Defined locally for GL headers that lack the NVX token.
#define GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX 0x9047
#endif

// Facts of the current context.
RendererInfo CurrentContext(std::string api) {
  RendererInfo info;
  info.renderer = Text(glGetString(GL_RENDERER));
  info.version = Text(glGetString(GL_VERSION));
  info.vendor = Text(glGetString(GL_VENDOR));
  info.api = std::move(api);
  // glGetIntegerv reports a GLint in kB; a value that stays 0 or comes back negative leaves the
  // memory unknown.
  if (HasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_NVX_gpu_memory_info")) {
    GLint kb = 0;
    glGetIntegerv(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, &kb);
    if (kb > 0) info.dedicatedMemoryKb = static_cast<std::uint64_t>(kb);
  }
  return info;
}

class EglProbe : public RendererProbe {
public:
  EglProbe(EGLenum platform, std::string api, std::string chosenGpu = {})
      : platform_(platform), api_(std::move(api)), chosenGpu_(std::move(chosenGpu)) {}
  std::optional<RendererInfo> Probe() override;

private:
  std::optional<RendererInfo> ProbeDisplay(EGLDisplay display);

  EGLenum platform_;
  std::string api_;
  std::string chosenGpu_;  // surfaceless only: this GPU's EGL device instead
};

std::optional<RendererInfo> EglProbe::Probe() {
  // A chosen GPU bypasses the client-extension check and the default display, opening that
  // device's display instead.
  if (platform_ == EGL_PLATFORM_SURFACELESS_MESA && !chosenGpu_.empty()) {
    const EGLDisplay display = ChosenGpuDisplay(chosenGpu_, nullptr);
    return display == EGL_NO_DISPLAY ? std::nullopt : ProbeDisplay(display);
  }
  // Client extensions are asked of EGL_NO_DISPLAY; Wayland and X11 accept their KHR or EXT name,
  // surfaceless only the MESA one.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  const char* needed = platform_ == EGL_PLATFORM_SURFACELESS_MESA ? "EGL_MESA_platform_surfaceless"
                       : platform_ == EGL_PLATFORM_WAYLAND_KHR   ? "EGL_KHR_platform_wayland"
                                                                 : "EGL_KHR_platform_x11";
  if (!HasExtension(client, needed) && !(platform_ == EGL_PLATFORM_WAYLAND_KHR && HasExtension(client, "EGL_EXT_platform_wayland")) &&
      !(platform_ == EGL_PLATFORM_X11_KHR && HasExtension(client, "EGL_EXT_platform_x11")))
    return std::nullopt;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return std::nullopt;
  // The default display: the driver connects to the one the environment names, as the window does.
  EGLDisplay display = getPlatformDisplay(platform_, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  return ProbeDisplay(display);
}

std::optional<RendererInfo> EglProbe::ProbeDisplay(EGLDisplay display) {
  EGLint major = 0, minor = 0;
  // Both surfaceless and no-config contexts are required so that no surface or framebuffer config
  // has to be chosen.
  if (!eglInitialize(display, &major, &minor)) return std::nullopt;

  std::optional<RendererInfo> info;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (HasExtension(extensions, "EGL_KHR_surfaceless_context") && HasExtension(extensions, "EGL_KHR_no_config_context") &&
      eglBindAPI(EGL_OPENGL_API)) {
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        info = CurrentContext(api_);
        // Read while the display is still initialized, before eglTerminate below.
        info->drmNode = DrmNode(display);
        // Unbinding before eglDestroyContext lets the context be freed at once rather than when it
        // stops being current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  // Runs on every path after a successful eglInitialize; eglReleaseThread also drops the bound API
  // so a later probe starts fresh.
  eglTerminate(display);
  eglReleaseThread();
  return info;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

#ifndef GLX_RENDERER_VENDOR_ID_MESA
#define GLX_RENDERER_VENDOR_ID_MESA 0x8183
#define GLX_RENDERER_DEVICE_ID_MESA 0x8184
#endif
using QueryRendererInteger = Bool (*)(int attribute, unsigned int* value);

// GLX as Qt's xcb back-end uses it, on a 1x1 pbuffer that is never shown.
class GlxProbe : public RendererProbe {
public:
  std::optional<RendererInfo> Probe() override {
    // The handler is process-wide and stays installed after Probe returns.
    XSetErrorHandler(IgnoreXError);  // a refused request must not end the tool
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<RendererInfo> info;
    const int screen = DefaultScreen(display);
    // Any pbuffer-capable RGBA config will do; configs[0] is used.
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
    if (configs && count > 0) {
      GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
      const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
      GLXPbuffer pbuffer = glXCreatePbuffer(display, configs[0], size);
      if (context && pbuffer && glXMakeContextCurrent(display, pbuffer, pbuffer, context)) {
        info = CurrentContext("GLX");
        if (HasExtension(glXQueryExtensionsString(display, screen), "GLX_MESA_query_renderer")) {
          auto query = reinterpret_cast<QueryRendererInteger>(
              glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
          unsigned vendor = 0, device = 0;
          // A vendor of 0 or 0xFFFFFFFF counts as no id; both ids are set together or neither.
          if (query && query(GLX_RENDERER_VENDOR_ID_MESA, &vendor) && query(GLX_RENDERER_DEVICE_ID_MESA, &device) &&
              vendor != 0 && vendor != 0xFFFFFFFF) {
            info->pciVendor = vendor;
            info->pciDevice = device;
          }
        }
        // Released before the pbuffer and context are destroyed below.
        glXMakeContextCurrent(display, None, None, nullptr);
      }
      if (pbuffer) glXDestroyPbuffer(display, pbuffer);
      if (context) glXDestroyContext(display, context);
      XFree(configs);
    }
    XCloseDisplay(display);
    return info;
  }
};

bool StartsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// getenv is passed in so tests can supply their own environment; "set" means present and
// non-empty. QT_QPA_PLATFORM decides alone when set. Without it, XDG_SESSION_TYPE=wayland with
// WAYLAND_DISPLAY gives Wayland, then DISPLAY gives X11, then WAYLAND_DISPLAY alone, else
// surfaceless. Example: no QT_QPA_PLATFORM, XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY empty,
// DISPLAY=":0" gives Glx.
RendererApi ChooseRendererApi(const std::function<const char*(const char*)>& getenv) {
  auto set = [&](const char* name) {
    const char* v = getenv(name);
    return v && *v;
  };
  // Only changes the X11 outcomes, from GLX to EGL on X11.
  const bool eglOnX11 = StartsWith(getenv("QT_XCB_GL_INTEGRATION"), "xcb_egl");
  const char* qpa = getenv("QT_QPA_PLATFORM");
  if (qpa && *qpa) {
    if (StartsWith(qpa, "wayland")) return RendererApi::EglWayland;
    if (StartsWith(qpa, "xcb")) return eglOnX11 ? RendererApi::EglX11 : RendererApi::Glx;
    return RendererApi::EglSurfaceless;  // offscreen, minimal, eglfs: no desktop window
  }
  const char* session = getenv("XDG_SESSION_TYPE");
  if (session && strcasecmp(session, "wayland") == 0 && set("WAYLAND_DISPLAY")) return RendererApi::EglWayland;
  if (set("DISPLAY")) return eglOnX11 ? RendererApi::EglX11 : RendererApi::Glx;
  if (set("WAYLAND_DISPLAY")) return RendererApi::EglWayland;
  return RendererApi::EglSurfaceless;
}

// chosenGpu reaches only the surfaceless probe, labelled "EGL (device)" when given; the other APIs
// ignore it.
std::unique_ptr<RendererProbe> MakeRendererProbe(RendererApi api, std::string chosenGpu) {
  switch (api) {
    case RendererApi::Glx: return std::make_unique<GlxProbe>();
    case RendererApi::EglWayland: return std::make_unique<EglProbe>(EGL_PLATFORM_WAYLAND_KHR, "EGL (Wayland)");
    case RendererApi::EglX11: return std::make_unique<EglProbe>(EGL_PLATFORM_X11_KHR, "EGL (X11)");
    case RendererApi::EglSurfaceless: break;
  }
  return std::make_unique<EglProbe>(EGL_PLATFORM_SURFACELESS_MESA, chosenGpu.empty() ? "EGL (surfaceless)" : "EGL (device)",
                                    std::move(chosenGpu));
}

}  // namespace lumbrix::siv
