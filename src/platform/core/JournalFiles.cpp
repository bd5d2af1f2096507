#include "platform/core/JournalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/core/ReplaceFile.h"

namespace core {

namespace {

[[noreturn]] void fail(const char* step, int reason = errno) {
  throw std::system_error(reason, std::generic_category(), step);
}

// A descriptor closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// EINVAL: a file system with nothing to flush to (some FUSE and special mounts).
void flush(int fd, const char* step) {
  if (::fsync(fd) != 0 && errno != EINVAL) fail(step);
}

}  // namespace

JournalFiles& JournalFiles::system() {
  static JournalFiles files;
  return files;
}

std::optional<std::string> JournalFiles::read(const std::string& path, std::size_t maxBytes) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail("open");
  }
  struct stat state {};
  if (::fstat(fd.get(), &state) != 0) fail("fstat");
  if (!S_ISREG(state.st_mode)) fail("fstat", EINVAL);
  std::string content;
  char block[65536];
  while (content.size() <= maxBytes) {
    const ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("read");
    }
    if (n == 0) break;
    content.append(block, static_cast<std::size_t>(n));
  }
  if (content.size() > maxBytes + 1) content.resize(maxBytes + 1);
  return content;
}

bool JournalFiles::writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

void JournalFiles::append(const std::string& path, std::string_view bytes) {
  const Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd.get() < 0) fail("open");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    done += static_cast<std::size_t>(n);
  }
}

void JournalFiles::sync(const std::string& path) {
  const Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("open");
  flush(fd.get(), "fsync");
}

void JournalFiles::truncate(const std::string& path, std::size_t size) {
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) fail("truncate");
}

void JournalFiles::syncFolder(const std::string& folder) {
  const Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) fail("open");
  flush(fd.get(), "fsync");
}

void JournalFiles::replace(const std::string& path, std::string_view content, mode_t mode) {
  replaceFile(path, content, mode);
}

}  // namespace core
