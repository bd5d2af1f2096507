#include "platform/core/Journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/core/Utf8Text.h"
#include "platform/core/Windows1252.h"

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

// Appends text with each byte outside a well-formed UTF-8 sequence read as Windows-1252.
void appendAsUtf8(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8SequenceLength(text, i);
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i++]);
    const char32_t c = windows1252ToUnicode(byte);
    if (c <= 0x9F) {  // one of the five unused bytes: its C1 control
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
      out += escape;
    } else {
      appendUtf8(out, c);
    }
  }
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
    appendAsUtf8(out,
                 Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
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
