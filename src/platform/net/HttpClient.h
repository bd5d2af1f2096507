#pragma once
// Plain HTTP(S) GET on libcurl, bounded by a connect and an overall time-out. For requests whose
// answer only matters as a status (the address report): the body is kept, redirects are followed
// (at most 5). Any thread; one call per object at a time.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace net {

struct HttpResponse {
  long status = 0;
  // The reason phrase of the status line ("OK", "Unprocessable Entity"); httpRequest only.
  std::string statusText;
  // The answer's header lines in their order, as name and value (value without its leading blanks
  // and its line end); httpRequest only. Only those of the final answer (not of a 401 challenge
  // that the credentials answered, nor of a "100 Continue").
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Largest answer body kept in memory unless a call names another limit; a larger one is refused
// with kErroRespostaGrande. Far above any API answer, far below what would hurt the machine.
inline constexpr std::size_t kMaxHttpBody = 64u * 1024 * 1024;
// Largest header section of one answer (all its lines together).
inline constexpr std::size_t kMaxHttpHeaders = 1024 * 1024;
// How a refused oversize answer begins its error text (the limit follows).
inline constexpr const char* kErroRespostaGrande = "Resposta HTTP acima do limite de ";

struct HttpGetOptions {
  long connectTimeoutMs = 10000;
  long timeoutMs = 30000;
  std::size_t maxBodyBytes = kMaxHttpBody;
};

// GETs url; true when an HTTP answer arrived (any status), with it in response; false with the
// reason in error (libcurl's text, or an answer over its limits or a stop as for httpRequest).
// Never throws.
bool httpGet(const std::string& url, const HttpGetOptions& options, HttpResponse& response,
             std::string& error);

// One request to a web API: any method, the given headers (sent as they stand, after libcurl's
// own Host and Content-Length) and body. HTTP/1.1, so the answer always carries its reason phrase;
// no redirects; HTTPS with the peer and host verified and TLS 1.2 or 1.3 only. A GET, HEAD or
// DELETE with an empty body goes without a body and without a Content-Type.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Credentials for HTTP authentication (Basic or Digest), offered only when the server asks for
  // them with a 401 challenge, never before. Empty user: none.
  std::string user;
  std::string password;
};

struct HttpRequestOptions {
  long connectTimeoutMs = 10000;
  long timeoutMs = 60000;
  std::size_t maxBodyBytes = kMaxHttpBody;
};

// Sends request; true when an HTTP answer arrived (any status), with it in response; false with
// the reason in error (libcurl's text: no connection, time-out, TLS failure; a header name or
// value holding CR or LF, refused before anything is sent; or an answer whose body passes
// maxBodyBytes or whose headers pass kMaxHttpHeaders, abandoned as soon as that is known, with
// kErroRespostaGrande and the limit; or a stop of the program requested core::kStopGrace ago,
// with kErroTransferenciaInterrompida). Never throws. Any thread; blocks until the answer, the
// time-out or the stop.
bool httpRequest(const HttpRequest& request, const HttpRequestOptions& options, HttpResponse& response,
                 std::string& error);

}  // namespace net
