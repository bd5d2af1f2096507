// The replication pass as a chain with stores in other cities sees it: every target store's
// database is reached through delay_proxy.py (a fixed delay in each direction, no bandwidth limit),
// the queue filled with product, bar-code or cost items for 1, 10 or 50 target databases, with 0, 10 or
// 30 ms added to every round trip. Reports items per second and round trips to the targets per
// item (counted by the proxy, logins included), and the longest gap between two ticks of a 20 ms
// timer of the window's loop during the pass. A second benchmark keeps the first one's
// comparison: 10,000 products into a loopback target against the same rows sent by the mariadb
// client in one batch. Needs a private MariaDB: bench/run-replicacao.sh [benchmark args] starts one.
// BENCH_REPLICACAO_ITENS sets the items of each WAN run (default 2000, split over the targets).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/jobs/replicacao/Main_Replicacao.h"
#include "app/jobs/replicacao/Marcas_Envio.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "platform/loop/QtLoop.h"
#include "support/DbTestFixture.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestJobHost.h"

namespace {

constexpr int kItens = 10000;
const char* const kLocal = "bench_replicacao_l";
const char* const kDestino = "bench_replicacao_d";
const char* const kUsuario = "bench_replicacao";
const char* const kSenha = "Senha-bench";

// The costs in flight of the benchmark's passes, in a folder of its own (removed at exit).
TMarcas_Envio& marcas() {
  static const testsupport::TempDir pasta("bench-marcas");
  static TMarcas_Envio marcas(pasta.path().string());
  return marcas;
}

void run(db::Connection& c, const std::string& sql) {
  db::Script s(c);
  s.setSQL(sql);
  s.execute();
}

const char* const kColunas =
    "Id_Produto, UID, Descricao, Id_Grupo, Id_Linha, Id_Lucro, NCM, Preco_Venda, Promocao, Data_Prom_Fim, "
    "Incluido_Por, Incluido_Em, Update_Em";

std::string produtos(int n, const std::string& descricao) {
  return std::string("INSERT INTO est_Produtos (") + kColunas + ") SELECT seq, 100000 + seq, CONCAT('" +
         descricao +
         " ', seq), seq MOD 50, seq MOD 20, seq MOD 5, '1006.30.21',"
         " seq / 100, seq MOD 2, '2024-03-31 00:00:00', 'ana', '2024-01-01 08:00:00', '2024-03-04 08:00:00'"
         " FROM seq_1_to_" +
         std::to_string(n);
}

std::string banco_destino(int id, const std::string& banco, int porta) {
  return "INSERT INTO sis_Bancos_Dados (Id_Banco, Replicacao_Ativa, Compartilhar_Produtos, "
         "Compartilhar_Promocoes, Compartilhar_Custos, IP_Servidor, Porta_Servidor, Nome_Banco, "
         "Usuario_Banco,"
         " Senha_Banco) VALUES (" +
         std::to_string(id) + ", 1, 1, 1, 1, '127.0.0.1', " + std::to_string(porta) + ", '" + banco + "', '" +
         kUsuario + "', '" + kSenha + "')";
}

void cria_usuario(const std::string& bancos) {
  testsupport::runAsRoot(std::string("DROP USER IF EXISTS '") + kUsuario + "'@'%';\nCREATE USER '" +
                         kUsuario + "'@'%' IDENTIFIED BY '" + kSenha + "';\nGRANT ALL ON `" + bancos +
                         "`.* TO '" + kUsuario + "'@'%';\n");
}

// ---- the delay proxy

// delay_proxy.py in front of the test server, stopped by the destructor.
class Proxy {
 public:
  // Adds viagem_ms to every round trip: half of it in each direction.
  explicit Proxy(int viagem_ms) {
    const auto& server = testsupport::dbServer();
    const std::string script = std::string(TESSOVARIN_BENCH_DIR) + "/delay_proxy.py";
    const std::string porta_servidor = std::to_string(server.port);
    const std::string atraso = std::to_string(viagem_ms / 2.0);
    int saida[2];
    if (pipe(saida) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(saida[1], STDOUT_FILENO);
      close(saida[0]);
      execl("/usr/bin/python3", "python3", script.c_str(), server.host.c_str(), porta_servidor.c_str(),
            atraso.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(saida[1]);
    // "ready PORT CONTROL_PORT"
    FILE* linha = fdopen(saida[0], "r");
    if (!linha || std::fscanf(linha, "ready %d %d", &porta, &controle) != 2) std::abort();
    std::fclose(linha);
  }
  ~Proxy() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // Round trips since the last call.
  long viagens() {
    const std::string linha = le_controle();
    return linha.empty() ? -1 : std::stol(linha);
  }
  int porta = 0;
  int controle = 0;

 private:
  std::string le_controle() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(controle));
    std::string out;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      char buffer[128];
      ssize_t n;
      while ((n = read(s, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    }
    close(s);
    return out;
  }
  pid_t pid_;
};

// ---- one pass over a queue of product, bar-code or cost items for several targets behind the proxy

enum Tipo { kProdutos = 0, kCodigos_Barras = 1, kCustos = 2 };

// The queue's columns for item seq of a target with n records.
std::string item_fila(Tipo tipo, int n) {
  const std::string registro = "(seq - 1) MOD " + std::to_string(n) + " + 1";
  switch (tipo) {
    case kProdutos:
      return "'PR', " + registro + ", 100000 + " + registro;
    case kCodigos_Barras:
      return "'CB', " + registro + ", 500000 + " + registro;
    case kCustos:
      return "'CU', 700000 + " + registro + ", NULL";
  }
  return {};
}

void BM_Replicacao_WAN(benchmark::State& state) {
  const int atraso = static_cast<int>(state.range(0));
  const int destinos = static_cast<int>(state.range(1));
  const Tipo tipo = static_cast<Tipo>(state.range(2));
  const char* total_env = std::getenv("BENCH_REPLICACAO_ITENS");
  const int por_destino = std::max(1, (total_env ? std::atoi(total_env) : 2000) / destinos);
  const int itens = por_destino * destinos;

  Proxy proxy(atraso);
  testsupport::createScratchDatabase(kLocal);
  db::Connection local(testsupport::dbSettings(kLocal));
  run(local, produtos(por_destino, "Produto novo"));
  run(local,
      "INSERT INTO est_Codigos_Barras (Id_Produto, UID, Codigo_Barras, Quantidade) SELECT seq, 500000 + seq,"
      " CONCAT('789', seq), 1 FROM seq_1_to_" +
          std::to_string(por_destino) +
          "; INSERT INTO est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra, Custo_Medio, "
          "Data_Custo)"
          " SELECT 700000 + seq, seq, seq / 10, seq / 11, '2024-03-04 08:00:00' FROM seq_1_to_" +
          std::to_string(por_destino));
  cria_usuario("bench\\_rep\\_w%");
  for (int d = 1; d <= destinos; ++d) {
    const std::string banco = "bench_rep_w" + std::to_string(d);
    testsupport::createScratchDatabase(banco);
    db::Connection c(testsupport::dbSettings(banco));
    // The target already has the products (a price change), and two old rows of each bar code.
    run(c, produtos(por_destino, "Produto antigo"));
    if (tipo == kCodigos_Barras)
      run(c, "INSERT INTO est_Codigos_Barras (Id_Produto, UID, Codigo_Barras, Quantidade) SELECT seq MOD " +
                 std::to_string(por_destino) + " + 1, 500000 + seq MOD " + std::to_string(por_destino) +
                 " + 1, CONCAT('OLD', seq), 1 FROM seq_1_to_" + std::to_string(2 * por_destino));
    run(local, banco_destino(d, banco, proxy.porta));
  }
  run(local, "INSERT INTO sis_Log_Replicacao (Id_Log_Replicacao, Tentativas) SELECT seq, 0 FROM seq_1_to_" +
                 std::to_string(itens) +
                 ";"
                 "INSERT INTO sis_Fila_Replicacao (Tipo, Id_Registro, UID, Id_Banco_Destino, Tentativas,"
                 " Id_Log_Replicacao) SELECT " +
                 item_fila(tipo, por_destino) + ", (seq - 1) DIV " + std::to_string(por_destino) +
                 " + 1, 0, seq FROM seq_1_to_" + std::to_string(itens));

  for (auto _ : state) {
    testsupport::TestJobHost host(local);
    TReplicacao replicacao(host.Papeis());
    replicacao.Compartilha_Marcas_Envio(&marcas());
    // The window during the pass: a 20 ms timer of the real loop, pumped as the window pumps.
    loop::QtLoop janela;
    auto relogio = janela.createTimer();
    relogio->setInterval(20);
    auto ultimo_tique = std::chrono::steady_clock::now();
    double maior_intervalo_ms = 0;
    relogio->setHandler([&] {
      const auto agora = std::chrono::steady_clock::now();
      maior_intervalo_ms = std::max(maior_intervalo_ms,
                                    std::chrono::duration<double, std::milli>(agora - ultimo_tique).count());
      ultimo_tique = agora;
    });
    host.onPump = [&] { janela.processEvents(); };
    proxy.viagens();
    const auto inicio = std::chrono::steady_clock::now();
    ultimo_tique = inicio;
    relogio->start();
    replicacao.Executa_Sincronismo(host.agenda);
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    state.SetIterationTime(segundos);
    state.counters["itens"] = itens;
    state.counters["itens_por_s"] = itens / segundos;
    state.counters["viagens_por_item"] = static_cast<double>(proxy.viagens()) / itens;
    state.counters["tique_20ms_maior_ms"] = maior_intervalo_ms;
    if (local.execute("SELECT 1 FROM sis_Log_Replicacao WHERE Situacao = 'C'") != itens)
      state.SkipWithError("not every item was replicated");
  }
  db::ConnectionPool::instance().clear();
  testsupport::dropDatabase(kLocal);
  for (int d = 1; d <= destinos; ++d) testsupport::dropDatabase("bench_rep_w" + std::to_string(d));
  testsupport::runAsRoot(std::string("DROP USER IF EXISTS '") + kUsuario + "'@'%';");
}
// added round trip (ms), targets, products (0), bar codes (1) or costs (2)
BENCHMARK(BM_Replicacao_WAN)
    ->ArgNames({"ms", "destinos", "tipo"})
    ->ArgsProduct({{0, 10, 30}, {1, 10, 50}, {kProdutos, kCodigos_Barras, kCustos}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// ---- the loopback comparison with the mariadb client

void prepara() {
  testsupport::createScratchDatabase(kLocal);
  testsupport::createScratchDatabase(kDestino);
  cria_usuario(kDestino);
  db::Connection c(testsupport::dbSettings(kLocal));
  run(c, produtos(kItens, "Produto"));
  run(c, banco_destino(1, kDestino, testsupport::dbServer().port));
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
    TReplicacao replicacao(host.Papeis());
    replicacao.Compartilha_Marcas_Envio(&marcas());
    const std::int64_t comandos_antes = perguntas(local);
    const auto inicio = std::chrono::steady_clock::now();
    replicacao.Executa_Sincronismo(host.agenda);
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

int main(int argc, char** argv) {
  QCoreApplication aplicacao(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
