#pragma once
// The service manager (systemd) as the program sees it, through libsystemd's sd_notify: whether it
// started the process, the start-up and stop notifications, and the watchdog pinged from the
// user-interface thread's loop, so that a loop that hangs stops the pings and is restarted. Every
// notification is sent only when the manager gave the process a socket (NOTIFY_SOCKET); without it
// nothing is sent and nothing fails.

#include <memory>
#include <string_view>

#include "platform/loop/EventLoop.h"

namespace loop {

// True when a service manager started the process: INVOCATION_ID or NOTIFY_SOCKET is set.
bool runByServiceManager();

// "READY=1": start-up is complete. Any thread.
void notifyReady();
// "STOPPING=1": the orderly shut-down has begun. Any thread.
void notifyStopping();
// "STATUS=" + Text: what `systemctl status` shows as the service's state. One line: a line break
// in Text becomes a blank (it would start another assignment), and it is cut to a bound of its
// own at a character's boundary. Any thread.
void notifyStatus(std::string_view Text);
// Waits until the manager has read the notifications sent before (at most 5 s): a process that ends
// right after a notification would otherwise race it, and the manager drops a message from a main
// process it has already seen end. Any thread.
void notifyBarrier();

// When the manager asked for a watchdog (WATCHDOG_USEC, and WATCHDOG_PID naming this process when
// set), a running timer of the loop that sends "WATCHDOG=1" at every third of that time; the caller
// owns it, and the pings stop when it goes. Null when no watchdog was asked for. Loop's thread.
std::unique_ptr<Timer> startWatchdog(EventLoop& loop);

}  // namespace loop
