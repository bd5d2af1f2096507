// The Cresce Vendas daily send against the private MariaDB (session time following the job's
// clock) and an in-process stub of the service.

#include <gtest/gtest.h>

#include <memory>

#include "app/jobs/acoes_diarias/Main_Acoes_Diarias.h"
#include "app/jobs/acoes_diarias/Main_Cresce_Vendas.h"
#include "platform/db/Script.h"
#include "support/DbTestFixture.h"
#include "support/HttpStub.h"
#include "support/TempDir.h"
#include "support/TestJobHost.h"

namespace {

using core::DateTime;

// Builds the exact body the stub must receive: fields in the order quantity, total, date, each
// line ended by CR LF and a final CR LF; the total is passed already formatted, so corpo(3,
// "115.00", "2024-02-29") gives a quantity of 3 and the text 115.00.
std::string corpo(int quantidade, const std::string& total, const std::string& data) {
  return "{\r\n  \"quantity\": " + std::to_string(quantidade) + ",\r\n  \"total\": " + total +
         ",\r\n  \"date\": \"" + data + "\"\r\n}\r\n";
}

class CresceVendasTest : public testsupport::ScratchDatabaseTest {
 protected:
  CresceVendasTest() : ScratchDatabaseTest("cv") {}

  // Production and sandbox go to two separate stubs, so a test can tell which endpoint was chosen
  // by seeing which stub got the request.
  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    // If the base setup failed fatally, host is never created; TearDown's reset of a null
    // unique_ptr is harmless.
    if (HasFatalFailure()) return;
    host = std::make_unique<testsupport::TestJobHost>(connection());
    rede.Url_Producao = stub.url();
    rede.Url_SandBox = sandbox.url();
    rede.Timeout_Ms = 2000;
    // Access on, user and token set, sandbox NULL: a send goes to the production stub.
    execSql(
        "INSERT INTO sis_Parametros (Id_Parametro, Cresce_Vendas_Ativo, Cresce_Vendas_User, "
        "Cresce_Vendas_Token,"
        " Cresce_Vendas_SandBox) VALUES (1, 1, 'adm@loja.com.br', 'tok-123', NULL)");
    execSql("INSERT INTO sis_Lojas (Id_Loja) VALUES (1)");
    // With the run on 2024-03-01, only invoices 1 and 2 fall on 2024-02-29 with situation 0 and
    // type -7, and of their items only the three valid 5.102 sales count: 10.25 + 4.75 + 100.004 =
    // 115.004, expected as quantity 3 and total "115.00". Items whose CFOP has CompraVenda 0, NULL
    // or no fis_CFOP row are left out, as are invoice 5 at midnight of the run day and invoice 6
    // on the 28th.
    execSql(
        "INSERT INTO fis_CFOP (CFOP, CompraVenda) VALUES ('5.102', 1), ('5.152', 0), ('6.102', NULL);"
        "INSERT INTO fis_Notas_Saidas (Id_Nota, Data_Emissao, Situacao, Tipo_Interno) VALUES"
        " (1, '2024-02-29 08:00:00', 0, -7),"  // counted
        " (2, '2024-02-29 23:59:59', 0, -7),"  // counted
        " (3, '2024-02-29 10:00:00', 1, -7),"  // cancelled invoice
        " (4, '2024-02-29 10:00:00', 0, -1),"  // another kind of invoice
        " (5, '2024-03-01 00:00:00', 0, -7),"  // the day of the run
        " (6, '2024-02-28 23:59:59', 0, -7);"  // two days before
        "INSERT INTO fis_Itens_Saidas (Id_Nota, CFOP, Valor_Nota, Situacao) VALUES"
        " (1, '5.102', 10.25, 0), (1, '5.102', 4.75, 0), (2, '5.102', 100.004, 0),"
        " (1, '5.102', 50, 1),"                                            // cancelled item
        " (1, '5.152', 60, 0), (2, '6.102', 70, 0), (2, '9.999', 75, 0),"  // not a sale
        " (3, '5.102', 80, 0), (4, '5.102', 90, 0), (5, '5.102', 95, 0), (6, '5.102', 99, 0)");
    agora(DateTime::fromDateTime(2024, 3, 1, 8, 0, 0));
  }

  void TearDown() override {
    host.reset();
    ScratchDatabaseTest::TearDown();
  }

  // Moves both the job's clock and the MariaDB session time, so SQL date functions in the job's
  // queries agree with the clock rather than the real date.
  void agora(const DateTime& t) {
    host->clock.set(t);
    execSql("SET timestamp = UNIX_TIMESTAMP('" + t.toSqlText() + "')");
  }
  // The step as the daily run calls it: the parameters row open.
  void envia() {
    // Reopened on every call, so UPDATEs a test makes to sis_Parametros between calls are read by
    // the next send.
    TLinhas_Locais linhas(connection());
    linhas.Reabre();
    TCresce_Vendas(host->Papeis(), linhas.Parametros(), rede).Envia_Vendas_Cresce_Vendas();
  }

  testsupport::HttpStub stub;
  testsupport::HttpStub sandbox;
  TQvCresceVendas_Rede rede;
  std::unique_ptr<testsupport::TestJobHost> host;
};

// Sandbox is NULL, so the request goes to production only; the user and token travel as headers.
TEST_F(CresceVendasTest, SendsThePreviousDaysValidSales) {
  envia();
  EXPECT_EQ(host->taskLines,
            std::vector<std::string>{"Enviando vendas do dia para a plataforma Cresce Vendas..."});
  ASSERT_EQ(stub.received().size(), 1u);
  const auto r = stub.received()[0];
  EXPECT_EQ(r.path, "/admin/api/v2/shops/overall");
  EXPECT_EQ(r.body, corpo(3, "115.00", "2024-02-29"));
  EXPECT_EQ(r.header("X-AdminUser-Email"), "adm@loja.com.br");
  EXPECT_EQ(r.header("X-AdminUser-Token"), "tok-123");
  EXPECT_TRUE(sandbox.received().empty());
  // The token never reaches a log.
  for (const auto& l : host->taskLines) EXPECT_EQ(l.find("tok-123"), std::string::npos);
}

// Sandbox is switched on, so every case must reach the sandbox stub and none the production one.
// None of these days has seeded invoices, so each body carries quantity 0 and total "0.00": a year
// boundary, a non-leap February reached five seconds after midnight, and a late run.
TEST_F(CresceVendasTest, DaysWithoutSalesSendZeroForTheDayBeforeTheRun) {
  struct Caso {
    DateTime now;
    const char* day;
  };
  const Caso casos[] = {
      {DateTime::fromDateTime(2025, 1, 1, 8, 0, 0), "2024-12-31"},
      {DateTime::fromDateTime(2025, 3, 1, 0, 0, 5), "2025-02-28"},
      // A run that was missed for days covers only the day before it.
      {DateTime::fromDateTime(2024, 3, 5, 23, 0, 0), "2024-03-04"},
  };
  execSql("UPDATE sis_Parametros SET Cresce_Vendas_SandBox = 1");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.day);
    agora(c.now);
    envia();
    ASSERT_FALSE(sandbox.received().empty());
    EXPECT_EQ(sandbox.received().back().body, corpo(0, "0.00", c.day));
  }
  EXPECT_TRUE(stub.received().empty());
}

// The UPDATEs accumulate across cases: "no token" turns access back on, "no user" restores the
// token and blanks the user, "rejected" restores the user, and "server error" keeps the state as
// it stands.
TEST_F(CresceVendasTest, RefusalsAndFailuresAreLoggedAndSendNothingMore) {
  struct Caso {
    const char* name;
    std::string parametros;
    int status;
    std::string answer;
    int stallMs;
    // A 422 reports the message of the first entry in errors, while a 503 with a non-JSON body
    // reports the HTTP reason phrase.
    std::string line;  // the second line; empty: none
    std::size_t requests;
  };
  const Caso casos[] = {
      {"access off", "Cresce_Vendas_Ativo = 0", 200, "{}", 0,
       "O acesso à plataforma Cresce Vendas está desativado nesta loja", 0},
      {"access null", "Cresce_Vendas_Ativo = NULL", 200, "{}", 0,
       "O acesso à plataforma Cresce Vendas está desativado nesta loja", 0},
      {"no token", "Cresce_Vendas_Ativo = 1, Cresce_Vendas_Token = NULL", 200, "{}", 0,
       "Erro inicializando rotinas do Cresce Vendas: -1 - Token de Acesso à API REST do Cresce Vendas não "
       "configurado.",
       0},
      {"no user", "Cresce_Vendas_Token = 'tok-123', Cresce_Vendas_User = '  '", 200, "{}", 0,
       "Erro inicializando rotinas do Cresce Vendas: -1 - Usuário de Acesso à API REST do Cresce Vendas não "
       "configurado.",
       0},
      {"rejected", "Cresce_Vendas_User = 'adm@loja.com.br'", 422,
       R"({"response": {"code": 422, "errors": [{"message": "Loja inexistente"}]}})", 0,
       "Erro transmitindo vendas do dia para o Cresce Vendas: 422 - Loja inexistente", 1},
      {"server error", "", 503, "indisponível", 0,
       "Erro transmitindo vendas do dia para o Cresce Vendas: 503 - Service Unavailable", 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    host->clearRecords();
    if (!c.parametros.empty()) execSql("UPDATE sis_Parametros SET " + c.parametros);
    stub.answer(c.status, c.answer);
    // The stub keeps every request from earlier cases, so only the growth during this case is
    // compared.
    const std::size_t before = stub.received().size();
    envia();
    EXPECT_EQ(host->taskLines, (std::vector<std::string>{
                                   "Enviando vendas do dia para a plataforma Cresce Vendas...", c.line}));
    EXPECT_EQ(stub.received().size() - before, c.requests);
  }
}

// A 200 ms timeout against a 1000 ms stall forces the transport to give up; the error has status
// -1 and only its prefix is checked.
TEST_F(CresceVendasTest, ATimeOutIsLoggedWithNoStatus) {
  rede.Timeout_Ms = 200;
  stub.stall(1000);
  envia();
  ASSERT_EQ(host->taskLines.size(), 2u);
  EXPECT_EQ(host->taskLines[1].rfind("Erro transmitindo vendas do dia para o Cresce Vendas: -1 - ", 0), 0u)
      << host->taskLines[1];
}

// With fis_CFOP gone the sales query fails; the error is thrown to the caller instead of being
// logged, and nothing is sent.
TEST_F(CresceVendasTest, ADatabaseErrorGoesOnToTheDailyRun) {
  execSql("DROP TABLE fis_CFOP");
  EXPECT_THROW(envia(), std::exception);
  EXPECT_TRUE(stub.received().empty());
}

// The daily run sends only under its switch.
TEST_F(CresceVendasTest, TheDailyRunSendsUnderItsSwitch) {
  testsupport::TempDir folder("tessovarin-cv");
  TConfiguracao::TTarefas tarefas;
  tarefas.Hora_Execucao = 8;
  // The settings are read and written through lambdas over the local tarefas, so each pass can set
  // the switch and the last-run date directly.
  TAcoes_Diarias job(
      host->Papeis(), *host, host->agenda,
      TAcoes_Diarias_Ajustes{[&] { return tarefas; },
                             [&](const DateTime& proxima) { tarefas.Data_Ultima_Execucao = proxima; },
                             {},
                             {}},
      folder.path().string());
  job.Define_Rede_Cresce_Vendas(rede);
  // Each pass resets the last-run date to the same value, so the two passes differ only in the
  // switch; a single request, from the pass with the switch on, is expected.
  for (const bool ligado : {false, true}) {
    SCOPED_TRACE(ligado);
    tarefas.Ativar_Cresce_Vendas = ligado;
    tarefas.Data_Ultima_Execucao = DateTime::fromDateTime(2024, 3, 1, 8, 0, 0);
    job.Executa_Acoes_Diarias();
  }
  ASSERT_EQ(stub.received().size(), 1u);
  EXPECT_EQ(stub.received()[0].body, corpo(3, "115.00", "2024-02-29"));
}

}  // namespace
