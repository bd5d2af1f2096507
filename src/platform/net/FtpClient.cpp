#include "platform/net/FtpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/net/TransferStop.h"

namespace net {

namespace {

void Global_Init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr mode_t kModoBaixado = S_IRUSR | S_IWUSR | S_IRGRP;

// The download's file, emptied, with its mode set (a leftover of a killed run keeps none of its
// own); null with errno set when it cannot be made.
std::FILE* Cria_Arquivo_Baixado(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kModoBaixado);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fchmod(fd, kModoBaixado) == 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file) {
    const int motivo = errno;
    ::close(fd);
    errno = motivo;
  }
  return file;
}

}  // namespace

std::string urlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct FtpClient::Handle {
  CURL* curl = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  // The last reply line of the server in the running request.
  std::string reply;
  std::FILE* out = nullptr;
  // Our address on the control connection: where the server connects back for transfers.
  std::string localIp;
  // The bytes of the running upload and how far they have been sent.
  const std::string* upload = nullptr;
  std::size_t uploaded = 0;
  FtpClient* owner = nullptr;
  curl_off_t lastNow = -1;
  std::exception_ptr callbackError;

  ~Handle() { close(); }
  void close() {
    if (curl) curl_easy_cleanup(curl);  // sends QUIT on an open control connection
    curl = nullptr;
    localIp.clear();
  }
};

namespace {

int Debug_Cb(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const auto nl = line.rfind('\n');
  if (nl != std::string::npos) line = line.substr(nl + 1);
  if (!line.empty()) static_cast<std::string*>(user)->assign(line);
  return 0;
}

// What a request without download receives (the header-like lines of a size query) is dropped.
size_t Discard_Cb(char*, size_t size, size_t count, void*) { return size * count; }

size_t Write_Cb(char* data, size_t size, size_t count, void* user) {
  auto* h = static_cast<FtpClient::Handle*>(user);
  return std::fwrite(data, size, count, h->out);
}

size_t Read_Cb(char* buffer, size_t size, size_t count, void* user) {
  auto* h = static_cast<FtpClient::Handle*>(user);
  const std::size_t n = std::min(size * count, h->upload->size() - h->uploaded);
  std::memcpy(buffer, h->upload->data() + h->uploaded, n);
  h->uploaded += n;
  return n;
}

int Progress_Cb(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  if (transferMustStop()) return 1;  // aborts the transfer
  auto* h = static_cast<FtpClient::Handle*>(user);
  if (dlnow == h->lastNow || !h->owner->onWork) return 0;
  h->lastNow = dlnow;
  try {
    h->owner->onWork(static_cast<std::int64_t>(dlnow));
  } catch (...) {
    h->callbackError = std::current_exception();
    return 1;  // aborts the transfer
  }
  return 0;
}

// Marks the client busy for one call.
class Em_Uso {
 public:
  explicit Em_Uso(bool& busy) : busy_(busy) {
    if (busy_) throw FtpError("Cliente FTP em uso");
    busy_ = true;
  }
  ~Em_Uso() { busy_ = false; }
  Em_Uso(const Em_Uso&) = delete;
  Em_Uso& operator=(const Em_Uso&) = delete;

 private:
  bool& busy_;
};

// A remote folder as URL path segments ("/srv/x" -> "%2Fsrv/x").
std::string Caminho_Url(const std::string& dir) {
  std::string out;
  std::size_t start = 0;
  if (!dir.empty() && dir[0] == '/') {
    out = "%2F";
    start = 1;
  }
  bool first = out.empty();
  while (start <= dir.size()) {
    std::size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    const std::string part = dir.substr(start, end - start);
    if (!part.empty()) {
      out += (first ? "" : "/") + urlEncode(part);
      first = false;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

FtpClient::FtpClient() : handle_(std::make_unique<Handle>()) {
  Global_Init();
  handle_->owner = this;
}

FtpClient::~FtpClient() = default;

void FtpClient::status(const std::string& text) {
  if (onStatus) onStatus(text);
}

std::string FtpClient::url(const std::string& path) const {
  std::string folder = Caminho_Url(dir_);
  std::string u = "ftp://" + settings_.host + ":" + std::to_string(settings_.port) + "/" + folder;
  if (!folder.empty()) u += "/";
  return u + path;
}

void FtpClient::prepare(const std::string& path) {
  Handle& h = *handle_;
  if (!h.curl) {
    h.curl = curl_easy_init();
    if (!h.curl) throw FtpError("curl_easy_init falhou");
  }
  CURL* c = h.curl;
  curl_easy_reset(c);  // keeps the open connection
  h.reply.clear();
  h.error[0] = 0;
  h.callbackError = nullptr;
  curl_easy_setopt(c, CURLOPT_URL, url(path).c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, settings_.responseTimeoutMs / 1000));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings_.stallTimeoutS);
  // Active mode: the server connects back to us, so a host whose firewall opens only port 21
  // still serves transfers. We listen on the address of the control connection, named
  // explicitly: libcurl's "-" reads it from a reused connection's stale state.
  curl_easy_setopt(c, CURLOPT_FTPPORT, h.localIp.empty() ? "-" : h.localIp.c_str());
  curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, settings_.responseTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, Debug_Cb);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &h.reply);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Discard_Cb);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard_Cb);
  abortTransferOnStop(c);
}

void FtpClient::perform() {
  Handle& h = *handle_;
  const CURLcode rc = curl_easy_perform(h.curl);
  if (h.callbackError) std::rethrow_exception(h.callbackError);
  if (rc == CURLE_OK) return;
  if (endedByStop(rc)) throw FtpError(kErroTransferenciaInterrompida);
  // A refusal of the server is best told in its own words.
  if (!h.reply.empty() && (h.reply[0] == '4' || h.reply[0] == '5') && rc != CURLE_OPERATION_TIMEDOUT)
    throw FtpError(h.reply);
  throw FtpError(h.error[0] ? std::string(h.error) : std::string(curl_easy_strerror(rc)));
}

void FtpClient::connect() {
  Em_Uso uso(busy_);
  if (connected_) return;
  dir_.clear();
  status("Conectando a " + settings_.host + ".");
  try {
    prepare("");
    curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
    perform();
    char* ip = nullptr;
    if (curl_easy_getinfo(handle_->curl, CURLINFO_LOCAL_IP, &ip) == CURLE_OK && ip != nullptr)
      handle_->localIp = ip;
  } catch (...) {
    handle_->close();
    throw;
  }
  connected_ = true;
  status("Conectado.");
}

void FtpClient::disconnect() {
  if (!connected_ || busy_) return;
  status("Desconectando.");
  handle_->close();
  connected_ = false;
  dir_.clear();
  status("Desconectado.");
}

void FtpClient::changeDir(const std::string& dir) {
  Em_Uso uso(busy_);
  std::string novo = dir;
  while (novo.size() > 1 && novo.back() == '/') novo.pop_back();
  if (novo.empty()) return;
  if (novo[0] != '/' && !dir_.empty()) novo = dir_ + "/" + novo;
  const std::string antigo = dir_;
  dir_ = novo;
  try {
    prepare("");
    curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
    perform();
  } catch (...) {
    dir_ = antigo;
    throw;
  }
}

std::int64_t FtpClient::size(const std::string& name) {
  Em_Uso uso(busy_);
  prepare(urlEncode(name));
  curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
  perform();
  curl_off_t length = -1;
  curl_easy_getinfo(handle_->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0) throw FtpError(handle_->reply.empty() ? "SIZE sem resposta" : handle_->reply);
  return static_cast<std::int64_t>(length);
}

core::DateTime FtpClient::modificationTime(const std::string& name) {
  Em_Uso uso(busy_);
  prepare(urlEncode(name));
  curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle_->curl, CURLOPT_FILETIME, 1L);
  perform();
  curl_off_t when = -1;
  curl_easy_getinfo(handle_->curl, CURLINFO_FILETIME_T, &when);
  if (when < 0) throw FtpError(handle_->reply.empty() ? "MDTM sem resposta" : handle_->reply);
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm local{};
  localtime_r(&t, &local);
  return core::DateTime::fromDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                      local.tm_min, local.tm_sec);
}

void FtpClient::get(const std::string& name, const std::string& localPath) {
  Em_Uso uso(busy_);
  const std::string parcial = localPath + ".part";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> arquivo(Cria_Arquivo_Baixado(parcial), &std::fclose);
  // The reason tells a read-only folder (the service's sandbox) from one the user may not write.
  if (!arquivo)
    throw std::runtime_error("Não foi possível criar o arquivo " + parcial + ": " +
                             std::generic_category().message(errno));
  Handle& h = *handle_;
  try {
    prepare(urlEncode(name));
    h.out = arquivo.get();
    h.lastNow = -1;
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, Write_Cb);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &h);
    curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, Progress_Cb);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &h);
    if (onWorkBegin) onWorkBegin();
    perform();
    const bool fechado = std::fclose(arquivo.release()) == 0;
    if (!fechado) throw std::runtime_error("Erro gravando o arquivo " + parcial);
    std::error_code ec;
    std::filesystem::rename(parcial, localPath, ec);
    if (ec) throw std::runtime_error("Erro gravando o arquivo " + localPath + ": " + ec.message());
  } catch (...) {
    arquivo.reset();
    std::remove(parcial.c_str());
    throw;
  }
  if (onAfterGet) onAfterGet();
}

void FtpClient::put(const std::string& bytes, const std::string& name) {
  Em_Uso uso(busy_);
  Handle& h = *handle_;
  prepare(urlEncode(name));
  h.upload = &bytes;
  h.uploaded = 0;
  curl_easy_setopt(h.curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h.curl, CURLOPT_READFUNCTION, Read_Cb);
  curl_easy_setopt(h.curl, CURLOPT_READDATA, &h);
  curl_easy_setopt(h.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  try {
    perform();
  } catch (...) {
    h.upload = nullptr;
    throw;
  }
  h.upload = nullptr;
  if (onAfterPut) onAfterPut();
}

}  // namespace net
