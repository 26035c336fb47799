/*
 * Supplies a test main window and a modal-dialog responder for the online GUI tests. `TestWindow`
 * implements the main-window interface with fixed sample texts and lookups, and it records flags
 * and counters that tests read back. `ModalResponder` polls every 20 ms for the active modal
 * widget and hands it to the oldest queued action. A modal that appears with no action left is
 * counted, its text or class name is recorded, and it is rejected if it is a dialog. `Message` and
 * `File` queue ready-made actions for message boxes and file dialogs.
 */
#include "gui_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>

#include "qtsupport/qt_text.h"

namespace lumbrix::test {

TestWindow::TestWindow() {
  setWindowTitle(QStringLiteral("Lumbrix\u00B2 - PreView"));
  resize(395, 440);
  auto* layout = new QVBoxLayout(this);
  label = new QLabel(QStringLiteral("result area"), this);
  layout->addWidget(label);
  // Some detail, so the screenshot is about as large as a real window's.
  QImage picture(360, 300, QImage::Format_RGB32);
  // A fixed seed makes the noise, and so the screenshot, the same on every run.
  quint32 seed = 1;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      // A linear congruential step with 32-bit wrap-around; its top byte modulo 48 adds up to 47
      // to the shade.
      seed = seed * 1664525u + 1013904223u;
      const int shade = (x + y) / 3 + ((seed >> 24) % 48);
      // The modulo keeps each channel in 0–255; for example, shade 200 gives green (400 % 256) =
      // 144.
      picture.setPixel(x, y, qRgb(shade % 256, (shade * 2) % 256, 120));
    }
  auto* area = new QLabel(this);
  area->setPixmap(QPixmap::fromImage(picture));
  layout->addWidget(area);
  texts.result1 = " Reached graphic score: 123.4 FPS";
  texts.os = "Debian GNU/Linux 12 (bookworm) 64-bit";
  texts.memory = "512 MB";
  texts.cpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
  texts.pir = "Normal";
  texts.label2 = "    Benched in: 00h 01m 23s 456ms 789\xB5s";
  texts.label1 = "  Displayed in: 00h 00m 59s 001ms 002\xB5s";
  texts.statusPanel0 = "v1.40a";
  texts.statusPanel1 = "13/12/2026 - 01:02:03";
  texts.caption = "Lumbrix\xB2 - PreView";
  lookups.processorName = "Intel(R) Core(TM) i5 CPU @ 2.80GHz";
  lookups.coreSpeed = "2800.1";
  lookups.memoryType = "DDR3";
  lookups.memoryChannels = "Dual";
  lookups.memoryFrequency = "666.7";
  lookups.memoryTimings = "9-9-9-24";
  lookups.memorySize = "4096 MBytes";
}

void TestWindow::ApplyDisplayRecord(const DisplayRecord& r) {
  texts.label1 = r.showtime;
  texts.label2 = r.bentime;
  texts.statusPanel1 = r.datetime;
  texts.os = r.os;
  texts.memory = r.memory;
  texts.cpu = r.cpu;
  texts.pir = r.pir;
  texts.result1 = r.res1;
  texts.hwbotLink = r.hwbot;
}

void TestWindow::RunReset() {
  ++resets;
  // Clears the submitted and saved flags and the link, and replaces the result and both timing
  // labels with placeholders; each call is counted in `resets`.
  siteSubmitted = false;
  savedMark = false;
  texts.hwbotLink.clear();
  texts.result1 = " Reached graphic score: (none)";
  texts.label1 = texts.label2 = std::string(33, '*');
}

ModalResponder::ModalResponder() {
  // The timer drives `Poll` from the event loop, so it also fires while a modal's own loop is
  // running.
  connect(&timer_, &QTimer::timeout, this, &ModalResponder::Poll);
  timer_.start(20);
}

void ModalResponder::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // No modal, or a hidden one, means there is nothing to answer yet; the next tick retries.
  if (!modal || !modal->isVisible()) return;
  if (actions_.empty()) {
    ++unexpected_;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) unexpectedTexts_ << box->text();
    else unexpectedTexts_ << modal->metaObject()->className();
    // Only `QDialog` subclasses are rejected here; any other modal widget is recorded but stays
    // open.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    return;
  }
  // The action is removed before it runs, so each action handles exactly one modal.
  Action action = std::move(actions_.front());
  actions_.pop_front();
  action(modal);
}

void ModalResponder::Message(QMessageBox::StandardButton button, QString* text) {
  Add([button, text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // The wrong kind of modal is rejected, and the marker text tells the test which one appeared.
    if (!box) {
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
      if (text) *text = QStringLiteral("<not a message box>");
      return;
    }
    if (text) *text = box->text();
    box->button(button)->click();
  });
}

void ModalResponder::File(const QString& file, QString* title) {
  Add([file, title](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) {
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
      if (title) *title = QStringLiteral("<not a file dialog>");
      return;
    }
    // The title is recorded as "title|filter;filter|folder" so a test can check all three in one
    // comparison.
    if (title) *title = dialog->windowTitle() + QLatin1Char('|') + dialog->nameFilters().join(QLatin1Char(';')) +
                        QLatin1Char('|') + dialog->directory().absolutePath();
    // An empty file name cancels the dialog instead of choosing a file.
    if (file.isEmpty()) {
      dialog->reject();
      return;
    }
    // Typed into the name field, as a user would: the folder view may not be loaded yet.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit) edit->setText(file);
    else dialog->selectFile(file);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the Save/Open button does
  });
}

}  // namespace lumbrix::test
