#pragma once
// Sends a share request without blocking: Finished comes once per Send, also
// when the server never answers (a transfer time-out for silence, an overall
// deadline for a server that drips). Redirects are not followed.
#include <QObject>

#include "online/result_share.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace lumbrix {

class ShareClient final : public QObject {
  Q_OBJECT

public:
  explicit ShareClient(QObject* parent = nullptr);
  ~ShareClient() override;
  // One request at a time: a second Send while one is under way is ignored.
  void Send(const HttpExchange& request, int timeoutMs = kShareTimeoutMs);
  bool Busy() const { return reply_ != nullptr; }

signals:
  void Finished(const lumbrix::ShareReply& reply);

private:
  void Done();
  QNetworkAccessManager* manager_;
  QNetworkReply* reply_ = nullptr;  // the request under way
  QTimer* deadline_;
  bool timedOut_ = false;
  bool tooLarge_ = false;
};

// Sends and waits in a local event loop: for the command line.
ShareReply SendAndWait(const HttpExchange& request, int timeoutMs = kShareTimeoutMs);

}  // namespace lumbrix
