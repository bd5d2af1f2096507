// The administrator's side of the window: the notification icon and its menu, the printer and
// scale buttons of the configuration tab, the daily-run dialog, the about box and the maker's site.
// Offscreen, against the private MariaDB; modal dialogs are driven from timers inside their loops.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <mutex>

#include "app/Autorizacao_Saida.h"
#include "app/Configuracao.h"
#include "app/Main.h"
#include "app/MntPorta.h"
#include "app/Procurar_Dados.h"
#include "app/Sobre.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "support/AbridorUrl.h"
#include "support/MainFormFixture.h"
#include "support/NextModal.h"
#include "support/TempDir.h"
#include "util/Globais.h"
#include "util/ui/exDialogs.h"

namespace {

using testsupport::onNextWindow;

// The fixture clears the exit-confirmation global before each test, so each exit check sees only
// its own test's outcome.
class JanelaAdministrador : public testsupport::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    // Saida_Confirmada is a global; a confirmation from an earlier test would otherwise carry
    // over.
    Saida_Confirmada = false;
  }

  // Reads the configuration file afresh.
  TConfiguracao arquivo() {
    // Builds a new TConfiguracao from the window's file path instead of using the window's copy,
    // so only what has reached the disk shows.
    TConfiguracao c(form->IniFileName());
    // Carrega takes the loop clock's time and a TJanela_Padrao geometry; the tests here read only
    // its REST, Backup and Tarefas parts.
    c.Carrega(loop.clock().now(), TJanela_Padrao{961, 516, 1024, 768});
    return c;
  }

  // Returns the first column of the first row, read on the window's own local connection so it
  // sees what the window wrote.
  std::string valor(const std::string& sql) {
    db::Query q(form->Db_Local());
    q.setSQL(sql);
    q.open();
    return q.field(0).asString();
  }

  // Presses `botao` of the next message box.
  static void responde(QMessageBox::StandardButton botao, QString* texto = nullptr) {
    // The handler has to be registered before the action that opens the box. The box runs its own
    // modal loop, and the handler answers it from inside that loop.
    onNextWindow<QMessageBox>([botao, texto](QMessageBox* caixa) {
      ASSERT_NE(caixa, nullptr);
      // The text is taken before the click, because the click closes the box.
      if (texto) *texto = caixa->text();
      caixa->button(botao)->click();
    });
  }
};

TEST_F(JanelaAdministrador, TheIconCarriesTheCaptionAndTheMenuItsFiveItems) {
  TMainForm& f = startSeeded();
  EXPECT_EQ(f.TrayIcon->toolTip(), f.windowTitle());
  EXPECT_EQ(f.TrayIcon->contextMenu(), f.PopupMenu);
  struct Item {
    QAction* acao;
    const char* texto;
    const char* dica;
  } itens[] = {{f.mnuAlterarPortadoServidor, "&Configurações ...", "Configurações do programa"},
               {f.mnuVisivel, "&Visível", "Tornar o programa visível"},
               {f.mnuSiteBremfold, "Site do &Bremfold", ""},
               {f.mnuSobre, "So&bre...", "Mostrar dados do programa"},
               {f.mnuSair, "&Sair", "Encerrar o programa"}};
  // Comparing the action pointers in order checks both the order and that the menu has no sixth
  // entry.
  const QList<QAction*> acoes = f.PopupMenu->actions();
  ASSERT_EQ(acoes.size(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(acoes[i], itens[i].acao) << i;
    // The texts keep their & accelerator marks and accented letters, hence fromUtf8.
    EXPECT_EQ(acoes[i]->text(), QString::fromUtf8(itens[i].texto));
    EXPECT_EQ(acoes[i]->statusTip(), QString::fromUtf8(itens[i].dica));
  }
}

TEST_F(JanelaAdministrador, DoubleClickBalloonClickAndVisivelShowTheHiddenWindow) {
  TMainForm& f = startSeeded();
  // Start-up leaves the window hidden, so each way of showing it starts from hidden.
  ASSERT_FALSE(f.isVisible());  // start-up hides it
  const std::function<void()> formas[] = {
      [&] { emit f.TrayIcon->activated(QSystemTrayIcon::DoubleClick); },
      [&] { emit f.TrayIcon->messageClicked(); },
      [&] { f.mnuVisivel->trigger(); },
  };
  // Each way is tried on a window that was first minimised and then hidden, so it must both show
  // the window and clear the minimised state.
  for (const auto& mostra : formas) {
    f.showMinimized();
    f.hide();
    QApplication::processEvents();
    mostra();
    QApplication::processEvents();
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.windowState() & Qt::WindowMinimized);
  }
  // A single click (the menu's own) does not show it.
  f.hide();
  // Trigger is the single click that opens the menu, and it must not show the window.
  emit f.TrayIcon->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(f.isVisible());
}

TEST_F(JanelaAdministrador, SairAsksForTheExitAuthorisation) {
  TMainForm& f = startSeeded();
  f.show();
  // The loop covers both the menu item and the window's Sair button; the null entry stands for the
  // button.
  for (QAction* sair : {f.mnuSair, static_cast<QAction*>(nullptr)}) {
    bool visto = false;
    // Cancelling the authorisation form must leave the window open and exit unconfirmed.
    testsupport::onNextModalWidget([&](QWidget* modal) {
      auto* d = dynamic_cast<TAutorizacao_Saida_Form*>(modal);
      visto = d != nullptr;
      if (d) d->Cancelar_ButtonClick();
    });
    if (sair)
      sair->trigger();
    else
      f.Sair_Button->click();
    EXPECT_TRUE(visto);
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(Saida_Confirmada);
  }
}

TEST_F(JanelaAdministrador, APickedPrinterServesAtOnceAndReachesTheFileWithGravar) {
  TMainForm& f = startSeeded();
  struct Caso {
    QAction* botao;
    QLineEdit* caixa;
    std::string* global;
    // This pointer to member picks which REST field of the freshly read file to compare with the
    // global.
    std::string TConfiguracao::TREST::*chave;
  } casos[] = {
      {f.Impressora_Etiquetas_UniMov_Button, f.Impressora_Etiquetas_UniMov_Edit, &Impressora_Etiquetas_UniMov,
       &TConfiguracao::TREST::Impressora_Etiquetas_UniMov},
      {f.Impressora_Etiquetas_Caixas_Button, f.Impressora_Etiquetas_Caixas_Edit, &Impressora_Etiquetas_Caixas,
       &TConfiguracao::TREST::Impressora_Etiquetas_Caixas},
      {f.Impressora_Etiquetas_PCP_Button, f.Impressora_Etiquetas_PCP_Edit, &Impressora_Etiquetas_PCP,
       &TConfiguracao::TREST::Impressora_Etiquetas_PCP},
  };
  std::optional<std::string> escolha;
  std::string aberto_em;
  // Replacing Seletor_Impressora opens no real dialog. It records the printer the picker opened
  // on, and returning nullopt acts as a cancel.
  f.Seletor_Impressora = [&](QWidget*, const std::string& atual) {
    aberto_em = atual;
    return escolha;
  };
  int n = 0;
  for (const Caso& c : casos) {
    // A different name per row (Zebra_1, Zebra_2, Zebra_3) makes a write to the wrong field show
    // in the final check.
    const std::string nome = "Zebra_" + std::to_string(++n);
    escolha = nome;
    c.caixa->setText(QStringLiteral("Anterior"));
    c.botao->trigger();
    EXPECT_EQ(aberto_em, "Anterior");  // the picker opens on the box's printer
    EXPECT_EQ(c.caixa->text().toStdString(), nome);
    {
      // The global is read under the same lock the window uses to write it.
      std::lock_guard trava(Trava_Configuracoes);
      EXPECT_EQ(*c.global, nome);
    }
    // The file keeps no value until Gravar writes it; the seeded file has none of these keys.
    EXPECT_EQ(arquivo().REST.*c.chave, "");  // not before "Gravar"
    // A cancelled picker changes nothing.
    escolha.reset();
    c.botao->trigger();
    EXPECT_EQ(c.caixa->text().toStdString(), nome);
  }
  f.Gravar_Configuracao_Button->click();
  // n restarts so the loop rebuilds the same Zebra_1..Zebra_3 names in the order of casos.
  n = 0;
  for (const Caso& c : casos) EXPECT_EQ(arquivo().REST.*c.chave, "Zebra_" + std::to_string(++n));
}

// With the default picker left in place, the button opens Qt's real print dialog; rejecting it
// keeps the box's text.
TEST_F(JanelaAdministrador, ThePrinterButtonRunsQtsPrintDialog) {
  TMainForm& f = startSeeded();
  f.show();
  f.Impressora_Etiquetas_PCP_Edit->setText(QStringLiteral("Anterior"));
  bool visto = false;
  onNextWindow<QPrintDialog>([&](QPrintDialog* d) {
    visto = d != nullptr;
    if (d) d->reject();
  });
  f.Impressora_Etiquetas_PCP_Button->trigger();
  EXPECT_TRUE(visto);
  EXPECT_EQ(f.Impressora_Etiquetas_PCP_Edit->text(), QStringLiteral("Anterior"));
}

// Against the private CUPS server of the tests: Qt's dialog opens on the queue the box names, so
// confirming it at once keeps that queue, whichever of the three it is and whatever the default.
TEST_F(JanelaAdministrador, ThePrintDialogOpensOnTheQueueTheBoxNames) {
  TMainForm& f = startSeeded();
  f.show();
  const char* filas[] = {TEST_LABEL_QUEUE_PCP, TEST_LABEL_QUEUE_CAIXAS, TEST_LABEL_QUEUE_UNIMOV};
  struct Caso {
    QAction* botao;
    QLineEdit* caixa;
  } casos[] = {{f.Impressora_Etiquetas_UniMov_Button, f.Impressora_Etiquetas_UniMov_Edit},
               {f.Impressora_Etiquetas_Caixas_Button, f.Impressora_Etiquetas_Caixas_Edit},
               {f.Impressora_Etiquetas_PCP_Button, f.Impressora_Etiquetas_PCP_Edit}};
  // Every button is tried against every queue: 3 buttons × 3 queues gives 9 dialogs.
  for (const Caso& c : casos) {
    for (const char* fila : filas) {
      c.caixa->setText(QString::fromUtf8(fila));
      QString mostrada;
      onNextWindow<QPrintDialog>([&](QPrintDialog* d) {
        ASSERT_NE(d, nullptr);
        // The printer list is found by its object name "printers" inside Qt's dialog. If it is not
        // found, mostrada stays empty and the check fails.
        if (auto* lista = d->findChild<QComboBox*>(QStringLiteral("printers")))
          mostrada = lista->currentText();
        d->accept();
      });
      c.botao->trigger();
      EXPECT_EQ(mostrada.toStdString(), fila);
      EXPECT_EQ(c.caixa->text().toStdString(), fila);
    }
  }
}

TEST_F(JanelaAdministrador, TheBackupFolderButtonChoosesAFolderByItsFullPathAndKeepsItOnCancel) {
  const testsupport::TempDir temporaria("backup");
  const std::filesystem::path pasta = temporaria.path();
  // The subfolder must exist so the dialog can select it by name.
  std::filesystem::create_directories(pasta / "copias");
  seed();
  writeIni("[Tarefas]\nBackup_Automatico=1\n[Backup]\nPath=" + pasta.string() + "\n");
  TMainForm& f = start();
  f.show();
  // Cancelled: the box keeps its folder.
  QString inicio;
  onNextWindow<QFileDialog>([&](QFileDialog* d) {
    ASSERT_NE(d, nullptr);
    // Records where the dialog opened, to check that it starts at the box's folder.
    inicio = d->directory().absolutePath();
    d->reject();
  });
  f.Pasta_Arquivos_Locais_Button->trigger();
  EXPECT_EQ(inicio.toStdString(), pasta.string());  // it opens where the box points
  EXPECT_EQ(f.Pasta_Arquivos_Locais_Edit->text().toStdString(), pasta.string());
  // A folder chosen by its relative name lands in the box with its full path, and in the file.
  onNextWindow<QFileDialog>([&](QFileDialog* d) {
    ASSERT_NE(d, nullptr);
    d->selectFile(QStringLiteral("copias"));
    static_cast<QDialog*>(d)->accept();  // as its "Choose" button does
  });
  f.Pasta_Arquivos_Locais_Button->trigger();
  // The relative name "copias" is resolved against the folder the dialog opened on.
  EXPECT_EQ(f.Pasta_Arquivos_Locais_Edit->text().toStdString(), (pasta / "copias").string());
  f.Gravar_Configuracao_Button->click();
  EXPECT_EQ(arquivo().Backup.Path, (pasta / "copias").string());
}

TEST_F(JanelaAdministrador, TheScaleIsChosenByTheLookupKeptOnCancelAndRemoved) {
  // Three scales: id 3 with Bloqueado 0, id 4 with Bloqueado 1, and id 12 with Bloqueado NULL.
  sql("INSERT INTO pcp_Balancas (Id_Balanca, Descricao, Bloqueado) VALUES (3, 'Balança Corte', 0), "
      "(4, 'Balança Embalagem', 1), (12, 'Plataforma', NULL);");
  TMainForm& f = startSeeded();
  f.show();
  // Registers a handler for the lookup form, runs a search with the given type and text, confirms
  // or cancels, and only then presses button 0, which opens the lookup.
  const auto escolhe = [&](const char* texto, int tipo, bool confirma) {
    onNextWindow<TProcurar_Dados_Form>([=](TProcurar_Dados_Form* d) {
      ASSERT_NE(d, nullptr);
      d->setTipo_Busca(tipo);
      d->setTexto(texto);
      d->Procurar_ButtonClick();
      (confirma ? d->Ok_Button : d->Cancelar_Button)->click();
    });
    f.Balanca_PCP_Buttons[0]->trigger();
  };
  // By a part of its id ("Contendo").
  escolhe("2", 1, true);
  EXPECT_EQ(f.fId_Balanca_PCP, 12);
  EXPECT_EQ(f.Balanca_PCP_Edit->text(), QStringLiteral("Plataforma"));
  // Search type 0 with "Balan" is expected to give id 3 and its description.
  escolhe("Balan", 0, true);
  EXPECT_EQ(f.fId_Balanca_PCP, 3);
  EXPECT_EQ(f.Balanca_PCP_Edit->text(), QString::fromUtf8("Balança Corte"));
  // Cancelled: the configured scale stays.
  escolhe("Plat", 0, false);
  EXPECT_EQ(f.fId_Balanca_PCP, 3);
  EXPECT_EQ(f.Balanca_PCP_Edit->text(), QString::fromUtf8("Balança Corte"));
  f.Gravar_Configuracao_Button->click();
  EXPECT_EQ(arquivo().REST.Id_Balanca_PCP, 3);

  // Button 1 clears the scale: id 0 and an empty box.
  f.Balanca_PCP_Buttons[1]->trigger();
  EXPECT_EQ(f.fId_Balanca_PCP, 0);
  EXPECT_TRUE(f.Balanca_PCP_Edit->text().isEmpty());
  // Again with no scale: only the id and the box.
  f.Balanca_PCP_Buttons[1]->trigger();
  EXPECT_EQ(f.fId_Balanca_PCP, 0);
}

TEST_F(JanelaAdministrador, TheDailyRunDialogStoresTheHourAndTheReplicationSwitchWhenConfirmed) {
  TMainForm& f = startSeeded();
  auto& tarefas = f.Configuracao().Tarefas;
  const core::DateTime amanha_8 = core::DateTime::fromDateTime(2024, 3, 6, 8, 0, 0);
  // The three endings are: cancel the dialog, confirm it and answer No to the question, confirm it
  // and answer Yes.
  enum Fim { Cancela, Nao, Sim };
  for (Fim fim : {Cancela, Nao, Sim}) {
    // These are reset on every pass, so each ending starts from hour 8 and 2024-03-06 08:00.
    tarefas.Hora_Execucao = 8;
    tarefas.Data_Ultima_Execucao = amanha_8;
    // Panel 1 is marked "antes" to show whether the dialog rewrote it.
    f.StatusBar_Panels[1]->setText(QStringLiteral("antes"));
    QString pergunta;
    onNextWindow<TfrmMntPorta>([&](TfrmMntPorta* d) {
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Configurações:"));
      EXPECT_EQ(d->edtHorario->value(), 8);
      EXPECT_FALSE(d->edtReplicarLojas->isChecked());
      d->edtHorario->setValue(6);
      d->edtReplicarLojas->setChecked(true);
      // The window's parameters query closed and reopened meanwhile (a reconnection reads it again).
      f.Parametros_Query().close();
      f.Parametros_Query().open();
      if (fim == Cancela) {
        d->btnCancelar->click();
        return;
      }
      // Pressing OK opens the question box, so its handler is registered first, inside the
      // dialog's handler. It keeps the question text for the No case.
      responde(fim == Sim ? QMessageBox::Yes : QMessageBox::No, &pergunta);
      d->btnOk->click();
    });
    f.mnuAlterarPortadoServidor->trigger();
    // Cancel and No both leave the hour, the last-run date, the replication switch and panel 1 as
    // they were.
    if (fim != Sim) {
      EXPECT_EQ(tarefas.Hora_Execucao, 8);
      EXPECT_EQ(tarefas.Data_Ultima_Execucao, amanha_8);
      EXPECT_EQ(valor("SELECT Replicacao_Ativa + 0 FROM sis_Parametros"), "0");
      EXPECT_EQ(f.Painel_Status(1), "antes");
    }
    if (fim == Nao) {
      // The question names the new hour, here 6.
      EXPECT_THAT(pergunta.toStdString(), ::testing::HasSubstr("6 h"));
    }
  }
  // After Yes the hour is 6, and the last-run date keeps its day with the hour replaced:
  // 2024-03-06 08:00 becomes 2024-03-06 06:00, in memory and in the file.
  EXPECT_EQ(tarefas.Hora_Execucao, 6);
  EXPECT_EQ(tarefas.Data_Ultima_Execucao, core::DateTime::fromDateTime(2024, 3, 6, 6, 0, 0));
  const TConfiguracao c = arquivo();
  EXPECT_EQ(c.Tarefas.Hora_Execucao, 6);
  EXPECT_EQ(c.Tarefas.Data_Ultima_Execucao, core::DateTime::fromDateTime(2024, 3, 6, 6, 0, 0));
  EXPECT_EQ(valor("SELECT Replicacao_Ativa + 0 FROM sis_Parametros"), "1");
  EXPECT_NE(f.Painel_Status(1), "antes");
  // Panel 1 is rewritten to end with "/" and the database name.
  EXPECT_THAT(f.Painel_Status(1), ::testing::EndsWith("/" + dbName));
  // The running pass keeps the state start-up gave it.
  EXPECT_FALSE(f.ttSincronismo->enabled());

  // The next dialog shows the stored switch.
  onNextWindow<TfrmMntPorta>([](TfrmMntPorta* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->edtHorario->value(), 6);
    EXPECT_TRUE(d->edtReplicarLojas->isChecked());
    d->reject();
  });
  f.mnuAlterarPortadoServidor->trigger();
}

TEST_F(JanelaAdministrador, TheAboutBoxAndTheSiteItemOpenTheMakersAddress) {
  seed();
  writeIni("[Update]\nSite_Fornecedor=https://www.example.com.br\n");
  TMainForm& f = start();
  // abridor collects each URL the window asks to open, so the test can count them.
  testsupport::AbridorUrl abridor;
  f.mnuSiteBremfold->trigger();
  ASSERT_EQ(abridor.urls.size(), 1u);
  EXPECT_EQ(abridor.urls[0], QUrl(QStringLiteral("https://www.example.com.br")));

  onNextWindow<TfrmSobre>([](TfrmSobre* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Sobre"));
    EXPECT_EQ(d->lblSite->text(), QStringLiteral("https://www.example.com.br"));
    EXPECT_EQ(d->lblSite->toolTip(), QStringLiteral("Ir para o site do fabricante"));
    EXPECT_EQ(d->lblSite->cursor().shape(), Qt::PointingHandCursor);
    // Clicking the site label opens the address too, which gives the second URL.
    QTest::mouseClick(d->lblSite, Qt::LeftButton);
    d->btnOk->click();
  });
  f.mnuSobre->trigger();
  EXPECT_EQ(abridor.urls.size(), 2u);

  // Without an address the item does nothing.
  f.Configuracao().Update.Site_Fornecedor.clear();
  f.mnuSiteBremfold->trigger();
  EXPECT_EQ(abridor.urls.size(), 2u);
}

TEST_F(JanelaAdministrador, ACancelledUserActionEndsSilently) {
  TMainForm& f = startSeeded();
  // The log is flushed before counting, so only lines from the throwing action could add to it.
  f.Descarrega_Log();
  const std::size_t antes = log().size();
  bool depois = false;
  // An EAbort thrown inside Executa_Protegido is expected to stop the action and write no log
  // line.
  f.Executa_Protegido([&] {
    throw EAbort();
    depois = true;
  });
  f.Descarrega_Log();
  EXPECT_FALSE(depois);
  EXPECT_EQ(log().size(), antes);
}

TEST_F(JanelaAdministrador, TheBackupTabFollowsItsSwitch) {
  seed();
  writeIni("[Tarefas]\nBackup_Automatico=1\n");
  TMainForm& f = start();
  const int aba = f.PageControl->indexOf(f.Backup_Tab);
  // The tab is visible right after start-up loads Backup_Automatico=1, and then follows each
  // change of the check box.
  EXPECT_TRUE(f.PageControl->isTabVisible(aba));  // also when start-up loads it
  f.Backup_Automatico_Edit->setChecked(false);
  EXPECT_FALSE(f.PageControl->isTabVisible(aba));
  f.Backup_Automatico_Edit->setChecked(true);
  EXPECT_TRUE(f.PageControl->isTabVisible(aba));
}

}  // namespace
