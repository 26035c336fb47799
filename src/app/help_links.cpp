/*
 * Turns the online settings into the site host and notice address, and builds the help-page URLs
 * from the host. UrlLabel moves between Rest, Hover and Pressed on pointer events, restyling
 * itself each time. A left release inside the label asks its UrlOpener to open the address and
 * reports the result through opened.
 */
#include "app/help_links.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>
#include <memory>

#include "online/online_settings.h"
#include "platform/settings_file.h"
#include "base/text.h"
#include "qtsupport/message_box.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {

SiteSettings ReadSiteSettings(const std::filesystem::path& settingsFile) {
  const OnlineSettings online = LoadOnlineSettings(settingsFile);
  return {online.siteHost, online.noticeUrl};
}

SiteSettings CurrentSiteSettings() { return ReadSiteSettings(SettingsFilePath()); }

std::string HelpPageUrl(HelpPage page, const std::string& siteHost) {
  const char* path = "";
  switch (page) {
    case HelpPage::Faq: path = "/pages/faq.php"; break;
    case HelpPage::Feedback: path = "/pages/contact.php"; break;
    case HelpPage::Forum: path = "/forum"; break;
    case HelpPage::Website: path = ""; break;
    case HelpPage::LatencyComparison: path = "/pages/result-browser/top30---latency.php"; break;
  }
  return "http://" + siteHost + path;
}

void OpenHelpPage(QWidget* owner, HelpPage page, const SiteSettings& site, const UrlOpener& open) {
  const char* text = page == HelpPage::Faq ? "\r Cannot open Web page  " : "\r Could not open website! ";
  // The owner is held as a QPointer, so a failure reported after the window is gone does not use a
  // dangling pointer.
  open.Open(HelpPageUrl(page, site.siteHost), [owner = QPointer<QWidget>(owner), text] { ShowInfoBox(owner, text); });
}

void ShowGraphicComparison(QWidget* owner) { ShowInfoBox(owner, "\r Could not open website! "); }

UrlLabel::UrlLabel(const std::string& caption, std::string url, bool websiteLink, QWidget* parent)
    : QLabel(ToQString(caption), parent), url_(std::move(url)), website_(websiteLink) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  applyLook(Look::Rest);
}

void UrlLabel::applyLook(Look look) {
  look_ = look;
  // styling_ marks the font change made here, so changeEvent does not call applyLook again for it.
  styling_ = true;
  QFont f = font();
  // At rest only website links are underlined; while hovered or pressed, every link is.
  f.setUnderline(look != Look::Rest || website_);
  f.setBold(website_ && look != Look::Rest);
  setFont(f);
  QPalette p = palette();
  const QColor colour = look == Look::Rest    ? QColor(0, 0, 128)
                        : look == Look::Hover ? QColor(0, 0, 255)
                                              : QColor(255, 0, 0);
  p.setColor(QPalette::WindowText, colour);
  setPalette(p);
  styling_ = false;
}

void UrlLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A font given from outside (family, size) keeps this label's styling.
  if (event->type() == QEvent::FontChange && !styling_) applyLook(look_);
}

void UrlLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  applyLook(Look::Hover);
}

void UrlLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  applyLook(Look::Rest);
}

void UrlLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
  applyLook(Look::Pressed);
  event->accept();
}

void UrlLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A release without a press on this label, or with any button other than the left one, goes to
  // QLabel unchanged.
  if (event->button() != Qt::LeftButton || look_ != Look::Pressed) return QLabel::mouseReleaseEvent(event);
  const bool inside = rect().contains(event->position().toPoint());
  // A release outside the label puts it back to Rest and opens nothing.
  applyLook(inside ? Look::Hover : Look::Rest);
  event->accept();
  if (!inside) return;
  // A failure found at once is told with the click; one found when the
  // opener exits comes as a second signal.
  auto ok = std::make_shared<bool>(true);
  auto clicking = std::make_shared<bool>(true);
  open_.Open(url_, [self = QPointer<UrlLabel>(this), ok, clicking] {
    *ok = false;
    if (!*clicking && self) emit self->opened(false);
  });
  *clicking = false;
  emit opened(*ok);
}

}  // namespace lumbrix
