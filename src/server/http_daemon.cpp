/*
 * Serves the Service over HTTP with libmicrohttpd. Each request gets an Exchange, built on the
 * first Access call, filled with body chunks on later calls, and answered when no more body comes.
 * Refusals decided early are held until the body has been drained. Submissions suspend their
 * connection until the writer commits. Notify and Completed keep a set of open sockets with a
 * start time, and a watch thread shuts any socket that stays past the request timeout. Start must
 * precede Port and Drain, and Drain or the destructor stops the watch before the daemon.
 */
#include "server/http_daemon.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "online/result_package.h"
#include "server/record_check.h"

namespace lumbrix::server {
namespace {

// Seconds on the steady clock: only differences are used, for timeouts and the logged duration.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Per-request state, created in Access, stored in the connection's request slot, and freed in
// Completed.
struct Exchange {
  HttpDaemon* daemon = nullptr;
  double started = 0;
  Request request;
  MHD_PostProcessor* post = nullptr;
  // Byte cap for the raw body, or for the "file" field of an upload.
  std::size_t limit = 0;
  // Status and size of the answer sent, for the log line.
  int status = 0;
  std::size_t bytes = 0;
  bool answered = false;
  // A refusal decided before the body came: sent once the body has been read
  // (and dropped), since many clients read no answer before they finished sending.
  std::optional<Response> early;
  // A submission waiting for its commit, its connection suspended meanwhile.
  std::unique_ptr<PendingPost> pending;
};

// Receives the query arguments. After 32 distinct names, further ones are dropped, and a
// value-less argument becomes "".
MHD_Result Header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* query = static_cast<QueryParameters*>(cls);
  if (key && query->size() < 32) (*query)[key] = value ? value : "";
  return MHD_YES;
}

MHD_Result PostField(void* cls, MHD_ValueKind, const char* key, const char* filename, const char*, const char*,
                     const char* data, uint64_t, size_t size) {
  auto* e = static_cast<Exchange*>(cls);
  // Other form fields are ignored. Past the limit, the data is not kept, but MHD_YES lets the rest
  // of the body stream through.
  if (!key || std::strcmp(key, "file") != 0) return MHD_YES;
  e->request.uploadSeen = true;
  if (e->request.uploadFile.size() + size > e->limit) {
    e->request.bodyTooLarge = true;
    return MHD_YES;
  }
  e->request.uploadFile.append(data, size);
  return MHD_YES;
}

MHD_Result Send(MHD_Connection* c, Exchange* e, const Response& r) {
  MHD_Response* response =
      MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", r.contentType.c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Cache-Control", "no-store");
  for (const auto& [k, v] : r.headers) MHD_add_response_header(response, k.c_str(), v.c_str());
  // A body that was too large is not read further, so the connection cannot be reused.
  if (e->request.bodyTooLarge) MHD_add_response_header(response, "Connection", "close");
  const MHD_Result result = MHD_queue_response(c, static_cast<unsigned>(r.status), response);
  MHD_destroy_response(response);
  e->status = r.status;
  e->bytes = r.body.size();
  e->answered = true;
  return result;
}

std::string ClientAddress(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  // An empty string means the address is unknown; it is still passed to the limiter as a key.
  if (!info || !info->client_addr) return "";
  char text[INET6_ADDRSTRLEN] = "";
  if (info->client_addr->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
  else if (info->client_addr->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text, sizeof text);
  return text;
}

// libmicrohttpd calls this at least twice per request: first with *state null, once per body
// chunk, and a last time with *uploadSize 0.
MHD_Result Access(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                  const char* upload, size_t* uploadSize, void** state) {
  auto* daemon = static_cast<HttpDaemon*>(cls);
  auto* e = static_cast<Exchange*>(*state);
  if (!e) {
    e = new Exchange;
    *state = e;
    e->daemon = daemon;
    e->started = Now();
    e->request.method = method;
    e->request.path = url;
    MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, Header, &e->request.query);
    auto header = [&](const char* name) {
      const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
      return std::string(v ? v : "");
    };
    e->request.authorization = header("Authorization");
    e->request.deleteKey = header("X-Delete-Key");
    e->request.host = header("Host");
    e->request.acceptEncoding = header("Accept-Encoding");
    // Only the upload path gets the package limit and the multipart processor; every other path is
    // capped at kRecordMaxBytes.
    const bool upload = e->request.path == "/hwbot/upload.php";
    // The multipart framing around a package is a few hundred bytes.
    e->limit = upload ? static_cast<std::size_t>(kPackageMaxSize) : kRecordMaxBytes;
    const bool write = e->request.method == "POST" || e->request.method == "DELETE";
    if (write) {
      int retry = 1;
      // Only POST and DELETE count against the per-address write budget; retry receives the wait
      // in seconds for Retry-After.
      if (!daemon->limiter_.Allow(ClientAddress(c), Now(), &retry)) {
        Response r = upload ? Response{429, "text/plain", "refused: too many uploads, wait a little", {}}
                            : Response{429, "application/json", ErrorJson("too many requests"), {}};
        r.headers.emplace_back("Retry-After", std::to_string(retry));
        e->early = r;
        return MHD_YES;
      }
    }
    const std::string length = header("Content-Length");
    // A Content-Length that is not plain digits, or longer than 12 characters, counts as too
    // large.
    const bool digits = !length.empty() && length.size() <= 12 && length.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long long stated = digits ? std::stoull(length) : 0;
    // Uploads get 4096 bytes of slack for the multipart framing. With limit L, a stated length
    // above L(+slack) is refused after its body is drained, and one above 4L, or a non-numeric
    // one, is refused at once.
    if (!length.empty() && (!digits || stated > e->limit + (upload ? 4096 : 0))) {
      e->request.bodyTooLarge = true;
      // The service's answer for a request marked too large is kept and sent once the body has
      // been read.
      e->early = daemon->service_.Handle(e->request);
      // Far too large: answered at once and the connection closed, nothing more read.
      if (!digits || stated > 4 * e->limit) return Send(c, e, *e->early);
      return MHD_YES;
    }
    if (upload && write) {
      e->post = MHD_create_post_processor(c, 16 * 1024, PostField, e);
      // Creating the processor fails when the request is not a form encoding the library can
      // parse.
      if (!e->post) return Send(c, e, {400, "text/plain", "refused: send the package as multipart/form-data", {}});
    }
    return MHD_YES;
  }
  if (e->answered) {  // refused early: the rest of the body is read and dropped
    *uploadSize = 0;
    return MHD_YES;
  }
  // A resumed submission lands here after its commit, and is answered from FinishPost.
  if (e->pending) return Send(c, e, daemon->service_.FinishPost(*e->pending));  // resumed: committed
  // MHD_NO closes the connection; this checks only while calls keep coming, and the watch thread
  // covers stalled sockets.
  if (Now() - e->started > daemon->options_.requestTimeoutSeconds) return MHD_NO;
  if (*uploadSize > 0) {
    if (e->early) {
      // dropped
    } else if (e->post) {
      // Any failure of the processor is treated as an oversized body.
      if (MHD_post_process(e->post, upload, *uploadSize) != MHD_YES) e->request.bodyTooLarge = true;
    } else if (e->request.body.size() + *uploadSize > e->limit) {
      e->request.bodyTooLarge = true;
    } else {
      e->request.body.append(upload, *uploadSize);
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  // Reached once the body is complete. Requests that are not posts, and early refusals, are
  // answered right away.
  if (!e->early && Service::IsPost(e->request)) {
    // The thread goes on serving others while the writer commits; the
    // connection is resumed, and answered above, once the result is stored.
    Response refusal;
    e->pending = daemon->service_.BeginPost(e->request, &refusal);
    if (!e->pending) return Send(c, e, refusal);
    // The connection is suspended before the post is queued, since the resume callback may run as
    // soon as the commit ends.
    MHD_suspend_connection(c);
    daemon->service_.QueuePost(*e->pending, [c] { MHD_resume_connection(c); });
    return MHD_YES;
  }
  return Send(c, e, e->early ? *e->early : daemon->service_.Handle(e->request));
}

// Every connection is known from its start, before any header has come, so the
// watch can cut one that never finishes its request.
void Notify(void* cls, MHD_Connection* c, void** socketState, MHD_ConnectionNotificationCode code) {
  auto* daemon = static_cast<HttpDaemon*>(cls);
  // openLock_ guards open_, which CutSlow walks on its own thread.
  std::lock_guard lock(daemon->openLock_);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    // Without a descriptor, the connection is not tracked, and the watch never cuts it.
    if (!info) return;
    auto* open = new HttpDaemon::Open{info->connect_fd, Now()};
    daemon->open_.insert(open);
    *socketState = open;
  } else if (auto* open = static_cast<HttpDaemon::Open*>(*socketState)) {
    // Called before libmicrohttpd closes the socket.
    daemon->open_.erase(open);
    delete open;
    *socketState = nullptr;
  }
}

void Completed(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode code) {
  auto* daemon = static_cast<HttpDaemon*>(cls);
  // The socket context is the Open set up in Notify, if there is one.
  if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
    // A kept-alive connection's next request has its own time.
    std::lock_guard lock(daemon->openLock_);
    if (auto* open = static_cast<HttpDaemon::Open*>(info->socket_context)) open->since = Now();
  }
  auto* e = static_cast<Exchange*>(*state);
  // There is no Exchange when the request ended before Access ran.
  if (!e) return;
  if (e->post) MHD_destroy_post_processor(e->post);
  const double ms = (Now() - e->started) * 1000.0;
  // The path only: query values and client addresses stay out of the log.
  std::fprintf(stderr, "%s %s %s %zu %.1fms\n", e->request.method.c_str(), e->request.path.substr(0, 200).c_str(),
               e->answered ? std::to_string(e->status).c_str() : (code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ? "timeout" : "dropped"),
               e->bytes, ms);
  delete e;
  *state = nullptr;
}

}  // namespace

HttpDaemon::HttpDaemon(Service& service, DaemonOptions options)
    : service_(service), options_(options), limiter_(options.writesPerMinute, options.writeBurst) {}

HttpDaemon::~HttpDaemon() {
  StopWatch();
  if (daemon_) MHD_stop_daemon(daemon_);
}

// Runs on the watch thread. Every 250 ms it shuts sockets open longer than the request timeout.
// For example, with a 30 s limit, a socket opened at t=0 is cut at about t=30.25 and its time
// reset, so it is cut again only after another 30 s.
void HttpDaemon::CutSlow() {
  const double limit = options_.requestTimeoutSeconds;
  std::unique_lock wait(watchLock_);
  std::vector<double> cut;
  // The predicate returns true once watchStop_ is set, which ends the loop; otherwise it times out
  // and a round runs.
  while (!watchWake_.wait_for(wait, std::chrono::milliseconds(250), [this] { return watchStop_; })) {
    cut.clear();
    {
      std::lock_guard lock(openLock_);
      const double now = Now();
      for (Open* open : open_)
        if (now - open->since > limit) {
          // Shut, not closed: libmicrohttpd sees the end, then closes and
          // forgets the connection itself, so the number is never reused under it.
          shutdown(open->fd, SHUT_RDWR);
          cut.push_back(now - open->since);
          open->since = now;  // cut once, not every round until it is gone
        }
    }
    // Logged outside the lock: a slow log must not hold up the connections.
    for (double seconds : cut) std::fprintf(stderr, "- - cut 0 %.1fms\n", seconds * 1000.0);
  }
}

void HttpDaemon::StopWatch() {
  // Not joinable when Start never ran or the watch has already stopped, so Drain followed by the
  // destructor is harmless.
  if (!watch_.joinable()) return;
  {
    std::lock_guard lock(watchLock_);
    // The flag is set under the lock, so the waiting thread cannot miss it between its check and
    // its sleep.
    watchStop_ = true;
  }
  watchWake_.notify_all();
  watch_.join();
}

void HttpDaemon::Start() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options_.port));
  // Only IPv4 literals are accepted; a host name is refused.
  if (inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + options_.address);
  daemon_ = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, 0,
      nullptr, nullptr, &Access, this, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_THREAD_POOL_SIZE,
      static_cast<unsigned>(options_.threads), MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(options_.connections),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(options_.connectionsPerAddress),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options_.idleTimeoutSeconds),
      // Request line and headers must fit this, with the buffers of one connection.
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024), MHD_OPTION_NOTIFY_COMPLETED, &Completed,
      this, MHD_OPTION_NOTIFY_CONNECTION, &Notify, this, MHD_OPTION_END);
  if (!daemon_)
    throw std::runtime_error("cannot listen on " + options_.address + ":" + std::to_string(options_.port));
  // The watch starts only after the daemon is listening, so a failed start leaves no thread to
  // join.
  watch_ = std::thread([this] { CutSlow(); });
}

int HttpDaemon::Port() const {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  // Asks the daemon, so a port of 0 in the options reports the port actually bound.
  return info ? info->port : options_.port;
}

void HttpDaemon::Drain(int seconds) {
  if (!daemon_) return;
  // Quiescing stops new connections, and the returned listening socket is closed by the caller.
  const MHD_socket listener = MHD_quiesce_daemon(daemon_);
  if (listener != MHD_INVALID_SOCKET) close(listener);
  const double deadline = Now() + seconds;
  // Polls every 50 ms until the open connections reach zero or the deadline passes; anything still
  // open is ended by MHD_stop_daemon.
  while (Now() < deadline) {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    if (!info || info->num_connections == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  StopWatch();
  MHD_stop_daemon(daemon_);
  // Cleared so that the destructor does not stop the daemon a second time.
  daemon_ = nullptr;
}

}  // namespace lumbrix::server
