#pragma once
// What the online dialogs need of the main window, and the services they use.
// TMain implements OnlineMainWindow; tests use a small stand-in.
#include <QImage>
#include <filesystem>
#include <functional>
#include <string>

#include "base/time_text.h"
#include "online/online_settings.h"
#include "online/online_texts.h"
#include "online/records.h"
#include "platform/settings_file.h"
#include "qtsupport/url_opener.h"

class QWidget;

namespace lumbrix {

class OnlineMainWindow {
public:
  virtual ~OnlineMainWindow() = default;
  // Owner of the dialogs and message boxes (they are centred on it).
  virtual QWidget* OwnerWidget() = 0;
  // Captions of result1, os, memory, cpu, pir, Label2, Label1, status panels
  // 0 and 1, the window caption and HwbotLink, as they stand now.
  virtual MainWindowTexts OnlineTexts() const = 0;
  // The TFSIV lookups and the OS pieces the records and requests carry.
  virtual LookupTexts OnlineLookups() = 0;
  // The window as on screen, frame included (CaptureWindow).
  virtual QImage CaptureOnlineWindow() = 0;
  virtual bool SiteSubmittedFlag() const = 0;
  virtual void SetSiteSubmittedFlag(bool submitted) = 0;
  virtual void SetHwbotLinkText(const std::string& link) = 0;
  virtual bool SavedMarkVisible() const = 0;
  virtual void ShowSavedMark() = 0;
  // Puts a loaded display record into the window in this order: SHOWTIME into
  // Label1, BENTIME into Label2, DATETIME into status panel 1, OS into os,
  // MEMORY into memory, CPU into cpu, PIR into pir, RES1 into result1, HWBOT
  // into HwbotLink.
  virtual void ApplyDisplayRecord(const DisplayRecord& record) = 0;
  // The reset routine (Button1Click).
  virtual void RunReset() = 0;
};

struct OnlineServices {
  OnlineSettings settings;
  UrlOpener openUrl;
  std::function<LocalTime()> now = LocalNow;
  // Initial folder of the open and save dialogs.
  std::filesystem::path programFolder = ExecutableFolder();
  // The submit dialog's points value (this system computes none).
  double points = 0.0;
};

// The three menu handlers' bodies. Each ends its busy state on every path.
void Submit1Click(OnlineMainWindow& window, const OnlineServices& services);   // submit dialog
void Load1Click(OnlineMainWindow& window, const OnlineServices& services);     // load a saved result
void qcompare1Click(OnlineMainWindow& window, const OnlineServices& services);  // quick compare

}  // namespace lumbrix
