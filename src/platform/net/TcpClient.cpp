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
#include <condition_variable>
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

using Clock = std::chrono::steady_clock;

// One non-blocking connect waited for with poll; the socket ends in blocking mode. Throws TcpError.
int connectOne(const ResolvedAddress& address, Clock::time_point deadline) {
  SocketGuard socket{
      ::socket(address.family, address.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.protocol)};
  if (socket.fd < 0) throw TcpError(errnoText(errno));
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    if (errno != EINPROGRESS) throw TcpError(errnoText(errno));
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

std::vector<ResolvedAddress> systemResolve(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) throw TcpError(::gai_strerror(resolved));
  std::vector<ResolvedAddress> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress r;
    r.family = a->ai_family;
    r.socktype = a->ai_socktype;
    r.protocol = a->ai_protocol;
    std::memcpy(&r.address, a->ai_addr, a->ai_addrlen);
    r.length = a->ai_addrlen;
    addresses.push_back(r);
  }
  ::freeaddrinfo(found);
  return addresses;
}

const char* workModeText(WorkMode mode) { return mode == WorkMode::Read ? "Read" : "Write"; }

// A lookup shared by the connect that waits for it and the thread that runs it, so either may end
// first.
struct TcpClient::Lookup {
  std::string host;
  int port = 0;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::vector<ResolvedAddress> addresses;
  std::string error;
};

std::vector<ResolvedAddress> TcpClient::resolve(Clock::time_point deadline) {
  if (!lookup_ || lookup_->host != host_ || lookup_->port != port_) {
    auto lookup = std::make_shared<Lookup>();
    lookup->host = host_;
    lookup->port = port_;
    std::thread([lookup, resolver = resolver_] {
      std::vector<ResolvedAddress> addresses;
      std::string error;
      try {
        addresses = resolver(lookup->host, lookup->port);
      } catch (const std::exception& e) {
        error = e.what();
      }
      std::lock_guard lock(lookup->mutex);
      lookup->addresses = std::move(addresses);
      lookup->error = std::move(error);
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
    lookup_ = std::move(lookup);
  }
  const std::shared_ptr<Lookup> lookup = lookup_;
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; }))
    throw TcpError("Could not resolve " + host_ + ": name lookup timed out");
  // A finished lookup is not kept: the next connect asks again.
  lookup_.reset();
  if (!lookup->error.empty()) throw TcpError("Could not resolve " + host_ + ": " + lookup->error);
  return lookup->addresses;
}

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

  const auto deadline = Clock::now() + std::chrono::milliseconds(connectTimeout_);
  std::string lastError = "no address";
  int fd = -1;
  for (const ResolvedAddress& address : resolve(deadline)) {
    if (Clock::now() >= deadline) {
      lastError = "Connection timed out";
      break;
    }
    try {
      fd = connectOne(address, deadline);
      break;
    } catch (const TcpError& error) {
      lastError = error.what();
    }
  }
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
  // Work events only for the bytes a line takes from the socket.
  bool working = false;
  std::int64_t received = 0;
  struct WorkEnd {
    TcpClient& client;
    bool& working;
    ~WorkEnd() {
      if (working && client.onWorkEnd_) client.onWorkEnd_(WorkMode::Read);
    }
  } workEnd{*this, working};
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
    if (!working) {
      working = true;
      if (onWorkBegin_) onWorkBegin_(WorkMode::Read, 0);
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    received += got;
    if (onWork_) onWork_(WorkMode::Read, received);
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
