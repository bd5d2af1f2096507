#include "platform/core/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include "platform/core/FileOwner.h"

namespace core {

namespace {

// Folder watchers (a partner's pick-up agent) skip files that end so.
constexpr char kSuffix[] = ".tmp";

// A new file beside path under a name nobody holds, opened for writing with the given creation
// permissions (less the umask); -1 (errno set) when none could be made.
int createBeside(const std::string& path, std::string& tmp, mode_t permissions) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = path + ".";
    for (int i = 0; i < 6; ++i) tmp += kLetters[random() % (sizeof kLetters - 1)];
    tmp += kSuffix;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void writeAndRename(const std::string& path, std::string_view content, std::optional<mode_t> mode,
                    bool keepOwner) {
  std::string tmp;
  // With a mode to set, the file is private until then, so no reader opens it before.
  const int fd = createBeside(path, tmp, mode ? 0600 : 0666);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "create");
  auto fail = [&](const char* step, bool open) {
    const int reason = errno;
    if (open) ::close(fd);
    ::unlink(tmp.c_str());
    throw std::system_error(reason, std::generic_category(), step);
  };
  if (mode && ::fchmod(fd, *mode) != 0) fail("chmod", true);
  if (keepOwner && !giveOwnerOf(fd, path) && errno != EPERM) fail("chown", true);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", true);
    }
    done += static_cast<std::size_t>(n);
  }
  // EINVAL: a file system with nothing to flush to (some FUSE and special mounts).
  if (::fsync(fd) != 0 && errno != EINVAL) fail("fsync", true);
  if (::close(fd) != 0) fail("close", false);
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail("rename", false);
  // Make the rename itself durable; a failure here leaves a complete file either way.
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

void replaceFile(const std::string& path, std::string_view content, mode_t mode) {
  writeAndRename(path, content, mode, false);
}

void replaceFileKeepingOwner(const std::string& path, std::string_view content, mode_t mode) {
  writeAndRename(path, content, mode, true);
}

void replaceFile(const std::string& path, std::string_view content) {
  writeAndRename(path, content, std::nullopt, false);
}

}  // namespace core
