#pragma once
// libmicrohttpd around the service: a pool of threads, bounded connections,
// bodies, headers and time, a per-address rate limit for writes, and one
// access-log line per request (never the client's address).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "server/rate_limiter.h"
#include "server/service.h"

struct MHD_Daemon;

namespace lumbrix::server {

struct DaemonOptions {
  std::string address = "127.0.0.1";
  int port = 8080;  // 0: any free port
  int threads = 8;
  int connections = 512;
  int connectionsPerAddress = 64;
  int idleTimeoutSeconds = 10;
  // Open (or the previous answer sent) to answer sent: libmicrohttpd's own
  // time-out is for silence only, so a byte a second would hold a connection.
  int requestTimeoutSeconds = 30;
  double writesPerMinute = 120;    // per address; 0 turns the limit off
  double writeBurst = 30;
};

class HttpDaemon {
public:
  HttpDaemon(Service& service, DaemonOptions options);
  ~HttpDaemon();
  // Throws std::runtime_error when the address cannot be bound.
  void Start();
  int Port() const;
  // Stops taking connections, lets those in flight finish (at most `seconds`), stops.
  void Drain(int seconds);

  // Internal, for the C callbacks.
  struct Open {
    int fd;
    double since;
  };
  Service& service_;
  DaemonOptions options_;
  RateLimiter limiter_;
  std::mutex openLock_;
  std::set<Open*> open_;  // under openLock_; an entry's socket stays open while it is here

private:
  void CutSlow();
  void StopWatch();
  MHD_Daemon* daemon_ = nullptr;
  std::thread watch_;
  std::mutex watchLock_;
  std::condition_variable watchWake_;
  bool watchStop_ = false;
};

}  // namespace lumbrix::server
