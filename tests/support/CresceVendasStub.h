#pragma once
// An in-process stand-in for the Cresce Vendas REST API on 127.0.0.1 (a free port): it records
// every request it receives and answers each with the status and body the test set, optionally
// after stalling, so client time-outs can be shown. Header-only; link cpp-httplib.

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class CresceVendasStub {
 public:
  struct Recebido {
    std::string method, path, body;
    httplib::Headers headers;
    std::string header(const std::string& name) const {
      const auto it = headers.find(name);
      return it == headers.end() ? "<none>" : it->second;
    }
  };

  CresceVendasStub() {
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      int stallMs = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back({req.method, req.path, req.body, req.headers});
        res.status = status_;
        res.set_content(body_, "application/json");
        stallMs = stallMs_;
      }
      if (stallMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    };
    server_.Post(".*", handler);
    server_.Patch(".*", handler);
    server_.Put(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~CresceVendasStub() {
    server_.stop();
    thread_.join();
  }
  CresceVendasStub(const CresceVendasStub&) = delete;
  CresceVendasStub& operator=(const CresceVendasStub&) = delete;

  // Base address of the stub, host only (no final "/").
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // How the following requests are answered (default 200 with {"response": {}}).
  void answer(int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    body_ = body;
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

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_ = "{\"response\": {}}";
  int stallMs_ = 0;
  std::vector<Recebido> received_;
};

}  // namespace testsupport
