// Labels rendered to PDF per second for the typical volume label (texts, two barcodes, a picture,
// one dataset row on the private MariaDB), and the process's peak resident memory. Needs the
// private MariaDB of ./test (TEST_DB_* in the environment), e.g.:
//   source scripts/test-services.sh && start_test_services "$PWD/build/test-services"
//   QT_QPA_PLATFORM=offscreen build/bench/bench_etiqueta; stop_test_services

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QGuiApplication>
#include <memory>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Script.h"
#include "platform/report/Report.h"
#include "support/DbTestFixture.h"
#include "support/TestDatabase.h"

namespace {

const char* const kBanco = "bench_etiqueta";

void BM_Etiqueta_PDF(benchmark::State& state) {
  testsupport::createScratchDatabase(kBanco);
  db::Connection conexao(testsupport::dbSettings(kBanco));
  conexao.connect();
  db::Script script(conexao);
  script.setSQL(
      "INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica, Sequencial_Rastreamento) VALUES ('ORD-1', 7)");
  script.execute();

  report::Report relatorio;
  relatorio.setDatabase(&conexao);
  relatorio.loadFromBytes(testsupport::readFixture("labels/etiqueta_volume.fr3"));
  relatorio.clearVariables();
  relatorio.setScriptVariable("GUID_Ordem_Producao", "ORD-1");
  relatorio.setScriptVariable("GUID_Volume", "VOL-7F3A-0001");
  relatorio.setScriptVariable("Operador", "maria");
  relatorio.setScriptVariable("Copias", std::int64_t{1});
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (!relatorio.prepare()) state.SkipWithError(relatorio.lastError().c_str());
    const QByteArray pdf = relatorio.exportPdf();
    bytes += static_cast<std::size_t>(pdf.size());
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["etiquetas_por_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes_pdf"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  state.counters["pico_memoria_MiB"] = static_cast<double>(uso.ru_maxrss) / 1024.0;
  testsupport::dropDatabase(kBanco);
}
BENCHMARK(BM_Etiqueta_PDF)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication aplicacao(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
