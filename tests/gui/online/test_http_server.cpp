/*
 * Implements the test server. The constructor starts the thread and waits until run() has bound a
 * localhost port. Each connection's bytes are buffered until the header block and its
 * Content-Length body have arrived. The request is then parsed, appended under mutex_ and passed
 * to the handler, whose response is written before the socket is closed; an empty optional leaves
 * the client waiting. Requests() copies the list under the same mutex, so the test thread can read
 * it while the server thread appends.
 */
#include "test_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace lumbrix::test {

// Any status other than 200 gets the reason Error, and 3xx statuses also get a Location header.
QByteArray HttpResponse(int status, const QByteArray& body) {
  QByteArray reason = status == 200 ? "OK" : "Error";
  const QByteArray location = status >= 300 && status < 400 ? "\r\nLocation: /moved" : "";
  return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + location +
         "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Takes the text after boundary=, drops surrounding quotes, and returns the headers and content of
// the first part. e.g. boundary=abc starts after "--abc\r\n" and ends before "\r\n--abc"; any
// missing piece gives nullopt.
std::optional<MultipartFile> FirstPart(const HttpRequestRecord& request) {
  QByteArray type = request.headers.value("content-type");
  int at = type.indexOf("boundary=");
  if (at < 0) return std::nullopt;
  QByteArray boundary = type.mid(at + 9);
  if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
  const QByteArray open = "--" + boundary + "\r\n";
  int start = request.body.indexOf(open);
  if (start < 0) return std::nullopt;
  start += open.size();
  int headersEnd = request.body.indexOf("\r\n\r\n", start);
  int end = request.body.indexOf("\r\n--" + boundary, headersEnd);
  if (headersEnd < 0 || end < 0) return std::nullopt;
  return MultipartFile{request.body.mid(start, headersEnd - start),
                       request.body.mid(headersEnd + 4, end - headersEnd - 4)};
}

// Spins until run() has set port_, so Port() is valid once the constructor returns.
TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
  start();
  for (;;) {
    {
      QMutexLocker lock(&readyMutex_);
      if (ready_) break;
    }
    QThread::msleep(5);
  }
}

// Stops the event loop and joins the thread before handler_ and requests_ are destroyed.
TestHttpServer::~TestHttpServer() {
  quit();
  wait();
}

QList<HttpRequestRecord> TestHttpServer::Requests() const {
  QMutexLocker lock(&mutex_);
  return requests_;
}

void TestHttpServer::run() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  port_ = server.serverPort();
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      // Shared by the readyRead lambda so a request split across reads accumulates.
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        int headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        HttpRequestRecord request;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
          int colon = lines[i].indexOf(':');
          if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A request without Content-Length is taken to have no body; a partial body waits for the
        // next read.
        const int length = request.headers.value("content-length", "0").toInt();
        if (buffer->size() < headerEnd + 4 + length) return;
        request.body = buffer->mid(headerEnd + 4, length);
        // Cleared so a further request on the same connection is parsed from scratch.
        buffer->clear();
        {
          QMutexLocker lock(&mutex_);
          requests_.append(request);
        }
        // The handler runs on the server thread, after the request is already recorded.
        if (auto response = handler_(request)) {
          socket->write(*response);
          socket->disconnectFromHost();
        }
      });
    }
  });
  {
    QMutexLocker lock(&readyMutex_);
    ready_ = true;
  }
  // Serves connections until quit() from the destructor ends the loop.
  exec();
}

}  // namespace lumbrix::test
