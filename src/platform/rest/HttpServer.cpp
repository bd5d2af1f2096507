#include "platform/rest/HttpServer.h"

#include <array>
#include <boost/asio.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace rest {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// The handler workers: a fixed set of threads taking jobs in order.
class WorkerPool {
 public:
  explicit WorkerPool(int count) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  }
  ~WorkerPool() { join(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }
  // Runs what is queued, then ends the threads.
  void join() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct HttpServer::Impl {
  class Connection;

  HttpServerOptions options;
  Handler handler;
  asio::io_context io{1};
  // Keeps the I/O thread running while a handler may still post its answer: a connection whose
  // request is with a worker has no operation pending on io.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<WorkerPool> workers;
  std::thread ioThread;
  // I/O thread only.
  std::set<std::shared_ptr<Connection>> connections;
  bool stopping = false;
  int port = 0;

  void accept();
  void closeIdle();
};

class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), timer_(server.io) {}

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
    server_.connections.erase(shared_from_this());
  }

 private:
  void read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(chunk_), [this, self](boost::system::error_code ec, std::size_t n) {
      if (ec) {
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
    server_.workers->post([this, self, request] {
      HttpResponse response;
      try {
        server_.handler(*request, response);
      } catch (const std::exception& error) {
        response = HttpResponse{};
        response.status = 500;
        response.body = error.what();
      } catch (...) {
        response = HttpResponse{};
        response.status = 500;
        response.body = "Internal Server Error";
      }
      const bool keepAlive = request->keepAlive;
      const std::string bytes = serializeResponse(response, keepAlive, request->method == "HEAD");
      // The answer goes out from here: while its request is with a worker the connection has no
      // operation pending on the I/O thread, so nothing else touches the socket, and the client
      // is not kept waiting for another thread hand-over. The I/O thread then takes it back.
      boost::system::error_code ec;
      asio::write(socket_, asio::buffer(bytes), ec);
      asio::post(server_.io, [this, self, ec, keepAlive] {
        busy_ = false;
        written(ec, keepAlive && !server_.stopping, true);
      });
    });
  }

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
    if (ec || !keepAlive) {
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
  acceptor->async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      auto connection = std::make_shared<Connection>(*this, std::move(socket));
      connections.insert(connection);
      connection->begin();
    }
    accept();
  });
}

void HttpServer::Impl::closeIdle() {
  std::vector<std::shared_ptr<Connection>> idle;
  for (const auto& c : connections)
    if (!c->busy()) idle.push_back(c);
  for (const auto& c : idle) c->close();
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
    impl->acceptor = std::make_unique<tcp::acceptor>(impl->io);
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
  impl->workers = std::make_unique<WorkerPool>(options.threads > 0 ? options.threads : 1);
  impl->work.emplace(asio::make_work_guard(impl->io));
  impl->accept();
  Impl* raw = impl.get();
  impl->ioThread = std::thread([raw] { raw->io.run(); });
  impl_ = std::move(impl);
  return true;
}

void HttpServer::stop() {
  if (!impl_) return;
  Impl& impl = *impl_;
  asio::post(impl.io, [&impl] {
    impl.stopping = true;
    boost::system::error_code ignored;
    impl.acceptor->close(ignored);
    impl.closeIdle();
  });
  // Running handlers finish; their answers are written by the I/O thread, which then closes them.
  impl.workers->join();
  asio::post(impl.io, [&impl] { impl.closeIdle(); });
  impl.work.reset();
  // The I/O thread returns once the last answer is out and no connection is left.
  impl.ioThread.join();
  impl.connections.clear();
  impl_.reset();
}

bool HttpServer::running() const { return impl_ != nullptr; }

int HttpServer::port() const { return impl_ ? impl_->port : 0; }

}  // namespace rest
