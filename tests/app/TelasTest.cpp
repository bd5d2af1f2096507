// Screenshots of what the administrator sees: the main window with each tab and each dialog,
// grabbed offscreen into the build tree (TESSOVARIN_SCREENSHOTS_DIR) for a reviewer, and checked to
// have a sensible size and to show something.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>

#include "app/Aplicacao.h"
#include "app/Autorizacao_Saida.h"
#include "app/Main.h"
#include "app/MntPorta.h"
#include "app/Procurar_Dados.h"
#include "app/Sobre.h"
#include "support/MainFormFixture.h"
#include "util/ui/UtilQv_UI.h"
#include "util/ui/exDialogs.h"

namespace {

class Telas : public testsupport::MainFormFixture {
 protected:
  // Saves the widget's picture as <name>.png and checks it; returns its size.
  QSize salva(QWidget* janela, const QString& nome, QSize minimo = QSize(120, 60)) {
    janela->show();
    QApplication::processEvents();
    const QImage imagem = janela->grab().toImage();
    EXPECT_FALSE(imagem.isNull()) << nome.toStdString();
    EXPECT_GE(imagem.width(), minimo.width()) << nome.toStdString();
    EXPECT_GE(imagem.height(), minimo.height()) << nome.toStdString();
    // Not blank: a real form has text, frames and a background, so many colours.
    QSet<QRgb> cores;
    for (int y = 0; y < imagem.height() && cores.size() < 16; y += 2)
      for (int x = 0; x < imagem.width() && cores.size() < 16; x += 2) cores.insert(imagem.pixel(x, y));
    EXPECT_GE(cores.size(), 8) << nome.toStdString();
    QDir().mkpath(QStringLiteral(TESSOVARIN_SCREENSHOTS_DIR));
    EXPECT_TRUE(imagem.save(QStringLiteral(TESSOVARIN_SCREENSHOTS_DIR "/") + nome + QStringLiteral(".png")))
        << nome.toStdString();
    return imagem.size();
  }
};

// The texts of the window's push buttons, as the user reads them.
QStringList Textos_Botoes(QWidget* Janela) {
  QStringList textos;
  for (QPushButton* botao : Janela->findChildren<QPushButton*>())
    if (botao->isVisibleTo(Janela)) textos << botao->text();
  return textos;
}

TEST_F(Telas, TheMainWindowWithEachTabAndEveryDialog) {
  // As the program does at start: Qt's own buttons and dialogs speak Portuguese.
  ASSERT_TRUE(TAplicacao::Instala_Traducao_Qt());
  sql("INSERT INTO pcp_Balancas (Id_Balanca, Descricao, Bloqueado) VALUES (1, 'Balança Corte', 0), "
      "(2, 'Balança Embalagem', 0);\n"
      "INSERT INTO sis_Usuarios (Usuario, Senha, Administrador, Bloqueado) VALUES ('ana', 's', 1, 0);");
  seed();
  writeIni("[Tarefas]\nBackup_Automatico=1\n[Update]\nSite_Fornecedor=https://www.example.com.br\n");
  TMainForm& f = start();
  ASSERT_TRUE(f.Servico_Iniciado());
  f.Display("Replicação Desativada!");
  f.Descarrega_Log();

  QSize tamanho;
  for (int i = 0; i < f.PageControl->count(); ++i) {
    if (!f.PageControl->isTabVisible(i)) continue;
    f.PageControl->setCurrentIndex(i);
    const QSize s = salva(&f, QStringLiteral("main_tab%1").arg(i), QSize(600, 300));
    if (tamanho.isValid()) {
      EXPECT_EQ(s, tamanho) << i;  // the window keeps its size
    }
    tamanho = s;
    if (f.PageControl->widget(i) == f.Logs_Tab) {
      // The whole database name shows, and short log lines need no horizontal bar.
      const QLabel* painel = f.StatusBar_Panels[1];
      EXPECT_GE(painel->contentsRect().width(), painel->fontMetrics().horizontalAdvance(painel->text()));
      for (const QPlainTextEdit* log : {f.DisplayMemo, f.Acoes_Diarias_Log})
        EXPECT_FALSE(log->horizontalScrollBar()->isVisible());
    }
  }
  f.hide();

  TfrmMntPorta porta;
  porta.edtHorario->setValue(8);
  // Wide enough for the window manager to show the whole title, which stays as it is.
  EXPECT_GE(salva(&porta, QStringLiteral("dialog_configuracoes")).width(), Largura_Para_Titulo(porta));
  EXPECT_EQ(porta.windowTitle(), QString::fromUtf8("Configurações:"));
  porta.hide();

  TfrmSobre sobre(f.Configuracao().Update.Site_Fornecedor);
  salva(&sobre, QStringLiteral("dialog_sobre"), QSize(200, 80));
  sobre.hide();

  TAutorizacao_Saida_Form saida(nullptr, f.Db_Local(), [](const std::string&) {});
  EXPECT_GE(salva(&saida, QStringLiteral("dialog_autorizacao_saida")).width(), Largura_Para_Titulo(saida));
  EXPECT_EQ(saida.windowTitle(), QString::fromUtf8("Autorização para Sair"));
  // The balloon of a wrong password beside it.
  saida.Senha_Edit->setText(QStringLiteral("errada"));
  saida.Confimar_ButtonClick();
  TexHintStyleController::HintTimerTimer();
  ASSERT_EQ(Hints_Ativos().size(), 1u);
  salva(Hints_Ativos()[0]->Balao(), QStringLiteral("balloon_senha"), QSize(60, 30));
  HideAllHints();
  saida.hide();

  TProcurar_Dados_Form procura(
      &f, f.Db_Local(), [](const std::string&) {}, "Procurar_Balanca", "Procurar Balança",
      "&Descrição/Id Balança:",
      "SELECT Descricao AS `Balança`, Id_Balanca AS ID FROM pcp_Balancas "
      "WHERE Descricao LIKE :Descricao OR Id_Balanca LIKE :Id ORDER BY Descricao",
      "ID", "Balança", "", "", "", "", "", false, false);
  procura.setTexto("Bal");
  procura.Procurar_ButtonClick();
  salva(&procura, QStringLiteral("dialog_procurar_balanca"), QSize(300, 200));
  procura.hide();

  QMessageBox confirma(QMessageBox::Warning, QStringLiteral("Confirmação"),
                       QString::fromUtf8("Confirma a alteração das configurações?"),
                       QMessageBox::Yes | QMessageBox::No);
  salva(&confirma, QStringLiteral("dialog_confirmacao"));
  EXPECT_EQ(confirma.button(QMessageBox::Yes)->text(), QStringLiteral("&Sim"));
  EXPECT_EQ(confirma.button(QMessageBox::No)->text(), QString::fromUtf8("&Não"));
  confirma.hide();

  // The backup folder chooser, as its button opens it.
  QFileDialog pasta(&f, QString::fromUtf8("Pasta local para onde copiar os arquivos do Backup"));
  pasta.setFileMode(QFileDialog::Directory);
  pasta.setOption(QFileDialog::ShowDirsOnly);
  pasta.setDirectory(QDir::rootPath());
  salva(&pasta, QStringLiteral("dialog_pasta_backup"), QSize(300, 200));
  EXPECT_TRUE(Textos_Botoes(&pasta).contains(QStringLiteral("Cancelar")))
      << Textos_Botoes(&pasta).join('|').toStdString();
  pasta.hide();

  QPrinter impressora;
  QPrintDialog imprime(&impressora);
  salva(&imprime, QStringLiteral("dialog_impressora"), QSize(200, 150));
  EXPECT_EQ(imprime.windowTitle(), QStringLiteral("Imprimir"));
  const QStringList botoes = Textos_Botoes(&imprime);
  for (const char* texto : {"&Imprimir", "Cancelar", "&Opções >>"})
    EXPECT_TRUE(botoes.contains(QString::fromUtf8(texto)))
        << texto << " in " << botoes.join('|').toStdString();
  imprime.hide();
}

}  // namespace
