// Blocks per second from the scale simulator to committed volume rows (the reader thread, the
// block processing with its lookups, tracking number and history, on a loopback MariaDB), against
// the same volume inserts sent by the mariadb client, one statement each, as a ratio in one run.
// Needs the private MariaDB of ./test (TEST_DB_* in the environment), e.g.:
//   source scripts/test-services.sh && start_test_services "$PWD/build/test-services"
//   build/bench/bench_balanca; stop_test_services

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "platform/loop/ManualLoop.h"
#include "service/Balanca_DM.h"
#include "support/DbTestFixture.h"
#include "support/PcpSeed.h"
#include "support/ScaleSimulator.h"
#include "support/TestDatabase.h"
#include "util/Servicos_Balanca.h"

namespace {

constexpr int kBlocos = 1000;
const char* const kBanco = "bench_balanca";
// Volumes stored before the run are told from the scale's by their GUID.
const char* const kGravado = "GRAVADO-";

// Counts the blocks whose processing ended with the block's own line.
class Janela : public TServicos_Balanca {
 public:
  bool Entrega_Mensagem_Balanca(const std::string& Texto, bool Relatar_Por_Email,
                                core::LogPriority) override {
    if (Relatar_Por_Email) {
      erros++;
      ultima = Texto;
    }
    if (Texto == bloco) prontos++;
    // Nothing shows the messages: the display is never armed.
    return false;
  }
  void Arma_Mostra_Mensagem() override {}
  void Arma_Reconectar_Balanca() override {}
  std::string bloco, ultima;
  std::atomic<int> prontos{0}, erros{0};
};

void run(db::Connection& c, const std::string& sql) {
  db::Script s(c);
  s.setSQL(sql);
  s.execute();
}

// The rows the scale wrote, as the INSERT statements a client would send for them.
std::string inserts_equivalentes(db::Connection& c) {
  db::Query q(c);
  q.setSQL(
      "SELECT CONCAT('INSERT INTO pcp_Volumes_Produzidos (GUID_Volume, CB_DUN_14, CB_EAN_13, Identificador, "
      "Numero_Lote, Numero_Caixa, Total_Caixas, Id_Ordem_Producao, GUID_Ordem_Producao, Id_Ficha_Tecnica, "
      "GUID_Ficha_Tecnica, Id_Produto, Peso_Bruto, Peso_Liquido, Tara_Caixa, Quantidade_Pecas, "
      "Etiqueta_Impressa, Responsavel, Data_Producao) VALUES (', CONCAT_WS(', ', QUOTE(UUID()), "
      "QUOTE(CB_DUN_14), "
      "QUOTE(CB_EAN_13), Identificador, Numero_Lote, Numero_Caixa, Total_Caixas, Id_Ordem_Producao, "
      "QUOTE(GUID_Ordem_Producao), Id_Ficha_Tecnica, QUOTE(GUID_Ficha_Tecnica), Id_Produto, Peso_Bruto, "
      "Peso_Liquido, Tara_Caixa, Quantidade_Pecas, Etiqueta_Impressa, QUOTE(Responsavel), "
      "QUOTE(Data_Producao)), "
      "');') AS S FROM pcp_Volumes_Produzidos WHERE GUID_Volume NOT LIKE 'GRAVADO-%' ORDER BY Id_Volume");
  q.open();
  std::string sql;
  for (; !q.eof(); q.next()) sql += q.fieldByName("S").asString() + "\n";
  return sql;
}

// Gives the order that many boxes already stored: their volume rows and their two history lines
// each, as long as the scale's own, so the Log starts that long.
std::string caixas_gravadas_sql(std::int64_t Caixas) {
  const std::string n = std::to_string(Caixas);
  return "INSERT INTO pcp_Volumes_Produzidos (GUID_Volume, GUID_Ordem_Producao, Id_Ordem_Producao, "
         "Numero_Caixa, Total_Caixas, Responsavel) "
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         n + ") SELECT CONCAT('" + kGravado +
         "', i), 'OP-5001', 5001, i, i, 'Ana' FROM n;\n"
         "UPDATE pcp_Ordens_Producao SET Log = CONCAT(Log, REPEAT(CONCAT('\\r\\n', "
         "'05/03/2024 10:00:00 - Fase de produção: \"3 - Embalagem\" volume criado por \"Ana\"\\r\\n', "
         "'05/03/2024 10:00:00 - Fase de produção: \"3 - Embalagem\" etiqueta volume 1 - "
         "Relatório \"ETQ_CAIXA\" da etiqueta da caixa não encontrado.'), " +
         n + ")) WHERE Id_Ordem_Producao = 5001;\n";
}

void BM_Balanca_Volumes(benchmark::State& state) {
  testsupport::ScaleSimulator scale;
  testsupport::createScratchDatabase(kBanco);
  db::Connection local(testsupport::dbSettings(kBanco));
  run(local, testsupport::pcpSeedSql(scale.port()));
  // Without a current cycle no history line is added, so the order's Log does not grow.
  if (state.range(0) == 0) run(local, "UPDATE pcp_Ordens_Producao SET Ciclo_Atual = NULL");
  loop::ManualLoop laco;
  Janela janela;
  const std::string linha = testsupport::scaleLine("5001");
  janela.bloco = testsupport::scaleBlock(linha);
  std::string lote;
  for (int i = 0; i < kBlocos; ++i) lote += linha + "\r";

  const auto& server = testsupport::dbServer();
  const std::string arquivo = "/tmp/bench_balanca_" + std::to_string(::getpid()) + ".sql";
  const std::string cliente = "mariadb --no-defaults -h" + server.host + " -P" + std::to_string(server.port) +
                              " -u" + server.user + " -p" + server.password + " " + kBanco + " < " + arquivo;
  for (auto _ : state) {
    run(local, "DELETE FROM pcp_Volumes_Produzidos");
    if (state.range(1) > 0) run(local, caixas_gravadas_sql(state.range(1)));
    janela.prontos = 0;
    TBalancaDM modulo(TAmbiente_Balanca{janela, local, laco, laco.clock(), {}});
    if (!modulo.Conectar_Balanca(1) || !scale.waitForConnections(1)) {
      state.SkipWithError("the scale did not connect");
      break;
    }
    const auto inicio = std::chrono::steady_clock::now();
    scale.send(lote);
    testsupport::waitUntil([&] { return janela.prontos.load() + janela.erros.load() >= kBlocos; }, 600000,
                           [&] { laco.processEvents(); });
    const double balanca_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    state.SetIterationTime(balanca_s);
    modulo.Desconectar();
    if (janela.prontos != kBlocos ||
        local.execute("SELECT 1 FROM pcp_Volumes_Produzidos WHERE GUID_Volume NOT LIKE 'GRAVADO-%'") !=
            kBlocos) {
      state.SkipWithError(("not every block became a volume: " + std::to_string(janela.prontos.load()) +
                           " blocks, " + std::to_string(janela.erros.load()) +
                           " errors, ultima: " + janela.ultima)
                              .c_str());
      break;
    }

    std::ofstream(arquivo) << inserts_equivalentes(local);
    run(local, "DELETE FROM pcp_Volumes_Produzidos WHERE GUID_Volume NOT LIKE 'GRAVADO-%'");
    const auto inicio_cliente = std::chrono::steady_clock::now();
    if (std::system(cliente.c_str()) != 0) state.SkipWithError("mariadb client failed");
    const double cliente_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_cliente).count();
    state.counters["blocos_por_s"] = kBlocos / balanca_s;
    state.counters["cliente_inserts_por_s"] = kBlocos / cliente_s;
    state.counters["razao_cliente_sobre_balanca"] = (kBlocos / cliente_s) / (kBlocos / balanca_s);
  }
  std::remove(arquivo.c_str());
  db::ConnectionPool::instance().clear();
  testsupport::dropDatabase(kBanco);
}
// First argument 1: the order in a cycle (two history lines per box); 0: no cycle. Second: the
// boxes the order holds before the run (with a cycle, their history lines are in its Log).
BENCHMARK(BM_Balanca_Volumes)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 1000})
    ->Args({0, 1000})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
