#pragma once
// The routes: the JSON API under /api/v1, the program's upload and
// quick-compare endpoints, and the health check. Knows nothing of sockets.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/api_text.h"
#include "server/response_cache.h"
#include "server/store.h"

namespace lumbrix::server {

struct Request {
  std::string method, path;
  QueryParameters query;
  std::string body;
  std::string authorization, deleteKey, host, acceptEncoding;
  bool bodyTooLarge = false;
  // POST /hwbot/upload.php: the multipart field "file", and whether it came at all.
  std::string uploadFile;
  bool uploadSeen = false;
};

struct Response {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct ServiceOptions {
  std::string token;      // lab mode when not empty
  std::string publicUrl;  // "https://results.example.org"; else from the Host header
  std::size_t cacheBytes = 64 << 20;  // answers to repeated reads; 0: none kept
};

struct RecordCheck;
// A checked record as the store keeps it, under the hash of its deletion key.
NewResult NewResultOf(const RecordCheck& check, const std::string& deleteKeyHash);

class Service {
public:
  Service(Store& store, ServiceOptions options);
  Response Handle(const Request& request);

private:
  Response Route(const Request& r);
  // A read answered from the cache while the database is unchanged.
  Response Remembered(const Request& r);
  Response PostResult(const Request& r);
  Response GetResult(long long id);
  Response ListResults(const Request& r);
  Response DeleteResult(long long id, const Request& r);
  Response GetRank(const Request& r);
  Response Upload(const Request& r);
  Response Compare(const Request& r);
  bool Authorized(const Request& r) const;
  std::string BaseUrl(const Request& r) const;
  Store& store_;
  ServiceOptions options_;
  std::unique_ptr<ResponseCache> cache_;
};

}  // namespace lumbrix::server
