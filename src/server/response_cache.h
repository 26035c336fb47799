#pragma once
// Answers to read requests, kept with the database generation they were
// computed at: an answer is served again only while the generation is the
// same, so servers sharing one database never show each other stale lists.
// Bounded in bytes; the least recently used answer goes first.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumbrix::server {

struct Response;

class ResponseCache {
public:
  explicit ResponseCache(std::size_t maxBytes) : maxBytes_(maxBytes) {}
  // Nothing when the key is unknown or was kept at another generation.
  std::shared_ptr<const Response> Find(const std::string& key, long long generation);
  // Answers of another generation are forgotten; one larger than an eighth
  // of the bound is not kept.
  void Keep(const std::string& key, long long generation, std::shared_ptr<const Response> response);
  std::size_t Bytes() const;

private:
  struct Entry {
    std::string key;
    std::shared_ptr<const Response> response;
    std::size_t bytes;
  };
  void ForgetAllUnless(long long generation);  // under lock_
  std::size_t maxBytes_;
  mutable std::mutex lock_;
  long long generation_ = -1;
  std::size_t bytes_ = 0;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> entries_;
};

}  // namespace lumbrix::server
