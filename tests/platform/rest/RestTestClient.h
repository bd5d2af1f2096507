#pragma once
// Real HTTP requests to a server on loopback, for the REST tests (cpp-httplib's client).
// Header-only: link the target to cpp-httplib (pkg-config).

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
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

// A port nobody listens on right now (bound and released).
inline int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

}  // namespace testsupport
