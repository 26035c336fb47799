// The benchmark form on a real GL context: off-screen and in a window (Xvfb).
#include <QApplication>
#include <QOpenGLContext>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <GL/gl.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>

#include "base/temp_files.h"
#include "bench/opengl_romb2.h"
#include "support/fake_bench_view.h"
#include "support/fake_clocks.h"

using namespace lumbrix;

namespace {

// Forwards the form's frame and run-end callbacks to optional test lambdas; a callback that is
// left empty is skipped, so a test sets only the hooks it needs.
class StepObserver final : public FrameObserver {
public:
  std::function<void()> onFrame;
  std::function<void(const std::string&)> onRunEnd;
  void FrameStepped() override {
    if (onFrame) onFrame();
  }
  void RunEnded(int, double, const std::string& entry) override {
    if (onRunEnd) onRunEnd(entry);
  }
};

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Draws one frame and reads it back before it is presented.
Pixels DrawAndRead(Tf_opengl_romb2& form) {
  // The buffer is sized from the panel, width × height × 4 bytes; for example, 371 × 224 needs
  // 332,416 bytes.
  Pixels p;
  p.width = form.Panel1().width();
  p.height = form.Panel1().height();
  p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  form.DrawFrame();
  // Waits until every queued GL command has drawn, so the read-back sees the finished frame.
  glFinish();
  // Byte alignment makes the rows tightly packed, so the read matches the buffer size computed
  // above.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, p.width, p.height, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  return p;
}

// The torus covers the middle and is amber: red over green over blue.
void CheckAmberTorus(const Pixels& p) {
  long covered = 0, amber = 0;
  double r = 0, g = 0, b = 0;
  // Steps one RGBA pixel at a time; the `i + 3` bound keeps the last read inside the buffer.
  for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
    const int pr = p.rgba[i], pg = p.rgba[i + 1], pb = p.rgba[i + 2];
    // A pixel within ±2 of 38 on all three channels counts as background, because the clear colour
    // 0.15 × 255 ≈ 38. Only the remaining pixels are treated as drawn.
    if (std::abs(pr - 38) <= 2 && std::abs(pg - 38) <= 2 && std::abs(pb - 38) <= 2) continue;  // clear colour
    ++covered;
    r += pr;
    g += pg;
    b += pb;
    // A drawn pixel is amber only when its channels are strictly ordered; ties fail the test.
    if (pr > pg && pg > pb) ++amber;
  }
  const long total = static_cast<long>(p.rgba.size() / 4);
  // More than a tenth of the frame must be covered by the torus.
  QVERIFY2(covered > total / 10, qPrintable(QString("only %1 of %2 pixels drawn").arg(covered).arg(total)));
  // More than 80 % of the drawn pixels must be amber, using integer arithmetic.
  QVERIFY2(amber > covered * 8 / 10, qPrintable(QString("%1 of %2 drawn pixels amber").arg(amber).arg(covered)));
  // Across all drawn pixels, the average red must exceed the average green by 30 %, and green must
  // exceed blue by 50 % (next line).
  QVERIFY(r / covered > 1.3 * (g / covered));
  QVERIFY(g / covered > 1.5 * (b / covered));
  // Clear colour at a corner.
  QCOMPARE(int(p.rgba[0]), 38);
}

// Holds only when GL reports no version string and Qt reports no current context, which shows the
// form released its context on destruction.
bool NoCurrentContext() { return glGetString(GL_VERSION) == nullptr && QOpenGLContext::currentContext() == nullptr; }

}  // namespace

class BenchFormTest : public QObject {
  Q_OBJECT
private slots:
  void headlessSetUp_data();
  void headlessSetUp();
  void sceneState();
  void windowSetUpAndFrame();
  void failedRunThroughWorker();
  void breakAfterSecondRun();
  void quitDuringRunFreesCleanly();
};

void BenchFormTest::headlessSetUp_data() {
  // Each row gives the level selector string (with its leading spaces), the progress maximum the
  // view should receive, and the start complexity the form should set.
  QTest::addColumn<QString>("selector");
  QTest::addColumn<int>("progressMax");
  QTest::addColumn<int>("complexity");
  QTest::newRow("low") << "    Low" << 9 << 64;
  QTest::newRow("med") << "    Med." << 8 << 256;
  QTest::newRow("high") << "    High" << 9 << 768;
}

void BenchFormTest::headlessSetUp() {
  QFETCH(QString, selector);
  QFETCH(int, progressMax);
  QFETCH(int, complexity);
  FakeBenchView view;
  {
    // The inner scope destroys the form before the final check, so that check proves the
    // destructor dropped the context.
    Tf_opengl_romb2 form(view);
    QCOMPARE(form.StatusText(), std::string("Yes"));
    QVERIFY(form.SetUpLevel(selector.toStdString()));
    QVERIFY2(form.HasContext(), form.ContextError().c_str());
    QCOMPARE(view.progressMax, progressMax);
    QCOMPARE(form.Complexity(), complexity);
    // Level set-up must not leave the temporary file behind in the temp folder.
    QVERIFY(!std::filesystem::exists(TempFolderPath() / "~tmp.tmp"));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    QCOMPARE(viewport[2], kHeadlessWidth);
    QCOMPARE(viewport[3], kHeadlessHeight);
    QCOMPARE(form.Panel1(), QSize(kHeadlessWidth, kHeadlessHeight));
    // The texture with its whole chain: 128 down to 1.
    GLint size = 0;
    // Mip level 7 of a 128-wide texture is 1 texel wide (128 → 64 → … → 1), so reading level 7
    // shows the full chain was uploaded.
    glBindTexture(GL_TEXTURE_2D, form.TorusTexture());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size);
    QCOMPARE(size, 128);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 7, GL_TEXTURE_WIDTH, &size);
    QCOMPARE(size, 1);
    QVERIFY(glIsList(form.TorusList()));
    // Only the low (64) and med (256) rows draw and check the picture; the high row (768) skips
    // it.
    if (complexity <= 320) CheckAmberTorus(DrawAndRead(form));
    // A rebuild replaces the list at once.
    const unsigned before = form.TorusList();
    form.BuildTorus(64, 64, kMinorRadius, static_cast<float>(kMajorRadius));
    QVERIFY(glIsList(form.TorusList()));
    // Either the same list id is reused, or the old id is no longer a list; both mean nothing
    // stale is left.
    QVERIFY(before == form.TorusList() || !glIsList(before));
  }
  QVERIFY(NoCurrentContext());
}

// The fixed-function state the level set-up leaves behind, read back from GL.
void BenchFormTest::sceneState() {
  FakeBenchView view;
  Tf_opengl_romb2 form(view);
  // Sets up the low level, which leaves behind the GL state that every case below reads back.
  form.lowClick();
  QVERIFY2(form.HasContext(), form.ContextError().c_str());
  using Values = std::vector<float>;
  // Reads into a 16-float buffer so any queried state fits, then trims the result to the number of
  // values that state actually has.
  auto floats = [](GLenum name, int count) {
    Values v(16);
    glGetFloatv(name, v.data());
    v.resize(count);
    return v;
  };
  auto light = [](GLenum name, int count) {
    Values v(4);
    glGetLightfv(GL_LIGHT0, name, v.data());
    v.resize(count);
    return v;
  };
  auto material = [](GLenum face, GLenum name, int count) {
    Values v(4);
    glGetMaterialfv(face, name, v.data());
    v.resize(count);
    return v;
  };
  auto integer = [](GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return Values{static_cast<float>(v)};
  };
  auto enabled = [](GLenum cap) { return Values{glIsEnabled(cap) ? 1.0f : 0.0f}; };
  auto texGen = [](GLenum coord) {
    GLint v = 0;
    glGetTexGeniv(coord, GL_TEXTURE_GEN_MODE, &v);
    return Values{static_cast<float>(v)};
  };
  auto texEnv = [] {
    GLint v = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    return Values{static_cast<float>(v)};
  };
  auto texParameter = [](GLenum name) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    return Values{static_cast<float>(v)};
  };
  const float white[] = {1, 1, 1, 1};
  const float w = kHeadlessWidth, h = kHeadlessHeight;
  // f is the cotangent of half of a 45° field of view.
  const float f = static_cast<float>(1.0 / std::tan(22.5 * M_PI / 180.0));
  // The matrix is in column-major order; -501/499 and -1000/499 match near 1 and far 500, since
  // (500+1)/(500−1) and 2·500·1/(500−1).
  const Values perspective = {f / (w / h), 0, 0, 0, 0, f, 0, 0, 0, 0, -501.0f / 499, -1, 0, 0, -1000.0f / 499, 0};
  struct Case { const char* name; Values actual; Values expected; };
  // Every query runs here, in this order, before any comparison, so all values reflect the state
  // right after `lowClick`.
  const Case cases[] = {
      {"clear colour", floats(GL_COLOR_CLEAR_VALUE, 4), {0.15f, 0.15f, 0.15f, 0.15f}},
      {"shading", integer(GL_SHADE_MODEL), {GL_SMOOTH}},
      {"clear depth", floats(GL_DEPTH_CLEAR_VALUE, 1), {1}},
      {"depth test", enabled(GL_DEPTH_TEST), {1}},
      {"depth function", integer(GL_DEPTH_FUNC), {GL_LESS}},
      {"perspective hint", integer(GL_PERSPECTIVE_CORRECTION_HINT), {GL_NICEST}},
      {"lighting", enabled(GL_LIGHTING), {1}},
      {"light 0", enabled(GL_LIGHT0), {1}},
      {"light 1", enabled(GL_LIGHT1), {0}},
      {"light at the eye", light(GL_POSITION, 4), {0, 0, 0, 1}},
      {"light ambient", light(GL_AMBIENT, 4), {0, 0, 0, 1}},
      {"light diffuse", light(GL_DIFFUSE, 4), {white, white + 4}},
      {"light specular", light(GL_SPECULAR, 4), {white, white + 4}},
      {"front diffuse", material(GL_FRONT, GL_DIFFUSE, 4), {white, white + 4}},
      {"back diffuse", material(GL_BACK, GL_DIFFUSE, 4), {white, white + 4}},
      {"front specular", material(GL_FRONT, GL_SPECULAR, 4), {white, white + 4}},
      {"back specular", material(GL_BACK, GL_SPECULAR, 4), {white, white + 4}},
      {"front shininess", material(GL_FRONT, GL_SHININESS, 1), {45}},
      {"back shininess", material(GL_BACK, GL_SHININESS, 1), {45}},
      {"front ambient", material(GL_FRONT, GL_AMBIENT, 4), {0.2f, 0.2f, 0.2f, 1}},
      {"texturing", enabled(GL_TEXTURE_2D), {1}},
      {"sphere map s", texGen(GL_S), {GL_SPHERE_MAP}},
      {"sphere map t", texGen(GL_T), {GL_SPHERE_MAP}},
      {"generate s", enabled(GL_TEXTURE_GEN_S), {1}},
      {"generate t", enabled(GL_TEXTURE_GEN_T), {1}},
      {"generate r", enabled(GL_TEXTURE_GEN_R), {0}},
      {"texture bound", integer(GL_TEXTURE_BINDING_2D), {static_cast<float>(form.TorusTexture())}},
      {"modulate", texEnv(), {GL_MODULATE}},
      {"magnification", texParameter(GL_TEXTURE_MAG_FILTER), {GL_LINEAR}},
      {"minification", texParameter(GL_TEXTURE_MIN_FILTER), {GL_LINEAR}},
      {"unpack alignment", integer(GL_UNPACK_ALIGNMENT), {4}},
      {"viewport", floats(GL_VIEWPORT, 4), {0, 0, w, h}},
      {"projection", floats(GL_PROJECTION_MATRIX, 16), perspective},
      {"model-view current", integer(GL_MATRIX_MODE), {GL_MODELVIEW}},
  };
  // Each case must have the expected number of values. Each value must then be within 1e-6 of the
  // expectation, absolute below magnitude 1 and relative above it.
  for (const Case& c : cases) {
    QVERIFY2(c.actual.size() == c.expected.size(), c.name);
    for (std::size_t i = 0; i < c.actual.size(); ++i)
      QVERIFY2(std::abs(c.actual[i] - c.expected[i]) <= 1e-6f * std::max(1.0f, std::abs(c.expected[i])),
               qPrintable(QString("%1[%2]: %3, expected %4").arg(c.name).arg(i).arg(c.actual[i]).arg(c.expected[i])));
  }
}

void BenchFormTest::windowSetUpAndFrame() {
  QWidget window;
  // The panel is a fixed-size child, so its pixel size is known when the canvas is created inside
  // it.
  window.resize(420, 300);
  auto* layout = new QVBoxLayout(&window);
  auto* panel = new QWidget;
  panel->setFixedSize(371, 224);
  layout->addWidget(panel);
  window.show();
  // Waits until the window is mapped, so the window canvas gets a real surface.
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  FakeBenchView view;
  view.panel = panel;
  {
    Tf_opengl_romb2 form(view);
    form.lowClick();
    QVERIFY2(form.HasContext(), form.ContextError().c_str());
    QCOMPARE(form.GetCanvas()->Kind(), std::string("window"));
    // The expected size is in device pixels; on a ratio-2 screen, 371 × 224 becomes 742 × 448.
    const QSize pixels = panel->size() * panel->devicePixelRatio();
    QCOMPARE(form.Panel1(), pixels);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    QCOMPARE(QSize(viewport[2], viewport[3]), pixels);
    QCOMPARE(view.progressMax, 9);
    QVERIFY(!std::filesystem::exists(TempFolderPath() / "~tmp.tmp"));
    // The frame is read from the back buffer before `Present`, which matches how `DrawAndRead`
    // reads before presenting.
    glReadBuffer(GL_BACK);
    CheckAmberTorus(DrawAndRead(form));
    form.GetCanvas()->Present();
    // The form puts a child widget named "benchCanvas" into the panel; it must be gone once the
    // form is destroyed.
    QVERIFY(panel->findChild<QWidget*>("benchCanvas") != nullptr);
  }
  QVERIFY(NoCurrentContext());
  QVERIFY(panel->findChild<QWidget*>("benchCanvas") == nullptr);
}

void BenchFormTest::failedRunThroughWorker() {
  // Every frame is a second mark: 7 counted frames, below the floor of 10.
  FakeTickClock clock(1'000'000);  // advanced by the test after every frame
  StepObserver observer;
  // Each frame step moves the fake clock 1001 ms, so every frame crosses a second mark.
  observer.onFrame = [&] { clock.Advance(1001); };
  FakeBenchView view;
  Tf_opengl_romb2 form(view, clock);
  form.lowClick();
  QVERIFY(form.HasContext());
  // The preset progress value of 1 must be unchanged after the failed run.
  view.progress = 1;
  form.SetFrameObserver(&observer);
  form.Execute();
  QVERIFY(!form.WorkerRunning());
  QCOMPARE(form.ListBox1(), std::vector<std::string>{"64-10"});
  QCOMPARE(form.StatusText(), std::string("No!"));
  QCOMPARE(form.Loop().TotalFrames(), std::uint64_t{9});
  QCOMPARE(view.progress, 1);
  QCOMPARE(form.BuildScoreText(), std::string("0.1"));
  // The details text must start with run 1's line, and run 2 must show an unknown polygon count.
  QCOMPARE(view.details.rfind("\rRun 1: 65536 Polygons - 1.0 FPS/sec. - [65%]\rRun 2: ??????", 0), std::size_t{0});
  QVERIFY(view.details.find("\rRun 7: ?????? Polygons - *<1 FPS/sec.\r") != std::string::npos);
}

void BenchFormTest::breakAfterSecondRun() {
  // Five frames per second mark (201 ms each) passes the floor; Break after run 2.
  FakeTickClock clock(1'000'000);
  StepObserver observer;
  FakeBenchView view;
  Tf_opengl_romb2 form(view, clock);
  // With 201 ms per frame, five frames cross a second mark.
  observer.onFrame = [&] {
    clock.Advance(201);
    // Break is requested once two run entries are listed, so the third run does not finish.
    if (form.ListBox1().size() == 2) form.Break();  // lands between two frame steps
  };
  form.lowClick();
  QVERIFY(form.HasContext());
  form.SetFrameObserver(&observer);
  form.Execute();
  QCOMPARE(form.ListBox1(), (std::vector<std::string>{"64-50", "96-50"}));
  // After Break, the form stores the break marker instead of a complexity.
  QCOMPARE(form.Complexity(), kBreakMarker);
  QCOMPARE(form.StatusText(), std::string("Yes"));
  QCOMPARE(view.progress, 2);  // two runs closed; the driver's own set-up step is not counted here
  QCOMPARE(form.BuildScoreText(), std::string("0"));
  QCOMPARE(view.details, std::string());
}

void BenchFormTest::quitDuringRunFreesCleanly() {
  // Closing the application ends the wait while the worker still runs; freeing
  // the form then stops the worker. Last test: the application stays quitting.
  FakeBenchView view;
  StepObserver observer;
  observer.onFrame = [&] {
    // The static counter spans every call, so the application is asked to quit on the fifth frame
    // step.
    static int frames = 0;
    if (++frames == 5) QCoreApplication::exit(0);
  };
  {
    Tf_opengl_romb2 form(view);
    form.lowClick();
    form.SetFrameObserver(&observer);
    form.Execute();
    // Quitting before a run ends leaves no run entry, and the score text is "0.0".
    QVERIFY(form.ListBox1().empty());
    QCOMPARE(form.BuildScoreText(), std::string("0.0"));
  }
  QVERIFY(NoCurrentContext());
}

QTEST_MAIN(BenchFormTest)
#include "bench_form_test.moc"
