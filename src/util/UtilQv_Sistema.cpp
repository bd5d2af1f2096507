/*
 * Finds the machine's local IPv4 address and creates folders. LocalIPv4 gathers the host name's
 * resolved addresses and the addresses of interfaces that are up and not loopback. It then passes
 * both lists to ChooseLocalIPv4, which holds the whole selection rule and makes no system call.
 */
#include "util/UtilQv_Sistema.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "util/UtilQv.h"
#include "util/UtilQv_Texto.h"

namespace {

bool IsIPv4Text(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

std::string AddressText(const sockaddr* sa) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  } else if (sa->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

std::vector<std::string> HostNameAddresses() {
  std::vector<std::string> out;
  char host[256] = {};
  // One byte less than the buffer is passed, so the zero-filled last byte still ends a truncated
  // name.
  if (gethostname(host, sizeof host - 1) != 0) return out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for stream sockets only keeps getaddrinfo from repeating each address once for every
  // socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0) return out;
  // The guard frees the list on every return path.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, freeaddrinfo);
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    const std::string text = AddressText(ai->ai_addr);
    if (!text.empty()) out.push_back(text);
  }
  return out;
}

std::vector<std::string> InterfaceIPv4Addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, freeifaddrs);
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    // Entries with no address are skipped before their family is read. Only IPv4 addresses on
    // interfaces that are up and not loopback are kept.
    if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET) continue;
    if ((ifa->ifa_flags & IFF_UP) == 0 || (ifa->ifa_flags & IFF_LOOPBACK) != 0) continue;
    out.push_back(AddressText(ifa->ifa_addr));
  }
  return out;
}

}  // namespace

std::string ChooseLocalIPv4(const std::vector<std::string>& resolved,
                            const std::vector<std::string>& interfaceAddresses) {
  std::string lastResolvedIPv4;
  for (auto it = resolved.rbegin(); it != resolved.rend(); ++it) {
    if (HasLetter(*it) || !IsIPv4Text(*it)) continue;
    if (std::find(interfaceAddresses.begin(), interfaceAddresses.end(), *it) != interfaceAddresses.end()) {
      return *it;
    }
    if (lastResolvedIPv4.empty()) lastResolvedIPv4 = *it;
  }
  if (!interfaceAddresses.empty()) return interfaceAddresses.front();
  return lastResolvedIPv4;
}

std::string LocalIPv4() { return ChooseLocalIPv4(HostNameAddresses(), InterfaceIPv4Addresses()); }

bool ForceFolder(const std::string& path) {
  if (path.empty()) return false;
  const std::filesystem::path folder(path);
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  // If creation reports no error but the path is still not a folder, an error is set explicitly so
  // that the failure branch below runs.
  if (!ec && !std::filesystem::is_directory(folder, ec))
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    UtilLastError = "Erro criando a pasta " + path + ": " + ec.message();
    return false;
  }
  return true;
}
