#pragma once
// An in-process stand-in for a web peer (Cresce Vendas, WooCommerce, Magento, the address page) on
// 127.0.0.1 at a free port. It answers every verb from a queue of scripted answers (the default
// answer once the queue is empty), optionally after stalling, and records every request as it
// arrived. A responder, when set, answers first the requests it takes. Header-only; link
// cpp-httplib.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class HttpStub {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // This answer only after this many milliseconds (on top of stall()).
    int stallMs = 0;
    // Instead of body: this many bytes of filler announced by Content-Length and streamed in
    // pieces, or (endless) a chunked body that never ends; both stop when the client goes away.
    std::int64_t streamBytes = -1;
    bool endless = false;
  };

  struct Recebido {
    std::string method;
    std::string target;  // path and query as sent (still percent-encoded)
    std::string path;    // decoded path
    std::string body;
    httplib::Headers headers;
    // The value of a header (names compared without regard to case), "<none>" when absent.
    std::string header(const std::string& name) const {
      const auto it = headers.find(name);
      return it == headers.end() ? "<none>" : it->second;
    }
    bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
  };

  HttpStub() {
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      Answer answer;
      int stallMs = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back({req.method, req.target, req.path, req.body, req.headers});
        std::optional<Answer> taken;
        if (responder_) taken = responder_(received_.back());
        if (taken) {
          answer = std::move(*taken);
        } else if (queue_.empty()) {
          answer = default_;
        } else {
          answer = std::move(queue_.front());
          queue_.pop_front();
        }
        stallMs = stallMs_;
      }
      stallMs += answer.stallMs;
      if (stallMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
      res.status = answer.status;
      for (const auto& [name, value] : answer.headers) res.set_header(name, value);
      if (answer.endless) {
        res.set_chunked_content_provider(answer.contentType, [](size_t, httplib::DataSink& sink) {
          static const std::string piece(1024 * 1024, 'x');
          return sink.write(piece.data(), piece.size());
        });
      } else if (answer.streamBytes >= 0) {
        res.set_content_provider(static_cast<size_t>(answer.streamBytes), answer.contentType,
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                   static const std::string piece(1024 * 1024, 'x');
                                   (void)offset;
                                   return sink.write(piece.data(), std::min(length, piece.size()));
                                 });
      } else if (!answer.body.empty() || !answer.contentType.empty()) {
        res.set_content(answer.body, answer.contentType);
      }
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Patch(".*", handler);
    server_.Delete(".*", handler);
    server_.Options(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~HttpStub() {
    server_.stop();
    thread_.join();
  }
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  // Base address of the stub, host only (no final "/").
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Answers the next request not yet scripted (in the order pushed).
  void push(Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(answer));
  }
  // How requests are answered once the queue is empty (default 200 with {"response": {}}).
  void answer(int status, const std::string& body, const std::string& contentType = "application/json") {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = Answer{status, body, contentType, {}};
  }
  void answer(Answer a) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = std::move(a);
  }
  // Asked first for every request (under the stub's lock: it must not call the stub); an answer it
  // returns is given instead of the queue's. An empty function removes it.
  using Responder = std::function<std::optional<Answer>(const Recebido&)>;
  void respond(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
  }
  // Every following request is answered only after this many milliseconds.
  void stall(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    stallMs_ = ms;
  }
  std::vector<Recebido> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::deque<Answer> queue_;
  Answer default_{200, "{\"response\": {}}", "application/json", {}};
  int stallMs_ = 0;
  Responder responder_;
  std::vector<Recebido> received_;
};

// A loopback port nothing listens on (bound and released, so a connection to it is refused).
inline int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace testsupport
