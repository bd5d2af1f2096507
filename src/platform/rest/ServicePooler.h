#pragma once
// The REST server: HTTP Basic authentication, one server-method module per request, event dispatch
// by URL ("/Event_Name"), IN parameters from the request, OUT parameters answered as JSON, and a
// default page at "/". Nothing is served from disk.
//
// Request parameters come from the query string, a form body (application/x-www-form-urlencoded)
// or, for an event that declares IN parameters, a JSON object body (application/json) whose members
// are the parameters. Any other body arrives as the text parameter UNDEFINED.
//
// POST /pooler/<Name> (always with credentials) runs a remote-dataset request on the module's
// pooler of that name (PoolerDB.h).
//
// Configure and start/stop from one thread (the user-interface thread); requests run on the
// worker threads.

#include <array>
#include <memory>
#include <string>

#include "platform/rest/HttpServer.h"
#include "platform/rest/ServerEvents.h"

namespace rest {

class ServicePooler {
 public:
  ServicePooler();
  ~ServicePooler();
  ServicePooler(const ServicePooler&) = delete;
  ServicePooler& operator=(const ServicePooler&) = delete;

  // Take effect at the next start.
  void setServerThreadPoolCount(int count) { threads_ = count; }
  void setServicePort(int port) { port_ = port; }
  // Called on a worker thread for every request that names an event; must be thread-safe.
  void setServerMethodClass(ServerMethodFactory factory) { config_.factory = std::move(factory); }
  // The HTML of "/", answered without credentials.
  void setDefaultPage(std::string html) { config_.defaultPage = std::move(html); }
  // Basic credentials every event that needs authorisation checks. Only digests are kept, and the
  // comparison takes the same time wherever the texts differ.
  void setAuthentication(const std::string& user, const std::string& password);
  void clearAuthentication();

  // Starts listening; false with the reason in `error` (e.g. the port in use).
  bool start(std::string& error);
  // Stops listening and waits for the running requests (and up to 5 s for idle kept-alive
  // connections). No-op when stopped.
  void stop();
  bool active() const { return http_.running(); }
  // The bound port while active (useful with port 0).
  int port() const { return http_.port(); }

 private:
  // What the workers read: fixed at start, so the settings may change while the server runs.
  struct Config {
    ServerMethodFactory factory;
    std::string defaultPage;
    bool authentication = false;
    std::array<unsigned char, 32> userDigest{};
    std::array<unsigned char, 32> passwordDigest{};
  };
  static void handle(const Config& config, const HttpRequest& request, HttpResponse& response);
  static bool authorized(const Config& config, const HttpRequest& request);

  HttpServer http_;
  int threads_ = 32;
  int port_ = 8082;
  Config config_;
};

}  // namespace rest
