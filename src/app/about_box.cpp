/*
 * Builds the About dialog with pixel geometry laid out for a 96 DPI screen; FormCreate then fills
 * in the texts, scales the layout to the screen's logical DPI and sets the icon. The first show
 * centres the box over its owner's window. ShowAboutBox runs the box modally and destroys it when
 * exec returns.
 */
#include "app/about_box.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <memory>

#include "qtsupport/qt_text.h"

namespace lumbrix {

namespace {

// The client size in pixels at kDesignDpi; every child's geometry is laid out against these two
// values before any scaling.
constexpr int kClientWidth = 247;
constexpr int kClientHeight = 111;
constexpr int kDesignDpi = 96;

}  // namespace

TAbout::TAbout(QWidget* mainWindow, const AboutTexts& texts, const SiteSettings& site, const UrlOpener& open)
    : QDialog(mainWindow, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("About"));
  setWindowTitle(QStringLiteral("About ..."));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  setSizeGripEnabled(false);

  // Each child is parented to the dialog, so Qt deletes them together with it.
  Image = new QLabel(this);
  Image->setObjectName(QStringLiteral("Image"));
  Image->setGeometry(4, 2, 75, 75);
  Image->setAlignment(Qt::AlignCenter);

  QFont bold = font();
  bold.setBold(true);
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(bold);
  Label1->setGeometry(84, 18, kClientWidth - 88, 16);
  Label3 = new QLabel(this);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setFont(bold);
  Label3->setGeometry(84, 36, kClientWidth - 88, 16);

  // The form's own caption; FormCreate always replaces it.
  acURLLabel2 = new UrlLabel("Notice: This Software uses portions of CPUZ", site.noticeUrl, false, this);
  acURLLabel2->setObjectName(QStringLiteral("acURLLabel2"));
  acURLLabel2->setOpener(open);
  acURLLabel2->setAlignment(Qt::AlignCenter);
  acURLLabel2->setGeometry(0, 62, kClientWidth, 16);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(0, kClientHeight - 31, kClientWidth, 2);

  ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setGeometry(8, kClientHeight - 28, 75, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &TAbout::okClick);

  // The caption is the bare host, and the target is the host's Website page URL.
  acURLLabel1 = new UrlLabel(site.siteHost, HelpPageUrl(HelpPage::Website, site.siteHost), true, this);
  acURLLabel1->setObjectName(QStringLiteral("acURLLabel1"));
  acURLLabel1->setOpener(open);
  acURLLabel1->setAlignment(Qt::AlignCenter);
  acURLLabel1->setGeometry(88, kClientHeight - 23, kClientWidth - 92, 16);

  // Fixed at design size first; FormCreate replaces it only when the screen needs scaling.
  setFixedSize(kClientWidth, kClientHeight);
  FormCreate(texts, mainWindow);
}

void TAbout::FormCreate(const AboutTexts& texts, QWidget* mainWindow) {
  // Names the tool this build really embeds.
  acURLLabel2->setText(ToQString(texts.appTitle + " uses portions of " + kEmbeddedToolName));

  // Uses the main window's screen when it has one and otherwise the primary screen; with no screen
  // at all the scale stays 1.
  QScreen* screen = mainWindow && mainWindow->screen() ? mainWindow->screen() : QGuiApplication::primaryScreen();
  // For example, 144 DPI gives 1.5, and the box becomes qRound(370.5) by qRound(166.5), that is
  // 371 by 167.
  const double scale = screen ? screen->logicalDotsPerInch() / kDesignDpi : 1.0;
  // The 1% band leaves screens that are close to 96 DPI at their exact design pixels.
  if (scale > 1.01 || scale < 0.99) {
    // Only direct children are moved; every widget here is a direct child, so this covers the
    // whole layout.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      const QRect g = child->geometry();
      child->setGeometry(qRound(g.x() * scale), qRound(g.y() * scale), qRound(g.width() * scale),
                         qRound(g.height() * scale));
    }
    setFixedSize(qRound(kClientWidth * scale), qRound(kClientHeight * scale));
  }

  const QIcon icon = QApplication::windowIcon();
  // A 32-pixel icon centred in the 75-pixel Image label; with no application icon the label stays
  // empty.
  if (!icon.isNull()) Image->setPixmap(icon.pixmap(32, 32));

  Label1->setText(ToQString(texts.appTitle + " " + texts.versionText));
  Label3->setText(ToQString(texts.thirdPanel));
}

void TAbout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // centred_ makes only the first show move the box; without a parent, Qt's own placement is left
  // alone.
  if (!parentWidget() || centred_) return;
  centred_ = true;
  const QRect owner = parentWidget()->window()->frameGeometry();
  const QSize outer = frameGeometry().size();
  // Frame sizes include the title bar, so the whole window is centred rather than just its client
  // area.
  move(owner.center() - QPoint(outer.width() / 2, outer.height() / 2));
}

void TAbout::okClick() { close(); }

void ShowAboutBox(QWidget* mainWindow, const AboutTexts& texts, const SiteSettings& site, const UrlOpener& open) {
  // The unique_ptr deletes the box as soon as the modal loop returns.
  auto box = std::make_unique<TAbout>(mainWindow, texts, site, open);
  box->exec();
}

}  // namespace lumbrix
