#pragma once
// The lock that every writer of an INI file holds around reading, changing and replacing it, so two
// writers (the program and a tool) never undo each other's keys: an advisory lock (flock) on a file
// beside the INI (lockFileFor). Readers that only read need none: a replaced file is whole.

#include <chrono>
#include <string>

namespace ini {

// The lock file of an INI file: its path followed by ".lock".
std::string lockFileFor(const std::string& iniPath);

class IniLock {
 public:
  // Takes the lock, creating the lock file (mode 0600, the INI's owner and group) when needed, and
  // waits at most `wait` for another holder. Throws IniError when the lock file cannot be opened or
  // the wait runs out.
  explicit IniLock(const std::string& iniPath, std::chrono::milliseconds wait = std::chrono::seconds(10));
  ~IniLock();
  IniLock(const IniLock&) = delete;
  IniLock& operator=(const IniLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace ini
