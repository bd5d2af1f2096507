#include "platform/rest/HttpServer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace rest {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Keeps a few of the server's threads waiting on the sockets and parks the others until handlers
// hold the waiting ones. Asio wakes an idle thread for every completion it hands out, and in a
// virtual machine each wake costs tens of microseconds: with 33 idle threads a lone client was
// served several times slower than with two.
class ThreadParking {
 public:
  // `waiting`: how many threads wait on the sockets while no handler runs; up to `slack` more stay
  // awake once a burst of requests woke them.
  ThreadParking(asio::io_context& io, int threads, int waiting, int slack)
      : io_(io), waiting_(waiting), slack_(slack), free_(threads) {
    for (int i = waiting; i < threads; ++i) postPark();
  }

  // A thread starts a handler: when it was the last one waiting on the sockets, another is woken.
  void enterHandler() {
    std::lock_guard lock(mutex_);
    if (--free_ < 1 && parked_ > wakeCalls_) {
      ++wakeCalls_;
      wake_.notify_one();
    }
  }

  // A handler ended: a thread too many waiting is parked again (with the slack, so a busy server
  // does not park and wake a thread for every request).
  void leaveHandler() {
    std::lock_guard lock(mutex_);
    if (++free_ - parksPosted_ > waiting_ + slack_) postPark();
  }

  // Wakes every parked thread for good, so the threads can return from the I/O loop.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
  }

 private:
  void postPark() {  // mutex held, or before any thread runs
    ++parksPosted_;
    asio::post(io_, [this] { park(); });
  }

  // Runs as an ordinary job, so whichever thread is free parks; never the last one waiting.
  void park() {
    std::unique_lock lock(mutex_);
    --parksPosted_;
    if (stopping_ || free_ <= waiting_) return;
    --free_;
    ++parked_;
    wake_.wait(lock, [this] { return stopping_ || wakeCalls_ > 0; });
    if (wakeCalls_ > 0) --wakeCalls_;
    --parked_;
    ++free_;
  }

  asio::io_context& io_;
  const int waiting_;
  const int slack_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int free_;  // threads in the I/O loop, neither parked nor in a handler
  int parked_ = 0;
  int wakeCalls_ = 0;
  int parksPosted_ = 0;
  bool stopping_ = false;
};

}  // namespace

struct HttpServer::Impl {
  class Connection;
  using Strand = asio::strand<asio::io_context::executor_type>;

  HttpServerOptions options;
  Handler handler;
  asio::io_context io;
  // Keeps the threads running while a handler may still be answering.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<tcp::acceptor> acceptor;  // used on acceptStrand only
  std::optional<Strand> acceptStrand;
  std::vector<std::thread> threads;
  std::optional<ThreadParking> parking;
  std::atomic<bool> stopping{false};
  int port = 0;

  // Handler slots: at most options.threads handlers run at once; a complete request that finds no
  // free slot waits here, in order, and the thread that frees a slot hands it on.
  std::mutex slotMutex;
  int freeSlots = 0;
  std::deque<std::pair<std::shared_ptr<Connection>, std::shared_ptr<HttpRequest>>> waiting;

  // For closing the idle connections at stop.
  std::mutex connectionsMutex;
  std::set<std::shared_ptr<Connection>> connections;

  void accept();
  void closeIdle();
  // True when the caller took a free slot and serves the request now; otherwise the request waits
  // for one.
  bool takeSlot(const std::shared_ptr<Connection>& connection, const std::shared_ptr<HttpRequest>& request);
  void releaseSlot();
};

class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor()) {}

  // Everything below runs on the connection's strand (the socket's executor).
  const asio::any_io_executor& executor() { return socket_.get_executor(); }

  void begin() {
    boost::system::error_code ignored;
    if (server_.options.tcpNoDelay) socket_.set_option(tcp::no_delay(true), ignored);
    armIdle();
    read();
  }

  bool busy() const { return busy_ || writing_; }

  void close() {
    boost::system::error_code ignored;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    std::lock_guard lock(server_.connectionsMutex);
    server_.connections.erase(shared_from_this());
  }

 private:
  void read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(chunk_), [this, self](boost::system::error_code ec, std::size_t n) {
      if (ec || server_.stopping) {
        if (!busy()) close();
        return;
      }
      const bool first = buffer_.empty() || onlyLineEnds();
      buffer_.append(chunk_.data(), n);
      if (first && !onlyLineEnds()) armHeaders();
      process();
    });
  }

  bool onlyLineEnds() const { return buffer_.find_first_not_of("\r\n") == std::string::npos; }

  void armHeaders() {
    headerPhase_ = true;
    arm(server_.options.headerTimeout, true);
  }
  void armIdle() {
    headerPhase_ = false;
    arm(server_.options.idleTimeout, false);
  }
  void arm(std::chrono::milliseconds after, bool headers) {
    timer_.expires_after(after);
    auto self = shared_from_this();
    timer_.async_wait([this, self, headers](boost::system::error_code ec) {
      if (ec || busy()) return;
      if (headers && headerPhase_)
        fail(408, "Request headers not received in time");
      else
        close();
    });
  }

  void process() {
    ParseResult parsed = parseHttpRequest(buffer_, server_.options.limits);
    if (parsed.status == ParseStatus::Invalid) {
      fail(parsed.errorStatus, parsed.errorText);
      return;
    }
    if (parsed.status == ParseStatus::Incomplete) {
      if (parsed.headersComplete) armIdle();  // the body may take its time
      if (parsed.expectContinue && !continueSent_) {
        continueSent_ = true;
        write(std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n"), true, false);
      }
      if (!writing_) read();
      return;
    }
    timer_.cancel();
    headerPhase_ = false;
    continueSent_ = false;
    buffer_.erase(0, parsed.consumed);
    busy_ = true;
    auto self = shared_from_this();
    auto request = std::make_shared<HttpRequest>(std::move(parsed.request));
    // Served on the thread that read it when a slot is free: no hand-over between threads.
    if (server_.takeSlot(self, request)) serve(*request);
  }

 public:
  // Runs the handler and writes its answer; called on the strand with a slot held.
  void serve(const HttpRequest& request) {
    server_.parking->enterHandler();
    HttpResponse response;
    try {
      server_.handler(request, response);
    } catch (const std::exception& error) {
      response = HttpResponse{};
      response.status = 500;
      response.body = error.what();
    } catch (...) {
      response = HttpResponse{};
      response.status = 500;
      response.body = "Internal Server Error";
    }
    const std::string bytes = serializeResponse(response, request.keepAlive, request.method == "HEAD");
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
    server_.parking->leaveHandler();
    server_.releaseSlot();
    busy_ = false;
    written(ec, request.keepAlive, true);
  }

 private:
  // Answers a refused request and ends the connection.
  void fail(int status, const std::string& text) {
    HttpResponse response;
    response.status = status;
    response.body = text;
    write(std::make_shared<std::string>(serializeResponse(response, false, false)), false, true);
  }

  void write(std::shared_ptr<std::string> bytes, bool keepAlive, bool endOfAnswer) {
    writing_ = true;
    if (endOfAnswer) timer_.cancel();
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(*bytes),
                      [this, self, bytes, keepAlive, endOfAnswer](boost::system::error_code ec, std::size_t) {
                        writing_ = false;
                        written(ec, keepAlive, endOfAnswer);
                      });
  }

  // After an answer (or a "100 Continue") went out: close, read on, or serve what is buffered.
  void written(boost::system::error_code ec, bool keepAlive, bool endOfAnswer) {
    if (ec || !keepAlive || server_.stopping) {
      close();
      return;
    }
    if (!endOfAnswer) {  // 100 Continue: the body follows
      read();
      return;
    }
    if (!buffer_.empty() && !onlyLineEnds()) {
      armHeaders();
      process();  // a pipelined request already arrived
      return;
    }
    armIdle();
    read();
  }

  Impl& server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::array<char, 16 * 1024> chunk_;
  std::string buffer_;
  bool busy_ = false;
  bool writing_ = false;
  bool headerPhase_ = false;
  bool continueSent_ = false;
};

void HttpServer::Impl::accept() {
  // Each connection gets a strand of its own: its reads, timer and answer never run at once.
  acceptor->async_accept(asio::make_strand(io), [this](boost::system::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      auto connection = std::make_shared<Connection>(*this, std::move(socket));
      {
        std::lock_guard lock(connectionsMutex);
        connections.insert(connection);
      }
      asio::dispatch(connection->executor(), [connection] { connection->begin(); });
    }
    accept();
  });
}

void HttpServer::Impl::closeIdle() {
  std::vector<std::shared_ptr<Connection>> all;
  {
    std::lock_guard lock(connectionsMutex);
    all.assign(connections.begin(), connections.end());
  }
  for (const auto& c : all)
    asio::dispatch(c->executor(), [c] {
      if (!c->busy()) c->close();
    });
}

bool HttpServer::Impl::takeSlot(const std::shared_ptr<Connection>& connection,
                                const std::shared_ptr<HttpRequest>& request) {
  std::lock_guard lock(slotMutex);
  if (freeSlots == 0) {
    waiting.emplace_back(connection, request);
    return false;
  }
  --freeSlots;
  return true;
}

void HttpServer::Impl::releaseSlot() {
  std::shared_ptr<Connection> connection;
  std::shared_ptr<HttpRequest> request;
  {
    std::lock_guard lock(slotMutex);
    if (waiting.empty()) {
      ++freeSlots;
      return;
    }
    std::tie(connection, request) = std::move(waiting.front());
    waiting.pop_front();
  }
  // The slot passes to the request that waited longest, served on its own connection's strand.
  asio::post(connection->executor(), [connection, request] { connection->serve(*request); });
}

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { stop(); }

bool HttpServer::start(const HttpServerOptions& options, Handler handler, std::string& error) {
  if (running()) return true;
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->handler = std::move(handler);
  try {
    const auto address = asio::ip::make_address(options.host);
    tcp::endpoint endpoint(address, static_cast<unsigned short>(options.port));
    impl->acceptStrand.emplace(asio::make_strand(impl->io));
    impl->acceptor = std::make_unique<tcp::acceptor>(*impl->acceptStrand);
    impl->acceptor->open(endpoint.protocol());
    // SO_REUSEADDR only: a second server must never share a port in use.
    impl->acceptor->set_option(tcp::acceptor::reuse_address(true));
    impl->acceptor->bind(endpoint);
    impl->acceptor->listen(asio::socket_base::max_listen_connections);
    impl->port = impl->acceptor->local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    error = "Could not bind socket on port " + std::to_string(options.port) + ": " + e.code().message();
    return false;
  }
  const int slots = options.threads > 0 ? options.threads : 1;
  impl->freeSlots = slots;
  impl->work.emplace(asio::make_work_guard(impl->io));
  asio::dispatch(*impl->acceptStrand, [raw = impl.get()] { raw->accept(); });
  // One thread more than there are slots: with every slot in a long handler, one still accepts,
  // reads and times out the other connections.
  Impl* raw = impl.get();
  const int threads = slots + 1;
  // A busy server keeps about as many threads awake as there are cores.
  const int cores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  impl->parking.emplace(impl->io, threads, std::min(2, threads), cores);
  for (int i = 0; i < threads; ++i) impl->threads.emplace_back([raw] { raw->io.run(); });
  impl_ = std::move(impl);
  return true;
}

void HttpServer::stop() {
  if (!impl_) return;
  Impl& impl = *impl_;
  asio::post(*impl.acceptStrand, [&impl] {
    impl.stopping = true;
    boost::system::error_code ignored;
    impl.acceptor->close(ignored);
    impl.closeIdle();
  });
  // Running and waiting handlers finish and their answers go out; each connection then closes, and
  // the threads return once none is left.
  impl.work.reset();
  impl.parking->stop();
  for (auto& t : impl.threads) t.join();
  impl.connections.clear();
  impl_.reset();
}

bool HttpServer::running() const { return impl_ != nullptr; }

int HttpServer::port() const { return impl_ ? impl_->port : 0; }

}  // namespace rest
