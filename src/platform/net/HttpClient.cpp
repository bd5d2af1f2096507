#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/core/Text.h"
#include "platform/net/TransferStop.h"

namespace net {

namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// What one transfer receives, and the limits it must keep.
struct Recepcao {
  HttpResponse* response = nullptr;
  std::size_t maxBody = kMaxHttpBody;
  std::size_t headerBytes = 0;
  bool tooLarge = false;
};

size_t Body_Cb(char* data, size_t size, size_t count, void* user) {
  Recepcao& r = *static_cast<Recepcao*>(user);
  const std::size_t n = size * count;
  if (n > r.maxBody - r.response->body.size()) {
    r.tooLarge = true;
    return 0;  // aborts the transfer
  }
  r.response->body.append(data, n);
  return n;
}

// Counts a header line; false once the answer's headers pass their limit.
bool Conta_Cabecalho(Recepcao& r, std::size_t bytes) {
  r.headerBytes += bytes;
  if (r.headerBytes <= kMaxHttpHeaders) return true;
  r.tooLarge = true;
  return false;
}

std::string Texto_Limite(std::size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Keeps the reason phrase and the header lines of the last answer: a new status line (after a
// "100 Continue" or an answered 401 challenge) starts them afresh.
size_t Header_Cb(char* data, size_t size, size_t count, void* user) {
  Recepcao& r = *static_cast<Recepcao*>(user);
  if (!Conta_Cabecalho(r, size * count)) return 0;  // aborts the transfer
  HttpResponse& response = *r.response;
  std::string line(data, size * count);
  line.resize(core::trimRight(line, core::Blanks::LineEnds).size());
  if (line.rfind("HTTP/", 0) == 0) {
    response.statusText.clear();
    response.headers.clear();
    const std::size_t code = line.find(' ');
    const std::size_t reason = code == std::string::npos ? code : line.find(' ', code + 1);
    if (reason != std::string::npos) response.statusText = line.substr(reason + 1);
  } else if (const std::size_t colon = line.find(':'); colon != std::string::npos && colon > 0) {
    const std::size_t value = line.find_first_not_of(" \t", colon + 1);
    response.headers.emplace_back(line.substr(0, colon),
                                  value == std::string::npos ? std::string() : line.substr(value));
  }
  return size * count;
}

// The headers of httpGet are not kept, only counted against their limit.
size_t Conta_Cabecalho_Cb(char*, size_t size, size_t count, void* user) {
  return Conta_Cabecalho(*static_cast<Recepcao*>(user), size * count) ? size * count : 0;
}

bool Has_Line_Break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

CurlHandle New_Handle() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlHandle(curl_easy_init(), &curl_easy_cleanup);
}

// The settings every request shares: the address, the protocols, the time-outs, the answer body
// and its limit.
void Prepara(CURL* c, const std::string& url, long connectTimeoutMs, long timeoutMs, char* errorBuffer,
             Recepcao& recepcao) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Body_Cb);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &recepcao);
  // An announced length over the limit is refused before any of the body is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(recepcao.maxBody));
  abortTransferOnStop(c);
}

bool Executa(CURL* c, const char* errorBuffer, const Recepcao& recepcao, std::string& error) {
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    if (recepcao.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
      recepcao.response->body.clear();
      recepcao.response->body.shrink_to_fit();
      error = std::string(kErroRespostaGrande) + (recepcao.headerBytes > kMaxHttpHeaders
                                                      ? Texto_Limite(kMaxHttpHeaders) + " (cabeçalhos)"
                                                      : Texto_Limite(recepcao.maxBody));
    } else if (endedByStop(rc)) {
      error = kErroTransferenciaInterrompida;
    } else {
      error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    }
    return false;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &recepcao.response->status);
  return true;
}

}  // namespace

bool httpGet(const std::string& url, const HttpGetOptions& options, HttpResponse& response,
             std::string& error) {
  CurlHandle curl = New_Handle();
  if (!curl) {
    error = "curl_easy_init falhou";
    return false;
  }
  char buffer[CURL_ERROR_SIZE] = {};
  response = {};
  Recepcao recepcao{&response, options.maxBodyBytes};
  CURL* c = curl.get();
  Prepara(c, url, options.connectTimeoutMs, options.timeoutMs, buffer, recepcao);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Conta_Cabecalho_Cb);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &recepcao);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  return Executa(c, buffer, recepcao, error);
}

bool httpRequest(const HttpRequest& request, const HttpRequestOptions& options, HttpResponse& response,
                 std::string& error) {
  CurlHandle curl = New_Handle();
  if (!curl) {
    error = "curl_easy_init falhou";
    return false;
  }
  response = {};
  // A line break in a header would let a value write headers (or a request) of its own.
  for (const auto& [name, value] : request.headers) {
    if (Has_Line_Break(name) || Has_Line_Break(value)) {
      error = "Cabeçalho HTTP com quebra de linha recusado: " + name;
      return false;
    }
  }
  char buffer[CURL_ERROR_SIZE] = {};
  Recepcao recepcao{&response, options.maxBodyBytes};
  CURL* c = curl.get();
  Prepara(c, request.url, options.connectTimeoutMs, options.timeoutMs, buffer, recepcao);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Header_Cb);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &recepcao);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  const bool bodyless = request.body.empty() &&
                        (request.method == "GET" || request.method == "HEAD" || request.method == "DELETE");
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (!request.user.empty()) {
    // More than one method: libcurl asks without credentials first and answers the challenge.
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    curl_easy_setopt(c, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
  }
  if (!bodyless) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  CurlList headers(nullptr, &curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    curl_slist* more = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (!more) {
      error = "curl_slist_append falhou";
      return false;
    }
    headers.release();
    headers.reset(more);
  }
  // The body goes at once; no waiting for a "100 Continue" the API may never send.
  curl_slist* more = curl_slist_append(headers.get(), "Expect:");
  if (more) {
    headers.release();
    headers.reset(more);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  return Executa(c, buffer, recepcao, error);
}

}  // namespace net
