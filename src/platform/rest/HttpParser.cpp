#include "platform/rest/HttpParser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "platform/core/Text.h"

namespace rest {

namespace {

// Line ends a client may leave between kept-alive requests without starting the header time.
constexpr std::size_t kToleratedLineEnds = 4;
// A chunk-size line with its extensions.
constexpr std::size_t kMaxChunkLine = 4096;

bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!isTokenChar(c)) return false;
  return true;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

void HttpRequestReader::refuse(int status, const char* text) {
  status_ = ParseStatus::Invalid;
  errorStatus_ = status;
  errorText_ = text;
}

bool HttpRequestReader::collectLine(std::string_view bytes, std::size_t& pos, std::size_t limit, int status,
                                    const char* tooLong) {
  const std::size_t end = bytes.find('\n', pos);
  const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
  if (line_.size() + (stop - pos) > limit) {
    refuse(status, tooLong);
    return false;
  }
  line_.append(bytes.substr(pos, stop - pos));
  if (end == std::string_view::npos) {
    pos = bytes.size();
    return false;
  }
  pos = end + 1;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  if (line_.find('\r') != std::string::npos) {
    refuse(400, "Bare CR in a line");
    return false;
  }
  return true;
}

std::size_t HttpRequestReader::feed(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size() && status_ == ParseStatus::Incomplete) {
    switch (phase_) {
      case Phase::Head:
        if (readHead(bytes, pos)) return pos;  // the caller looks at the headers first
        break;
      case Phase::Body:
        readData(bytes, pos, Phase::Done);
        break;
      case Phase::ChunkSize:
        if (collectLine(bytes, pos, kMaxChunkLine, 400, "Invalid chunk size")) {
          chunkSizeLine(line_);
          line_.clear();
        }
        break;
      case Phase::ChunkData:
        readData(bytes, pos, Phase::ChunkDataEnd);
        break;
      case Phase::ChunkDataEnd:
        readChunkDataEnd(bytes, pos);
        break;
      case Phase::Trailers:
        if (collectHeaderLine(bytes, pos)) {
          trailerLine(line_);
          line_.clear();
        }
        break;
      case Phase::Done:
        break;
    }
    if (phase_ == Phase::Done && status_ == ParseStatus::Incomplete) status_ = ParseStatus::Complete;
  }
  return pos;
}

bool HttpRequestReader::readHead(std::string_view bytes, std::size_t& pos) {
  if (!requestLineSeen_ && line_.empty()) {
    // Line ends before the request line count against the header limit and, beyond a few,
    // start the header time.
    while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n')) {
      ++pos;
      ++headBytes_;
    }
    if (headBytes_ > kToleratedLineEnds) started_ = true;
    if (headBytes_ > limits_.maxHeaderBytes) {
      refuse(431, "Request header too large");
      return false;
    }
    if (pos == bytes.size()) return false;
    started_ = true;
  }
  if (!collectHeaderLine(bytes, pos)) return false;
  const std::string line = std::move(line_);
  line_.clear();
  headLine(line);
  if (phase_ == Phase::Done && status_ == ParseStatus::Incomplete) status_ = ParseStatus::Complete;
  return phase_ != Phase::Head;
}

bool HttpRequestReader::collectHeaderLine(std::string_view bytes, std::size_t& pos) {
  const std::size_t before = pos;
  const bool whole =
      collectLine(bytes, pos, limits_.maxHeaderBytes - std::min(headBytes_, limits_.maxHeaderBytes), 431,
                  "Request header too large");
  headBytes_ += pos - before;
  return whole;
}

void HttpRequestReader::readData(std::string_view bytes, std::size_t& pos, Phase after) {
  const std::size_t take = std::min(remaining_, bytes.size() - pos);
  if (!appendBody(bytes.substr(pos, take))) return;
  pos += take;
  remaining_ -= take;
  if (remaining_ == 0) phase_ = after;
}

void HttpRequestReader::readChunkDataEnd(std::string_view bytes, std::size_t& pos) {
  // Only the line end may follow a chunk's data: a size smaller than its data is refused,
  // as a proxy in front of the server would read the rest differently.
  if (!collectLine(bytes, pos, 1, 400, "Chunk data longer than its size")) return;
  if (!line_.empty()) {
    refuse(400, "Chunk data longer than its size");
    return;
  }
  phase_ = Phase::ChunkSize;
}

void HttpRequestReader::headLine(std::string_view line) {
  HttpRequest& request = request_;
  if (!requestLineSeen_) {
    requestLineSeen_ = true;
    const std::size_t s1 = line.find(' ');
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos)
      return refuse(400, "Malformed request line");
    const std::string_view method = line.substr(0, s1);
    const std::string_view target = line.substr(s1 + 1, s2 - s1 - 1);
    const std::string_view version = line.substr(s2 + 1);
    if (!isToken(method) || target.empty() || target.front() != '/')
      return refuse(400, "Malformed request line");
    for (const char c : target)
      if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return refuse(400, "Malformed request line");
    if (version == "HTTP/1.1")
      request.keepAlive = true;
    else if (version == "HTTP/1.0")
      request.keepAlive = false;
    else
      return refuse(505, "HTTP version not supported");
    request.method = method;
    request.target = target;
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string_view::npos) request.query = target.substr(question + 1);
    return;
  }
  if (line.empty()) return startBody();
  if (line.front() == ' ' || line.front() == '\t') return refuse(400, "Folded header line");
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
    return refuse(400, "Malformed header line");
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = core::trim(line.substr(colon + 1), core::Blanks::SpaceTab);
  if (core::iequals(name, "Content-Length")) {
    std::size_t length = 0;
    const auto [stop, code] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (value.empty() || code != std::errc() || stop != value.data() + value.size() ||
        (lengthSeen_ && length != contentLength_))
      return refuse(400, "Invalid Content-Length");
    lengthSeen_ = true;
    contentLength_ = length;
  } else if (core::iequals(name, "Transfer-Encoding")) {
    // Two of them may be read as one list by a proxy and as the last one by another.
    if (chunked_) return refuse(400, "Transfer-Encoding repeated");
    if (!core::iequals(value, "chunked")) return refuse(501, "Transfer-Encoding not supported");
    chunked_ = true;
  } else if (core::iequals(name, "Connection")) {
    if (core::iequals(value, "close")) request.keepAlive = false;
    if (core::iequals(value, "keep-alive")) request.keepAlive = true;
  } else if (core::iequals(name, "Expect")) {
    expectContinue_ = core::iequals(value, "100-continue");
  }
  request.headers.emplace_back(std::string(name), std::string(value));
}

void HttpRequestReader::startBody() {
  if (lengthSeen_ && chunked_) return refuse(400, "Content-Length with Transfer-Encoding");
  if (chunked_) {
    phase_ = Phase::ChunkSize;
    return;
  }
  if (contentLength_ > limits_.maxBodyBytes) return refuse(413, "Request body too large");
  remaining_ = contentLength_;
  phase_ = remaining_ == 0 ? Phase::Done : Phase::Body;
  if (phase_ == Phase::Done) expectContinue_ = false;
}

void HttpRequestReader::chunkSizeLine(std::string_view line) {
  const std::string_view size = line.substr(0, line.find(';'));
  // Plain hexadecimal: no blanks, no sign, no prefix.
  if (size.empty() || size.size() > 16)
    return refuse(size.empty() ? 400 : 413, size.empty() ? "Invalid chunk size" : "Request body too large");
  for (const char c : size)
    if (!isHexDigit(c)) return refuse(400, "Invalid chunk size");
  std::uint64_t value = 0;
  std::from_chars(size.data(), size.data() + size.size(), value, 16);
  if (value > limits_.maxBodyBytes - request_.body.size()) return refuse(413, "Request body too large");
  if (value == 0) {
    phase_ = Phase::Trailers;
    return;
  }
  remaining_ = static_cast<std::size_t>(value);
  phase_ = Phase::ChunkData;
}

void HttpRequestReader::trailerLine(std::string_view line) {
  if (line.empty()) {
    phase_ = Phase::Done;
    return;
  }
  const std::size_t colon = line.find(':');
  if (line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos ||
      !isToken(line.substr(0, colon)))
    refuse(400, "Malformed trailer line");
}

bool HttpRequestReader::appendBody(std::string_view bytes) {
  std::string& body = request_.body;
  const std::size_t needed = body.size() + bytes.size();
  const std::size_t capacity = body.capacity();
  // Content-Length bodies take their announced size at once, chunked ones grow by doubling.
  std::size_t target = capacity;
  if (!chunked_)
    target = std::max(contentLength_, needed);
  else if (needed > capacity)
    target = std::max(needed, std::min(std::max(capacity * 2, std::size_t{4096}), limits_.maxBodyBytes));
  if (target > capacity) {
    if (budget_ && !budget_(target - capacity)) {
      refuse(503, budgetRefusal_.c_str());
      return false;
    }
    body.reserve(target);
  }
  body.append(bytes);
  return true;
}

HttpRequest HttpRequestReader::takeRequest() {
  HttpRequest request = std::move(request_);
  request_ = HttpRequest{};
  status_ = ParseStatus::Incomplete;
  phase_ = Phase::Head;
  line_.clear();
  headBytes_ = 0;
  started_ = requestLineSeen_ = lengthSeen_ = chunked_ = expectContinue_ = false;
  contentLength_ = remaining_ = 0;
  return request;
}

ParseResult parseHttpRequest(std::string_view bytes, const HttpLimits& limits) {
  HttpRequestReader reader(limits);
  ParseResult result;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t took = reader.feed(bytes.substr(pos));
    pos += took;
    if (reader.status() != ParseStatus::Incomplete || pos == bytes.size() || took == 0) break;
  }
  result.status = reader.status();
  result.headersComplete = reader.headersComplete();
  result.expectContinue = reader.expectContinue();
  if (reader.status() == ParseStatus::Invalid) {
    result.errorStatus = reader.errorStatus();
    result.errorText = reader.errorText();
    return result;
  }
  if (reader.status() == ParseStatus::Complete) {
    result.consumed = pos;
    result.request = reader.takeRequest();
  }
  return result;
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (core::iequals(key, name)) return value;
  return std::string();
}

bool HttpRequest::hasHeader(std::string_view name) const {
  for (const auto& entry : headers)
    if (core::iequals(entry.first, name)) return true;
  return false;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

std::string serializeResponse(const HttpResponse& response, bool keepAlive, bool headOnly) {
  std::string out;
  out.reserve(160 + response.body.size());
  char line[64];
  std::snprintf(line, sizeof line, "HTTP/1.1 %d ", response.status);
  out += line;
  out += reasonPhrase(response.status);
  out += "\r\nContent-Type: ";
  out += response.contentType;
  out += "\r\nContent-Length: ";
  out += std::to_string(response.body.size());
  out += "\r\n";
  for (const auto& [key, value] : response.headers) {
    out += key;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!headOnly) out += response.body;
  return out;
}

}  // namespace rest
