// 10,000 queued product items replicated into a loopback target store, against the same rows sent
// as 10,000 INSERT statements by the mariadb client in one batch. Needs the private MariaDB of
// ./test (TEST_DB_* in the environment), e.g.:
//   source scripts/test-services.sh && start_test_services "$PWD/build/test-services"
//   build/bench/bench_replicacao; stop_test_services

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/Main_Replicacao.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "support/DbTestFixture.h"
#include "support/TestDatabase.h"
#include "support/TestJobHost.h"

namespace {

constexpr int kItens = 10000;
const char* const kLocal = "bench_replicacao_l";
const char* const kDestino = "bench_replicacao_d";
const char* const kUsuario = "bench_replicacao";
const char* const kSenha = "Senha-bench";

void run(db::Connection& c, const std::string& sql) {
  db::Script s(c);
  s.setSQL(sql);
  s.execute();
}

const char* const kColunas =
    "Id_Produto, UID, Descricao, Id_Grupo, Id_Linha, Id_Lucro, NCM, Preco_Venda, Promocao, Data_Prom_Fim, "
    "Incluido_Por, Incluido_Em, Update_Em";

void prepara() {
  testsupport::createScratchDatabase(kLocal);
  testsupport::createScratchDatabase(kDestino);
  testsupport::runAsRoot(std::string("DROP USER IF EXISTS '") + kUsuario + "'@'%';\nCREATE USER '" +
                         kUsuario + "'@'%' IDENTIFIED BY '" + kSenha + "';\nGRANT ALL ON `" + kDestino +
                         "`.* TO '" + kUsuario + "'@'%';\n");
  db::Connection c(testsupport::dbSettings(kLocal));
  run(c,
      std::string("INSERT INTO est_Produtos (") + kColunas +
          ") SELECT seq, 100000 + seq, CONCAT('Produto ', seq), seq MOD 50, seq MOD 20, seq MOD 5, "
          "'1006.30.21',"
          " seq / 100, seq MOD 2, '2024-03-31 00:00:00', 'ana', '2024-01-01 08:00:00', '2024-03-04 08:00:00'"
          " FROM seq_1_to_10000;"
          "INSERT INTO sis_Bancos_Dados (Id_Banco, Replicacao_Ativa, Compartilhar_Produtos, "
          "Compartilhar_Promocoes,"
          " IP_Servidor, Porta_Servidor, Nome_Banco, Usuario_Banco, Senha_Banco) VALUES (1, 1, 1, 1, "
          "'127.0.0.1', " +
          std::to_string(testsupport::dbServer().port) + ", '" + kDestino + "', '" + kUsuario + "', '" +
          kSenha + "')");
}

// Statements the server has received from every session so far.
std::int64_t perguntas(db::Connection& c) {
  db::Query q(c);
  q.setSQL("SHOW GLOBAL STATUS LIKE 'Questions'");
  q.open();
  return q.fieldByName("Value").asLargeInt();
}

// The statements a client would send for the same rows: one INSERT per product.
std::string lote_equivalente(db::Connection& c) {
  db::Query q(c);
  q.setSQL(
      std::string("SELECT CONCAT('INSERT INTO est_Produtos (") + kColunas +
      ") VALUES (', Id_Produto, ', ', UID, ', ', QUOTE(Descricao), ', ', Id_Grupo, ', ', Id_Linha, ', ',"
      " Id_Lucro, ', ', QUOTE(NCM), ', ', Preco_Venda, ', ', Promocao, ', ', QUOTE(Data_Prom_Fim), ', ',"
      " QUOTE(Incluido_Por), ', ', QUOTE(Incluido_Em), ', ', QUOTE(Update_Em), ');') AS S FROM est_Produtos");
  q.open();
  std::string sql;
  for (; !q.eof(); q.next()) sql += q.fieldByName("S").asString() + "\n";
  return sql;
}

void BM_Replicacao_Produtos(benchmark::State& state) {
  prepara();
  db::Connection local(testsupport::dbSettings(kLocal));
  db::Connection destino(testsupport::dbSettings(kDestino));
  const std::string lote = lote_equivalente(local);
  const std::string arquivo = "/tmp/bench_replicacao_" + std::to_string(::getpid()) + ".sql";
  std::ofstream(arquivo) << lote;
  const auto& server = testsupport::dbServer();
  const std::string cliente = "mariadb --no-defaults --compress -h" + server.host + " -P" +
                              std::to_string(server.port) + " -u" + kUsuario + " -p" + kSenha + " " +
                              kDestino + " < " + arquivo;

  double itens_s = 0, cliente_s = 0;
  for (auto _ : state) {
    run(destino, "DELETE FROM est_Produtos");
    run(local,
        "DELETE FROM sis_Fila_Replicacao; DELETE FROM sis_Log_Replicacao;"
        "INSERT INTO sis_Log_Replicacao (Id_Log_Replicacao, Tentativas) SELECT seq, 0 FROM seq_1_to_10000;"
        "INSERT INTO sis_Fila_Replicacao (Tipo, Id_Registro, UID, Id_Banco_Destino, Tentativas,"
        " Id_Log_Replicacao) SELECT 'PR', seq, 100000 + seq, 1, 0, seq FROM seq_1_to_10000");
    testsupport::TestJobHost host(local);
    TReplicacao replicacao(host);
    const std::int64_t comandos_antes = perguntas(local);
    const auto inicio = std::chrono::steady_clock::now();
    replicacao.Executa_Sincronismo();
    const double replicacao_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    state.SetIterationTime(replicacao_s);
    state.counters["comandos_por_item"] = static_cast<double>(perguntas(local) - comandos_antes - 1) / kItens;
    if (destino.execute("SELECT 1 FROM est_Produtos") != kItens)
      state.SkipWithError("not every item was replicated");

    run(destino, "DELETE FROM est_Produtos");
    const auto inicio_cliente = std::chrono::steady_clock::now();
    if (std::system(cliente.c_str()) != 0) state.SkipWithError("mariadb client failed");
    cliente_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_cliente).count();
    itens_s = kItens / replicacao_s;
    state.counters["itens_por_s"] = itens_s;
    state.counters["cliente_stmts_por_s"] = kItens / cliente_s;
    state.counters["razao_cliente_sobre_replicacao"] = (kItens / cliente_s) / itens_s;
  }
  std::remove(arquivo.c_str());
  db::ConnectionPool::instance().clear();
  testsupport::dropDatabase(kLocal);
  testsupport::dropDatabase(kDestino);
  testsupport::runAsRoot(std::string("DROP USER IF EXISTS '") + kUsuario + "'@'%';");
}
BENCHMARK(BM_Replicacao_Produtos)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
