#pragma once
// The HTTP/1.1 request parser: bytes in, one request out. A pure function with no I/O, so the
// server and a fuzz target call the same code. Any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/rest/HttpMessage.h"

namespace rest {

struct HttpLimits {
  std::size_t maxHeaderBytes = 64 * 1024;
  // The ERP's update scripts travel in one request: tens of MiB.
  std::size_t maxBodyBytes = 128 * 1024 * 1024;
};

enum class ParseStatus {
  Incomplete,  // more bytes needed
  Complete,    // `request` holds the first request of the bytes, `consumed` its length
  Invalid,     // answer `errorStatus` with `errorText` and close the connection
};

struct ParseResult {
  ParseStatus status = ParseStatus::Incomplete;
  HttpRequest request;
  std::size_t consumed = 0;
  // Incomplete: whether the header block has arrived whole, and whether it asks for
  // "100 Continue" before its body.
  bool headersComplete = false;
  bool expectContinue = false;
  int errorStatus = 400;
  std::string errorText;
};

// Parses the first request in `bytes` (leading empty lines are skipped). Content-Length and
// chunked bodies; a request with neither has an empty body. Header lines end with CR LF or LF;
// folded header lines, a Content-Length that is no number or disagrees with another, and
// Content-Length together with Transfer-Encoding are refused (400). Headers beyond the limit give
// 431, a body beyond it 413, another transfer coding 501.
ParseResult parseHttpRequest(std::string_view bytes, const HttpLimits& limits = HttpLimits());

}  // namespace rest
