#pragma once
// The REST server as the ERP's clients reach it (shared wire format in WireRequest.h and
// Envelope.h): HTTP Basic authentication on every request, checked as soon as its headers are in
// (failed logins logged and slowed down per client address, AuthThrottle.h; a request with no
// Authorization header at all is only challenged, never counted), one server-method
// module per request, event dispatch by path ("/Event", "/Component/Event", extra segments as IN
// parameters "0", "1", ...), the module's remote-dataset pooler by method name (last segment),
// OUT parameters in the event's JSON mode, compression on request, and a default page at "/".
// Nothing is served from disk.
//
// Configure and start/stop from one thread (the user-interface thread); requests run on the
// handler workers of the HTTP server.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/rest/AuthThrottle.h"
#include "platform/rest/HttpServer.h"
#include "platform/rest/ServerEvents.h"
#include "platform/rest/ServerMethods.h"

namespace rest {

class ServicePooler {
 public:
  ServicePooler();
  ~ServicePooler();
  ServicePooler(const ServicePooler&) = delete;
  ServicePooler& operator=(const ServicePooler&) = delete;

  // Take effect at the next start.
  void setServerThreadPoolCount(int count) { options_.threads = count; }
  void setServicePort(int port) { options_.port = port; }
  // Transport limits (header time, request size); the defaults suit the ERP's clients.
  void setHttpOptions(const HttpServerOptions& options) { options_ = options; }
  const HttpServerOptions& httpOptions() const { return options_; }
  // The server-method class: its event table is read by every request, and its create() is called
  // on a worker thread for every authorised request that is not the default page.
  void setServerMethodClass(std::shared_ptr<const ServerMethodClass> methods) {
    config_.methods = std::move(methods);
    config_.factory = nullptr;
  }
  // The same with a factory of modules that each bring their own events (ServerMethodModule::events).
  // Called on a worker thread for every authorised request that is not the default page; must be
  // thread-safe.
  void setServerMethodClass(ServerMethodFactory factory) {
    config_.factory = std::move(factory);
    config_.methods = nullptr;
  }
  // The lines of "/", joined and ended with CR LF; answered after authentication.
  void setDefaultPage(std::string html) { config_.defaultPage = std::move(html); }
  // Basic credentials checked on every request. Only digests are kept, and the comparison takes
  // the same time wherever the texts differ.
  void setAuthentication(const std::string& user, const std::string& password);
  void clearAuthentication();
  // Where the lines on failed logins go (one per client address and minute, with the count, when
  // the minute ends); called on the server's threads and the throttle's timer, must be
  // thread-safe. None: they are dropped.
  void setLog(AuthThrottle::Log log) { log_ = std::move(log); }
  // How failed logins slow their address down, and the clock and timer of its minutes (tests).
  using ThrottleTimerFactory = std::function<std::unique_ptr<AuthThrottleTimer>()>;
  void setAuthThrottle(const AuthThrottleSettings& settings,
                       AuthThrottle::Clock clock = std::chrono::steady_clock::now,
                       ThrottleTimerFactory timer = steadyAuthThrottleTimer) {
    throttleSettings_ = settings;
    throttleClock_ = std::move(clock);
    throttleTimer_ = std::move(timer);
  }

  // Starts listening; false with the reason in `error` (e.g. the port in use).
  bool start(std::string& error);
  // Stops listening, closes the idle connections and waits for the running requests; then logs
  // the failed logins not logged yet. No-op when stopped. When the program is stopping
  // (db::StopGuard), the requests' statements on cancellable sessions are cancelled after a grace,
  // so the requests end with their usual error.
  void stop();
  bool active() const { return http_.running(); }
  // The bound port while active (useful with port 0).
  int port() const { return http_.port(); }

  // What the workers read: fixed at start, so the settings may change while the server runs.
  struct Config {
    std::shared_ptr<const ServerMethodClass> methods;
    ServerMethodFactory factory;  // when there is no `methods`
    std::string defaultPage;
    bool authentication = false;
    std::array<unsigned char, 32> userDigest{};
    std::array<unsigned char, 32> passwordDigest{};
  };

 private:
  // One admitted request (the gate authenticated its head) to its answer. Thread-safe.
  static void handle(const Config& config, const HttpRequest& request, HttpResponse& response);
  static bool authorized(const Config& config, const HttpRequest& request);

  HttpServer http_;
  HttpServerOptions options_;
  Config config_;
  AuthThrottle::Log log_;
  AuthThrottleSettings throttleSettings_;
  AuthThrottle::Clock throttleClock_ = std::chrono::steady_clock::now;
  ThrottleTimerFactory throttleTimer_ = steadyAuthThrottleTimer;
  std::shared_ptr<AuthThrottle> throttle_;
};

}  // namespace rest
