#pragma once
// The HTTP/1.1 request parser: bytes in, one request out, with no I/O, so the server and a fuzz
// target run the same code. `HttpRequestReader` takes the bytes as they arrive and looks at each
// byte once, so a large or trickled request costs time in proportion to its size;
// `parseHttpRequest` is the same reader over bytes that are all there. Any thread; one reader per
// connection.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/rest/HttpMessage.h"

namespace rest {

struct HttpLimits {
  // The request line and the headers, with the line ends before the request line and the chunked
  // trailers counted in.
  std::size_t maxHeaderBytes = 64 * 1024;
  // The ERP's update scripts travel in one request: tens of MiB.
  std::size_t maxBodyBytes = 128 * 1024 * 1024;
};

enum class ParseStatus {
  Incomplete,  // more bytes needed
  Complete,    // the request is whole
  Invalid,     // answer the error status with its text and close the connection
};

// Reads one request after another from a connection's bytes. Content-Length and chunked bodies; a
// request with neither has an empty body. Lines end with CR LF or LF; refused with 400: a CR
// anywhere else in a line, folded header lines, a Content-Length that is no number or disagrees
// with another, Content-Length together with Transfer-Encoding, a second Transfer-Encoding
// header, a chunk size that is not plain hexadecimal, chunk data longer than its size, a trailer
// line without a colon. Headers beyond the limit give 431, a body beyond it 413, a transfer coding
// other than chunked 501. A refusal is final: the reader stays Invalid.
class HttpRequestReader {
 public:
  explicit HttpRequestReader(const HttpLimits& limits = HttpLimits()) : limits_(limits) {}

  // Asked before a body takes more memory, with how many bytes more; false refuses the request
  // with 503 and `refusal`. Without one, bodies take what the limits allow.
  using BodyBudget = std::function<bool(std::size_t bytes)>;
  void setBodyBudget(BodyBudget budget, std::string refusal) {
    budget_ = std::move(budget);
    budgetRefusal_ = std::move(refusal);
  }

  // Reads from `bytes` until the header block is whole (it stops there once, so the caller can
  // look at the headers before any body byte is taken), the request is whole or it is refused;
  // returns how many bytes it took (the rest belongs to what follows). Bytes given after Complete
  // or Invalid are not taken.
  std::size_t feed(std::string_view bytes);

  ParseStatus status() const { return status_; }
  // Whether the current request has begun: a byte other than the few line ends a client may send
  // between requests has arrived.
  bool started() const { return started_; }
  // The header block is whole: request() holds the request line and headers (no body yet).
  bool headersComplete() const { return phase_ >= Phase::Body; }
  // The header block asks for "100 Continue" and the body has not arrived yet.
  bool expectContinue() const { return expectContinue_ && status_ == ParseStatus::Incomplete; }

  const HttpRequest& request() const { return request_; }
  // Complete only: hands the request over; the reader then waits for the next one.
  HttpRequest takeRequest();

  int errorStatus() const { return errorStatus_; }
  const std::string& errorText() const { return errorText_; }

 private:
  enum class Phase { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done };

  void refuse(int status, const char* text);
  // One complete line (without its line end) of the header block or of the chunk framing.
  void headLine(std::string_view line);
  void startBody();
  void chunkSizeLine(std::string_view line);
  void trailerLine(std::string_view line);
  // Appends body bytes, asking the budget before the memory grows; false when refused.
  bool appendBody(std::string_view bytes);
  // Collects a line into line_ from bytes[pos...]; true with pos after it once its LF arrived.
  bool collectLine(std::string_view bytes, std::size_t& pos, std::size_t limit, int status,
                   const char* tooLong);
  // The steps of feed, each reading from bytes[pos...] and moving pos past what it took.
  // readHead: leading line ends, then one header line; true once the header block is whole.
  bool readHead(std::string_view bytes, std::size_t& pos);
  // collectLine against what is left of the header limit, counting what it took.
  bool collectHeaderLine(std::string_view bytes, std::size_t& pos);
  // Body or chunk bytes up to remaining_; the phase becomes `after` once they are all in.
  void readData(std::string_view bytes, std::size_t& pos, Phase after);
  void readChunkDataEnd(std::string_view bytes, std::size_t& pos);

  HttpLimits limits_;
  BodyBudget budget_;
  std::string budgetRefusal_;
  ParseStatus status_ = ParseStatus::Incomplete;
  Phase phase_ = Phase::Head;
  HttpRequest request_;
  std::string line_;
  std::size_t headBytes_ = 0;  // header block and trailers so far, leading line ends included
  bool started_ = false;
  bool requestLineSeen_ = false;
  bool lengthSeen_ = false;
  bool chunked_ = false;
  bool expectContinue_ = false;
  std::size_t contentLength_ = 0;
  std::size_t remaining_ = 0;  // of the body or the current chunk
  int errorStatus_ = 400;
  std::string errorText_;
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

// Parses the first request in `bytes` (leading empty lines are skipped), as HttpRequestReader.
ParseResult parseHttpRequest(std::string_view bytes, const HttpLimits& limits = HttpLimits());

}  // namespace rest
