// The automatic-export scheduler: the due rule, one real run per partner module into a scratch
// folder, a failing run, the re-entry guard and the e-mail to the responsibles through the SMTP sink.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Email_Notificacao.h"
#include "app/jobs/acoes_diarias/Main_Exportacoes.h"
#include "platform/db/Connection.h"
#include "platform/db/Literals.h"
#include "platform/db/Query.h"
#include "support/DbTestFixture.h"
#include "support/SmtpSink.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestJobHost.h"
#include "util/UtilQv.h"

namespace {

namespace fs = std::filesystem;
using core::DateTime;
using ::testing::HasSubstr;
using ::testing::Not;

// The time parts default to zero, so dt(2024, 3, 12) is midnight.
DateTime dt(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return DateTime::fromDateTime(y, m, d, h, mi, s);
}

// The store (company 1) and a Neogrid requester (address 200 of company 20) whose supplier group
// (address 210) makes one product with stock.
const char* const kDados = R"(
INSERT INTO emp_Empresas (Id_Empresa, Razao, CNPJ_CPF, For_CNPJ_CPF_AutXML) VALUES
 (1, 'Loja', '11.222.333/0001-44', NULL),
 (20, 'Tigre Tubos', '22.333.444/0001-55', '22333444000155'),
 (21, 'Tigre Filial', '22333444000236', '22333444000155');
INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, For_Codigo) VALUES (200, 20, 'T01'), (210, 21, NULL);
INSERT INTO est_Produtos (Id_Produto, Descricao, GTIN, Id_Fabricante, Id_Grupo) VALUES
 (300, 'Tubo', '7890000000300', 210, 40);
INSERT INTO est_Grupos (Id_Grupo, Descricao) VALUES (40, 'Tubos');
INSERT INTO est_Movimentacoes (Id_Produto, Entrada_Saida, Quantidade, Estoque_R, Data_Movimentacao, Incluido_Em)
 VALUES (300, 1, 5, 1, '2024-01-01 10:00:00', '2024-01-01 10:00:00');
INSERT INTO sis_Lojas (Id_Loja, Id_Empresa) VALUES (1, 1);
INSERT INTO sis_Parametros (Id_Parametro, CNPJ) VALUES (1, '11222333000144')
)";

// A host that mails through the SMTP sink (the subject carries the test's token) and can act when
// a given daily-log line is written.
class HostExportacoes : public testsupport::TestJobHost {
 public:
  using TestJobHost::TestJobHost;

  // The base call records the mail in host->emails, then the recipients are split on '\n' only:
  // "a\nb" gives {"a", "b"}, a trailing '\n' adds no empty entry, and a '\r' before it stays in
  // the address. The mail is then sent for real through the SMTP sink and its result returned.
  bool Envia_Email_Notificacao(const std::string& Destinatarios, const std::string& Assunto,
                               const std::string& Texto) override {
    TestJobHost::Envia_Email_Notificacao(Destinatarios, Assunto, Texto);
    std::vector<std::string> lista;
    for (std::size_t inicio = 0; inicio < Destinatarios.size();) {
      const std::size_t fim = std::min(Destinatarios.find('\n', inicio), Destinatarios.size());
      lista.push_back(Destinatarios.substr(inicio, fim - inicio));
      inicio = fim + 1;
    }
    TConfiguracao::TEmail e;
    e.Ativar_Email = true;
    e.SMTP = testsupport::smtpSinks().host;
    e.Porta_SMTP = testsupport::smtpSinks().plainPort;
    e.Conta_SMTP = "loja@loja.test";
    TEmail_Opcoes opcoes;
    opcoes.Tempo_Conexao_ms = 5000;
    opcoes.Tempo_Total_ms = 10000;
    TEmail_Notificacao m([this](const std::string& l) { Display(l); }, clock, token, opcoes);
    return m.Envia_Email_Notificacao(e, lista, Assunto, Texto);
  }

  // After recording the line, the optional hook runs, which lets a test act at the moment a given
  // line is written, as the re-entry test does.
  void DisplayTarefa(const std::string& Msg,
                     core::LogPriority Prioridade = core::LogPriority::info) override {
    TestJobHost::DisplayTarefa(Msg, Prioridade);
    if (onTarefa) onTarefa(Msg);
  }

  // Unique per host, so mailsWith finds only this test's mails in the shared sink.
  std::string token = testsupport::uniqueToken();
  std::function<void(const std::string&)> onTarefa;
};

class ExportacoesTest : public testsupport::ScratchDatabaseTest {
 protected:
  ExportacoesTest() : ScratchDatabaseTest("x"), pasta_("tessovarin-x") {}

  // The scheduler is built over the host's roles and the host itself, so it is created after the
  // host and, in TearDown, destroyed before it.
  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    exec(kDados);
    host = std::make_unique<HostExportacoes>(connection());
    host->cnpjLoja = "11222333000144";
    agendador = std::make_unique<TExportacoes_Automaticas>(host->Papeis(), *host);
    agora(dt(2024, 3, 12, 8, 30, 0));  // a Tuesday
  }

  void TearDown() override {
    agendador.reset();
    host.reset();
    ScratchDatabaseTest::TearDown();
  }

  // Keeps the job clock and the MariaDB session time in step, as in the daily-send test.
  void agora(const DateTime& t) {
    host->clock.set(t);
    exec("SET timestamp = UNIX_TIMESTAMP('" + t.toSqlText() + "')");
  }
  void exec(const std::string& sql) { execSql(sql); }
  // A Neogrid export of requester 200 into the scratch folder, due every day from 08:00.
  void neogrid(int id, const std::string& extra_cols = "", const std::string& extra_vals = "") {
    // Builds ", Segunda, Hora_Segunda" and so on for all seven days, with seven matching ", 1,
    // '08:00'" values; extra_cols and extra_vals must each start with a comma and have the same
    // number of items.
    std::string dias;
    for (const char* d : {"Segunda", "Terca", "Quarta", "Quinta", "Sexta", "Sabado", "Domingo"})
      dias += std::string(", ") + d + ", Hora_" + d;
    std::string valores;
    for (int i = 0; i < 7; ++i) valores += ", 1, '08:00'";
    exec("INSERT INTO sis_Exportacoes (Id_Exportacao, Identificador, Id_Solicitante, Pasta" + dias +
         extra_cols + ") VALUES (" + std::to_string(id) + ", 3, 200, " +
         db::quoteText(pasta_.path().string()) + valores + extra_vals + ")");
  }
  // Reads one column as text; a NULL shows as "NULL", which the schedule test relies on.
  std::string coluna(int id, const std::string& col) {
    return firstValue("SELECT " + col + " FROM sis_Exportacoes WHERE Id_Exportacao = " + std::to_string(id));
  }
  // The CAST gives 'YYYY-MM-DD HH:MM:SS', the same form as toSqlText, so the two compare directly.
  std::string ultima(int id) { return coluna(id, "CAST(Data_Ultima_Exportacao AS CHAR)"); }
  std::vector<std::string> arquivos() {
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(pasta_.path())) nomes.push_back(e.path().filename().string());
    // Sorted, so comparisons do not depend on the order the directory yields.
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }
  // Splits the log on CR LF; a tail with no CR LF is kept with a "<sem CR LF>" prefix, so a
  // missing terminator makes an equality check fail visibly. An empty log gives no lines.
  std::vector<std::string> logLinhas(int id) {
    const std::string log = coluna(id, "Log");
    std::vector<std::string> linhas;
    for (std::size_t inicio = 0; inicio < log.size();) {
      const std::size_t fim = log.find("\r\n", inicio);
      if (fim == std::string::npos) {
        linhas.push_back("<sem CR LF>" + log.substr(inicio));
        break;
      }
      linhas.push_back(log.substr(inicio, fim - inicio));
      inicio = fim + 2;
    }
    return linhas;
  }

  testsupport::TempDir pasta_;
  std::unique_ptr<HostExportacoes> host;
  std::unique_ptr<TExportacoes_Automaticas> agendador;
};

// The window runs from the day's hour to one hour later, both ends included: with 08:00, 08:00:00
// and 09:00:00 run but 09:00:01 does not. A NULL hour acts as 00:00. A 23:30 start still runs at
// 23:59:59. An export already made today, a blocked row, or a day flag of 0 or NULL keeps it from
// running.
TEST_F(ExportacoesTest, RegraDoHorario) {
  struct Caso {
    const char* nome;
    DateTime agora;
    std::string colunas;  // assignments of the Tuesday row
    const char* ultima;   // Data_Ultima_Exportacao
    bool roda;
  };
  const Caso casos[] = {
      {"antes da janela", dt(2024, 3, 12, 7, 59, 59), "Terca = 1, Hora_Terca = '08:00'", "NULL", false},
      {"no início", dt(2024, 3, 12, 8, 0, 0), "Terca = 1, Hora_Terca = '08:00'", "NULL", true},
      {"dentro", dt(2024, 3, 12, 8, 30, 0), "Terca = 1, Hora_Terca = '08:00'", "NULL", true},
      {"no fim", dt(2024, 3, 12, 9, 0, 0), "Terca = 1, Hora_Terca = '08:00'", "NULL", true},
      {"depois", dt(2024, 3, 12, 9, 0, 1), "Terca = 1, Hora_Terca = '08:00'", "NULL", false},
      {"dia desmarcado", dt(2024, 3, 12, 8, 30, 0), "Terca = 0, Hora_Terca = '08:00'", "NULL", false},
      {"dia nulo", dt(2024, 3, 12, 8, 30, 0), "Terca = NULL, Hora_Terca = '08:00'", "NULL", false},
      {"outro dia marcado", dt(2024, 3, 12, 8, 30, 0), "Terca = 0, Quarta = 1, Hora_Quarta = '08:00'", "NULL",
       false},
      {"hora nula", dt(2024, 3, 12, 0, 59, 0), "Terca = 1, Hora_Terca = NULL", "NULL", true},
      {"hora nula depois", dt(2024, 3, 12, 1, 0, 1), "Terca = 1, Hora_Terca = NULL", "NULL", false},
      {"janela até meia-noite", dt(2024, 3, 12, 23, 59, 59), "Terca = 1, Hora_Terca = '23:30'", "NULL", true},
      {"já rodou hoje", dt(2024, 3, 12, 8, 30, 0), "Terca = 1, Hora_Terca = '08:00'", "'2024-03-12 08:01:00'",
       false},
      {"rodou ontem", dt(2024, 3, 12, 8, 30, 0), "Terca = 1, Hora_Terca = '08:00'", "'2024-03-11 08:01:00'",
       true},
      {"bloqueada", dt(2024, 3, 12, 8, 30, 0), "Terca = 1, Hora_Terca = '08:00', Bloqueado = 1", "NULL",
       false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    exec("DELETE FROM sis_Exportacoes");
    // No requester: a run fails at once, which is enough to see whether it ran.
    exec("INSERT INTO sis_Exportacoes (Id_Exportacao, Identificador) VALUES (1, 3)");
    // c.ultima is SQL text, either NULL or a quoted literal, appended as an assignment.
    exec(std::string("UPDATE sis_Exportacoes SET ") + c.colunas + ", Data_Ultima_Exportacao = " + c.ultima);
    agora(c.agora);
    host->clearRecords();
    agendador->Executa_Exportacoes_Automaticas();
    // A run writes task lines and leaves Situacao at 2, since it fails with no requester; a
    // skipped row keeps Situacao NULL. The last-export time is set to now even for a failed run.
    EXPECT_EQ(!host->taskLines.empty(), c.roda);
    EXPECT_EQ(coluna(1, "Situacao"), c.roda ? "2" : "NULL");
    if (c.roda) {
      EXPECT_EQ(ultima(1), c.agora.toSqlText());
    }
  }
}

// Both rows are due on Tuesday at 08:00, but only row 1 runs, writing 3 task lines; row 2, with
// the other Identificador, keeps every checked column NULL, so CONCAT_WS gives "".
TEST_F(ExportacoesTest, RodaUmaVezPorDiaEOutroParceiroNaoRoda) {
  exec(
      "INSERT INTO sis_Exportacoes (Id_Exportacao, Identificador, Terca, Hora_Terca) VALUES (1, 3, 1, "
      "'08:00'),"
      " (2, 2, 1, '08:00')");
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(host->taskLines.size(), 3u);
  EXPECT_EQ(coluna(2, "CONCAT_WS('|', Situacao, Data_Ultima_Exportacao, Log)"), "");
  host->clearRecords();
  agora(dt(2024, 3, 12, 8, 45, 0));
  agendador->Executa_Exportacoes_Automaticas();  // a failed run is not repeated that day
  EXPECT_TRUE(host->taskLines.empty());
  agora(dt(2024, 3, 19, 8, 10, 0));  // the next Tuesday
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(host->taskLines.size(), 3u);
  EXPECT_EQ(ultima(1), "2024-03-19 08:10:00");
}

// The file name carries 22333444000155, the store's CNPJ 11222333000144 and the clock time
// 2024-03-12 08:30:00 as 20240312083000. The single product with stock gives "Exportado 1/1", and
// no mail goes out because notification is not requested.
TEST_F(ExportacoesTest, NeogridGravaOArquivoEOResultado) {
  neogrid(1);
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(host->taskLines, (std::vector<std::string>{"Iniciando as exportações Tigre/NeoGrid...",
                                                       "Finalizado as exportações Tigre/NeoGrid..."}));
  EXPECT_EQ(arquivos(), std::vector<std::string>{"RELEST_22333444000155_11222333000144_20240312083000.txt"});
  EXPECT_EQ(coluna(1, "Situacao"), "1");
  EXPECT_EQ(ultima(1), "2024-03-12 08:30:00");
  const auto linhas = logLinhas(1);
  ASSERT_FALSE(linhas.empty());
  // The module's progress lines, each ending with CR LF.
  EXPECT_EQ(linhas.front(), std::string(19, '='));
  EXPECT_EQ(linhas.back(), "Final! Exportado 1/1");
  EXPECT_TRUE(host->emails.empty());
}

// The store's CNPJ is the one read when the connection was made, not a fresh read of the store row.
TEST_F(ExportacoesTest, OCNPJDaLojaEOLidoNaConexao) {
  neogrid(1);
  // Changing the store's company row leaves the file name unchanged: it still uses host->cnpjLoja.
  exec("UPDATE emp_Empresas SET CNPJ_CPF = '99.888.777/0001-66' WHERE Id_Empresa = 1");
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(arquivos(), std::vector<std::string>{"RELEST_22333444000155_11222333000144_20240312083000.txt"});
  EXPECT_EQ(coluna(1, "Situacao"), "1");
}

// A log longer than its column (TEXT: 65,535 bytes) must not keep the row from being stored, or
// the whole export runs again at every tick of its window.
TEST_F(ExportacoesTest, LogMaiorQueAColunaGuardaOFimEOResultado) {
  // Narrows Log to TEXT, whose limit of 65,535 bytes this export is made to exceed.
  exec("ALTER TABLE sis_Exportacoes MODIFY Log TEXT NULL");
  // d counts 0 to 39, and n maps each pair to a*40+b+1 while a*40+b < 1200, giving 1 to 1200. That
  // adds products 1001 to 2200, which with product 300 makes the 1201 of "Exportado 1201/1201".
  exec(
      "INSERT INTO est_Produtos (Id_Produto, Descricao, GTIN, Id_Fabricante, Id_Grupo)"
      " WITH RECURSIVE d(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM d WHERE i < 39),"
      " n(i) AS (SELECT a.i * 40 + b.i + 1 FROM d a, d b WHERE a.i * 40 + b.i < 1200)"
      " SELECT 1000 + i, CONCAT('Tubo ', i), 7890000001000 + i, 210, 40 FROM n");
  exec(
      "INSERT INTO est_Movimentacoes (Id_Produto, Entrada_Saida, Quantidade, Estoque_R, Data_Movimentacao,"
      " Incluido_Em) SELECT Id_Produto, 1, 5, 1, '2024-01-01 10:00:00', '2024-01-01 10:00:00'"
      " FROM est_Produtos WHERE Id_Produto > 1000");
  neogrid(1);
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(coluna(1, "Situacao"), "1");
  EXPECT_EQ(ultima(1), "2024-03-12 08:30:00");
  const std::string log = coluna(1, "Log");
  // The stored log must fit the column and still be nearly full, so it was cut rather than
  // emptied.
  EXPECT_LE(log.size(), 65535u);
  EXPECT_GT(log.size(), 60000u);
  const auto linhas = logLinhas(1);
  ASSERT_GE(linhas.size(), 2u);
  EXPECT_EQ(linhas.front(), "(Log reduzido ao tamanho da coluna: as linhas iniciais foram omitidas)");
  EXPECT_EQ(linhas.back(), "Final! Exportado 1201/1201");
  // Whole lines only: the first kept line is a product line as the module wrote it.
  EXPECT_EQ(linhas[1].size(), std::string("|").size() * 4 + 14 + 20 + 20 + 20) << linhas[1];

  // A log that fits is stored as it stands.
  exec("DELETE FROM est_Movimentacoes WHERE Id_Produto > 1000");
  exec("DELETE FROM est_Produtos WHERE Id_Produto > 1000");
  // The next day, so the row is due again after today's export.
  agora(dt(2024, 3, 13, 8, 30, 0));
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(logLinhas(1).front(), std::string(19, '='));
}

// With only blank lines in Responsaveis no address is left, and the configured default recipients
// did not ask for this notice.
TEST_F(ExportacoesTest, ResponsaveisSoComLinhasEmBrancoNaoRecebemNada) {
  // Notification is on, but Responsaveis holds only a space, a tab and line breaks.
  neogrid(1, ", Notificar_Responsaveis, Responsaveis", ", 1, ' \r\n\t\r\n\n'");
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(coluna(1, "Situacao"), "1");
  EXPECT_TRUE(host->emails.empty());
}

// The folder does not exist: the error is the middle of three task lines, Situacao becomes 2 and
// the last-export time is still stamped, so the row does not run again that day. The row's log
// ends with the same error line.
TEST_F(ExportacoesTest, PastaInexistenteFicaComoFalha) {
  neogrid(1);
  exec("UPDATE sis_Exportacoes SET Pasta = " + db::quoteText((pasta_.path() / "nao_existe").string()));
  agendador->Executa_Exportacoes_Automaticas();
  ASSERT_EQ(host->taskLines.size(), 3u);
  EXPECT_EQ(host->taskLines[1].rfind("Erro Exportando Dados Tigre/Neogrid: ", 0), 0u) << host->taskLines[1];
  EXPECT_EQ(coluna(1, "Situacao"), "2");
  EXPECT_EQ(ultima(1), "2024-03-12 08:30:00");
  const auto linhas = logLinhas(1);
  ASSERT_GE(linhas.size(), 2u);
  EXPECT_EQ(linhas.back(), host->taskLines[1]);  // the module's lines, then the error line
  EXPECT_TRUE(arquivos().empty());
}

// With the last export at 2024-03-09 08:10 and both day offsets 0, sales cover 09/03 to 12/03. The
// sales-force period here starts 90 days before the run day, 13/12/2023, not at the last export.
TEST_F(ExportacoesTest, BRFExportaOPeriodoDesdeAUltimaExportacao) {
  // Requester company 20 (root 22333444): its one establishment is company 21, stored as digits.
  // Three days since the last run.
  exec(
      "INSERT INTO sis_Exportacoes (Id_Exportacao, Identificador, Identificacao_Loja, Pasta, Terca, "
      "Hora_Terca,"
      " Dias_Inicial, Dias_Final, Id_Solicitante, Data_Ultima_Exportacao) VALUES (1, 1, 'abc', " +
      db::quoteText(pasta_.path().string()) + ", 1, '08:00', 0, 0, 200, '2024-03-09 08:10:00')");
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(host->taskLines, (std::vector<std::string>{"Iniciando as exportações BRF/MTrix...",
                                                       "Finalizado as exportações BRF/MTrix."}));
  EXPECT_EQ(coluna(1, "Situacao"), "1") << coluna(1, "Log");
  const std::string log = coluna(1, "Log");
  EXPECT_THAT(
      log,
      HasSubstr("Exportando vendas do solicitante \"22333444000236\" no período de 09/03/2024 a 12/03/2024"));
  EXPECT_THAT(
      log, HasSubstr("Exportando força de vendas \"22333444000236\" no período de 13/12/2023 a 12/03/2024"));
  // Five kinds, one file each for the one establishment.
  const auto nomes = arquivos();
  EXPECT_EQ(nomes.size(), 5u);
  for (const char* tipo : {"VENDAS", "ESTOQUE", "CLIENTES", "FORCAVENDAS", "PRODUTOS"})
    EXPECT_EQ(std::count_if(nomes.begin(), nomes.end(),
                            [&](const std::string& n) { return n.rfind(tipo, 0) == 0; }),
              1)
        << tipo;
}

// One establishment of the requester has no address, so its files fail while the other's are
// written: the run still succeeds, and each failed file leaves its error in the row's log and in
// the general log.
TEST_F(ExportacoesTest, BRFComUmEstabelecimentoQueFalhaDeixaOErroNoLog) {
  exec(
      "INSERT INTO emp_Empresas (Id_Empresa, Razao, CNPJ_CPF) VALUES (22, 'Tigre Sem Endereco', "
      "'22333444000317')");
  exec(
      "INSERT INTO sis_Exportacoes (Id_Exportacao, Identificador, Identificacao_Loja, Pasta, Terca, "
      "Hora_Terca, Dias_Inicial, Dias_Final, Id_Solicitante, Notificar_Responsaveis, Responsaveis) VALUES"
      " (1, 1, 'abc', " +
      db::quoteText(pasta_.path().string()) + ", 1, '08:00', 0, 0, 200, 1, 'brf@loja.test')");
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(coluna(1, "Situacao"), "1") << coluna(1, "Log");
  EXPECT_EQ(arquivos().size(), 5u);
  std::vector<std::string> erros;
  for (const std::string& l : logLinhas(1))
    if (l.rfind("Erro Exportando ", 0) == 0) erros.push_back(l);
  ASSERT_EQ(erros.size(), 5u) << coluna(1, "Log");
  EXPECT_THAT(erros[0], HasSubstr("Erro Exportando Vendas: Erro exportando vendas"));
  for (const std::string& e : erros)
    EXPECT_TRUE(std::find(host->lines.begin(), host->lines.end(), e) != host->lines.end()) << e;
  // The notification keeps its fixed texts.
  ASSERT_EQ(host->emails.size(), 1u);
  EXPECT_THAT(host->emails[0].text, HasSubstr("Exportações automáticas realizadas com sucesso."));
}

TEST_F(ExportacoesTest, McCainComFechamentoNoPrimeiroDiaDoMes) {
  // Loads the WMS fixture into the scratch database and points the WMS parameters at the same test
  // server and database.
  RunScript(testsupport::readFixture("wms/T_GEMCAIXAS.sql"), connection());
  const auto& s = testsupport::dbServer();
  exec("UPDATE sis_Parametros SET Servidor_WMS = " + db::quoteText(s.host) +
       ", Porta_WMS = " + std::to_string(s.port) + ", Banco_WMS = " + db::quoteText(database()) +
       ", Usuario_WMS = " + db::quoteText(s.user) + ", Senha_WMS = " + db::quoteText(s.password));
  exec(
      "INSERT INTO sis_Exportacoes (Id_Exportacao, Identificador, Identificacao_Loja, Ids_Grupos_Produtos,"
      " Gerar_Fechamento, Pasta, Sexta, Hora_Sexta, Sabado, Hora_Sabado, Dias_Inicial, Dias_Final) VALUES "
      "(1, 4,"
      " 'C0001', '40', 1, " +
      db::quoteText(pasta_.path().string()) + ", 1, '08:00', 1, '08:00', 0, 0)");
  // 2024-03-01 is the first day of the month, so a closing of the previous month is produced:
  // 01/02 to 29/02, a leap February.
  agora(dt(2024, 3, 1, 8, 30, 0));  // a Friday, first day of the month
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(host->taskLines, (std::vector<std::string>{"Iniciando as exportações McCain...",
                                                       "Finalizado as exportações McCain..."}));
  EXPECT_EQ(coluna(1, "Situacao"), "1") << coluna(1, "Log");
  EXPECT_THAT(coluna(1, "Log"), HasSubstr("Exportando fechamento do período de 01/02/2024 a 29/02/2024"));
  EXPECT_EQ(arquivos(), (std::vector<std::string>{"CLIENTE.csv", "FECHAMENTO.csv", "PRODUTOS.csv", "SALE.csv",
                                                  "STOCK.csv"}));
  // After the run, the scheduler's parameters dataset is no longer active.
  EXPECT_FALSE(agendador->Parametros().active());

  // Deleted so that the second day's check shows no new closing file is written.
  fs::remove(pasta_.path() / "FECHAMENTO.csv");
  agora(dt(2024, 3, 2, 8, 30, 0));  // the second day: no closing
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(coluna(1, "Situacao"), "1") << coluna(1, "Log");
  EXPECT_THAT(coluna(1, "Log"), Not(HasSubstr("fechamento")));
  EXPECT_FALSE(fs::exists(pasta_.path() / "FECHAMENTO.csv"));
}

TEST_F(ExportacoesTest, UmaPassagemNaoComecaDentroDeOutra) {
  neogrid(1);
  int aninhadas = 0;
  // The hook calls the scheduler once from inside the running pass. If the nested call had started
  // a pass, the start line would fire again and aninhadas would reach 2.
  host->onTarefa = [&](const std::string& linha) {
    if (linha == "Iniciando as exportações Tigre/NeoGrid..." && aninhadas++ == 0)
      agendador->Executa_Exportacoes_Automaticas();
  };
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(aninhadas, 1);
  EXPECT_EQ(coluna(1, "Situacao"), "1");
  // The guard is cleared afterwards: the next day runs again.
  host->onTarefa = nullptr;
  agora(dt(2024, 3, 13, 8, 30, 0));
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(ultima(1), "2024-03-13 08:30:00");
}

// Row 1 lists two addresses separated by CR LF and succeeds; row 2 fails through its missing
// folder; row 3 has notification off; row 4 has an empty list. Only rows 1 and 2 produce mail.
TEST_F(ExportacoesTest, AvisaOsResponsaveisQuandoPedido) {
  const std::string cols = ", Notificar_Responsaveis, Responsaveis";
  neogrid(1, cols, ", 1, 'ok1@loja.test\r\nok2@loja.test\r\n'");
  neogrid(2, cols, ", 1, 'falha@loja.test'");
  neogrid(3, cols, ", 0, 'nunca@loja.test'");
  neogrid(4, cols, ", 1, ''");
  exec("UPDATE sis_Exportacoes SET Pasta = " + db::quoteText((pasta_.path() / "nao_existe").string()) +
       " WHERE Id_Exportacao = 2");
  agendador->Executa_Exportacoes_Automaticas();
  EXPECT_EQ(firstValue("SELECT GROUP_CONCAT(Situacao ORDER BY Id_Exportacao) FROM sis_Exportacoes"),
            "1,2,1,1");

  // The sink's mails are filtered by this host's token. Recipients must arrive split and without
  // '\r', and each body must match Monta_Corpo_Email for the clock's current time.
  const auto mails = testsupport::mailsWith(host->token);
  ASSERT_EQ(mails.size(), 2u) << host->lines.size();
  const std::string fim = "\r\n\r\nVerifique o log da exportação para mais detalhes.";
  for (const auto& m : mails) {
    EXPECT_THAT(m["subject"].get<std::string>(), HasSubstr("Exportações Automáticas"));
    if (m["rcpt_tos"] == nlohmann::json({"ok1@loja.test", "ok2@loja.test"}))
      EXPECT_EQ(m["body"], Monta_Corpo_Email(host->clock.now(),
                                             "Exportações automáticas realizadas com sucesso." + fim));
    else if (m["rcpt_tos"] == nlohmann::json({"falha@loja.test"}))
      EXPECT_EQ(m["body"],
                Monta_Corpo_Email(host->clock.now(), "Ocorreu um erro nas exportações automáticas." + fim));
    else
      ADD_FAILURE() << m["rcpt_tos"];
  }
}

}  // namespace
