#pragma once
// A name lookup that never answers, in place of a DNS server that stays silent (the system's
// resolver cannot be pointed at one here without changing the machine). Each lookup blocks until
// the object is destroyed, then fails, so no lookup thread outlives the test.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/TcpClient.h"

namespace testsupport {

class SilentResolver {
 public:
  SilentResolver() = default;
  ~SilentResolver() {
    {
      std::lock_guard lock(state_->mutex);
      state_->released = true;
    }
    state_->wake.notify_all();
    // The lookups end now; wait for them, so none is still running when the test ends.
    std::unique_lock lock(state_->mutex);
    state_->wake.wait(lock, [this] { return state_->running == 0; });
  }
  SilentResolver(const SilentResolver&) = delete;
  SilentResolver& operator=(const SilentResolver&) = delete;

  net::Resolver resolver() {
    return [state = state_](const std::string&, int) -> std::vector<net::ResolvedAddress> {
      std::unique_lock lock(state->mutex);
      ++state->lookups;
      ++state->running;
      state->wake.wait(lock, [&] { return state->released; });
      --state->running;
      state->wake.notify_all();
      throw net::TcpError("lookup abandoned");
    };
  }
  // Lookups asked for so far.
  int lookups() const {
    std::lock_guard lock(state_->mutex);
    return state_->lookups;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    int lookups = 0;
    int running = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testsupport
