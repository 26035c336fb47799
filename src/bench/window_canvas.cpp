// Window canvas: a GL window with its own context, placed in the render panel
// through a window container.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QSurfaceFormat>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <GL/glx.h>

#include <cstring>

#include "bench/canvas.h"
#include "bench/gl_frame_source.h"

namespace lumbrix {

namespace {

QSurfaceFormat RequestedFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  // Display lists and the fixed-function pipeline: never a core profile.
  format.setVersion(2, 1);
  format.setProfile(QSurfaceFormat::NoProfile);
  format.setOption(QSurfaceFormat::DeprecatedFunctions);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(8);
  format.setDepthBufferSize(24);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  format.setSwapInterval(0);  // Qt applies it only where the driver offers swap control
  return format;
}

// Looks at the GLX extension string only: asking for the swap interval where
// the extension is missing crashes some Mesa versions.
bool GlxOffersSwapControl() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->display()) return false;
  Display* display = x11->display();
  const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  if (!extensions) return false;
  return std::strstr(extensions, "GLX_EXT_swap_control") || std::strstr(extensions, "GLX_MESA_swap_control");
}

class CanvasWindow final : public QWindow, public GlFrameSource {
public:
  explicit CanvasWindow(LastFrameReader reader) : reader_(std::move(reader)) {}
  QImage LastFrame() override { return reader_ ? reader_() : QImage(); }

private:
  LastFrameReader reader_;
};

class WindowCanvas final : public Canvas {
public:
  bool Open(QWidget* panel, std::string* error, LastFrameReader lastFrame) {
    auto fail = [&](const char* why) {
      if (error) *error = why;
      return false;
    };
    const QSurfaceFormat format = RequestedFormat();
    window_ = new CanvasWindow(std::move(lastFrame));
    window_->setSurfaceType(QSurface::OpenGLSurface);
    window_->setFormat(format);
    container_ = QWidget::createWindowContainer(window_, panel);
    container_->setObjectName("benchCanvas");
    container_->setGeometry(panel->rect());
    container_->show();
    window_->create();

    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(format);
    if (!context_->create()) return fail("no OpenGL context for the render panel");
    if (context_->format().profile() == QSurfaceFormat::CoreProfile)
      return fail("the driver gave a core-profile context, which cannot draw display lists");

    // The first make-current and swap must wait until the window is on screen.
    QElapsedTimer waited;
    waited.start();
    while (!window_->isExposed() && panel->isVisible() && waited.elapsed() < 3000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (!window_->isExposed()) QThread::msleep(2);
    }
    if (!context_->makeCurrent(window_)) return fail("the OpenGL context cannot be made current");
    swapControl_ = GlxOffersSwapControl();
    return true;
  }

  ~WindowCanvas() override {
    if (context_) {
      if (QOpenGLContext::currentContext() == context_.get()) context_->doneCurrent();
      context_.reset();
    }
    delete container_.data();  // takes the window with it
  }

  bool MakeCurrent() override { return context_->makeCurrent(window_); }
  void DoneCurrent() override { context_->doneCurrent(); }
  void Present() override {
    if (window_->isExposed()) context_->swapBuffers(window_);
    // Hidden or closing: nothing to show, and the context may no longer be current.
    else if (QOpenGLContext::currentContext() == context_.get()) ::glFinish();
  }
  int Width() const override { return static_cast<int>(window_->width() * window_->devicePixelRatio()); }
  int Height() const override { return static_cast<int>(window_->height() * window_->devicePixelRatio()); }
  bool SwapControl() const override { return swapControl_; }
  std::string Kind() const override { return "window"; }
  QImage ReadDrawBuffer() override {
    // Where Qt draws into a framebuffer object of its own, that is the buffer to read.
    if (context_->defaultFramebufferObject() == 0) ::glReadBuffer(GL_BACK);
    QImage picture = ReadGlPicture(Width(), Height());
    picture.setDevicePixelRatio(window_->devicePixelRatio());
    return picture;
  }

private:
  QWindow* window_ = nullptr;          // owned by the container
  QPointer<QWidget> container_;        // child of the panel
  std::unique_ptr<QOpenGLContext> context_;
  bool swapControl_ = false;
};

}  // namespace

QImage ReadGlPicture(int width, int height) {
  QImage picture(width, height, QImage::Format_RGBA8888);
  if (picture.isNull()) return picture;
  ::glPixelStorei(GL_PACK_ALIGNMENT, 4);
  ::glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
  // GL rows run bottom-up; the alpha channel means nothing on screen.
  return picture.mirrored().convertToFormat(QImage::Format_RGB32);
}

std::unique_ptr<Canvas> CreateWindowCanvas(QWidget* panel, std::string* error, LastFrameReader lastFrame) {
  if (!panel) {
    if (error) *error = "no render panel";
    return nullptr;
  }
  auto canvas = std::make_unique<WindowCanvas>();
  if (!canvas->Open(panel, error, std::move(lastFrame))) return nullptr;
  return canvas;
}

}  // namespace lumbrix
