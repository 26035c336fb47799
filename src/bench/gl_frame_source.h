#pragma once
// A native GL child window that can give its own last frame. Reading the
// screen is not possible everywhere (Wayland, windows off the screen), so
// pictures of a window compose these frames with what the widgets paint.
#include <QImage>

namespace lumbrix {

class GlFrameSource {
public:
  virtual ~GlFrameSource() = default;
  // Device pixels, with the window's device pixel ratio; null when nothing was drawn.
  virtual QImage LastFrame() = 0;
};

}  // namespace lumbrix
