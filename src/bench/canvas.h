#pragma once
// Where the benchmark draws: a GL window inside the render panel, or an
// off-screen framebuffer. Both hold a compatibility context (display lists,
// fixed function) that is current on the main thread while the canvas lives.
#include <memory>
#include <string>

class QWidget;

namespace lumbrix {

class Canvas {
public:
  virtual ~Canvas() = default;  // releases the context; none stays current
  virtual bool MakeCurrent() = 0;
  virtual void DoneCurrent() = 0;
  // End of a frame: buffer swap in the window, glFinish off-screen.
  virtual void Present() = 0;
  // Size of the drawable in device pixels.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Swap interval 0 is in force (the driver offers swap control).
  virtual bool SwapControl() const = 0;
  virtual std::string Kind() const = 0;  // "window" or "headless"
};

// Window canvas: a GL window filling `panel`. On failure nullptr and *error says why.
std::unique_ptr<Canvas> CreateWindowCanvas(QWidget* panel, std::string* error);
// Off-screen canvas on EGL without any display, RGBA8 + depth 24.
std::unique_ptr<Canvas> CreateHeadlessCanvas(int width, int height, std::string* error);

inline constexpr int kHeadlessWidth = 371;
inline constexpr int kHeadlessHeight = 224;

}  // namespace lumbrix
