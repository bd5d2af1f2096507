#include "platform/rest/HttpServer.h"

#include <httplib.h>
#include <strings.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace rest {

std::string HttpRequest::contentType() const { return header("Content-Type"); }

std::string HttpRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return std::string();
}

struct HttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = 0;
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() { stop(); }

namespace {

void serve(const HttpServer::Handler& handler, const httplib::Request& in, httplib::Response& out) {
  HttpRequest request;
  request.method = in.method;
  request.path = in.path;
  request.body = in.body;
  for (const auto& [key, value] : in.headers) request.headers.emplace_back(key, value);
  // httplib merges the query string and a form body into one map ordered by name.
  for (const auto& [key, value] : in.params) request.params.emplace_back(key, value);
  HttpResponse response;
  try {
    handler(request, response);
  } catch (...) {
    response = HttpResponse{};
    response.status = 500;
    response.body = "Internal Server Error";
  }
  out.status = response.status;
  for (const auto& [key, value] : response.headers) out.set_header(key, value);
  out.set_content(response.body, response.contentType);
}

}  // namespace

bool HttpServer::start(const HttpServerOptions& options, Handler handler, std::string& error) {
  if (running()) return true;
  auto server = std::make_unique<httplib::Server>();
  const int threads = options.threads > 0 ? options.threads : 1;
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server->set_tcp_nodelay(options.tcpNoDelay);
  // httplib's default also sets SO_REUSEPORT, which would let a second server share a port in use.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server->set_keep_alive_max_count(options.keepAliveMaxCount > 0 ? options.keepAliveMaxCount : 1);
  auto route = [handler = std::move(handler)](const httplib::Request& in, httplib::Response& out) {
    serve(handler, in, out);
  };
  server->Get(".*", route);
  server->Post(".*", route);
  server->Put(".*", route);
  server->Patch(".*", route);
  server->Delete(".*", route);

  int port = options.port;
  errno = 0;
  if (port == 0) {
    port = server->bind_to_any_port(options.host);
    if (port <= 0) port = -1;
  } else if (!server->bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port < 0) {
    const int code = errno;
    error = "Could not bind socket on port " + std::to_string(options.port) +
            (code ? std::string(": ") + std::strerror(code) : std::string());
    return false;
  }
  impl_->port = port;
  impl_->server = std::move(server);
  httplib::Server* raw = impl_->server.get();
  impl_->listener = std::thread([raw] { raw->listen_after_bind(); });
  // stop() only closes a server that has entered its loop: wait for it.
  while (!raw->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void HttpServer::stop() {
  if (!impl_->server) return;
  impl_->server->stop();
  if (impl_->listener.joinable()) impl_->listener.join();
  impl_->server.reset();
  impl_->port = 0;
}

bool HttpServer::running() const { return impl_->server != nullptr; }

int HttpServer::port() const { return impl_->port; }

}  // namespace rest
