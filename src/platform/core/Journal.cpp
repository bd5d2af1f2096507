#include "platform/core/Journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace core {

namespace {

bool namesStderr(const char* stream) {
  if (!stream || !*stream) return false;
  std::uintmax_t device = 0, inode = 0;
  char rest = 0;
  if (std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &rest) != 2) return false;
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) return false;
  return static_cast<std::uintmax_t>(st.st_dev) == device && static_cast<std::uintmax_t>(st.st_ino) == inode;
}

}  // namespace

bool stderrIsJournal() {
  static const bool journal = namesStderr(std::getenv("JOURNAL_STREAM"));
  return journal;
}

std::string journalLines(LogPriority Priority, std::string_view Text, bool Journal) {
  const char prefix[] = {'<', static_cast<char>('0' + static_cast<int>(Priority)), '>'};
  std::string out;
  out.reserve(Text.size() + 8);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = Text.find('\n', start);
    if (Journal) out.append(prefix, sizeof prefix);
    out.append(Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    out += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

void writeStderr(LogPriority Priority, std::string_view Text) {
  const std::string out = journalLines(Priority, Text, stderrIsJournal());
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace core
