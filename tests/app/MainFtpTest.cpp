// The main window driving the backup step and the self-update: its boxes, controls and timer. The
// window's FTP port is the standard one, where nothing listens here, so these runs end at the
// connection; the transfers themselves are tested in BackupTest and AtualizacaoTest.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Main.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/loop/EventLoop.h"
#include "support/DbTestFixture.h"
#include "support/MainFormFixture.h"
#include "support/ScaleSimulator.h"
#include "support/TestDatabase.h"
#include "util/exAPI.h"

namespace {

class MainFtp : public testsupport::MainFormFixture {
 protected:
  std::string dailyLog() const { return form->Acoes_Diarias_Log->toPlainText().toStdString(); }
};

TEST_F(MainFtp, ANewerBuildStartsTheUpdateAndAFailedDownloadGivesTheControlsBack) {
  seed();
  // One above the running build, whatever number this build was stamped with.
  const int published = GetBuildNumber() + 1;
  sql("UPDATE sis_Parametros SET Versao_Tessovarin = " + std::to_string(published) + ";");
  writeIni("[Update]\nChave_Publica=fabricante.pem\n");
  TMainForm& f = start();
  ASSERT_TRUE(f.Servico_Iniciado());
  loop.advance(5000);
  EXPECT_NE(dailyLog().find("Atualizando o Tessovarin para a Versão: " + std::to_string(published)),
            std::string::npos)
      << dailyLog();
  EXPECT_EQ(f.Versao_Integracao_Tessovarin, published);
  EXPECT_FALSE(f.Reiniciar_Sistema);
  EXPECT_TRUE(f.Sair_Button->isEnabled());
  EXPECT_TRUE(f.Configuracoes_Tab->isEnabled());
  EXPECT_TRUE(f.ttMeuIp->enabled());
  EXPECT_EQ(f.ttMeuIp->interval(), 600000);
}

// After an installed update the window starts the new executable when it goes, unless a service
// manager started the program: then nothing is started and the program ends with the status its
// unit restarts, so the new process is the unit's own.
TEST_F(MainFtp, AnInstalledUpdateStartsTheNewExecutableOnlyOutsideAServiceManager) {
  seed();
  writeIni();
  const std::string started = dir + "/iniciado";
  {
    std::ofstream script(exePath);
    script << "#!/bin/sh\necho iniciado >> '" << started << "'\n";
  }
  std::filesystem::permissions(exePath, std::filesystem::perms::owner_all);
  const auto lines = [&] {
    std::ifstream in(started);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  // The service manager's case first: a start it made by mistake would show as a second line.
  for (const bool servico : {true, false}) {
    SCOPED_TRACE(servico ? "under a service manager" : "without a service manager");
    underServiceManager = servico;
    TMainForm& f = start();
    ASSERT_TRUE(f.Servico_Iniciado());
    EXPECT_EQ(f.Codigo_Saida(0), 0);
    f.Reiniciar_Sistema = true;
    EXPECT_EQ(f.Codigo_Saida(0), servico ? Saida_Reinicio_Servico : 0);
    form.reset();
  }
  EXPECT_TRUE(testsupport::waitUntil([&] { return lines() >= 1; }));
  EXPECT_EQ(lines(), 1);
}

// The unit restarts the program on the status of an installed update, and never on that of
// incomplete e-mail settings without a display (nothing but the administrator can mend them).
TEST(MainFtpUnidade, TheUnitRestartsOnTheStatusOfAnInstalledUpdate) {
  std::ifstream in(std::string(TESSOVARIN_SOURCE_DIR) + "/packaging/tessovarin.service");
  std::ostringstream unit;
  unit << in.rdbuf();
  const std::string status = std::to_string(Saida_Reinicio_Servico);
  EXPECT_NE(unit.str().find("\nRestartForceExitStatus=" + status + "\n"), std::string::npos) << unit.str();
  EXPECT_NE(unit.str().find("\nSuccessExitStatus=" + status + "\n"), std::string::npos);
  EXPECT_NE(
      unit.str().find("\nRestartPreventExitStatus=" + std::to_string(Saida_Configuracao_Incompleta) + "\n"),
      std::string::npos);
  EXPECT_NE(Saida_Configuracao_Incompleta, Saida_Reinicio_Servico);
  EXPECT_NE(Saida_Configuracao_Incompleta, Saida_Falha_Inicio);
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
