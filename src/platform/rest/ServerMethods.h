#pragma once
// What the server needs of the system's server-method class: one table of events, built once at
// start and read by every request, and a fresh module per request, whose state (connection,
// queries, result text) the table's handlers work on.
//
// Implemented by TServerMethodClass (src/service/Server_Methods_DM.h); src/app/Main_Servidor_REST.cpp
// hands it to the server (ServicePooler::setServerMethodClass).

#include <memory>

#include "platform/rest/ServerEvents.h"

namespace rest {

class ServerMethodClass {
 public:
  virtual ~ServerMethodClass() = default;
  // The same table for the server's whole life; its handlers get the request's module.
  virtual const ServerEvents& events() const = 0;
  // A request's module, on the worker thread that serves it: thread-safe.
  virtual std::unique_ptr<ServerMethodModule> create() const = 0;
};

}  // namespace rest
