// The exit authorisation: the close request saves the configuration and asks for an unblocked
// administrator's password; termination signals close without asking. Offscreen, against the
// private MariaDB; the modal dialog is driven from a zero-time timer inside its own loop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/Autorizacao_Saida.h"
#include "app/Main.h"
#include "platform/db/Connection.h"
#include "platform/rest/RestTestClient.h"
#include "support/MainFormFixture.h"
#include "support/NextModal.h"
#include "support/TestDatabase.h"
#include "util/Globais.h"
#include "util/ui/exDialogs.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class AutorizacaoSaida : public testsupport::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    Saida_Confirmada = false;
  }

  // Administrators ana and bruno, a blocked administrator, a plain user and an administrator
  // without a password.
  void seedUsers() {
    sql("INSERT INTO sis_Usuarios (Id_Usuario, Usuario, Senha, Administrador, Bloqueado) VALUES "
        "(1, 'ana', 'Segredo1', 1, 0), (2, 'bruno', 'Outra#2', 1, NULL), (3, 'carla', 'Bloq3', 1, 1), "
        "(4, 'davi', 'Comum4', 0, 0), (5, 'eva', NULL, 1, 0);");
  }

  // The users above and a started window on screen.
  TMainForm& startWithUsers() {
    seedUsers();
    TMainForm& f = startSeeded();
    f.show();
    return f;
  }

  // Runs `acao` on the exit dialog that the next close request shows; a dialog still open
  // afterwards is cancelled, so that no test waits forever.
  void onExitDialog(std::function<void(TAutorizacao_Saida_Form&)> acao) {
    dialogSeen = false;
    testsupport::onNextModalWidget([this, acao](QWidget* modal) {
      auto* d = dynamic_cast<TAutorizacao_Saida_Form*>(modal);
      if (!d) return;
      dialogSeen = true;
      acao(*d);
      if (dynamic_cast<TAutorizacao_Saida_Form*>(QApplication::activeModalWidget()) == d)
        d->Cancelar_ButtonClick();
    });
  }

  // A close request whose dialog cannot reach the users: the list is empty, "Confirmar" fails and
  // both failures reach the exception handler ("* " lines); the request is refused. Returns the log
  // lines the request added.
  std::vector<std::string> failingDialog(TMainForm& f) {
    const std::size_t before = log().size();
    onExitDialog([](TAutorizacao_Saida_Form& d) {
      EXPECT_EQ(d.Usuario_Edit->count(), 0);
      d.Senha_Edit->setText(QStringLiteral("Segredo1"));
      d.Confimar_Button->click();
      EXPECT_FALSE(d.Confirmou);
      EXPECT_TRUE(d.isVisible());
    });
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(dialogSeen);
    EXPECT_FALSE(Saida_Confirmada);
    f.Descarrega_Log();
    const auto lines = logFrom(before);
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() >= 2) {
      EXPECT_THAT(lines.front(), StartsWith("* "));
      EXPECT_THAT(lines.back(), StartsWith("* "));
    }
    return lines;
  }

  std::string ini() const {
    std::ifstream in(dir + "/tessovarin.ini");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  bool dialogSeen = false;
};

// The balloon of a refused password, at the password box.
void expectRefused(TAutorizacao_Saida_Form& d, const std::string& what) {
  EXPECT_FALSE(d.Confirmou) << what;
  EXPECT_TRUE(d.isVisible()) << what;
  ASSERT_EQ(Hints_Ativos().size(), 1u) << what;
  const TexHintStyleController* h = Hints_Ativos()[0];
  EXPECT_EQ(h->Associate(), d.Senha_Edit) << what;
  EXPECT_EQ(h->Hint(), QString::fromUtf8("Senha não confere!")) << what;
  EXPECT_EQ(h->Caption(), QString::fromUtf8("Senha Inválida")) << what;
  EXPECT_EQ(h->Flags() & 0xF0, exHint::IconeErro) << what;
  HideAllHints();
}

TEST_F(AutorizacaoSaida, OnlyTheChosenAdministratorsExactPasswordCloses) {
  TMainForm& f = startWithUsers();
  onExitDialog([](TAutorizacao_Saida_Form& d) {
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Autorização para Sair"));
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    ASSERT_EQ(d.Usuario_Edit->count(), 3);
    EXPECT_EQ(d.Usuario_Edit->itemText(0), QStringLiteral("ana"));
    EXPECT_EQ(d.Usuario_Edit->itemText(1), QStringLiteral("bruno"));
    EXPECT_EQ(d.Usuario_Edit->itemText(2), QStringLiteral("eva"));
    EXPECT_EQ(d.Senha_Edit->echoMode(), QLineEdit::Password);

    struct Attempt {
      int user;
      const char* password;
    } refused[] = {
        {0, "segredo1"},   // letter case
        {0, "Segredo1 "},  // trailing blank
        {1, "Segredo1"},   // the first administrator's password for the second
        {0, ""},           // blank
        {2, ""},           // an administrator without a password
        {0, "Bloq3"},      // a blocked administrator's
        {0, "Comum4"},     // a plain user's
    };
    for (const Attempt& a : refused) {
      d.Usuario_Edit->setCurrentIndex(a.user);
      d.Senha_Edit->setText(QString::fromUtf8(a.password));
      d.Confimar_Button->click();
      expectRefused(d, std::to_string(a.user) + "/" + a.password);
    }
    // Enter moves from the user box to the password box, and there confirms.
    d.Usuario_Edit->setCurrentIndex(1);
    d.Senha_Edit->clear();
    QTest::keyClick(d.Usuario_Edit, Qt::Key_Return);
    EXPECT_EQ(d.focusWidget(), d.Senha_Edit);
    QTest::keyClicks(d.Senha_Edit, QStringLiteral("Outra#2"));
    QTest::keyClick(d.Senha_Edit, Qt::Key_Return);
    EXPECT_TRUE(d.Confirmou);
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(Saida_Confirmada);
  EXPECT_TRUE(f.isHidden());
  EXPECT_THAT(ini(), HasSubstr("[WindowTcpSrv]"));
  // The typed passwords reach no log.
  for (const std::string& line : log()) EXPECT_THAT(line, Not(HasSubstr("Outra#2")));
}

// A desktop start that stopped at the e-mail check still reads section Conexao for the exit dialog:
// it lists the administrators and one's password closes. With a server that cannot be reached the
// dialog says so in its own words, "Confirmar" tries the list again and reads no field of it.
TEST_F(AutorizacaoSaida, AfterAStartStoppedAtTheEmailCheckTheDialogReachesTheDatabase) {
  seedUsers();
  const struct {
    const char* name;
    bool reachable;
  } cases[] = {{"the database of Conexao", true}, {"a closed port", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeIni("", c.reachable ? "" : conexaoSection(testsupport::freePort(), dbName),
             "[Email]\nAtivar_Email=1\nEmails=a@loja.test\n");
    TMainForm& f = start();
    ASSERT_TRUE(f.Parado_Verificacao_Email());
    const std::size_t before = log().size();
    onExitDialog([&c](TAutorizacao_Saida_Form& d) {
      EXPECT_EQ(d.Sem_Banco_Label->isVisible(), !c.reachable);
      d.Senha_Edit->setText(QStringLiteral("Segredo1"));
      if (c.reachable) {
        ASSERT_EQ(d.Usuario_Edit->count(), 3);
        EXPECT_EQ(d.Usuario_Edit->itemText(0), QStringLiteral("ana"));
        d.Confimar_ButtonClick();
        EXPECT_TRUE(d.Confirmou);
        return;
      }
      EXPECT_EQ(d.Usuario_Edit->count(), 0);
      d.Confimar_ButtonClick();
      EXPECT_FALSE(d.Confirmou);
      ASSERT_EQ(Hints_Ativos().size(), 1u);
      EXPECT_EQ(Hints_Ativos()[0]->Hint(), QString::fromUtf8("Banco de dados local inacessível!"));
      HideAllHints();
    });
    EXPECT_EQ(f.close(), c.reachable);
    EXPECT_TRUE(dialogSeen);
    f.Descarrega_Log();
    for (const std::string& line : logFrom(before)) EXPECT_THAT(line, Not(HasSubstr("not found")));
    form.reset();
  }
}

TEST_F(AutorizacaoSaida, TheFirstAdministratorCountsWhenNoneWasChosen) {
  TMainForm& f = startWithUsers();
  onExitDialog([](TAutorizacao_Saida_Form& d) {
    d.Senha_Edit->setText(QStringLiteral("Segredo1"));
    d.Confimar_ButtonClick();
    EXPECT_TRUE(d.Confirmou);
  });
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(Saida_Confirmada);
}

// The ERP's table as some versions have it: only the four columns the dialog reads, no key.
TEST_F(AutorizacaoSaida, ATableWithOnlyTheFourColumnsServesInTheDatabasesOrder) {
  sql("DROP TABLE sis_Usuarios;\n"
      "CREATE TABLE sis_Usuarios (Usuario VARCHAR(30), Senha VARCHAR(30), Administrador TINYINT(1), "
      "Bloqueado TINYINT(1)) ENGINE=InnoDB;\n"
      "INSERT INTO sis_Usuarios VALUES ('zeca', 'Zz9', 1, 0), ('ana', 'Segredo1', 1, 0), "
      "('bia', 'Bloq', 1, 1);");
  TMainForm& f = startSeeded();
  f.show();
  onExitDialog([](TAutorizacao_Saida_Form& d) {
    ASSERT_EQ(d.Usuario_Edit->count(), 2);
    EXPECT_EQ(d.Usuario_Edit->itemText(0), QStringLiteral("zeca"));
    EXPECT_EQ(d.Usuario_Edit->itemText(1), QStringLiteral("ana"));
    d.Usuario_Edit->setCurrentIndex(0);
    d.Senha_Edit->setText(QStringLiteral("Segredo1"));
    d.Confimar_Button->click();
    expectRefused(d, "ana's password for zeca");
    d.Usuario_Edit->setCurrentIndex(1);
    d.Confimar_Button->click();
    EXPECT_TRUE(d.Confirmou);
  });
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(Saida_Confirmada);
  for (const std::string& line : log()) EXPECT_THAT(line, Not(StartsWith("* ")));
}

TEST_F(AutorizacaoSaida, CancelAndEscKeepTheProgramButTheConfigurationIsSaved) {
  TMainForm& f = startWithUsers();
  f.SMTP_Edit->setText("smtp.cancelado.test");
  onExitDialog([](TAutorizacao_Saida_Form& d) { d.Cancelar_Button->click(); });
  EXPECT_FALSE(f.close());
  EXPECT_TRUE(dialogSeen);
  EXPECT_FALSE(Saida_Confirmada);
  EXPECT_TRUE(f.isVisible());
  EXPECT_THAT(ini(), HasSubstr("SMTP=smtp.cancelado.test"));
  EXPECT_THAT(ini(), HasSubstr("[WindowTcpSrv]"));

  f.SMTP_Edit->setText("smtp.esc.test");
  onExitDialog([](TAutorizacao_Saida_Form& d) {
    d.Senha_Edit->setText(QStringLiteral("Segredo1"));
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.Confirmou);
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_FALSE(f.close());
  EXPECT_FALSE(Saida_Confirmada);
  EXPECT_THAT(ini(), HasSubstr("SMTP=smtp.esc.test"));
  EXPECT_TRUE(f.ttAcoesDiarias->enabled());
}

TEST_F(AutorizacaoSaida, WithoutTheUsersTableOnlyCancelCloses) {
  TMainForm& f = startWithUsers();
  sql("DROP TABLE sis_Usuarios;");
  const auto lines = failingDialog(f);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("sis_Usuarios"));
}

TEST_F(AutorizacaoSaida, DatabaseDownIsLoggedAsALostConnectionAndOnlyCancelCloses) {
  TMainForm& f = startWithUsers();
  f.ttAcoesDiarias->setEnabled(false);
  testsupport::dropDatabase(dbName);
  ASSERT_EQ(testsupport::runAsRoot("KILL CONNECTION " + std::to_string(f.Db_Local().threadId()) + ";"), 0);
  const auto lines = failingDialog(f);
  EXPECT_THAT(lines, ::testing::Contains("Conexão com o banco de dados perdida"));
  EXPECT_TRUE(f.ttReconectarDb->enabled());
}

// No administrator row, or only blocked ones and plain users: the dialog says that none exists, any
// password is refused with that reason, and the log names the table.
TEST_F(AutorizacaoSaida, WithNoAdministratorTheDialogSaysSoAndNothingIsAccepted) {
  const struct {
    const char* name;
    const char* rows;  // of sis_Usuarios; empty: none
  } cases[] = {
      {"no user at all", ""},
      {"a blocked administrator and a plain user",
       "INSERT INTO sis_Usuarios (Id_Usuario, Usuario, Senha, Administrador, Bloqueado) VALUES "
       "(3, 'carla', 'Bloq3', 1, 1), (4, 'davi', 'Comum4', 0, 0);"},
  };
  seed();
  writeIni();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM sis_Usuarios;");
    if (*c.rows) sql(c.rows);
    TMainForm& f = start();
    f.show();
    const std::size_t before = log().size();
    onExitDialog([](TAutorizacao_Saida_Form& d) {
      EXPECT_EQ(d.Usuario_Edit->count(), 0);
      EXPECT_TRUE(d.Sem_Administrador_Label->isVisible());
      EXPECT_THAT(d.Sem_Administrador_Label->text().toStdString(),
                  HasSubstr("Não existe administrador ativo"));
      for (const char* senha : {"", "Bloq3", "Comum4"}) {
        d.Senha_Edit->setText(QString::fromUtf8(senha));
        d.Confimar_Button->click();
        EXPECT_FALSE(d.Confirmou) << senha;
        EXPECT_TRUE(d.isVisible()) << senha;
        ASSERT_EQ(Hints_Ativos().size(), 1u) << senha;
        EXPECT_EQ(Hints_Ativos()[0]->Hint(), QString::fromUtf8("Não existe administrador ativo no ERP!"))
            << senha;
        HideAllHints();
      }
    });
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(dialogSeen);
    EXPECT_FALSE(Saida_Confirmada);
    f.Descarrega_Log();
    EXPECT_THAT(
        logFrom(before),
        ElementsAre(HasSubstr("Autorização para Sair: nenhum administrador ativo na tabela sis_Usuarios")));
    form.reset();
  }
}

// With administrators listed the notice stays hidden and nothing is logged.
TEST_F(AutorizacaoSaida, WithAnAdministratorTheDialogShowsNoNotice) {
  TMainForm& f = startWithUsers();
  const std::size_t before = log().size();
  onExitDialog([](TAutorizacao_Saida_Form& d) { EXPECT_FALSE(d.Sem_Administrador_Label->isVisible()); });
  EXPECT_FALSE(f.close());
  EXPECT_TRUE(dialogSeen);
  f.Descarrega_Log();
  EXPECT_TRUE(logFrom(before).empty());
}

TEST_F(AutorizacaoSaida, TerminationSignalClosesWithoutTheDialog) {
  TMainForm& f = startWithUsers();
  onExitDialog([](TAutorizacao_Saida_Form&) { ADD_FAILURE() << "a signal must not ask"; });
  f.SMTP_Edit->setText("smtp.sinal.test");
  f.Fecha_Por_Sinal();
  QApplication::processEvents();
  EXPECT_FALSE(dialogSeen);
  EXPECT_TRUE(Saida_Confirmada);
  EXPECT_TRUE(f.isHidden());
  EXPECT_THAT(ini(), HasSubstr("SMTP=smtp.sinal.test"));
}

TEST_F(AutorizacaoSaida, TerminationSignalEndsAnOpenDialog) {
  TMainForm& f = startWithUsers();
  onExitDialog([&f](TAutorizacao_Saida_Form& d) {
    f.Fecha_Por_Sinal();
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(Saida_Confirmada);
  EXPECT_TRUE(f.isHidden());
}

}  // namespace
