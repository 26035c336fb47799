#pragma once
// Help and Comparisons menu entries, the website link labels and where they point.
// Pages open in the user's browser; the program itself never downloads anything here.
#include <QLabel>
#include <filesystem>
#include <string>

#include "online/online_settings.h"
#include "qtsupport/url_opener.h"

class QWidget;

namespace lumbrix {

// The system-information tool this build embeds, as the About box names it.
inline constexpr const char* kEmbeddedToolName = "siv";

// The online settings the help links and the About box use.
struct SiteSettings {
  std::string siteHost = OnlineSettings().siteHost;    // the family's website: "host" or "host:port"
  std::string noticeUrl = OnlineSettings().noticeUrl;  // the About box notice's address
};
// Missing file, section or keys keep the defaults; blank values too.
SiteSettings ReadSiteSettings(const std::filesystem::path& settingsFile);
// From this program's settings file.
SiteSettings CurrentSiteSettings();

enum class HelpPage { Faq, Feedback, Forum, Website, LatencyComparison };
// "http://" + host + the page's path.
std::string HelpPageUrl(HelpPage page, const std::string& siteHost);

// The Help entries and the hidden latency comparison: open the page, and on
// failure tell the user in an information box ("FAQ" has its own text).
void OpenHelpPage(QWidget* owner, HelpPage page, const SiteSettings& site = CurrentSiteSettings(),
                  const UrlOpener& open = {});
// The "Graphic" comparison has no page in this version: it always reports failure.
void ShowGraphicComparison(QWidget* owner);

// A label that opens its web address when clicked: navy at rest (website links
// underlined), blue and underlined while the pointer is over it (website links
// also bold), red while pressed; the pointing-hand cursor.
class UrlLabel : public QLabel {
  Q_OBJECT
public:
  enum class Look { Rest, Hover, Pressed };

  UrlLabel(const std::string& caption, std::string url, bool websiteLink, QWidget* parent = nullptr);

  const std::string& url() const { return url_; }
  void setUrl(std::string url) { url_ = std::move(url); }
  void setOpener(UrlOpener open) { open_ = std::move(open); }
  Look look() const { return look_; }
  bool websiteLink() const { return website_; }

signals:
  void opened(bool ok);

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void applyLook(Look look);

  std::string url_;
  bool website_;
  UrlOpener open_;
  Look look_ = Look::Rest;
  bool styling_ = false;
};

}  // namespace lumbrix
