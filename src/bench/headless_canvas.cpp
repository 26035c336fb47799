// Off-screen canvas: EGL on the surfaceless platform (no display needed), or
// on the chosen GPU's EGL device, with a framebuffer object in place of a window.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>

#include "bench/canvas.h"
#include "platform/egl_device.h"
#include "platform/gpu_devices.h"

namespace lumbrix {

namespace {

// Framebuffer-object entry points, fetched at run time as function pointers. Every one is null
// until Load succeeds.
struct FboFunctions {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;

  bool Load() {
    auto get = [](const char* name) { return eglGetProcAddress(name); };
    genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(get("glGenFramebuffers"));
    bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(get("glBindFramebuffer"));
    deleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(get("glDeleteFramebuffers"));
    genRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(get("glGenRenderbuffers"));
    bindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(get("glBindRenderbuffer"));
    deleteRenderbuffers = reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(get("glDeleteRenderbuffers"));
    renderbufferStorage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(get("glRenderbufferStorage"));
    framebufferRenderbuffer = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(get("glFramebufferRenderbuffer"));
    checkFramebufferStatus = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(get("glCheckFramebufferStatus"));
    // Load succeeds only when all nine were found. A driver that lacks any of them leaves the
    // canvas unusable.
    return genFramebuffers && bindFramebuffer && deleteFramebuffers && genRenderbuffers && bindRenderbuffer &&
           deleteRenderbuffers && renderbufferStorage && framebufferRenderbuffer && checkFramebufferStatus;
  }
};

// Canvas with no window: a surfaceless EGL context that draws into its own framebuffer object.
// Open must succeed before any other call; CreateHeadlessCanvas ensures this.
class HeadlessCanvas final : public Canvas {
public:
  HeadlessCanvas(int width, int height) : width_(width), height_(height) {}

  // Each failure writes its reason to `error`, when one is given, and returns false. The context
  // made before the failure is destroyed by the destructor.
  bool Open(std::string* error) {
    auto fail = [&](const std::string& why) {
      if (error) *error = why;
      return false;
    };
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Without this extension no platform display can be asked for, whether surfaceless or a chosen
    // device.
    if (!getPlatformDisplay) return fail("EGL offers no platform displays (eglGetPlatformDisplayEXT)");
    // Surfaceless takes the first device Mesa finds; a chosen GPU is asked for by its device.
    if (const char* slot = std::getenv(kChosenGpuVariable); slot && *slot) {
      std::string why;
      // ChosenGpuDisplay fills `why` when it gives no display, and that text is passed on.
      display_ = ChosenGpuDisplay(slot, &why);
      if (display_ == EGL_NO_DISPLAY) return fail(why);
    } else {
      display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (display_ == EGL_NO_DISPLAY) return fail("no surfaceless EGL display");
    }
    if (!eglInitialize(display_, nullptr, nullptr)) return fail("EGL display cannot be initialised");
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("EGL offers no desktop OpenGL");
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // When no config matches, the context is asked for with a null config; no surface is ever made
    // from it.
    if (!eglChooseConfig(display_, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
    // No profile asked for: a compatibility context, which display lists need.
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
    if (context_ == EGL_NO_CONTEXT) return fail("no EGL OpenGL context");
    // No surface is made: the context becomes current on its own, which every GL call below needs.
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
      return fail("EGL context cannot be made current without a surface");
    if (!fbo_.Load()) return fail("the OpenGL driver has no framebuffer objects");
    // The framebuffer stays bound for the canvas's whole life, so all drawing and reading goes
    // through it, never a default framebuffer.
    fbo_.genFramebuffers(1, &framebuffer_);
    fbo_.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    fbo_.genRenderbuffers(2, renderbuffers_);
    fbo_.bindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
    // Colour and depth storage are fixed at the size given to the constructor; this canvas never
    // resizes.
    fbo_.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    fbo_.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
    fbo_.bindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
    // The scene enables the depth test, so the framebuffer needs a depth attachment as well as
    // colour.
    fbo_.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width_, height_);
    fbo_.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[1]);
    if (fbo_.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      return fail("the off-screen framebuffer is incomplete");
    // Drawing and pixel reads both target the colour renderbuffer, so ReadDrawBuffer sees the
    // frame just drawn.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return true;
  }

  ~HeadlessCanvas() override {
    if (context_ != EGL_NO_CONTEXT) {
      // GL names are only freed while this context is current; unbinding first returns the context
      // to framebuffer 0.
      if (eglGetCurrentContext() == context_ && framebuffer_ != 0) {
        fbo_.bindFramebuffer(GL_FRAMEBUFFER, 0);
        fbo_.deleteFramebuffers(1, &framebuffer_);
        fbo_.deleteRenderbuffers(2, renderbuffers_);
      }
      // The context is released before it is destroyed, so this thread is left with no current
      // context.
      if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
  }

  bool MakeCurrent() override {
    // True only when EGL returns EGL_TRUE; the same surfaceless binding that Open made.
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  void DoneCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
  // No swap happens off-screen. glFinish waits until the GPU has done the frame's work, so frame
  // times include rendering.
  void Present() override { glFinish(); }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool SwapControl() const override { return true; }  // nothing waits for a retrace off-screen
  std::string Kind() const override { return "headless"; }
  // The read is always at the full fixed size of the framebuffer.
  QImage ReadDrawBuffer() override { return ReadGlPicture(width_, height_); }

private:
  int width_, height_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  FboFunctions fbo_;
  GLuint framebuffer_ = 0;
  GLuint renderbuffers_[2] = {0, 0};
};

}  // namespace

std::unique_ptr<Canvas> CreateHeadlessCanvas(int width, int height, std::string* error) {
  auto canvas = std::make_unique<HeadlessCanvas>(width, height);
  // On failure the half-opened canvas is destroyed here and the caller gets nullptr, with the
  // reason in `error`.
  if (!canvas->Open(error)) return nullptr;
  return canvas;
}

}  // namespace lumbrix
