#include "platform/net/TcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace net {

namespace {

std::string errnoText(int error) { return std::strerror(error); }

// Owns a socket until released.
struct SocketGuard {
  int fd = -1;
  ~SocketGuard() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

void setKeepAlive(int fd) {
  const int on = 1, idle = 10, interval = 5, count = 3;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// One non-blocking connect waited for with poll; the socket ends in blocking mode. Throws TcpError.
int connectOne(const addrinfo& address, int timeoutMsecs) {
  SocketGuard socket{
      ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol)};
  if (socket.fd < 0) throw TcpError(errnoText(errno));
  if (::connect(socket.fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) throw TcpError(errnoText(errno));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMsecs);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) throw TcpError("Connection timed out");
      pollfd waiting{socket.fd, POLLOUT, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) throw TcpError(errnoText(errno));
      if (ready == 0) continue;
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error != 0) throw TcpError(errnoText(error));
      break;
    }
  }
  const int flags = ::fcntl(socket.fd, F_GETFL);
  ::fcntl(socket.fd, F_SETFL, flags & ~O_NONBLOCK);
  setKeepAlive(socket.fd);
  return socket.release();
}

}  // namespace

TcpClient::~TcpClient() {
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void TcpClient::status(const std::string& text) {
  if (onStatus_) onStatus_(text);
}

void TcpClient::connect() {
  if (fd_.load() >= 0) disconnect();
  if (port_ < 1 || port_ > 65535) throw TcpError("Invalid port " + std::to_string(port_));
  const std::string where = host_ + ":" + std::to_string(port_);
  status("Connecting to " + where + ".");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
  if (resolved != 0) throw TcpError("Could not resolve " + host_ + ": " + ::gai_strerror(resolved));
  std::string lastError = "no address";
  int fd = -1;
  for (addrinfo* address = found; address && fd < 0; address = address->ai_next) {
    try {
      fd = connectOne(*address, connectTimeout_);
    } catch (const TcpError& error) {
      lastError = error.what();
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) throw TcpError("Could not connect to " + where + ": " + lastError);

  buffer_.clear();
  failed_ = false;
  shutdownAsked_ = false;
  fd_ = fd;
  connected_ = true;
  status("Connected.");
  if (onConnected_) onConnected_();
}

void TcpClient::shutdown() {
  shutdownAsked_ = true;
  const int fd = fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TcpClient::disconnect() {
  const bool wasConnected = connected_.exchange(false);
  if (wasConnected) status("Disconnecting.");
  shutdown();
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
  if (wasConnected) {
    status("Disconnected.");
    if (onDisconnected_) onDisconnected_();
  }
}

void TcpClient::lost() {
  if (shutdownAsked_.load()) return;
  if (connected_.exchange(false) && onDisconnected_) onDisconnected_();
}

std::optional<TcpClient::Line> TcpClient::readLine(char terminator, std::size_t maxLength) {
  if (failed_.exchange(false)) {
    lost();
    return std::nullopt;
  }
  Line line;
  for (;;) {
    const std::size_t end = buffer_.find(terminator);
    if (end != std::string::npos) {
      if (!line.tooLong) {
        if (end > maxLength) {
          line.tooLong = true;
        } else {
          line.text = buffer_.substr(0, end);
        }
      }
      buffer_.erase(0, end + 1);
      return line;
    }
    if (buffer_.size() > maxLength) {
      // Keeps no more than the cap while the terminator is awaited.
      line.tooLong = true;
      buffer_.clear();
    }
    const int fd = fd_.load();
    if (fd < 0 || shutdownAsked_.load()) return std::nullopt;
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      if (shutdownAsked_.load()) return std::nullopt;
      // The caller reports the error before the next read reports the disconnection.
      failed_ = true;
      throw TcpError(errnoText(error));
    }
    if (got == 0) {
      lost();
      return std::nullopt;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

ReaderThread::~ReaderThread() { stop(); }

void ReaderThread::start(std::function<void()> run) {
  if (thread_.joinable()) thread_.join();
  running_ = true;
  thread_ = std::thread([this, run = std::move(run)] {
    id_ = std::this_thread::get_id();
    while (running_.load()) run();
  });
}

void ReaderThread::stop() {
  running_ = false;
  if (onReaderThread()) return;
  if (thread_.joinable()) thread_.join();
  id_ = std::thread::id{};
}

}  // namespace net
