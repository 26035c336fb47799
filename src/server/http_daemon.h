#pragma once
// libmicrohttpd around the service: a pool of threads, bounded connections,
// bodies, headers and time, a per-address rate limit for writes, and one
// access-log line per request (never the client's address).
#include <memory>
#include <string>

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
  int requestTimeoutSeconds = 30;  // first byte to last byte of one request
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
  Service& service_;
  DaemonOptions options_;
  RateLimiter limiter_;

private:
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace lumbrix::server
