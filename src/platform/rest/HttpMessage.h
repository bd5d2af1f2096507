#pragma once
// One HTTP/1.1 request and its answer, as the server's parser gives them and its handler fills them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // as sent: "GET", "POST", ...
  std::string target;  // as sent: path and query string, still URL-encoded
  std::string path;    // the target up to "?", still URL-encoded
  std::string query;   // after "?", still URL-encoded; empty when none
  HeaderList headers;  // as they arrived, in their order
  std::string body;    // chunked bodies already joined
  bool keepAlive = true;
  // The value of the first header of that name (case-insensitive), empty when absent.
  std::string header(std::string_view name) const;
  // Whether a header of that name came at all (even with an empty value).
  bool hasHeader(std::string_view name) const;
  std::string contentType() const { return header("Content-Type"); }
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  HeaderList headers;
};

// The standard reason phrase of a status ("OK", "Not Found", ...); "Unknown" for others.
const char* reasonPhrase(int status);

// The answer's bytes: status line, Content-Type, Content-Length, the extra headers, Connection,
// blank line, and the body unless `headOnly`.
std::string serializeResponse(const HttpResponse& response, bool keepAlive, bool headOnly);

}  // namespace rest
