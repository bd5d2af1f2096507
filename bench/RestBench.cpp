// Requests per second of the REST event Data_Hora over loopback: the real server (32 workers,
// Basic authentication, one TServerMethodDM per request) and keep-alive clients on several
// threads. Needs no database. Run: build/bench/bench_rest
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>

#include "platform/loop/Clock.h"
#include "platform/rest/ServicePooler.h"
#include "service/Server_Methods_DM.h"
#include "util/Servicos_Janela.h"

namespace {

class TJanela_Muda : public TServicos_Janela {
 public:
  void Display(const std::string&, core::LogPriority) override {}
};

rest::ServicePooler& servidor() {
  static TJanela_Muda janela;
  static auto* pooler = [] {
    auto* s = new rest::ServicePooler();
    s->setServicePort(0);
    s->setAuthentication("rest", "segredo");
    s->setServerMethodClass([] {
      return std::make_unique<TServerMethodDM>(TServicos_Servidor{&janela, nullptr, &loop::systemClock()});
    });
    std::string erro;
    if (!s->start(erro)) std::abort();
    return s;
  }();
  return *pooler;
}

void BM_Data_Hora(benchmark::State& state) {
  const int porta = servidor().port();
  httplib::Client cliente("127.0.0.1", porta);
  cliente.set_keep_alive(true);
  cliente.set_basic_auth("rest", "segredo");
  for (auto _ : state) {
    auto res = cliente.Get("/Data_Hora");
    if (!res || res->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(res->body.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Data_Hora)->ThreadRange(1, 16)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
