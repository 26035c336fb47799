// The main window on a real X server: start-up, reset routine, priority menu,
// settings file.
#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <fstream>
#include <linux/capability.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/bench_panel.h"
#include "app/help_links.h"
#include <functional>

#include "app/main_window.h"
#include "app/result_details.h"
#include "platform/priority.h"
#include "base/ini_profile.h"
#include "qtsupport/qt_text.h"
#include "support/fake_facts.h"
#include "sysinfo/tfsiv.h"

using namespace lumbrix;

namespace {

// What the window looked like while the summary was being collected.
struct Seen {
  // Every default is the opposite of what the tests expect from a captured summary, such as a
  // disabled start button, a busy cursor or a progress of 0, so a field that is never filled in
  // makes the check fail.
  bool start = true, selector = true, anyMenu = true, busyCursor = false;
  std::string cpu, memory, os, drv, mboard, label1, label2, result, pir, details, date, hwbotLink;
  bool saved = true, picture = true, siteSubmitted = true;
  int progress = -1;
};

// Takes a snapshot of the window each time the system summary is refreshed, then optionally throws
// or runs a hook before handing over to the real refresh.
class ProbeMain : public TMain {
public:
  using TMain::TMain;
  // One entry per call of RefreshSystemSummary, in call order; the tests count the refreshes by
  // its size.
  std::vector<Seen> seen;
  // One-shot: it is cleared before the throw, so only the next refresh fails and later ones run
  // normally.
  bool throwNext = false;
  // Called on every refresh that does not throw, after the snapshot and before the base refresh.
  std::function<void()> beforeTool;  // runs just before the tool starts

  // The six top-level entries; Submit1 is a plain action in the menu bar, so it is used directly
  // rather than through menuAction().
  std::vector<QAction*> TopMenus() const {
    return {File1->menuAction(), Options1->menuAction(), Submit1, Screenshot1->menuAction(),
            Comparison1->menuAction(), Help1->menuAction()};
  }

protected:
  // The snapshot is taken before TMain's own refresh, so it shows the state the reset routine set
  // up beforehand, not what the tool then fills in.
  void RefreshSystemSummary() override {
    Seen s;
    s.start = Button5->isEnabled();
    s.selector = GCSets->isEnabled();
    s.anyMenu = false;
    // True as soon as any one of the six top entries is enabled.
    for (QAction* a : TopMenus()) s.anyMenu = s.anyMenu || a->isEnabled();
    const QCursor* c = QGuiApplication::overrideCursor();
    // With no override cursor set, c is null and busyCursor stays false.
    s.busyCursor = c && c->shape() == Qt::BusyCursor;
    s.cpu = Text(cpu);
    s.memory = Text(memory);
    s.os = Text(os);
    s.drv = Text(drv);
    s.label1 = Text(Label1);
    s.label2 = Text(Label2);
    s.result = Text(result1);
    s.mboard = Text(mboard);
    s.pir = Text(pir);
    s.details = det_res->Text();
    s.date = StatusPanelText(1);
    s.hwbotLink = HwbotLink;
    s.saved = saved->isVisible();
    s.picture = Panel5->HasPicture();
    s.siteSubmitted = SiteSubmitted;
    s.progress = ProgressBar1->value();
    // Stored before the throw, so a failing refresh is still counted.
    seen.push_back(s);
    if (throwNext) {
      throwNext = false;
      throw std::runtime_error("tool failed");
    }
    if (beforeTool) beforeTool();
    // Skipped when the call threw; the exception leaves the override and reaches the caller.
    TMain::RefreshSystemSummary();
  }
};

// Machine facts the test fixes; the bitness can be made unknowable.
std::shared_ptr<test::FakeFacts> FixedFacts() {
  // osLineFromTheMachineFacts expects the os line built from these facts to begin with "Win 7
  // Ultimate , SP1 , 64bit , ".
  auto facts = std::make_shared<test::FakeFacts>();
  facts->product = "Windows 7 Ultimate Edition x64 ";
  facts->servicePack = 1;
  return facts;
}

// n asterisks, for example Stars(3) is "***"; the window's empty lines are compared against these.
std::string Stars(int n) { return std::string(static_cast<size_t>(n), '*'); }

// Checks of the real nice value run only when this holds.
bool IsRoot() { return geteuid() == 0; }

// While alive, this thread may change nice values only as an ordinary user
// may: without CAP_SYS_NICE in its effective set and with no RLIMIT_NICE
// allowance (it may raise the value, never lower it).
class OrdinaryNiceRights {
public:
  // The current limit is saved first so the destructor can put it back. The && means the
  // capability is only dropped when setrlimit succeeds; ok_ is true only if both steps worked.
  OrdinaryNiceRights() {
    ::getrlimit(RLIMIT_NICE, &limit_);
    // A soft limit of 0 with the old hard limit leaves no room to lower the nice value, while the
    // hard limit stays unchanged for the restore.
    const rlimit none{0, limit_.rlim_max};
    ok_ = ::setrlimit(RLIMIT_NICE, &none) == 0 && Caps(false);
  }
  // Undoes the constructor in reverse order: the capability first, then the saved limit.
  ~OrdinaryNiceRights() {
    Caps(true);
    ::setrlimit(RLIMIT_NICE, &limit_);
  }
  bool ok() const { return ok_; }

private:
  // Reads the calling thread's capabilities (pid 0 in the header), sets or clears the CAP_SYS_NICE
  // bit in the effective set only, and writes them back. Returns false if either system call
  // fails.
  static bool Caps(bool withNice) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the capability bits into two 32-bit words; CAP_SYS_NICE is below 32, so
    // only the first word is touched.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    if (withNice)
      data[0].effective |= 1u << CAP_SYS_NICE;
    else
      data[0].effective &= ~(1u << CAP_SYS_NICE);
    return ::syscall(SYS_capset, &header, data) == 0;
  }
  rlimit limit_{};
  bool ok_ = false;
};

// Closes every message box that comes up and keeps its text.
class BoxCloser : public QObject {
public:
  // The text of each closed box, in the order the boxes appeared.
  QStringList texts;
  BoxCloser() {
    // Polls every 20 ms. A modal box runs its own event loop, which still delivers this timer, so
    // a box opened inside FormCreate or a trigger is caught too.
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] {
      // Only message boxes are closed; any other modal widget is left alone.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        // Ends the box's event loop as if OK had been pressed, so the code that opened it goes on.
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start();
  }

private:
  QTimer timer_;
};

// A caption as shown: "&" only marks the letter that opens the entry.
QString Caption(const QAction* a) {
  // Each "&" and the character after it become just that character, for example "E&xit" gives
  // "Exit" and "&&" gives "&".
  QString text = a->text();
  return text.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
}

// Lower-cased character after the first "&" that is not followed by another "&", for example
// "&File" gives 'f'. Without a match it returns a null QChar, which the letter test reports as
// missing.
QChar Mnemonic(const QAction* a) {
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("&([^&])")).match(a->text());
  return m.hasMatch() ? m.captured(1).at(0).toLower() : QChar();
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

private:
  // Recreated in init for every test function and data row, so each starts with no settings file.
  std::unique_ptr<QTemporaryDir> dir_;
  std::filesystem::path Folder() const { return dir_->path().toStdString(); }
  // The settings file is looked for in the folder the window is constructed with.
  std::filesystem::path File() const { return Folder() / "Lumbrix2_preview.cfg"; }
  // Binary mode, so the "\r\n" line ends reach the file exactly as written.
  void WriteFile(const std::string& text) { std::ofstream(File(), std::ios::binary) << text; }
  QRect ScreenArea() const { return QGuiApplication::primaryScreen()->geometry(); }
  // Physical pixels per inch, for example 96 logical dpi at ratio 1.25 gives 120. This is what a
  // stored PixelsPerInch is compared with.
  int ScreenPpi() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return qRound(s->logicalDotsPerInch() * s->devicePixelRatio());
  }
  // Under Wayland the compositor places windows; nothing to check there.
  void ExpectCentred(const TMain& w) {
    if (!TMain::ClientPlacesWindows()) return;
    const QRect outer = w.frameGeometry();
    // One pixel of slack on each axis for odd halves when the centre is computed.
    QVERIFY2(qAbs(outer.center().x() - ScreenArea().center().x()) <= 1, "not centred horizontally");
    QVERIFY2(qAbs(outer.center().y() - ScreenArea().center().y()) <= 1, "not centred vertically");
  }

private slots:
  // Keys go to the active window; a compositor without a seat activates none.
  static bool TakeKeyboard(TMain& w) {
    // Under Wayland it gives up without trying, and the keyboard tests skip.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
  }

  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }
  void cleanup() {
    // The process priority is global, so it goes back to Normal here, or a High or Low set by one
    // test would be seen by the next. Resetting dir_ deletes the folder and its settings file.
    SetProcessPriority(PriorityChoice::Normal);
    dir_.reset();
  }

  void firstStartWithoutSettingsFile() {
    ProbeMain w(Folder());
    // FormCreate shows the window; the window-exposed wait below depends on that.
    w.FormCreate();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QCOMPARE(w.objectName(), QStringLiteral("TMain"));
    QCOMPARE(w.windowTitle(), ToQString("Lumbrix\xB2 - PreView"));
    // Outer size: the frame where a window manager draws one, else the window itself.
    QCOMPARE(w.frameGeometry().size(), QSize(395, 440));
    // Equal minimum and maximum sizes make the window fixed-size.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    ExpectCentred(w);

    // Render panel: client width - 12 by client height - 158 (status bar included).
    const int clientHeight = w.height() - w.menuBar()->height();
    // For example, a 395-pixel-wide window gives a panel 383 pixels wide.
    QCOMPARE(w.Panel5->size(), QSize(w.width() - 12, clientHeight - 158));

    QVERIFY(w.PriorityNORMAL1->isChecked());
    QVERIFY(!w.PriorityLOW1->isChecked() && !w.PriorityHIGH1->isChecked());
    QCOMPARE(TMain::Text(w.pir), std::string("Normal"));
    if (IsRoot()) QCOMPARE(CurrentNiceValue(), 0);

    // Exactly one refresh during start-up.
    QCOMPARE(w.seen.size(), size_t(1));
    const Seen& s = w.seen[0];
    // Taken before the tool ran: every line is still a placeholder of the given length.
    QCOMPARE(s.cpu, Stars(36));
    QCOMPARE(s.os, Stars(36));
    QCOMPARE(s.drv, Stars(36));
    QCOMPARE(s.memory, Stars(50));
    QCOMPARE(s.label1, Stars(33));
    QCOMPARE(s.label2, Stars(33));
    QCOMPARE(s.result, std::string(" Reached graphic score: (none)"));

    // Filled from a real run of the system-information tool.
    QVERIFY2(TMain::Text(w.cpu).ends_with(" MHz"), qPrintable(w.cpu->text()));
    QVERIFY2(TMain::Text(w.memory).ends_with("-bit Bus"), qPrintable(w.memory->text()));
    QVERIFY2(TMain::Text(w.os).ends_with(" system"), qPrintable(w.os->text()));
    // Only checks that the tool replaced the placeholder, since the driver text depends on the
    // machine.
    QVERIFY(TMain::Text(w.drv) != Stars(36));

    QCOMPARE(TMain::Text(w.Label1), Stars(33));
    QCOMPARE(TMain::Text(w.Label2), Stars(33));
    QCOMPARE(TMain::Text(w.result1), std::string(" Reached graphic score: (none)"));
    QCOMPARE(w.det_res->Text(), std::string());
    QCOMPARE(w.GCSets->currentText(), QStringLiteral("    Low"));
    QCOMPARE(w.GCSets->count(), 3);
    QCOMPARE(w.StatusPanelText(0), std::string("v1.40a"));
    QVERIFY(!w.saved->isVisible());
    QVERIFY(!w.Button1->isVisible());
    QVERIFY(w.Button5->isVisible() && w.Button5->isEnabled());
    QVERIFY(!w.Button6->isEnabled());
    // Button6 sits exactly where Button5 is.
    QCOMPARE(w.Button6->geometry(), w.Button5->geometry());
  }

  // Three refreshes happen: start-up, the click whose refresh throws, and the reset. Each must
  // have seen the busy state, and the throw must still restore everything.
  void resetRoutineIsBusyAndAlwaysEndsIt() {
    ProbeMain w(Folder());
    w.FormCreate();
    w.throwNext = true;
    // The exception leaves Button1Click, so the restore has to happen while it unwinds.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, w.Button1Click());
    w.Reset1->trigger();

    // 3 = start-up + the failed click + Reset1.
    QCOMPARE(w.seen.size(), size_t(3));
    for (const Seen& s : w.seen) {
      QVERIFY(!s.start);
      QVERIFY(!s.selector);
      QVERIFY(!s.anyMenu);
      QVERIFY(s.busyCursor);
    }
    // Afterwards (also after the throw) everything is live again.
    QVERIFY(w.Button5->isEnabled());
    QVERIFY(w.GCSets->isEnabled());
    // (Qt reports a hidden action as disabled, so the hidden Submit1 cannot tell.)
    for (QAction* a : w.TopMenus())
      if (a != w.Submit1) QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    // No override cursor remains, so every busy cursor that was set was also removed, the thrown
    // run included.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // A result on screen, then Reset: by the time the summary is collected the
  // window shows its empty state.
  void resetEmptiesTheResultBeforeTheSummary() {
    ProbeMain w(Folder());
    w.FormCreate();
    // Every field holds a non-empty value, so a field that Reset does not clear would show in the
    // snapshot.
    DisplayRecord r;
    r.showtime = "  Displayed in: 00h 00m 00s 245ms 175\xB5s";
    r.bentime = "    Benched in: 00h 01m 15s 123ms 456\xB5s";
    r.datetime = "old date";
    r.os = r.memory = r.cpu = "loaded";
    r.pir = "loaded";
    r.res1 = " Reached graphic (Low) score: 66.4 FPS/sec.";
    r.hwbot = "http://hwbot.example.net/submit";
    w.ApplyDisplayRecord(r);
    w.ShowSavedMark();
    w.SetSiteSubmittedFlag(true);
    w.SetText(w.mboard, "loaded");
    w.SetDetailText("\rRun 1: 65536 Polygons - 1.4 FPS/sec. - [65%]\r");
    w.ProgressBar1->setValue(w.ProgressBar1->maximum());
    w.Panel5->KeepPicture(QImage(8, 8, QImage::Format_RGB32));
    // Only the refresh caused by Reset1 is left to inspect.
    w.seen.clear();

    w.Reset1->trigger();
    QCOMPARE(w.seen.size(), size_t(1));
    const Seen& s = w.seen[0];
    QCOMPARE(s.cpu, Stars(36));
    QCOMPARE(s.os, Stars(36));
    QCOMPARE(s.drv, Stars(36));
    QCOMPARE(s.mboard, Stars(36));
    QCOMPARE(s.memory, Stars(50));
    QCOMPARE(s.label1, Stars(33));
    QCOMPARE(s.label2, Stars(33));
    QCOMPARE(s.result, std::string(" Reached graphic score: (none)"));
    QCOMPARE(s.details, std::string());
    QCOMPARE(s.pir, std::string("Normal"));
    // The date is only required to change, because the new text depends on the clock.
    QVERIFY(s.date != "old date");
    QCOMPARE(s.hwbotLink, std::string());
    QVERIFY(!s.siteSubmitted);
    QVERIFY(!s.saved);
    QVERIFY(!s.picture);
    // 0, not the -1 default, so the bar really was reset before the refresh.
    QCOMPARE(s.progress, 0);
  }

  void osLineFromTheMachineFacts() {
    ProbeMain w(Folder());
    w.FormCreate();
    auto facts = FixedFacts();
    // The injected facts replace the real machine facts for the lookups that follow.
    w.FSIV->SetSystemFacts(facts);
    w.Reset1->trigger();
    QVERIFY2(TMain::Text(w.os).starts_with("Win 7 Ultimate , SP1 , 64bit , "), qPrintable(w.os->text()));

    // A bitness that cannot be told reaches the user; os keeps its
    // placeholder, the other lines are filled and the busy state ends.
    facts->bitnessFails = true;
    // The failed bitness lookup leaves Button1Click as a runtime_error.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, w.Button1Click());
    QCOMPARE(TMain::Text(w.os), Stars(36));
    QVERIFY(TMain::Text(w.cpu).ends_with(" MHz"));
    QVERIFY(w.Button5->isEnabled());
    QVERIFY(w.File1->menuAction()->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  // One row breaks the tool's data, the other forbids executing it from any folder.
  void toolThatDoesNotRunLeavesTheLookupPlaceholders_data() {
    QTest::addColumn<bool>("noExecutableFolder");
    QTest::newRow("not a program") << false;
    QTest::newRow("no folder may execute") << true;
  }
  void toolThatDoesNotRunLeavesTheLookupPlaceholders() {
    QFETCH(bool, noExecutableFolder);
    // Bytes that are not a program, so starting the tool cannot succeed.
    static const unsigned char kNotAProgram[] = "not a program\n";
    ProbeMain w(Folder());
    w.FormCreate();
    w.FSIV->SetSystemFacts(FixedFacts());
    // The folder check refuses every candidate path.
    if (noExecutableFolder)
      w.FSIV->SetToolFolderOptions({[](const std::filesystem::path&) { return false; }, {}});
    else
      w.FSIV->SetToolData({kNotAProgram, kNotAProgram});
    w.Reset1->trigger();
    // The lookups fall back to "**" per field instead of the full-length star placeholders seen
    // before the tool ran.
    QCOMPARE(TMain::Text(w.cpu), std::string("**, **/** MHz"));
    QCOMPARE(TMain::Text(w.memory), std::string("**-** (**) MHz, ** MByte, **-bit Bus"));
    QCOMPARE(TMain::Text(w.drv), std::string("**"));
    QCOMPARE(TMain::Text(w.mboard), std::string("**"));
    // Only the tool-dependent last field of the os line is a placeholder; the rest comes from the
    // fixed facts.
    QCOMPARE(TMain::Text(w.os), std::string("Win 7 Ultimate , SP1 , 64bit , ** system"));
    QVERIFY(w.Button5->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void priorityChoiceIsAppliedStoredAndRestored_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("pirText");
    QTest::addColumn<int>("nice");
    // Expected nice values: High is -5, Low is 19, Normal is 0.
    QTest::newRow("high") << "PriorityHIGH1" << "High" << -5;
    QTest::newRow("low") << "PriorityLOW1" << "Low" << 19;
    QTest::newRow("normal") << "PriorityNORMAL1" << "Normal" << 0;
  }
  void priorityChoiceIsAppliedStoredAndRestored() {
    QFETCH(QString, item);
    QFETCH(QString, pirText);
    QFETCH(int, nice);
    const char* keys[] = {"PriorityHIGH1_Checked", "PriorityLOW1_Checked", "PriorityNORMAL1_Checked"};
    {
      ProbeMain w(Folder());
      w.FormCreate();
      // NORMAL is already checked at start, so HIGH is chosen first to make the NORMAL trigger a
      // real change.
      if (item == "PriorityNORMAL1") w.PriorityHIGH1->trigger();  // so that NORMAL is a change
      w.findChild<QAction*>(item)->trigger();
      QCOMPARE(TMain::Text(w.pir), pirText.toStdString());
      if (IsRoot()) QCOMPARE(CurrentNiceValue(), nice);
      // Choosing runs the whole reset routine again, summary included.
      QVERIFY(w.seen.size() >= 2);
      QVERIFY(w.close());
    }
    const auto ini = IniProfile::Load(File());
    QVERIFY(ini);
    for (const char* key : keys) {
      // For example, for "PriorityLOW1" only "PriorityLOW1_Checked" must read TRUE and the other
      // two FALSE.
      const bool mine = QString::fromLatin1(key).startsWith(item);
      QCOMPARE(ini->ReadString("Main", key, ""), std::string(mine ? "TRUE" : "FALSE"));
    }

    // Put back before the second window starts, so the nice value it shows must come from the file
    // and not from the first window's setting.
    SetProcessPriority(PriorityChoice::Normal);
    ProbeMain again(Folder());
    again.FormCreate();
    QVERIFY(again.findChild<QAction*>(item)->isChecked());
    QCOMPARE(TMain::Text(again.pir), pirText.toStdString());
    if (IsRoot()) QCOMPARE(CurrentNiceValue(), nice);
  }

  // An ordinary user cannot lower the nice value: the stored "High" at start,
  // and "Normal" after "Low", are refused. Each refusal is told once, and the
  // menu and the label show what really runs.
  void refusedPriorityShowsThePriorityInEffect() {
    if (!IsRoot()) QSKIP("needs root to take the right to lower nice values away again");
    // Stores High, which needs a lower nice value than the current one.
    WriteFile("[Main]\r\nPriorityHIGH1_Checked=TRUE\r\nPriorityLOW1_Checked=FALSE\r\nPriorityNORMAL1_Checked=FALSE\r\n");
    // Declared before boxes and w, so it is destroyed last and the rights come back only after the
    // window is gone.
    OrdinaryNiceRights rights;
    QVERIFY(rights.ok());
    // Created before the window so it also closes the box raised inside FormCreate.
    BoxCloser boxes;
    ProbeMain w(Folder());
    w.FormCreate();
    // Exactly one box for the refused High.
    QCOMPARE(boxes.texts.size(), 1);
    for (const char* part : {"Priority HIGH", "nice value 0", "RLIMIT_NICE", "limits.conf"})
      QVERIFY2(boxes.texts[0].contains(QLatin1String(part)), qPrintable(boxes.texts[0]));
    QVERIFY(w.PriorityNORMAL1->isChecked() && !w.PriorityHIGH1->isChecked());
    QCOMPARE(TMain::Text(w.pir), std::string("Normal"));
    // The process stayed at 0: the refusal changed nothing.
    QCOMPARE(CurrentNiceValue(), 0);

    w.PriorityLOW1->trigger();  // raising the value is allowed
    // Still one box: the allowed change raises nothing.
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(TMain::Text(w.pir), std::string("Low"));
    QCOMPARE(CurrentNiceValue(), 19);

    w.PriorityNORMAL1->trigger();
    QCOMPARE(boxes.texts.size(), 2);
    // The second refusal names 19, the value then in effect.
    QVERIFY2(boxes.texts[1].contains(QLatin1String("nice value 19")), qPrintable(boxes.texts[1]));
    // The menu falls back to Low, the priority really in effect, not the refused choice.
    QVERIFY(w.PriorityLOW1->isChecked() && !w.PriorityNORMAL1->isChecked());
    QCOMPARE(TMain::Text(w.pir), std::string("Low"));
    QCOMPARE(CurrentNiceValue(), 19);
    QVERIFY(w.close());
    const auto ini = IniProfile::Load(File());
    QVERIFY(ini);
    // The file stores the priority in effect, so the next start does not retry the refused one.
    QCOMPARE(ini->ReadString("Main", "PriorityLOW1_Checked", ""), std::string("TRUE"));
  }

  void positionOnlyAtTheSamePixelsPerInch_data() {
    QTest::addColumn<int>("ppiDelta");
    QTest::addColumn<bool>("placed");
    QTest::newRow("same") << 0 << true;
    // 24 more pixels per inch than the screen, so the stored position must be ignored.
    QTest::newRow("other") << 24 << false;
  }
  void positionOnlyAtTheSamePixelsPerInch() {
    QFETCH(int, ppiDelta);
    QFETCH(bool, placed);
    // NormPos holds left, top, right, bottom, as written by exitClosesAndWritesLikeTheCloseBox;
    // 405 - 10 and 460 - 20 match the fixed 395 by 440 size.
    WriteFile("[Main]\r\nFlags=0\r\nPixelsPerInch=" + std::to_string(ScreenPpi() + ppiDelta) +
              "\r\nMinMaxPos=-1,-1,-1,-1\r\nNormPos=10,20,405,460\r\nPriorityHIGH1_Checked=FALSE\r\n"
              "PriorityLOW1_Checked=TRUE\r\nPriorityNORMAL1_Checked=FALSE\r\nJvOpenDialog_InitialDir=/srv/r\r\n");
    ProbeMain w(Folder());
    w.FormCreate();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.PriorityLOW1->isChecked());
    QCOMPARE(TMain::Text(w.pir), std::string("Low"));
    QCOMPARE(w.JvOpenDialog_InitialDir, std::string("/srv/r"));
    // Where the compositor places windows, the only check is that closing keeps the stored NormPos
    // unchanged; then the test skips.
    if (!TMain::ClientPlacesWindows()) {
      QVERIFY(w.close());
      QCOMPARE(IniProfile::Load(File())->ReadString("Main", "NormPos", ""), std::string("10,20,405,460"));
      QSKIP("the compositor places windows: the stored position is kept, not applied");
    }
    if (placed)
      QCOMPARE(w.frameGeometry().topLeft(), QPoint(10, 20));
    else
      ExpectCentred(w);
    // The size is never restored.
    QCOMPARE(w.frameGeometry().size(), QSize(395, 440));
  }

  void noPriorityCheckedInTheFile() {
    // A hand-edited file can uncheck every item: nothing is applied or shown.
    WriteFile("[Main]\r\nPriorityHIGH1_Checked=FALSE\r\nPriorityLOW1_Checked=FALSE\r\nPriorityNORMAL1_Checked=FALSE\r\n");
    ProbeMain w(Folder());
    w.FormCreate();
    QVERIFY(!w.PriorityLOW1->isChecked() && !w.PriorityNORMAL1->isChecked() && !w.PriorityHIGH1->isChecked());
    // With no item checked the label keeps its 36-star placeholder.
    QCOMPARE(TMain::Text(w.pir), Stars(36));
    w.PriorityLOW1->trigger();
    QCOMPARE(TMain::Text(w.pir), std::string("Low"));
  }

  void unreadableSettingsGiveDefaults() {
    // Neither a valid section nor a key=value line, so every setting falls back to its default.
    WriteFile("\x01\x02 not an ini file [Main\r\nPriorityLOW1_Checked\r\n");
    ProbeMain w(Folder());
    w.FormCreate();
    QVERIFY(w.PriorityNORMAL1->isChecked());
    ExpectCentred(w);
  }

  void closingKeepsOtherSections() {
    // The file has only an [Online] section and no [Main].
    WriteFile("[Online]\r\nSiteHost=results.example.net\r\n");
    {
      ProbeMain w(Folder());
      w.FormCreate();
      // The label shows the host read from the [Online] section.
      QCOMPARE(w.acURLLabel1->text(), QStringLiteral("results.example.net"));
      QVERIFY(w.close());
    }
    const auto ini = IniProfile::Load(File());
    QVERIFY(ini);
    QCOMPARE(ini->ReadString("Online", "SiteHost", ""), std::string("results.example.net"));
    // Closing adds [Main] next to the kept [Online] section.
    QCOMPARE(ini->ReadString("Main", "PriorityNORMAL1_Checked", ""), std::string("TRUE"));
  }

  void exitClosesAndWritesLikeTheCloseBox() {
    ProbeMain w(Folder());
    w.FormCreate();
    QVERIFY(w.isVisible());
    w.Exit1->trigger();
    // Polled, because Exit may close the window only once events are processed.
    QTRY_VERIFY(!w.isVisible());
    const auto ini = IniProfile::Load(File());
    QVERIFY(ini);
    QCOMPARE(ini->ReadString("Main", "PriorityNORMAL1_Checked", ""), std::string("TRUE"));
    if (!TMain::ClientPlacesWindows()) {
      // No position is written there at all.
      QVERIFY(!ini->HasKey("Main", "NormPos"));
      QSKIP("the compositor tells a window nothing of its place: no position is written");
    }
    const QRect outer = w.frameGeometry();
    // NormPos is left, top, left + 395, top + 440, for example a frame at 100,50 gives
    // "100,50,495,490".
    QCOMPARE(ini->ReadString("Main", "NormPos", ""),
             QStringLiteral("%1,%2,%3,%4")
                 .arg(outer.left())
                 .arg(outer.top())
                 .arg(outer.left() + 395)
                 .arg(outer.top() + 440)
                 .toStdString());
    QCOMPARE(ini->ReadString("Main", "PixelsPerInch", ""), std::to_string(ScreenPpi()));
  }

  // Close box or Exit while the tool runs: the window goes, and neither the
  // busy cursor nor a disabled menu is left behind.
  void closeDuringTheToolRunLeavesNoBusyState_data() {
    QTest::addColumn<bool>("viaExit");
    QTest::newRow("close box") << false;
    QTest::newRow("Exit") << true;
  }
  void closeDuringTheToolRunLeavesNoBusyState() {
    QFETCH(bool, viaExit);
    ProbeMain w(Folder());
    w.FormCreate();
    // Queued, so the close or Exit does not run inside the hook. It runs when the event loop next
    // handles events, which QTRY_VERIFY below does at the latest.
    w.beforeTool = [&] {
      if (viaExit)
        QMetaObject::invokeMethod(w.Exit1, &QAction::trigger, Qt::QueuedConnection);
      else
        QMetaObject::invokeMethod(&w, &QWidget::close, Qt::QueuedConnection);
    };
    w.Reset1->trigger();
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(w.Button5->isEnabled());
    for (QAction* a : w.TopMenus())
      if (a != w.Submit1) QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    // The settings file is still written when closing happens mid-run.
    QVERIFY(std::filesystem::exists(File()));
  }

  void hiddenEntriesNeverShow() {
    ProbeMain w(Folder());
    w.FormCreate();
    w.Reset1->trigger();
    const QList<QAction*> hidden = {w.Load1, w.N5, w.Submit1, w.SubmitONLINEandgetlink1, w.latency, w.N6, w.qcompare1};
    for (QAction* a : hidden) QVERIFY2(!a->isVisible(), qPrintable(a->objectName()));
    // The hidden Submit1 also gets no room in the menu bar.
    QVERIFY(w.MainMenu1->actionGeometry(w.Submit1).isEmpty());
    // Opened menus lay out no room for them.
    for (QMenu* menu : {w.File1, w.Screenshot1, w.Comparison1}) {
      // Opening each menu makes it lay out its entries, so actionGeometry is meaningful.
      menu->popup(w.mapToGlobal(QPoint(0, 0)));
      QVERIFY(QTest::qWaitForWindowExposed(menu));
      for (QAction* a : menu->actions()) {
        const bool shouldShow = !hidden.contains(a);
        // An entry gets a non-empty area exactly when it is not in the hidden list.
        QVERIFY2(!menu->actionGeometry(a).isEmpty() == shouldShow, qPrintable(a->objectName()));
      }
      menu->hide();
    }
  }

  void onlineFlowsSeeAndSetTheLabels() {
    ProbeMain w(Folder());
    w.FormCreate();
    DisplayRecord r;
    r.showtime = "  Displayed in: 00h 00m 00s 245ms 175\xB5s";
    r.bentime = "    Benched in: 00h 01m 15s 123ms 456\xB5s";
    r.datetime = "1/2/2026 - 03:04:05";
    r.os = "Debian GNU/Linux 12 , SP0 , 64bit , Desktop system";
    r.memory = "**-** (**) MHz, ** MByte, **-bit Bus";
    r.cpu = "llvmpipe, **/** MHz";
    r.pir = "High";
    r.res1 = " Reached graphic (Low) score: 66.4 FPS/sec.";
    r.hwbot = "http://hwbot.example.net/submit";
    w.ApplyDisplayRecord(r);
    w.ShowSavedMark();
    w.SetSiteSubmittedFlag(true);
    // The texts the online flows read back from the window.
    const MainWindowTexts t = w.OnlineTexts();
    QCOMPARE(t.label1, r.showtime);
    QCOMPARE(t.label2, r.bentime);
    QCOMPARE(t.statusPanel1, r.datetime);
    QCOMPARE(t.os, r.os);
    QCOMPARE(t.memory, r.memory);
    QCOMPARE(t.cpu, r.cpu);
    QCOMPARE(t.pir, r.pir);
    QCOMPARE(t.result1, r.res1);
    QCOMPARE(t.hwbotLink, r.hwbot);
    QCOMPARE(t.statusPanel0, std::string("v1.40a"));
    QCOMPARE(t.caption, std::string("Lumbrix\xB2 - PreView"));
    QVERIFY(w.SavedMarkVisible() && w.saved->isVisible());
    // The capture has the window's fixed outer size.
    QCOMPARE(w.CaptureOnlineWindow().size(), QSize(395, 440));

    // The reset clears what the flows left behind.
    w.RunReset();
    QVERIFY(!w.SavedMarkVisible());
    QVERIFY(!w.SiteSubmittedFlag());
    QCOMPARE(w.HwbotLink, std::string());
    QCOMPARE(TMain::Text(w.result1), std::string(" Reached graphic score: (none)"));
    // The services report the folder the window was constructed with.
    QCOMPARE(w.Services().programFolder, Folder());
  }

  void menuTexts() {
    // No FormCreate: the captions checked here already exist once the window is constructed.
    ProbeMain w(Folder());
    QStringList top;
    for (QAction* a : w.MainMenu1->actions()) top << Caption(a);
    QCOMPARE(top, (QStringList{"File", "Options", "Submit", "Screenshot", "Comparisons", "Help"}));
    struct Item {
      QAction* action;
      const char* text;
    };
    const Item items[] = {
        {w.Reset1, "Reset"},
        {w.Exit1, "Exit"},
        {w.PriorityLOW1, "Priority LOW"},
        {w.PriorityNORMAL1, "Priority NORMAL"},
        {w.PriorityHIGH1, "Priority HIGH"},
        {w.Compareonlineresults1, "... with online \"Graphic\" results"},
        {w.latency, "... with online \"Latency\" results"},
        {w.qcompare1, "Quick compare"},
        {w.FAQ1, "FAQ"},
        {w.Feedback1, "Feedback"},
        {w.Forum1, "Forum"},
        {w.VisitKorvathswebsite1, "Visit Korvath\xB2`s website"},
        {w.About1, "About"},
        {w.SubmitONLINEandgetlink1, "... submit ONLINE (and get link)"},
        {w.ScreentoClipboard1, "... save to Clipboard"},
        {w.File2, "... save to File"},
    };
    for (const Item& i : items) QCOMPARE(Caption(i.action), ToQString(i.text));
    QStringList help;
    for (QAction* a : w.Help1->actions()) help << a->objectName();
    // Object names, so the separators N4 and N1 and their places in the menu are checked too.
    QCOMPARE(help, (QStringList{"FAQ1", "Feedback1", "Forum1", "N4", "VisitKorvathswebsite1", "N1", "About1"}));
  }

  // "(*)" is explained wherever the dialog shows one: the result, or one of the last results.
  void resultDetailsExplainTheFailedMark_data() {
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("earlierFailed");
    QTest::newRow("finished") << false << false;
    QTest::newRow("failed") << true << false;
    QTest::newRow("an earlier one failed") << false << true;
  }
  void resultDetailsExplainTheFailedMark() {
    QFETCH(bool, failed);
    QFETCH(bool, earlierFailed);
    ResultDetailsDialog dialog;
    ResultRecord record;
    record.level = "Low";
    // The score is set either way; only the failed flag decides the mark.
    record.scoreFps = failed ? 3.1 : 41.0;
    record.failed = failed;
    HistoryEntry earlier;
    earlier.scoreFps = 2.0;
    earlier.failed = earlierFailed;
    // One earlier result is shown, so its failed flag can bring up the note by itself.
    dialog.ShowResult(record, {earlier}, "");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The note shows when either the current or the earlier result failed.
    const bool marked = failed || earlierFailed;
    QCOMPARE(dialog.FailedNote->isVisible(), marked);
    // The text is checked in every row, even when the note is hidden.
    QVERIFY(dialog.FailedNote->text().startsWith(QStringLiteral("(*): ")));
    QVERIFY(dialog.FailedNote->text().contains(QStringLiteral("fewer than 10 frames")));
  }

  // Every visible entry has a letter of its own within its menu.
  void everyVisibleEntryHasItsOwnLetter() {
    ProbeMain w(Folder());
    // The menu bar's entries form the first list, then each drop-down menu its own.
    QList<QList<QAction*>> menus = {w.MainMenu1->actions()};
    for (QMenu* m : {w.File1, w.Options1, w.Screenshot1, w.Comparison1, w.Help1}) menus << m->actions();
    for (const QList<QAction*>& menu : menus) {
      QSet<QChar> letters;
      for (QAction* a : menu) {
        // Hidden entries and separators need no letter.
        if (!a->isVisible() || a->isSeparator()) continue;
        const QChar letter = Mnemonic(a);
        QVERIFY2(!letter.isNull(), qPrintable(a->objectName()));
        // Letters must be unique only within one menu; the set starts empty for each menu.
        QVERIFY2(!letters.contains(letter), qPrintable(a->objectName()));
        letters << letter;
      }
    }
  }

  void menusOpenFromTheKeyboard() {
    ProbeMain w(Folder());
    w.FormCreate();
    if (!TakeKeyboard(w)) QSKIP("no keyboard focus for a client here (headless Wayland compositor)");
    // Alt plus the F of "File" opens the File menu.
    QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(w.File1->isVisible());
    // Within the open menu the entry's own letter triggers it.
    QSignalSpy reset(w.Reset1, &QAction::triggered);
    // R, the letter of Reset, sent to the open menu.
    QTest::keyClick(w.File1, Qt::Key_R);
    QTRY_COMPARE(reset.count(), 1);
    // Triggering the entry also closes the menu.
    QTRY_VERIFY(!w.File1->isVisible());
  }

  void shortcutsTriggerTheirEntries_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("exit") << "Exit1" << QKeySequence(Qt::CTRL | Qt::Key_Q);
    QTest::newRow("save screenshot") << "File2" << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("copy screenshot") << "ScreentoClipboard1" << QKeySequence(Qt::CTRL | Qt::Key_C);
    QTest::newRow("help") << "FAQ1" << QKeySequence(Qt::Key_F1);
    QTest::newRow("reset") << "Reset1" << QKeySequence(Qt::Key_F5);
  }
  void shortcutsTriggerTheirEntries() {
    QFETCH(QString, entry);
    QFETCH(QKeySequence, keys);
    ProbeMain w(Folder());
    w.FormCreate();
    if (!TakeKeyboard(w)) QSKIP("no keyboard focus for a client here (headless Wayland compositor)");
    auto* action = w.findChild<QAction*>(entry);
    QVERIFY(action);
    // Only whether the key reaches the entry: its handler would open dialogs and pages.
    QObject::disconnect(action, &QAction::triggered, &w, nullptr);
    QSignalSpy triggered(action, &QAction::triggered);
    // While a level runs the menu is off, and so are its keys.
    w.SetMainMenuEnabled(false);
    QTest::keySequence(&w, keys);
    // Gives the key 50 ms to be processed before it is counted as having had no effect.
    QTest::qWait(50);
    QCOMPARE(triggered.count(), 0);
    w.SetMainMenuEnabled(true);
    QTest::keySequence(&w, keys);
    // Once the menu is enabled again the same keys trigger it exactly once.
    QTRY_COMPARE(triggered.count(), 1);
  }
};

// Creates the application and runs each private slot as a test, with init before and cleanup after
// each one.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
