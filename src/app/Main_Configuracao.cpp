// The configuration file and the configuration tab: loading at start-up, the saved placement kept
// on a screen, the controls as the live settings, "Gravar".

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStringList>
#include <QWindow>
#include <algorithm>
#include <mutex>

#include "app/Main.h"
#include "platform/ini/IniFile.h"
#include "platform/loop/Clock.h"
#include "util/Globais.h"

namespace {

QString Q(const std::string& Texto) { return QString::fromStdString(Texto); }
std::string S(const QString& Texto) { return Texto.toStdString(); }

std::vector<std::string> Linhas(const QPlainTextEdit* Caixa) {
  std::vector<std::string> linhas;
  const QString texto = Caixa->toPlainText();
  if (texto.isEmpty()) return linhas;
  for (const QString& linha : texto.split(QLatin1Char('\n'))) linhas.push_back(S(linha));
  return linhas;
}

void Preenche_Linhas(QPlainTextEdit* Caixa, const std::vector<std::string>& Linhas) {
  QStringList lista;
  for (const std::string& linha : Linhas) lista << Q(linha);
  Caixa->setPlainText(lista.join(QLatin1Char('\n')));
}

bool Em_Branco(const std::string& Texto) { return QString::fromStdString(Texto).trimmed().isEmpty(); }

// With notifications on, the keys of section Email that they need and that are missing.
std::vector<std::string> Faltando_Email(const TConfiguracao::TEmail& Email) {
  std::vector<std::string> faltando;
  if (!Email.Ativar_Email) return faltando;
  const std::pair<bool, const char*> campos[] = {{Em_Branco(Linhas_Para_Emails(Email.Emails)), "Emails"},
                                                 {Em_Branco(Email.SMTP), "SMTP"},
                                                 {Email.Porta_SMTP < 1, "Porta_SMTP"},
                                                 {Em_Branco(Email.Conta_SMTP), "Conta_SMTP"},
                                                 {Em_Branco(Email.Senha_SMTP), "Senha_SMTP"}};
  for (const auto& [falta, chave] : campos)
    if (falta) faltando.push_back(chave);
  return faltando;
}

bool Falta_Campo_Email(const TConfiguracao::TEmail& Email) { return !Faltando_Email(Email).empty(); }

}  // namespace

TJanela_Padrao TMainForm::Janela_Padrao() const {
  TJanela_Padrao padrao;
  padrao.Largura = 961;
  padrao.Altura = 516;
  if (const QScreen* tela = QGuiApplication::primaryScreen()) {
    padrao.Largura_Tela = tela->geometry().width();
    padrao.Altura_Tela = tela->geometry().height();
  }
  return padrao;
}

bool TMainForm::Carrega_Configuracao() {
  const core::DateTime agora = FRelogio.now();
  try {
    for (const std::string& aviso : FConfiguracao.Le(agora, Janela_Padrao()))
      Display(aviso, core::LogPriority::warning);
  } catch (const ini::IniError& erro) {
    // A file that exists but cannot be read (its owner or rights): no setting would be the
    // administrator's, so nothing starts.
    Display(erro.what(), core::LogPriority::err);
    Mostra_Mensagem(erro.what());
    return false;
  }
  // Without a screen a start that will stop at the e-mail check ends there at once, and it leaves
  // the file as the administrator wrote it.
  if (!(FAmbiente.Sem_Tela && Falta_Campo_Email(FConfiguracao.Email)))
    for (const std::string& aviso : FConfiguracao.Completa(agora)) Display(aviso, core::LogPriority::warning);
  const auto& janela = FConfiguracao.WindowTcpSrv;
  resize(janela.Width, janela.Height);
  move(janela.Left, janela.Top);
  Carrega_Controles();
  {
    std::lock_guard trava(Trava_Configuracoes);
    Impressora_Etiquetas_UniMov = S(Impressora_Etiquetas_UniMov_Edit->text());
    Impressora_Etiquetas_Caixas = S(Impressora_Etiquetas_Caixas_Edit->text());
    Impressora_Etiquetas_PCP = S(Impressora_Etiquetas_PCP_Edit->text());
  }
  fId_Balanca_PCP = FConfiguracao.REST.Id_Balanca_PCP;
  Ultimo_Tessovarin = FConfiguracao.Update.Ultimo_Arquivo;
  return true;
}

void TMainForm::showEvent(QShowEvent* Evento) {
  QMainWindow::showEvent(Evento);
  if (Evento->spontaneous()) return;  // the window system's own, after a restore
  const QWindow* janela = windowHandle();
  FConfere_Moldura = janela && janela->frameMargins().isNull();
  Coloca_Na_Tela();
}

void TMainForm::moveEvent(QMoveEvent* Evento) {
  QMainWindow::moveEvent(Evento);
  const QWindow* janela = windowHandle();
  if (!FConfere_Moldura || !isVisible() || !janela || janela->frameMargins().isNull()) return;
  FConfere_Moldura = false;
  Coloca_Na_Tela();
}

QRect TMainForm::Moldura() const {
  // After a move made before the window was framed the widget may still take its inner area for
  // its frame; the window system then knows the frame. A move made while hidden reaches the window
  // system only when shown: the widget knows it first.
  const QWindow* janela = windowHandle();
  if (janela && frameGeometry() == geometry() && !janela->frameMargins().isNull())
    return janela->frameGeometry();
  return frameGeometry();
}

void TMainForm::Coloca_Na_Tela() {
  const QRect janela = Moldura();
  const QList<QScreen*> telas = QGuiApplication::screens();
  if (std::any_of(telas.begin(), telas.end(),
                  [&](const QScreen* t) { return t->availableGeometry().contains(janela); }))
    return;
  const QScreen* tela = QGuiApplication::screenAt(janela.center());
  if (!tela) tela = QGuiApplication::primaryScreen();
  if (!tela) return;
  const QRect area = tela->availableGeometry();
  const QPoint ponto(std::max(area.left(), std::min(janela.left(), area.right() + 1 - janela.width())),
                     std::max(area.top(), std::min(janela.top(), area.bottom() + 1 - janela.height())));
  // The frame goes there, as the placement is read and saved. Before the window was framed a plain
  // move() would put the inner area there, and the window system would set the frame around it.
  QWindow* moldura = windowHandle();
  if (moldura && moldura->frameMargins().isNull())
    moldura->setFramePosition(ponto);
  else
    move(ponto);
}

// Everything but the recipients box, which start-up fills after showing the icon.
void TMainForm::Carrega_Controles() {
  const auto& email = FConfiguracao.Email;
  chkAtivarEmail->setChecked(email.Ativar_Email);
  SMTP_Edit->setText(Q(email.SMTP));
  Porta_SMTP_Edit->setValue(email.Porta_SMTP);
  Conta_Smtp_Edit->setText(Q(email.Conta_SMTP));
  Senha_Smtp_Edit->setText(Q(email.Senha_SMTP));
  SSL_Edit->setChecked(email.SSL);
  TLS_Edit->setChecked(email.TLS);

  const auto& rest = FConfiguracao.REST;
  Tem_Servidor_REST_Edit->setChecked(rest.Usar_Servidor_REST);
  Porta_Servidor_REST_Edit->setValue(rest.Porta_Servidor);
  Impressora_Etiquetas_UniMov_Edit->setText(Q(rest.Impressora_Etiquetas_UniMov));
  Impressora_Etiquetas_Caixas_Edit->setText(Q(rest.Impressora_Etiquetas_Caixas));
  Impressora_Etiquetas_PCP_Edit->setText(Q(rest.Impressora_Etiquetas_PCP));
  Usuario_REST_Edit->setText(Q(rest.Usuario_REST));
  Senha_REST_Edit->setText(Q(rest.Senha_REST));

  const auto& tarefas = FConfiguracao.Tarefas;
  Avisos_Vencimentos_Edit->setChecked(tarefas.Avisos_Vencimentos);
  Exportacoes_Automaticas_Edit->setChecked(tarefas.Exportacoes_Automaticas);
  Backup_Automatico_Edit->setChecked(tarefas.Backup_Automatico);
  Ativar_Cresce_Vendas_Edit->setChecked(tarefas.Ativar_Cresce_Vendas);

  Pasta_Arquivos_Locais_Edit->setText(Q(FConfiguracao.Backup.Path));
  Backup_Usar_Data_Edit->setChecked(FConfiguracao.Backup.Usar_Data_Nome_Arquivo);
}

TConfiguracao::TEmail TMainForm::Email_Controles() const {
  TConfiguracao::TEmail email;
  email.Ativar_Email = chkAtivarEmail->isChecked();
  email.Emails = Linhas(edtContasEmail);
  email.SMTP = S(SMTP_Edit->text());
  email.Porta_SMTP = Porta_SMTP_Edit->value();
  email.Conta_SMTP = S(Conta_Smtp_Edit->text());
  email.Senha_SMTP = S(Senha_Smtp_Edit->text());
  email.SSL = SSL_Edit->isChecked();
  email.TLS = TLS_Edit->isChecked();
  return email;
}

void TMainForm::Le_Controles(TConfiguracao& Config) const {
  Config.Email = Email_Controles();
  auto& rest = Config.REST;
  rest.Usar_Servidor_REST = Tem_Servidor_REST_Edit->isChecked();
  rest.Porta_Servidor = Porta_Servidor_REST_Edit->value();
  rest.Impressora_Etiquetas_UniMov = S(Impressora_Etiquetas_UniMov_Edit->text());
  rest.Impressora_Etiquetas_Caixas = S(Impressora_Etiquetas_Caixas_Edit->text());
  rest.Impressora_Etiquetas_PCP = S(Impressora_Etiquetas_PCP_Edit->text());
  rest.Usuario_REST = S(Usuario_REST_Edit->text());
  rest.Id_Balanca_PCP = fId_Balanca_PCP;
  rest.Senha_REST = S(Senha_REST_Edit->text());
  Le_Chaves_Tarefas(Config.Tarefas);
  Config.Backup.Path = S(Pasta_Arquivos_Locais_Edit->text());
  Config.Backup.Usar_Data_Nome_Arquivo = Backup_Usar_Data_Edit->isChecked();
}

void TMainForm::Le_Chaves_Tarefas(TConfiguracao::TTarefas& Tarefas) const {
  Tarefas.Avisos_Vencimentos = Avisos_Vencimentos_Edit->isChecked();
  Tarefas.Exportacoes_Automaticas = Exportacoes_Automaticas_Edit->isChecked();
  Tarefas.Backup_Automatico = Backup_Automatico_Edit->isChecked();
  Tarefas.Ativar_Cresce_Vendas = Ativar_Cresce_Vendas_Edit->isChecked();
}

void TMainForm::Gravar_Configuracao() {
  Le_Controles(FConfiguracao);
  FConfiguracao.Grava();
}

std::vector<std::string> TMainForm::Chaves_Email_Faltando() const {
  return Faltando_Email(Email_Controles());
}

void TMainForm::Preenche_Destinatarios() { Preenche_Linhas(edtContasEmail, FConfiguracao.Email.Emails); }
