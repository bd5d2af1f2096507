#include "platform/ini/IniLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/core/FileOwner.h"
#include "platform/ini/IniFile.h"

namespace ini {

std::string lockFileFor(const std::string& iniPath) { return iniPath + ".lock"; }

IniLock::IniLock(const std::string& iniPath, std::chrono::milliseconds wait) {
  const std::string path = lockFileFor(iniPath);
  // Read-only is enough for flock, and lets a lock file of a stricter mode still serve.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0)
    throw IniError("Não foi possível abrir o arquivo de bloqueio " + path + ": " + std::strerror(errno));
  // One made by a tool run as root stays usable by the INI's owner.
  core::giveOwnerOf(fd_, iniPath);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    if ((reason != EWOULDBLOCK && reason != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd_);
      throw IniError(
          "Não foi possível bloquear o arquivo " + path + ": " +
          (reason == EWOULDBLOCK ? std::string("em uso por outro processo") : std::strerror(reason)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

IniLock::~IniLock() { ::close(fd_); }

}  // namespace ini
