/*
 * Keeps one token bucket per address. Each bucket holds up to burst tokens, refills at perMinute /
 * 60 a second, and each allowed request spends one token. At most once a minute, a sweep drops
 * buckets that would be full by now, since a new bucket starts full anyway.
 */
#include "server/rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace lumbrix::server {

// A burst below 1 is raised to 1, so a full bucket always lets one request through.
RateLimiter::RateLimiter(double perMinute, double burst) : perSecond_(perMinute / 60.0), burst_(std::max(1.0, burst)) {}

bool RateLimiter::Allow(const std::string& address, double now, int* retryAfterSeconds) {
  if (perSecond_ <= 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (now - lastSweep_ > 60) {
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = it->second.tokens + (now - it->second.updated) * perSecond_ >= burst_ ? buckets_.erase(it) : std::next(it);
    lastSweep_ = now;
  }
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
  Bucket& b = it->second;
  b.tokens = std::min(burst_, b.tokens + std::max(0.0, now - b.updated) * perSecond_);
  b.updated = now;
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return true;
  }
  *retryAfterSeconds = std::max(1, static_cast<int>(std::ceil((1.0 - b.tokens) / perSecond_)));
  return false;
}

std::size_t RateLimiter::Tracked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buckets_.size();
}

}  // namespace lumbrix::server
