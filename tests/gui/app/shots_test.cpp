// Screenshot entries, help links, the comparisons entries and the About box,
// on a real X server with a real GL child window, real files and real boxes.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <unistd.h>

#include "app/about_box.h"
#include "app/help_links.h"
#include "app/screenshot.h"
#include "qtsupport/qt_text.h"
#include "shots_fixture.h"

using namespace lumbrix;
using shots::ModalSeen;
using shots::RunWithModal;
using shots::AnswerDialog;
using shots::DialogSeen;
using shots::InCapture;

namespace {

// Converts through the program's own ToQString, so expected texts go through the same conversion
// as the code under test.
QString Q(const std::string& text) { return ToQString(text); }

// Whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// One ResultWindow serves all test functions: initTestCase builds and shows it once, init resets
// its labels before each test, and cleanupTestCase deletes it.
class ShotsTest : public QObject {
  Q_OBJECT

private:
  shots::ResultWindow* window_ = nullptr;
  // Runs RefreshForCapture and then CaptureWindow on the shared window; tests use the result as
  // their reference picture.
  QImage Capture() {
    QImage image;
    RefreshForCapture(*window_);
    CaptureWindow(image, *window_);
    return image;
  }

private slots:
  void initTestCase() {
    window_ = new shots::ResultWindow;
    // Every later test assumes the GL panel has already painted at least one frame.
    QVERIFY(window_->ShowAndRender());
  }
  void cleanupTestCase() { delete window_; }
  void init() { window_->ResetLabels(); }

  // The clipboard entry's box is expected with Cancel, the file entry's with Ok.
  void nothingToSave_data() {
    QTest::addColumn<bool>("clipboardEntry");
    QTest::addColumn<int>("button");
    QTest::newRow("clipboard") << true << int(QMessageBox::Cancel);
    QTest::newRow("file") << false << int(QMessageBox::Ok);
  }
  void nothingToSave() {
    QFETCH(bool, clipboardEntry);
    QFETCH(int, button);
    // Checked first, since the clipboard text can only be compared where this session keeps it.
    const bool clipboard = shots::ClipboardKeepsText();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    int asked = 0;
    ScreenshotHooks hooks;
    // Counts calls to the file question; none are expected because the box comes first.
    hooks.askFile = [&](QWidget*, const QString&) {
      ++asked;
      return std::filesystem::path();
    };
    // init left the timing label at its placeholder, the state in which the box is expected.
    const ModalSeen seen = RunWithModal([&] {
      if (clipboardEntry)
        ScreenshotToClipboard(*window_, *window_->Label2);
      else
        ScreenshotToFile(*window_, *window_->Label2, hooks);
    });
    QVERIFY(seen.seen);
    QCOMPARE(seen.text, QStringLiteral("\r  Nothing to save!  "));
    QCOMPARE(int(seen.buttons), button);
    QCOMPARE(seen.icon, QMessageBox::Information);
    QCOMPARE(asked, 0);
    // No image reached the clipboard, and where the session keeps text the earlier text is
    // untouched.
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
    if (clipboard) QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  }

  // The screen's pixels include the native GL child and the score line.
  void captureShowsRenderPanelAndScoreLine() {
    // The score text is set first so the score line compared below is the filled one.
    window_->PutResultOnScreen();
    const QRect panel = InCapture(window_->Panel5, window_, 0);
    const QPoint centre = panel.center();
    // The GL picture reaches the screen when the server gets to it.
    QImage image;
    // Retries the capture for up to 10 s until the panel centre shows the square colour, keeping
    // the last capture in image.
    QTRY_COMPARE_WITH_TIMEOUT(QColor((image = Capture()).pixel(centre)), shots::GlPicture::kSquare, 10000);
    if (qEnvironmentVariableIsSet("SHOTS_DUMP")) image.save("/tmp/shots_capture.png");
    QCOMPARE(image.size(), window_->frameGeometry().size());
    // 4 pixels in from the panel's corners lies outside the centred half, so the background must
    // show there.
    QCOMPARE(QColor(image.pixel(panel.topLeft() + QPoint(4, 4))), shots::GlPicture::kBackground);
    QCOMPARE(QColor(image.pixel(panel.bottomRight() - QPoint(4, 4))), shots::GlPicture::kBackground);
    // The score line as the label paints itself.
    const QImage score = window_->result1->grab().toImage();
    const QRect scoreArea = InCapture(window_->result1, window_, 0);
    // The label's own rendering and the same area cut from the capture may differ by less than 1
    // on average per channel.
    QVERIFY(shots::MeanDifference(image.copy(scoreArea), score, score.rect()) < 1.0);
  }

  // Where the screen can be read, the painted picture (the one used where it
  // cannot) is exactly what the screen shows: widgets and the GL child alike.
  void paintedPictureIsTheScreens() {
    window_->PutResultOnScreen();
    QImage screen;
    RefreshForCapture(*window_);
    const QRect outer = window_->frameGeometry();
    // A trial grab of the outer rectangle tells whether this session hands out screen pixels at
    // all.
    const QPixmap grabbed = window_->screen()->grabWindow(0, outer.x(), outer.y(), outer.width(), outer.height());
    if (grabbed.isNull()) QSKIP("this session does not hand out the screen's pixels");
    if (window_->geometry() != outer) QSKIP("a window manager draws a frame, which only the screen shows");
    // Retries for 5 s until Capture and PaintWindow agree pixel for pixel.
    QTRY_VERIFY_WITH_TIMEOUT((screen = Capture()) == PaintWindow(*window_), 5000);
    const QRect panel = InCapture(window_->Panel5, window_, 0);
    QCOMPARE(QColor(screen.pixel(panel.center())), shots::GlPicture::kSquare);
  }

  // Where the frame cannot be read (Wayland, where the toolkit draws it) the
  // picture still has one: no black band in place of the caption bar.
  void frameIsInThePicture() {
    window_->PutResultOnScreen();
    const QRect outer = window_->frameGeometry();
    // The client rectangle in capture coordinates, so every pixel outside it belongs to the frame.
    const QRect client = window_->geometry().translated(-outer.topLeft());
    if (client.size() == outer.size()) QSKIP("no frame around the window here");
    const QImage image = Capture();
    QCOMPARE(image.size(), outer.size());
    int black = 0, framePixels = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        if (client.contains(x, y)) continue;
        ++framePixels;
        if (QColor(image.pixel(x, y)) == Qt::black) ++black;
      }
    // Fewer than one frame pixel in ten may be pure black: with 1000 frame pixels, 99 black passes
    // and 100 fails.
    QVERIFY2(black * 10 < framePixels, qPrintable(QStringLiteral("%1 of %2 frame pixels black").arg(black).arg(framePixels)));
  }

  // A window with no pixels on the screen still gives its full size, painted by its widgets.
  void captureOffScreen() {
    QWidget lone;
    lone.setFixedSize(200, 120);
    lone.setAutoFillBackground(true);
    QPalette palette = lone.palette();
    palette.setColor(QPalette::Window, QColor(10, 120, 90));
    lone.setPalette(palette);
    // Moved far past the top-left so no part of the window is on screen.
    lone.move(-2000, -2000);
    lone.show();
    // Some sessions never report an off-screen window as exposed, so being visible is enough.
    QVERIFY(QTest::qWaitForWindowExposed(&lone) || lone.isVisible());
    QImage image;
    QVERIFY(CaptureWindow(image, lone));
    QCOMPARE(image.size(), lone.frameGeometry().size());
    const QPoint client = lone.geometry().topLeft() - lone.frameGeometry().topLeft();
    // The client centre, offset by the frame, must show the palette's fill colour.
    QCOMPARE(QColor(image.pixel(client + QPoint(100, 60))), QColor(10, 120, 90));
  }

  // Off the screen the GL child's frame is still in the picture.
  void captureOffScreenIncludesGlPicture() {
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
      QSKIP("the compositor places windows; a client cannot put one off the screen");
    shots::ResultWindow away;
    QVERIFY(away.ShowAndRender());
    // Moved only after a frame was painted on screen, then waited on until the whole frame lies
    // left of the screen.
    away.move(-3000, -3000);
    QTRY_VERIFY(away.frameGeometry().bottomRight().x() < 0);
    QImage image;
    QVERIFY(CaptureWindow(image, away));
    QCOMPARE(image.size(), away.frameGeometry().size());
    const QRect panel = InCapture(away.Panel5, &away, 0);
    QCOMPARE(QColor(image.pixel(panel.center())), shots::GlPicture::kSquare);
    QCOMPARE(QColor(image.pixel(panel.topLeft() + QPoint(4, 4))), shots::GlPicture::kBackground);
  }

  void clipboardHoldsWindowPicture() {
    if (!shots::ClipboardKeepsText()) QSKIP("this session keeps nothing on the clipboard for a client without input");
    window_->PutResultOnScreen();
    const ModalSeen seen = RunWithModal([&] { ScreenshotToClipboard(*window_, *window_->Label2); });
    // A box here would mean the entry refused the window.
    QVERIFY(!seen.seen);
    const QImage held = QGuiApplication::clipboard()->image();
    QCOMPARE(held.size(), window_->frameGeometry().size());
    const QImage image = Capture();
    // The held picture must match a fresh capture within 1 per channel on average.
    QVERIFY(shots::MeanDifference(held, image, image.rect()) < 1.0);
  }

  // The real dialog: its settings, the proposed name, and a saved file.
  void fileEntrySavesBaselineJpegOfTheWindow() {
    window_->PutResultOnScreen();
    shots::TempFolder folder;
    ScreenshotHooks hooks;
    // A fixed clock so the proposed file name is the same on every run.
    hooks.now = [] { return LocalTime{2026, 12, 13, 14, 5, 9}; };
    DialogSeen dialog;
    // Typed without .jpg; the single name checked below shows the suffix was added.
    const QString typed = QString::fromStdString((folder.path / "shot").string());
    const ModalSeen seen =
        RunWithModal([&] { ScreenshotToFile(*window_, *window_->Label2, hooks); }, AnswerDialog(dialog, typed));
    QVERIFY(seen.seen);
    QCOMPARE(dialog.title, Q("Save Korvath\xB2 Screenshot"));
    QCOMPARE(dialog.fileName, QStringLiteral("Lumbrix2_e0509"));
    QCOMPARE(dialog.filters, QStringList{QStringLiteral("JPG (*.jpg)")});
    QCOMPARE(dialog.suffix, QStringLiteral("jpg"));
    QVERIFY(dialog.confirmsOverwrite);
    QVERIFY(dialog.sizeGrip);
    QVERIFY(dialog.saveMode);
    QCOMPARE(folder.Names(), std::vector<std::string>{"shot.jpg"});

    const shots::Jpeg jpeg = shots::ReadJpeg(folder.path / "shot.jpg");
    QVERIFY2(jpeg.ok, jpeg.error.c_str());
    // baseline combines the marker scan with libjpeg's progressive flag.
    QVERIFY(jpeg.baseline);
    QCOMPARE(jpeg.image.size(), window_->frameGeometry().size());
    const QImage image = Capture();
    const QRect panel = InCapture(window_->Panel5, window_, 0);
    // square is the panel's centred half shrunk by 4 pixels on each side to stay clear of JPEG
    // blur at its edges; frameOfSquare is a band in the panel's top quarter, kept 4 pixels clear
    // in the same way.
    const QRect square(panel.x() + panel.width() / 4 + 4, panel.y() + panel.height() / 4 + 4, panel.width() / 2 - 8,
                       panel.height() / 2 - 8);
    const QRect frameOfSquare(panel.x() + 4, panel.y() + 4, panel.width() - 8, panel.height() / 4 - 8);
    const QRect score = InCapture(window_->result1, window_, 0);
    for (const QRect& area : {square, frameOfSquare, score}) {
      const double difference = shots::MeanDifference(jpeg.image, image, area);
      // Lossy compression may differ by up to 6 per channel on average in each area, and by less
      // than 3 inside the flat square.
      QVERIFY2(difference < 6.0, qPrintable(QStringLiteral("difference %1").arg(difference)));
    }
    QVERIFY(shots::MeanDifference(jpeg.image, image, square) < 3.0);
    QCOMPARE(QColor(image.pixel(square.center())), shots::GlPicture::kSquare);
  }

  void cancelledDialogWritesNothing() {
    window_->PutResultOnScreen();
    shots::TempFolder folder;
    DialogSeen dialog;
    // AnswerDialog with an empty path cancels the dialog.
    const ModalSeen seen = RunWithModal([&] { ScreenshotToFile(*window_, *window_->Label2); }, AnswerDialog(dialog, {}));
    QVERIFY(seen.seen);
    QCOMPARE(seen.className, QStringLiteral("QFileDialog"));
    QVERIFY(folder.Names().empty());
    // Nothing modal may be left open after the cancel.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void keywords() {
    shots::TempFolder folder;
    const QImage image = Capture();
    const auto target = folder.path / "hwbot.jpg";
    {
      // Known bytes in an existing file show whether any call wrote to it.
      std::ofstream old(target, std::ios::binary);
      old << "an older picture";
    }
    int asked = 0;
    ScreenshotHooks hooks;
    hooks.askFile = [&](QWidget*, const QString&) {
      ++asked;
      return std::filesystem::path();
    };
    // Only the exact keyword saves; other spellings, other words, the empty string and a null
    // image are all refused.
    for (const char* other : {"hwbot", "File", "HWBOT ", ""})
      QVERIFY(!SaveScreenshotJpeg(&image, target, other, hooks));
    QVERIFY(!SaveScreenshotJpeg(nullptr, target, "HWBOT", hooks));
    // The refused calls left the old bytes in place and never asked for a file name.
    QCOMPARE(ReadFile(target), std::string("an older picture"));
    QCOMPARE(asked, 0);

    // Replaces the file without asking anyone.
    bool written = false;
    // Run under RunWithModal to show that no overwrite question or other box appears.
    const ModalSeen seen = RunWithModal([&] { written = SaveScreenshotJpeg(&image, target, "HWBOT", hooks); });
    QVERIFY(!seen.seen);
    QVERIFY(written);
    QCOMPARE(asked, 0);
    QCOMPARE(folder.Names(), std::vector<std::string>{"hwbot.jpg"});
    const shots::Jpeg jpeg = shots::ReadJpeg(target);
    QVERIFY2(jpeg.ok, jpeg.error.c_str());
    QVERIFY(jpeg.baseline);
    QCOMPARE(jpeg.image.size(), image.size());
  }

  void unwritableJpeg_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("missing folder") << QStringLiteral("missing/shot.jpg");
    QTest::newRow("a folder by that name") << QStringLiteral("taken.jpg");
    QTest::newRow("read-only folder") << QStringLiteral("locked/shot.jpg");
  }
  void unwritableJpeg() {
    QFETCH(QString, where);
    window_->PutResultOnScreen();
    shots::TempFolder folder;
    // A folder named like the target and a folder without write permission set up two of the three
    // failures.
    std::filesystem::create_directory(folder.path / "taken.jpg");
    std::filesystem::create_directory(folder.path / "locked");
    std::filesystem::permissions(folder.path / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root bypasses folder permissions, so the read-only case cannot fail there.
    if (where.startsWith(QStringLiteral("locked")) && geteuid() == 0)
      QSKIP("root writes into read-only folders");
    const auto target = folder.path / where.toStdString();
    const auto before = folder.Names();

    ScreenshotHooks hooks;
    // The file question is answered with the unwritable target instead of a dialog.
    hooks.askFile = [&](QWidget*, const QString&) { return target; };
    const ModalSeen seen = RunWithModal([&] { ScreenshotToFile(*window_, *window_->Label2, hooks); });
    QVERIFY(seen.seen);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QVERIFY2(seen.text.startsWith(QStringLiteral("Cannot create file \"")), qPrintable(seen.text));
    QVERIFY(seen.text.contains(QString::fromStdString(target.string())));
    // Nothing was created or left behind in any of the cases.
    QCOMPARE(folder.Names(), before);
    QVERIFY(std::filesystem::is_empty(folder.path / "taken.jpg"));
    QVERIFY(std::filesystem::is_empty(folder.path / "locked"));

    // The submission's destination leaves the error to its caller.
    const QImage image = Capture();
    // Called without hooks, the save throws FileCreateError instead of showing a box.
    QVERIFY_THROWS_EXCEPTION(FileCreateError, SaveScreenshotJpeg(&image, target, "HWBOT"));
    QCOMPARE(folder.Names(), before);
  }

  void siteSettings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("notice");
    // Without a notice address of its own the notice opens the project's website.
    QTest::newRow("no file") << QString() << "www.example.org" << "http://www.example.org";
    // Only the [Online] section counts; a SiteHost under another section is ignored.
    QTest::newRow("other sections only") << "[Main]\r\nSiteHost=elsewhere\r\n" << "www.example.org"
                                         << "http://www.example.org";
    QTest::newRow("host only") << "[Online]\r\nSiteHost=site.test:81\r\n" << "site.test:81" << "http://site.test:81";
    // Section and key names match regardless of case, and spaces around the value are trimmed, as
    // the expected host shows.
    QTest::newRow("both set") << "[Main]\r\nFlags=0\r\n[online]\r\nsitehost= 127.0.0.1:8080 \r\nNoticeUrl=http://maker.test/\r\n"
                              << "127.0.0.1:8080" << "http://maker.test/";
    // A blank host falls back to the default.
    QTest::newRow("blank host") << "[Online]\r\nSiteHost=\r\n" << "www.example.org" << "http://www.example.org";
  }
  void siteSettings() {
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(QString, notice);
    shots::TempFolder folder;
    const auto file = folder.path / "Lumbrix2_preview.cfg";
    // A null text means no file is written at all.
    if (!text.isNull()) std::ofstream(file, std::ios::binary) << text.toStdString();
    const SiteSettings site = ReadSiteSettings(file);
    QCOMPARE(QString::fromStdString(site.siteHost), host);
    QCOMPARE(QString::fromStdString(site.noticeUrl), notice);
  }

  void helpPages_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("failure");
    // FAQ has its own failure text; every other page shares this one.
    const QString other = QStringLiteral("\r Could not open website! ");
    QTest::newRow("FAQ") << int(HelpPage::Faq) << "http://site.test:8080/pages/faq.php"
                         << QStringLiteral("\r Cannot open Web page  ");
    QTest::newRow("Feedback") << int(HelpPage::Feedback) << "http://site.test:8080/pages/contact.php" << other;
    QTest::newRow("Forum") << int(HelpPage::Forum) << "http://site.test:8080/forum" << other;
    QTest::newRow("Website") << int(HelpPage::Website) << "http://site.test:8080" << other;
    QTest::newRow("Latency") << int(HelpPage::LatencyComparison)
                             << "http://site.test:8080/pages/result-browser/top30---latency.php" << other;
  }
  void helpPages() {
    QFETCH(int, page);
    QFETCH(QString, url);
    QFETCH(QString, failure);
    SiteSettings site;
    site.siteHost = "site.test:8080";

    // The page travels through the data table as an int and is cast back here.
    const auto open = [&] { OpenHelpPage(window_, HelpPage(page), site); };
    const auto later = [] { return false; };  // wait for the box
    {
      // A browser takes the address: no box, also after the opener has ended.
      shots::FakeOpener browser;
      // Waits until the script noted an address and every started opener has ended, so a box that
      // came after the opener exited would also be caught.
      const ModalSeen seen = RunWithModal(open, {}, [&] { return !browser.urls().isEmpty() && browser.Done(); });
      // A further 100 ms gives any late box time to show.
      QTest::qWait(100);
      QVERIFY(!seen.seen && !QApplication::activeModalWidget());
      QCOMPARE(browser.urls(), QStringList{url});
    }
    {
      // The opener starts but finds no browser: the box comes when it has ended.
      shots::FakeOpener noBrowser(3);
      // With until always false, the wait ends only when the box shows or after 20 s.
      const ModalSeen seen = RunWithModal(open, {}, later);
      QVERIFY(seen.seen);
      QCOMPARE(seen.text, failure);
      QCOMPARE(noBrowser.urls(), QStringList{url});
    }

    // No program on this system can open web pages.
    shots::TempFolder emptyPath;
    // PATH and BROWSER are saved to be put back; PATH pointing at an empty folder leaves no opener
    // to find.
    const QByteArray path = qgetenv("PATH");
    const QByteArray browserVar = qgetenv("BROWSER");
    qputenv("PATH", QByteArray::fromStdString(emptyPath.path.string()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    ModalSeen seen = RunWithModal(open, {}, later);
    // Restored right after the run, before any check can end the test early.
    qputenv("PATH", path);
    if (!browserVar.isNull()) qputenv("BROWSER", browserVar);
    QVERIFY(seen.seen);
    QCOMPARE(seen.text, failure);
    QCOMPARE(seen.icon, QMessageBox::Information);
    QCOMPARE(int(seen.buttons), int(QMessageBox::Ok));
    QCOMPARE(seen.title, Q("Lumbrix\xB2 - PreView"));

    // An opener that fails reports the same way.
    seen = RunWithModal([&] { OpenHelpPage(window_, HelpPage(page), site, [](const std::string&) { return false; }); });
    QCOMPARE(seen.text, failure);
  }

  void graphicComparisonAlwaysFails() {
    shots::FakeOpener browser;
    // A fake opener is installed so a wrongly started opener would be noted; none is expected.
    const ModalSeen seen = RunWithModal([&] { ShowGraphicComparison(window_); });
    QVERIFY(seen.seen);
    QCOMPARE(seen.text, QStringLiteral("\r Could not open website! "));
    QCOMPARE(int(seen.buttons), int(QMessageBox::Ok));
    QVERIFY(browser.urls().isEmpty());
  }

  void linkLabelLooks_data() {
    QTest::addColumn<bool>("website");
    QTest::newRow("website link") << true;
    QTest::newRow("notice") << false;
  }
  void linkLabelLooks() {
    QFETCH(bool, website);
    QWidget holder;
    holder.resize(300, 60);
    std::vector<std::string> opened;
    // The flag decides whether the resting font is underlined and whether hovering makes it bold.
    auto* label = new UrlLabel("www.example.org", "http://www.example.org", website, &holder);
    label->setGeometry(10, 10, 200, 20);
    label->setOpener([&](const std::string& url) {
      opened.push_back(url);
      return true;
    });
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    auto colour = [&] { return label->palette().color(QPalette::WindowText); };
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(colour(), QColor(0, 0, 128));
    QCOMPARE(label->font().underline(), website);
    QVERIFY(!label->font().bold());

    // Enter and Leave are sent directly, so no real pointer position is needed.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(15, 15));
    QApplication::sendEvent(label, &enter);
    QCOMPARE(colour(), QColor(0, 0, 255));
    QVERIFY(label->font().underline());
    QCOMPARE(label->font().bold(), website);

    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(colour(), QColor(255, 0, 0));
    QVERIFY(label->font().underline());
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 5));
    // Releasing inside the label opens the address once and returns to the hover colour.
    QCOMPARE(opened, std::vector<std::string>{"http://www.example.org"});
    QCOMPARE(colour(), QColor(0, 0, 255));

    // Let go outside: no click.
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
    // A release outside the label's 200×20 rectangle must not count as a click.
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(250, 40));
    QCOMPARE(opened.size(), size_t(1));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    QCOMPARE(colour(), QColor(0, 0, 128));
    QCOMPARE(label->font().underline(), website);
    QVERIFY(!label->font().bold());
  }

  void aboutBox() {
    shots::FakeOpener browser;
    SiteSettings site;
    site.siteHost = "site.test";
    site.noticeUrl = "http://maker.test/";
    struct {
      QString label1, label3, notice, website, title;
      QSize size, minimum, maximum;
      bool tool = false, okCloses = false;
    } seen;
    // The handler reads the box's widgets while it is open, clicks both links and then Ok.
    const ModalSeen modal = RunWithModal(
        [&] { ShowAboutBox(window_, {"Lumbrix\xB2 - PreView", "v1.40a", ""}, site); },
        [&](QWidget* w) {
          auto* about = qobject_cast<TAbout*>(w);
          // Any other window is closed; the comma expression yields void so the lambda returns
          // nothing.
          if (!about) return w->close(), void();
          seen.title = about->windowTitle();
          seen.label1 = about->Label1->text();
          seen.label3 = about->Label3->text();
          seen.notice = about->acURLLabel2->text();
          seen.website = about->acURLLabel1->text();
          seen.size = about->size();
          seen.minimum = about->minimumSize();
          seen.maximum = about->maximumSize();
          // Masks to the type bits so other flags do not hide a Tool window.
          seen.tool = (about->windowFlags() & Qt::WindowType_Mask) == Qt::Tool;
          QTest::mouseClick(about->acURLLabel1, Qt::LeftButton);
          QTest::mouseClick(about->acURLLabel2, Qt::LeftButton);
          QTest::mouseClick(about->ok, Qt::LeftButton);
          seen.okCloses = !about->isVisible();
          // Rejected here only if Ok did not close it, so the exec still returns.
          if (about->isVisible()) about->reject();
        });
    QVERIFY(modal.seen);
    QCOMPARE(modal.className, QStringLiteral("lumbrix::TAbout"));
    QCOMPARE(seen.title, QStringLiteral("About ..."));
    QCOMPARE(seen.label1, Q("Lumbrix\xB2 - PreView v1.40a"));
    QCOMPARE(seen.label3, QString());
    QCOMPARE(seen.notice, Q("Lumbrix\xB2 - PreView uses portions of siv"));
    QCOMPARE(seen.website, QStringLiteral("site.test"));
    QCOMPARE(seen.size, QSize(247, 111));
    // Equal minimum and maximum sizes mean the box cannot be resized.
    QCOMPARE(seen.minimum, seen.maximum);
    QVERIFY(seen.tool);
    QVERIFY(seen.okCloses);
    // Both openers run side by side; each got its own address.
    QTRY_COMPARE(browser.urls().size(), 2);
    // Order is not checked, since the two openers may finish in either order.
    QVERIFY(browser.urls().contains(QStringLiteral("http://site.test")));
    QVERIFY(browser.urls().contains(QStringLiteral("http://maker.test/")));
  }
};

QTEST_MAIN(ShotsTest)
#include "shots_test.moc"
