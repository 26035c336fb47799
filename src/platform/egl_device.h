#pragma once
// EGL's devices (EGL_EXT_device_enumeration) and the DRM node behind each:
// how the off-screen canvas and the system-information tool reach a chosen
// GPU without a display. No Qt.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>
#include <string_view>

namespace lumbrix {

// Whether a space-separated extension list (EGL, GL, GLX) names `name`; false for nullptr.
bool HasExtension(const char* list, std::string_view name);

// The DRM node of an EGL device ("/dev/dri/renderD128"); "" for the software device.
std::string EglDeviceNode(EGLDeviceEXT device);

// The EGL device that is the GPU at the bus address `slot` (see
// platform/gpu_devices.h); EGL_NO_DEVICE_EXT and *error when there is none.
EGLDeviceEXT FindEglDevice(std::string_view slot, std::string* error);

// A display on that device (EGL_EXT_platform_device), not yet initialised;
// EGL_NO_DISPLAY and *error when EGL offers none.
EGLDisplay ChosenGpuDisplay(std::string_view slot, std::string* error);

}  // namespace lumbrix
