#include "platform/net/SmtpClient.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "platform/net/TransferStop.h"

namespace net {

namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

std::string base64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string withoutLineBreaks(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

bool isPrintableAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// An address is written inside "<...>" in headers and SMTP commands: nothing that could end it,
// start another command or another list entry gets through.
void checkAddress(const std::string& address) {
  if (address.empty()) throw std::invalid_argument("Endereço de email vazio");
  for (unsigned char c : address)
    if (c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"')
      throw std::invalid_argument("Endereço de email inválido: " + withoutLineBreaks(address));
}

// "name <address>", the name quoted or encoded as needed.
std::string formatAddress(const MailAddress& a) {
  checkAddress(a.address);
  std::string name = withoutLineBreaks(a.name);
  if (name.empty()) return "<" + a.address + ">";
  if (!isPrintableAscii(name)) return encodeHeaderText(name) + " <" + a.address + ">";
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" <" + a.address + ">";
}

std::string addressList(const std::vector<MailAddress>& list) {
  std::string out;
  for (const auto& a : list) {
    if (!out.empty()) out += ",\r\n ";
    out += formatAddress(a);
  }
  return out;
}

// RFC 5322 date of now, in English whatever the locale.
std::string rfc5322Date() {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  long offset = tm.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, offset / 60,
                offset % 60);
  return buf;
}

std::string newMessageId(const std::string& from) {
  unsigned char random[16];
  if (RAND_bytes(random, sizeof random) != 1) std::memset(random, 0, sizeof random);
  static const char digits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : random) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  size_t at = from.find('@');
  return id + "@" + (at == std::string::npos || at + 1 == from.size() ? "localhost" : from.substr(at + 1));
}

struct Upload {
  const std::string& text;
  size_t pos = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  size_t n = std::min(size * count, up->text.size() - up->pos);
  std::memcpy(buffer, up->text.data() + up->pos, n);
  up->pos += n;
  return n;
}

bool validHost(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (c <= ' ' || c == '/' || c == '@' || c == '?' || c == '#' || c == '\\' || c == 0x7f) return false;
  return true;
}

}  // namespace

std::string encodeHeaderText(const std::string& raw) {
  std::string text = withoutLineBreaks(raw);
  if (isPrintableAscii(text)) return text;
  // Encoded words of at most 39 bytes (52 base64 characters), cut between UTF-8 characters.
  constexpr size_t kChunk = 39;
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = std::min(pos + kChunk, text.size());
    while (end < text.size() && end > pos + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(reinterpret_cast<const unsigned char*>(text.data()) + pos, end - pos) + "?=";
    pos = end;
  }
  return out;
}

std::string composeMessage(const MailMessage& m, const std::string& date, const std::string& messageId) {
  std::string out;
  out += "Date: " + date + "\r\n";
  out += "From: " + formatAddress(m.from) + "\r\n";
  if (!m.to.empty()) out += "To: " + addressList(m.to) + "\r\n";
  if (!m.cc.empty()) out += "Cc: " + addressList(m.cc) + "\r\n";
  out += "Subject: " + encodeHeaderText(m.subject) + "\r\n";
  out += "Message-ID: <" + withoutLineBreaks(messageId) + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/html; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "\r\n";
  // 57 bytes make one 76-character base64 line.
  const auto* body = reinterpret_cast<const unsigned char*>(m.htmlBody.data());
  for (size_t pos = 0; pos < m.htmlBody.size(); pos += 57)
    out += base64(body + pos, std::min<size_t>(57, m.htmlBody.size() - pos)) + "\r\n";
  return out;
}

struct SmtpClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

SmtpClient::SmtpClient() : handle_(std::make_unique<Handle>()) {
  initCurlOnce();
  handle_->curl = curl_easy_init();
}

SmtpClient::~SmtpClient() = default;

namespace {

// What can be told wrong before anything is sent: the server's name and port, no recipient.
bool checkRequest(const SmtpSettings& s, const MailMessage& m, std::string& error) {
  if (!validHost(s.host)) {
    error = "Servidor SMTP inválido: " + withoutLineBreaks(s.host);
    return false;
  }
  if (s.port < 1 || s.port > 65535) {
    error = "Porta SMTP inválida: " + std::to_string(s.port);
    return false;
  }
  if (m.to.empty() && m.cc.empty()) {
    error = "Nenhum destinatário para o email";
    return false;
  }
  return true;
}

// The message text and the recipients' list for libcurl.
bool prepareMessage(const MailMessage& m, std::string& text, Slist& recipients, std::string& error) {
  try {
    text = composeMessage(m, rfc5322Date(), newMessageId(m.from.address));
    for (const auto* list : {&m.to, &m.cc})
      for (const auto& a : *list) {
        curl_slist* next = curl_slist_append(recipients.get(), ("<" + a.address + ">").c_str());
        if (!next) throw std::runtime_error("Memória insuficiente");
        recipients.release();
        recipients.reset(next);
      }
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

// Time-outs, TLS and the account of the settings.
void setConnectionOptions(CURL* curl, const SmtpSettings& s) {
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, s.timeoutMs);
  // STARTTLS is required, never skipped when the server does not offer it.
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   s.security == SmtpSecurity::None ? CURLUSESSL_NONE : CURLUSESSL_ALL);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  if (!s.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, s.caFile.c_str());
  if (!s.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, s.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, s.password.c_str());
  }
}

// libcurl's text for the failure, with the detail of its error buffer when that says more.
std::string transferError(CURLcode rc, const char* errbuf) {
  std::string error = curl_easy_strerror(rc);
  std::string detail = withoutLineBreaks(errbuf);
  while (!detail.empty() && detail.back() == ' ') detail.pop_back();
  if (!detail.empty() && detail != error) error += ": " + detail;
  return error;
}

}  // namespace

bool SmtpClient::send(const SmtpSettings& s, const MailMessage& m, std::string& error) {
  CURL* curl = handle_->curl;
  if (!curl) {
    error = "Não foi possível iniciar o cliente SMTP";
    return false;
  }
  if (!checkRequest(s, m, error)) return false;
  std::string text;
  Slist recipients;
  if (!prepareMessage(m, text, recipients, error)) return false;

  const bool implicitTls = s.security == SmtpSecurity::Implicit;
  std::string host =
      s.host.find(':') != std::string::npos && s.host.front() != '[' ? "[" + s.host + "]" : s.host;
  std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(s.port);
  std::string from = "<" + m.from.address + ">";
  Upload upload{text};
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  setConnectionOptions(curl, s);
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
  abortTransferOnStop(curl);

  CURLcode rc = curl_easy_perform(curl);
  // Drop the pointers into this frame before it ends.
  curl_easy_reset(curl);
  if (rc == CURLE_OK) return true;
  if (endedByStop(rc)) {
    error = kErroTransferenciaInterrompida;
    return false;
  }
  error = transferError(rc, errbuf);
  return false;
}

}  // namespace net
