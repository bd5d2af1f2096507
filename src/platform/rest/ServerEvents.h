#pragma once
// Named REST events: each has a name (the URL path names it), a JSON mode for its answer, its
// declared parameters and a handler. The server-method class holds one table of them for the
// server's life (ServerMethods.h).

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rest/Params.h"

namespace rest {

// How the OUT parameters are answered: jmPureJSON as one JSON object {"Name": value, ...} in
// declared order; jmDataware as the pack's envelope {"PARAMS":[...], "RESULT":[...]} (Envelope.h).
enum JsonMode { jmPureJSON, jmDataware };
enum RequestType { rtGet, rtPost, rtPut, rtPatch, rtDelete };

struct ParamDef {
  std::string name;
  ObjectValue type;
  ParamDirection direction;
  // The declared Encoded flag (text values travel as Base64); ServerEvent::encoded sets it for all.
  bool encoded = false;
};

// The handler of an ordinary event: the request's parameters and the reply text. A reply left
// empty lets the server answer the OUT parameters in the event's JSON mode; otherwise the reply is
// the answer's body.
using ReplyEvent = std::function<void(Params& params, std::string& result)>;
// A by-type handler also gets the verb, sets the answer's status code and sees the request's
// header lines ("Name: value"); its reply text is the answer's body.
using ReplyEventByType = std::function<void(Params& params, std::string& result, RequestType verb,
                                            int& statusCode, const std::vector<std::string>& headers)>;

class ServerMethodModule;
// The same two for a table shared by every request (ServerMethods.h): the request's module first.
using ModuleReplyEvent = std::function<void(ServerMethodModule& module, Params& params, std::string& result)>;
using ModuleReplyEventByType =
    std::function<void(ServerMethodModule& module, Params& params, std::string& result, RequestType verb,
                       int& statusCode, const std::vector<std::string>& headers)>;

// Declared parameters in the form a request starts from: built once, each request copies them.
struct ParamTable {
  ParamTable() = default;
  // `encodedAll`: every parameter Encoded.
  ParamTable(const std::vector<ParamDef>& declared, bool encodedAll);
  Params declared;
  std::unordered_map<std::string, std::size_t> positions;  // by lower-case name
};

struct ServerEvent {
  std::string name;
  JsonMode jsonMode = jmPureJSON;
  bool needAuthorization = true;
  // The Encoded flag of every parameter of the event.
  bool encoded = false;
  std::vector<ParamDef> params;
  // One of these is set.
  ReplyEvent onReply;
  ReplyEventByType onReplyByType;
  ModuleReplyEvent onModuleReply;
  ModuleReplyEventByType onModuleReplyByType;
  // `params` as each request starts from them; ServerEvents::add builds it.
  ParamTable table;
};

// A table of events; names compare without regard to case. Built on one thread; once built, read
// from any.
class ServerEvents {
 public:
  // The component's name, which a request's path or "dwservereventname" may give.
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  ServerEvent& add(ServerEvent event);
  const ServerEvent* find(const std::string& name) const;
  const std::vector<ServerEvent>& items() const { return items_; }

 private:
  std::string name_ = "DWServerEvents";
  std::vector<ServerEvent> items_;
};

// The server-method class: the server creates one instance per request (through its factory),
// calls one event's handler on the worker thread and destroys it.
class PoolerDB;

class ServerMethodModule {
 public:
  virtual ~ServerMethodModule() = default;
  // The module's own events, for a factory of modules alone (ServicePooler::setServerMethodClass);
  // a module whose class holds the table (ServerMethods.h) has none of its own.
  virtual const ServerEvents& events();
  // The module's remote-dataset pooler of that name (case-insensitive, without the module's class
  // prefix); null when none.
  virtual PoolerDB* pooler(const std::string& name) { return nullptr; }
  // The poolers' full names ("Class.Pooler"), for GetPoolerList.
  virtual std::vector<std::string> poolerNames() const { return {}; }
};

using ServerMethodFactory = std::function<std::unique_ptr<ServerMethodModule>()>;

// Calls the event's handler, whichever kind it has, on the request's module.
void reply(const ServerEvent& event, ServerMethodModule& module, Params& params, std::string& result);
void replyByType(const ServerEvent& event, ServerMethodModule& module, Params& params, std::string& result,
                 RequestType verb, int& statusCode, const std::vector<std::string>& headers);

}  // namespace rest
