#pragma once
// One transaction around a piece of work on a connection.

#include <functional>

#include "platform/db/Connection.h"

namespace db {

// Runs work in a transaction of connection: committed when work returns, rolled back when it
// throws, and the error goes on. A rollback that fails too (a lost session has rolled back by
// itself) is not reported over the first error.
inline void runInTransaction(Connection& connection, const std::function<void()>& work) {
  connection.startTransaction();
  try {
    work();
    connection.commit();
  } catch (...) {
    try {
      if (connection.inTransaction()) connection.rollback();
    } catch (...) {
      // the first error is the one to report
    }
    throw;
  }
}

}  // namespace db
