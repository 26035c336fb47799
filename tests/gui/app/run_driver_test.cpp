// Whole levels in the main window on a real X server and llvmpipe, paced by a
// fake tick clock so that a level takes seconds, not minutes.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <fstream>
#include <functional>
#include <vector>

#include "app/bench_panel.h"
#include "app/main_window.h"
#include "app/result_details.h"
#include "app/screenshot.h"
#include "base/cp1252.h"
#include "bench/opengl_romb2.h"
#include "qtsupport/qt_text.h"
#include "results/result_history.h"
#include "results/result_json.h"
#include "support/level_pacer.h"

using namespace lumbrix;

namespace {

// Answers each Elapsed with the next scripted value, and notes whether a
// benchmark form existed at Start and at each read.
class ScriptedStopwatch final : public Stopwatch {
public:
  ScriptedStopwatch(const TMain& w, std::vector<std::int64_t> answers) : w_(w), answers_(std::move(answers)) {}
  void Start() override {
    ++starts;
    formAtStart = w_.BenchForm() != nullptr;
  }
  std::int64_t ElapsedMicroseconds() const override {
    formAtRead = formAtRead || w_.BenchForm() != nullptr;
    return answers_.at(reads++);
  }
  int starts = 0;
  bool formAtStart = false;
  mutable bool formAtRead = false;
  mutable size_t reads = 0;

private:
  const TMain& w_;
  std::vector<std::int64_t> answers_;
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

// The screen's pixels under a widget; null where the session does not hand them out.
QImage ScreenPixels(QWidget* widget) {
  const QPoint at = widget->mapToGlobal(QPoint(0, 0)) - widget->screen()->geometry().topLeft();
  QImage image = widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
  if (image.isNull()) return image;
  image.setDevicePixelRatio(1.0);
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage Plain(QImage image) {
  image.setDevicePixelRatio(1.0);
  return image.convertToFormat(QImage::Format_RGB32);
}

// Pixels with the environment texture's amber: red over green over blue.
int AmberPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > qGreen(p) && qGreen(p) > qBlue(p) && qRed(p) - qBlue(p) > 60) ++n;
    }
  return n;
}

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
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock);
    w.SetBenchClock(clock);
    w.SetFrameObserver(&pacer);
    w.FormCreate();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    RunningLook during;
    int progressSeen = 0;
    // The panel as the screen shows it and as the window paints it without
    // the screen (Wayland's way): during a run and when the last run ends.
    QImage screenDuring, paintedDuring, screenAtEnd;
    const auto paintedPanel = [&] {
      const QPoint at = w.Panel5->mapToGlobal(QPoint(0, 0)) - w.frameGeometry().topLeft();
      const qreal ratio = w.devicePixelRatioF();
      return PaintWindow(w).copy(QRect((QPointF(at) * ratio).toPoint(), (QSizeF(w.Panel5->size()) * ratio).toSize()));
    };
    pacer.onFrame = [&](int frames) {
      if (frames == 20) {
        during = Look(w);
        screenDuring = ScreenPixels(w.Panel5);
        paintedDuring = paintedPanel();
      }
      progressSeen = std::max(progressSeen, w.ProgressBar1->value());
    };
    pacer.onRunEnded = [&](int complexity) {
      if (complexity == 320) screenAtEnd = ScreenPixels(w.Panel5);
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

    // Every run at the floor: 1.4 frames per second each.
    QCOMPARE(TMain::Text(w.result1), std::string(" Reached graphic (Low) score: 1.2 FPS/sec."));
    std::string expected;
    const int complexities[8] = {64, 96, 128, 160, 192, 224, 256, 320};
    for (int run = 0; run < 8; ++run)
      expected += "\rRun " + std::to_string(run + 1) + ": " + std::to_string(complexities[run] * 1024) +
                  " Polygons - 1.4 FPS/sec. - [" + std::to_string(65 + 5 * run) + "%]";
    QCOMPARE(w.det_res->Text(), expected + "\r");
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
    // The kept picture is the last frame read back from GL: the torus, and on
    // X11 exactly the pixels the screen showed when the level ended.
    const QImage kept = Plain(w.Panel5->Picture());
    QVERIFY2(AmberPixels(kept) > kept.width() * kept.height() / 20, qPrintable(QString::number(AmberPixels(kept))));
    QVERIFY(AmberPixels(paintedDuring) > paintedDuring.width() * paintedDuring.height() / 20);
    if (!screenAtEnd.isNull()) {
      QCOMPARE(kept.size(), screenAtEnd.size());
      QVERIFY(kept == screenAtEnd);
      QVERIFY(Plain(paintedDuring) == screenDuring);
    }

    // Another level in the selector empties the result.
    ChooseLevel(w, 2);
    QCOMPARE(TMain::Text(w.result1), std::string(" Reached graphic score: (none)"));
    QCOMPARE(TMain::Text(w.Label2), Stars(33));
    QCOMPARE(w.det_res->Text(), std::string());
    QVERIFY(!w.Panel5->HasPicture());
  }

  void failedRunMarksTheScore() {
    TMain w(Folder());
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock, true);
    w.SetBenchClock(clock);
    w.SetFrameObserver(&pacer);
    w.FormCreate();
    ChooseLevel(w, 1);
    w.Button5->click();
    const QString line = ToQString(TMain::Text(w.result1));
    QVERIFY2(QRegularExpression(QStringLiteral("^ Reached graphic \\(Med\\.\\) score: [0-9.]+ FPS/sec\\. \\(\\*\\)$"))
                 .match(line)
                 .hasMatch(),
             qPrintable(line));
  }

  // Started before the form exists, read twice after it is gone: "Displayed
  // in" takes the second reading.
  void timingLinesFromTwoReadingsOfTheStopwatch() {
    TMain w(Folder());
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock, true);  // the first run fails: a short level
    ScriptedStopwatch stopwatch(w, {75'123'456, 100'000'000});
    w.SetBenchClock(clock);
    w.SetFrameObserver(&pacer);
    w.SetStopwatch(stopwatch);
    w.FormCreate();
    w.Button5->click();
    QCOMPARE(stopwatch.starts, 1);
    QVERIFY(!stopwatch.formAtStart);
    QVERIFY(!stopwatch.formAtRead);
    QCOMPARE(stopwatch.reads, size_t(2));
    QCOMPARE(TMain::Text(w.Label2), std::string("    Benched in: 00h 01m 15s 123ms 456\xB5s"));
    QCOMPARE(TMain::Text(w.Label1), std::string("  Displayed in: 00h 00m 00s 326ms 363\xB5s"));
  }

  void breakShowsTheResetState() {
    TMain w(Folder());
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock);
    w.SetHistoryFile(Folder() / "results.sqlite");
    w.SetBenchClock(clock);
    w.SetFrameObserver(&pacer);
    w.FormCreate();
    pacer.onFrame = [&](int frames) {
      if (frames == 30) QMetaObject::invokeMethod(w.Button6, "click", Qt::QueuedConnection);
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
    // A broken level is no result: nothing to detail, nothing stored.
    QVERIFY(!w.LastResult());
    QVERIFY(!w.ResultDetails1->isEnabled());
    QVERIFY(!std::filesystem::exists(Folder() / "results.sqlite"));
  }

  // Each finished level is analysed and stored; "Result details" shows it with
  // the last results of the level, the best marked. The main window's texts
  // stay exactly those of a level without the history.
  void resultDetailsAndHistory() {
    TMain w(Folder());
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock);
    const std::filesystem::path file = Folder() / "data" / "results.sqlite";
    w.SetHistoryFile(file);
    w.SetBenchClock(clock);
    w.SetFrameObserver(&pacer);
    w.FormCreate();
    // Visible from the start, above "Share result…" and Exit, disabled until a level has finished.
    QVERIFY(w.ResultDetails1->isVisible());
    QVERIFY(!w.ResultDetails1->isEnabled());
    QCOMPARE(w.ResultDetails1->text().remove(QLatin1Char('&')), QStringLiteral("Result details\u2026"));
    QList<QAction*> shown;
    for (QAction* a : w.File1->actions())
      if (a->isVisible()) shown << a;
    // "Share result…" between them.
    QCOMPARE(shown.indexOf(w.ResultDetails1) + 2, shown.indexOf(w.Exit1));

    w.Button5->click();
    QCOMPARE(TMain::Text(w.result1), std::string(" Reached graphic (Low) score: 1.2 FPS/sec."));
    QVERIFY(w.ResultDetails1->isEnabled());
    QVERIFY2(w.HistoryMessage().empty(), w.HistoryMessage().c_str());
    QVERIFY(w.LastResult());
    const ResultRecord first = *w.LastResult();
    QVERIFY(first.historyId > 0);
    QCOMPARE(first.level, std::string("Low"));
    QCOMPARE(first.scoreFps, 1.2);
    QCOMPARE(first.runs.size(), size_t(8));
    for (const RunResult& run : first.runs) {
      QCOMPARE(RunLineFps(run), 1.4);
      QCOMPARE(run.countedFrames, 10.0);
      QCOMPARE(run.stats.frames, 10);  // the pacer's ten counted frames, warm-up left out
    }
    QVERIFY(!first.flags.empty());
    QCOMPARE(first.flags[0].name, std::string("software-renderer"));  // llvmpipe
    QVERIFY(first.loadCurve.has_value());
    // The canvas as drawn: the render panel in device pixels.
    QCOMPARE(first.canvas.kind, std::string("window"));
    const qreal dpr = w.Panel5->devicePixelRatioF();
    QCOMPARE(first.canvas.widthPx, qRound(w.Panel5->width() * dpr));
    QCOMPARE(first.canvas.heightPx, qRound(w.Panel5->height() * dpr));
    QCOMPARE(first.machine.size(), MachineFactTable().size());
    QCOMPARE(first.machineHash, ThisMachineHash());
    QCOMPARE(first.priority, std::string("Normal"));
    {
      // For the comparison with the command line's record of a Low level.
      const QString copy = QStringLiteral(LUMBRIX_RECORD_COPY);
      QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
      QFile out(copy);
      QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(QJsonDocument(RecordToJson(first)).toJson());
    }
    QCOMPARE(first.programVersion, std::string("v1.40a"));
    QVERIFY(first.renderer.find("llvmpipe") != std::string::npos);

    w.ResultDetails1->trigger();
    ResultDetailsDialog* d = w.ResultDetails();
    QVERIFY(d);
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QVERIFY(!d->isModal());
    QCOMPARE(d->Runs->rowCount(), 8);
    QCOMPARE(d->Runs->item(0, 1)->text(), QStringLiteral("65536"));
    QCOMPARE(d->Runs->item(7, 2)->text(), QStringLiteral("1.4"));
    QCOMPARE(d->Curve->PointCount(), 8);
    QVERIFY(d->Flags->text().contains(QStringLiteral("the score measures the processor")));
    QCOMPARE(d->Recent->rowCount(), 1);
    QVERIFY(d->Recent->item(0, 2)->text().contains(QStringLiteral("best")));
    QVERIFY(!d->HistoryNote->isVisible());

    // The main window stays usable beside it; a second, worse level (its
    // first run fails) refreshes it and the first keeps the best mark.
    Pacer failing(clock, true);
    w.SetFrameObserver(&failing);
    w.Button5->click();
    QVERIFY(d->isVisible());
    QCOMPARE(d->Runs->rowCount(), 1);
    QCOMPARE(d->Recent->rowCount(), 2);
    QCOMPARE(d->Recent->item(0, 2)->text(), QStringLiteral("this result"));
    QVERIFY(d->Recent->item(0, 1)->text().endsWith(QStringLiteral(" (*)")));
    QCOMPARE(d->Recent->item(1, 2)->text(), QStringLiteral("\u2605 best"));

    // What the history holds: both levels with the summary's facts.
    {
      HistoryError error;
      auto history = ResultHistory::Open(file, error);
      QVERIFY2(history, error.message.c_str());
      const auto all = history->List(10, error);
      QCOMPARE(all.size(), size_t(2));
      QVERIFY(all[0].failed && !all[1].failed);
      const auto stored = history->Load(*first.historyId, error);
      QVERIFY(stored);
      QCOMPARE(stored->runs.size(), size_t(8));
      QCOMPARE(QJsonDocument(RecordToJson(*stored)).toJson(), QJsonDocument(RecordToJson(first)).toJson());
    }

    // Another level in the selector empties the result and its details.
    ChooseLevel(w, 2);
    QVERIFY(!w.ResultDetails1->isEnabled());
    QVERIFY(!d->isVisible());
    QVERIFY(!w.LastResult());
  }

  // A history that cannot be used costs nothing on screen: the score line,
  // run lines and details stay; the details say why the result is not kept.
  void damagedHistoryKeepsTheResult() {
    TMain w(Folder());
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock, true);
    const std::filesystem::path file = Folder() / "results.sqlite";
    {
      std::ofstream out(file, std::ios::binary);
      out << std::string(8192, 'x');
    }
    w.SetHistoryFile(file);
    w.SetBenchClock(clock);
    w.SetFrameObserver(&pacer);
    w.FormCreate();
    w.Button5->click();
    const std::string line = TMain::Text(w.result1);
    QVERIFY2(line.size() > 4 && line.substr(line.size() - 4) == " (*)", line.c_str());
    QVERIFY(w.det_res->Text().find("Run 1: 65536 Polygons - ") != std::string::npos);
    QVERIFY(w.HistoryMessage().find("damaged") != std::string::npos);
    QVERIFY(w.HistoryMessage().find(file.string()) != std::string::npos);
    QVERIFY(w.LastResult() && w.LastResult()->failed && !w.LastResult()->historyId);
    QVERIFY(w.ResultDetails1->isEnabled());
    w.ResultDetails1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(w.ResultDetails()));
    QVERIFY(w.ResultDetails()->HistoryNote->isVisible());
    QVERIFY(w.ResultDetails()->HistoryNote->text().contains(QStringLiteral("damaged")));
    QCOMPARE(w.ResultDetails()->Recent->rowCount(), 0);
    QCOMPARE(w.ResultDetails()->Runs->rowCount(), 1);

    // Once the file is gone, the next level starts a fresh history.
    std::filesystem::remove(file);
    w.Button5->click();
    QVERIFY2(w.HistoryMessage().empty(), w.HistoryMessage().c_str());
    QVERIFY(w.LastResult()->historyId > 0);
  }

  // The history file moved away or deleted while the window has it open: the
  // next result starts a new file at the path, and the details say so. A lock
  // held longer than the wait keeps the result in memory until a retry.
  void historyReplacedOrLockedUnderTheWindow() {
    TMain w(Folder());
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock, true);  // the first run fails: a short level
    const std::filesystem::path file = Folder() / "replaced" / "results.sqlite";
    w.SetHistoryFile(file);
    w.SetBenchClock(clock);
    w.SetFrameObserver(&pacer);
    w.FormCreate();
    w.Button5->click();
    QVERIFY2(w.HistoryMessage().empty(), w.HistoryMessage().c_str());
    QVERIFY(w.LastResult()->historyId == std::optional<std::int64_t>(1));
    const auto count = [](const std::filesystem::path& f) {
      HistoryError error;
      auto h = ResultHistory::OpenForReading(f, error);
      return h ? h->List(10, error).size() : size_t(0);
    };

    for (const bool moved : {true, false}) {
      if (moved) std::filesystem::rename(file, file.parent_path() / "moved.sqlite");
      else std::filesystem::remove(file);
      w.Button5->click();
      QVERIFY2(w.HistoryMessage().find("moved or deleted") != std::string::npos, w.HistoryMessage().c_str());
      QVERIFY(w.LastResult()->historyId == std::optional<std::int64_t>(1));
      QCOMPARE(count(file), size_t(1));
      w.ResultDetails1->trigger();
      QVERIFY(QTest::qWaitForWindowExposed(w.ResultDetails()));
      QVERIFY(w.ResultDetails()->HistoryNote->text().contains(QStringLiteral("moved or deleted")));
      QCOMPARE(w.ResultDetails()->Recent->rowCount(), 1);
    }
    QCOMPARE(count(file.parent_path() / "moved.sqlite"), size_t(1));

    {
      QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
      other.setDatabaseName(QString::fromStdString(file.string()));
      QVERIFY(other.open());
      QSqlQuery lock(other);
      QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
      w.Button5->click();
      QVERIFY2(w.HistoryMessage().find("held in memory") != std::string::npos, w.HistoryMessage().c_str());
      QVERIFY(!w.LastResult()->historyId);
      QVERIFY(w.ResultDetails()->HistoryNote->text().contains(QStringLiteral("locked")));
      QVERIFY(w.findChild<QTimer*>(QStringLiteral("historyRetry"))->isActive());
      QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
      lock.finish();
      other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    w.RetryHeldResults();  // what the timer does
    QVERIFY2(w.HistoryMessage().empty(), w.HistoryMessage().c_str());
    QVERIFY(w.LastResult()->historyId == std::optional<std::int64_t>(2));
    QVERIFY(!w.findChild<QTimer*>(QStringLiteral("historyRetry"))->isActive());
    QVERIFY(!w.ResultDetails()->HistoryNote->isVisible());
    QCOMPARE(w.ResultDetails()->Recent->rowCount(), 2);
  }

  // A Break while the level is being set up (the canvas handles events while
  // its window appears; a double-click on Start lands on Break) stops the
  // level before its first frame, and the reset follows.
  void breakDuringSetUpStopsTheLevel() {
    TMain w(Folder());
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock);
    w.SetBenchClock(clock);
    w.SetFrameObserver(&pacer);
    w.FormCreate();
    bool duringSetUp = false;
    QMetaObject::invokeMethod(
        &w,
        [&] {
          duringSetUp = w.BenchForm() != nullptr && !w.BenchForm()->WorkerRunning() && w.ProgressBar1->value() == 0;
          w.Button6->click();
        },
        Qt::QueuedConnection);
    w.Button5->click();
    QVERIFY(duringSetUp);
    QCOMPARE(pacer.Frames(), 0);
    QVERIFY(w.BreakRequested);
    QCOMPARE(TMain::Text(w.result1), std::string(" Reached graphic score: (none)"));
    QCOMPARE(TMain::Text(w.Label2), Stars(33));
    QVERIFY(w.Button5->isVisible() && w.Button5->isEnabled());
    QVERIFY(w.File1->menuAction()->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // Last: the application is told to quit, as the program is.
  void closingDuringARunEndsTheProgram() {
    TMain w(Folder());
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock);
    w.SetBenchClock(clock);
    w.SetFrameObserver(&pacer);
    w.FormCreate();
    bool closed = false;
    pacer.onFrame = [&](int frames) {
      if (frames == 15 && !closed) {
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
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(w.File1->menuAction()->isEnabled() && w.Help1->menuAction()->isEnabled());
    QVERIFY(std::filesystem::exists(Folder() / "Lumbrix2_preview.cfg"));
  }
};

QTEST_MAIN(RunDriverTest)
#include "run_driver_test.moc"
