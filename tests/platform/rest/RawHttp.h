#pragma once
// Raw HTTP over a loopback socket for the REST tests: requests written byte by byte as a client
// puts them on the wire (the ERP's multipart parameter objects included) and answers read as they
// come, so tests can check bytes, slow senders and silent connections. Header-only; links zlib.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Base64.h"

namespace testsupport {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return std::string();
  }
};

// One TCP connection to 127.0.0.1:port; closed by the destructor. A receive buffer in bytes makes
// a client that reads little (0: the system's); a source address such as "127.0.0.2" makes
// another client machine.
class RawConnection {
 public:
  explicit RawConnection(int port, int receiveBuffer = 0, const std::string& source = std::string()) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!source.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    const int yes = 1;
    if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Sends give up (send() false) after `timeout` instead of blocking for good.
  void setSendTimeout(std::chrono::milliseconds timeout) {
    timeval tv{static_cast<time_t>(timeout.count() / 1000),
               static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }

  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next answer (Content-Length framed); nullopt when the connection ends first or nothing
  // arrives within the time-out.
  std::optional<RawResponse> read(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t headerEnd;
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill(deadline)) return std::nullopt;
    RawResponse response;
    const std::string head = buffer_.substr(0, headerEnd);
    response.status = std::atoi(head.substr(9, 3).c_str());
    std::size_t length = 0;
    for (std::size_t pos = head.find("\r\n"); pos != std::string::npos;) {
      const std::size_t next = head.find("\r\n", pos + 2);
      const std::string line = head.substr(pos + 2, next == std::string::npos ? next : next - pos - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        response.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        if (strcasecmp(line.substr(0, colon).c_str(), "Content-Length") == 0)
          length = std::stoul(line.substr(colon + 2));
      }
      pos = next;
    }
    while (buffer_.size() < headerEnd + 4 + length)
      if (!fill(deadline)) return std::nullopt;
    response.body = buffer_.substr(headerEnd + 4, length);
    buffer_.erase(0, headerEnd + 4 + length);
    return response;
  }

  // Whether the peer ends the connection within the time-out (what it sent meanwhile is kept).
  bool closedWithin(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (!fill(deadline)) return closed_;
    }
  }
  const std::string& received() const { return buffer_; }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;
};

inline std::string basicAuth(const std::string& user, const std::string& password) {
  return "Basic " + core::base64Encode(user + ":" + password);
}

// A parameter object as the pack's client writes it.
inline std::string paramObject(const std::string& direction, const std::string& valueType,
                               const std::string& name, const std::string& jsonValue, bool encoded) {
  return R"({"ObjectType":"toParam", "Direction":")" + direction + R"(", "Encoded":")" +
         (encoded ? "true" : "false") + R"(", "ValueType":")" + valueType + R"(", ")" + name +
         "\":" + jsonValue + "}";
}
inline std::string textParam(const std::string& name, const std::string& text) {
  return paramObject("odIN", "ovString", name, "\"" + core::base64Encode(text) + "\"", true);
}

// Quoted-printable as the client's form fields carry it: printable ASCII kept but "=" (=3D), a "."
// starting a line (=2E), bytes from 0x80 (=XX) and a blank ending a line (=20); a soft break "="
// CR LF once a line has reached 70 characters.
inline std::string quotedPrintable(const std::string& text) {
  std::string out;
  std::size_t column = 0;
  const auto hex = [](char c) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "=%02X", static_cast<unsigned char>(c));
    return std::string(buffer);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (column >= 70) {
      out += "=\r\n";
      column = 0;
    }
    std::string piece(1, c);
    const bool lastOnLine = i + 1 == text.size() || column + 1 >= 70;
    if (c == '=' || static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20 ||
        (c == '.' && column == 0) || ((c == ' ' || c == '\t') && lastOnLine))
      piece = hex(c);
    out += piece;
    column += piece.size();
  }
  return out;
}

// The events component as the client names it: the control field (a toObject) and the parameter
// appended after the event's own (a toParam), both holding Base64 of the name.
inline std::string eventsNameObject(const std::string& name) {
  return R"({"ObjectType":"toObject", "Direction":"odINOUT", "Encoded":"true", "ValueType":"ovString", "dwservereventname":")" +
         core::base64Encode(name) + "\"}";
}
inline std::string eventsNameParam(const std::string& name) {
  return R"({"ObjectType":"toParam", "Direction":"odIN", "Encoded":"true", "ValueType":"ovString", "DWSERVEREVENTNAME":")" +
         core::base64Encode(name) + "\"}";
}

// One multipart text part as the client writes it (its final CR LF belongs to the next delimiter).
inline std::string textPart(const std::string& boundary, const std::string& name, const std::string& value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
         quotedPrintable(value) + "\r\n";
}

// A POST exactly as the pack's client sends it: the control fields first (the events name among
// them when `eventsName` is set), then every parameter one multipart field, quoted-printable, with
// the client's bogus Content-Encoding header; an events call appends DWSERVEREVENTNAME last.
inline std::string erpRequest(const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& fields,
                              const std::string& authorization, bool compress = true,
                              const std::string& eventsName = "TServerMethodDM.DWServerEvents",
                              const std::string& extraHeaders = "") {
  const std::string boundary = "--------121620261053541";
  std::vector<std::pair<std::string, std::string>> all;
  all.emplace_back("dwwelcomemessage", textParam("DWWELCOMEMESSAGE", ""));
  all.emplace_back("dwaccesstag", textParam("DWACCESSTAG", ""));
  if (!eventsName.empty()) all.emplace_back("dwservereventname", eventsNameObject(eventsName));
  all.emplace_back("datacompression", compress ? "true" : "false");
  all.emplace_back("dwassyncexec", "false");
  all.emplace_back("dwencodestrings", "true");
  all.emplace_back("binaryrequest", "false");
  all.emplace_back("dwusecript", "false");
  all.insert(all.end(), fields.begin(), fields.end());
  if (!eventsName.empty()) all.emplace_back("DWSERVEREVENTNAME", eventsNameParam(eventsName));
  std::string body;
  for (const auto& [name, value] : all) body += textPart(boundary, name, value);
  body += "--" + boundary + "--\r\n";
  return "POST " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
         "\r\nContent-Encoding: multipart/form-data\r\nAuthorization: " + authorization +
         "\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A GET of an event exactly as the client writes it: control items twice, each parameter as
// NAME=value (Base64 of texts, raw numbers), the events name as plain Base64, no percent-encoding.
inline std::string erpGet(const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& params,
                          const std::string& authorization,
                          const std::string& eventsName = "TServerMethodDM.DWServerEvents") {
  std::string query =
      "datacompression=true&dwassyncexec=false&dwencodestrings=true&binaryrequest=false&datacompression=true&"
      "dwassyncexec=false&dwencodestrings=true";
  for (const auto& [name, value] : params) query += "&" + name + "=" + value;
  query += "&DWSERVEREVENTNAME=" + core::base64Encode(eventsName) + "&dwusecript=false";
  return "GET " + path + "?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization +
         "\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
}

// The binary transport's parameter stream as the client writes it: each parameter's name,
// direction (0 in, 1 out, 2 in-out), Encoded flag, value type code and value bytes.
struct BinaryParam {
  std::string name;
  int direction;
  bool encoded;
  int valueType;
  std::string value;
};
template <typename T>
std::string littleEndian(T value) {
  std::string out;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out += static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
  return out;
}
inline std::string binaryText(const std::string& text) {
  return littleEndian<std::int64_t>(text.size()) + text;
}
inline std::string binaryStream(const std::vector<BinaryParam>& params) {
  std::string body;
  for (const BinaryParam& p : params)
    body += binaryText(p.name) + littleEndian<std::int32_t>(p.direction) + std::string(1, p.encoded ? 1 : 0) +
            std::string(1, 0) + littleEndian<std::int32_t>(0) + littleEndian<std::int32_t>(1) +
            littleEndian<std::int32_t>(p.valueType) + p.value;
  return littleEndian<std::int32_t>(6) + littleEndian<std::int32_t>(0) +
         littleEndian<std::int32_t>(static_cast<std::int32_t>(params.size())) +
         littleEndian<std::int64_t>(body.size()) + body;
}

// A pooler call in the binary transport: the control text parts, the "binaryrequest: true"
// header and every parameter in one "binarydata" part.
inline std::string erpBinaryRequest(const std::string& path, const std::string& stream,
                                    const std::string& authorization, bool compress = false) {
  const std::string boundary = "--------061524143015123";
  std::string body;
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"datacompression", compress ? "true" : "false"},
                                                        {"dwassyncexec", "false"},
                                                        {"dwencodestrings", "true"},
                                                        {"binaryrequest", "true"},
                                                        {"dwusecript", "false"}})
    body += textPart(boundary, name, value);
  body +=
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"binarydata\"\r\nContent-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: binary\r\n\r\n" +
      stream + "\r\n--" + boundary + "--\r\n";
  return "POST " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
         "\r\nbinaryrequest: true\r\nAuthorization: " + authorization +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The text of a compressed answer: the 8-byte length prefix checked and removed.
inline std::optional<std::string> inflateAnswer(const std::string& body) {
  std::string out;
  uLongf size = 0;
  int result = Z_BUF_ERROR;
  for (std::size_t capacity = body.size() * 8 + 1024; result == Z_BUF_ERROR && capacity < (1u << 30);
       capacity *= 4) {
    out.assign(capacity, '\0');
    size = capacity;
    result = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(body.data()), body.size());
  }
  if (result != Z_OK || size < 8) return std::nullopt;
  std::uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(out[i]);
  if (length != size - 8) return std::nullopt;
  return out.substr(8, length);
}

}  // namespace testsupport
