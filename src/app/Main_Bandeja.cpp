// What the administrator touches: the notification icon and its menu, showing the window, the
// daily-run dialog, the about box and the maker's site, the configuration tab's printer and
// scale buttons and the backup tab's folder chooser.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <mutex>

#include "app/Main.h"
#include "app/MntPorta.h"
#include "app/Procurar_Dados.h"
#include "app/Sobre.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "util/Globais.h"
#include "util/UtilQv_Sistema.h"
#include "util/ui/exDialogs.h"

namespace {

// Converts a UTF-8 literal to a QString, so the accented menu, dialog and tip texts of this file
// show as written.
QString Q(const char* Texto) { return QString::fromUtf8(Texto); }

// Qt's print dialog on the system's queues, with one page offered as the label reports print one.
// It opens on the configured queue; one that names no queue leaves the system's default.
std::optional<std::string> Dialogo_Impressao(QWidget* Pai, const std::string& Atual) {
  QPrinter impressora;
  if (!Atual.empty()) impressora.setPrinterName(QString::fromStdString(Atual));
  // One page only: the range starts and stays at page 1, and setMinMax below keeps the user from
  // widening it.
  impressora.setFromTo(1, 1);
  QPrintDialog dialogo(&impressora, Pai);
  dialogo.setMinMax(1, 1);
  dialogo.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection);
  // A cancelled dialog yields nothing, which Escolhe_Impressora takes as "leave the box and the
  // setting as they are".
  if (dialogo.exec() != QDialog::Accepted) return std::nullopt;
  // The dialog writes the chosen queue back into the QPrinter, so its name is read from there.
  return impressora.printerName().toStdString();
}

// Adds one menu item in call order; a null Dica leaves both tips unset, as the maker's-site item
// does.
QAction* Novo_Item(QMenu* Menu, const char* Texto, const char* Dica) {
  QAction* item = Menu->addAction(Q(Texto));
  if (Dica) item->setStatusTip(Q(Dica));
  if (Dica) item->setToolTip(Q(Dica));
  return item;
}

// A trailing button inside the box with a standard style icon; its triggered signal is what
// Cria_Menu_Bandeja connects to a handler.
QAction* Novo_Botao(QLineEdit* Caixa, QStyle::StandardPixmap Figura, const char* Dica) {
  QAction* botao = Caixa->addAction(Caixa->style()->standardIcon(Figura), QLineEdit::TrailingPosition);
  botao->setToolTip(Q(Dica));
  return botao;
}

}  // namespace

// Dereferences TrayIcon and the configuration boxes, so those widgets must already exist when this
// runs.
void TMainForm::Cria_Menu_Bandeja() {
  PopupMenu = new QMenu(this);
  PopupMenu->setToolTipsVisible(true);
  mnuAlterarPortadoServidor = Novo_Item(PopupMenu, "&Configurações ...", "Configurações do programa");
  mnuVisivel = Novo_Item(PopupMenu, "&Visível", "Tornar o programa visível");
  mnuSiteBremfold = Novo_Item(PopupMenu, "Site do &Bremfold", nullptr);
  mnuSobre = Novo_Item(PopupMenu, "So&bre...", "Mostrar dados do programa");
  mnuSair = Novo_Item(PopupMenu, "&Sair", "Encerrar o programa");
  TrayIcon->setContextMenu(PopupMenu);

  // Every handler runs through Executa_Protegido, so an exception goes to
  // ApplicationEventsException instead of leaving Qt's signal dispatch.
  const auto liga = [this](QAction* Item, void (TMainForm::*Handler)()) {
    connect(Item, &QAction::triggered, this,
            [this, Handler] { Executa_Protegido([this, Handler] { (this->*Handler)(); }); });
  };
  liga(mnuAlterarPortadoServidor, &TMainForm::mnuAlterarPortadoServidorClick);
  liga(mnuVisivel, &TMainForm::mnuVisivelClick);
  liga(mnuSiteBremfold, &TMainForm::mnuSiteBremfoldClick);
  liga(mnuSobre, &TMainForm::mnuSobreClick);
  liga(mnuSair, &TMainForm::mnuSairClick);
  // Only a double click shows the window; other activations are left to the context menu.
  connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Motivo) {
    if (Motivo == QSystemTrayIcon::DoubleClick) Executa_Protegido([this] { mnuVisivelClick(); });
  });
  connect(TrayIcon, &QSystemTrayIcon::messageClicked, this,
          [this] { Executa_Protegido([this] { mnuVisivelClick(); }); });

  Impressora_Etiquetas_UniMov_Button = Novo_Botao(
      Impressora_Etiquetas_UniMov_Edit, QStyle::SP_FileDialogContentsView, "Seleciona a impressora");
  Impressora_Etiquetas_Caixas_Button = Novo_Botao(
      Impressora_Etiquetas_Caixas_Edit, QStyle::SP_FileDialogContentsView, "Seleciona a impressora");
  Impressora_Etiquetas_PCP_Button =
      Novo_Botao(Impressora_Etiquetas_PCP_Edit, QStyle::SP_FileDialogContentsView, "Seleciona a impressora");
  Balanca_PCP_Buttons[0] =
      Novo_Botao(Balanca_PCP_Edit, QStyle::SP_FileDialogContentsView, "Selecionar balança");
  Balanca_PCP_Buttons[1] = Novo_Botao(Balanca_PCP_Edit, QStyle::SP_DialogDiscardButton, "Retirar a balança");
  liga(Impressora_Etiquetas_UniMov_Button, &TMainForm::Impressora_Etiquetas_UniMov_EditPropertiesButtonClick);
  liga(Impressora_Etiquetas_Caixas_Button, &TMainForm::Impressora_Etiquetas_Caixas_EditPropertiesButtonClick);
  liga(Impressora_Etiquetas_PCP_Button, &TMainForm::Impressora_Etiquetas_PCP_EditPropertiesButtonClick);
  // The scale buttons share one handler that takes the index: 0 chooses a scale, 1 removes it.
  for (int i = 0; i < 2; ++i)
    connect(Balanca_PCP_Buttons[i], &QAction::triggered, this,
            [this, i] { Executa_Protegido([this, i] { Balanca_PCP_EditPropertiesButtonClick(i); }); });
  Pasta_Arquivos_Locais_Button =
      Novo_Botao(Pasta_Arquivos_Locais_Edit, QStyle::SP_DirOpenIcon, "Seleciona a pasta");
  liga(Pasta_Arquivos_Locais_Button, &TMainForm::Pasta_Arquivos_Locais_EditButtonClick);
  // Each change of the tick shows or hides the backup tab at once.
  connect(Backup_Automatico_Edit, &QCheckBox::toggled, this,
          [this] { Backup_Automatico_EditPropertiesChange(); });
  // Set last, so a picker assigned after this call replaces Qt's dialog.
  Seletor_Impressora = Dialogo_Impressao;
}

// The injected answer wins; an empty function falls back to Qt's own check.
bool TMainForm::Tem_Area_Notificacao() const {
  return FAmbiente.Tem_Area_Notificacao ? FAmbiente.Tem_Area_Notificacao()
                                        : QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainForm::mnuVisivelClick() {
  show();
  // show() alone leaves a minimised window minimised; clearing only the minimised bit keeps the
  // other state bits, such as maximised.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
}

void TMainForm::mnuAlterarPortadoServidorClick() {
  TfrmMntPorta dialogo;
  auto& tarefas = FConfiguracao.Tarefas;
  // The dialog opens on the hour currently configured.
  dialogo.edtHorario->setValue(tarefas.Hora_Execucao);
  // Its own queries: the shared parameters query is closed and reopened by the replication pass
  // while this dialog waits, which would lose the change.
  {
    db::Query parametros(*FDb_Local);
    parametros.setSQL("SELECT Replicacao_Ativa FROM sis_Parametros LIMIT 1");
    parametros.open();
    // With no parameters row the switch starts unticked.
    dialogo.edtReplicarLojas->setChecked(!parametros.isEmpty() &&
                                         parametros.fieldByName("Replicacao_Ativa").asBoolean());
  }
  // Cancelling changes neither the configuration file nor the database.
  if (dialogo.exec() != QDialog::Accepted) return;
  const int hora = dialogo.edtHorario->value();
  const bool replicar = dialogo.edtReplicarLojas->isChecked();
  const QString pergunta = QString::fromUtf8(
                               "Confirma a alteração das configurações?\n\nHorário das ações diárias: %1 h\n"
                               "Replicar lojas: %2\n\nA replicação muda no próximo início do programa.")
                               .arg(hora)
                               .arg(replicar ? Q("Sim") : Q("Não"));
  if (AppMessageBox(this, pergunta, Q("Confirmação"), exHint::MB_YESNO | exHint::IconeAtencao) !=
      exHint::IDYES)
    return;
  tarefas.Hora_Execucao = static_cast<std::uint16_t>(hora);
  // Keeps the last run's date and replaces its time: a last run at 02:00 with hour 5 becomes 05:00
  // of that same day, which moves the next due time accordingly.
  const core::DateTime antes = tarefas.Data_Ultima_Execucao;
  tarefas.Data_Ultima_Execucao =
      core::DateTime::fromDateTime(antes.year(), antes.month(), antes.day(), hora, 0, 0);
  // The schedule reaches the configuration file before the replication switch is written to the
  // database.
  FConfiguracao.Grava_Agenda();
  // A separate query for the write, for the same reason the read above uses its own.
  db::Query grava(*FDb_Local);
  grava.setSQL("UPDATE sis_Parametros SET Replicacao_Ativa = :Replicacao_Ativa LIMIT 1");
  grava.paramByName("Replicacao_Ativa").setAsBoolean(replicar);
  grava.execSQL();
  // Rewrites status panel 1 as the local IPv4 address and the database name.
  StatusBar_Panels[1]->setText(QString::fromStdString(LocalIPv4() + "/" + FDb_Local->settings().database));
}

void TMainForm::mnuSiteBremfoldClick() { Abre_Site_Fabricante(FConfiguracao.Update.Site_Fornecedor); }

void TMainForm::mnuSobreClick() {
  TfrmSobre sobre(FConfiguracao.Update.Site_Fornecedor);
  sobre.exec();
}

// close() raises closeEvent, which runs the close request with its exit authorisation, so the exit
// can still be refused there.
void TMainForm::mnuSairClick() { close(); }

void TMainForm::Escolhe_Impressora(QLineEdit* Caixa, std::string& Impressora) {
  const std::optional<std::string> escolhida =
      Seletor_Impressora ? Seletor_Impressora(this, Caixa->text().toStdString()) : std::nullopt;
  if (!escolhida) return;
  Caixa->setText(QString::fromStdString(*escolhida));
  // The program-wide name is written under Trava_Configuracoes; the file gets it only when
  // "Gravar" runs.
  std::lock_guard trava(Trava_Configuracoes);
  Impressora = *escolhida;
}

void TMainForm::Impressora_Etiquetas_UniMov_EditPropertiesButtonClick() {
  Escolhe_Impressora(Impressora_Etiquetas_UniMov_Edit, Impressora_Etiquetas_UniMov);
}

void TMainForm::Impressora_Etiquetas_Caixas_EditPropertiesButtonClick() {
  Escolhe_Impressora(Impressora_Etiquetas_Caixas_Edit, Impressora_Etiquetas_Caixas);
}

void TMainForm::Impressora_Etiquetas_PCP_EditPropertiesButtonClick() {
  Escolhe_Impressora(Impressora_Etiquetas_PCP_Edit, Impressora_Etiquetas_PCP);
}

void TMainForm::Balanca_PCP_EditPropertiesButtonClick(int AButtonIndex) {
  if (AButtonIndex == 0) {
    // The lookup starts from the current scale and description and writes the chosen ones back
    // into these locals.
    std::int64_t id = fId_Balanca_PCP;
    std::string descricao = Balanca_PCP_Edit->text().toStdString();
    // A cancelled lookup returns before the box or the configured scale changes.
    if (!Procura_Balanca(*this, id, descricao)) return;
    Balanca_PCP_Edit->setText(QString::fromStdString(descricao));
    // Creates the scale module when absent and connects the chosen scale.
    Seleciona_Balanca(id);
  } else if (AButtonIndex == 1) {
    Remove_Balanca();
  }
}

void TMainForm::Backup_Automatico_EditPropertiesChange() {
  // The tab is hidden, not removed, so ticking the switch again brings it back in its place.
  PageControl->setTabVisible(PageControl->indexOf(Backup_Tab), Backup_Automatico_Edit->isChecked());
}

void TMainForm::Pasta_Arquivos_Locais_EditButtonClick() {
  QFileDialog dialogo(this, Q("Pasta local para onde copiar os arquivos do Backup"));
  dialogo.setFileMode(QFileDialog::Directory);
  dialogo.setOption(QFileDialog::ShowDirsOnly);
  const QString atual = Pasta_Arquivos_Locais_Edit->text().trimmed();
  // Starts at the folder the box names when it exists, otherwise at the file system's root.
  dialogo.setDirectory(!atual.isEmpty() && QDir(atual).exists() ? atual : QDir::rootPath());
  // A cancel or an empty selection leaves the box as it was.
  if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty()) return;
  // Stored as an absolute path with the platform's native separators.
  Pasta_Arquivos_Locais_Edit->setText(
      QDir::toNativeSeparators(QDir(dialogo.selectedFiles().constFirst()).absolutePath()));
}
