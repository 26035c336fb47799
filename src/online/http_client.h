#pragma once
// Requests that the caller waits for in a local event loop, so windows keep
// painting. Every request ends: a transfer time-out stops a silent peer, an
// overall deadline a dripping one, and a reply larger than the limit is cut off.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace lumbrix {

struct HttpOptions {
  int timeoutMs = 22000;            // no data for this long ends the transfer
  qsizetype replyLimit = 64 * 1024;
  std::function<void()> onProgress;  // each transfer event
};

struct HttpResult {
  bool ok = false;
  QByteArray body;
  QString error;  // set when !ok
};

inline constexpr const char* kBrowserUserAgent = "Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)";

HttpResult HttpGet(const QUrl& url, const HttpOptions& options);
// multipart/form-data with one part: field "file", the given file name and the
// file's bytes.
HttpResult HttpPostFile(const QUrl& url, const QString& fieldFileName, const QString& localFile,
                        const HttpOptions& options);

}  // namespace lumbrix
