// TMain as the online flows see it.
#include <QLabel>
#include <QPushButton>

#include "app/main_window.h"
#include "app/screenshot.h"
#include "online/online_settings.h"
#include "qtsupport/qt_text.h"
#include "sysinfo/os_description.h"

namespace lumbrix {

MainWindowTexts TMain::OnlineTexts() const {
  MainWindowTexts t;
  t.result1 = Text(result1);
  t.os = Text(os);
  t.memory = Text(memory);
  t.cpu = Text(cpu);
  t.pir = Text(pir);
  t.label2 = Text(Label2);
  t.label1 = Text(Label1);
  t.statusPanel0 = StatusPanelText(0);
  t.statusPanel1 = StatusPanelText(1);
  t.caption = FromQString(windowTitle());
  t.hwbotLink = HwbotLink;
  return t;
}

LookupTexts TMain::OnlineLookups() {
  LookupTexts l;
  if (!FSIV) return l;
  const TFSIV& s = *FSIV;
  l.processorName = s.GetProcessorName();
  l.coreSpeed = s.GetCoreSpeed();
  l.coreVoltage = s.GetCoreVoltage();
  l.uncoreFrequency = s.GetUncoreFrequency();
  l.systemKind = s.GetSystemKind();
  l.boardModel = s.GetBoardModel();
  l.boardVendor = s.GetBoardVendor();
  l.biosVersion = s.GetBiosVersion();
  l.fsbClock = s.GetFsbClock();
  l.chipset = s.GetChipset();
  l.memoryType = s.GetMemoryType();
  l.memoryRatio = s.GetMemoryRatio();
  l.memoryFrequency = s.GetMemoryFrequency();
  l.memoryTimings = s.GetMemoryTimings();
  l.memoryChannels = s.GetMemoryChannels();
  l.memorySize = s.GetMemorySize();
  l.memoryBandwidth = s.GetMemoryBandwidth();
  l.windowsName = CleanWindowsVersionName(s.Facts());
  l.isWow64 = IsWow64(s.Facts());
  return l;
}

QImage TMain::CaptureOnlineWindow() {
  QImage picture;
  CaptureWindow(picture, *this);
  // The package keeps the window at its logical size: a dense screen's picture
  // would encode beyond what loading accepts.
  const QSize logical = frameGeometry().size();
  if (!picture.isNull() && picture.size() != logical)
    picture = picture.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return picture;
}

bool TMain::SavedMarkVisible() const { return !saved->isHidden(); }
void TMain::ShowSavedMark() { saved->setVisible(true); }

void TMain::ApplyDisplayRecord(const DisplayRecord& r) {
  SetText(Label1, r.showtime);
  SetText(Label2, r.bentime);
  SetText(StatusPanels[1], r.datetime);
  SetText(os, r.os);
  SetText(memory, r.memory);
  SetText(cpu, r.cpu);
  SetText(pir, r.pir);
  SetText(result1, r.res1);
  HwbotLink = r.hwbot;
}

void TMain::RunReset() { Button1->click(); }

OnlineServices TMain::Services() const {
  OnlineServices s;
  s.settings = LoadOnlineSettings(SettingsFile());
  if (!settingsFolder_.empty()) s.programFolder = settingsFolder_;
  return s;
}

}  // namespace lumbrix
