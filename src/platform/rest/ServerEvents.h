#pragma once
// Named REST events: each has a name (the URL path names it), a JSON mode for its answer, its
// declared parameters and a handler. A server-method module owns one ServerEvents with its events.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rest/Params.h"

namespace rest {

// How the OUT parameters are answered: jmPureJSON as one JSON object {"Name": value, ...};
// jmDataware as the typed envelope {"Params":[{"Name":..,"Type":..,"Direction":"OUT","Value":..}]}.
enum JsonMode { jmPureJSON, jmDataware };
enum RequestType { rtGet, rtPost, rtPut, rtPatch, rtDelete };

struct ParamDef {
  std::string name;
  ObjectValue type;
  ParamDirection direction;
};

// The handler of an ordinary event: the request's parameters and the reply text. A reply left
// empty lets the server answer the OUT parameters in the event's JSON mode; otherwise the reply is
// the answer's body.
using ReplyEvent = std::function<void(Params& params, std::string& result)>;
// A by-type handler also gets the verb, sets the answer's status code and sees the request's
// header lines ("Name: value"); its reply text is the answer's body.
using ReplyEventByType = std::function<void(Params& params, std::string& result, RequestType verb,
                                            int& statusCode, const std::vector<std::string>& headers)>;

struct ServerEvent {
  std::string name;
  JsonMode jsonMode = jmPureJSON;
  bool needAuthorization = true;
  std::vector<ParamDef> params;
  ReplyEvent onReply;  // one of the two is set
  ReplyEventByType onReplyByType;
};

// A module's events; names compare without regard to case. Not thread-safe (one per request).
class ServerEvents {
 public:
  ServerEvent& add(ServerEvent event);
  const ServerEvent* find(const std::string& name) const;
  const std::vector<ServerEvent>& items() const { return items_; }

 private:
  std::vector<ServerEvent> items_;
};

// The server-method class: the server creates one instance per request (through its factory),
// calls one event's handler on the worker thread and destroys it.
class PoolerDB;

class ServerMethodModule {
 public:
  virtual ~ServerMethodModule() = default;
  virtual ServerEvents& events() = 0;
  // The module's remote-dataset pooler of that name (case-insensitive); null when none.
  virtual PoolerDB* pooler(const std::string& name) { return nullptr; }
};

using ServerMethodFactory = std::function<std::unique_ptr<ServerMethodModule>()>;

}  // namespace rest
