#pragma once
// FTP client on libcurl: one control connection kept open from connect() to disconnect(), binary
// transfers, active mode (the server connects back: only its port 21 need be open), no TLS, no
// proxy. Every step is bounded: the connect, every wait for a
// server reply and a stalled transfer each end in an error. The events let the caller log the
// status and drive a progress bar; they run on the calling thread, inside the call.
//
// One FtpClient may be used from one thread at a time. A call made while another call of the same
// object is running (from inside one of its events, say) throws FtpError at once instead of
// disturbing the running transfer.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/core/DateTime.h"

namespace net {

// What the client reports as an error; what() is the server's reply line when the server refused
// the step (e.g. "530 Login incorrect."), else libcurl's description; a call still under way
// core::kStopGrace after a stop of the program was requested ends with "Transferência
// interrompida: o programa está sendo encerrado".
class FtpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FtpSettings {
  std::string host;
  int port = 21;
  std::string user;
  std::string password;
  long connectTimeoutMs = 15000;
  // Longest wait for one reply of the server.
  long responseTimeoutMs = 30000;
  // A transfer that moves no byte for this long is abandoned.
  long stallTimeoutS = 60;
};

class FtpClient {
 public:
  FtpClient();
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Takes effect at the next connect().
  void setSettings(const FtpSettings& settings) { settings_ = settings; }
  const FtpSettings& settings() const { return settings_; }

  // Logs in at the server's initial folder. Throws FtpError (refused connection, login denied,
  // time-out); the client is then not connected.
  void connect();
  bool connected() const { return connected_; }
  // Ends the session (QUIT); never throws; nothing happens when not connected.
  void disconnect();
  // True while one of the calls above or below runs.
  bool busy() const { return busy_; }

  // Makes dir the current remote folder: relative to the current one, or absolute when it starts
  // with "/". Throws FtpError when the server has no such folder (the current one is kept).
  void changeDir(const std::string& dir);
  // Size in bytes and modification time (the server's clock, as local time) of a file of the
  // current folder. Throw FtpError when the server does not answer them (e.g. a missing file).
  std::int64_t size(const std::string& name);
  core::DateTime modificationTime(const std::string& name);
  // Downloads a file of the current folder to localPath, replacing a file there only when the
  // download completes (it is received into localPath + ".part" first). The file is readable and
  // writable by its owner and readable by its group only (0640, whatever the umask): a backup holds
  // the whole database. Throws FtpError on a server or transfer failure and std::runtime_error,
  // naming the file and the system's reason, when the local file cannot be made or written.
  void get(const std::string& name, const std::string& localPath);
  // Uploads bytes as the file name of the current folder, replacing a file of that name. Throws
  // FtpError on a server or transfer failure.
  void put(const std::string& bytes, const std::string& name);

  // Events (optional): a status text ("Conectando a ...", "Conectado.", "Desconectado."), the start
  // of a download, the bytes received so far, a completed download and a completed upload. Exceptions thrown
  // by onWork abort the transfer and pass through get().
  std::function<void(const std::string&)> onStatus;
  std::function<void()> onWorkBegin;
  std::function<void(std::int64_t)> onWork;
  std::function<void()> onAfterGet;
  std::function<void()> onAfterPut;

  // libcurl's state (inside FtpClient.cpp).
  struct Handle;

 private:
  // Prepares the handle for one request on the URL of path (below the current folder).
  void prepare(const std::string& path);
  // Runs the prepared request; throws FtpError describing a failure.
  void perform();
  void status(const std::string& text);
  std::string url(const std::string& path) const;

  FtpSettings settings_;
  std::unique_ptr<Handle> handle_;
  bool connected_ = false;
  bool busy_ = false;
  // The current remote folder ("" = the login folder; "/..." absolute).
  std::string dir_;
};

// One path segment percent-encoded for a URL (unreserved characters kept). Exposed for the HTTP
// client and for tests.
std::string urlEncode(const std::string& text);

}  // namespace net
