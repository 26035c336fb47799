/*
 * Sends a GET or a one-file multipart POST and blocks in Wait until it ends. MakeRequest fixes the
 * headers, the idle time-out, and manual redirect and cookie handling. Wait runs a local event
 * loop that collects the body under the size limit, reports progress and aborts at an overall
 * deadline, then maps the outcome to one HttpResult. Each request uses its own
 * QNetworkAccessManager with no proxy.
 */
#include "online/http_client.h"

#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace lumbrix {
namespace {

QNetworkRequest MakeRequest(const QUrl& url, const HttpOptions& options) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kBrowserUserAgent));
  request.setRawHeader("Accept", "text/html, */*");
  request.setTransferTimeout(options.timeoutMs);
  // With manual redirects, a 3xx reply ends the request, and Wait's status check turns it into an
  // error.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  return request;
}

HttpResult Wait(QNetworkReply* reply, const HttpOptions& options) {
  // Takes ownership so the reply is deleted on every return, while the manager that made it still
  // exists in the caller.
  std::unique_ptr<QNetworkReply> owner(reply);
  HttpResult result;
  bool tooLarge = false;
  bool deadline = false;
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    // Checked before reading, so the body never grows past replyLimit; the abort finishes the
    // reply and so ends the loop.
    if (reply->bytesAvailable() + result.body.size() > options.replyLimit) {
      tooLarge = true;
      reply->abort();
      return;
    }
    result.body += reply->readAll();
  });
  auto progress = [&](qint64, qint64) {
    if (options.onProgress) options.onProgress();
  };
  QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, progress);
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, progress);
  // The transfer time-out only notices silence; this ends a peer that drips.
  QTimer overall;
  overall.setSingleShot(true);
  QObject::connect(&overall, &QTimer::timeout, &loop, [&] {
    deadline = true;
    reply->abort();
  });
  // For example, the default 22000 ms idle time-out gives a 66000 ms cap on the whole request.
  overall.start(options.timeoutMs * 3);
  // A reply that has already finished would not emit finished again, so the loop is skipped for
  // it; user input is held back while waiting.
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // Bytes still buffered after the loop get the same size check as those read during it.
  if (!tooLarge && reply->bytesAvailable() > 0) {
    if (reply->bytesAvailable() + result.body.size() > options.replyLimit)
      tooLarge = true;
    else
      result.body += reply->readAll();
  }
  // The first cause found wins: size, then deadline, then network error, then HTTP status.
  if (tooLarge) {
    result.error = QStringLiteral("Reply too large");
  } else if (deadline) {
    result.error = QStringLiteral("Operation timed out");
  } else if (reply->error() != QNetworkReply::NoError) {
    result.error = reply->errorString();
  } else if (const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
             status < 200 || status > 299) {
    // Redirects are not followed: a 3xx body is no answer to the request.
    result.error = QStringLiteral("HTTP status %1").arg(status);
  } else {
    result.ok = true;
  }
  // A failed result never carries a partial body.
  if (!result.ok) result.body.clear();
  return result;
}

}  // namespace

HttpResult HttpGet(const QUrl& url, const HttpOptions& options) {
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  return Wait(manager.get(MakeRequest(url, options)), options);
}

HttpResult HttpPostFile(const QUrl& url, const QString& fieldFileName, const QString& localFile,
                        const HttpOptions& options) {
  // The multipart lives in owner and the file is its child, so both outlive the reply, which Wait
  // deletes first, and both are freed on every return.
  auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  std::unique_ptr<QHttpMultiPart> owner(multi);
  // The file stays open for as long as the body exists.
  auto* file = new QFile(localFile, multi);
  if (!file->open(QIODevice::ReadOnly)) {
    HttpResult r;
    r.error = file->errorString();
    return r;
  }
  QHttpPart part;
  QString name = fieldFileName;
  // A double quote would end the quoted filename early, so each one becomes '_'; a"b is sent as
  // a_b.
  name.replace(QLatin1Char('"'), QLatin1Char('_'));
  part.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name));
  part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("multipart/form-data"));
  part.setBodyDevice(file);
  multi->append(part);
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  return Wait(manager.post(MakeRequest(url, options), multi), options);
}

}  // namespace lumbrix
