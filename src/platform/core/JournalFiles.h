#pragma once
// The file steps of a journal kept on disk as appended records: reading it whole, appending to it,
// flushing it and its folder, cutting it back and rewriting it whole (replaceFile). One seam for
// all of them, so that a test can make any step fail as a full or failing disk would.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Every step throws std::system_error naming it ("open", "fstat", "read", "write", "fsync",
// "truncate", and those of replaceFile) with its errno.
class JournalFiles {
 public:
  virtual ~JournalFiles() = default;

  // The process's own file system.
  static JournalFiles& system();

  // The file's content, at most maxBytes + 1 bytes of it (more tells the caller it is too large);
  // nullopt when there is no such file. A path that is not a regular file throws EINVAL "fstat".
  virtual std::optional<std::string> read(const std::string& path, std::size_t maxBytes);
  // The process may write to the existing file.
  virtual bool writable(const std::string& path);
  // Appends bytes to the end of the existing file. A failure may leave part of them written.
  virtual void append(const std::string& path, std::string_view bytes);
  // What was written to the file is on disk when it returns.
  virtual void sync(const std::string& path);
  // Cuts the file back to size bytes (not flushed).
  virtual void truncate(const std::string& path, std::size_t size);
  // Makes the folder's entries (a file created or renamed in it) durable.
  virtual void syncFolder(const std::string& folder);
  // replaceFile(path, content, mode).
  virtual void replace(const std::string& path, std::string_view content, mode_t mode);
};

}  // namespace core
