#pragma once
// The pages a browser asks for: the leaderboard, one result, one GPU, two
// results side by side, the stylesheet, and a page for anything not found.
#include <optional>
#include <string>

#include "server/service.h"
#include "server/store.h"

namespace lumbrix::server {

// Nothing for the API's own addresses; otherwise the page, gzip-compressed
// when the request accepts it.
// Whether an Accept-Encoding header takes gzip ("gzip;q=0" refuses it).
bool AcceptsGzip(const std::string& acceptEncoding);

std::optional<Response> ServePage(const Request& request, Store& store, const std::string& baseUrl);

}  // namespace lumbrix::server
