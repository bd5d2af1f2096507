#pragma once
// An event-driven HTTP/1.1 server (Asio) with a fixed number of handler slots. A connection costs
// no thread while it is idle, still sending its request or slow to read its answer. Connections are
// spread over one event loop per slot, each run by a thread of its own, which serves a complete
// request itself when a slot is free (otherwise the request waits for one); the slot is free again
// as soon as the answer is handed to the connection, which writes it on its own. A loop whose
// thread stays in a long handler gets a spare thread within milliseconds, so its other connections
// go on being read, timed out and served. Keep-alive, TCP_NODELAY, no files served from disk. Asio
// stays out of headers.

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
  // Handler slots, and as many event loops.
  int threads = 32;
  bool tcpNoDelay = true;
  // From a request's first byte to the end of its header block; then 408 and the connection ends.
  std::chrono::milliseconds headerTimeout{30000};
  // A connection with no request in progress (or a body that stops arriving) ends after this.
  std::chrono::milliseconds idleTimeout{600000};
  // A connection whose answer makes no progress this long (a client that does not read) ends.
  std::chrono::milliseconds writeTimeout{60000};
  // Answers handed to a connection that its client has not taken yet (queued here or in the
  // system's send buffer): a client that pipelines requests without reading the answers is closed
  // once they pass this (one answer of any size always goes out).
  std::size_t maxPendingAnswerBytes = 1024 * 1024;
  // Request bodies held in memory by all connections together; a body that would pass it is
  // answered 503 and its connection closed.
  std::size_t maxBodiesHeldBytes = 256 * 1024 * 1024;
  HttpLimits limits;
};

// What the gate decides about a request whose headers are in and whose body is not read yet.
struct Admission {
  bool admit = true;
  // The answer of a refused request. When its body was not read yet the connection then ends.
  HttpResponse refusal;
  // The request is answered (refused) or goes on (admitted) only after this; the wait holds no
  // thread and no handler slot.
  std::chrono::milliseconds delay{0};
};

// Runs the handler on up to `threads` threads at once; the handler must be thread-safe. A handler
// has no time limit; an exception it throws answers 500. Not copyable; start/stop/destructor from
// one thread.
class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
  // Called with a request's line and headers (body empty) and the client's address, on an I/O
  // thread, outside the handler slots: must be quick and thread-safe.
  using Gate = std::function<Admission(const HttpRequest& head, const std::string& peerAddress)>;

  HttpServer();
  // Stops the server when running.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts listening. False with the reason in `error` when the port cannot be bound
  // (the server then stays stopped). Raises the process's soft limit of open files to its hard
  // limit first. When all descriptors are in use, accepting pauses briefly and retries (the
  // connections already open are served meanwhile).
  bool start(const HttpServerOptions& options, Handler handler, std::string& error, Gate gate = Gate());
  // Stops accepting, closes the connections that wait for a request, lets the running handlers
  // finish and their answers go out (a client that does not read gets a few seconds), then joins
  // every thread. No-op when stopped.
  void stop();
  bool running() const;
  // The bound port while running; 0 otherwise.
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rest
