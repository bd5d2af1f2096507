#pragma once
// An event-driven HTTP/1.1 server (Asio) with a fixed number of handler slots. A connection costs
// no thread while it is idle or still sending its request; a complete request is served on the
// thread that read it when a slot is free, otherwise it waits for one. One thread more than there
// are slots keeps accepting and reading while every slot is in a long handler. Keep-alive,
// TCP_NODELAY, no files served from disk. Asio stays out of headers.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/rest/HttpMessage.h"
#include "platform/rest/HttpParser.h"

namespace rest {

struct HttpServerOptions {
  std::string host = "0.0.0.0";
  // 0 picks a free port (see HttpServer::port()).
  int port = 8082;
  int threads = 32;
  bool tcpNoDelay = true;
  // From a request's first byte to the end of its header block; then 408 and the connection ends.
  std::chrono::milliseconds headerTimeout{30000};
  // A connection with no request in progress (or a body that stops arriving) ends after this.
  std::chrono::milliseconds idleTimeout{600000};
  HttpLimits limits;
};

// Runs the handler on up to `threads` threads at once; the handler must be thread-safe. A handler
// has no time limit; an exception it throws answers 500. Not copyable; start/stop/destructor from
// one thread.
class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

  HttpServer();
  // Stops the server when running.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts listening. False with the reason in `error` when the port cannot be bound
  // (the server then stays stopped).
  bool start(const HttpServerOptions& options, Handler handler, std::string& error);
  // Stops accepting, closes the connections that wait for a request, lets the running handlers
  // finish and their answers go out, then joins every thread. No-op when stopped.
  void stop();
  bool running() const;
  // The bound port while running; 0 otherwise.
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rest
