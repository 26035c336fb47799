/*
 * Shows the record and the server it will go to, posts it with ShareClient when Send is clicked,
 * and shows how the server answered. Offer must come first: it sets the record, target and
 * settings file that Send and Answered read. While a request is under way, Offer and Send are both
 * ignored, so an answer always belongs to the record on screen. Only an answer that
 * JudgeShareReply counts as shared shows the link and emits Shared; any other verdict re-enables
 * Send.
 */
#include "online/share_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "online/share_client.h"

namespace lumbrix {

namespace {

// The length is passed explicitly, so the conversion takes every byte of the string.
QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

ShareDialog::ShareDialog(QWidget* parent, UrlOpener opener)
    : QDialog(parent), opener_(std::move(opener)), client_(new ShareClient(this)) {
  setObjectName(QStringLiteral("ShareResult"));
  setWindowTitle(QStringLiteral("Share result"));
  auto* layout = new QVBoxLayout(this);
  server_ = new QLabel(this);
  server_->setObjectName(QStringLiteral("server"));
  server_->setWordWrap(true);
  // Server addresses and server messages show as plain text, so nothing in them is read as markup.
  server_->setTextFormat(Qt::PlainText);
  layout->addWidget(server_);
  record_ = new QPlainTextEdit(this);
  record_->setObjectName(QStringLiteral("record"));
  record_->setReadOnly(true);
  record_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  record_->setMinimumSize(460, 280);
  layout->addWidget(record_, 1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(status_);
  link_ = new QLabel(this);
  link_->setObjectName(QStringLiteral("link"));
  // This label takes markup only for the link, and Answered HTML-escapes the page address before
  // inserting it.
  link_->setTextFormat(Qt::RichText);
  link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  link_->hide();
  layout->addWidget(link_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  send_ = buttons->addButton(QStringLiteral("&Send"), QDialogButtonBox::AcceptRole);
  send_->setObjectName(QStringLiteral("send"));
  layout->addWidget(buttons);
  // Send keeps the dialog open (accepted() is left unconnected): the answer is shown in it.
  connect(send_, &QPushButton::clicked, this, &ShareDialog::Send);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(client_, &ShareClient::Finished, this, &ShareDialog::Answered);
  connect(link_, &QLabel::linkActivated, this, [this](const QString& url) {
    // When no browser takes the address, the failure callback writes the address into the status
    // line.
    opener_.Open(url.toStdString(), [this, url] { status_->setText(QStringLiteral("No browser took %1").arg(url)); });
  });
}

void ShareDialog::Offer(std::string recordJson, std::optional<std::int64_t> historyId, const TargetChoice& choice,
                        std::string settingsFile) {
  if (client_->Busy()) return;  // the answer still to come belongs to the record shown
  body_ = std::move(recordJson);
  historyId_ = historyId;
  settingsFile_ = std::move(settingsFile);
  target_ = choice.target;
  // Dropping the old outcome keeps Outcome() from reporting the previous record's share.
  outcome_.reset();
  record_->setPlainText(Q(body_));
  link_->clear();
  link_->hide();
  if (target_) {
    // ShareRequest is called with an empty body only for its URL; the token itself is never shown,
    // only whether one goes with the request.
    server_->setText(QStringLiteral("This record goes to %1%2:")
                         .arg(Q(ShareRequest(*target_, {}).url), target_->token.empty() ? QString()
                                                                                          : QStringLiteral(" (with the token)")));
    status_->clear();
  } else {
    server_->setText(QStringLiteral("This record would be sent:"));
    status_->setText(Q(choice.problem));
  }
  // Without a target the problem line stays in the status and Send stays disabled.
  send_->setEnabled(target_.has_value());
}

void ShareDialog::Send() {
  if (!target_ || client_->Busy()) return;
  // Send stays disabled until Answered, which turns it back on only when the share did not happen.
  send_->setEnabled(false);
  status_->setText(QStringLiteral("Sending…"));
  client_->Send(ShareRequest(*target_, body_));
}

void ShareDialog::Answered(const ShareReply& reply) {
  // target_ is set here: Answered follows only a Send, which needs a target, and Offer cannot
  // replace it while the client is busy.
  const ShareOutcome outcome = JudgeShareReply(reply, *target_, settingsFile_);
  outcome_ = outcome;
  if (!outcome.Shared()) {
    status_->setText(Q(outcome.message));
    send_->setEnabled(true);  // a refused or failed share may be tried again
    return;
  }
  // Stored means the server kept it now; AlreadyStored means it held the same record before, under
  // the id shown.
  QString text = outcome.verdict == ShareVerdict::Stored ? QStringLiteral("Shared as result %1.").arg(outcome.id)
                                                          : QStringLiteral("Shared before as result %1.").arg(outcome.id);
  if (!outcome.rank.empty()) text += QStringLiteral("\nRank: ") + Q(outcome.rank);
  status_->setText(text);
  const QString page = Q(outcome.pageUrl);
  link_->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(page.toHtmlEscaped(), page.toHtmlEscaped()));
  link_->show();
  // A record without a history id is reported with 0.
  emit Shared(outcome, target_->base, historyId_.value_or(0));
}

}  // namespace lumbrix
