// The "Result details" window on a real X server, filled from records made
// here: every stored statistic, the fit, what "(*)" means, the best mark, Close.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "app/result_details.h"
#include "base/text.h"

using namespace lumbrix;

namespace {

RunResult Run(int complexity, double runLineFps, FrameStats stats) {
  RunResult run;
  run.complexity = complexity;
  run.runLineEntry = std::to_string(complexity) + "-" + FormatFixed(runLineFps * 10, 0);
  run.countedFrames = runLineFps * 7;
  run.stats = stats;
  return run;
}

// A slow level: two measured runs whose frame time doubles with the triangles
// (k = 1), then one without measured frames; the last run failed.
ResultRecord SlowLevel() {
  ResultRecord r;
  r.historyId = 7;
  r.level = "Low";
  r.scoreFps = 1.5;
  r.failed = true;
  r.timeUtc = "2026-12-13T04:34:32Z";
  r.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  FrameStats a;
  a.frames = 12, a.meanFps = 1.6, a.medianFrameMs = 600, a.low1Fps = 1.2, a.low1Frames = 1, a.low01Fps = 1.2,
  a.low01Frames = 1, a.longestFrameMs = 833.3, a.frameTimeCv = 0.153;
  FrameStats b = a;
  b.meanFps = 1.6 * 8192 / 16200;  // 8192 and 16200 triangles
  r.runs = {Run(64, 1.7, a), Run(90, 1.1, b), Run(96, 0.4, FrameStats{})};
  return r;
}

HistoryEntry Entry(std::int64_t id, double score, bool failed) {
  HistoryEntry e;
  e.id = id;
  e.timeUtc = "2026-12-1" + std::to_string(id) + "T00:00:00Z";
  e.level = "Low";
  e.scoreFps = score;
  e.failed = failed;
  return e;
}

QStringList Headers(QTableWidget* t) {
  QStringList out;
  for (int c = 0; c < t->columnCount(); ++c) out << t->horizontalHeaderItem(c)->text();
  return out;
}

}  // namespace

class ResultDetailsTest : public QObject {
  Q_OBJECT

private slots:
  void bestIsTheHighestFinishedLevel() {
    struct Case {
      const char* name;
      std::vector<HistoryEntry> entries;  // newest first
      int best;
    };
    const Case cases[] = {
        {"none", {}, -1},
        {"a failed level scored higher", {Entry(3, 9.9, true), Entry(2, 5.0, false), Entry(1, 4.0, false)}, 1},
        {"equal scores: the oldest", {Entry(3, 5.0, false), Entry(2, 5.0, false), Entry(1, 4.0, false)}, 1},
        {"only failed levels", {Entry(2, 5.0, true), Entry(1, 4.0, true)}, -1},
    };
    for (const Case& c : cases) QVERIFY2(BestEntryIndex(c.entries) == c.best, c.name);
  }

  void showsEveryStatisticTheFitAndTheFailedMark() {
    ResultDetailsDialog d;
    const ResultRecord r = SlowLevel();
    d.ShowResult(r, {Entry(7, 9.9, true), Entry(6, 5.0, false), Entry(5, 4.0, false)}, "");
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));

    QCOMPARE(Headers(d.Runs),
             (QStringList{"Run", "Polygons", "Run-line\nFPS", "Triangles\nper frame", "Frames\ntimed",
                          "Frame-time\nFPS", "Median\nframe", "1 % low FPS\n(frames)", "0.1 % low FPS\n(frames)",
                          "Longest\nframe", "CV"}));
    QCOMPARE(d.Runs->rowCount(), 3);
    const auto row = [&](int r) {
      QStringList cells;
      for (int c = 0; c < d.Runs->columnCount(); ++c) cells << d.Runs->item(r, c)->text();
      return cells;
    };
    QCOMPARE(row(0), (QStringList{"1", "65536", "1.7", "8192", "12", "1.6", "600.0 ms", "1.2 (1)", "1.2 (1)",
                                  "833.3 ms", "15.3 %"}));
    // A run without measured frames has only its run line.
    QCOMPARE(row(2), (QStringList{"3", "98304", "0.4", "18432", "0", "-", "-", "-", "-", "-", "-"}));
    QVERIFY(d.RunsNote->text().contains("7 nominal seconds"));

    QVERIFY2(d.Fit->text().contains(QString::fromUtf8("k = 1.00 \u00B1 0.00, r\u00B2 = 1.000 over 2 runs")),
             qPrintable(d.Fit->text()));
    QVERIFY(d.Fit->text().contains("triangles one frame draws"));
    QCOMPARE(d.Curve->PointCount(), 2);

    QVERIFY(d.Heading->text().contains(" (*)"));
    QVERIFY(d.FailedNote->isVisible());
    QVERIFY(d.FailedNote->text().startsWith("(*): "));
    // The failed level scored highest but the best mark goes to a finished one.
    QCOMPARE(d.Recent->item(0, 2)->text(), QStringLiteral("this result"));
    QCOMPARE(d.Recent->item(1, 2)->text(), QStringLiteral("\u2605 best"));

    // Nothing failed in sight: no note.
    ResultRecord finished = r;
    finished.failed = false;
    d.ShowResult(finished, {Entry(6, 5.0, false)}, "");
    QVERIFY(!d.FailedNote->isVisible());
    // Only an older result failed: its "(*)" is explained all the same.
    d.ShowResult(finished, {Entry(7, 5.0, false), Entry(6, 9.0, true)}, "");
    QVERIFY(d.FailedNote->isVisible());
  }

  void noFitWithOneMeasuredRun() {
    ResultDetailsDialog d;
    ResultRecord r = SlowLevel();
    r.runs.resize(1);
    d.ShowResult(r, {}, "");
    QVERIFY(d.Fit->text().contains("no fit"));
    QCOMPARE(d.Curve->PointCount(), 1);
  }

  void closeButtonCloses() {
    ResultDetailsDialog d;
    d.ShowResult(SlowLevel(), {}, "");
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(d.Close && d.Close->isVisible());
    QCOMPARE(d.Close->text().remove('&'), QStringLiteral("Close"));
    d.Close->click();
    QTRY_VERIFY(!d.isVisible());
  }
};

QTEST_MAIN(ResultDetailsTest)
#include "result_details_test.moc"
