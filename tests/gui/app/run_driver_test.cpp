// Whole levels in the main window on a real X server and llvmpipe, paced by a
// fake tick clock so that a level takes seconds, not minutes.
#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>

#include "app/bench_panel.h"
#include "app/main_window.h"
#include "bench/opengl_romb2.h"
#include "platform/qt_text.h"

using namespace lumbrix;

namespace {

// Time moves only when the main thread reads it: by `step` ms per read. The
// frame step reads once per frame (twice at a second mark), so 501 ms gives
// two frames per second mark: 14 counted frames a run, above the floor of 10;
// 1001 gives one, 7 counted frames, a failed run.
class MainThreadClock final : public TickClock {
public:
  explicit MainThreadClock(std::uint32_t step) : step_(step) {}
  std::uint32_t NowTicks() override {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return now_.load();
    ++reads_;
    if (onRead) onRead(reads_);
    return now_ += step_;
  }
  std::function<void(int)> onRead;

private:
  std::atomic<std::uint32_t> now_{5'000'000};
  std::uint32_t step_;
  int reads_ = 0;
};

struct RunningLook {
  bool startVisible = true, breakEnabled = false, selectorEnabled = true, anyMenu = true, busyCursor = false;
};

RunningLook Look(TMain& w) {
  RunningLook l;
  l.startVisible = w.Button5->isVisible();
  l.breakEnabled = w.Button6->isEnabled();
  l.selectorEnabled = w.GCSets->isEnabled();
  l.anyMenu = false;
  for (QAction* a : {w.File1->menuAction(), w.Options1->menuAction(), w.Screenshot1->menuAction(),
                     w.Comparison1->menuAction(), w.Help1->menuAction()})
    l.anyMenu = l.anyMenu || a->isEnabled();
  const QCursor* c = QGuiApplication::overrideCursor();
  l.busyCursor = c && c->shape() == Qt::BusyCursor;
  return l;
}

// "    Benched in: 00h 00m 01s 234ms 567µs"
const QRegularExpression kBenched(QStringLiteral("^    Benched in: \\d\\dh \\d\\dm \\d\\ds \\d{3}ms \\d{3}\u00B5s$"));
const QRegularExpression kDisplayed(QStringLiteral("^  Displayed in: \\d\\dh \\d\\dm \\d\\ds \\d{3}ms \\d{3}\u00B5s$"));

std::string Stars(int n) { return std::string(static_cast<size_t>(n), '*'); }

void ChooseLevel(TMain& w, int index) {
  w.GCSets->setCurrentIndex(index);
  emit w.GCSets->activated(index);
}

}  // namespace

class RunDriverTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> dir_;
  std::filesystem::path Folder() const { return dir_->path().toStdString(); }

private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }
  void cleanup() { dir_.reset(); }

  void wholeLowLevel() {
    TMain w(Folder());
    MainThreadClock clock(501);
    w.SetBenchClock(clock);
    w.FormCreate();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    RunningLook during;
    int progressSeen = 0;
    clock.onRead = [&](int reads) {
      if (reads == 40) during = Look(w);
      progressSeen = std::max(progressSeen, w.ProgressBar1->value());
    };
    QElapsedTimer timer;
    timer.start();
    w.Button5->click();
    qInfo("Low level in the window: %lld ms", static_cast<long long>(timer.elapsed()));

    QVERIFY(!during.startVisible);
    QVERIFY(during.breakEnabled);
    QVERIFY(!during.selectorEnabled);
    QVERIFY(!during.anyMenu);
    QVERIFY(during.busyCursor);
    QVERIFY(progressSeen >= 2);

    const QString score = ToQString(TMain::Text(w.result1));
    QVERIFY2(QRegularExpression(QStringLiteral("^ Reached graphic \\(Low\\) score: \\d+\\.\\d FPS/sec\\.$"))
                 .match(score)
                 .hasMatch(),
             qPrintable(score));
    const std::string details = w.det_res->Text();
    for (int run = 1; run <= 8; ++run)
      QVERIFY2(details.find("Run " + std::to_string(run) + ": ") != std::string::npos, details.c_str());
    QVERIFY2(kBenched.match(ToQString(TMain::Text(w.Label2))).hasMatch(), qPrintable(w.Label2->text()));
    QVERIFY2(kDisplayed.match(ToQString(TMain::Text(w.Label1))).hasMatch(), qPrintable(w.Label1->text()));
    QCOMPARE(w.ProgressBar1->value(), w.ProgressBar1->maximum());
    QCOMPARE(w.ProgressBar1->maximum(), 9);

    // Idle again; the form is gone and the panel keeps its last picture.
    QCOMPARE(w.BenchForm(), nullptr);
    QVERIFY(w.Button5->isVisible() && w.Button5->isEnabled());
    QVERIFY(!w.Button6->isEnabled());
    QVERIFY(w.GCSets->isEnabled());
    QVERIFY(w.File1->menuAction()->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(w.Panel5->HasPicture());
    QVERIFY(w.Panel5->findChild<QWidget*>(QStringLiteral("benchCanvas")) == nullptr);

    // Another level in the selector empties the result.
    ChooseLevel(w, 2);
    QCOMPARE(TMain::Text(w.result1), std::string(" Reached graphic score: (none)"));
    QCOMPARE(TMain::Text(w.Label2), Stars(33));
    QCOMPARE(w.det_res->Text(), std::string());
    QVERIFY(!w.Panel5->HasPicture());
  }

  void failedRunMarksTheScore() {
    TMain w(Folder());
    MainThreadClock clock(1001);
    w.SetBenchClock(clock);
    w.FormCreate();
    ChooseLevel(w, 1);
    w.Button5->click();
    const QString line = ToQString(TMain::Text(w.result1));
    QVERIFY2(QRegularExpression(QStringLiteral("^ Reached graphic \\(Med\\.\\) score: [0-9.]+ FPS/sec\\. \\(\\*\\)$"))
                 .match(line)
                 .hasMatch(),
             qPrintable(line));
  }

  void breakShowsTheResetState() {
    TMain w(Folder());
    MainThreadClock clock(501);
    w.SetBenchClock(clock);
    w.FormCreate();
    clock.onRead = [&](int reads) {
      if (reads == 60) QMetaObject::invokeMethod(w.Button6, "click", Qt::QueuedConnection);
    };
    w.Button5->click();
    QVERIFY(w.BreakRequested);
    QCOMPARE(TMain::Text(w.result1), std::string(" Reached graphic score: (none)"));
    QCOMPARE(TMain::Text(w.Label1), Stars(33));
    QCOMPARE(TMain::Text(w.Label2), Stars(33));
    QCOMPARE(w.det_res->Text(), std::string());
    QCOMPARE(w.ProgressBar1->value(), 0);
    QVERIFY(!w.Panel5->HasPicture());
    QVERIFY(w.Button5->isVisible() && w.Button5->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // Last: the application is told to quit, as the program is.
  void closingDuringARunEndsTheProgram() {
    TMain w(Folder());
    MainThreadClock clock(501);
    w.SetBenchClock(clock);
    w.FormCreate();
    bool closed = false;
    clock.onRead = [&](int reads) {
      if (reads == 30 && !closed) {
        closed = true;
        QMetaObject::invokeMethod(&w, "close", Qt::QueuedConnection);
      }
    };
    QTimer::singleShot(0, w.Button5, &QPushButton::click);
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::exec();
    QVERIFY(closed);
    QVERIFY(timer.elapsed() < 20000);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.BenchForm(), nullptr);
    QVERIFY(!w.Running());
    QVERIFY(std::filesystem::exists(Folder() / "Lumbrix2_preview.cfg"));
  }
};

QTEST_MAIN(RunDriverTest)
#include "run_driver_test.moc"
