#pragma once
// Plain HTTP(S) GET on libcurl, bounded by a connect and an overall time-out. For requests whose
// answer only matters as a status (the address report): the body is kept, redirects are followed
// (at most 5). Any thread; one call per object at a time.

#include <string>

namespace net {

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpGetOptions {
  long connectTimeoutMs = 10000;
  long timeoutMs = 30000;
};

// GETs url; true when an HTTP answer arrived (any status), with it in response; false with the
// reason in error (libcurl's text). Never throws.
bool httpGet(const std::string& url, const HttpGetOptions& options, HttpResponse& response,
             std::string& error);

}  // namespace net
