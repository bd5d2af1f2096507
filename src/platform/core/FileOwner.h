#pragma once
// Files made on behalf of another file's owner: a tool run as root that writes beside a service's
// files must leave them to the service's user.

#include <string>

namespace core {

// Gives the open file fd the owner and group of the file at reference, when reference exists and
// they differ. A process that may not give them (not root and not its own) leaves the file as it is:
// false, errno EPERM. False with errno for any other failure; true otherwise.
bool giveOwnerOf(int fd, const std::string& reference);

}  // namespace core
