#pragma once
// The About box: a small tool window over the main window.
#include <QDialog>
#include <string>

#include "app/help_links.h"

class QFrame;
class QLabel;
class QPushButton;

namespace lumbrix {

struct AboutTexts {
  std::string appTitle;     // "Lumbrix\xB2 - PreView"
  std::string versionText;  // the main window's first status-bar panel, "v1.40a"
  std::string thirdPanel;   // the main window's third status-bar panel (holds the link, no text)
};

class TAbout : public QDialog {
  Q_OBJECT
public:
  TAbout(QWidget* mainWindow, const AboutTexts& texts, const SiteSettings& site = CurrentSiteSettings(),
         const UrlOpener& open = {});

  QLabel* Image;
  QLabel* Label1;
  QLabel* Label3;
  UrlLabel* acURLLabel2;
  QFrame* Bevel1;
  QPushButton* ok;
  UrlLabel* acURLLabel1;

public slots:
  void okClick();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void FormCreate(const AboutTexts& texts, QWidget* mainWindow);
  bool centred_ = false;
};

// Shows the box modally and frees it when it closes.
void ShowAboutBox(QWidget* mainWindow, const AboutTexts& texts, const SiteSettings& site = CurrentSiteSettings(),
                  const UrlOpener& open = {});

}  // namespace lumbrix
