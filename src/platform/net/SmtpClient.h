#pragma once
// SMTP client on libcurl: one message per call, sent synchronously on the calling thread. The
// server's certificate is always verified, STARTTLS (when asked for) is required, and every call
// is bounded by a connect and an overall time-out. Header fields are built here from plain values;
// CR and LF never reach a header, and a non-ASCII subject or name is encoded (RFC 2047).
//
// An SmtpClient may be used from one thread at a time; separate objects may run in parallel.

#include <memory>
#include <string>
#include <vector>

namespace net {

enum class SmtpSecurity {
  None,      // plain SMTP, no TLS at all
  Implicit,  // TLS from the first byte ("smtps://", usually port 465)
  StartTls,  // plain connection upgraded with STARTTLS; a server that refuses it is an error
};

struct SmtpSettings {
  std::string host;
  int port = 25;
  SmtpSecurity security = SmtpSecurity::None;
  // Login; no authentication when user is empty (or when the server offers none).
  std::string user;
  std::string password;
  // PEM file of trusted certificate authorities; empty uses the system's store.
  std::string caFile;
  long connectTimeoutMs = 10000;
  long timeoutMs = 60000;
};

struct MailAddress {
  std::string address;  // "user@host"; CR, LF, NUL, "<", ">" and blanks are refused
  std::string name;     // optional display name; CR/LF become blanks
};

struct MailMessage {
  MailAddress from;
  std::vector<MailAddress> to;
  std::vector<MailAddress> cc;
  std::string subject;   // UTF-8; CR/LF become blanks
  std::string htmlBody;  // UTF-8 HTML, sent base64-encoded as text/html; charset=UTF-8
};

class SmtpClient {
 public:
  SmtpClient();
  ~SmtpClient();
  SmtpClient(const SmtpClient&) = delete;
  SmtpClient& operator=(const SmtpClient&) = delete;

  // Sends the message to every To and CC address. True when the server accepted it; false with
  // error set to the reason (libcurl's text, a refused address or empty recipient list, or a stop of
  // the program requested core::kStopGrace ago, which ends the sending). Never throws.
  bool send(const SmtpSettings& settings, const MailMessage& message, std::string& error);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// The message text as it is sent (headers, blank line, base64 body; CR LF line ends); date is an
// RFC 5322 date and messageId the text between "<" and ">". Throws std::invalid_argument for an
// address that is refused. Exposed for tests.
std::string composeMessage(const MailMessage& message, const std::string& date, const std::string& messageId);

// A header value with non-ASCII text as RFC 2047 encoded words ("=?UTF-8?B?...?="), folded so no
// line passes 76 characters; plain ASCII is returned as it stands. CR/LF become blanks first.
std::string encodeHeaderText(const std::string& text);

}  // namespace net
