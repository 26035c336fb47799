/*
 * Maps a GPU named by its bus address to an EGL device and to a display on that device, with no
 * window system involved. FindEglDevice lists EGL's devices and asks EglDeviceNode for the DRM
 * node file each one names. PickDeviceBySlot from gpu_devices then matches those nodes to the slot
 * through sysfs, and ChosenGpuDisplay opens a device-platform display on the match. Each EGL
 * extension entry point is fetched through eglGetProcAddress at every call and is used only when
 * that lookup is non-null.
 */
#include "platform/egl_device.h"

#include <vector>

#include "platform/gpu_devices.h"

#ifndef EGL_DRM_RENDER_NODE_FILE_EXT
// Headers that lack this token still let the render-node query compile.
#define EGL_DRM_RENDER_NODE_FILE_EXT 0x3377
#endif

namespace lumbrix {

// Splits on single spaces and compares whole tokens, so "EGL_EXT_device_drm" does not match inside
// "EGL_EXT_device_drm_render_node". A leading or doubled space yields an empty token, which
// matches only an empty name.
bool HasExtension(const char* list, std::string_view name) {
  if (!list) return false;
  const std::string_view all(list);
  for (std::size_t pos = 0; pos < all.size();) {
    std::size_t end = all.find(' ', pos);
    if (end == std::string_view::npos) end = all.size();
    if (all.substr(pos, end - pos) == name) return true;
    // At the last token end equals size, so pos passes size and the loop stops.
    pos = end + 1;
  }
  return false;
}

namespace {

// Casts the untyped pointer from eglGetProcAddress to the entry point type F; a null result stays
// null for the caller to test.
template <typename F>
F Proc(const char* name) {
  return reinterpret_cast<F>(eglGetProcAddress(name));
}

}  // namespace

std::string EglDeviceNode(EGLDeviceEXT device) {
  auto queryString = Proc<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
  if (!queryString || device == EGL_NO_DEVICE_EXT) return {};
  const char* extensions = queryString(device, EGL_EXTENSIONS);
  // The software device has no DRM node, so it gets "" and PickDeviceBySlot never picks it.
  if (HasExtension(extensions, "EGL_MESA_device_software")) return {};
  const char* node = nullptr;
  // The render node file is tried first; the node from EGL_EXT_device_drm is the fallback, and
  // SlotOfDrmNode accepts either kind of name.
  if (HasExtension(extensions, "EGL_EXT_device_drm_render_node")) node = queryString(device, EGL_DRM_RENDER_NODE_FILE_EXT);
  if (!node && HasExtension(extensions, "EGL_EXT_device_drm")) node = queryString(device, EGL_DRM_DEVICE_FILE_EXT);
  // A null answer becomes "" because a std::string cannot be built from a null pointer.
  return node ? node : "";
}

EGLDeviceEXT FindEglDevice(std::string_view slot, std::string* error) {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto queryDevices = Proc<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
  if (!queryDevices || !(HasExtension(client, "EGL_EXT_device_enumeration") || HasExtension(client, "EGL_EXT_device_base"))) {
    if (error) *error = "EGL cannot list its devices (EGL_EXT_device_enumeration)";
    return EGL_NO_DEVICE_EXT;
  }
  EGLint count = 0;
  // The first call only counts devices; a failed call or a non-positive count means no devices.
  if (!queryDevices(0, nullptr, &count) || count <= 0) count = 0;
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  // The second call may fill fewer entries than counted, so the resize keeps only those; a failure
  // empties the list.
  if (count > 0 && !queryDevices(count, devices.data(), &count)) count = 0;
  devices.resize(static_cast<std::size_t>(count));
  std::vector<std::string> nodes;
  // nodes stays index-aligned with devices, so the index PickDeviceBySlot returns selects the
  // device directly.
  for (EGLDeviceEXT device : devices) nodes.push_back(EglDeviceNode(device));
  if (const std::optional<std::size_t> i = PickDeviceBySlot("/", nodes, slot)) return devices[*i];
  if (error) *error = "EGL has no device for the chosen GPU " + std::string(slot);
  return EGL_NO_DEVICE_EXT;
}

EGLDisplay ChosenGpuDisplay(std::string_view slot, std::string* error) {
  const EGLDeviceEXT device = FindEglDevice(slot, error);
  if (device == EGL_NO_DEVICE_EXT) return EGL_NO_DISPLAY;
  auto getPlatformDisplay = Proc<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  // The platform extension is checked only once a device has matched, so a missing device is
  // reported first.
  if (!getPlatformDisplay || !HasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_platform_device")) {
    if (error) *error = "EGL offers no displays on a device (EGL_EXT_platform_device)";
    return EGL_NO_DISPLAY;
  }
  const EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
  if (display == EGL_NO_DISPLAY && error) *error = "no EGL display on the chosen GPU " + std::string(slot);
  return display;
}

}  // namespace lumbrix
