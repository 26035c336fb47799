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

// Online entries: hidden in this version; wired when the online dialogs land.
void TMain::Load1Click() {}
void TMain::Submit1Click() {}
void TMain::SubmitONLINEandgetlink1Click() {}
void TMain::qcompare1Click() {}

}  // namespace lumbrix
