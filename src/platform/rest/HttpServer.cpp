#include "platform/rest/HttpServer.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/core/Heap.h"
#include "platform/rest/ServerLoops.h"

namespace rest {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// The bytes of request bodies held by all connections together.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit) : limit_(limit) {}
  bool take(std::size_t bytes) {
    std::size_t held = held_.load();
    do {
      if (bytes > limit_ || held > limit_ - bytes) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
  }
  void give(std::size_t bytes) { held_ -= bytes; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

constexpr const char* kBodiesRefusal =
    "Server busy: too many request bodies in memory at once; try again later";
// How long a refused client may go on sending before its connection ends, so that it reads the
// answer instead of a reset.
constexpr std::chrono::milliseconds kLinger{2000};
// A client that does not read its last answers when the server stops.
constexpr std::chrono::milliseconds kStopWriteGrace{2000};
constexpr std::chrono::milliseconds kFirstAcceptPause{10};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};

// Lets the process open as many descriptors as its hard limit allows: each connection is one.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

struct HttpServer::Impl {
  class Connection;
  using Strand = asio::strand<asio::io_context::executor_type>;

  explicit Impl(const HttpServerOptions& o) : options(o), bodies(o.maxBodiesHeldBytes) {}

  HttpServerOptions options;
  Handler handler;
  Gate gate;
  BodyBudget bodies;
  std::optional<ServerLoops> loops;
  std::unique_ptr<tcp::acceptor> acceptor;  // used on acceptStrand only
  std::optional<Strand> acceptStrand;
  std::optional<asio::steady_timer> acceptPause;  // acceptStrand only
  std::chrono::milliseconds nextAcceptPause{0};
  std::atomic<bool> stopping{false};
  int port = 0;

  // Handler slots: at most options.threads handlers run at once; a complete request that finds no
  // free slot waits here, in order, and the thread that frees a slot hands it on. `freeSlots` less
  // the requests that wait, so that a free slot is taken without the lock.
  std::atomic<int> freeSlots{0};
  std::mutex slotMutex;
  int handOvers = 0;  // slots freed for a request that has counted itself but is not queued yet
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

// Everything of a connection runs on its strand (the socket's executor): reads, timers, the
// handler of its request and the writes of its answers never run at once.
class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
  enum class Deadline { None, Headers, Idle, Linger };
  // Where the connection is in its life. Reads and writes under way, and the timers, are kept
  // apart from it: an answer may still be going out while the next request is read.
  enum class Phase {
    ReadingHead,     // waiting for a request, or reading its head
    ReadingBody,     // the head admitted, its body on its way
    AtGate,          // the gate's delay runs
    WaitingForSlot,  // complete, waiting for a handler slot
    Serving,         // its handler runs
    WritingLast,     // the last answer goes out; nothing more is read; then closing
    WritingRefusal,  // a refusal goes out; nothing more is read; then lingering
    Lingering,       // what the client still sends is dropped for a moment; then closing
    Closed,
  };

 public:
  Connection(Impl& server, ServerLoops::Loop& loop, tcp::socket socket)
      : server_(server),
        loop_(loop),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        writeTimer_(socket_.get_executor()),
        gateTimer_(socket_.get_executor()),
        reader_(server.options.limits) {
    reader_.setBodyBudget(
        [this](std::size_t bytes) {
          if (!server_.bodies.take(bytes)) return false;
          bodyHeld_ += bytes;
          return true;
        },
        kBodiesRefusal);
  }
  ~Connection() { releaseBody(); }

  const asio::any_io_executor& executor() { return socket_.get_executor(); }

  void begin() {
    boost::system::error_code ec;
    if (server_.options.tcpNoDelay) socket_.set_option(tcp::no_delay(true), ec);
    // Answers are written at once where the socket takes them (see writeNext).
    socket_.non_blocking(true, ec);
    const tcp::endpoint peer = socket_.remote_endpoint(ec);
    if (!ec) peer_ = peer.address().to_string();
    armIdle();
    read();
  }

  // The server stops: a connection waiting for a request ends now, one writing its last answers
  // gets a short grace, one with a request in progress ends after its answer.
  void onServerStop() {
    if (phase_ == Phase::Closed) return;
    if (phase_ == Phase::AtGate) {
      close();
      return;
    }
    if (busy()) return;
    if (!writing_) {
      close();
      return;
    }
    endAfterWrite();
    armWriteTimer(std::min(server_.options.writeTimeout, kStopWriteGrace));
  }

  // Runs the handler and hands its answer to the connection; called on the strand with a slot
  // held, which is given back before the answer is written.
  void serve(std::shared_ptr<HttpRequest> request) {
    if (phase_ == Phase::WaitingForSlot) phase_ = Phase::Serving;
    server_.loops->enterHandler(loop_);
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
    std::string bytes = serializeResponse(response, keepAlive, request->method == "HEAD");
    server_.loops->leaveHandler(loop_);
    server_.releaseSlot();
    request.reset();
    response = HttpResponse{};
    // What a large request took goes back to the system, not to this thread's arena alone.
    if (bodyHeld_ >= core::kLargeRequestBytes || bytes.size() >= core::kLargeRequestBytes)
      core::returnFreeHeap();
    releaseBody();
    if (phase_ == Phase::Closed) return;
    const bool last = !keepAlive || server_.stopping;
    // Before queueing: the answer may be written at once.
    phase_ = last ? Phase::WritingLast : Phase::ReadingHead;
    queue(std::move(bytes));
    if (last) return;
    // A pipelined request already here is served as a new job, so a long pipeline does not nest
    // calls.
    if (inputPos_ < input_.size())
      asio::post(executor(), [self = shared_from_this()] { self->process(); });
    else
      process();
  }

 private:
  // The request in progress holds the connection: waiting at the gate, for a slot, or served.
  bool busy() const {
    return phase_ == Phase::AtGate || phase_ == Phase::WaitingForSlot || phase_ == Phase::Serving;
  }
  bool readingRequest() const { return phase_ == Phase::ReadingHead || phase_ == Phase::ReadingBody; }
  // Nothing more is read; the connection closes once its answers are out (unless it lingers
  // already after a refusal).
  void endAfterWrite() {
    if (phase_ != Phase::WritingRefusal) phase_ = Phase::WritingLast;
  }

  void read() {
    if (reading_ || phase_ == Phase::Closed || eof_) return;
    reading_ = true;
    socket_.async_read_some(
        asio::buffer(chunk_), [this, self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
          reading_ = false;
          if (phase_ == Phase::Closed) return;
          if (phase_ == Phase::Lingering) {  // a refused client: what it still sends is dropped
            if (ec)
              close();
            else
              read();
            return;
          }
          if (ec) {
            eof_ = true;
            finishIfDone();
            return;
          }
          if (server_.stopping && !busy()) {
            if (writing_)
              endAfterWrite();
            else
              close();
            return;
          }
          input_.assign(chunk_.data(), n);
          inputPos_ = 0;
          process();
        });
  }

  // Feeds what was read to the request reader and acts on what it found.
  void process() {
    while (readingRequest()) {
      const std::size_t took = reader_.feed(std::string_view(input_).substr(inputPos_));
      inputPos_ += took;
      const ParseStatus status = reader_.status();
      if (status == ParseStatus::Invalid) {
        fail(reader_.errorStatus(), reader_.errorText());
        return;
      }
      if (reader_.started() && !headerTimeRunning_ && !reader_.headersComplete()) {
        headerTimeRunning_ = true;
        armHeaders();
      }
      if (reader_.headersComplete() && phase_ == Phase::ReadingHead) {
        if (!admit()) return;
        continue;
      }
      if (status == ParseStatus::Complete) {
        startRequest();
        return;
      }
      if (reader_.expectContinue() && !continueSent_) {
        continueSent_ = true;
        queue("HTTP/1.1 100 Continue\r\n\r\n");
      }
      if (inputPos_ < input_.size()) continue;
      // Everything read is taken: wait for more.
      if (reader_.headersComplete()) armIdle();  // the body may take its time
      if (!reader_.started() && !writing_) armIdle();
      if (eof_) {
        finishIfDone();
        return;
      }
      read();
      return;
    }
  }

  // Asks the gate about a request whose headers are in; false when processing pauses here.
  bool admit() {
    phase_ = Phase::ReadingBody;
    headerTimeRunning_ = false;
    if (reader_.status() != ParseStatus::Complete) armIdle();  // a body follows
    if (!server_.gate) return true;
    Admission admission = server_.gate(reader_.request(), peer_);
    if (admission.delay.count() <= 0) {
      if (admission.admit) return true;
      refuse(std::move(admission.refusal));
      // A refused request without body: the next one may follow, after the loop's other
      // connections had their turn (a client may pipeline refused requests without end).
      if (phase_ == Phase::ReadingHead)
        asio::post(executor(), [self = shared_from_this()] { self->process(); });
      return false;
    }
    phase_ = Phase::AtGate;
    gateTimer_.expires_after(admission.delay);
    gateTimer_.async_wait([this, self = shared_from_this(),
                           admission = std::move(admission)](boost::system::error_code ec) mutable {
      if (phase_ == Phase::Closed) return;
      phase_ = Phase::ReadingBody;
      if (ec || server_.stopping) {
        close();
        return;
      }
      if (!admission.admit) refuse(std::move(admission.refusal));
      process();
    });
    return false;
  }

  // A request the gate refused: answered; without its body read, the connection then ends.
  void refuse(HttpResponse response) {
    const bool whole = reader_.status() == ParseStatus::Complete;
    const HttpRequest& head = reader_.request();
    const bool keepAlive = whole && head.keepAlive;
    const bool headOnly = head.method == "HEAD";
    if (!keepAlive) {
      phase_ = whole ? Phase::WritingLast : Phase::WritingRefusal;
      clearDeadline();
      queue(serializeResponse(response, false, headOnly));
      return;
    }
    reader_.takeRequest();
    resetRequestState();
    phase_ = Phase::ReadingHead;
    queue(serializeResponse(response, true, headOnly));
  }

  void startRequest() {
    clearDeadline();
    auto request = std::make_shared<HttpRequest>(reader_.takeRequest());
    resetRequestState();
    phase_ = Phase::WaitingForSlot;
    // Served on the thread that read it when a slot is free: no hand-over between threads.
    if (server_.takeSlot(shared_from_this(), request)) serve(std::move(request));
  }

  void resetRequestState() {
    headerTimeRunning_ = false;
    continueSent_ = false;
  }

  // Answers a malformed request and ends the connection.
  void fail(int status, const std::string& text) {
    HttpResponse response;
    response.status = status;
    response.body = text;
    phase_ = Phase::WritingRefusal;
    clearDeadline();
    releaseBody();
    queue(serializeResponse(response, false, false));
  }

  void queue(std::string bytes) {
    // Earlier answers the socket took count until the client has them: the system's send buffer
    // alone grows to megabytes.
    const std::size_t unacknowledged = unacknowledgedBytes();
    pendingBytes_ += bytes.size();
    outbox_.push_back(std::move(bytes));
    if ((outbox_.size() > 1 || unacknowledged > 0) &&
        pendingBytes_ + unacknowledged > server_.options.maxPendingAnswerBytes) {
      abort();  // answers pile up that the client does not read
      return;
    }
    if (!writing_) writeNext();
  }

  // Writes what the socket takes at once; only the rest waits for the socket, under the write time.
  void writeNext() {
    while (!outbox_.empty()) {
      const std::string& front = outbox_.front();
      boost::system::error_code ec;
      const std::size_t n =
          socket_.write_some(asio::buffer(front.data() + frontWritten_, front.size() - frontWritten_), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) break;
      if (ec) {
        close();
        return;
      }
      wrote(n);
    }
    if (outbox_.empty()) {
      writing_ = false;
      if (writeTimerArmed_) {
        writeTimerArmed_ = false;
        writeTimer_.cancel();
      }
      if (phase_ == Phase::WritingRefusal) {
        linger();
        return;
      }
      if (phase_ == Phase::WritingLast) {
        close();
        return;
      }
      if (eof_) {
        finishIfDone();
        return;
      }
      if (!busy() && !reader_.started()) armIdle();
      return;
    }
    writing_ = true;
    armWriteTimer(server_.options.writeTimeout);
    socket_.async_wait(tcp::socket::wait_write,
                       [this, self = shared_from_this()](boost::system::error_code ec) {
                         if (phase_ == Phase::Closed) return;
                         if (ec) {
                           close();
                           return;
                         }
                         writeNext();
                       });
  }

  // Bytes written to the socket that the client has not acknowledged yet.
  std::size_t unacknowledgedBytes() {
    int bytes = 0;
    return ::ioctl(socket_.native_handle(), SIOCOUTQ, &bytes) == 0 && bytes > 0
               ? static_cast<std::size_t>(bytes)
               : 0;
  }

  void wrote(std::size_t n) {
    pendingBytes_ -= n;
    frontWritten_ += n;
    if (frontWritten_ == outbox_.front().size()) {
      outbox_.pop_front();
      frontWritten_ = 0;
    }
  }

  // The refusal went out: stop sending and drop what the client still sends for a moment, so
  // that closing with unread bytes does not reset the answer away.
  void linger() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    phase_ = Phase::Lingering;
    eof_ = false;
    setDeadline(Deadline::Linger, kLinger);
    read();
  }

  // The client stopped sending: once nothing is left to answer, the connection ends.
  void finishIfDone() {
    if (!busy() && !writing_) close();
  }

  void armHeaders() { setDeadline(Deadline::Headers, server_.options.headerTimeout); }
  void armIdle() { setDeadline(Deadline::Idle, server_.options.idleTimeout); }
  void clearDeadline() { deadline_ = Deadline::None; }

  // One timer serves the header, idle and linger times. A later deadline costs nothing: the timer
  // fires at the earlier time and waits on; only an earlier one arms it again. A keep-alive
  // client's every request moves the idle time, and that way touches no timer.
  void setDeadline(Deadline what, std::chrono::milliseconds after) {
    deadline_ = what;
    deadlineAt_ = std::chrono::steady_clock::now() + after;
    if (!timerArmed_ || deadlineAt_ < timerAt_) armTimer(deadlineAt_);
  }
  void armTimer(std::chrono::steady_clock::time_point at) {
    timerArmed_ = true;
    timerAt_ = at;
    timer_.expires_at(at);
    timer_.async_wait(
        [this, self = shared_from_this(), armed = ++timerArmings_](boost::system::error_code ec) {
          if (ec || armed != timerArmings_ || phase_ == Phase::Closed)
            return;  // armed again since, or closed
          timerArmed_ = false;
          if (deadline_ == Deadline::None) return;
          if (std::chrono::steady_clock::now() < deadlineAt_) {
            armTimer(deadlineAt_);
            return;
          }
          onDeadline();
        });
  }
  void onDeadline() {
    if (deadline_ == Deadline::Linger) {
      close();
      return;
    }
    if (busy() || phase_ == Phase::WritingLast || phase_ == Phase::WritingRefusal) return;
    if (deadline_ == Deadline::Headers) {
      if (headerTimeRunning_) fail(408, "Request headers not received in time");
      return;
    }
    // A request under way has its header time; an answer going out its write time (idle is
    // armed again once it is done).
    if (headerTimeRunning_ || writing_) return;
    close();
  }

  void armWriteTimer(std::chrono::milliseconds after) {
    writeTimerArmed_ = true;
    writeTimer_.expires_after(after);
    writeTimer_.async_wait([this, self = shared_from_this()](boost::system::error_code ec) {
      if (!ec && phase_ != Phase::Closed) abort();
    });
  }

  void releaseBody() {
    server_.bodies.give(bodyHeld_);
    bodyHeld_ = 0;
  }

 public:
  // Ends a client that does not read with a reset: a plain close would leave its unsent answers
  // in the kernel for minutes.
  void abort() {
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    close(false);
  }

  void close(bool graceful = true) {
    if (phase_ == Phase::Closed) return;
    // A handler under way still holds the request and its body: serve() gives them back.
    const bool handlerHoldsRequest = busy();
    phase_ = Phase::Closed;
    boost::system::error_code ignored;
    timer_.cancel();
    writeTimer_.cancel();
    gateTimer_.cancel();
    if (graceful) socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    outbox_.clear();
    pendingBytes_ = 0;
    if (!handlerHoldsRequest) {
      reader_ = HttpRequestReader(server_.options.limits);
      releaseBody();
    }
    std::lock_guard lock(server_.connectionsMutex);
    server_.connections.erase(shared_from_this());
  }

 private:
  Impl& server_;
  ServerLoops::Loop& loop_;
  tcp::socket socket_;
  asio::steady_timer timer_;  // the deadline's time
  Deadline deadline_ = Deadline::None;
  std::chrono::steady_clock::time_point deadlineAt_;
  bool timerArmed_ = false;
  std::chrono::steady_clock::time_point timerAt_;  // when the armed timer fires
  unsigned timerArmings_ = 0;
  bool writeTimerArmed_ = false;
  asio::steady_timer writeTimer_;  // progress of the answer being written
  asio::steady_timer gateTimer_;   // a delay the gate asked for
  HttpRequestReader reader_;
  std::string peer_;
  std::array<char, 16 * 1024> chunk_;
  std::string input_;  // the last bytes read; from inputPos_ not yet taken by the reader
  std::size_t inputPos_ = 0;
  std::deque<std::string> outbox_;  // answers not yet written, the front one from frontWritten_
  std::size_t frontWritten_ = 0;
  std::size_t pendingBytes_ = 0;
  std::size_t bodyHeld_ = 0;  // taken from the server's body budget
  Phase phase_ = Phase::ReadingHead;
  bool reading_ = false;  // a read is under way
  bool writing_ = false;  // answers wait for the socket
  bool eof_ = false;      // the client sends no more
  bool headerTimeRunning_ = false;
  bool continueSent_ = false;
};

void HttpServer::Impl::accept() {
  // Each connection gets a loop in turn, and a strand of its own there: its reads, timers and
  // answer never run at once.
  ServerLoops::Loop& loop = loops->next();
  acceptor->async_accept(
      asio::make_strand(loop.io), [this, &loop](boost::system::error_code ec, tcp::socket socket) {
        if (stopping) return;
        if (ec) {
          // Out of descriptors (or memory): accepting again at once fails the same way until a
          // connection ends, so wait a little longer each time.
          nextAcceptPause = std::clamp(nextAcceptPause * 2, kFirstAcceptPause, kLongestAcceptPause);
          acceptPause->expires_after(nextAcceptPause);
          acceptPause->async_wait([this](boost::system::error_code waitError) {
            if (!waitError && !stopping) accept();
          });
          return;
        }
        nextAcceptPause = std::chrono::milliseconds(0);
        auto connection = std::make_shared<Connection>(*this, loop, std::move(socket));
        {
          std::lock_guard lock(connectionsMutex);
          connections.insert(connection);
        }
        asio::dispatch(connection->executor(), [connection] { connection->begin(); });
        accept();
      });
}

void HttpServer::Impl::closeIdle() {
  std::vector<std::shared_ptr<Connection>> all;
  {
    std::lock_guard lock(connectionsMutex);
    all.assign(connections.begin(), connections.end());
  }
  for (const auto& c : all) asio::dispatch(c->executor(), [c] { c->onServerStop(); });
}

bool HttpServer::Impl::takeSlot(const std::shared_ptr<Connection>& connection,
                                const std::shared_ptr<HttpRequest>& request) {
  if (freeSlots.fetch_sub(1) > 0) return true;
  std::lock_guard lock(slotMutex);
  if (handOvers > 0) {
    --handOvers;
    return true;
  }
  waiting.emplace_back(connection, request);
  return false;
}

void HttpServer::Impl::releaseSlot() {
  if (freeSlots.fetch_add(1) >= 0) return;  // nobody waits
  std::shared_ptr<Connection> connection;
  std::shared_ptr<HttpRequest> request;
  {
    std::lock_guard lock(slotMutex);
    if (waiting.empty()) {
      ++handOvers;
      return;
    }
    std::tie(connection, request) = std::move(waiting.front());
    waiting.pop_front();
  }
  // The slot passes to the request that waited longest, served on its own connection's strand.
  asio::post(connection->executor(),
             [connection, request = std::move(request)]() mutable { connection->serve(std::move(request)); });
}

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { stop(); }

bool HttpServer::start(const HttpServerOptions& options, Handler handler, std::string& error, Gate gate) {
  if (running()) return true;
  raiseOpenFileLimit();
  auto impl = std::make_unique<Impl>(options);
  impl->handler = std::move(handler);
  impl->gate = std::move(gate);
  const int slots = options.threads > 0 ? options.threads : 1;
  // A loop per handler slot: up to that many requests are served side by side, each on its own
  // loop's thread, with no hand-over between threads.
  impl->loops.emplace(slots, slots);
  try {
    const auto address = asio::ip::make_address(options.host);
    tcp::endpoint endpoint(address, static_cast<unsigned short>(options.port));
    impl->acceptStrand.emplace(asio::make_strand(impl->loops->loop(0).io));
    impl->acceptor = std::make_unique<tcp::acceptor>(*impl->acceptStrand);
    impl->acceptPause.emplace(*impl->acceptStrand);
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
  impl->freeSlots = slots;
  asio::dispatch(*impl->acceptStrand, [raw = impl.get()] { raw->accept(); });
  impl->loops->start();
  impl_ = std::move(impl);
  return true;
}

void HttpServer::stop() {
  if (!impl_) return;
  Impl& impl = *impl_;
  // Accepting ends before the loops may run out of work, so that no connection is placed on a loop
  // whose threads are gone.
  std::promise<void> acceptingEnded;
  asio::post(*impl.acceptStrand, [&impl, &acceptingEnded] {
    impl.stopping = true;
    boost::system::error_code ignored;
    impl.acceptor->close(ignored);
    impl.acceptPause->cancel();
    impl.closeIdle();
    acceptingEnded.set_value();
  });
  acceptingEnded.get_future().wait();
  // Running and waiting handlers finish and their answers go out; each connection then closes, and
  // each loop's threads return once it has none left.
  impl.loops->finish();
  impl.connections.clear();
  impl_.reset();
}

bool HttpServer::running() const { return impl_ != nullptr; }

int HttpServer::port() const { return impl_ ? impl_->port : 0; }

}  // namespace rest
