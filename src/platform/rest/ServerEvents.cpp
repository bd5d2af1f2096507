#include "platform/rest/ServerEvents.h"

#include <strings.h>

namespace rest {

ServerEvent& ServerEvents::add(ServerEvent event) {
  items_.push_back(std::move(event));
  return items_.back();
}

const ServerEvent* ServerEvents::find(const std::string& name) const {
  for (const ServerEvent& event : items_)
    if (strcasecmp(event.name.c_str(), name.c_str()) == 0) return &event;
  return nullptr;
}

}  // namespace rest
