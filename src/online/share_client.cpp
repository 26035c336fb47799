/*
 * Runs one HTTP exchange at a time through Qt's network stack without blocking, and turns what
 * came back into a ShareReply. Send builds the request, starts an overall deadline and watches how
 * many bytes arrive. Done runs when the reply finishes, including after any abort, so Finished is
 * emitted once per Send. SendAndWait wraps one client in a local event loop for callers that must
 * block.
 */
#include "online/share_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace lumbrix {

namespace {

// A server's answer is a short JSON object; anything longer is no answer to keep.
constexpr qint64 kReplyLimit = 64 * 1024;

}  // namespace

ShareClient::ShareClient(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)), deadline_(new QTimer(this)) {
  // Requests go straight to the results server, never through a proxy set on the system or the
  // application.
  manager_->setProxy(QNetworkProxy::NoProxy);
  deadline_->setSingleShot(true);
  // Aborting makes the reply finish with OperationCanceledError, so Done still runs and still
  // emits Finished after this deadline fires.
  connect(deadline_, &QTimer::timeout, this, [this] {
    timedOut_ = true;
    if (reply_) reply_->abort();
  });
}

ShareClient::~ShareClient() {
  if (reply_) {
    // Disconnecting first keeps the abort's finished signal from reaching Done and emitting
    // Finished from an object being destroyed.
    reply_->disconnect(this);
    reply_->abort();
  }
}

void ShareClient::Send(const HttpExchange& exchange, int timeoutMs) {
  if (reply_) return;
  QNetworkRequest request{QUrl(QString::fromStdString(exchange.url))};
  for (const auto& [name, value] : exchange.headers)
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  // The transfer timeout counts only silence; the deadline below bounds the whole exchange at
  // twice that, so 20000 ms of silence allowed means 40000 ms overall.
  request.setTransferTimeout(timeoutMs);
  // A 3xx answer comes back as its own status for the judge instead of being followed, and cookies
  // are neither kept nor sent.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  timedOut_ = tooLarge_ = false;
  reply_ = manager_->sendCustomRequest(request, QByteArray::fromStdString(exchange.method),
                                       QByteArray::fromStdString(exchange.body));
  connect(reply_, &QNetworkReply::finished, this, &ShareClient::Done);
  connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
    // Past 64 KB (65536 bytes) the transfer stops at once; the reply_ check skips progress
    // reported after Done has cleared it.
    if (received > kReplyLimit && reply_) {
      tooLarge_ = true;
      reply_->abort();
    }
  });
  deadline_->start(timeoutMs * 2);
}

void ShareClient::Done() {
  deadline_->stop();
  QNetworkReply* reply = reply_;
  // reply_ is cleared before Finished is emitted, so Busy() is already false in handlers that want
  // to Send again.
  reply_ = nullptr;
  if (!reply) return;
  // deleteLater rather than delete, because the reply is still emitting its finished signal.
  reply->deleteLater();
  ShareReply out;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = reply->error();
  // A timed-out transfer reports as cancelled; a refused or closed one has no status at all.
  if (tooLarge_) {
    out.transportError = "its answer was longer than " + std::to_string(kReplyLimit / 1024) + " KB";
  } else if (status.isValid() && !timedOut_ && error != QNetworkReply::OperationCanceledError) {
    out.status = status.toInt();
    out.body = reply->read(kReplyLimit).toStdString();
    out.retryAfter = reply->rawHeader("Retry-After").toStdString();
  } else {
    out.timedOut = timedOut_ || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
    out.transportError = reply->errorString().toStdString();
  }
  emit Finished(out);
}

ShareReply SendAndWait(const HttpExchange& request, int timeoutMs) {
  ShareClient client;
  ShareReply result;
  QEventLoop loop;
  QObject::connect(&client, &ShareClient::Finished, &loop, [&](const ShareReply& reply) {
    result = reply;
    loop.quit();
  });
  client.Send(request, timeoutMs);
  // Without a request under way the loop is not entered and result keeps status 0.
  if (client.Busy()) loop.exec();
  return result;
}

}  // namespace lumbrix
