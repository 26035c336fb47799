#include "siv/egl_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstring>
#include <string_view>

namespace lumbrix::siv {

namespace {

#ifndef EGL_DRM_RENDER_NODE_FILE_EXT
#define EGL_DRM_RENDER_NODE_FILE_EXT 0x3377
#endif

bool HasExtension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view all(list);
  for (std::size_t pos = 0; pos < all.size();) {
    std::size_t end = all.find(' ', pos);
    if (end == std::string_view::npos) end = all.size();
    if (all.substr(pos, end - pos) == name) return true;
    pos = end + 1;
  }
  return false;
}

std::string Text(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// The DRM node of the display's device; empty for a software device.
std::string DrmNode(EGLDisplay display) {
  auto queryDisplay = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  auto queryDevice = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!queryDisplay || !queryDevice) return {};
  EGLAttrib device = 0;
  if (!queryDisplay(display, EGL_DEVICE_EXT, &device) || !device) return {};
  const auto handle = reinterpret_cast<EGLDeviceEXT>(device);
  const char* extensions = queryDevice(handle, EGL_EXTENSIONS);
  if (HasExtension(extensions, "EGL_MESA_device_software")) return {};
  const char* node = nullptr;
  if (HasExtension(extensions, "EGL_EXT_device_drm_render_node")) node = queryDevice(handle, EGL_DRM_RENDER_NODE_FILE_EXT);
  if (!node && HasExtension(extensions, "EGL_EXT_device_drm")) node = queryDevice(handle, EGL_DRM_DEVICE_FILE_EXT);
  return node ? node : "";
}

}  // namespace

std::optional<RendererInfo> EglRendererProbe::Probe() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!HasExtension(client, "EGL_MESA_platform_surfaceless")) return std::nullopt;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return std::nullopt;
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return std::nullopt;

  std::optional<RendererInfo> info;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (HasExtension(extensions, "EGL_KHR_surfaceless_context") && HasExtension(extensions, "EGL_KHR_no_config_context") &&
      eglBindAPI(EGL_OPENGL_API)) {
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        info = RendererInfo{Text(glGetString(GL_RENDERER)), Text(glGetString(GL_VERSION)), DrmNode(display)};
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  eglTerminate(display);
  eglReleaseThread();
  return info;
}

}  // namespace lumbrix::siv
