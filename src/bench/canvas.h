#pragma once
// Where the benchmark draws: a GL window inside the render panel, or an
// off-screen framebuffer. Both hold a compatibility context (display lists,
// fixed function) that is current on the main thread while the canvas lives.
#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "bench/levels.h"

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
  // The picture in the buffer being drawn: the back buffer before its swap,
  // or the off-screen framebuffer. Needs the context current. A read stalls
  // the pipeline, so it is taken once at a level's end or for a screenshot,
  // never per frame.
  virtual QImage ReadDrawBuffer() = 0;
};

// The current read buffer, width x height device pixels, as an RGB32 picture.
QImage ReadGlPicture(int width, int height);

// Draws the last frame again and gives its picture (null when there is none).
using LastFrameReader = std::function<QImage()>;

// Window canvas: a GL window filling `panel`. On failure nullptr and *error says why.
// Its window is a GlFrameSource answering with `lastFrame`, so that screenshots
// can compose the picture where the screen's pixels cannot be read.
std::unique_ptr<Canvas> CreateWindowCanvas(QWidget* panel, std::string* error, LastFrameReader lastFrame = {});
// Off-screen canvas on EGL without any display, RGBA8 + depth 24.
std::unique_ptr<Canvas> CreateHeadlessCanvas(int width, int height, std::string* error);

inline constexpr int kHeadlessWidth = kReferenceCanvasWidth;
inline constexpr int kHeadlessHeight = kReferenceCanvasHeight;

}  // namespace lumbrix
