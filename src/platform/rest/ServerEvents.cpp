#include "platform/rest/ServerEvents.h"

#include "platform/core/Text.h"

namespace rest {

ServerEvent& ServerEvents::add(ServerEvent event) {
  items_.push_back(std::move(event));
  return items_.back();
}

const ServerEvent* ServerEvents::find(const std::string& name) const {
  for (const ServerEvent& event : items_)
    if (core::iequals(event.name, name)) return &event;
  return nullptr;
}

}  // namespace rest
