#pragma once
// Network and folder helpers of the utility module. Stateless; user-interface thread in every use
// (ForceFolder writes UtilLastError).

#include <string>
#include <vector>

// The local IPv4 address the main window shows, or empty when the host name does not resolve and
// no interface has an address. See ChooseLocalIPv4 for which address is taken.
std::string LocalIPv4();

// The choice behind LocalIPv4, from the host name's addresses in resolver order (any family, as
// texts) and the IPv4 addresses of the interfaces that are up and not loopback, in interface order:
// the last resolved address that holds no letter, is IPv4 and belongs to such an interface; else the
// first such interface address (the host name of a Linux machine usually resolves only to
// 127.0.1.1); else the last resolved IPv4 address; else empty.
std::string ChooseLocalIPv4(const std::vector<std::string>& resolved,
                            const std::vector<std::string>& interfaceAddresses);

// Creates the folder and every missing parent. True when it exists afterwards (a link to a folder
// counts); an empty path gives False and leaves UtilLastError alone; a failure leaves its message in
// UtilLastError and gives False.
bool ForceFolder(const std::string& path);
