#include "platform/rest/HttpParser.h"

#include <strings.h>

#include <charconv>
#include <cstdio>

namespace rest {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimOws(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

ParseResult invalid(int status, std::string text) {
  ParseResult result;
  result.status = ParseStatus::Invalid;
  result.errorStatus = status;
  result.errorText = std::move(text);
  return result;
}

// The next line from `pos` without its CR LF / LF; npos in `next` when no line end is there yet.
std::string_view nextLine(std::string_view bytes, std::size_t pos, std::size_t& next) {
  const std::size_t end = bytes.find('\n', pos);
  if (end == std::string_view::npos) {
    next = std::string_view::npos;
    return {};
  }
  next = end + 1;
  std::string_view line = bytes.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A chunked body from `pos`: joined into `body`, `end` after the trailers. False while incomplete;
// an error text for a malformed one.
bool readChunked(std::string_view bytes, std::size_t pos, const HttpLimits& limits, std::string& body,
                 std::size_t& end, std::string& error, int& status) {
  for (;;) {
    std::size_t next;
    std::string_view line = nextLine(bytes, pos, next);
    if (next == std::string_view::npos) return false;
    line = line.substr(0, line.find(';'));
    line = trimOws(line);
    std::size_t size = 0;
    const auto [stop, code] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    if (line.empty() || code != std::errc() || stop != line.data() + line.size()) {
      error = "Invalid chunk size";
      status = 400;
      return false;
    }
    if (size > limits.maxBodyBytes - body.size()) {
      error = "Request body too large";
      status = 413;
      return false;
    }
    pos = next;
    if (size == 0) break;
    if (bytes.size() - pos < size + 1) return false;
    body.append(bytes.substr(pos, size));
    pos += size;
    nextLine(bytes, pos, next);
    if (next == std::string_view::npos) return false;
    pos = next;
  }
  for (;;) {  // trailers, ignored
    std::size_t next;
    const std::string_view line = nextLine(bytes, pos, next);
    if (next == std::string_view::npos) return false;
    pos = next;
    if (line.empty()) break;
  }
  end = pos;
  return true;
}

}  // namespace

ParseResult parseHttpRequest(std::string_view bytes, const HttpLimits& limits) {
  ParseResult result;
  std::size_t pos = 0;
  // Stray line ends between kept-alive requests are allowed.
  while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n')) ++pos;
  const std::size_t start = pos;

  std::size_t next;
  const std::string_view requestLine = nextLine(bytes, pos, next);
  if (next == std::string_view::npos)
    return bytes.size() - start > limits.maxHeaderBytes ? invalid(431, "Request header too large") : result;
  HttpRequest& request = result.request;
  {
    const std::size_t s1 = requestLine.find(' ');
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : requestLine.find(' ', s1 + 1);
    if (s2 == std::string_view::npos || requestLine.find(' ', s2 + 1) != std::string_view::npos)
      return invalid(400, "Malformed request line");
    const std::string_view method = requestLine.substr(0, s1);
    const std::string_view target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    const std::string_view version = requestLine.substr(s2 + 1);
    if (method.empty() || target.empty() || target.front() != '/')
      return invalid(400, "Malformed request line");
    for (const char c : method)
      if (!isTokenChar(c)) return invalid(400, "Malformed request line");
    for (const char c : target)
      if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return invalid(400, "Malformed request line");
    if (version == "HTTP/1.1")
      request.keepAlive = true;
    else if (version == "HTTP/1.0")
      request.keepAlive = false;
    else
      return invalid(505, "HTTP version not supported");
    request.method = method;
    request.target = target;
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string_view::npos) request.query = target.substr(question + 1);
  }

  pos = next;
  bool lengthSeen = false, chunked = false;
  std::size_t contentLength = 0;
  for (;;) {
    const std::string_view line = nextLine(bytes, pos, next);
    if (next == std::string_view::npos) {
      if (bytes.size() - start > limits.maxHeaderBytes) return invalid(431, "Request header too large");
      return result;
    }
    pos = next;
    if (pos - start > limits.maxHeaderBytes) return invalid(431, "Request header too large");
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') return invalid(400, "Folded header line");
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return invalid(400, "Malformed header line");
    const std::string_view name = line.substr(0, colon);
    for (const char c : name)
      if (!isTokenChar(c)) return invalid(400, "Malformed header line");
    const std::string_view value = trimOws(line.substr(colon + 1));
    if (equalsNoCase(name, "Content-Length")) {
      std::size_t length = 0;
      const auto [stop, code] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (value.empty() || code != std::errc() || stop != value.data() + value.size() ||
          (lengthSeen && length != contentLength))
        return invalid(400, "Invalid Content-Length");
      lengthSeen = true;
      contentLength = length;
    } else if (equalsNoCase(name, "Transfer-Encoding")) {
      if (!equalsNoCase(value, "chunked")) return invalid(501, "Transfer-Encoding not supported");
      chunked = true;
    } else if (equalsNoCase(name, "Connection")) {
      if (equalsNoCase(value, "close")) request.keepAlive = false;
      if (equalsNoCase(value, "keep-alive")) request.keepAlive = true;
    } else if (equalsNoCase(name, "Expect")) {
      result.expectContinue = equalsNoCase(value, "100-continue");
    }
    request.headers.emplace_back(std::string(name), std::string(value));
  }
  if (lengthSeen && chunked) return invalid(400, "Content-Length with Transfer-Encoding");
  result.headersComplete = true;

  if (chunked) {
    std::string error;
    int status = 400;
    std::size_t end = 0;
    if (!readChunked(bytes, pos, limits, request.body, end, error, status)) {
      if (!error.empty()) return invalid(status, error);
      request.body.clear();
      return result;
    }
    pos = end;
  } else {
    if (contentLength > limits.maxBodyBytes) return invalid(413, "Request body too large");
    if (bytes.size() - pos < contentLength) return result;
    request.body.assign(bytes.substr(pos, contentLength));
    pos += contentLength;
  }
  result.status = ParseStatus::Complete;
  result.consumed = pos;
  result.expectContinue = false;
  return result;
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsNoCase(key, name)) return value;
  return std::string();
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
