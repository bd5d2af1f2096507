#pragma once
// A listener on a loopback address that answers no connect (its queue is full: a further SYN gets
// no answer, as from a host that drops packets), or that takes connects and never says a word (a
// server that hangs before its greeting). Header-only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

class Listener {
 public:
  enum Kind { NoAnswer, NoGreeting };
  // Port 0 picks one. A listener whose address cannot be bound here stays closed (its connects
  // are then refused at once, which the bound covers too).
  Listener(const std::string& address, int port, Kind kind) {
    sockaddr_storage where{};
    socklen_t size = 0;
    if (address.find(':') != std::string::npos) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&where);
      a6->sin6_family = AF_INET6;
      a6->sin6_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET6, address.c_str(), &a6->sin6_addr);
      size = sizeof *a6;
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&where);
      a4->sin_family = AF_INET;
      a4->sin_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET, address.c_str(), &a4->sin_addr);
      size = sizeof *a4;
    }
    fd_ = ::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&where), size) != 0 ||
        ::listen(fd_, kind == NoAnswer ? 0 : 64) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &size);
    port_ = ntohs(where.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
    if (kind == NoAnswer)
      for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&where), size);
        fillers_.push_back(filler);
      }
  }
  ~Listener() {
    for (const int fd : fillers_) ::close(fd);
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace testsupport
