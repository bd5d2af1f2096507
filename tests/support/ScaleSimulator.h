#pragma once
// A production scale for tests: a TCP listener on a free loopback port that takes one client at a
// time and sends it the bytes a test scripts (lines with STX and CR, CR LF, a lone CR, ...), or
// drops it. Also a listener whose connects hang (its backlog is full), for the connect time-out.
// Header-only, POSIX sockets; every wait polls with a generous deadline.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

// A listening socket on 127.0.0.1 with a port chosen by the system.
inline int listenLoopback(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, backlog);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

// Polls the condition until it holds or the deadline passes; true when it held.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000,
                      const std::function<void()>& between = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (between) between();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ScaleSimulator {
 public:
  ScaleSimulator() {
    listen_ = listenLoopback(8, port_);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~ScaleSimulator() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int fd : clients_) ::close(fd);
    if (listen_ >= 0) ::close(listen_);
  }
  ScaleSimulator(const ScaleSimulator&) = delete;
  ScaleSimulator& operator=(const ScaleSimulator&) = delete;

  int port() const { return port_; }
  // Connections accepted so far.
  int connections() const { return accepted_.load(); }
  // Waits until at least `count` connections were accepted.
  bool waitForConnections(int count, int timeoutMs = 20000, const std::function<void()>& between = {}) const {
    return waitUntil([&] { return connections() >= count; }, timeoutMs, between);
  }
  // Sends bytes to the latest client; false when there is none or the send failed.
  bool send(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    if (clients_.empty()) return false;
    return ::send(clients_.back(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Sends as much of the bytes to the latest client as it takes within the time (a reader that
  // stops reading holds the scale back); the count of bytes it took. Never blocks beyond the time.
  std::size_t push(std::string_view bytes, int timeoutMs) {
    int fd = -1;
    {
      std::lock_guard lock(mutex_);
      if (clients_.empty()) return 0;
      fd = clients_.back();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50))) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) break;
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }
  // The scale closes the latest connection (end of stream for the reader).
  void dropClient() {
    std::lock_guard lock(mutex_);
    if (clients_.empty()) return;
    ::close(clients_.back());
    clients_.pop_back();
  }
  // The connection breaks: the latest client is reset (the reader's next read fails).
  void resetClient() {
    std::lock_guard lock(mutex_);
    if (clients_.empty()) return;
    const linger abort{1, 0};
    ::setsockopt(clients_.back(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(clients_.back());
    clients_.pop_back();
  }
  // The latest client has closed its side (the reader's socket was shut down).
  bool clientClosed() {
    std::lock_guard lock(mutex_);
    if (clients_.empty()) return true;
    pollfd p{clients_.back(), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(clients_.back(), &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  // The scale switched off: no more listening, so connects are refused.
  void stopListening() {
    stop_ = true;
    acceptor_.join();
    std::lock_guard lock(mutex_);
    ::close(listen_);
    listen_ = -1;
  }

 private:
  void acceptLoop() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      clients_.push_back(fd);
      ++accepted_;
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<int> clients_;
  std::thread acceptor_;
};

// A listener that never accepts and whose queue is already full, so a further connect gets no
// answer and waits for its time-out.
class HangingListener {
 public:
  HangingListener() {
    listen_ = listenLoopback(0, port_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    for (int i = 0; i < 3; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(fd);
    }
  }
  ~HangingListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listen_);
  }
  HangingListener(const HangingListener&) = delete;
  HangingListener& operator=(const HangingListener&) = delete;
  int port() const { return port_; }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace testsupport
