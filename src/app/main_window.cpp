#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

#include "app/bench_panel.h"
#include "app/main_settings.h"
#include "app/result_details.h"
#include "online/share_dialog.h"
#include "base/text.h"
#include "platform/settings_file.h"
#include "qtsupport/busy_cursor.h"
#include "base/time_text.h"
#include "qtsupport/message_box.h"
#include "platform/os_facts.h"
#include "sysinfo/tfsiv.h"
#include "bench/level_run.h"
#include "qtsupport/qt_text.h"
#include "results/result_keeper.h"

namespace lumbrix {

// Hourglass, Start, selector and menus off; undone on every way out.
class TMain::BusyState {
public:
  explicit BusyState(TMain& w) : w_(w) {
    w_.Button5->setEnabled(false);
    w_.GCSets->setEnabled(false);
    w_.SetMainMenuEnabled(false);
  }
  ~BusyState() {
    cursor_.End();
    w_.Button5->setEnabled(true);
    w_.GCSets->setEnabled(true);
    w_.SetMainMenuEnabled(true);
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

private:
  TMain& w_;
  BusyCursor cursor_;
};

TMain::~TMain() {
  // A window that never restored the file has nothing of the user's to keep.
  if (formCreated_ && !settingsSaved_) SaveSettings();
  levelRun_.reset();  // before the panel it draws into
}

SettingsFileChoice TMain::SettingsFiles() const {
  if (settingsFolder_.empty()) return ChooseSettingsFile(CurrentSettingsPlaces());
  const std::filesystem::path file = settingsFolder_ / std::string(kSettingsFileName);
  return {file, file};
}

std::filesystem::path TMain::SettingsFile() const { return SettingsFiles().read; }

std::string TMain::StatusPanelText(int index) const {
  if (index < 0 || index > 3) return {};
  return Text(StatusPanels[index]);
}

std::string TMain::Text(const QLabel* label) { return FromQString(label->text()); }

void TMain::SetText(QLabel* label, std::string_view text) { label->setText(ToQString(text)); }

int TMain::GetWindowsVersionCode() { return LinuxOsFacts().WindowsVersionCode(); }

int TMain::ScreenPpi() const {
  // Qt works in device-independent pixels; the screen's own density is that
  // times the scale it applies.
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? qRound(s->logicalDotsPerInch() * s->devicePixelRatio()) : 96;
}

void TMain::FormCreate() {
  // 1, 2: the outer size is fixed and there is no maximise, size or restore
  // (the window flags leave those out).
  setFixedSize(kOuterWidth, kOuterHeight);
  // 3: sizes are in device-independent pixels; Qt scales the window and its
  // controls by the screen's density itself.
  // 4
  if (GetWindowsVersionCode() == 8) Bevel1->setVisible(false);
  // 5
  // The application title is kAppTitle itself (see main.cpp for why Qt's
  // display name stays unset).
  setWindowTitle(ToQString(kAppTitle));
  // 6, 7
  RestoreSettings();
  formCreated_ = true;
  ApplyCheckedPriority();
  // 8
  SetText(StatusPanels[0], kVersionText);
  SetText(StatusPanels[1], FormatDateTime(LocalNow(), SystemDateTimeSeparators()));
  SetText(StatusPanels[3], kStatusFixedText);
  // 9: Qt widgets paint double-buffered anyway.
  // 10
  if (!FSIV) {
    FSIV = std::make_unique<TFSIV>();
    FSIV->SetBusyHost(this);
  }
  // 11
  PlaceWindow();
  show();
  FitOuterSize();
  // 12
  Button1Click();
}

void TMain::SetMainMenuEnabled(bool enabled) {
  for (QAction* top : {File1->menuAction(), Options1->menuAction(), Submit1, Screenshot1->menuAction(),
                       Comparison1->menuAction(), Help1->menuAction()})
    top->setEnabled(enabled);
}

std::optional<PriorityChoice> TMain::CheckedPriority() const {
  // Tested in the order LOW, NORMAL, HIGH; the last match wins. A settings
  // file can leave none checked.
  std::optional<PriorityChoice> choice;
  if (PriorityLOW1->isChecked()) choice = PriorityChoice::Low;
  if (PriorityNORMAL1->isChecked()) choice = PriorityChoice::Normal;
  if (PriorityHIGH1->isChecked()) choice = PriorityChoice::High;
  return choice;
}

void TMain::SetCheckedPriority(PriorityChoice choice) {
  QAction* item = choice == PriorityChoice::Low ? PriorityLOW1 : choice == PriorityChoice::High ? PriorityHIGH1 : PriorityNORMAL1;
  item->setChecked(true);
}

void TMain::ApplyCheckedPriority() {
  if (const auto checked = CheckedPriority()) ApplyPriority(*checked);
}

void TMain::ApplyPriority(PriorityChoice choice) {
  const PriorityOutcome outcome = SetProcessPriority(choice);
  if (outcome.applied) return;
  // The menu and the label show what is really in effect, never a wish.
  SetCheckedPriority(ChoiceNearest(outcome.niceInEffect));
  ShowCentredMessage(this, PriorityRefusedText(choice, outcome.niceInEffect, LowestUnprivilegedNice()),
                     QMessageBox::Warning, QMessageBox::Ok);
}

void TMain::ChoosePriority(PriorityChoice choice) {
  SetCheckedPriority(choice);
  ApplyPriority(choice);
  Button1Click();
}

void TMain::PriorityLOW1Click() { ChoosePriority(PriorityChoice::Low); }
void TMain::PriorityNORMAL1Click() { ChoosePriority(PriorityChoice::Normal); }
void TMain::PriorityHIGH1Click() { ChoosePriority(PriorityChoice::High); }

void TMain::Reset1Click() { Button1Click(); }

void TMain::Exit1Click() {
  // Posted, so the window closes through the normal path once this handler is done.
  QTimer::singleShot(0, this, &QWidget::close);
}

void TMain::Button1Click() {
  {
    BusyState busy(*this);  // 1
    // 2
    SiteSubmitted = false;
    HwbotLink.clear();
    saved->setVisible(false);
    ProgressBar1->setValue(0);
    // 3
    SetText(Label1, "");
    SetText(Label2, "");
    det_res->SetText("");
    // The details belong to the result on screen.
    lastResult_.reset();
    ResultDetails1->setEnabled(false);
    ShareResult1->setEnabled(false);
    if (details_) details_->hide();
    if (share_) share_->hide();
    // 4
    SetText(os, kSummaryPlaceholder);
    SetText(mboard, kSummaryPlaceholder);
    SetText(cpu, kSummaryPlaceholder);
    SetText(memory, kMemoryPlaceholder);
    SetText(drv, kSummaryPlaceholder);
    // 5
    SetText(StatusPanels[1], FormatDateTime(LocalNow(), SystemDateTimeSeparators()));
    // 6
    SetText(result1, kNoScoreLine);
    // 7
    SetText(Label1, kTimingPlaceholder);
    SetText(Label2, kTimingPlaceholder);
    // 8: wipes the last picture of the benchmark
    Panel5->ClearPicture();
    Panel5->repaint();
    // 9
    if (const auto checked = CheckedPriority()) SetText(pir, PriorityText(*checked));
    // 10: the placeholders are seen while the summary is collected
    repaint();
    // 11
    RefreshSystemSummary();
  }  // 12
  // 13
  Panel4->repaint();
}

void TMain::RestoreSettings() {
  MainSettings s;
  if (auto ini = IniProfile::Load(SettingsFile())) s = ReadMainSettings(*ini, ScreenPpi());
  const std::pair<QAction*, bool> items[] = {
      {PriorityLOW1, s.priorityLow}, {PriorityNORMAL1, s.priorityNormal}, {PriorityHIGH1, s.priorityHigh}};
  // Unchecked first, so the exclusive group does not undo the checked one.
  for (auto [item, on] : items)
    if (!on) item->setChecked(false);
  for (auto [item, on] : items)
    if (on) item->setChecked(true);
  JvOpenDialog_InitialDir = s.openDialogFolder;
  restoredPosition_.reset();
  if (s.position) restoredPosition_ = QPoint(s.position->left, s.position->top);
}

void TMain::SaveSettings() {
  MainSettingsToWrite v;
  v.priorityLow = PriorityLOW1->isChecked();
  v.priorityNormal = PriorityNORMAL1->isChecked();
  v.priorityHigh = PriorityHIGH1->isChecked();
  v.openDialogFolder = JvOpenDialog_InitialDir;
  const QRect outer = frameGeometry();
  v.normalRect = {outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()};
  v.screenPpi = ScreenPpi();
  v.placementKnown = ClientPlacesWindows();
  // A folder that cannot be written keeps its old file, or none: no box, one line on stderr.
  const SettingsFileChoice file = SettingsFiles();
  std::string why;
  if (file.write.empty())
    why = "no home folder is known to keep the settings in (HOME is unset or not absolute); they are not saved";
  else if (PrepareSettingsWrite(file))
    SaveMainSettingsFile(file.write, v, &why);
  if (!why.empty()) std::fprintf(stderr, "lumbrix2: %s\n", EscapedForMessage(why).c_str());
  settingsSaved_ = true;
}

bool TMain::ClientPlacesWindows() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void TMain::PlaceWindow() {
  // The compositor places the window; the stored position waits for a session that lets us.
  if (!ClientPlacesWindows()) return;
  if (restoredPosition_) {
    move(*restoredPosition_);
    return;
  }
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  // The screen's middle, panels and docks included.
  const QRect area = s->geometry();
  move(area.x() + (area.width() - kOuterWidth) / 2, area.y() + (area.height() - kOuterHeight) / 2);
}

// 395 x 440 is the outer size. A window manager's frame is known only once the
// window is mapped; without one (bare X server) the frame is empty and the
// window itself is 395 x 440.
void TMain::FitOuterSize() {
  if (fitting_ || !isVisible()) return;
  fitting_ = true;
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize target(kOuterWidth - frame.width(), kOuterHeight - frame.height());
  if (size() != target && target.width() > 0 && target.height() > 0) setFixedSize(target);
  fitting_ = false;
}

bool TMain::event(QEvent* e) {
  const bool handled = QMainWindow::event(e);
  if (e->type() == QEvent::Move || e->type() == QEvent::Show || e->type() == QEvent::Resize) FitOuterSize();
  return handled;
}

void TMain::closeEvent(QCloseEvent* e) {
  // Closed before its settings were read (an early termination): nothing of the user's to write.
  if (formCreated_) SaveSettings();
  e->accept();
  // The program ends: a level's wait returns at once and the run driver
  // finishes its steps. Nothing more is drawn into a window that is going
  // away (frame steps already queued would present into an unexposed window).
  if (running_) {
    if (levelRun_) levelRun_->Break();
    QCoreApplication::exit(0);
  }
}

QWidget* TMain::RenderPanel() { return Panel5; }
void TMain::SetProgressMax(int max) { ProgressBar1->setMaximum(max); }
int TMain::ProgressPosition() const { return ProgressBar1->value(); }
void TMain::SetProgressPosition(int position) { ProgressBar1->setValue(position); }
void TMain::SetDetailText(const std::string& text) { det_res->SetText(text); }
void TMain::ProcessEvents() { QCoreApplication::processEvents(); }

}  // namespace lumbrix
