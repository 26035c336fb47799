// TFSIV under a real event loop: the busy state, the window staying responsive
// while the tool runs, the files removed after every run, WaitTicks.
#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/temp_files.h"
#include "sysinfo/report_normaliser.h"
#include "sysinfo/summary.h"
#include "qtsupport/wait_ticks.h"
#include "support/fake_clocks.h"
#include "sysinfo/tfsiv.h"

namespace fs = std::filesystem;
using lumbrix::TextLines;
using lumbrix::TFSIV;

namespace {

// Configuration text handed to the form as the second piece of tool data, with CRLF line ends and
// no trailing line break.
const std::string kConfig =
    "[CPU-Z]\r\nACPI=1\r\nPCI=1\r\nMaxPCIBus=1\r\nDMI=1\r\nSensor=1\r\nSMBus=1\r\nDisplay=0\r\nShowDutyCycles=0";
// LUMBRIX_FIXTURES is supplied by the build; the fake tools copy this report out as their output.
const std::string kFixture = std::string(LUMBRIX_FIXTURES) + "/sysinfo/example_report.txt";

// Views the string's own bytes without copying, so the view is valid only while that string lives;
// each test therefore keeps its tool and config strings alive past button1Click.
std::span<const unsigned char> Bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tool is called with a first argument of the form -txt=<base>: the case strips the prefix
// into $base and exits 2 on anything else. For example, -txt=/tmp/x/r gives base=/tmp/x/r, and a
// body that writes "$base.txt" produces /tmp/x/r.txt.
std::string Script(const std::string& body) {
  return "#!/bin/sh\ncase \"$1\" in -txt=*) base=\"${1#-txt=}\" ;; *) exit 2 ;; esac\n" + body + "\n";
}

// Takes a snapshot of the names in the private temporary folder; a test compares the snapshots
// taken before and after a run to show that the run left no entries behind.
std::set<std::string> TempEntries() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(lumbrix::TempFolderPath())) names.insert(e.path().filename().string());
  return names;
}

// Records what the form asks of the main window.
struct Host : lumbrix::SivBusyHost {
  // Starts true, so a finished run must leave it true again.
  bool menuEnabled = true;
  bool busyCursor = false;
  // Counts every call to SetMainMenuEnabled; one run that disables the menu and then enables it
  // again gives 2.
  int menuCalls = 0;
  void SetMainMenuEnabled(bool enabled) override {
    menuEnabled = enabled;
    ++menuCalls;
  }
  void SetBusyCursor(bool busy) override { busyCursor = busy; }
};

}  // namespace

// Each private slot is one test function, run by QtTest under the application that QTEST_MAIN
// creates.
class TfsivTest : public QObject {
  Q_OBJECT
private slots:
  void runKeepsTheWindowResponsiveAndLeavesNothing();
  void defaultBusyStateUsesTheApplicationCursor();
  void failedWriteStillEndsTheBusyState();
  void toolThatFailsToStartLeavesPlaceholders();
  void secondCallDuringARunReturnsAtOnce();
  void waitTicksCountsWrappingTicks();
  void waitTicksHandlesEvents();
  void applicationQuitEndsTheWait();  // last: it leaves the application quitting
};

// The tool sleeps 0.4 s and the timer fires every 20 ms, so a loop that keeps handling events sees
// about 20 ticks; the test requires at least 5.
void TfsivTest::runKeepsTheWindowResponsiveAndLeavesNothing() {
  const auto before = TempEntries();
  const std::string tool = Script("sleep 0.4\ncat '" + kFixture + "' > \"$base.txt\"");
  TFSIV form;
  Host host;
  form.SetBusyHost(&host);
  form.SetToolData({Bytes(tool), Bytes(kConfig)});

  int ticks = 0;
  bool sawBusy = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    // Latches true once any single tick sees the menu off, the busy cursor on and the form
    // running, all at the same time.
    sawBusy = sawBusy || (!host.menuEnabled && host.busyCursor && form.IsRunning());
  });
  timer.start(20);
  // button1Click returns only after the run is over, so the timer has to be started before it.
  form.button1Click();
  timer.stop();

  QVERIFY2(ticks >= 5, "events were handled while the tool ran");
  QVERIFY(sawBusy);
  QVERIFY(host.menuEnabled);
  QVERIFY(!host.busyCursor);
  // The form's report must equal the fixture split into lines and normalised the same way.
  QCOMPARE(form.siv_temp, lumbrix::NormaliseReport(lumbrix::SplitLines(ReadFile(kFixture))));
  QCOMPARE(form.GetGpuName(), std::string("Example Graphics 285"));
  // rfind(prefix, 0) == 0 is a starts-with test: the report base name must lie inside the
  // temporary folder.
  QVERIFY(form.ReportBaseName.rfind(lumbrix::GetTempFolder(), 0) == 0);
  QCOMPARE(TempEntries(), before);
}

// With no busy host set, the form falls back to the application override cursor. The check at 50
// ms falls inside the tool's 0.2 s sleep, and the override must be gone once the run returns.
void TfsivTest::defaultBusyStateUsesTheApplicationCursor() {
  const std::string tool = Script("sleep 0.2");
  TFSIV form;
  form.SetToolData({Bytes(tool), Bytes(kConfig)});
  bool sawCursor = false;
  QTimer::singleShot(50, [&] {
    sawCursor = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
  });
  form.button1Click();
  QVERIFY(sawCursor);
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void TfsivTest::failedWriteStillEndsTheBusyState() {
  const auto before = TempEntries();
  const std::string tool = Script("true");
  TFSIV form;
  Host host;
  form.SetBusyHost(&host);
  form.SetToolData({Bytes(tool), Bytes(kConfig)});
  // A folder with this name takes the place of the configuration file, so writing the
  // configuration fails.
  fs::path blocker = lumbrix::TempFolderPath() / "cpuz.ini";
  fs::create_directory(blocker);  // the configuration cannot be written
  // A stale value, so the test can show that a failed run clears siv_temp.
  form.siv_temp = {"OLD: \"x\""};
  bool raised = false;
  try {
    form.button1Click();
  } catch (const std::system_error&) {
    raised = true;
  }
  // The blocker is removed before the checks because a failing QVERIFY returns at once and would
  // leave the folder behind for later tests.
  fs::remove(blocker);
  QVERIFY(raised);
  QVERIFY(host.menuEnabled);
  QVERIFY(!host.busyCursor);
  // Exactly two menu calls, one to turn the menu off and one to turn it back on, even though the
  // run threw.
  QCOMPARE(host.menuCalls, 2);
  QVERIFY(form.siv_temp.empty());
  QVERIFY(!form.IsRunning());
  QCOMPARE(TempEntries(), before);
}

void TfsivTest::toolThatFailsToStartLeavesPlaceholders() {
  const auto before = TempEntries();
  // These bytes are no program, so the tool cannot start, no report appears and every fact reads
  // as the "**" placeholder.
  const std::string tool = "this is no program";
  TFSIV form;
  Host host;
  form.SetBusyHost(&host);
  form.SetToolData({Bytes(tool), Bytes(kConfig)});
  form.button1Click();
  QVERIFY(form.siv_temp.empty());
  QCOMPARE(form.GetGpuName(), std::string("**"));
  QCOMPARE(form.GetMemoryTimings(), std::string("**-**-**-**-**"));
  QCOMPARE(form.GetSystemKind(), std::string("**"));
  // The OS line is still composed, with the unknown system kind.
  lumbrix::SummaryLabels labels;
  lumbrix::ComposeSummaryLabels(form.siv_temp, form.Facts(), labels);
  QCOMPARE(labels.cpu, std::string("**, **/** MHz"));
  QCOMPARE(labels.memory, std::string("**-** (**) MHz, ** MByte, **-bit Bus"));
  // The OS label must be longer than, and end with, "** system", which is 9 characters.
  QVERIFY(labels.os.size() > 9 && labels.os.substr(labels.os.size() - 9) == "** system");
  QCOMPARE(form.BuildOsDescription(), labels.os);
  QVERIFY(host.menuEnabled);
  QCOMPARE(TempEntries(), before);
}

void TfsivTest::secondCallDuringARunReturnsAtOnce() {
  const std::string tool = Script("sleep 0.3\ncat '" + kFixture + "' > \"$base.txt\"");
  TFSIV form;
  Host host;
  form.SetBusyHost(&host);
  form.SetToolData({Bytes(tool), Bytes(kConfig)});
  bool innerReturned = false;
  // Fires at 50 ms while the outer run is still inside the tool's 0.3 s sleep; the inner click
  // must return without starting a second run.
  QTimer::singleShot(50, [&] {
    form.button1Click();
    innerReturned = true;
  });
  form.button1Click();
  QVERIFY(innerReturned);
  // Still two menu calls, so the inner click never touched the busy state.
  QCOMPARE(host.menuCalls, 2);
  // The single run's report: the fixture normalises to 13 lines.
  QCOMPARE(form.siv_temp.size(), size_t{13});
}

void TfsivTest::waitTicksCountsWrappingTicks() {
  struct Case {
    int milliseconds;
    uint32_t start;
    int expectedReads;  // the start reading plus one per pass
  };
  // Each reading advances by one millisecond.
  const Case cases[] = {
      {0, 100, 2},           // returns once the counter moved on
      {-5, 100, 2},          // after the first pass
      {3, 100, 5},           // elapsed must exceed the argument
      {3, 0xFFFFFFFEu, 5},   // across the wrap of the 32-bit counter
  };
  for (const auto& c : cases) {
    // Each read moves the clock on by 1, so the wait loop ends without real time passing.
    lumbrix::FakeTickClock clock(c.start, 1);
    lumbrix::WaitTicks(c.milliseconds, clock);
    // Peek minus the start counts the reads. For {3, 100} the reads return 100, 101, 102, 103 and
    // 104; the last is 4 ticks after the start, which exceeds 3, so there are 5 reads. Unsigned
    // subtraction gives the same 4 when 0xFFFFFFFE wraps round to 2.
    QCOMPARE(int(clock.Peek() - c.start), c.expectedReads);
  }
}

void TfsivTest::waitTicksHandlesEvents() {
  bool fired = false;
  // A 10 ms timer can fire during an 80 ms wait only if WaitTicks handles events while it waits.
  QTimer::singleShot(10, [&] { fired = true; });
  lumbrix::WaitTicks(80);
  QVERIFY(fired);
}

void TfsivTest::applicationQuitEndsTheWait() {
  // exec replaces the shell with sleep, so the process the probe learns about is the sleeping one
  // itself.
  const std::string tool = Script("exec sleep 30");
  TFSIV form;
  Host host;
  form.SetBusyHost(&host);
  form.SetToolData({Bytes(tool), Bytes(kConfig)});
  int pid = 0;
  // The comma expression stores p and then returns false to the form.
  form.SetWindowProbe([&](int p) { return pid = p, false; });
  QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
  form.button1Click();
  // kill with signal 0 sends nothing and only reports whether the process can still be signalled;
  // a nonzero result means it is gone.
  QVERIFY(pid > 0);
  // The program is ending: its tool ends with it rather than running on.
  QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 10000);
  if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
  QVERIFY(host.menuEnabled);
  QVERIFY(form.siv_temp.empty());
}

// Creates the QApplication and runs the slots in the order they are declared.
QTEST_MAIN(TfsivTest)
#include "tfsiv_test.moc"
