#pragma once
// Real HTTP requests to a server on loopback, for the REST tests (cpp-httplib's client).
// Header-only: link the target to cpp-httplib (pkg-config).

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>

namespace testsupport {

// A keep-alive client of 127.0.0.1:port; with a user, every request carries Basic credentials.
inline std::unique_ptr<httplib::Client> restClient(int port, const std::string& user = std::string(),
                                                   const std::string& password = std::string()) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_keep_alive(true);
  client->set_read_timeout(30, 0);
  if (!user.empty()) client->set_basic_auth(user.c_str(), password.c_str());
  return client;
}

// A port nobody listens on right now (bound and released). Taken below the kernel's ephemeral
// range: there a client connection of a test running beside this one could take it before the
// server binds it.
inline int freePort() {
  constexpr int first = 24000, count = 8000;
  static thread_local std::mt19937 random(std::random_device{}());
  const int start = static_cast<int>(random() % count);
  for (int i = 0; i < count; ++i) {
    const int port = first + (start + i) % count;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

}  // namespace testsupport
