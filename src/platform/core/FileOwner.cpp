#include "platform/core/FileOwner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace core {

bool giveOwnerOf(int fd, const std::string& reference) {
  struct stat want {};
  if (::stat(reference.c_str(), &want) != 0) return errno == ENOENT;
  struct stat have {};
  if (::fstat(fd, &have) != 0) return false;
  if (have.st_uid == want.st_uid && have.st_gid == want.st_gid) return true;
  return ::fchown(fd, want.st_uid, want.st_gid) == 0;
}

}  // namespace core
