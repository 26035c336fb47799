// Menu entries that hand their work to the screenshot, help and About code.
#include "app/about_box.h"
#include "app/help_links.h"
#include "app/main_window.h"
#include "app/screenshot.h"

namespace lumbrix {

void TMain::ScreentoClipboard1Click() { ScreenshotToClipboard(*this, *Label2); }
void TMain::File2Click() { ScreenshotToFile(*this, *Label2); }

void TMain::Compareonlineresults1Click() { ShowGraphicComparison(this); }
void TMain::latencyClick() { OpenHelpPage(this, HelpPage::LatencyComparison, ReadSiteSettings(SettingsFile())); }
void TMain::FAQ1Click() { OpenHelpPage(this, HelpPage::Faq, ReadSiteSettings(SettingsFile())); }
void TMain::Feedback1Click() { OpenHelpPage(this, HelpPage::Feedback, ReadSiteSettings(SettingsFile())); }
void TMain::Forum1Click() { OpenHelpPage(this, HelpPage::Forum, ReadSiteSettings(SettingsFile())); }
void TMain::VisitKorvathswebsite1Click() { OpenHelpPage(this, HelpPage::Website, ReadSiteSettings(SettingsFile())); }

void TMain::About1Click() {
  ShowAboutBox(this, AboutTexts{std::string(kAppTitle), StatusPanelText(0), StatusPanelText(2)},
               ReadSiteSettings(SettingsFile()));
}

// Entries of the online services: hidden in this version, working all the same.
void TMain::Load1Click() {
  const OnlineServices services = Services();
  // The open dialog starts in the program's folder every time.
  JvOpenDialog_InitialDir = services.programFolder.string();
  lumbrix::Load1Click(*this, services);
}
void TMain::Submit1Click() { lumbrix::Submit1Click(*this, Services()); }
void TMain::SubmitONLINEandgetlink1Click() {}
void TMain::qcompare1Click() { lumbrix::qcompare1Click(*this, Services()); }

}  // namespace lumbrix
