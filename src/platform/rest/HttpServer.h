#pragma once
// A small HTTP/1.1 server on cpp-httplib: a fixed pool of worker threads, keep-alive, no files
// served from disk. The REST layer's ServicePooler is its one user; httplib stays out of headers.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the handler sees it. params holds the query string's values and, for a body of
// type application/x-www-form-urlencoded, the form's values (query first), decoded.
struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // decoded, without the query string
  HeaderList headers;
  HeaderList params;
  std::string body;
  std::string contentType() const;
  // The value of the first header of that name (case-insensitive), empty when absent.
  std::string header(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  HeaderList headers;
};

struct HttpServerOptions {
  std::string host = "0.0.0.0";
  // 0 picks a free port (see HttpServer::port()).
  int port = 8082;
  int threads = 32;
  // Without these two a small request costs a fresh connection and Nagle's delay.
  bool tcpNoDelay = true;
  int keepAliveMaxCount = 1000000;
};

// Runs the handler on its worker threads, concurrently; the handler must be thread-safe and must
// not throw (a throw answers 500). Not copyable. start/stop/destructor from one thread.
class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

  HttpServer();
  // Stops the server when running.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts listening on a thread of its own. False with the reason in `error` when the
  // port cannot be bound (the server then stays stopped).
  bool start(const HttpServerOptions& options, Handler handler, std::string& error);
  // Closes the listening socket, lets running handlers finish and joins every worker; a kept-alive
  // connection that sits idle ends within httplib's keep-alive time-out (5 s). No-op when stopped.
  void stop();
  bool running() const;
  // The bound port while running; 0 otherwise.
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rest
