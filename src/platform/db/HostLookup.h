#pragma once
// Looking a server's name up within a time limit, for a connect that must end by its deadline
// whatever the name resolves to. Internal to the data layer.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace db::internal {

// The numeric addresses (text, as inet_ntop writes them) that `host` resolves to for a TCP stream,
// in the system's order, without repeats; a numeric host as it is. The lookup runs on a thread of
// its own so that a silent name server costs no more than the time left: once the deadline passes
// it throws DbError 2005 ("Unknown server host ..."), as it does when the name is unknown; so it
// does as soon as `abandon` (asked a few times a second while the lookup runs) says so.
std::vector<std::string> lookUpHost(const std::string& host, int port,
                                    std::optional<std::chrono::steady_clock::time_point> deadline,
                                    const std::function<bool()>& abandon);

}  // namespace db::internal
