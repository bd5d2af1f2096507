/*
 * Builds each event's parameter table when the event is added, finds events by name without regard
 * to case, and calls an event's handler, preferring the one that takes the module.
 */
#include "platform/rest/ServerEvents.h"

#include "platform/core/Text.h"

namespace rest {

ParamTable::ParamTable(const std::vector<ParamDef>& defs, bool encodedAll) {
  for (const ParamDef& def : defs) {
    // Taken before add, so each name maps to the index its parameter is about to get (first 0,
    // then 1). A name repeated in another case keeps its first index.
    positions.emplace(core::lowerAscii(def.name), declared.items().size());
    declared.add(def.name, def.type, def.direction, def.encoded || encodedAll);
  }
}

ServerEvent& ServerEvents::add(ServerEvent event) {
  event.table = ParamTable(event.params, event.encoded);
  items_.push_back(std::move(event));
  // A later add may move the vector and invalidate this reference.
  return items_.back();
}

const ServerEvent* ServerEvents::find(const std::string& name) const {
  // Linear scan; the first event matching the name wins.
  for (const ServerEvent& event : items_)
    if (core::iequals(event.name, name)) return &event;
  return nullptr;
}

const ServerEvents& ServerMethodModule::events() {
  static const ServerEvents none;
  return none;
}

void reply(const ServerEvent& event, ServerMethodModule& module, Params& params, std::string& result) {
  // With no handler set, `result` is left as it was.
  if (event.onModuleReply)
    event.onModuleReply(module, params, result);
  else if (event.onReply)
    event.onReply(params, result);
}

void replyByType(const ServerEvent& event, ServerMethodModule& module, Params& params, std::string& result,
                 RequestType verb, int& statusCode, const std::vector<std::string>& headers) {
  if (event.onModuleReplyByType)
    event.onModuleReplyByType(module, params, result, verb, statusCode, headers);
  else if (event.onReplyByType)
    event.onReplyByType(params, result, verb, statusCode, headers);
}

}  // namespace rest
