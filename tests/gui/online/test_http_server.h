#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 in its own thread, for the online tests.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QThread>
#include <functional>
#include <optional>

namespace lumbrix::test {

struct HttpRequestRecord {
  QByteArray method, target;
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray body;
};

QByteArray HttpResponse(int status, const QByteArray& body);
// The first part's content and headers of a multipart/form-data body.
struct MultipartFile {
  QByteArray headers, content;
};
std::optional<MultipartFile> FirstPart(const HttpRequestRecord& request);

class TestHttpServer : public QThread {
public:
  // The handler returns the whole raw response, or nothing to stay silent.
  using Handler = std::function<std::optional<QByteArray>(const HttpRequestRecord&)>;
  explicit TestHttpServer(Handler handler);
  ~TestHttpServer() override;
  quint16 Port() const { return port_; }
  QList<HttpRequestRecord> Requests() const;

protected:
  void run() override;

private:
  Handler handler_;
  quint16 port_ = 0;
  mutable QMutex mutex_;
  QList<HttpRequestRecord> requests_;
  QMutex readyMutex_;
  bool ready_ = false;
};

}  // namespace lumbrix::test
