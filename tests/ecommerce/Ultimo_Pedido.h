#pragma once
// The last request a web stub received, for tests that check one request at a time.

#include <gtest/gtest.h>

#include "support/HttpStub.h"

namespace testsupport {

// Fails the calling test (and gives an empty record) when the stub received nothing.
inline HttpStub::Recebido ultimoPedido(HttpStub& stub) {
  const auto recebidos = stub.received();
  EXPECT_FALSE(recebidos.empty()) << "no request reached the stub";
  return recebidos.empty() ? HttpStub::Recebido{} : recebidos.back();
}

}  // namespace testsupport
