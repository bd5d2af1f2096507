// The REST server over real HTTP on loopback: Basic authentication, dispatch by URL, IN parameters
// from the query string, a form, a JSON body or a raw body, OUT parameters in both JSON modes, the
// by-type answer, the default page, start failures and stop with clients connected.

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "platform/db/Connection.h"
#include "platform/rest/PoolerDB.h"
#include "platform/rest/RestTestClient.h"
#include "platform/rest/ServicePooler.h"

namespace {

using nlohmann::json;
using testsupport::restClient;

std::atomic<int> modulesCreated{0};

// A module with one event per shape the server must handle.
class TestModule : public rest::ServerMethodModule {
 public:
  TestModule() {
    ++modulesCreated;
    rest::ServerEvent eco;
    eco.name = "Eco";
    eco.params = {{"Texto", rest::ovString, rest::pdIn},    {"Numero", rest::ovInteger, rest::pdIn},
                  {"Grande", rest::ovLargeint, rest::pdIn}, {"Status", rest::ovInteger, rest::pdOut},
                  {"Saida", rest::ovString, rest::pdOut},   {"Soma", rest::ovLargeint, rest::pdOut}};
    eco.onReply = [](rest::Params& p, std::string&) {
      try {
        p.byName("Saida").setAsString(p.byName("Texto").asString() + "|" +
                                      (p.has("UNDEFINED") ? p.byName("UNDEFINED").asString() : "-") + "|" +
                                      (p.has("Extra") ? p.byName("Extra").asString() : "-"));
        p.byName("Soma").setAsLargeInt(p.byName("Numero").asInteger() + p.byName("Grande").asLargeInt());
        p.byName("Status").setAsInteger(200);
      } catch (const std::exception& e) {
        p.byName("Status").setAsInteger(100);
        p.byName("Saida").setAsString(e.what());
      }
    };
    events_.add(eco);
    eco.name = "Envelope";
    eco.jsonMode = rest::jmDataware;
    events_.add(eco);

    rest::ServerEvent porTipo;
    porTipo.name = "por_tipo";
    porTipo.onReplyByType = [](rest::Params& p, std::string& r, rest::RequestType verb, int& status,
                               const std::vector<std::string>& headers) {
      status = verb == rest::rtPost ? 200 : 100;
      r = std::to_string(status) + " " + std::to_string(headers.size());
    };
    events_.add(porTipo);
    off_.setActive(false);
  }
  rest::ServerEvents& events() override { return events_; }
  rest::PoolerDB* pooler(const std::string& name) override { return name == "Desligado" ? &off_ : nullptr; }

 private:
  rest::ServerEvents events_;
  db::Connection connection_;
  rest::PoolerDB off_{connection_};
};

class ServicePoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.setServicePort(0);
    server.setServerMethodClass([] { return std::make_unique<TestModule>(); });
    server.setAuthentication("usuario", "s3nha:com:dois");
    server.setDefaultPage("<h1>Pagina</h1>\r\n");
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    client = restClient(server.port(), "usuario", "s3nha:com:dois");
  }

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
  auto page = restClient(server.port())->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<h1>Pagina</h1>\r\n");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  for (const char* path :
       {"/Nao_Existe", "/Eco/ServicePoolerTest.cpp", "/../CMakeLists.txt", "/CMakeLists.txt"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
}

TEST_F(ServicePoolerTest, InParametersFromQueryFormJsonAndRawBody) {
  // Event names compare without case; the query string is decoded.
  EXPECT_EQ(out(client->Get("/eco?Texto=a%20b&Numero=2&Grande=5000000000")),
            json({{"Status", 200}, {"Saida", "a b|-|-"}, {"Soma", 5000000002}}));
  EXPECT_EQ(out(client->Post("/Eco", httplib::Params{{"Texto", "ç"}, {"Numero", "-3"}, {"Extra", "e"}})),
            json({{"Status", 200}, {"Saida", "ç|-|e"}, {"Soma", -3}}));
  EXPECT_EQ(out(client->Post("/Eco", R"({"Texto":"j","Numero":7,"Grande":"1","Extra":{"a":1}})",
                             "application/json")),
            json({{"Status", 200}, {"Saida", "j|-|{\"a\":1}"}, {"Soma", 8}}));
  // A body that is not a parameter object arrives whole as UNDEFINED.
  EXPECT_EQ(out(client->Post("/Eco?Texto=q", "corpo livre", "text/plain")),
            json({{"Status", 200}, {"Saida", "q|corpo livre|-"}, {"Soma", 0}}));
  EXPECT_EQ(out(client->Post("/Eco?Texto=q", "[1,2]", "application/json")),
            json({{"Status", 200}, {"Saida", "q|[1,2]|-"}, {"Soma", 0}}));
  // Missing values read as empty and 0; a value that is no number fails when it is read.
  EXPECT_EQ(out(client->Get("/Eco")), json({{"Status", 200}, {"Saida", "|-|-"}, {"Soma", 0}}));
  EXPECT_EQ(out(client->Get("/Eco?Numero=12a")),
            json({{"Status", 100}, {"Saida", "'12a' is not a valid integer value"}, {"Soma", 0}}));
  EXPECT_EQ(out(client->Get("/Eco?Numero=3000000000"))["Saida"], "'3000000000' is not a valid integer value");
  // An OUT parameter cannot be set by the caller.
  EXPECT_EQ(out(client->Get("/Eco?Numero=x&Saida=forjado"))["Saida"], "'x' is not a valid integer value");
}

TEST_F(ServicePoolerTest, DatawareModeAnswersTheTypedEnvelope) {
  auto res = client->Get("/Envelope?Texto=%22x%22&Numero=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(res->body, R"({"Params":[{"Name":"Status","Type":"Integer","Direction":"OUT","Value":200},)"
                       R"({"Name":"Saida","Type":"String","Direction":"OUT","Value":"\"x\"|-|-"},)"
                       R"({"Name":"Soma","Type":"LargeInt","Direction":"OUT","Value":1}]})");
}

TEST_F(ServicePoolerTest, ByTypeHandlerSetsTheStatusAndGetsTheHeaders) {
  auto post = client->Post("/por_tipo", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 200);
  EXPECT_EQ(post->body.rfind("200 ", 0), 0u);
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
  EXPECT_FALSE(second.start(error));
  EXPECT_FALSE(second.active());
  EXPECT_NE(error.find(std::to_string(server.port())), std::string::npos) << error;

  // A keep-alive connection is open; stop still returns and the port is free again.
  ASSERT_EQ(out(client->Get("/Eco"))["Status"], 200);
  const int port = server.port();
  server.stop();
  EXPECT_FALSE(server.active());
  EXPECT_FALSE(client->Get("/Eco"));
  server.setServicePort(port);
  ASSERT_TRUE(server.start(error)) << error;
  EXPECT_EQ(out(restClient(port, "usuario", "s3nha:com:dois")->Get("/Eco"))["Status"], 200);
}

TEST_F(ServicePoolerTest, ConcurrentRequestsEachGetTheirOwnModule) {
  const int before = modulesCreated;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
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

TEST_F(ServicePoolerTest, PoolerRequestsNeedCredentialsAndAnActivePooler) {
  auto anonimo =
      restClient(server.port())->Post("/pooler/Desligado", R"({"SQL":"SELECT 1"})", "application/json");
  ASSERT_TRUE(anonimo);
  EXPECT_EQ(anonimo->status, 401);
  auto desligado = client->Post("/pooler/Desligado", R"({"SQL":"SELECT 1"})", "application/json");
  ASSERT_TRUE(desligado);
  EXPECT_EQ(desligado->body, R"({"Error":true,"MessageError":"RESTPooler not active."})");
  auto outro = client->Post("/pooler/Outro", "{}", "application/json");
  ASSERT_TRUE(outro);
  EXPECT_EQ(outro->status, 404);
  auto get = client->Get("/pooler/Desligado");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 404);
}

}  // namespace
