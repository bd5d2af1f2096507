#pragma once
// A TCP client connection for devices that send lines of text (the production scale), and the
// reader thread that blocks on it. POSIX sockets; no system rules in here.
//
// Threads: connect(), disconnect() and the setters belong to one owner thread; readLine() runs on
// one reader thread at a time; shutdown() and connected() may be called from any thread. The
// socket is closed only by disconnect() (or the destructor), which must not run while a readLine()
// is in progress: wake the reader with shutdown() and wait for it first (ReaderThread::stop).

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace net {

// A connect or read failure; what() is a short English text with the system's reason.
class TcpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One address a host name resolved to.
struct ResolvedAddress {
  int family = 0, socktype = 0, protocol = 0;
  sockaddr_storage address{};
  socklen_t length = 0;
};

// Looks host:port up for a stream socket, blocking as long as it takes; throws TcpError with the
// reason. The default asks the system (getaddrinfo).
using Resolver = std::function<std::vector<ResolvedAddress>(const std::string& host, int port)>;
std::vector<ResolvedAddress> systemResolve(const std::string& host, int port);

// The direction of the bytes a work event counts.
enum class WorkMode { Read, Write };
// "Read" or "Write".
const char* workModeText(WorkMode mode);

class TcpClient {
 public:
  TcpClient() = default;
  // Closes the socket when open (without firing the events).
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void setHost(std::string host) { host_ = std::move(host); }
  const std::string& host() const { return host_; }
  // Any int is stored; connect() refuses one outside 1-65535.
  void setPort(int port) { port_ = port; }
  int port() const { return port_; }
  // Bound of the whole connect, name lookup and every address tried included (default 5000 ms).
  void setConnectTimeout(int msecs) { connectTimeout_ = msecs; }
  int connectTimeout() const { return connectTimeout_; }
  // How host names are looked up (tests replace it). Set before connecting.
  void setResolver(Resolver resolver) { resolver_ = std::move(resolver); }

  // Events. Status texts: "Connecting to {host}:{port}.", "Connected.", "Disconnecting.",
  // "Disconnected.". onConnected fires on the owner thread after a connect; onDisconnected on the
  // owner thread from disconnect(), or on the reader thread when readLine() meets the end of the
  // stream or a read error that no shutdown() asked for. Set them before connecting.
  void setOnStatus(std::function<void(const std::string&)> handler) { onStatus_ = std::move(handler); }
  void setOnConnected(std::function<void()> handler) { onConnected_ = std::move(handler); }
  void setOnDisconnected(std::function<void()> handler) { onDisconnected_ = std::move(handler); }
  // Work events of readLine(), on the reader thread: begin when the first bytes of a line come
  // from the socket (count max 0: a line's length is not known ahead), work after each receive with
  // the bytes received so far for that line, end when the line is complete or the read ends. A line
  // found whole in what an earlier receive brought raises none.
  void setOnWorkBegin(std::function<void(WorkMode, std::int64_t countMax)> handler) {
    onWorkBegin_ = std::move(handler);
  }
  void setOnWork(std::function<void(WorkMode, std::int64_t count)> handler) { onWork_ = std::move(handler); }
  void setOnWorkEnd(std::function<void(WorkMode)> handler) { onWorkEnd_ = std::move(handler); }

  // Connects to host:port (closing an earlier socket first), with TCP keep-alive probing a silent
  // link after 10 s, every 5 s, 3 times. Blocks the calling thread for at most the connect time-out
  // in all: the name is looked up on a thread of its own, so a lookup that never answers is given
  // up (and left to end by itself; a later connect to the same host waits on it instead of asking
  // again). Throws TcpError (bad port, resolution, refusal, time-out).
  void connect();
  // True from a successful connect until disconnect(), the end of the stream or a read error.
  bool connected() const { return connected_.load(); }
  // Shuts the socket down (waking a blocked readLine()), closes it and fires onDisconnected when
  // it was connected. Never throws.
  void disconnect();
  // Shuts the socket down without closing it: a blocked readLine() returns (end of stream) and
  // reports no disconnection. Any thread; never throws.
  void shutdown();

  // One line read from the socket.
  struct Line {
    std::string text;      // the bytes before the terminator (empty when tooLong)
    bool tooLong = false;  // more than maxLength bytes came before the terminator: all dropped
  };
  // Reads bytes up to the terminator (not included), waiting without limit. nullopt at the end of
  // the stream (or after shutdown()). A read error throws TcpError; the next call then reports the
  // disconnection and returns nullopt. Reader thread.
  std::optional<Line> readLine(char terminator, std::size_t maxLength);

 private:
  struct Lookup;

  void status(const std::string& text);
  void lost();
  // The addresses of host_:port_, waited for until the deadline. Throws TcpError.
  std::vector<ResolvedAddress> resolve(std::chrono::steady_clock::time_point deadline);

  std::string host_;
  int port_ = 0;
  int connectTimeout_ = 5000;
  Resolver resolver_ = systemResolve;
  // The latest lookup, possibly still running on its thread.
  std::shared_ptr<Lookup> lookup_;
  std::function<void(const std::string&)> onStatus_;
  std::function<void()> onConnected_;
  std::function<void()> onDisconnected_;
  std::function<void(WorkMode, std::int64_t)> onWorkBegin_;
  std::function<void(WorkMode, std::int64_t)> onWork_;
  std::function<void(WorkMode)> onWorkEnd_;
  std::atomic<int> fd_{-1};
  std::atomic<bool> connected_{false};
  std::atomic<bool> shutdownAsked_{false};
  std::atomic<bool> failed_{false};
  // Bytes received after the last line handed out; reader thread.
  std::string buffer_;
};

// Runs a function again and again on a thread of its own until asked to stop (the loop of a
// device reader). The owner thread starts and stops it; the function itself may ask for the stop
// from inside (the thread then ends after that run) and never waits for its own end.
class ReaderThread {
 public:
  ReaderThread() = default;
  // stop().
  ~ReaderThread();
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

  // Starts a new thread running `run` repeatedly; a thread that ended earlier is joined first.
  // Owner thread; call only when not running().
  void start(std::function<void()> run);
  // Started and not asked to stop. Any thread.
  bool running() const { return running_.load(); }
  // Asks the loop to end after the current run. Any thread, the reader itself included.
  void requestStop() { running_ = false; }
  // requestStop(), then waits for the thread, unless called from the reader thread itself (which
  // only asks). The caller wakes a blocked run first. Never throws.
  void stop();
  // True on the reader thread.
  bool onReaderThread() const { return std::this_thread::get_id() == id_.load(); }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<std::thread::id> id_{};
};

}  // namespace net
