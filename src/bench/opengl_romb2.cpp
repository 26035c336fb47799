/*
 * The benchmark form for one level. SetUpLevel makes a window or headless canvas, then the scene
 * state, the texture and the first torus list. Execute starts a worker thread that advances the
 * rotation and, for every frame, blocks until the main thread has run FrameStep. While it waits,
 * Execute keeps the main thread serving those calls in a nested event loop. Hooks carries the
 * frame loop's callbacks to drawing, presenting, rebuilding the torus, progress and the optional
 * observer. Every GL call stays on the main thread. The destructor and a second Execute wait for
 * the worker while handling its pending calls.
 */
#include "bench/opengl_romb2.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/temp_files.h"
#include "bench/env_texture.h"
#include "bench/gl_scene.h"
#include "bench/score.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {

void BoxLoaderMessages::ShowMessage(const std::string& caption, const std::string& text) {
  // A message box only when a widget application runs; a QCoreApplication, or none at all, writes
  // the message to stderr instead.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text), QMessageBox::Ok);
    box.exec();
  } else {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
}

// std::exit ends the program at once; the stack is not unwound.
void BoxLoaderMessages::Exit(int code) { std::exit(code); }

// Connects the frame loop to the form. The observer calls are skipped while the form has no
// observer.
class Tf_opengl_romb2::Hooks final : public FrameLoopHooks {
public:
  explicit Hooks(Tf_opengl_romb2& form) : form_(form) {}
  void DrawFrame(std::uint32_t) override { form_.DrawFrame(); }
  void Present() override {
    if (form_.canvas_) form_.canvas_->Present();
  }
  void RebuildTorus(int complexity) override {
    // The complexity serves as both the side count and the ring count.
    form_.BuildTorus(complexity, complexity, kMinorRadius, static_cast<float>(form_.majorRadius_));
  }
  void AdvanceProgress() override { form_.view_.SetProgressPosition(form_.view_.ProgressPosition() + 1); }
  void FrameStepped() override {
    if (form_.observer_) form_.observer_->FrameStepped();
  }
  void SecondMarked(bool counted) override {
    if (form_.observer_) form_.observer_->SecondMarked(counted);
  }
  void RunEnded(int complexity, double countedFrames, const std::string& entry) override {
    if (form_.observer_) form_.observer_->RunEnded(complexity, countedFrames, entry);
  }
  void LevelOver() override {
    // The window's panel keeps this picture once the GL window has gone.
    if (form_.view_.RenderPanel()) form_.keptFrame_ = form_.ReadLastFrame();
  }

private:
  Tf_opengl_romb2& form_;
};

// After this, messages_ is never null: a BoxLoaderMessages owned by the form is used when none is
// given.
Tf_opengl_romb2::Tf_opengl_romb2(BenchView& view, TickClock& clock, LoaderMessages* messages)
    : view_(view), messages_(messages), loop_(clock), hooks_(std::make_unique<Hooks>(*this)) {
  if (!messages_) {
    ownMessages_ = std::make_unique<BoxLoaderMessages>();
    messages_ = ownMessages_.get();
  }
}

Tf_opengl_romb2::~Tf_opengl_romb2() {
  // A synchronise call that arrives from now on does nothing, so the worker
  // cannot stay blocked on this thread while it is waited for here.
  destroying_ = true;
  if (worker_) {
    while (!worker_->wait(QDeadlineTimer(5))) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    delete worker_;
  }
  // The texture and the lists go with the context.
  canvas_.reset();
}

void Tf_opengl_romb2::lowClick() { SetUpLevel(kBenchmarkLevels[0]); }
void Tf_opengl_romb2::medClick() { SetUpLevel(kBenchmarkLevels[1]); }
void Tf_opengl_romb2::highClick() { SetUpLevel(kBenchmarkLevels[2]); }

bool Tf_opengl_romb2::SetUpLevel(std::string_view selectorText) {
  const BenchmarkLevel* level = FindLevel(selectorText);
  if (!level) return false;
  SetUpLevel(*level);
  return true;
}

void Tf_opengl_romb2::SetUpLevel(const BenchmarkLevel& level) {
  // The old canvas is dropped before the new one is made, so two contexts never exist at once. Its
  // texture and list names are zeroed because they belonged to it.
  loop_.BeginSetUp(level);
  QWidget* panel = view_.RenderPanel();
  // The texture and list names die with the old context.
  canvas_.reset();
  torusList_ = 0;
  torusTexture_ = 0;
  drawn_ = false;
  keptFrame_ = QImage();
  contextError_.clear();
  // An invalid size from the view falls back to the headless defaults.
  const QSize headless = view_.HeadlessSize().isValid() ? view_.HeadlessSize() : QSize(kHeadlessWidth, kHeadlessHeight);
  // The window canvas's picture callback gives the frame kept at level end, or otherwise a fresh
  // redraw of the last frame.
  canvas_ = panel ? CreateWindowCanvas(panel, &contextError_, [this] { return keptFrame_.isNull() ? ReadLastFrame() : keptFrame_; })
                  : CreateHeadlessCanvas(headless.width(), headless.height(), &contextError_);
  if (canvas_) panel1_ = QSize(canvas_->Width(), canvas_->Height());
  else panel1_ = panel ? panel->size() : headless;
  majorRadius_ = kMajorRadius;
  // For example LOW: 8 runs plus the set-up give 9.
  view_.SetProgressMax(level.countedRuns + 1);
  InitScene();
  Panel1Resize();
  // The start mark comes after the scene and projection are ready.
  loop_.MarkStart();
}

namespace {

// 0, or the errno of the first failing step.
template <typename Bytes>
int WriteTextureFile(const std::filesystem::path& file, const Bytes& bytes) {
  std::FILE* out = std::fopen(file.c_str(), "wbe");
  // errno is read right after each failing step, and only the first error is kept. The file is
  // closed even when writing fails.
  if (!out) return errno;
  int err = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0) err = errno;
  if (std::fclose(out) != 0 && err == 0) err = errno;
  return err;
}

}  // namespace

void Tf_opengl_romb2::InitScene() {
  if (canvas_) {
    InitSceneState();
    // Swap interval 0 is part of the canvas's format where the driver allows it.
    const std::filesystem::path file = TempFolderPath() / "~tmp.tmp";
    // A full disk shows as "Unable to load" below; say first what went wrong.
    if (const int err = WriteTextureFile(file, EnvironmentTexture()))
      messages_->ShowMessage("Loading Textures", "Unable to write " + file.filename().string() + ": " + std::strerror(err));
    // On a file that cannot be loaded, the messages object may end the program here.
    LoadTexture(file.string(), torusTexture_, *messages_);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  // Each set-up restarts at the level's first complexity, also without a canvas.
  loop_.SetComplexity(loop_.Level().startComplexity);
  BuildTorus(Complexity(), Complexity(), kMinorRadius, static_cast<float>(majorRadius_));
}

void Tf_opengl_romb2::Panel1Resize() {
  if (canvas_) SetProjection(panel1_.width(), panel1_.height());
}

void Tf_opengl_romb2::BuildTorus(int sides, int rings, float minorRadius, float majorRadius) {
  if (!canvas_) return;
  // A level would otherwise hold up to nine lists of millions of vertices.
  DeleteTorusList(torusList_);
  torusList_ = 0;
  torusList_ = BuildTorusList(sides, rings, minorRadius, majorRadius, torusTexture_);
}

void Tf_opengl_romb2::DrawFrame() {
  if (!canvas_) return;
  // Remembers the rotation used, so ReadLastFrame can redraw exactly this frame.
  drawnRotation_ = loop_.RotationTicks();
  drawn_ = true;
  DrawTorusFrame(torusList_, drawnRotation_);
}

QImage Tf_opengl_romb2::ReadLastFrame() {
  // Null image when there is no canvas, before the first frame, or when the context cannot be made
  // current.
  if (!canvas_ || !drawn_ || !canvas_->MakeCurrent()) return {};
  // Same list, same rotation, same state: the same pixels as the frame shown.
  DrawTorusFrame(torusList_, drawnRotation_);
  return canvas_->ReadDrawBuffer();
}

void Tf_opengl_romb2::FrameStep() {
  // Calls delivered while the destructor waits return at once and so release the worker.
  if (destroying_) return;
  loop_.FrameStep(*hooks_);
}

void Tf_opengl_romb2::acThreadExecute() {
  // One frame in flight: the rotation moves on the worker, then the worker waits until the main
  // thread has run that frame.
  while (!destroying_ && !loop_.WorkerShouldStop()) {
    loop_.AdvanceRotation();
    QMetaObject::invokeMethod(this, [this] { FrameStep(); }, Qt::BlockingQueuedConnection);
  }
}

bool Tf_opengl_romb2::WorkerRunning() const { return worker_ && worker_->isRunning(); }

void Tf_opengl_romb2::Execute() {
  if (worker_) {
    // One worker at a time: the previous one is stopped first.
    const int complexity = Complexity();
    // The fail marker makes the old worker's loop end. The real complexity is put back once the
    // worker has gone.
    SetComplexity(kFailMarker);
    while (!worker_->wait(QDeadlineTimer(5))) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    SetComplexity(complexity);
    delete worker_;
    worker_ = nullptr;
  }
  worker_ = QThread::create([this] { acThreadExecute(); });
  // The nested loop keeps the main thread handling the worker's blocking FrameStep calls. It ends
  // when the worker finishes or the application is about to quit.
  QEventLoop wait;
  connect(worker_, &QThread::finished, &wait, &QEventLoop::quit);
  if (QCoreApplication::instance())
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &wait, &QEventLoop::quit);
  worker_->start();
  // Skips the loop when the worker has already finished.
  if (!worker_->isFinished()) wait.exec();
}

std::string Tf_opengl_romb2::BuildScoreText() {
  // Besides returning the score, this sets the view's detail text.
  const ScoreText text = lumbrix::BuildScoreText(loop_.RunEntries(), Complexity(), loop_.Level().countedRuns);
  view_.SetDetailText(text.details);
  return text.score;
}

}  // namespace lumbrix
