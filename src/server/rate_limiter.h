#pragma once
// Per-address token buckets for writes. The addresses live only here, in
// memory, and a bucket that has refilled is forgotten.
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumbrix::server {

class RateLimiter {
public:
  // `perMinute` requests a minute with bursts of `burst`; 0 turns it off.
  RateLimiter(double perMinute, double burst);
  // True when allowed; otherwise *retryAfterSeconds says when one will be.
  bool Allow(const std::string& address, double nowSeconds, int* retryAfterSeconds);
  std::size_t Tracked() const;

private:
  struct Bucket {
    double tokens, updated;
  };
  double perSecond_, burst_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  double lastSweep_ = 0;
};

}  // namespace lumbrix::server
