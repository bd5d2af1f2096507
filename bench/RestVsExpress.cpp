// Our REST server side by side with a plain express + mysql2 endpoint (run-rest-vs-express.sh
// starts it and passes its port): Data_Hora and a one-row Carrega_Query, 8/32/128 keep-alive
// connections, requests per second and p99, and how many connections got no answer at all.
// Needs the private MariaDB of ./test (TEST_DB_* in the environment). Not a ctest.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/Clock.h"
#include "platform/rest/RawHttp.h"
#include "platform/rest/ServicePooler.h"
#include "service/Server_Methods_DM.h"
#include "support/DbTestFixture.h"
#include "support/TestDatabase.h"
#include "util/Globais.h"
#include "util/Servicos_Janela.h"

namespace {

class TJanela_Muda : public TServicos_Janela {
 public:
  void Display(const std::string&) override {}
};

struct Result {
  double rps = 0;
  double p99ms = 0;
  int unanswered = 0;
};

// C connections, each one thread sending the request again as soon as its answer is in.
Result load(int port, const std::string& request, int connections, std::chrono::seconds duration) {
  std::vector<std::vector<double>> latencies(connections);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i)
    threads.emplace_back([&, i] {
      testsupport::RawConnection c(port);
      while (!stop) {
        const auto start = std::chrono::steady_clock::now();
        if (!c.send(request)) return;
        auto res = c.read(std::chrono::seconds(20));
        if (!res || res->status != 200) return;
        latencies[i].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    });
  std::this_thread::sleep_for(duration);
  stop = true;
  for (auto& t : threads) t.join();
  Result r;
  std::vector<double> all;
  for (const auto& l : latencies) {
    if (l.empty()) ++r.unanswered;
    all.insert(all.end(), l.begin(), l.end());
  }
  std::sort(all.begin(), all.end());
  r.rps = all.size() / static_cast<double>(duration.count());
  r.p99ms = all.empty() ? 0 : all[std::min(all.size() - 1, static_cast<std::size_t>(all.size() * 0.99))];
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_rest_vs_express EXPRESS_PORT DATABASE [SECONDS]\n");
    return 2;
  }
  const int expressPort = std::atoi(argv[1]);
  const std::string database = argv[2];
  const auto seconds = std::chrono::seconds(argc > 3 ? std::atoi(argv[3]) : 5);
  if (!testsupport::createScratchDatabase(database)) return 1;
  const auto settings = testsupport::dbSettings(database);
  Grava_Conexao_BD(
      TConexao_BD{settings.server, settings.port, settings.database, settings.user, settings.password});

  TJanela_Muda janela;
  rest::ServicePooler server;
  server.setServicePort(0);
  server.setAuthentication("rest", "segredo");
  server.setServerMethodClass([&] {
    return std::make_unique<TServerMethodDM>(TServicos_Servidor{&janela, nullptr, &loop::systemClock()});
  });
  std::string error;
  if (!server.start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string auth = "Authorization: " + testsupport::basicAuth("rest", "segredo") + "\r\n";
  const auto get = [&](const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n";
  };
  struct Endpoint {
    const char* name;
    std::string request;
  } endpoints[] = {{"Data_Hora", get("/Data_Hora")},
                   {"Carrega_Query", get("/Carrega_Query?Sql_Text=SELECT%201%20AS%20x")}};
  std::printf(
      "| event | connections | ours req/s | express req/s | ratio | ours p99 ms | express p99 ms | "
      "p99 ratio | unanswered ours/express |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const Endpoint& e : endpoints)
    for (const int connections : {8, 32, 128}) {
      const Result ours = load(server.port(), e.request, connections, seconds);
      const Result theirs = load(expressPort, e.request, connections, seconds);
      std::printf("| %s | %d | %.0f | %.0f | %.1f | %.2f | %.2f | %.2f | %d/%d |\n", e.name, connections,
                  ours.rps, theirs.rps, theirs.rps > 0 ? ours.rps / theirs.rps : 0.0, ours.p99ms,
                  theirs.p99ms, ours.p99ms > 0 ? theirs.p99ms / ours.p99ms : 0.0, ours.unanswered,
                  theirs.unanswered);
      std::fflush(stdout);
    }
  server.stop();
  return 0;
}
