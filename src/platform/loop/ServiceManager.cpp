#include "platform/loop/ServiceManager.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace loop {

namespace {

bool hasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool runByServiceManager() { return hasEnv("INVOCATION_ID") || hasEnv("NOTIFY_SOCKET"); }

void notifyReady() { sd_notify(0, "READY=1"); }

void notifyStopping() { sd_notify(0, "STOPPING=1"); }

void notifyStatus(std::string_view Text) {
  // A datagram holds far more; a status line longer than this is no longer read anyway.
  constexpr std::size_t maxBytes = 1024;
  std::string message = "STATUS=";
  std::size_t size = std::min(Text.size(), maxBytes);
  // Never half a UTF-8 sequence: back off over continuation bytes.
  if (size < Text.size())
    while (size > 0 && (static_cast<unsigned char>(Text[size]) & 0xC0) == 0x80) --size;
  for (const char c : Text.substr(0, size)) message += c == '\n' || c == '\r' ? ' ' : c;
  sd_notify(0, message.c_str());
}

void notifyBarrier() { sd_notify_barrier(0, 5 * 1000 * 1000); }

std::unique_ptr<Timer> startWatchdog(EventLoop& loop) {
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return nullptr;
  // Three pings per period: one late turn of the loop does not cost the process its life.
  const std::uint64_t msecs = std::clamp<std::uint64_t>(usec / 3000, 1, 24u * 3600 * 1000);
  auto timer = loop.createTimer();
  timer->setInterval(static_cast<int>(msecs));
  timer->setHandler([] { sd_notify(0, "WATCHDOG=1"); });
  timer->setEnabled(true);
  sd_notify(0, "WATCHDOG=1");
  return timer;
}

}  // namespace loop
