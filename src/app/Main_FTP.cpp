// The main window's FTP client and the two jobs that use it: the backup step of the daily run
// and the self-update of ttMeuIp, wired to the window's controls and configuration.

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include "app/Main.h"
#include "app/jobs/ftp/Cliente_FTP.h"
#include "app/jobs/ftp/Main_Atualizacao.h"
#include "app/jobs/ftp/Main_Backup.h"

// Builds one FTP client and hands it to both the backup job and the update job, so it must be
// created before either of them. Each job gets its settings through callbacks that reach back into
// the window, so they see the current state at each call rather than a copy taken here.
void TMainForm::Cria_Tarefas_FTP() {
  FFtpClient = std::make_unique<TCliente_FTP>(Papeis());

  TBackup_Ajustes backup;
  // Reads the local folder and the date switch from the Backup tab at each call, not from
  // FConfiguracao, so a folder typed but not yet saved with "Gravar" is already used.
  backup.Backup = [this] {
    TConfiguracao::TBackup b;
    b.Path = Pasta_Arquivos_Locais_Edit->text().toStdString();
    b.Usar_Data_Nome_Arquivo = Backup_Usar_Data_Edit->isChecked();
    return b;
  };
  // Fills the same read-only server boxes that Le_Parametros fills from the parameters row.
  backup.Mostra_Parametros = [this](const TParametros_Backup& p) {
    Usuario_Backup_Edit->setText(QString::fromStdString(p.Usuario));
    Senha_Backup_Edit->setText(QString::fromStdString(p.Senha));
    Pasta_Backup_Edit->setText(QString::fromStdString(p.Pasta_Servidor));
    Arquivos_Backup_Edit->setPlainText(QString::fromStdString(p.Arquivos));
  };
  FBackup = std::make_unique<TBackup>(Papeis(), *FFtpClient, backup);

  TAtualizacao_Ajustes atualizacao;
  atualizacao.Arquivo_Executavel = FAmbiente.Arquivo_Executavel;
  atualizacao.Versao_Tessovarin = Versao_Tessovarin;
  atualizacao.Nome_Cliente = [this] { return Nome_Cliente; };
  // Reloads the FTP account from the configuration file at each call and logs its warnings before
  // returning the Update section.
  atualizacao.Update = [this] {
    for (const std::string& aviso : FConfiguracao.Carrega_Conta_FTP())
      Display(aviso, core::LogPriority::warning);
    return FConfiguracao.Update;
  };
  atualizacao.Grava_Ultimo_Arquivo = [this](const std::string& Arquivo) {
    FConfiguracao.Update.Ultimo_Arquivo = Arquivo;
    FConfiguracao.Grava_Ultimo_Arquivo();
  };
  // With Bloqueia set, "Sair" and the configuration tab are disabled; an empty title only changes
  // those two, while a non-empty one also brings up the Logs tab and a tray balloon if the icon is
  // shown.
  atualizacao.Sinaliza = [this](bool Bloqueia, const std::string& Titulo, const std::string& Texto) {
    if (!Titulo.empty()) PageControl->setCurrentWidget(Logs_Tab);
    Sair_Button->setEnabled(!Bloqueia);
    Configuracoes_Tab->setEnabled(!Bloqueia);
    if (!Titulo.empty() && TrayIcon->isVisible())
      TrayIcon->showMessage(QString::fromStdString(Titulo), QString::fromStdString(Texto));
  };
  // Reads FAtualizacao, which is only assigned below, so this may run only once the update job
  // exists.
  atualizacao.Encerra = [this] {
    Reiniciar_Sistema = true;
    Ultimo_Tessovarin = FAtualizacao->Ultimo_Tessovarin;
    Fecha_Por_Sinal();
  };
  FAtualizacao = std::make_unique<TAtualizacao>(Papeis(), FAgenda, *FFtpClient, atualizacao);
}
