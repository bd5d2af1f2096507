#include "platform/db/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/db/DbError.h"

namespace db::internal {
namespace {

struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int status = 0;
  std::vector<std::string> addresses;
};

// getaddrinfo with `flags`; the addresses as text, or the resolver's status when it failed.
int resolve(const std::string& host, int port, int flags, std::vector<std::string>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) return status;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* where = nullptr;
    if (a->ai_family == AF_INET) where = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) where = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (!where || !::inet_ntop(a->ai_family, where, text, sizeof text)) continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
  }
  ::freeaddrinfo(found);
  return addresses.empty() ? EAI_NONAME : 0;
}

[[noreturn]] void unknownHost(const std::string& host, const std::string& reason) {
  throw DbError(2005, "HY000", "Unknown server host '" + host + "' (" + reason + ")");
}

}  // namespace

std::vector<std::string> lookUpHost(const std::string& host, int port,
                                    std::optional<std::chrono::steady_clock::time_point> deadline,
                                    const std::function<bool()>& abandon) {
  std::vector<std::string> addresses;
  if (resolve(host, port, AI_NUMERICHOST, addresses) == 0) return addresses;
  addresses.clear();
  if (!deadline) {
    const int status = resolve(host, port, 0, addresses);
    if (status != 0) unknownHost(host, ::gai_strerror(status));
    return addresses;
  }
  // Left to finish by itself when the deadline passes first; it then only drops its answer.
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host, port] {
    std::vector<std::string> found;
    const int status = resolve(host, port, 0, found);
    std::lock_guard lock(lookup->mutex);
    lookup->status = status;
    lookup->addresses = std::move(found);
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  std::unique_lock lock(lookup->mutex);
  while (!lookup->finished) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= *deadline) unknownHost(host, "name lookup timed out");
    if (abandon && abandon()) unknownHost(host, "name lookup abandoned");
    lookup->done.wait_until(lock, std::min(*deadline, now + std::chrono::milliseconds(100)));
  }
  if (lookup->status != 0) unknownHost(host, ::gai_strerror(lookup->status));
  return std::move(lookup->addresses);
}

}  // namespace db::internal
