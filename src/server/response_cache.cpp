/*
 * Keeps answers in a list ordered by last use, with a hash map from key to list node for lookup;
 * every public method holds the mutex. Find moves a hit to the front, Keep replaces any entry with
 * the same key and evicts from the back until the byte bound holds, and any change of generation
 * empties everything first.
 */
#include "server/response_cache.h"

#include "server/service.h"

namespace lumbrix::server {

void ResponseCache::ForgetAllUnless(long long generation) {
  if (generation == generation_) return;
  // Every kept answer is of the old generation: none can be served again.
  entries_.clear();
  order_.clear();
  bytes_ = 0;
  generation_ = generation;
}

std::shared_ptr<const Response> ResponseCache::Find(const std::string& key, long long generation) {
  std::lock_guard hold(lock_);
  if (generation != generation_) return nullptr;
  const auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // splice relinks the node without invalidating it, so the iterator stored in entries_ stays
  // valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->response;
}

void ResponseCache::Keep(const std::string& key, long long generation, std::shared_ptr<const Response> response) {
  // An estimate: 256 for overhead, the key twice (list entry and map key). A 40-byte key with a
  // 10000-byte body and 16-byte type counts 10352.
  std::size_t bytes = 256 + 2 * key.size() + response->body.size() + response->contentType.size();
  for (const auto& [name, value] : response->headers) bytes += name.size() + value.size() + 64;
  if (bytes > maxBytes_ / 8) return;
  std::lock_guard hold(lock_);
  // The newest answer decides: a database put back from a backup counts lower.
  ForgetAllUnless(generation);
  if (const auto it = entries_.find(key); it != entries_.end()) {
    bytes_ -= it->second->bytes;
    order_.erase(it->second);
    entries_.erase(it);
  }
  order_.push_front({key, std::move(response), bytes});
  entries_[key] = order_.begin();
  bytes_ += bytes;
  // The new entry never goes here: it is at most an eighth of the bound, so it fits once the older
  // ones are gone.
  while (bytes_ > maxBytes_ && !order_.empty()) {
    bytes_ -= order_.back().bytes;
    entries_.erase(order_.back().key);
    order_.pop_back();
  }
}

std::size_t ResponseCache::Bytes() const {
  std::lock_guard hold(lock_);
  return bytes_;
}

}  // namespace lumbrix::server
