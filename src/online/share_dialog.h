#pragma once
// "Share result": the record exactly as it will be sent and the server it
// goes to; Send posts it without blocking the window, then the dialog shows
// the rank and a link to the result's page, which opens in the browser.
#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>

#include "online/result_share.h"
#include "qtsupport/url_opener.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lumbrix {

class ShareClient;

class ShareDialog final : public QDialog {
  Q_OBJECT

public:
  explicit ShareDialog(QWidget* parent = nullptr, UrlOpener opener = {});
  // A new record to offer, and its history id to name in Shared; `choice`
  // without a target shows its problem and sends nothing.
  void Offer(std::string recordJson, std::optional<std::int64_t> historyId, const TargetChoice& choice,
             std::string settingsFile);

  QPushButton* SendButton() const { return send_; }
  QLabel* StatusLabel() const { return status_; }
  QLabel* LinkLabel() const { return link_; }
  const std::optional<ShareOutcome>& Outcome() const { return outcome_; }

signals:
  // Once per share the server took: for the history (historyId 0: the record is not kept there).
  void Shared(const lumbrix::ShareOutcome& outcome, const std::string& server, qint64 historyId);

private:
  void Send();
  void Answered(const ShareReply& reply);

  UrlOpener opener_;
  ShareClient* client_;
  QLabel* server_;
  QPlainTextEdit* record_;
  QPushButton* send_;
  QLabel* status_;
  QLabel* link_;
  std::string body_, settingsFile_;
  std::optional<std::int64_t> historyId_;
  std::optional<ShareTarget> target_;
  std::optional<ShareOutcome> outcome_;
};

}  // namespace lumbrix
