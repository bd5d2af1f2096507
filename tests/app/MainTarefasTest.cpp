// The main window driving its jobs: a ttSincronismo tick replicates, an exit granted during a pass
// held by a stalled store ends it at once, a ttAcoesDiarias tick runs the daily actions, the two
// keep apart through the window's flags, and "Calcular" on the "Testes" tab.
// Offscreen, against the private MariaDB, with a hand-moved loop; the jobs themselves have their
// own tests.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/Autorizacao_Saida.h"
#include "app/Main.h"
#include "jobs/replicacao/support/ReplicacaoFixture.h"
#include "platform/db/Connection.h"
#include "platform/loop/EventLoop.h"
#include "support/MainFormFixture.h"
#include "support/NextModal.h"
#include "support/StallingProxy.h"
#include "support/TestDatabase.h"
#include "util/Globais.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class MainTarefas : public testsupport::MainFormFixture {
 protected:
  void TearDown() override {
    MainFormFixture::TearDown();
    db::ConnectionPool::instance().clear();
    if (!target.empty()) testsupport::dropDatabase(target);
  }

  // A target store database (reached as the test account) as sis_Bancos_Dados row 1.
  void addTarget(int port = 0) {
    target = dbName + "_t";
    ASSERT_TRUE(testsupport::createScratchDatabase(target));
    const testsupport::DbServer& s = testsupport::dbServer();
    sql("INSERT INTO sis_Bancos_Dados SET Id_Banco = 1, IP_Servidor = '" + s.host + "', Porta_Servidor = " +
        std::to_string(port ? port : s.port) + ", Nome_Banco = '" + target + "', Usuario_Banco = '" + s.user +
        "', Senha_Banco = '" + s.password + "', Replicacao_Ativa = 1, Compartilhar_Produtos = 1;");
  }
  // Product `id` (UID 100 + id) and its queue item for target 1, with its log row.
  void queueProduct(int id) {
    const std::string n = std::to_string(id), uid = std::to_string(100 + id);
    sql("INSERT INTO est_Produtos (Id_Produto, UID, Descricao) VALUES (" + n + ", " + uid + ", 'Produto " +
        n + "');\nINSERT INTO sis_Log_Replicacao (Id_Log_Replicacao, Tentativas) VALUES (" + n +
        ", 0);\nINSERT INTO sis_Fila_Replicacao (Tipo, Id_Registro, UID, Id_Banco_Destino, Tentativas, "
        "Id_Log_Replicacao) VALUES ('PR', '" +
        n + "', '" + uid + "', 1, 0, " + n + ");");
  }
  std::string value(const std::string& sql) { return testsupport::SqlClient(dbName).value(sql); }
  std::int64_t queued() { return std::stoll(value("SELECT COUNT(*) FROM sis_Fila_Replicacao")); }
  long runs() const {
    const auto l = log();
    return std::count(l.begin(), l.end(), std::string("Executando ações diárias ..."));
  }
  std::string dailyLog() const { return form->Acoes_Diarias_Log->toPlainText().toStdString(); }

  std::string target;
};

TEST_F(MainTarefas, ATickOfTtSincronismoReplicatesTheQueue) {
  seed(/*replicacao=*/true);
  addTarget();
  queueProduct(1);
  writeIni();
  TMainForm& f = start();
  ASSERT_TRUE(f.Servico_Iniciado());

  loop.advance(10000);
  EXPECT_EQ(testsupport::SqlClient(target).value("SELECT Descricao FROM est_Produtos WHERE UID = 101"),
            "Produto 1");
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(value("SELECT Situacao FROM sis_Log_Replicacao WHERE Id_Log_Replicacao = 1"), "C");
  EXPECT_THAT(log(), Contains("Sincronizado corretamente!"));
  EXPECT_TRUE(f.ttSincronismo->enabled());
  EXPECT_EQ(f.ttSincronismo->interval(), 10000);
  EXPECT_FALSE(f.Agenda().Sincronizando_Lojas());
}

// The exit an administrator grants while the pass waits on a store that stopped answering (its
// login would wait 15 s): the pass ends within 10 s, the item held without spending an attempt.
TEST_F(MainTarefas, AnExitGrantedDuringAPassHeldByAStalledStoreEndsItAtOnce) {
  seed(/*replicacao=*/true);
  testsupport::StallingProxy proxy(testsupport::dbServer().port);
  proxy.stall();
  addTarget(proxy.port());
  queueProduct(1);
  queueProduct(2);
  sql("INSERT INTO sis_Usuarios (Id_Usuario, Usuario, Senha, Administrador, Bloqueado) VALUES"
      " (1, 'ana', 'Segredo1', 1, 0);");
  writeIni();
  Saida_Confirmada = false;
  TMainForm& f = start();
  ASSERT_TRUE(f.Servico_Iniciado());
  f.show();

  std::optional<std::chrono::steady_clock::time_point> granted;
  bool closed = false;
  QObject::connect(f.DisplayMemo, &QPlainTextEdit::textChanged, [&] {
    if (granted || !f.DisplayMemo->toPlainText().contains(QStringLiteral("Conectando em "))) return;
    granted = std::chrono::steady_clock::now();
    testsupport::onNextModalWidget([](QWidget* modal) {
      auto* d = dynamic_cast<TAutorizacao_Saida_Form*>(modal);
      ASSERT_NE(d, nullptr);
      d->Senha_Edit->setText(QStringLiteral("Segredo1"));
      d->Confimar_ButtonClick();
    });
    closed = f.close();
  });
  loop.advance(10000);
  ASSERT_TRUE(granted);
  EXPECT_LT(std::chrono::steady_clock::now() - *granted, std::chrono::seconds(10));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Saida_Confirmada);
  EXPECT_EQ(
      value("SELECT CONCAT(Situacao, '/', Tentativas) FROM sis_Log_Replicacao WHERE Id_Log_Replicacao = 1"),
      "X/0");
  EXPECT_EQ(value("SELECT Tentativas FROM sis_Fila_Replicacao WHERE Id_Log_Replicacao = 1"), "0");
  EXPECT_EQ(value("SELECT Situacao FROM sis_Log_Replicacao WHERE Id_Log_Replicacao = 2"), "NULL");
  EXPECT_FALSE(f.Agenda().Sincronizando_Lojas());
  Saida_Confirmada = false;
}

TEST_F(MainTarefas, ATickOfTtAcoesDiariasPastTheDueTimeRunsTheDailyActions) {
  seed();
  writeIni("[Tarefas]\nHora_Execucao=7\nData_Ultima_Execucao=05/03/2024 10:00:10\n");
  TMainForm& f = start();
  ASSERT_TRUE(f.Servico_Iniciado());
  // Ticked on the tab and not saved: the run reads the box.
  f.Backup_Automatico_Edit->setChecked(true);

  loop.advance(20000);
  EXPECT_EQ(runs(), 1);
  EXPECT_THAT(dailyLog(), HasSubstr("Realizando o backup dos dados do sistema..."));
  EXPECT_THAT(log(), Contains("Final das tarefas diárias!"));
  const std::string ini = readFile(dir + "/tessovarin.ini");
  EXPECT_THAT(ini, HasSubstr("Data_Ultima_Execucao=06/03/2024 07:00:00"));
  EXPECT_THAT(ini, Not(HasSubstr("Backup_Automatico=1")));
  EXPECT_THAT(readFile(dir + "/Log/2024_03/Tessovarin_2024_03_05.log"),
              HasSubstr("->Final das tarefas di\xe1rias!\r\n"));
  EXPECT_TRUE(f.ttAcoesDiarias->enabled());
  EXPECT_FALSE(f.Agenda().Executando_Acoes_Diarias());

  // The next due time lies ahead: the following tick runs nothing.
  loop.advance(20000);
  EXPECT_EQ(runs(), 1);
}

TEST_F(MainTarefas, TheJobFlagsKeepReplicationAndTheDailyActionsApart) {
  seed(/*replicacao=*/true);
  addTarget();
  // An overdue client, so that the daily run lets events run while it blocks.
  sql("UPDATE sis_Lojas SET Dias_Atraso_Bloqueio_Cliente = 1;\n"
      "INSERT INTO emp_Empresas (Id_Empresa, Razao, CNPJ_CPF, Vip_Flag, Cli_Bloqueado, "
      "Cli_Bloqueado_Inatividade) VALUES (20, 'Cliente 20', '20000000100', 0, 0, 0);\n"
      "INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Cli_Codigo, Cli_Flag, Id_Tipo_Endereco, "
      "Bloqueado) VALUES (20, 20, 120, 1, 1, 0);\n"
      "INSERT INTO crb_Titulos (Id_Endereco, Numero_Titulo, Situacao) VALUES (20, '1', 0);\n"
      "INSERT INTO crb_Parcelas (Id_Titulo, Data_Vencimento, Situacao) VALUES (LAST_INSERT_ID(), "
      "'2024-03-01', 0);");
  writeIni();
  TMainForm& f = start();
  ASSERT_TRUE(f.Servico_Iniciado());

  // 10 s: an empty pass. 20 s: both timers are due and the daily run comes first; the replication
  // tick it lets through while blocking stands back, and the item waits for the next pass.
  loop.advance(10000);
  queueProduct(1);
  loop.advance(10000);
  EXPECT_EQ(value("SELECT Cli_Bloqueado FROM emp_Empresas WHERE Id_Empresa = 20"), "1");
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(queued(), 1);
  EXPECT_TRUE(f.ttSincronismo->enabled());
  loop.advance(10000);
  EXPECT_EQ(queued(), 0);

  // While a pass runs (its timer off, its flag set) a due daily run waits for a later tick.
  f.Configuracao().Tarefas.Data_Ultima_Execucao = core::DateTime::fromDateTime(2024, 3, 5, 9, 0, 0);
  f.ttSincronismo->setEnabled(false);
  f.Agenda().Marca_Inicio(TTarefa::Sincronizando_Lojas);
  loop.advance(20000);
  EXPECT_EQ(runs(), 1);
  EXPECT_TRUE(f.ttAcoesDiarias->enabled());
  f.Agenda().Marca_Fim(TTarefa::Sincronizando_Lojas);
  loop.advance(20000);
  EXPECT_EQ(runs(), 2);
}

TEST_F(MainTarefas, CalcularOnTheTestesTab) {
  const auto date = [](int y, int m, int d) { return QDate(y, m, d); };
  startSeeded();
  TMainForm& f = *form;
  EXPECT_EQ(f.Resultado_Label->text().toStdString(), "Resultado");
  EXPECT_EQ(f.Tolerancia_Edit->value(), 1);
  EXPECT_EQ(f.Data_Atual_Edit->date(), date(2024, 3, 5));
  EXPECT_TRUE(f.Vencimento_Calculado_Edit->isReadOnly());

  struct Caso {
    QDate original, atual;
    int tolerancia;
    QDate calculado;
    int dias;
    const char* resultado;
  } casos[] = {
      {date(2024, 3, 10), date(2024, 3, 12), 1, date(2024, 3, 11), 1, "Bloqueado"},       // Sunday
      {date(2024, 3, 9), date(2024, 3, 11), 1, date(2024, 3, 11), 0, "Não Bloqueado"},    // Saturday
      {date(2024, 3, 13), date(2024, 3, 12), 0, date(2024, 3, 13), -1, "Não Bloqueado"},  // not yet due
      {date(2024, 3, 1), date(2024, 3, 12), 11, date(2024, 3, 1), 11, "Bloqueado"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.original.toString().toStdString());
    f.Vencimento_Original_Edit->setDate(c.original);
    f.Data_Atual_Edit->setDate(c.atual);
    f.Tolerancia_Edit->setValue(c.tolerancia);
    f.Calcular_Button->click();
    EXPECT_EQ(f.Vencimento_Calculado_Edit->date(), c.calculado);
    EXPECT_EQ(f.Dias_Atraso_Edit->value(), c.dias);
    EXPECT_EQ(f.Resultado_Label->text().toStdString(), c.resultado);
  }

  // A window that stopped at the e-mail check (no database) calculates all the same.
  form.reset();
  std::filesystem::remove(dir + "/tessovarin.ini");
  TMainForm& parada = start();
  ASSERT_TRUE(parada.Parado_Verificacao_Email());
  parada.Vencimento_Original_Edit->setDate(date(2024, 3, 3));
  parada.Calcular_Button->click();
  EXPECT_EQ(parada.Vencimento_Calculado_Edit->date(), date(2024, 3, 4));
  EXPECT_EQ(parada.Dias_Atraso_Edit->value(), 1);
  EXPECT_EQ(parada.Resultado_Label->text().toStdString(), "Bloqueado");
}

}  // namespace
