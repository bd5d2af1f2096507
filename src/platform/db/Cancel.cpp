// Cancelling the statements of cancellable sessions on the server (Connection.h).

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Session.h"

namespace db {
namespace {

std::atomic<bool> cancelled{false};

struct Registry {
  std::mutex mutex;
  // The server's id of each cancellable session, and the settings it was made with.
  std::map<const Session*, std::pair<unsigned long, ConnectionSettings>> sessions;
};

Registry& registry() {
  static Registry* const instance = new Registry;  // pooled sessions may close after main()
  return *instance;
}

// The settings of the session that asks for the cancellations: the same account and server, short
// waits (a stop must not wait long on a server that no longer answers), cut by an interruption.
ConnectionSettings killerSettings(ConnectionSettings settings) {
  settings.cancellable = false;
  settings.interruptible = true;
  settings.multiStatements = false;
  settings.compress = false;
  settings.connectTimeout = 2;
  settings.readTimeout = 2;
  settings.writeTimeout = 2;
  return settings;
}

}  // namespace

DbError statementCancelled() { return DbError(1317, "70100", "Query execution was interrupted"); }

void noteCancellable(const Session& session) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.sessions[&session] = {mysql_thread_id(const_cast<Session&>(session).handle()), session.settings()};
}

void forgetCancellable(const Session& session) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.sessions.erase(&session);
}

void cancelStatements() {
  cancelled = true;
  // One killer session per account and server; the ids copied, so no session is held meanwhile.
  std::vector<std::pair<ConnectionSettings, std::vector<unsigned long>>> groups;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& [session, entry] : r.sessions) {
      const ConnectionSettings settings = killerSettings(entry.second);
      auto group =
          std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == settings; });
      if (group == groups.end()) group = groups.insert(groups.end(), {settings, {}});
      group->second.push_back(entry.first);
    }
  }
  for (const auto& [settings, ids] : groups) {
    try {
      Session killer(settings);
      for (const unsigned long id : ids) {
        try {
          killer.exec("KILL QUERY " + std::to_string(id));
        } catch (const DbError& e) {
          if (e.code() != 1094) throw;  // unknown thread: that session has just closed
        }
      }
    } catch (const DbError&) {
      // A server that cannot be reached now: its sessions' waits end by their time-outs or an
      // interruption.
    }
  }
}

void allowStatements() { cancelled = false; }

bool statementsCancelled() { return cancelled.load(); }

}  // namespace db
