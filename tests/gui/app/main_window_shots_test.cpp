// The Screenshot, Comparisons and Help entries of the real main window,
// reached through its menu actions.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMimeData>
#include <QPainter>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <atomic>
#include <fstream>

#include "app/about_box.h"
#include "app/bench_panel.h"
#include "app/help_links.h"
#include "app/main_texts.h"
#include "app/main_window.h"
#include "app/screenshot.h"
#include "base/text.h"
#include "online/result_package.h"
#include "qtsupport/message_box.h"
#include "qtsupport/qt_text.h"
#include "platform/tick_clock.h"
#include "shots_fixture.h"
#include "support/fake_clocks.h"

using namespace lumbrix;
using shots::ModalSeen;
using shots::RunWithModal;

namespace {

// The system-information tool is not what these tests are about.
class QuietMain : public TMain {
public:
  using TMain::TMain;

protected:
  // Left empty, so the system summary is never refreshed while these windows are built or run.
  void RefreshSystemSummary() override {}
};

// Shorthand for ToQString, used to build expected texts from the program's byte strings.
QString Q(const std::string& text) { return ToQString(text); }

// Stands for the benchmark's last frame, which the panel keeps after a level.
QImage LastFrame(QSize size) {
  // Blue, with the top-left third painted yellow. The tests later sample one colour from each part
  // of the captured panel.
  QImage frame(size, QImage::Format_RGB32);
  frame.fill(QColor(30, 90, 200));
  QPainter p(&frame);
  p.fillRect(QRect(QPoint(0, 0), size / 3), QColor(240, 200, 20));
  return frame;
}

// PATH without any program, and no browser named in the environment.
class NoBrowser {
public:
  // Saves PATH and BROWSER, points PATH at an empty temporary folder and unsets both browser
  // variables, so no program can be found to open a link.
  NoBrowser() : path_(qgetenv("PATH")), browser_(qgetenv("BROWSER")) {
    qputenv("PATH", QByteArray::fromStdString(empty_.path.string()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
  }
  // Puts PATH back, and BROWSER only when it had been set before.
  ~NoBrowser() {
    qputenv("PATH", path_);
    if (!browser_.isNull()) qputenv("BROWSER", browser_);
  }

private:
  // The empty folder PATH points at. As a member, it is removed only after the destructor body has
  // restored PATH.
  shots::TempFolder empty_;
  QByteArray path_, browser_;
};

}  // namespace

class MainWindowShotsTest : public QObject {
  Q_OBJECT

private:
  // Holds the settings file written in initTestCase; every window in these tests reads its
  // settings from here.
  shots::TempFolder settings_;
  // Window shared by the tests: created in initTestCase and deleted in cleanupTestCase. Tests that
  // build their own window hide it meanwhile.
  QuietMain* main_ = nullptr;

  // What the run driver leaves on screen after a Low level.
  void FinishLevel() {
    // Puts the labels, detail text and kept last frame in place without running the benchmark.
    TMain::SetText(main_->Label2, BenchedLine(75123456));
    TMain::SetText(main_->Label1, DisplayedLine(75123456));
    TMain::SetText(main_->result1, ScoreLine(kLevelItems[0], "66.4", true));
    main_->det_res->SetText("64 - 664\r96 - 512\r128 - 388");
    main_->Panel5->KeepPicture(LastFrame(main_->Panel5->size()));
  }

private slots:
  void initTestCase() {
    // The settings make site.test the site host, which all the expected help URLs are built on.
    std::ofstream(settings_.path / "Lumbrix2_preview.cfg", std::ios::binary)
        << "[Online]\r\nSiteHost=site.test\r\nNoticeUrl=http://maker.test/\r\n";
    main_ = new QuietMain(settings_.path);
    main_->FormCreate();
    QVERIFY(QTest::qWaitForWindowExposed(main_));
  }
  void cleanupTestCase() { delete main_; }

  void beforeAnyResult_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("button");
    // Each row gives an entry's action name and the buttons its box must have: Cancel for the
    // clipboard entry, Ok for the file entry.
    QTest::newRow("clipboard") << "ScreentoClipboard1" << int(QMessageBox::Cancel);
    QTest::newRow("file") << "File2" << int(QMessageBox::Ok);
  }
  void beforeAnyResult() {
    QFETCH(QString, entry);
    QFETCH(int, button);
    main_->Button1Click();
    // Known text goes on the clipboard first, so the final check shows the entry put no image
    // there.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto* action = main_->findChild<QAction*>(entry);
    QVERIFY(action);
    // RunWithModal triggers the entry and reports any modal window that appeared: its class, text
    // and buttons.
    const ModalSeen seen = RunWithModal([&] { action->trigger(); });
    QVERIFY(seen.seen);
    QCOMPARE(seen.className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen.text, QStringLiteral("\r  Nothing to save!  "));
    QCOMPARE(int(seen.buttons), button);
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
  }

  void afterLevel() {
    FinishLevel();
    // Clipboard comparisons below are made only when shots::ClipboardKeepsText() returns true.
    const bool clipboard = shots::ClipboardKeepsText();
    const ModalSeen none = RunWithModal([&] { main_->ScreentoClipboard1->trigger(); });
    // Once a level has finished, the clipboard entry copies the window without showing any box.
    QVERIFY(!none.seen);
    const QImage held = QGuiApplication::clipboard()->image();
    if (clipboard) QCOMPARE(held.size(), main_->frameGeometry().size());

    shots::TempFolder folder;
    shots::DialogSeen dialog;
    const QString typed = QString::fromStdString((folder.path / "level").string());
    // AnswerDialog records the dialog's proposed name and types the given path. The file is saved
    // as level.jpg, so the extension is added.
    const ModalSeen seen = RunWithModal([&] { main_->File2->trigger(); }, shots::AnswerDialog(dialog, typed));
    QCOMPARE(seen.className, QStringLiteral("QFileDialog"));
    // For example, Lumbrix2_c1459 matches: the first character is 0-9 or a-n, and each following
    // pair runs from 00 to 59.
    QVERIFY2(QRegularExpression(QStringLiteral("^Lumbrix2_[0-9a-n][0-5][0-9][0-5][0-9]$")).match(dialog.fileName).hasMatch(),
             qPrintable(dialog.fileName));
    QCOMPARE(folder.Names(), std::vector<std::string>{"level.jpg"});
    const shots::Jpeg jpeg = shots::ReadJpeg(folder.path / "level.jpg");
    QVERIFY2(jpeg.ok, jpeg.error.c_str());
    QVERIFY(jpeg.baseline);
    QCOMPARE(jpeg.image.size(), main_->frameGeometry().size());

    // The saved picture shows the last frame in the render panel and the score line.
    QImage capture;
    // A fresh capture of the window is the reference that the saved file and the clipboard image
    // are compared against.
    RefreshForCapture(*main_);
    CaptureWindow(capture, *main_);
    if (qEnvironmentVariableIsSet("SHOTS_DUMP")) jpeg.image.save(QStringLiteral("/tmp/shots_level.png"));
    if (clipboard) QVERIFY(shots::MeanDifference(held, capture, capture.rect()) < 1.0);
    const QRect panel = shots::InCapture(main_->Panel5, main_);
    // Samples inside LastFrame's yellow third, kept 4 pixels in from its edges.
    const QRect corner(panel.topLeft() + QPoint(4, 4), QSize(panel.width() / 3 - 8, panel.height() / 3 - 8));
    QCOMPARE(QColor(capture.pixel(corner.center())), QColor(240, 200, 20));
    // Near its bottom-right corner, the panel must show LastFrame's blue.
    QCOMPARE(QColor(capture.pixel(panel.bottomRight() - QPoint(4, 4))), QColor(30, 90, 200));
    const QRect score = shots::InCapture(main_->result1, main_);
    // Inside the capture, the score label's area must match the label grabbed on its own, within a
    // mean difference of 1.
    QVERIFY(shots::MeanDifference(capture.copy(score), main_->result1->grab().toImage(), QRect(QPoint(), score.size())) < 1.0);
    for (const QRect& area : {corner, panel, score}) {
      const double difference = shots::MeanDifference(jpeg.image, capture, area);
      // JPEG is lossy, so each area of the saved file only has to stay within a mean difference of
      // 6 of the capture.
      QVERIFY2(difference < 6.0, qPrintable(QStringLiteral("difference %1").arg(difference)));
    }
  }

  // A real Low level on llvmpipe, then the saved picture of the window.
  void afterRealLowLevel() {
    // The shared window is hidden while this test's own window runs, and shown again at the end.
    main_->hide();
    QuietMain w(settings_.path);
    // Time moves only when the main thread reads it, 501 ms a read: two frames
    // per second mark, enough for every run of the Low level.
    FakeTickClock clock(5'000'000, 501);
    clock.StepOnlyOnThisThread();
    w.SetBenchClock(clock);
    w.FormCreate();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Runs the Low level. The labels and the panel picture are checked straight after the click
    // returns.
    w.Button5->click();
    QVERIFY2(!w.Label2->text().contains(QLatin1Char('*')), qPrintable(w.Label2->text()));
    QVERIFY(w.Panel5->HasPicture());

    shots::TempFolder folder;
    shots::DialogSeen dialog;
    const QString typed = QString::fromStdString((folder.path / "low").string());
    RunWithModal([&] { w.File2->trigger(); }, shots::AnswerDialog(dialog, typed));
    const shots::Jpeg jpeg = shots::ReadJpeg(folder.path / "low.jpg");
    QVERIFY2(jpeg.ok, jpeg.error.c_str());
    QVERIFY(jpeg.baseline);
    QCOMPARE(jpeg.image.size(), w.frameGeometry().size());

    QImage capture;
    RefreshForCapture(w);
    CaptureWindow(capture, w);
    if (qEnvironmentVariableIsSet("SHOTS_DUMP")) jpeg.image.save(QStringLiteral("/tmp/shots_low.png"));
    const QRect panel = shots::InCapture(w.Panel5, &w);
    const QRect score = shots::InCapture(w.result1, &w);
    for (const QRect& area : {panel, score}) {
      const double difference = shots::MeanDifference(jpeg.image, capture, area);
      QVERIFY2(difference < 6.0, qPrintable(QStringLiteral("difference %1").arg(difference)));
    }
    QVERIFY(shots::MeanDifference(capture.copy(score), w.result1->grab().toImage(), QRect(QPoint(), score.size())) < 1.0);
    // The torus is in the picture: much of the panel is not its plain background.
    int drawn = 0;
    // Every second pixel in each direction is sampled, a quarter of the panel. More than a tenth
    // of the samples must differ from the 40,40,40 background: for a 400x300 panel, over 3000 of
    // 30000.
    for (int y = panel.top(); y <= panel.bottom(); y += 2)
      for (int x = panel.left(); x <= panel.right(); x += 2)
        if (QColor(capture.pixel(x, y)) != QColor(40, 40, 40)) ++drawn;
    QVERIFY2(drawn > panel.width() * panel.height() / 4 / 10, qPrintable(QString::number(drawn)));
    // The saved file shows the torus in the panel: the environment texture's amber.
    int amber = 0;
    // Counted on the saved JPEG. A pixel is amber when red > green > blue and red exceeds blue by
    // more than 60; over a twentieth of the panel's pixels must qualify.
    for (int y = panel.top(); y <= panel.bottom(); ++y)
      for (int x = panel.left(); x <= panel.right(); ++x) {
        const QRgb p = jpeg.image.pixel(x, y);
        if (qRed(p) > qGreen(p) && qGreen(p) > qBlue(p) && qRed(p) - qBlue(p) > 60) ++amber;
      }
    QVERIFY2(amber > panel.width() * panel.height() / 20, qPrintable(QString::number(amber)));

    // Saved as a result package, this result is one that loading accepts.
    PackageInputs in;
    in.window = w.OnlineTexts();
    in.lookups = w.OnlineLookups();
    // Rows are copied three bytes per pixel with no gaps, since a QImage's scanlines may carry
    // padding.
    const QImage shot = w.CaptureOnlineWindow().convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < shot.height(); ++y)
      rgb.insert(rgb.end(), shot.constScanLine(y), shot.constScanLine(y) + shot.width() * 3);
    // in.rgb points into rgb, so rgb must outlive the BuildResultPackage call.
    in.rgb = rgb.data();
    in.width = shot.width();
    in.height = shot.height();
    const PackageResult package = BuildResultPackage(in, folder.path);
    QCOMPARE(package.members, 3);
    const std::int64_t size = GetFileSize64(package.file);
    QVERIFY2(PackageSizeAcceptable(size), qPrintable(QString::number(size)));
    // Reading the file back with the same key and password must succeed and give the window's
    // result line, trimmed.
    const PackageReadResult loaded =
        ReadResultPackageFile(package.file, w.OnlineTexts().statusPanel0, in.key, in.password);
    QCOMPARE(int(loaded.status), int(PackageStatus::Ok));
    QCOMPARE(loaded.record.res1, Trim(in.window.result1));
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_));
  }

  // A package's picture is the window at its logical size, whatever the
  // screen's density (run at a scale of 2 too); screenshots keep every pixel.
  void onlinePictureIsTheLogicalWindow() {
    main_->hide();
    QuietMain w(settings_.path);
    w.FormCreate();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QSize logical = w.frameGeometry().size();
    QCOMPARE(w.CaptureOnlineWindow().size(), logical);
    QImage full;
    CaptureWindow(full, w);
    // CaptureWindow keeps device pixels: at a ratio of 2, a 600x400 window captures as 1200x800.
    QCOMPARE(full.size(), (QSizeF(logical) * w.devicePixelRatio()).toSize());
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_));
  }

  void helpEntries_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("failure");
    // Every entry except FAQ reports failure with this same text.
    const QString other = QStringLiteral("\r Could not open website! ");
    QTest::newRow("FAQ") << "FAQ1" << "http://site.test/pages/faq.php" << QStringLiteral("\r Cannot open Web page  ");
    QTest::newRow("Feedback") << "Feedback1" << "http://site.test/pages/contact.php" << other;
    QTest::newRow("Forum") << "Forum1" << "http://site.test/forum" << other;
    QTest::newRow("website") << "VisitKorvathswebsite1" << "http://site.test" << other;
    QTest::newRow("latency") << "latency" << "http://site.test/pages/result-browser/top30---latency.php" << other;
  }
  void helpEntries() {
    QFETCH(QString, entry);
    QFETCH(QString, url);
    QFETCH(QString, failure);
    auto* action = main_->findChild<QAction*>(entry);
    QVERIFY(action);
    {
      // Records the URLs the entry asks to open, for the lifetime of this block.
      shots::FakeOpener browser;
      // The wait ends once a URL has been recorded and the opener reports it is done.
      const ModalSeen seen =
          RunWithModal([&] { action->trigger(); }, {}, [&] { return !browser.urls().isEmpty() && browser.Done(); });
      // A short wait lets any late modal box appear before the check that none did.
      QTest::qWait(100);
      QVERIFY(!seen.seen && !QApplication::activeModalWidget());
      QCOMPARE(browser.urls(), QStringList{url});
    }
    // With no program on PATH and no browser variable, opening fails, so the entry's failure box
    // must appear.
    NoBrowser none;
    const ModalSeen seen = RunWithModal([&] { action->trigger(); }, {}, [] { return false; });
    QVERIFY(seen.seen);
    QCOMPARE(seen.text, failure);
    QCOMPARE(int(seen.buttons), int(QMessageBox::Ok));
  }

  void graphicComparison() {
    shots::FakeOpener browser;
    // Even with an opener present, the comparison entry opens no URL and shows the failure text.
    const ModalSeen seen = RunWithModal([&] { main_->Compareonlineresults1->trigger(); });
    QCOMPARE(seen.text, QStringLiteral("\r Could not open website! "));
    QVERIFY(browser.urls().isEmpty());
  }

  // The titles a window manager shows are the X windows' _NET_WM_NAME, not
  // what windowTitle() says: read them from the server.
  void windowManagerTitles() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("window-manager titles are X11 window properties, read with xprop");
    auto nativeTitle = [](QWidget* w) {
      QString title;
      // Tries up to 100 times, 50 ms apart, since the property may not be on the server yet. If it
      // never matches, the last raw output is returned.
      for (int i = 0; i < 100; ++i) {
        QProcess xprop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // xprop runs under a UTF-8 locale, since the titles hold non-ASCII characters.
        env.remove(QStringLiteral("LOCPATH"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        xprop.setProcessEnvironment(env);
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->window()->winId()),
                                              QStringLiteral("_NET_WM_NAME")});
        xprop.waitForFinished(10000);
        // _NET_WM_NAME(UTF8_STRING) = "About ..."
        const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
        const qsizetype at = out.indexOf(QStringLiteral(" = \""));
        // Takes what follows ' = "' and drops the closing quote, so the output shown above gives
        // About ...
        title = at < 0 ? out : out.mid(at + 4).chopped(1);
        if (at >= 0) break;
        QTest::qWait(50);
      }
      return title;
    };
    QStringList seen;
    seen << nativeTitle(main_);
    RunWithModal([&] { main_->About1->trigger(); }, [&](QWidget* w) {
      seen << nativeTitle(w);
      w->close();
    });
    {
      QFileDialog dialog(main_);
      ConfigureScreenshotDialog(dialog, QStringLiteral("x"));
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      seen << nativeTitle(&dialog);
    }
    RunWithModal([&] { ShowInfoBox(main_, "\r x ", false); }, [&](QWidget* w) {
      seen << nativeTitle(w);
      w->close();
    });
    // Expected titles, in order: main window, About box, screenshot dialog and info box.
    QCOMPARE(seen, (QStringList{Q("Lumbrix\xB2 - PreView"), QStringLiteral("About ..."), Q("Save Korvath\xB2 Screenshot"),
                                Q("Lumbrix\xB2 - PreView")}));
  }

  void aboutBox() {
    QString label1, label3, notice, website;
    QPoint centre;
    // Reads the About box's labels and position while it is open, then closes it so RunWithModal
    // returns.
    const ModalSeen seen = RunWithModal([&] { main_->About1->trigger(); },
                                        [&](QWidget* w) {
                                          if (auto* about = qobject_cast<TAbout*>(w)) {
                                            label1 = about->Label1->text();
                                            label3 = about->Label3->text();
                                            notice = about->acURLLabel2->text();
                                            website = about->acURLLabel1->text();
                                            centre = about->frameGeometry().center();
                                          }
                                          w->close();
                                        });
    QCOMPARE(seen.className, QStringLiteral("lumbrix::TAbout"));
    QCOMPARE(label1, Q("Lumbrix\xB2 - PreView v1.40a"));
    QCOMPARE(label3, QString());
    QCOMPARE(notice, Q("Lumbrix\xB2 - PreView uses portions of siv"));
    QCOMPARE(website, QStringLiteral("site.test"));
    // Centred over the main window, where a client may place its windows.
    if (TMain::ClientPlacesWindows()) QVERIFY((centre - main_->frameGeometry().center()).manhattanLength() <= 2);
  }
};

// QTEST_MAIN supplies main and the QApplication that the widgets need.
QTEST_MAIN(MainWindowShotsTest)
#include "main_window_shots_test.moc"
