/*
 * Drives the online submit dialog (Tfhwbot), the quick-compare dialog (Tfqcompare) and the load,
 * save and menu handlers against a local TestHttpServer. Each test checks captions, enabled
 * states, browser calls and the requests the server recorded. Each test builds a Fixture whose
 * services point at that server's port, or at a port with no listener. The Fixture also fixes the
 * clock and records the URLs passed to openUrl instead of launching anything. ModalResponder
 * answers the boxes and file dialogs with the replies queued on it, and Unexpected() counts the
 * ones it had no answer for. init and cleanup require an empty temp folder and no override cursor,
 * so every test must leave both behind clean.
 */
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "base/crc32.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "gui_helpers.h"
#include "online/compare_reply.h"
#include "online/hwbot_request.h"
#include "online/package_scrambler.h"
#include "online/qcompare_dialog.h"
#include "online/result_package.h"
#include "online/submit_dialog.h"
#include "online/zip_cipher.h"
#include "qtsupport/qt_text.h"
#include "test_http_server.h"

namespace fs = std::filesystem;
using namespace lumbrix;
using namespace lumbrix::test;

namespace {

// Converts a label's text with FromQString so it can be compared against std::string literals such
// as those holding \xB2.
std::string Text(const QLabel* l) { return FromQString(l->text()); }

// Lists the temp folder's entries except its lock file. init and cleanup require this list to be
// empty, which catches package files left behind by a test or by the dialog.
std::vector<fs::path> TempFiles() {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(TempFolderPath()))
    if (e.path().filename() != kTempFolderLockName) out.push_back(e.path());
  return out;
}

// Checksum text of the given bytes with any hex letters lowered. This is the form the upload
// handler replies with and the form PackageFileName is checked against.
std::string LowerCrc(const QByteArray& bytes) {
  std::string t = CRC32ToText(Crc32Of(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// An upload handler answering with `prefix` + the package's checksum + `suffix`.
TestHttpServer::Handler UploadAnswer(std::string prefix, bool upper = false, int status = 200) {
  // With no multipart part the checksum is empty, so the reply carries only the prefix and CR LF.
  // upper turns letters to capitals, and status lets rows send error or redirect codes.
  return [=](const HttpRequestRecord& r) -> std::optional<QByteArray> {
    auto part = FirstPart(r);
    std::string crc = part ? LowerCrc(part->content) : "";
    if (upper) crc = UpperCase(crc);
    return HttpResponse(status, QByteArray::fromStdString(prefix + crc + "\r\n"));
  };
}

// The site's scrambling of a reply, independent of the client's own code.
QByteArray SiteScrambled(QByteArray bytes) {
  // XORs every byte with 0x5A, so applying it twice gives back the input.
  for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ 0x5A);
  return bytes;
}

// A port on which nobody listens.
quint16 DeadPort() {
  // Binds an ephemeral localhost port and closes it at once, so the returned port normally has no
  // listener and a connection to it fails.
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  quint16 port = s.serverPort();
  s.close();
  return port;
}

// Wires OnlineServices for one test. The site host is set to the given port, and the 400 ms upload
// and compare time-outs make silent servers fail fast. The fixed clock supplies the 14:05:09 seen
// in the success caption, and the points default to 12.5.
struct Fixture {
  explicit Fixture(quint16 port, double points = 12.5) {
    services.settings.siteHost = "127.0.0.1:" + std::to_string(port);
    services.settings.uploadTimeoutMs = 400;
    services.settings.compareTimeoutMs = 400;
    services.points = points;
    services.now = [] { return LocalTime{2026, 12, 13, 14, 5, 9}; };
    // The lambda captures this, so a Fixture must stay where it was built while services is in
    // use.
    services.openUrl = [this](const std::string& url) {
      opened.push_back(url);
      return openSucceeds;
    };
    // The load test expects the open dialog to start in this folder.
    services.programFolder = fs::temp_directory_path();
    window.show();
  }
  TestWindow window;
  OnlineServices services;
  // Every URL handed to openUrl, in call order.
  std::vector<std::string> opened;
  // Value openUrl returns; false simulates a browser that cannot be opened.
  bool openSucceeds = true;
};

}  // namespace

class OnlineGuiTest : public QObject {
  Q_OBJECT
private slots:
  // Each test starts with no leftover package files.
  void init() { QVERIFY(TempFiles().empty()); }
  // Fails the test if a package file or the busy override cursor outlived it.
  void cleanup() {
    QVERIFY(TempFiles().empty());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }

  void submitDialogWithNoPointsDoesNothing();
  void submitDialogLayoutWithPoints();
  void packageAndReportTextsArePlain();
  void uploadReplies_data();
  void uploadReplies();
  void uploadToSilentServerEndsAtTimeOut();
  void welcomeCancelLeavesEverything();
  void browserFailureIsReportedAndSiteStepRuns();
  void loadedResultOpensStoredRequestOnce();
  void loadedForeignAddressIsNeverOpened_data();
  void loadedForeignAddressIsNeverOpened();
  void saveThenLoadRoundTrip();
  void saveStoresFreshRequestOverLoadedOne();
  void checkValueFailureEndsQuietly();
  void saveCopyFailureStillReportsTheChosenFile();
  void loadRefusals_data();
  void loadRefusals();
  void quickCompareReplies_data();
  void quickCompareReplies();
  void quickCompareMenuHandler();
};

// With zero points, Submit and Save stay disabled whatever the checkboxes say. Calling the
// handlers directly must show no box, open no URL, keep hwbotLink and reach no server.
void OnlineGuiTest::submitDialogWithNoPointsDoesNothing() {
  TestHttpServer server([](const HttpRequestRecord&) { return HttpResponse(200, "allok"); });
  Fixture f(server.Port(), 0.0);
  f.window.texts.hwbotLink = "kept";
  Tfhwbot dialog(f.window, f.services);
  dialog.show();
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Korvath / HWbot Submit"));
  QCOMPARE(dialog.size(), QSize(257, 257));
  // A tool window without title-bar buttons.
  QCOMPARE(dialog.windowType(), Qt::Tool);
  QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(dialog.CheckBox1->isChecked() && dialog.CheckBox2->isChecked());
  QCOMPARE(dialog.PointsText(), std::string("0.0"));
  QVERIFY(!dialog.bsubmit->isEnabled());
  QVERIFY(!dialog.bsave->isEnabled());
  // Zero points show as "(none)" in the HWbot label.
  QCOMPARE(Text(dialog.Label9), std::string("HWbot  (none)  Tessmer\xB2 Marks"));
  QCOMPARE(Text(dialog.Label2), std::string(" Korvath graphic score:  123.4 FPS"));
  QVERIFY(!dialog.ScreenBitmap.isNull());
  // Unchecking the site box greys its labels (Label2, Label8) but leaves the HWbot label Label9
  // enabled.
  dialog.CheckBox1->click();
  QVERIFY(!dialog.Label2->isEnabled() && !dialog.Label8->isEnabled() && dialog.Label9->isEnabled());
  QVERIFY(!dialog.bsubmit->isEnabled());
  // With both boxes unchecked the HWbot label greys too.
  dialog.CheckBox2->click();
  QVERIFY(!dialog.Label9->isEnabled() && !dialog.bsubmit->isEnabled());
  dialog.CheckBox1->click();
  dialog.CheckBox2->click();
  QVERIFY(dialog.Label2->isEnabled() && dialog.Label9->isEnabled() && !dialog.bsubmit->isEnabled());
  ModalResponder modal;
  // The handlers are called directly, bypassing the disabled buttons, so the zero-points guard is
  // tested inside the handlers themselves.
  dialog.bsubmitClick(nullptr);
  dialog.bsaveClick();
  QVERIFY(dialog.isVisible());
  QCOMPARE(modal.Unexpected(), 0);
  QVERIFY(f.opened.empty());
  QCOMPARE(f.window.texts.hwbotLink, std::string("kept"));
  QVERIFY(server.Requests().isEmpty());
}

// With points set, both buttons start enabled. Later dialogs read siteSubmitted and savedMark from
// the window when they are constructed.
void OnlineGuiTest::submitDialogLayoutWithPoints() {
  Fixture f(DeadPort());
  {
    // Scoped so this dialog is gone before the window flags change.
    Tfhwbot dialog(f.window, f.services);
    QCOMPARE(dialog.PointsText(), std::string("12.5"));
    QCOMPARE(Text(dialog.Label9), std::string("HWbot  12.5  Tessmer\xB2 Marks"));
    QVERIFY(dialog.bsubmit->isEnabled() && dialog.bsave->isEnabled());
    dialog.CheckBox1->click();
    dialog.CheckBox2->click();
    QVERIFY(!dialog.bsubmit->isEnabled());
    dialog.CheckBox2->click();
    QVERIFY(dialog.bsubmit->isEnabled());
  }
  // After a site submission: site locked, Submit and Save off; HWBOT alone works.
  f.window.siteSubmitted = true;
  Tfhwbot dialog(f.window, f.services);
  QVERIFY(!dialog.CheckBox1->isEnabled());
  QVERIFY(!dialog.bsubmit->isEnabled() && !dialog.bsave->isEnabled());
  // Toggling the HWbot box re-enables Submit even though the site box stays disabled.
  dialog.CheckBox2->click();
  dialog.CheckBox2->click();
  QVERIFY(dialog.bsubmit->isEnabled());
  // The saved mark keeps Save off.
  f.window.siteSubmitted = false;
  f.window.savedMark = true;
  Tfhwbot marked(f.window, f.services);
  QVERIFY(marked.bsubmit->isEnabled() && !marked.bsave->isEnabled());
}

// A loaded package or a report can carry markup; the dialogs show it as text.
void OnlineGuiTest::packageAndReportTextsArePlain() {
  Fixture f(DeadPort());
  // If any label rendered rich text, this markup would not appear verbatim.
  const std::string markup = "<img src=\"file:///etc/hostname\"><b>85.1</b>";
  f.window.texts.result1 = markup;
  f.window.texts.label2 = markup;
  f.window.lookups.processorName = markup;
  f.window.lookups.memoryType = markup;
  Tfhwbot dialog(f.window, f.services);
  ModalResponder modal;
  Tfqcompare compare(f.window, f.services);
  compare.FormShow();
  // Every QLabel under both dialogs must use Qt::PlainText; a failure names the dialog class and
  // the label.
  for (QWidget* w : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&compare)})
    for (QLabel* l : w->findChildren<QLabel*>())
      QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(w->metaObject()->className() + (" " + l->objectName())));
  // Label2 keeps the markup characters unchanged rather than stripping them.
  QVERIFY(Contains(Text(dialog.Label2), markup));
}

// Each row gives the reply prefix, whether the checksum is upper-cased, the HTTP status, whether
// the window capture works, and the expected caption. A 200 reply of allok directly followed by
// the lower-case checksum succeeds, also after leading blank lines. An upper-cased checksum, a
// 500, a 302 or other text give [CRC wrong]. A failed capture gives [Files wrong].
void OnlineGuiTest::uploadReplies_data() {
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<bool>("upper");
  QTest::addColumn<int>("status");
  QTest::addColumn<bool>("capture");
  QTest::addColumn<QString>("caption");
  QTest::newRow("right checksum") << "allok" << false << 200 << true
                                  << "Korvath Submit successful - [ 14:05:09 ]";
  QTest::newRow("blank lines around") << "\r\n \r\nallok" << false << 200 << true
                                      << "Korvath Submit successful - [ 14:05:09 ]";
  QTest::newRow("upper-case digits") << "allok" << true << 200 << true
                                     << "Korvath Submit *NOT* Successful - [CRC wrong]";
  QTest::newRow("error status") << "allok" << false << 500 << true
                                << "Korvath Submit *NOT* Successful - [CRC wrong]";
  QTest::newRow("redirect") << "allok" << false << 302 << true
                            << "Korvath Submit *NOT* Successful - [CRC wrong]";
  QTest::newRow("two members") << "allok" << false << 200 << false
                               << "Korvath Submit *NOT* Successful - [Files wrong]";
  QTest::newRow("other text") << "error" << false << 200 << true
                              << "Korvath Submit *NOT* Successful - [CRC wrong]";
}

void OnlineGuiTest::uploadReplies() {
  QFETCH(QString, prefix);
  QFETCH(bool, upper);
  QFETCH(int, status);
  QFETCH(bool, capture);
  QFETCH(QString, caption);
  TestHttpServer server(UploadAnswer(prefix.toStdString(), upper, status));
  Fixture f(server.Port());
  // A failed capture leaves the screenshot out of the package, so PackageMembers drops from 3 to
  // 2.
  f.window.captureFails = !capture;
  f.window.texts.hwbotLink = "old link";
  Tfhwbot dialog(f.window, f.services);
  dialog.show();
  ModalResponder modal;
  QString welcome;
  // Passing bsubmit as sender makes the handler show the welcome box; its text is captured and
  // answered with OK.
  modal.Message(QMessageBox::Ok, &welcome);
  dialog.bsubmitClick(dialog.bsubmit);
  int presses = 1;
  // A checksum of digits only reads the same in upper case: press Submit
  // again (a fresh package, a fresh checksum) until it has letters.
  for (int i = 0; upper && i < 20 && dialog.PackageChecksum.find_first_of("abcdef") == std::string::npos; ++i) {
    // Each press opens the HWBOT URL again. Clearing the list keeps the later check at exactly one
    // URL, the one from the last press.
    f.opened.clear();
    dialog.bsubmitClick(nullptr);
    ++presses;
  }
  QCOMPARE(modal.Unexpected(), 0);
  // The box shows each CR LF of the text as one line break.
  QCOMPARE(welcome, QStringLiteral(" Welcome to \" Lumbrix\u00B2 - PreView \" on-line submit.\n"
                                   " To submit your score to our server(s), please click [OK] button.\n"
                                   "\n"
                                   "  * Please note that by clicking [OK] button,\n"
                                   "     information about your current System/OS-type and\n"
                                   "     current CPU/motherboard/memory-configuration will\n"
                                   "     be stored on Korvath and/or HWbot server(s)."));
  // The package is built under the hourglass.
  QCOMPARE(f.window.cursorAtTexts, Qt::WaitCursor);

  QCOMPARE(QString::fromStdString(dialog.Progressbar1->Caption()), caption);
  // QString::contains is case-sensitive: only the success caption has lower-case "successful",
  // while the failure captions read "Successful".
  const bool success = caption.contains(QStringLiteral("successful"));
  // After success the site side is locked, Abort reads Close and the bar stands at 20. After
  // failure the bar is back at 0 and Abort reads Cancel.
  QCOMPARE(f.window.siteSubmitted, success);
  QCOMPARE(dialog.CheckBox1->isEnabled(), !success);
  QCOMPARE(dialog.bsubmit->isEnabled(), !success);
  QVERIFY(dialog.babort->isEnabled());
  QCOMPARE(dialog.babort->text(), success ? QStringLiteral("Close") : QStringLiteral("Cancel"));
  QCOMPARE(dialog.Progressbar1->value(), success ? 20 : 0);
  QCOMPARE(dialog.PackageMembers, capture ? 3 : 2);
  // The HWBOT request went to the browser; a non-saving run empties HwbotLink.
  QCOMPARE(f.opened.size(), size_t(1));
  QVERIFY(Contains(f.opened[0], "/submit.client.result.do?applicationId="));
  QVERIFY(f.window.texts.hwbotLink.empty());

  // presses counts every upload, retries for a checksum with letters included.
  const auto requests = server.Requests();
  QVERIFY(!requests.isEmpty());
  QCOMPARE(requests.size(), presses);  // one upload a press
  const HttpRequestRecord& r = requests.back();
  QCOMPARE(r.method, QByteArray("POST"));
  QCOMPARE(r.target, QByteArray("/hwbot/upload.php"));
  // The upload sends a fixed user agent and accept header, and its multipart part must be named
  // file and carry the package's file name.
  QCOMPARE(r.headers.value("user-agent"), QByteArray("Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)"));
  QCOMPARE(r.headers.value("accept"), QByteArray("text/html, */*"));
  QVERIFY(r.headers.value("content-type").startsWith("multipart/form-data; boundary="));
  auto part = FirstPart(r);
  QVERIFY(part.has_value());
  const QByteArray expectedName = QByteArray::fromStdString("filename=\"" + dialog.PackageFile.filename().string() + "\"");
  QVERIFY(part->headers.contains("name=\"file\""));
  QVERIFY(part->headers.contains(expectedName));
  QVERIFY(part->headers.contains("Content-Type: multipart/form-data"));
  // Only a package that includes the capture has to fall within PackageSizeAcceptable.
  QVERIFY(PackageSizeAcceptable(part->content.size()) || !capture);
  // The stored name comes from the fixed clock and the checksum of the bytes actually sent, tying
  // the file to the uploaded content.
  QCOMPARE(dialog.PackageFile.filename().string(),
           PackageFileName(f.services.now(), LowerCrc(part->content)));
}

// Both a server that accepts but never answers and a port with no listener must fail within the
// short time-outs, checked loosely against 5 s. Each ends with the failure caption, both buttons
// usable, the error in Memo1, and no URL opened because the HWbot box is unchecked.
void OnlineGuiTest::uploadToSilentServerEndsAtTimeOut() {
  // A server that never answers and a port nobody listens on.
  TestHttpServer silent([](const HttpRequestRecord&) { return std::optional<QByteArray>(); });
  for (quint16 port : {silent.Port(), DeadPort()}) {
    Fixture f(port);
    f.services.points = 3.0;
    Tfhwbot dialog(f.window, f.services);
    dialog.CheckBox2->setChecked(false);
    ModalResponder modal;
    QElapsedTimer timer;
    timer.start();
    dialog.bsubmitClick(nullptr);
    QVERIFY2(timer.elapsed() < 5000, "the upload must end at its time-outs");
    QCOMPARE(dialog.Progressbar1->Caption(), std::string("Korvath Submit *NOT* Successful - [CRC wrong]"));
    QVERIFY(dialog.bsubmit->isEnabled() && dialog.babort->isEnabled());
    QVERIFY(!dialog.Memo1->toPlainText().trimmed().isEmpty());  // the transport error
    QVERIFY(f.opened.empty());
    QCOMPARE(modal.Unexpected(), 0);
  }
}

// Cancelling the welcome box must stop before anything changes: SaveMode stays set, hwbotLink
// keeps its value, no URL is opened and the server sees no request.
void OnlineGuiTest::welcomeCancelLeavesEverything() {
  TestHttpServer server(UploadAnswer("allok"));
  Fixture f(server.Port());
  f.window.texts.hwbotLink = "kept";
  Tfhwbot dialog(f.window, f.services);
  dialog.SaveMode = true;
  ModalResponder modal;
  modal.Message(QMessageBox::Cancel);
  dialog.bsubmitClick(dialog.bsubmit);
  QVERIFY(modal.Done());
  QVERIFY(dialog.SaveMode);
  QCOMPARE(f.window.texts.hwbotLink, std::string("kept"));
  QVERIFY(f.opened.empty());
  QVERIFY(server.Requests().isEmpty());
}

// When openUrl reports failure the user gets the could-not-open box. The site upload still runs
// once and marks the window as submitted.
void OnlineGuiTest::browserFailureIsReportedAndSiteStepRuns() {
  TestHttpServer server(UploadAnswer("allok"));
  Fixture f(server.Port());
  f.openSucceeds = false;
  Tfhwbot dialog(f.window, f.services);
  ModalResponder modal;
  QString text;
  modal.Message(QMessageBox::Ok, &text);
  dialog.bsubmitClick(nullptr);
  QCOMPARE(text, QStringLiteral("\n Could not open HWbot website!, cannot submit "));
  QCOMPARE(server.Requests().size(), 1);
  QVERIFY(f.window.siteSubmitted);
}

// For a loaded result (savedMark), the first press opens the stored hwbotLink. The second press
// builds a fresh request from this machine's values, e.g. score=12.5 from the fixture's points.
void OnlineGuiTest::loadedResultOpensStoredRequestOnce() {
  Fixture f(DeadPort());
  f.window.savedMark = true;
  f.window.texts.hwbotLink = "http://hwbot.example.net/submit.client.result.do?stored";
  Tfhwbot dialog(f.window, f.services);
  dialog.CheckBox1->setChecked(false);
  dialog.bsubmitClick(nullptr);
  dialog.bsubmitClick(nullptr);
  QCOMPARE(f.opened.size(), size_t(2));
  QCOMPARE(f.opened[0], std::string("http://hwbot.example.net/submit.client.result.do?stored"));
  QVERIFY(Contains(f.opened[1], "&client=tessmer&clientVersion=1.40&score=12.5&cpu=Intel(R) Core(TM) i5 CPU @ 2.80GHz"));
}

// Each row's link departs from the stored link accepted in loadedResultOpensStoredRequestOnce by
// scheme, host or path.
void OnlineGuiTest::loadedForeignAddressIsNeverOpened_data() {
  QTest::addColumn<QString>("link");
  QTest::newRow("local file") << "file:///etc/passwd";
  QTest::newRow("share") << "smb://hwbot.example.net/submit.client.result.do";
  QTest::newRow("custom scheme") << "x-handler:run?submit.client.result.do";
  QTest::newRow("other host") << "http://evil.example.org/submit.client.result.do?score=1";
  QTest::newRow("other path") << "https://hwbot.example.net/admin";
}

// Instead of opening such a link, the handler shows the same box as a failed browser launch and
// never calls openUrl.
void OnlineGuiTest::loadedForeignAddressIsNeverOpened() {
  QFETCH(QString, link);
  Fixture f(DeadPort());
  f.window.savedMark = true;
  f.window.texts.hwbotLink = link.toStdString();
  Tfhwbot dialog(f.window, f.services);
  dialog.CheckBox1->setChecked(false);
  ModalResponder modal;
  QString text;
  modal.Message(QMessageBox::Ok, &text);
  dialog.bsubmitClick(nullptr);
  QVERIFY(modal.Done());
  QCOMPARE(text, QStringLiteral("\n Could not open HWbot website!, cannot submit "));
  QVERIFY(f.opened.empty());
}

// Saves a package under a name containing a space, then loads it into a reset window and checks
// that the shown texts come from the file.
void OnlineGuiTest::saveThenLoadRoundTrip() {
  TestHttpServer server(UploadAnswer("allok"));
  Fixture f(server.Port());
  QTemporaryDir scratch;  // removed on every path, failed checks included
  // encodeName gives the local 8-bit path bytes, so the std::filesystem path names the same file
  // Qt reports.
  const fs::path folder = QFile::encodeName(scratch.path()).toStdString();
  const fs::path target = folder / "my result.save";
  {
    Tfhwbot dialog(f.window, f.services);
    dialog.show();
    ModalResponder modal;
    QString dialogInfo, message;
    modal.File(QFile::decodeName(target.c_str()), &dialogInfo);
    modal.Message(QMessageBox::Ok, &message);
    dialog.bsaveClick();
    QCOMPARE(modal.Unexpected(), 0);
    // The file-dialog info is separated by '|'; fields 0 and 1 are the caption and the filter.
    QCOMPARE(dialogInfo.section('|', 0, 1), QStringLiteral("Save current result|Savefiles (*.save)"));
    QCOMPARE(message, QStringLiteral("  Current result Saved to:\n\n  \" ") + QFile::decodeName(target.c_str()) +
                          QStringLiteral(" \""));
    // A successful save closes the dialog and sets savedMark. It also stores this machine's HWBOT
    // request in hwbotLink without opening it or uploading anything.
    QVERIFY(!dialog.isVisible());
    QVERIFY(f.window.savedMark);
    QVERIFY(f.opened.empty());
    QVERIFY(server.Requests().isEmpty());
    QVERIFY(Contains(f.window.texts.hwbotLink, "/submit.client.result.do?applicationId=1&client=tessmer"));
  }
  QVERIFY(PackageSizeAcceptable(GetFileSize64(target)));
  const std::string savedLink = f.window.texts.hwbotLink;

  // Load into a window showing other values; the version compares normalised.
  f.window.RunReset();
  f.window.texts.cpu = "other gpu";
  // The load must succeed even though the window shows 1.40b rather than a bare version.
  f.window.texts.statusPanel0 = "1.40b";
  ModalResponder modal;
  QString openInfo;
  modal.File(QFile::decodeName(target.c_str()), &openInfo);
  Load1Click(f.window, f.services);
  QCOMPARE(modal.Unexpected(), 0);
  // Fields 1 and 2 are the filter and the start folder, which is programFolder.
  QCOMPARE(openInfo.section('|', 1, 2), QStringLiteral("Savefiles (*.save)|") +
                                            QFile::decodeName(fs::temp_directory_path().c_str()));
  // A load resets the window once, and every text checked below is replaced by the package's
  // value.
  QCOMPARE(f.window.resets, 1);
  QVERIFY(f.window.savedMark);
  QCOMPARE(f.window.texts.result1, std::string("Reached graphic score: 123.4 FPS"));
  QCOMPARE(f.window.texts.label2, std::string("Benched in: 00h 01m 23s 456ms 789\xB5s"));
  QCOMPARE(f.window.texts.label1, std::string("Displayed in: 00h 00m 59s 001ms 002\xB5s"));
  QCOMPARE(f.window.texts.cpu, std::string("llvmpipe (LLVM 15.0.6, 256 bits)"));
  QCOMPARE(f.window.texts.statusPanel1, std::string("13/12/2026 - 01:02:03"));
  // The HWBOT link stored by the save comes back unchanged.
  QCOMPARE(f.window.texts.hwbotLink, savedLink);
}

// Save is not offered for a loaded result, but its handler still keeps the
// request of this machine, never the loaded one, and opens nothing.
void OnlineGuiTest::saveStoresFreshRequestOverLoadedOne() {
  Fixture f(DeadPort());
  f.window.savedMark = true;
  f.window.texts.hwbotLink = "http://hwbot.example.net/stored";
  Tfhwbot dialog(f.window, f.services);
  ModalResponder modal;
  modal.File(QString());  // the user cancels the save dialog: no file, no message
  dialog.bsaveClick();
  QCOMPARE(modal.Unexpected(), 0);
  QVERIFY(modal.Done());
  QVERIFY(f.opened.empty());
  // Even with the file dialog cancelled, hwbotLink now holds a fresh request instead of the stored
  // one.
  QVERIFY(Contains(f.window.texts.hwbotLink, "/submit.client.result.do?applicationId=1&client=tessmer"));
}

// When the check value cannot be computed, the submit stops before any upload. No box or URL
// appears, no request is sent and hwbotLink is kept. Abort stays enabled and the busy cursor is
// cleared.
void OnlineGuiTest::checkValueFailureEndsQuietly() {
  TestHttpServer server(UploadAnswer("allok"));
  Fixture f(server.Port());
  f.window.lookups.memoryTimings = "9+9";  // no number: the check value raises
  f.window.texts.hwbotLink = "kept";
  Tfhwbot dialog(f.window, f.services);
  ModalResponder modal;
  dialog.bsubmitClick(nullptr);
  QCOMPARE(modal.Unexpected(), 0);
  QVERIFY(f.opened.empty());
  QVERIFY(server.Requests().isEmpty());
  QCOMPARE(f.window.texts.hwbotLink, std::string("kept"));
  QVERIFY(dialog.babort->isEnabled());
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

// Copying the package into a folder that does not exist fails. The user still gets the saved-to
// message naming the chosen path, savedMark is set, and no file appears.
void OnlineGuiTest::saveCopyFailureStillReportsTheChosenFile() {
  Fixture f(DeadPort());
  QTemporaryDir scratch;
  const QString target = scratch.path() + QStringLiteral("/missing folder/r.save");
  Tfhwbot dialog(f.window, f.services);
  ModalResponder modal;
  QString message;
  modal.File(target);
  modal.Message(QMessageBox::Ok, &message);
  dialog.bsaveClick();
  QCOMPARE(modal.Unexpected(), 0);
  QVERIFY(message.contains(target));
  QVERIFY(f.window.savedMark);
  QVERIFY(!QFile::exists(target));
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);  // the busy state ended with the exception
}

// kind 0 and 1 write 'x' fillers of 19,999 and 70,001 bytes. kind 2 writes 20,000 bytes of 'x'
// that are not a package, kind 3 a real package stamped v2.00, and kind 4 cancels the open dialog.
// Rows 0 to 2 give the general error, row 3 the version mismatch, and row 4 no message.
void OnlineGuiTest::loadRefusals_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("message");
  const QString general = QStringLiteral("    Cannot load saved result! (General error)     ");
  QTest::newRow("19,999 bytes") << 0 << general;
  QTest::newRow("70,001 bytes") << 1 << general;
  QTest::newRow("not a package") << 2 << general;
  QTest::newRow("other version") << 3 << QStringLiteral("    Cannot load saved result! (Version mismatch)     ");
  QTest::newRow("cancelled") << 4 << QString();
}

void OnlineGuiTest::loadRefusals() {
  QFETCH(int, kind);
  QFETCH(QString, message);
  Fixture f(DeadPort());
  QTemporaryDir scratch;
  const fs::path folder = QFile::encodeName(scratch.path()).toStdString();
  const fs::path file = folder / "x.save";
  if (kind <= 2) {
    std::ofstream(file, std::ios::binary) << std::string(kind == 0 ? 19999 : kind == 1 ? 70001 : 20000, 'x');
  } else {
    PackageInputs in;
    in.window = f.window.texts;
    in.window.statusPanel0 = "v2.00";
    // Builds the package as the dialog would, from the capture copied as tightly packed RGB888
    // rows; only width*3 bytes are taken per scanline, so any row padding is skipped.
    const QImage shot = f.window.CaptureOnlineWindow().convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < shot.height(); ++y)
      rgb.insert(rgb.end(), shot.constScanLine(y), shot.constScanLine(y) + shot.width() * 3);
    // in.rgb points into rgb, which must outlive the BuildResultPackage call.
    in.rgb = rgb.data();
    in.width = shot.width();
    in.height = shot.height();
    PackageResult p = BuildResultPackage(in);
    QVERIFY(PackageSizeAcceptable(GetFileSize64(p.file)));
    // Moving the package out of the temp folder lets cleanup find that folder empty.
    fs::rename(p.file, file);
  }
  ModalResponder modal;
  QString text;
  modal.File(kind == 4 ? QString() : QFile::decodeName(file.c_str()));
  // Only rows that expect a message queue an OK answer; the cancelled row expects no box.
  if (!message.isEmpty()) modal.Message(QMessageBox::Ok, &text);
  // A refused load clears savedMark and resets the window once; a cancelled load leaves both
  // alone.
  f.window.savedMark = true;
  Load1Click(f.window, f.services);
  QCOMPARE(modal.Unexpected(), 0);
  QVERIFY(modal.Done());
  QCOMPARE(text, message);
  QCOMPARE(f.window.resets, message.isEmpty() ? 0 : 1);
  QCOMPARE(f.window.savedMark, message.isEmpty());
}

void OnlineGuiTest::quickCompareReplies_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<int>("status");
  QTest::addColumn<bool>("received");
  QTest::addColumn<QStringList>("labels");
  // Each group's two numbers are scaled differently. x#1500#800 gives Label2 15.00 and Label1 8.00
  // (hundredths), y#1066#667 gives Label5 1066 and Label3 667 unchanged, and z#655#480 gives
  // Label6 65.5 and Label4 48.0 (tenths).
  const QStringList filled{"8.00", "15.00", "667", "48.0", "1066", "65.5"};
  const QStringList zero{"0.00", "0.00", "0", "0.0", "0", "0.0"};
  const QByteArray reply("x#1500#800#y#1066#667#z#655#480");
  // The reply's bytes exactly as the site scrambles them.
  QTest::newRow("plain") << QByteArray("\x22\x79\x6B\x6F\x6A\x6A\x79\x62\x6A\x6A\x79\x23\x79\x6B\x6A\x6C\x6C\x79\x6C\x6C"
                                       "\x6D\x79\x20\x79\x6C\x6F\x6F\x79\x6E\x62\x6A")
                         << 200 << true << filled;
  // </BR> tags are dropped even inside a number, as in 10</BR>66, and repeated # separators count
  // as one.
  QTest::newRow("with </BR>") << QByteArray("x#1500</BR>#800#y#10</BR>66#667#z#655#480</BR>") << 200 << true << filled;
  QTest::newRow("with ##") << QByteArray("x##1500#800##y#1066#667###z#655#480") << 200 << true << filled;
  QTest::newRow("error status") << reply << 404 << false << zero;
  QTest::newRow("redirect") << reply << 301 << false << zero;
  QTest::newRow("silent") << QByteArray() << 0 << false << zero;
  // 70,000 extra bytes push the reply past the limit, so it is treated as not received.
  QTest::newRow("larger than the limit") << reply + QByteArray(70000, '#') << 200 << false << zero;
  // A non-integer field zeroes only its own label and still counts as received.
  QTest::newRow("not whole") << QByteArray("x#15.5#800#y#1066#667#z#655#480") << 200 << true
                             << QStringList{"8.00", "0.00", "667", "48.0", "1066", "65.5"};
}

void OnlineGuiTest::quickCompareReplies() {
  QFETCH(QByteArray, reply);
  // The plain row already holds scrambled bytes and is sent as is; every other row is scrambled by
  // SiteScrambled on the way out.
  const bool scrambled = QByteArray(QTest::currentDataTag()) == "plain";
  QFETCH(int, status);
  QFETCH(bool, received);
  QFETCH(QStringList, labels);
  TestHttpServer server([&](const HttpRequestRecord&) -> std::optional<QByteArray> {
    // Status 0 makes the server accept the request and never reply.
    if (status == 0) return std::nullopt;
    return HttpResponse(status, scrambled ? reply : SiteScrambled(reply));
  });
  Fixture f(server.Port());
  ModalResponder modal;
  Tfqcompare dialog(f.window, f.services);
  // The busy cursor is set from construction and cleared when FormShow returns, whether or not the
  // request succeeded.
  QVERIFY(QGuiApplication::overrideCursor() != nullptr);
  QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);  // arrow with hourglass
  dialog.FormShow();
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  QCOMPARE(modal.Unexpected(), 0);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Quick compare - [Dual-Channel DDR3]"));
  QCOMPARE(dialog.size(), QSize(325, 144));
  QStringList got;
  for (QLabel* l : {dialog.Label1, dialog.Label2, dialog.Label3, dialog.Label4, dialog.Label5, dialog.Label6})
    got << l->text();
  QCOMPARE(got, labels);
  // The clock bar reads 666.7 MHz in every row, whatever the reply.
  QCOMPARE(dialog.clock->Bar().caption, std::string("666.7 MHz"));
  QCOMPARE(server.Requests().size(), 1);
  QCOMPARE(server.Requests()[0].target, QByteArray("/qv2/qv_mem_compare.php?key=DDR3DUAL"));
  QCOMPARE(server.Requests()[0].headers.value("accept"), QByteArray("text/html, */*"));
  QVERIFY(dialog.Memo1->toPlainText().endsWith(
      QStringLiteral("/qv2/qv_mem_compare.php?key=DDR3DUAL")));
  // RequestError is empty exactly in the rows counted as received.
  QCOMPARE(dialog.RequestError.empty(), received);
}

// qcompare1Click shows the dialog modally; the responder reads its labels while it is shown, then
// closes it. With no listener on the port, every label is zero and the busy cursor is already gone
// when the dialog appears.
void OnlineGuiTest::quickCompareMenuHandler() {
  Fixture f(DeadPort());
  ModalResponder modal;
  QStringList seen;
  bool busyWhileShown = true;
  modal.Add([&](QWidget* w) {
    auto* dialog = qobject_cast<Tfqcompare*>(w);
    QVERIFY(dialog);
    busyWhileShown = QGuiApplication::overrideCursor() != nullptr;
    for (QLabel* l : {dialog->Label1, dialog->Label2, dialog->Label3, dialog->Label4, dialog->Label5, dialog->Label6})
      seen << l->text();
    dialog->close();
  });
  qcompare1Click(f.window, f.services);
  QCOMPARE(modal.Unexpected(), 0);
  QVERIFY(!busyWhileShown);
  QCOMPARE(seen, (QStringList{"0.00", "0.00", "0", "0.0", "0", "0.0"}));
}

// Runs the slots as a Qt Test application; the moc include supplies the Q_OBJECT code for this
// file's class.
QTEST_MAIN(OnlineGuiTest)
#include "online_gui_test.moc"
