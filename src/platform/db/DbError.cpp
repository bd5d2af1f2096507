#include "platform/db/DbError.h"

namespace db {

DbError::DbError(int code, std::string sqlState, const std::string& message)
    : std::runtime_error(message), code_(code), sqlState_(std::move(sqlState)) {}

bool DbError::isConnectionLostCode(int code) {
  switch (code) {
    case 1053:  // server shutdown in progress
    case 1159:  // net read interrupted (the server dropped the session)
    case 1161:  // net write interrupted
    case 1927:  // connection killed
    case 2006:  // server has gone away
    case 2013:  // lost connection during query
    case 2055:  // lost connection (extended)
    case 4031:  // disconnected by the server for inactivity
      return true;
    default:
      return false;
  }
}

bool DbError::isServerUnreachable() const {
  switch (code_) {
    case 2002:  // no connection (the socket's own error)
    case 2003:  // no connection to the host
    case 2005:  // unknown host name
    case 2006:  // server has gone away
    case 2013:  // no greeting
      return true;
    default:
      return false;
  }
}

}  // namespace db
