// The level-run sequence as lumbrix2-cli uses it: no window, the off-screen
// canvas, a whole level paced by a fake tick clock.
#include <QtTest>
#include <cmath>
#include <string>
#include <vector>

#include "bench/level_run.h"
#include "support/fake_bench_view.h"
#include "support/level_pacer.h"

using namespace lumbrix;

// The sequence is under test, not the picture: filling the default canvas
// would take most of the time of these levels.
const QSize kSmallCanvas(64, 48);

class LevelRunTest : public QObject {
  Q_OBJECT

private slots:
  void wholeLowLevel() {
    FakeBenchView view;
    view.headless = kSmallCanvas;
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock);
    LevelRun run(view, clock);
    run.AddFrameObserver(&pacer);
    int setUps = 0;
    const auto result = run.Run("    Low", [&](Tf_opengl_romb2& form) {
      ++setUps;
      return view.progress == 0 && form.Complexity() == 64;  // before progress + 1
    });
    QVERIFY(result);
    QCOMPARE(setUps, 1);
    QCOMPARE(result->score, std::string("1.2"));
    QCOMPARE(result->scoreLine, std::string(" Reached graphic (Low) score: 1.2 FPS/sec."));
    QVERIFY(result->passed);
    const int complexities[8] = {64, 96, 128, 160, 192, 224, 256, 320};
    QCOMPARE(result->runs.size(), size_t(8));
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(result->runs[i].complexity, complexities[i]);
      QCOMPARE(result->runs[i].countedFrames, 10.0);
      QCOMPARE(result->runs[i].runLineEntry, std::to_string(complexities[i]) + "-14");
    }
    // The session's record of it: what the canvas was, every run timed, the score unrounded.
    QCOMPARE(result->level, std::string("Low"));
    QVERIFY(result->complete);
    QCOMPARE(result->canvasKind, std::string("headless"));
    QCOMPARE(result->canvasWidth, kSmallCanvas.width());  // the canvas drawn on, not the default
    QCOMPARE(result->canvasHeight, kSmallCanvas.height());
    QVERIFY(!result->renderer.empty() && !result->glVersion.empty());
    for (const RunResult& r : result->runs) QCOMPARE(r.stats.frames, 10);
    // 10 frames in 7 s per run, weights 100 % down to 65 %: (66 x 10 / 7 + 0.8) / 80.
    QVERIFY(std::abs(result->unroundedScore - (66 * 10.0 / 7 + 0.8) / 80) < 1e-9);
    QCOMPARE(view.progressMax, 9);
    QCOMPARE(view.progress, 9);
    QVERIFY(view.details.rfind("\rRun 1: 65536 Polygons - 1.4 FPS/sec.", 0) == 0);
    QCOMPARE(pacer.Frames(), 8 * 12);
    // The form stays for the caller until it is freed.
    QVERIFY(run.Form() != nullptr);
    run.FreeForm();
    QCOMPARE(run.Form(), nullptr);
  }

  void failedRunAndUnknownLevel() {
    FakeBenchView view;
    view.headless = kSmallCanvas;
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock, true);
    LevelRun run(view, clock);
    run.AddFrameObserver(&pacer);
    const auto result = run.Run("    Med.");
    QVERIFY(result);
    QVERIFY(!result->passed);
    QCOMPARE(result->runs.size(), size_t(1));
    QVERIFY(QString::fromStdString(result->scoreLine).endsWith(QStringLiteral(" FPS/sec. (*)")));
    QVERIFY(!run.Run("    Ultra"));
    // A set-up step that says no ends the run before the worker.
    QVERIFY(!run.Run("    Low", [](Tf_opengl_romb2&) { return false; }));
  }

  // A Break before or during the set-up (which puts the start complexity in
  // place) stops the level at the worker's first test: no frame, score "0".
  void breakBeforeTheWorkerStarts_data() {
    QTest::addColumn<bool>("duringSetUp");
    QTest::newRow("during set-up") << true;
    QTest::newRow("before the run") << false;
  }
  void breakBeforeTheWorkerStarts() {
    QFETCH(bool, duringSetUp);
    FakeBenchView view;
    FakeTickClock clock(5'000'000);
    Pacer pacer(clock);
    LevelRun run(view, clock);
    run.AddFrameObserver(&pacer);
    if (duringSetUp)
      view.onProgressMax = [&] { run.Break(); };
    else
      run.Break();
    const auto result = run.Run("    Low");
    QVERIFY(result);
    QVERIFY(run.BreakRequested());
    QCOMPARE(pacer.Frames(), 0);
    QCOMPARE(result->score, std::string("0"));
    QCOMPARE(result->scoreLine, std::string(" Reached graphic (Low) score: 0 FPS/sec."));
    QVERIFY(result->runs.empty());
    QCOMPARE(view.details, std::string());
  }
};

QTEST_MAIN(LevelRunTest)
#include "level_run_test.moc"
