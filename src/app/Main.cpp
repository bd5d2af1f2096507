// The main window's lifecycle: creation (FormCreate), the deferred start, the timers, the close
// request and the orderly shut-down (FormDestroy).

#include "app/Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <filesystem>

#include "app/Autorizacao_Saida.h"
#include "app/Fila_Log.h"
#include "app/jobs/Linhas_Locais.h"
#include "app/jobs/acoes_diarias/Main_Acoes_Diarias.h"
#include "app/jobs/ftp/Cliente_FTP.h"
#include "app/jobs/ftp/Main_Atualizacao.h"
#include "app/jobs/ftp/Main_Backup.h"
#include "app/jobs/replicacao/Main_Loja_Virtual.h"
#include "app/jobs/replicacao/Main_Replicacao.h"
#include "app/jobs/replicacao/Marcas_Envio.h"
#include "platform/core/StopRequest.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/ServiceManager.h"
#include "platform/rest/ServicePooler.h"
#include "service/Balanca_DM.h"
#include "service/Modulo_Impressao.h"
#include "util/Formatos.h"
#include "util/Globais.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Sistema.h"
#include "util/exAPI.h"

bool Tem_eCommerce = false;
bool Tem_eCommerce_Magento = false;
TMainForm* MainForm = nullptr;

namespace {

std::string Arquivo_Ini_De(const std::string& Executavel) {
  return std::filesystem::path(Executavel).replace_extension(".ini").string();
}

}  // namespace

TMainForm::TMainForm(TMainForm_Ambiente Ambiente)
    : FLoop(Ambiente.Loop),
      FRelogio(Ambiente.Relogio),
      FAmbiente(std::move(Ambiente)),
      FIniFileName(Arquivo_Ini_De(FAmbiente.Arquivo_Executavel)),
      FConfiguracao(FIniFileName),
      FDb_Local(std::make_unique<db::Connection>()),
      FSituacao_Banco_Local(
          [this](const std::string& Linha, core::LogPriority Prioridade) { Display(Linha, Prioridade); },
          [this](const std::string& Texto) { Informa_Situacao(Texto); }) {
  MainForm = this;
  setAttribute(Qt::WA_QuitOnClose, false);
  Cria_Componentes();
  Cria_Timers();
  Cria_Servidor_REST();

  FDb_Local->setPooling(true);
  FLinhas = std::make_unique<TLinhas_Locais>(*FDb_Local);
  // The connection reports a loss before its error reaches whoever made the call; when that caller
  // does not handle it (through the exception handler or Trata_Conexao_Perdida), the next turn of
  // the loop does.
  std::weak_ptr<int> vida = FVida;
  FDb_Local->setOnServerReach([this](const db::DbError* Inacessivel) { Informa_Banco_Local(Inacessivel); });
  FDb_Local->setOnConnectionLost([this, vida] {
    FPerda_Pendente = true;
    FLoop.post([this, vida] {
      if (!vida.expired() && FPerda_Pendente) Db_LocalConnectionLost();
    });
  });

  // The e-mail's only line is its failure.
  FEmail = std::make_unique<TEmail_Notificacao>(
      [this](const std::string& Linha) { Display(Linha, core::LogPriority::err); }, FRelogio,
      GetFileVersionText(), FAmbiente.Opcoes_Email);
  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
  if (MainForm == this) MainForm = nullptr;
}

std::unique_ptr<loop::Timer> TMainForm::Novo_Timer(int Intervalo, bool Um_Disparo,
                                                   void (TMainForm::*Handler)()) {
  auto timer = FLoop.createTimer();
  timer->setInterval(Intervalo);
  timer->setSingleShot(Um_Disparo);
  timer->setHandler([this, Handler] { Executa_Protegido([this, Handler] { (this->*Handler)(); }); });
  return timer;
}

void TMainForm::Cria_Timers() {
  ttTimer = Novo_Timer(60000, false, &TMainForm::ttTimerTimer);
  ttSincronismo = Novo_Timer(10000, false, &TMainForm::ttSincronismoTimer);
  ttAcoesDiarias = Novo_Timer(20000, false, &TMainForm::ttAcoesDiariasTimer);
  ttAtualiza_Saldo_Loja_Virtual = Novo_Timer(3600000, false, &TMainForm::ttAtualiza_Saldo_Loja_VirtualTimer);
  ttMeuIp = Novo_Timer(600000, false, &TMainForm::ttMeuIpTimer);
  ttReconectarDb = Novo_Timer(10000, true, &TMainForm::ttReconectarDbTimer);
  ttMostra_Mensagem = Novo_Timer(200, true, &TMainForm::ttMostra_MensagemTimer);
  ttReconectar_Balanca_Timer = Novo_Timer(20000, true, &TMainForm::ttReconectar_Balanca_TimerTimer);
}

void TMainForm::FormCreate() {
  Prepara_Janela();
  Cria_Tarefas();

  if (!FInitialized) {
    FInitialized = true;
    if (!Carrega_Configuracao()) {
      FTerminar = true;
      return;
    }
  }

  if (Tem_Area_Notificacao()) TrayIcon->show();

  Preenche_Destinatarios();

  if (const std::vector<std::string> faltando = Chaves_Email_Faltando(); !faltando.empty()) {
    const std::string texto =
        "Erro: A configuração para o envio de emails de notificações está faltando campos!";
    std::string chaves;
    for (const std::string& chave : faltando) chaves += (chaves.empty() ? "" : ", ") + chave;
    const std::string falta = "Chaves faltando na seção [Email] do arquivo de configuração: " + chaves;
    Display("* * *  " + texto, core::LogPriority::err);
    Display(falta, core::LogPriority::err);
    if (FAmbiente.Sem_Tela) {
      // Nobody can complete the settings tab without a screen: the program ends at once with a
      // status the service manager does not restart on, showing the reason until the
      // administrator completes the file.
      Informa_Situacao(texto);
      FCodigo_Terminar = Saida_Configuracao_Incompleta;
      FTerminar = true;
      return;
    }
    Mostra_Mensagem(texto + "\n\n" + falta);
    // Closing still takes an administrator's password: the exit dialog reaches the database of
    // section Conexao, which is connected only when it asks.
    Executa_Protegido([this] { Prepara_Db_Local(); });
    FParado_Verificacao_Email = true;
    return;
  }

  if (!Conecta_Banco_Local()) {
    // A stop during the connect: the program ends as a stop ends it, with nothing to show.
    if (core::stopRequested()) {
      FCodigo_Terminar = 0;
      FTerminar = true;
      return;
    }
    Mostra_Mensagem("Erro conectando a base de dados local:\n\n" + UtilLastError +
                    "\n\nTecle  <Enter> para fechar o programa.");
    FTerminar = true;
    return;
  }

  Habilita_Controles_REST();
  if (Tem_Servidor_REST_Edit->isChecked() || fId_Balanca_PCP > 0) Cria_Modulo_Impressao();
  Executa_Protegido([this] { Cria_Balanca_Inicio(); });

  std::weak_ptr<int> vida_servico = FVida;
  FLoop.post([this, vida_servico] {
    if (!vida_servico.expired()) Executa_Protegido([this] { Inicia_Servico(); });
  });
}

void TMainForm::Prepara_Janela() {
  Versao_Tessovarin = GetBuildNumber();
  Versao_Sistema = SystemVersionText();
  Arquivo_Tessovarin = FAmbiente.Arquivo_Executavel;

  const QString titulo = QString::fromUtf8("Servidor de Tarefas Automáticas do Bremfold - V.") +
                         QString::fromStdString(Versao_Sistema);
  setWindowTitle(titulo);
  TrayIcon->setToolTip(titulo);

  {
    std::lock_guard trava(LogLock);
    fTexto_Mensagem.clear();
    fRelatar_Por_Email = false;
  }
  FAgenda = TAgenda_Tarefas{};
  Nome_Cliente.clear();
  fId_Balanca_PCP = 0;
  Reiniciar_Sistema = false;
  fExecutando_Busca_Avisos = false;
  fExecutando_Busca_Exportacoes = false;
  PageControl->setCurrentWidget(Logs_Tab);
  PageControl->setTabVisible(PageControl->indexOf(Tab_HTML), false);
  PageControl->setTabVisible(PageControl->indexOf(Backup_Tab), false);

  std::weak_ptr<int> vida = FVida;
  FLogList = std::make_unique<TLog_Pendente>(FRelogio, [this, vida] {
    FLoop.post([this, vida] {
      if (!vida.expired()) Descarrega_Log();
    });
  });
  const core::DateTime hoje = FRelogio.now();
  // A date box is never empty: the due date to try starts at today as well.
  for (QDateEdit* data : {Data_Atual_Edit, Vencimento_Original_Edit})
    data->setDate(QDate(hoje.year(), hoje.month(), hoje.day()));
}

void TMainForm::Cria_Tarefas() {
  if (!FMarcas_Envio)
    FMarcas_Envio =
        std::make_unique<TMarcas_Envio>(std::filesystem::path(FIniFileName).parent_path().string());
  FReplicacao = std::make_unique<TReplicacao>(Papeis());
  FReplicacao->Compartilha_Marcas_Envio(FMarcas_Envio.get());
  FLoja_Virtual = std::make_unique<TLoja_Virtual>(
      Papeis(), *this, FAgenda,
      TLoja_Virtual_Ajustes{[this] { return FConfiguracao.Tarefas.Ultima_Atualizacao_Saldo; },
                            [this](const core::DateTime& Inicio) {
                              FConfiguracao.Tarefas.Ultima_Atualizacao_Saldo = Inicio;
                              FConfiguracao.Grava_Ultima_Atualizacao_Saldo();
                            },
                            {},
                            {}});
  FReplicacao->Define_Loja_Virtual(FLoja_Virtual.get());
  Cria_Tarefas_FTP();
  // The daily actions read the task switches from the tab, so a change applies before "Gravar".
  FAcoes_Diarias = std::make_unique<TAcoes_Diarias>(
      Papeis(), *this, FAgenda,
      TAcoes_Diarias_Ajustes{[this] {
                               TConfiguracao::TTarefas tarefas = FConfiguracao.Tarefas;
                               Le_Chaves_Tarefas(tarefas);
                               return tarefas;
                             },
                             [this](const core::DateTime& Proxima) {
                               FConfiguracao.Tarefas.Data_Ultima_Execucao = Proxima;
                               FConfiguracao.Grava_Data_Ultima_Execucao();
                             },
                             [this](const db::DataSet& Parametros) { FBackup->Realiza_Backup(&Parametros); },
                             [this] { return FFtpClient->Em_Uso(); }},
      std::filesystem::path(FAmbiente.Arquivo_Executavel).parent_path().string());
}

void TMainForm::Habilita_Controles_REST() {
  const bool rest = Tem_Servidor_REST_Edit->isChecked();
  for (QWidget* controle : std::initializer_list<QWidget*>{
           Porta_Servidor_REST_Edit, Impressora_Etiquetas_UniMov_Edit, Impressora_Etiquetas_Caixas_Edit,
           Impressora_Etiquetas_PCP_Edit, Usuario_REST_Edit, Senha_REST_Edit, Start_Stop_RW_Button})
    controle->setEnabled(rest);
}

void TMainForm::Inicia_Servico() {
  if (FServico_Iniciado) return;
  FServico_Iniciado = true;
  StatusBar_Panels[0]->setText(QString::fromStdString(FormatDateTime("dd/mm hh:nn", FRelogio.now())));
  StatusBar_Panels[1]->setText(QString::fromStdString(LocalIPv4() + "/" + FDb_Local->settings().database));
  StatusBar_Panels[3]->setText(QStringLiteral("Servidor Ativo"));
  Display("Idle");
  Informa_Situacao("Servidor Ativo");
  loop::notifyReady();
  FSituacao_Banco_Local.Ativa();

  ttTimer->setEnabled(true);
  // The icon is the way back to a hidden window; a desktop without a notification area has none.
  if (FAmbiente.Sem_Tela || Tem_Area_Notificacao())
    hide();
  else
    Display(
        "Área de trabalho sem área de notificação: a janela fica aberta, pois não há ícone por onde "
        "mostrá-la.");

  ttAcoesDiarias->setEnabled(true);
  if (Replicacao_Ativa) ttSincronismo->setEnabled(true);
  ttMeuIp->setInterval(5000);
  ttMeuIp->setEnabled(true);

  if (Tem_eCommerce || Tem_eCommerce_Magento) {
    ttAtualiza_Saldo_Loja_Virtual->setEnabled(false);
    ttAtualiza_Saldo_Loja_Virtual->setInterval(10000);
    ttAtualiza_Saldo_Loja_Virtual->setEnabled(true);
  }

  if (Tem_Servidor_REST_Edit->isChecked())
    Inicia_Servidor_REST();
  else
    Display("Servidor REST desligado (para ligá-lo: [REST] Usar_Servidor_REST=1 no arquivo de configuração)");
  Conecta_Balanca_Configurada();
}

void TMainForm::Processa_Mensagens() { FLoop.processEvents(); }

void TMainForm::Mostra_Mensagem(const std::string& Texto) {
  // A message box lets the window's queued events run, so the log is up to date behind it.
  Descarrega_Log();
  if (FAmbiente.Mostra_Mensagem) {
    FAmbiente.Mostra_Mensagem(Texto);
  } else if (FAmbiente.Sem_Tela) {
    // Start-up's message boxes are its errors.
    core::writeStderr(core::LogPriority::err, Texto_Saida_Erros(Texto));
  } else {
    QMessageBox::warning(nullptr, QApplication::applicationName(), QString::fromStdString(Texto));
  }
}

// ---- Timers

void TMainForm::ttTimerTimer() {
  StatusBar_Panels[0]->setText(QString::fromStdString(FormatDateTime("dd/mm hh:nn", FRelogio.now())));
}

void TMainForm::ttSincronismoTimer() {
  ttSincronismo->setEnabled(false);
  // Never throws: the flag is cleared and the timer re-armed however the pass ended.
  FReplicacao->Executa_Sincronismo(FAgenda);
  ttSincronismo->setEnabled(true);
}

void TMainForm::ttAcoesDiariasTimer() { FAcoes_Diarias->ttAcoesDiariasTimer(*ttAcoesDiarias); }

void TMainForm::ttAtualiza_Saldo_Loja_VirtualTimer() {
  // Never throws; re-arms the timer however the run ended.
  FLoja_Virtual->ttAtualiza_Saldo_Loja_VirtualTimer(*ttAtualiza_Saldo_Loja_Virtual);
}

void TMainForm::ttMeuIpTimer() {
  // Never throws; re-arms the timer unless an update was installed.
  FAtualizacao->ttMeuIpTimer(*ttMeuIp);
  Versao_Integracao_Tessovarin = FAtualizacao->Versao_Integracao_Tessovarin;
  Ultimo_Tessovarin = FAtualizacao->Ultimo_Tessovarin;
}

// ---- Closing

bool TMainForm::FormCloseQuery() {
  Executa_Protegido([this] {
    // Offscreen the "screen" is Qt's stand-in: its placement would move the window of the next run
    // that has a display.
    if (!FAmbiente.Sem_Tela) {
      auto& janela = FConfiguracao.WindowTcpSrv;
      // The frame's corner, as the next start reads it.
      const QPoint moldura = Moldura().topLeft();
      janela.Top = moldura.y();
      janela.Left = moldura.x();
      janela.Width = width();
      janela.Height = height();
    }
    // Only what changed here: a key edited in the file meanwhile stays as edited.
    Le_Controles(FConfiguracao);
    FConfiguracao.Grava_Alteracoes();
  });
  // A termination signal and the self-update end the program without asking, also when they come
  // while the dialog is open (Fecha_Por_Sinal then cancels it).
  bool pode_fechar = FFechar_Por_Sinal;
  if (!pode_fechar) pode_fechar = Autoriza_Saida(*this) || FFechar_Por_Sinal;
  Saida_Confirmada = pode_fechar;
  return pode_fechar;
}

void TMainForm::closeEvent(QCloseEvent* Evento) {
  if (!FormCloseQuery()) {
    Evento->ignore();
    return;
  }
  Evento->accept();
  // The granted exit gets the signal's bound: a transfer or pass still under way ends soon.
  core::requestStop();
  // A pass under way (this may run from its pumping) ends before its next item, so the loop's
  // end is not held by a long pass or a stalled store.
  if (FReplicacao) FReplicacao->Interrompe();
  QCoreApplication::quit();
}

void TMainForm::Fecha_Por_Sinal() {
  FFechar_Por_Sinal = true;
  // An open exit dialog ends first; its close request then grants the exit.
  Fecha_Autorizacao_Saida();
  close();
}

void TMainForm::FormDestroy() {
  const auto passo = [this](const std::function<void()>& Acao) {
    try {
      Acao();
    } catch (const std::exception& erro) {
      Acrescenta_DisplayMemo(erro.what());
      Escreve_Saida_Erros(erro.what(), core::LogPriority::err);
    }
  };
  for (auto* timer : {&ttTimer, &ttSincronismo, &ttAcoesDiarias, &ttAtualiza_Saldo_Loja_Virtual, &ttMeuIp,
                      &ttReconectarDb, &ttMostra_Mensagem, &ttReconectar_Balanca_Timer})
    (*timer)->setEnabled(false);
  // (a) the REST server stops first, before anything its events use goes; (b) the scale module.
  passo([this] {
    if (RESTServicePooler) Para_RESTServicePooler();
  });
  passo([this] { Libera_Balanca(); });
  // A label still armed is not printed.
  passo([this] { MI.reset(); });
  // The jobs hold queries on Db_Local and the target connection: they go while both still exist.
  passo([this] { FAcoes_Diarias.reset(); });
  passo([this] {
    FAtualizacao.reset();
    FBackup.reset();
    FFtpClient.reset();
  });
  passo([this] { FReplicacao.reset(); });
  passo([this] { FLoja_Virtual.reset(); });
  passo([this] {
    // Lines still pending reach the view before the list goes.
    Descarrega_Log();
    FLogList.reset();
  });
  passo([this] {
    if (Reiniciar_Sistema && !FAmbiente.Sob_Gerenciador_Servico)
      QProcess::startDetached(QString::fromStdString(Arquivo_Tessovarin), {});
  });
}
