// TMain as the online flows see it.
#include <QLabel>
#include <QPushButton>

#include "app/main_window.h"
#include "app/screenshot.h"
#include "online/online_settings.h"
#include "qtsupport/qt_text.h"
#include "sysinfo/machine_facts.h"
#include "sysinfo/tfsiv.h"

namespace lumbrix {

// Gathers the texts the online flows read back from the window: each label's current text, the
// first two status panels, the caption and the stored HwbotLink, so those flows never touch the
// widgets.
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
  // Without the system-information tool there is nothing to look up, so the texts come back empty.
  if (!FSIV) return {};
  return MakeLookupTexts(LookUpMachineFacts(FSIV->siv_temp, FSIV->Facts()), FSIV->Facts());
}

QImage TMain::CaptureOnlineWindow() {
  QImage picture;
  CaptureWindow(picture, *this);
  // The package keeps the window at its logical size: a dense screen's picture
  // would encode beyond what loading accepts.
  const QSize logical = frameGeometry().size();
  // A failed capture stays null and is returned as it is; a capture taken at twice the logical
  // size in each direction is halved back.
  if (!picture.isNull() && picture.size() != logical)
    picture = picture.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return picture;
}

// Tests isHidden rather than isVisible, so the mark counts as shown even while the window itself
// is not yet on screen.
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
  // Puts a stored record back into the same labels that OnlineTexts reads.
  HwbotLink = r.hwbot;
}

// Goes through the hidden Button1, so the reset runs Button1Click just as a click would.
void TMain::RunReset() { Button1->click(); }

OnlineServices TMain::Services() const {
  OnlineServices s;
  s.settings = LoadOnlineSettings(SettingsFile());
  // An empty settings folder leaves the program folder at the default of OnlineServices.
  if (!settingsFolder_.empty()) s.programFolder = settingsFolder_;
  return s;
}

}  // namespace lumbrix
