#pragma once
// A stand-in for the main window and a responder that answers modal boxes
// and file dialogs the way a user would.
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

#include "online/online_window.h"

namespace lumbrix::test {

class TestWindow : public QWidget, public OnlineMainWindow {
public:
  TestWindow();
  QWidget* OwnerWidget() override { return this; }
  MainWindowTexts OnlineTexts() const override {
    const QCursor* c = QGuiApplication::overrideCursor();
    cursorAtTexts = c ? c->shape() : Qt::ArrowCursor;
    return texts;
  }
  LookupTexts OnlineLookups() override { return lookups; }
  QImage CaptureOnlineWindow() override { return captureFails ? QImage() : grab().toImage(); }
  bool SiteSubmittedFlag() const override { return siteSubmitted; }
  void SetSiteSubmittedFlag(bool s) override { siteSubmitted = s; }
  void SetHwbotLinkText(const std::string& link) override { texts.hwbotLink = link; }
  bool SavedMarkVisible() const override { return savedMark; }
  void ShowSavedMark() override { savedMark = true; }
  void ApplyDisplayRecord(const DisplayRecord& r) override;
  void RunReset() override;

  MainWindowTexts texts;
  LookupTexts lookups;
  bool siteSubmitted = false;
  bool savedMark = false;
  bool captureFails = false;
  int resets = 0;
  // The override cursor at the last OnlineTexts call (the package build's is last).
  mutable Qt::CursorShape cursorAtTexts = Qt::ArrowCursor;
  QLabel* label = nullptr;
};

// Each modal widget that appears is handed to the next action; a modal with
// no action left is recorded and closed, so a test never hangs on it.
class ModalResponder : public QObject {
public:
  using Action = std::function<void(QWidget* modal)>;
  ModalResponder();
  void Add(Action action) { actions_.push_back(std::move(action)); }
  // Presses `button` on a message box and keeps its text.
  void Message(QMessageBox::StandardButton button, QString* text = nullptr);
  // Picks `file` in a file dialog, or cancels it when `file` is empty.
  void File(const QString& file, QString* title = nullptr);
  int Unexpected() const { return unexpected_; }
  QStringList UnexpectedTexts() const { return unexpectedTexts_; }
  bool Done() const { return actions_.empty(); }

private:
  void Poll();
  QTimer timer_;
  QWidget* last_ = nullptr;
  std::deque<Action> actions_;
  int unexpected_ = 0;
  QStringList unexpectedTexts_;
};

}  // namespace lumbrix::test
