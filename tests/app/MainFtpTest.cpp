// The main window driving the backup step and the self-update: its boxes, controls and timer. The
// window's FTP port is the standard one, where nothing listens here, so these runs end at the
// connection; the transfers themselves are tested in BackupTest and AtualizacaoTest.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/Main.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/loop/EventLoop.h"
#include "support/DbTestFixture.h"
#include "support/MainFormFixture.h"
#include "support/TestDatabase.h"

namespace {

class MainFtp : public testsupport::MainFormFixture {
 protected:
  std::string dailyLog() const { return form->Acoes_Diarias_Log->toPlainText().toStdString(); }
};

TEST_F(MainFtp, ANewerBuildStartsTheUpdateAndAFailedDownloadGivesTheControlsBack) {
  seed();
  sql("UPDATE sis_Parametros SET Versao_Tessovarin = 9;");
  writeIni("[Update]\nChave_Publica=fabricante.pem\n");
  TMainForm& f = start();
  ASSERT_TRUE(f.Servico_Iniciado());
  loop.advance(5000);
  EXPECT_NE(dailyLog().find("Atualizando o Tessovarin para a Versão: 9"), std::string::npos) << dailyLog();
  EXPECT_EQ(f.Versao_Integracao_Tessovarin, 9);
  EXPECT_FALSE(f.Reiniciar_Sistema);
  EXPECT_TRUE(f.Sair_Button->isEnabled());
  EXPECT_TRUE(f.Configuracoes_Tab->isEnabled());
  EXPECT_TRUE(f.ttMeuIp->enabled());
  EXPECT_EQ(f.ttMeuIp->interval(), 600000);
}

TEST_F(MainFtp, TheDailyRunsBackupShowsTheParametersAndRecordsAFailedRun) {
  seed();
  sql("UPDATE sis_Parametros SET Arquivos_Backup = 'bkpNovo';");
  writeIni(
      "[Tarefas]\nHora_Execucao=7\nData_Ultima_Execucao=05/03/2024 "
      "10:00:10\nBackup_Automatico=1\n[Backup]\nPath=" +
      dir + "\n");
  TMainForm& f = start();
  ASSERT_TRUE(f.Servico_Iniciado());
  loop.advance(20000);
  EXPECT_EQ(f.Arquivos_Backup_Edit->toPlainText().toStdString(), "bkpNovo");
  EXPECT_NE(dailyLog().find("Realizando o backup dos dados do sistema..."), std::string::npos);
  EXPECT_NE(dailyLog().find(" * Erro: "), std::string::npos) << dailyLog();
  EXPECT_NE(dailyLog().find("Backup concluído com  erro!"), std::string::npos);
  db::Connection c(testsupport::dbSettings(dbName));
  db::Query q(c);
  q.setSQL("SELECT CONCAT(COUNT(*), '|', MAX(Situacao), '|', MAX(Usuario)) FROM sis_Log_Backup");
  q.open();
  EXPECT_EQ(q.field(0).asString(), "1|1|Tessovarin");
}

}  // namespace
