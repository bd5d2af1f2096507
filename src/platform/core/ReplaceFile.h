#pragma once
// Writing a whole file so that a reader, a crash or a full disk never leaves it half written.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace core {

// Writes content to a new file beside path (same folder, a unique temporary name ending in ".tmp",
// which folder watchers skip), flushes it to disk and renames it over path, so path holds either
// its old content or all of the new one. The file gets mode (umask not applied; the temporary file
// is private until it is complete). Throws std::system_error naming the failed step ("create",
// "chmod", "write", "fsync", "close", "rename") with its errno; the temporary file is then removed
// and path is unchanged.
void replaceFile(const std::string& path, std::string_view content, mode_t mode);

// As above, and the new file keeps the owner and group of the file it replaces when the process may
// give them (root, or its own), so a write by root leaves a service's file to the service's user.
// A new path gets the process's owner. Throws std::system_error "chown" when giving them fails
// otherwise.
void replaceFileKeepingOwner(const std::string& path, std::string_view content, mode_t mode);

// As above, but the file gets the permissions any new file of the process gets (0666 less the
// umask), for files with nothing private in them.
void replaceFile(const std::string& path, std::string_view content);

}  // namespace core
