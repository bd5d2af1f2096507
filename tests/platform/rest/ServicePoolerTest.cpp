// The REST server over real HTTP on loopback: Basic authentication, dispatch by URL, IN parameters
// from the query string, a form, multipart parameter objects or a raw body, OUT parameters in both
// JSON modes and compressed, the by-type answer, the default page, start failures, stop with
// clients connected (and a request whose database stops answering when the program stops), hostile
// requests, and connections that cost no worker while idle.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/core/Base64.h"
#include "platform/core/StopRequest.h"
#include "platform/core/Utf8Text.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rest/PoolerDB.h"
#include "platform/rest/RawHttp.h"
#include "platform/rest/RestTestClient.h"
#include "platform/rest/ServicePooler.h"
#include "support/DbTestFixture.h"
#include "support/StallingProxy.h"
#include "support/TestDatabase.h"

namespace {

using nlohmann::json;
using testsupport::restClient;

// Counts TestModule constructions; ConcurrentRequestsEachGetTheirOwnModule compares it before and
// after 200 requests to show that each request builds its own module.
std::atomic<int> modulesCreated{0};

// Where the "Banco" handler's session goes, and the server's id of that session.
db::ConnectionSettings bancoSettings;
// Zero until the "Banco" handler connects. The database test polls the process list for this id
// and kills the session with it at the end.
std::atomic<unsigned long> bancoSessao{0};

// Holds the "Lento" handler until a test opens it.
std::mutex gateMutex;
// gateMutex guards gateOpen and heldAtGate. gateChanged wakes both the "Lento" handlers waiting
// for the gate and the test waiting for heldAtGate to reach the slot count.
std::condition_variable gateChanged;
// Open by default, so tests that never touch the gate pass through "Lento" at once.
bool gateOpen = true;
int heldAtGate = 0;
// The flag is set under the lock, and the notify comes after the lock is released. A waiter woken
// by notify_all then sees the new value when it rechecks its predicate.
void setGate(bool open) {
  {
    std::lock_guard lock(gateMutex);
    gateOpen = open;
  }
  gateChanged.notify_all();
}

// A module with one event per shape the server must handle.
class TestModule : public rest::ServerMethodModule {
 public:
  // Registers the events "Eco", "Envelope", "Falha", "Lento", "Banco" and "por_tipo" on events_.
  // The constructor runs again for each request, as modulesCreated shows.
  TestModule() {
    ++modulesCreated;
    rest::ServerEvent eco;
    eco.name = "Eco";
    eco.params = {{"Texto", rest::ovString, rest::pdIn},    {"Numero", rest::ovInteger, rest::pdIn},
                  {"Grande", rest::ovLargeint, rest::pdIn}, {"Status", rest::ovInteger, rest::pdOut},
                  {"Saida", rest::ovString, rest::pdOut},   {"Soma", rest::ovLargeint, rest::pdOut}};
    // Builds Saida as "Texto|UNDEFINED|Extra", with "-" for any absent one. Any exception from
    // reading a value is caught and turned into Status 100 with its message, so a bad number still
    // gives an HTTP 200 whose Saida the tests inspect.
    eco.onReply = [](rest::Params& p, std::string&) {
      try {
        p.byName("Saida").setAsString(p.byName("Texto").asString() + "|" +
                                      (p.has("UNDEFINED") ? p.byName("UNDEFINED").asString() : "-") + "|" +
                                      (p.has("Extra") ? p.byName("Extra").asString() : "-"));
        // Example: Numero=2 and Grande=5000000000 give Soma 5000000002. A value that fails to
        // parse throws here, before Status is set to 200.
        p.byName("Soma").setAsLargeInt(p.byName("Numero").asInteger() + p.byName("Grande").asLargeInt());
        p.byName("Status").setAsInteger(200);
      } catch (const std::exception& e) {
        p.byName("Status").setAsInteger(100);
        p.byName("Saida").setAsString(e.what());
      }
    };
    events_.add(eco);
    // Reuses the Eco event already copied into events_, with the same params and handler. Only the
    // name, the Dataware JSON mode and the encoded flag change, so this answer is the
    // PARAMS/RESULT envelope with Base64 strings.
    eco.name = "Envelope";
    eco.jsonMode = rest::jmDataware;
    eco.encoded = true;
    events_.add(eco);

    rest::ServerEvent falha;
    falha.name = "Falha";
    // Nothing catches this inside the handler, so the server answers 500 with "Erro escapou" as
    // the body.
    falha.onReply = [](rest::Params&, std::string&) { throw std::runtime_error("Erro escapou"); };
    events_.add(falha);

    rest::ServerEvent lento;
    lento.name = "Lento";
    lento.params = {{"Status", rest::ovInteger, rest::pdOut}};
    // Counts itself as held and wakes the test, then blocks until setGate(true). The count is
    // decremented only after release, so heldAtGate reports how many handlers sit in slots at that
    // moment.
    lento.onReply = [](rest::Params& p, std::string&) {
      std::unique_lock lock(gateMutex);
      ++heldAtGate;
      gateChanged.notify_all();
      gateChanged.wait(lock, [] { return gateOpen; });
      --heldAtGate;
      p.byName("Status").setAsInteger(200);
    };
    events_.add(lento);

    rest::ServerEvent banco;
    banco.name = "Banco";
    banco.params = {{"Status", rest::ovInteger, rest::pdOut}, {"Saida", rest::ovString, rest::pdOut}};
    // Connects through bancoSettings, which the test points at a stalling proxy. It records the
    // server's session id, then runs a 60-second sleep. When the stop cuts the wait, the error
    // text lands in Saida, and the client receives it.
    banco.onReply = [](rest::Params& p, std::string&) {
      try {
        db::Connection c(bancoSettings);
        c.connect();
        bancoSessao = c.threadId();
        c.execute("select sleep(60)");
        p.byName("Status").setAsInteger(200);
      } catch (const std::exception& e) {
        p.byName("Status").setAsInteger(100);
        p.byName("Saida").setAsString(e.what());
      }
    };
    events_.add(banco);

    rest::ServerEvent porTipo;
    porTipo.name = "por_tipo";
    // Status is 200 only for POST; any other verb gets 100, which the server sends as 400. The
    // body is "<status> <number of request headers>", e.g. "200 5".
    porTipo.onReplyByType = [](rest::Params& p, std::string& r, rest::RequestType verb, int& status,
                               const std::vector<std::string>& headers) {
      status = verb == rest::rtPost ? 200 : 100;
      r = std::to_string(status) + " " + std::to_string(headers.size());
    };
    events_.add(porTipo);
    // Left inactive, so an ExecuteCommandJSON naming TestModule.Desligado answers "RESTPooler not
    // active.".
    off_.setActive(false);
  }
  rest::ServerEvents& events() override { return events_; }
  // Only "Desligado" resolves to a pooler. "Outro" is listed by poolerNames but returns nullptr,
  // which the server reports as "Invalid Pooler Name...".
  rest::PoolerDB* pooler(const std::string& name) override { return name == "Desligado" ? &off_ : nullptr; }
  std::vector<std::string> poolerNames() const override {
    return {"TestModule.Desligado", "TestModule.Outro"};
  }

 private:
  rest::ServerEvents events_;
  db::Connection connection_;
  // Declared after connection_, so connection_ is constructed first and can be handed to the
  // pooler.
  rest::PoolerDB off_{connection_};
};

class ServicePoolerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port; server.port() then reports the one actually bound.
  // The password contains colons on purpose.
  void SetUp() override {
    server.setServicePort(0);
    server.setServerMethodClass([] { return std::make_unique<TestModule>(); });
    server.setAuthentication("usuario", "s3nha:com:dois");
    server.setDefaultPage("<h1>Pagina</h1>\r\n");
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    client = restClient(server.port(), "usuario", "s3nha:com:dois");
  }

  // Returns a null json when there is no response. Parsing without exceptions yields a discarded
  // value for a non-JSON body, so a bad answer fails the comparison instead of aborting the test.
  json out(const httplib::Result& res) {
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, 200) << res->body;
    return json::parse(res->body, nullptr, false);
  }

  rest::ServicePooler server;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(ServicePoolerTest, BasicCredentialsAreCheckedBeforeAnyModuleIsCreated) {
  // "wrong user" differs only in letter case, and "password prefix" only by a trailing blank. Both
  // must be refused, so the comparison is exact.
  struct Case {
    const char* name;
    std::string user, password;
    int status;
  } cases[] = {{"none", "", "", 401},
               {"wrong password", "usuario", "s3nha", 401},
               {"wrong user", "Usuario", "s3nha:com:dois", 401},
               {"password prefix", "usuario", "s3nha:com:dois ", 401},
               {"right", "usuario", "s3nha:com:dois", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = restClient(server.port(), c.user, c.password);
    auto res = other->Get("/Eco?Texto=x");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(res->get_header_value("WWW-Authenticate").rfind("Basic ", 0), 0u);
      // A refused request must not leak the handler's output.
      EXPECT_EQ(res->body.find("Saida"), std::string::npos);
    }
  }
  // A malformed header and another scheme are refused too.
  auto raw = restClient(server.port());
  for (const char* header : {"Basic !!!", "Bearer dXN1YXJpbzpzM25oYTpjb206ZG9pcw==", "Basic dXN1YXJpbw=="}) {
    auto res = raw->Get("/Eco", {{"Authorization", header}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401) << header;
  }
  // Unknown events are not revealed to an anonymous caller.
  auto res = raw->Get("/Nao_Existe");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

TEST_F(ServicePoolerTest, UnknownPathsAndTheDefaultPage) {
  // The default page needs credentials too.
  auto anonymous = restClient(server.port())->Get("/");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_EQ(anonymous->get_header_value("WWW-Authenticate"),
            R"(Basic realm="Protected Space...",  charset="UTF-8")");
  for (const char* path : {"/", "/?x=1", "//"}) {
    auto page = client->Get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<h1>Pagina</h1>\r\n");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  }
  // With datacompression=true the default page is zlib data behind an 8-byte length; inflateAnswer
  // checks and strips that length.
  auto compressed = client->Get("/?datacompression=true");
  ASSERT_TRUE(compressed);
  EXPECT_EQ(testsupport::inflateAnswer(compressed->body), "<h1>Pagina</h1>\r\n");
  for (const char* path :
       {"/Nao_Existe", "/Outro/Eco", "/Eco/Eco", "/../CMakeLists.txt", "/CMakeLists.txt"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, "Event not found...");
  }
  // Every path form reaches the event; extra segments are IN parameters "0", "1", ...
  for (const char* path : {"/Eco?Texto=a", "/eco/?Texto=a", "/DWServerEvents/Eco?Texto=a",
                           "/TServerMethodDM.DWServerEvents/ECO?Texto=a"})
    EXPECT_EQ(out(client->Get(path))["Saida"], "a|-|-") << path;
  // seg0 and seg1 become IN parameters "0" and "1". Eco ignores them, so the call still succeeds.
  EXPECT_EQ(out(client->Get("/DWServerEvents/Eco/seg0/seg1?Texto=0"))["Status"], 200);
  // An error escaping a handler is a 500 with its message.
  auto failed = client->Get("/Falha");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body, "Erro escapou");
}

TEST_F(ServicePoolerTest, InParametersFromQueryFormAndRawBody) {
  // Event names compare without case; the query string is decoded.
  EXPECT_EQ(out(client->Get("/eco?Texto=a%20b&Numero=2&Grande=5000000000")),
            json({{"Status", 200}, {"Saida", "a b|-|-"}, {"Soma", 5000000002}}));
  // A form POST fills IN parameters from its fields. Extra, which Eco does not declare, is still
  // readable by name. Soma is -3 + 0 because Grande is absent.
  EXPECT_EQ(out(client->Post("/Eco", httplib::Params{{"Texto", "ç"}, {"Numero", "-3"}, {"Extra", "e"}})),
            json({{"Status", 200}, {"Saida", "ç|-|e"}, {"Soma", -3}}));
  // A body that is no list of named lines arrives whole as UNDEFINED.
  EXPECT_EQ(out(client->Post("/Eco?Texto=q", "corpo livre", "text/plain")),
            json({{"Status", 200}, {"Saida", "q|corpo livre|-"}, {"Soma", 0}}));
  EXPECT_EQ(out(client->Post("/Eco?Texto=q", R"({"Texto":"j"})", "application/json")),
            json({{"Status", 200}, {"Saida", R"(q|{"Texto":"j"}|-)"}, {"Soma", 0}}));
  // Missing values read as empty and 0; a value that is no number fails when it is read.
  EXPECT_EQ(out(client->Get("/Eco")), json({{"Status", 200}, {"Saida", "|-|-"}, {"Soma", 0}}));
  // The failure is caught in Eco's handler, so the HTTP status stays 200. Soma stays 0 because the
  // exception stops the handler before Soma is set.
  EXPECT_EQ(out(client->Get("/Eco?Numero=12a")),
            json({{"Status", 100}, {"Saida", "'12a' is not a valid integer value"}, {"Soma", 0}}));
  // 3000000000 exceeds a 32-bit integer. 9223372036854775808 is 2^63, one past the largest 64-bit
  // signed value, so both are rejected.
  EXPECT_EQ(out(client->Get("/Eco?Numero=3000000000"))["Saida"], "'3000000000' is not a valid integer value");
  EXPECT_EQ(out(client->Get("/Eco?Grande=9223372036854775808"))["Saida"],
            "'9223372036854775808' is not a valid integer value");
  // An OUT parameter cannot be set by the caller.
  EXPECT_EQ(out(client->Get("/Eco?Numero=x&Saida=forjado"))["Saida"], "'x' is not a valid integer value");
}

TEST_F(ServicePoolerTest, RequestsAsTheErpClientSendsThemGetTheEnvelopeByteForByte) {
  const std::string auth = testsupport::basicAuth("usuario", "s3nha:com:dois");
  // All the requests below share this one keep-alive connection. read() consumes exactly one
  // Content-Length-framed answer, so each read starts at the next response.
  testsupport::RawConnection c(server.port());
  ASSERT_TRUE(c.ok());
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"texto", testsupport::textParam("TEXTO", "Olá = \"mundo\"")},
      {"numero", testsupport::paramObject("odIN", "ovInteger", "NUMERO", "2", false)},
      {"grande", testsupport::paramObject("odIN", "ovLargeint", "GRANDE", "5", false)},
      {"status", testsupport::paramObject("odOUT", "ovInteger", "STATUS", "null", false)},
      {"saida", testsupport::paramObject("odOUT", "ovString", "SAIDA", "null", true)}};
  // OUT parameters the client sent keep its spelling ("status", "saida"), while SOMA, which the
  // client did not send, appears in upper case. 7 is NUMERO 2 plus GRANDE 5.
  const std::string expected =
      R"({"PARAMS":[{"ObjectType":"toParam", "Direction":"odOUT", "Encoded":"false", "ValueType":"ovInteger", "status":200}, )"
      R"({"ObjectType":"toParam", "Direction":"odOUT", "Encoded":"true", "ValueType":"ovString", "saida":")" +
      core::base64Encode("Olá = \"mundo\"|-|-") +
      R"("}, {"ObjectType":"toParam", "Direction":"odOUT", "Encoded":"false", "ValueType":"ovLargeint", "SOMA":7}], )"
      R"("RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]})";
  for (const char* path : {"/Envelope", "/TServerMethodDM.DWServerEvents/Envelope"}) {
    ASSERT_TRUE(c.send(testsupport::erpRequest(path, fields, auth)));
    auto res = c.read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res->header("Content-Encoding"), "");
    EXPECT_EQ(testsupport::inflateAnswer(res->body), expected) << path;
  }
  // Uncompressed, and in pure-JSON mode.
  ASSERT_TRUE(c.send(testsupport::erpRequest("/Envelope", fields, auth, false)));
  auto plain = c.read();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, expected);
  ASSERT_TRUE(c.send(testsupport::erpRequest("/Eco", fields, auth, false)));
  auto pure = c.read();
  ASSERT_TRUE(pure);
  EXPECT_EQ(pure->body, R"({"Status":200,"Saida":"Olá = \"mundo\"|-|-","Soma":7})");
  // Binary and encrypted requests are refused with a clear text; non-200 answers are not compressed.
  ASSERT_TRUE(c.send(testsupport::erpRequest("/Eco?binaryrequest=true", fields, auth)));
  auto binary = c.read();
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->status, 400);
  EXPECT_NE(binary->body.find("binaryrequest"), std::string::npos);
  ASSERT_TRUE(c.send(testsupport::erpRequest("/Nada", fields, auth)));
  auto missing = c.read();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "Event not found...");
  // Bad credentials on an unknown event: 401, not 404.
  ASSERT_TRUE(c.send(testsupport::erpRequest("/Nada", fields, testsupport::basicAuth("usuario", "x"))));
  auto refused = c.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
}

TEST_F(ServicePoolerTest, ByTypeHandlerSetsTheStatusAndGetsTheHeaders) {
  auto post = client->Post("/por_tipo", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 200);
  EXPECT_EQ(post->body.rfind("200 ", 0), 0u);
  // Host, Authorization and Content-Type are at least three headers, so the count after "200 "
  // must exceed 2.
  EXPECT_GT(std::stoi(post->body.substr(4)), 2);  // Host, Authorization, Content-Type, ...
  // A code below 200 is no final HTTP status: it goes out as 400 with the handler's text.
  for (const char* verb : {"GET", "DELETE", "PUT"}) {
    httplib::Request req;
    req.method = verb;
    req.path = "/por_tipo";
    auto res = client->send(req);
    ASSERT_TRUE(res) << verb;
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body.rfind("100 ", 0), 0u);
  }
}

TEST_F(ServicePoolerTest, PortInUseFailsWithTheReasonAndStopEndsKeptAliveClients) {
  rest::ServicePooler second;
  second.setServicePort(server.port());
  std::string error;
  // The port is still held by the running server, so the second start fails, and the message names
  // that port.
  EXPECT_FALSE(second.start(error));
  EXPECT_FALSE(second.active());
  EXPECT_NE(error.find(std::to_string(server.port())), std::string::npos) << error;

  // A keep-alive connection is open; stop still returns and the port is free again.
  ASSERT_EQ(out(client->Get("/Eco"))["Status"], 200);
  const int port = server.port();
  server.stop();
  EXPECT_FALSE(server.active());
  // The stop closed the kept-alive connection, so this request gets no response at all.
  EXPECT_FALSE(client->Get("/Eco"));
  // Reusing the same port shows stop released the listening socket.
  server.setServicePort(port);
  ASSERT_TRUE(server.start(error)) << error;
  EXPECT_EQ(out(restClient(port, "usuario", "s3nha:com:dois")->Get("/Eco"))["Status"], 200);
}

// A stop of the program does not wait for a request whose database stops answering in the middle of
// a statement: after the grace the statement cannot even be cancelled (the server is out of
// reach), so the request's waits are cut; the client gets the handler's error.
TEST_F(ServicePoolerTest, AProgramStopCutsARequestWhoseDatabaseNoLongerAnswers) {
  // The proxy sits between the Banco handler's session and the database, so the test can freeze
  // traffic mid-statement.
  testsupport::StallingProxy proxy(testsupport::dbServer().port);
  bancoSettings = testsupport::dbSettings();
  bancoSettings.port = proxy.port();
  bancoSettings.cancellable = true;
  bancoSettings.interruptible = true;
  bancoSessao = 0;
  std::string corpo;
  std::thread cliente([&] {
    auto c = restClient(server.port(), "usuario", "s3nha:com:dois");
    c->set_read_timeout(120, 0);
    if (auto r = c->Get("/Banco")) corpo = r->body;
  });
  db::Connection direta(testsupport::dbSettings());
  const auto dormindo = [&] {
    db::Query q(direta);
    q.setSQL("select count(*) from information_schema.processlist where id = " + std::to_string(bancoSessao) +
             " and info like 'select sleep%'");
    q.open();
    return q.field(0).asString() == "1";
  };
  // Waits at most 400 × 50 ms = 20 s for the handler to record its session id and for the process
  // list to show it running the sleep.
  for (int i = 0; i < 400 && !(bancoSessao != 0 && dormindo()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Traffic is frozen before the stop, so neither the statement's answer nor a cancel can get
  // through.
  proxy.stall();
  core::requestStop();
  const auto inicio = std::chrono::steady_clock::now();
  server.stop();
  const auto duracao = std::chrono::steady_clock::now() - inicio;
  // Clears the global stop request so later tests are not affected.
  core::resetStopRequestForTests();
  cliente.join();
  EXPECT_LT(duracao, std::chrono::seconds(20));
  EXPECT_NE(corpo.find("Lost connection to MySQL server"), std::string::npos) << corpo;
  // Both flags stay false: the request ended through its cut waits, not through a cancel or an
  // interrupt that reached the server.
  EXPECT_FALSE(db::statementsCancelled());
  EXPECT_FALSE(db::sessionsInterrupted());
  // The statement the proxy keeps from the server's reach.
  if (bancoSessao != 0) testsupport::runAsRoot("KILL " + std::to_string(bancoSessao) + ";");
}

TEST_F(ServicePoolerTest, ConcurrentRequestsEachGetTheirOwnModule) {
  const int before = modulesCreated;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  // 8 threads × 25 calls = 200 requests. Each expects Soma = t + i, which checks that no answer
  // carries another request's parameters.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      auto c = restClient(server.port(), "usuario", "s3nha:com:dois");
      for (int i = 0; i < 25; ++i) {
        auto res = c->Get(("/Eco?Numero=" + std::to_string(t) + "&Grande=" + std::to_string(i)).c_str());
        if (res && json::parse(res->body)["Soma"] == t + i) ++ok;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 200);
  EXPECT_EQ(modulesCreated - before, 200);
}

TEST_F(ServicePoolerTest, PoolerMethodsNeedCredentialsAndAKnownActivePooler) {
  // Without credentials even the pooler method list is refused.
  auto anonimo = restClient(server.port())->Get("/GetPoolerList");
  ASSERT_TRUE(anonimo);
  EXPECT_EQ(anonimo->status, 401);
  auto list = client->Get("/TServerMethodDM/GetPoolerList");
  ASSERT_TRUE(list);
  EXPECT_EQ(
      list->body,
      R"({"PARAMS":[{"ObjectType":"toParam", "Direction":"odINOUT", "Encoded":"false", "ValueType":"ovBoolean", "ERROR":false}, )"
      R"({"ObjectType":"toParam", "Direction":"odINOUT", "Encoded":"true", "ValueType":"ovString", "MESSAGEERROR":""}, )"
      R"({"ObjectType":"toParam", "Direction":"odOUT", "Encoded":"true", "ValueType":"ovString", "RESULT":")" +
          core::base64Encode("TestModule.Desligado|TestModule.Outro") +
          R"("}], "RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]})");
  // An inactive pooler is reported inside a 200 answer: ERROR true and MESSAGE/RESULT "NOK".
  auto off = client->Get("/ExecuteCommandJSON?Pooler=TestModule.Desligado&SQL=SELECT%201");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->status, 200);
  EXPECT_NE(off->body.find(R"("ERROR":true)"), std::string::npos) << off->body;
  // The message is Base64 twice: the clients decode it twice.
  EXPECT_NE(off->body.find(core::base64Encode(core::base64Encode("RESTPooler not active."))),
            std::string::npos);
  EXPECT_NE(off->body.find(R"("RESULT":[{"MESSAGE":"NOK", "RESULT":"NOK"}])"), std::string::npos);
  // EchoPooler on a pooler that does not resolve answers 405 with a plain JSON object.
  auto echo = client->Get("/EchoPooler?Pooler=TestModule.Outro");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->status, 405);
  EXPECT_EQ(echo->body, R"({"MESSAGE":"NOK", "RESULT":"Invalid Pooler Name..."})");
  // Any other method answers 200 with the error, the one answer whose text the clients show.
  auto unknown = client->Get("/x/ExecuteCommandPureJSON?pooler=Nada");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 200);
  EXPECT_NE(unknown->body.find(R"("ERROR":true)"), std::string::npos) << unknown->body;
  EXPECT_NE(unknown->body.find(core::base64Encode(core::base64Encode("Invalid Pooler Name..."))),
            std::string::npos);
}

// Hostile requests each get their clear answer, and the server goes on serving everyone else.
TEST_F(ServicePoolerTest, HostileRequestsAreAnsweredAndTheServerKeepsServing) {
  // Restarts with a 1.5 s header timeout and a 64 MiB body limit, so the hostile cases meet known
  // limits.
  server.stop();
  rest::HttpServerOptions options = server.httpOptions();
  options.port = 0;
  options.headerTimeout = std::chrono::milliseconds(1500);
  options.limits.maxBodyBytes = 64 * 1024 * 1024;
  server.setHttpOptions(options);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  client = restClient(server.port(), "usuario", "s3nha:com:dois");
  const std::string auth = "Authorization: " + testsupport::basicAuth("usuario", "s3nha:com:dois") + "\r\n";
  const auto post = [&](const std::string& target, const std::string& type, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // 100,000 opening braces followed by as many closing ones. Inside a parameter object this is
  // refused as too deep, while a raw JSON body is not parsed as parameters and is passed on as
  // UNDEFINED.
  const std::string deep = std::string(100000, '{') + std::string(100000, '}');
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    std::string body;  // a part of the answer
  } cases[] = {
      {"JSON nested 100,000 levels in a parameter object",
       post("/Eco", "text/plain",
            "Texto=" + testsupport::paramObject("odIN", "ovString", "TEXTO", deep, false)),
       400, "JSON aninhado demais"},
      {"JSON nested 100,000 levels as a JSON body", post("/Eco", "application/json", "[" + deep + "]"), 200,
       "\"Status\":200"},
      {"2^64 as a number",
       post("/Eco", "text/plain",
            "Grande=" +
                testsupport::paramObject("odIN", "ovLargeint", "GRANDE", "18446744073709551616", false)),
       200, "is not a valid integer value"},
      {"2^63 as a number",
       post("/Eco", "text/plain",
            "Grande=" +
                testsupport::paramObject("odIN", "ovLargeint", "GRANDE", "9223372036854775808", false)),
       200, "'9223372036854775808' is not a valid integer value"},
      {"mixed-case Content-Type", post("/Eco", "Application/X-Www-Form-Urlencoded", "Texto=ok"), 200,
       "ok|-|-"},
      {"bytes that are not UTF-8",
       post("/Eco", "text/plain",
            "Texto=a\xff\xfe"
            "b"),
       200,
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"a body over the limit", "POST /Eco HTTP/1.1\r\n" + auth + "Content-Length: 67108865\r\n\r\n", 413,
       "Request body too large"},
      {"a malformed request line", "GET  /Eco HTTP/1.1\r\n\r\n", 400, "Malformed request line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::RawConnection raw(server.port());
    ASSERT_TRUE(raw.send(c.bytes));
    auto res = raw.read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_NE(res->body.find(c.body), std::string::npos) << res->body.substr(0, 200);
    // Every answer must be valid UTF-8, including the one echoing invalid input bytes, which come
    // back as replacement characters.
    EXPECT_TRUE(core::isValidUtf8(res->body));
    // After each case, an ordinary request on another connection is still answered.
    EXPECT_EQ(out(client->Get("/Eco?Texto=vivo"))["Saida"], "vivo|-|-");
  }
  {
    // The header is never finished: head has no blank line and is cycled byte by byte. Each read
    // waits 300 ms, so one byte goes out roughly every 300 ms, and the 1.5 s header timeout must
    // fire even though bytes keep arriving. The loop gives up after 1000 bytes without an answer.
    SCOPED_TRACE("headers sent one byte at a time, never finished");
    testsupport::RawConnection slow(server.port());
    const std::string head = "GET /Eco HTTP/1.1\r\nHost: x\r\n";
    std::size_t sent = 0;
    std::optional<testsupport::RawResponse> res;
    while (!(res = slow.read(std::chrono::milliseconds(300)))) {
      ASSERT_LT(sent, 1000u) << "no answer while trickling";
      slow.send(std::string(1, head[sent % head.size()]));
      ++sent;
      // Every third byte, checks that other clients are served while this connection trickles.
      if (sent % 3 == 0) {
        EXPECT_EQ(out(client->Get("/Eco?Texto=vivo"))["Saida"], "vivo|-|-");
      }
    }
    EXPECT_EQ(res->status, 408);
    EXPECT_TRUE(slow.closedWithin(std::chrono::seconds(10)));
  }
}

// Every handler slot held by a long handler: other connections are still accepted and timed out,
// and a request that waits for a slot is served once one frees.
TEST_F(ServicePoolerTest, HandlersMayHoldEverySlotLongerThanTheHeaderTimeAllows) {
  // A 200 ms header timeout is far shorter than the time the Lento handlers are held.
  server.stop();
  rest::HttpServerOptions options = server.httpOptions();
  options.port = 0;
  options.headerTimeout = std::chrono::milliseconds(200);
  server.setHttpOptions(options);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  setGate(false);
  std::atomic<int> answered{0};
  std::vector<std::thread> slowCalls;
  // One call more than there are handler slots. The extra call must wait for a slot and is
  // answered only after the gate opens.
  for (int i = 0; i < options.threads + 1; ++i)
    slowCalls.emplace_back([&] {
      auto c = restClient(server.port(), "usuario", "s3nha:com:dois");
      auto res = c->Get("/Lento");
      if (res && json::parse(res->body)["Status"] == 200) ++answered;
    });
  {
    std::unique_lock lock(gateMutex);
    // Waits up to 20 s until every slot holds a Lento handler.
    EXPECT_TRUE(
        gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return heldAtGate == options.threads; }));
  }
  // A new connection's header time runs out meanwhile.
  testsupport::RawConnection silent(server.port());
  // A single byte, then silence. The 408 must arrive even though every handler slot is busy.
  EXPECT_TRUE(silent.send("G"));
  auto timedOut = silent.read();
  EXPECT_TRUE(timedOut && timedOut->status == 408);
  {
    std::lock_guard lock(gateMutex);
    // The extra Lento call has not entered a handler, because no slot was free.
    EXPECT_EQ(heldAtGate, options.threads) << "no more handlers than slots";
  }
  // The callers are released whatever failed above, so the threads can be joined.
  setGate(true);
  for (auto& t : slowCalls) t.join();
  // Every call, the waiting one included, completes with Status 200.
  EXPECT_EQ(answered, options.threads + 1);
}

// Idle keep-alive clients and silent connections cost no worker: 32 callers are answered at once.
TEST_F(ServicePoolerTest, IdleAndSilentConnectionsDoNotDelayOtherRequests) {
  const std::string get = "GET /Eco?Texto=x HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                          testsupport::basicAuth("usuario", "s3nha:com:dois") + "\r\n\r\n";
  std::vector<std::unique_ptr<testsupport::RawConnection>> idle, silent;
  // 200 keep-alive connections each finish one request and then stay open and idle; 50 more
  // connect and never send anything.
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<testsupport::RawConnection>(server.port()));
    ASSERT_TRUE(idle.back()->send(get));
    ASSERT_TRUE(idle.back()->read());
  }
  for (int i = 0; i < 50; ++i) {
    silent.push_back(std::make_unique<testsupport::RawConnection>(server.port()));
    ASSERT_TRUE(silent.back()->ok());
  }
  std::vector<std::unique_ptr<httplib::Client>> callers;
  for (int i = 0; i < 32; ++i) {
    callers.push_back(restClient(server.port(), "usuario", "s3nha:com:dois"));
    // A first call per caller sets up its connection before the timed rounds.
    ASSERT_TRUE(callers.back()->Get("/Eco"));
  }
  // The best of three rounds, so that a passing load spike on the machine does not decide it; the
  // fault this guards against cost seconds in every round, so the bound is one a loaded two-core
  // machine keeps.
  std::int64_t best = 1 << 30;
  // Runs at most three rounds and stops early once a round's slowest call is under 1000 ms.
  for (int round = 0; round < 3 && best >= 1000; ++round) {
    std::vector<std::thread> threads;
    std::atomic<std::int64_t> worst{0};
    std::atomic<int> answered{0};
    for (auto& c : callers)
      threads.emplace_back([&, client = c.get()] {
        const auto start = std::chrono::steady_clock::now();
        auto res = client->Get("/Eco?Texto=y");
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (res && res->status == 200) ++answered;
        std::int64_t seen = worst;
        // On failure compare_exchange_weak reloads seen. The loop ends once worst is at least ms
        // or the store succeeds, so worst keeps the round's maximum.
        while (ms > seen && !worst.compare_exchange_weak(seen, ms)) {
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered, 32);
    best = std::min<std::int64_t>(best, worst);
  }
  EXPECT_LT(best, 1000) << "slowest of 32 calls, in ms";
  // The idle ones are still served.
  for (int i = 0; i < 200; i += 20) {
    ASSERT_TRUE(idle[i]->send(get));
    auto res = idle[i]->read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
}

}  // namespace
