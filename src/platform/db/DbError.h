#pragma once
// Errors of the data layer. Everything in namespace db reports failures by throwing these.

#include <stdexcept>
#include <string>

namespace db {

// An error from the server, the client library or the data layer itself. code() is the server's or
// client's error number (0 for the layer's own errors), sqlState() the five-character state ("HY000"
// when none applies). what() and message() give the same text.
class DbError : public std::runtime_error {
 public:
  DbError(int code, std::string sqlState, const std::string& message);
  explicit DbError(const std::string& message) : DbError(0, "HY000", message) {}

  int code() const { return code_; }
  const std::string& sqlState() const { return sqlState_; }
  std::string message() const { return what(); }

  // True when the code says the session to the server is gone (2006, 2013, 2055, 1927, ...). The
  // message of such an error always contains "Lost connection to MySQL server".
  bool isConnectionLost() const { return isConnectionLostCode(code_); }
  static bool isConnectionLostCode(int code);
  // True when a connect found no server to talk to: no connection (refused, unreachable, no
  // answer), an unknown host name, or no greeting (2002, 2003, 2005, 2006, 2013).
  bool isServerUnreachable() const;

 private:
  int code_;
  std::string sqlState_;
};

// A value that cannot be converted to the requested type (text "12a" as a number, 1e30 as int32).
class ConversionError : public DbError {
 public:
  explicit ConversionError(const std::string& message) : DbError(0, "22018", message) {}
};

}  // namespace db
