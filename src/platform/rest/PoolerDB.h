#pragma once
// The remote-dataset pooler of a server-method module: a remote client's SQL runs on the module's
// connection and the rows (or the rows affected) go back as JSON.
//
// Request (POST /pooler/<Name>, JSON): {"SQL": text, "Params": {"Name": value, ...}, "Execute": bool}.
// `:Name` parameters of the SQL are created from the text and bound as values; "Execute" true runs a
// statement without rows. Answer: {"Error": false, "MessageError": "", "RowsAffected": n,
// "Fields": [{"Name": .., "Type": "ftInteger"}, ...], "Rows": [[value, ...], ...]}, or
// {"Error": true, "MessageError": text}. Dates are "yyyy-mm-dd hh:nn:ss.zzz" texts, bytes Base64.

#include <functional>
#include <string>

namespace db {
class Connection;
}

namespace rest {

// Not thread-safe (one per module, one request at a time). The connection must outlive it.
class PoolerDB {
 public:
  explicit PoolerDB(db::Connection& connection) : connection_(connection) {}
  PoolerDB(const PoolerDB&) = delete;
  PoolerDB& operator=(const PoolerDB&) = delete;

  // An inactive pooler answers every request with the off message as its error.
  void setActive(bool value) { active_ = value; }
  void setPoolerOffMessage(std::string text) { offMessage_ = std::move(text); }
  // Runs before each command while the connection is not connected (to configure it).
  void setBeforeConnect(std::function<void()> handler) { beforeConnect_ = std::move(handler); }

  // Runs one request; never throws (errors are answered).
  std::string executeCommand(const std::string& requestJson);

 private:
  db::Connection& connection_;
  bool active_ = true;
  std::string offMessage_ = "RESTPooler not active.";
  std::function<void()> beforeConnect_;
};

}  // namespace rest
