#pragma once
// The remote-dataset pooler of a server-method module (the pack's RESTDWPoolerDB): the pack's
// remote-dataset clients run SQL on the module's connection through its methods, with typed
// parameter lists in and out (the same parameter objects as the events).
//
// Methods answered: ExecuteCommandJSON and ExecuteCommandPureJSON alike (IN SQL, Params, Execute;
// INOUT Error, MessageError; OUT Result: the dataset object, or the command's answer object;
// RowsAffected), ApplyUpdates (IN Massive, optional SQL and Params to answer the dataset again;
// the changes read back when the document asks) and ApplyUpdates_MassiveCache (IN MassiveCache),
// each call in one transaction, all or nothing; OpenDatasets (IN LinesDataset, every dataset in
// one transaction); GetTableNames, GetFieldNames and GetKeyFieldNames (IN TableName; OUT Result:
// the names one a line, each line ended by CR LF), InsertMySQLReturnID (IN SQL, Params; OUT Result, the id).
// Any other method of the pack answers Error true with a message naming it. MessageError is Base64 of the
// message (the envelope encodes it once more: the clients decode it twice).
//
// Values travel as PoolerValues.h writes and reads them; a SQL parameter list is bound by name.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rest/ServerEvents.h"

namespace db {
class Connection;
}

namespace rest {

// The declared parameters of a pooler method of the pack; null when the name is none of them.
// Names compare without regard to case.
const std::vector<ParamDef>* poolerMethodParams(std::string_view method);
// The same declarations in the form a request starts from, built once; null as above.
const ParamTable* poolerMethodTable(std::string_view method);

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

  // Runs one method on its parameters (declared by poolerMethodParams) and writes its OUT values;
  // `encodeStrings` is the request's dwencodestrings. Never throws: errors go to Error and
  // MessageError.
  // With `binary` (the binary transport) OpenDatasets answers its list as bytes and a method that
  // would answer a dataset stream fails.
  void run(std::string_view method, Params& params, bool encodeStrings, bool binary = false);

 private:
  db::Connection& connection_;
  bool active_ = true;
  std::string offMessage_ = "RESTPooler not active.";
  std::function<void()> beforeConnect_;
};

}  // namespace rest
