#pragma once
// The main window `TMainForm`: the spine of the process. It loads the configuration, connects the
// local database, owns both log views, the configuration tab, the status bar, the notification
// icon, every timer of the scheduled jobs and their scheduler, and implements the jobs' roles
// (TJob_Host).
//
// The module is split by concern: Main.cpp (creation, deferred start, timers, shut-down),
// Main_Janela.cpp (the widgets), Main_Configuracao.cpp (configuration file <-> controls),
// Main_Conexao.cpp (local connection, reconnection, exception handler), Main_Log.cpp (logs and
// error e-mails). The window owns the replication pass (TReplicacao) and the daily actions
// (TAcoes_Diarias), which its timers drive.
//
// User-interface thread only, except Display, which any thread may call.

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuracao.h"
#include "app/Email_Notificacao.h"
#include "app/Main_Globais.h"
#include "app/Situacao_Banco_Local.h"
#include "app/jobs/Agenda_Tarefas.h"
#include "app/jobs/Job_Host.h"
#include "app/jobs/Linhas_Locais.h"
#include "platform/core/DateTime.h"
#include "platform/core/Journal.h"
#include "util/Servicos_Balanca.h"
#include "util/Servicos_Janela.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QSystemTrayIcon;
class QTabWidget;
class QWidget;
struct TConexao_BD;
class TAcoes_Diarias;
class TAtualizacao;
class TBackup;
class TBalancaDM;
class TCliente_FTP;
class TLog_Pendente;
class TLoja_Virtual;
class TMarcas_Envio;
class TMI;
class TPrepara_Etiqueta;
class TReplicacao;

namespace db {
class Query;
}
namespace rest {
class ServicePooler;
}
namespace loop {
class EventLoop;
class Timer;
}  // namespace loop

class TMainForm;
// The main window while it exists; null before and after.
extern TMainForm* MainForm;

// What the window needs of the world around it; the program entry passes the real ones, tests
// their own. Loop and Relogio must outlive the window.
struct TMainForm_Ambiente {
  loop::EventLoop& Loop;
  loop::Clock& Relogio;
  // Full path of the executable; the configuration file is this path with extension ".ini".
  std::string Arquivo_Executavel;
  // No screen: every general-log line is also written to standard error, and message boxes are.
  bool Sem_Tela = false;
  // Shows a start-up message box; empty = a real message box (standard error when Sem_Tela).
  std::function<void(const std::string&)> Mostra_Mensagem;
  // Time-outs and trusted authorities of the notification e-mail.
  TEmail_Opcoes Opcoes_Email;
  // Started by a service manager (systemd): after an installed update the destruction does not
  // start the new executable; the program ends with Saida_Reinicio_Servico and the manager starts it
  // as its own main process.
  bool Sob_Gerenciador_Servico = false;
  // Whether the desktop has a notification area; empty = Qt's answer. Without one the icon cannot
  // show, so start-up leaves the window shown instead of hiding it.
  std::function<bool()> Tem_Area_Notificacao;
};

// Exit status of a program that a service manager started, after an installed update: the unit
// lists it in RestartForceExitStatus= (packaging/tessovarin.service).
inline constexpr int Saida_Reinicio_Servico = 75;
// Exit status of a start without a screen that stopped at the e-mail check (EX_CONFIG): the unit
// lists it in RestartPreventExitStatus=, so it stays failed until the settings are completed.
inline constexpr int Saida_Configuracao_Incompleta = 78;
// Exit status of a start that could not read the configuration file or connect the local database.
inline constexpr int Saida_Falha_Inicio = 1;

class TMainForm : public QMainWindow, public TJob_Host, public TServicos_Janela, public TServicos_Balanca {
 public:
  // Builds the window and runs FormCreate. Afterwards exactly one of: Terminar() (the program must
  // end with Codigo_Terminar(): the configuration file exists but cannot be read, the local
  // connection failed, or without a screen start-up stopped at the e-mail check, having written
  // nothing to the configuration file), Parado_Verificacao_Email() (with a screen, start-up stopped
  // at the e-mail check), or the deferred start Inicia_Servico has been posted to the loop.
  explicit TMainForm(TMainForm_Ambiente Ambiente);
  // Runs FormDestroy.
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  bool Terminar() const { return FTerminar; }
  int Codigo_Terminar() const { return FCodigo_Terminar; }
  // The program's exit status once its loop ended with Resultado: Saida_Reinicio_Servico after an
  // installed update when a service manager started it, else Resultado.
  int Codigo_Saida(int Resultado) const {
    return Reiniciar_Sistema && FAmbiente.Sob_Gerenciador_Servico ? Saida_Reinicio_Servico : Resultado;
  }
  bool Parado_Verificacao_Email() const { return FParado_Verificacao_Email; }
  bool Servico_Iniciado() const { return FServico_Iniciado; }
  const std::string& IniFileName() const { return FIniFileName; }

  // Ends the program as a granted exit would (SIGTERM/SIGINT): the close request saves the
  // placement and the configuration, the window closes and the event loop is asked to quit.
  void Fecha_Por_Sinal();

  // ---- TJob_Host: the jobs' roles
  // Both logs: the line goes to the view and, as it is logged and from the thread that logs it, to
  // standard error when there is no screen or standard error is the journal; an err line also
  // becomes the service manager's status (the last error).
  void Display(const std::string& Msg, core::LogPriority Prioridade = core::LogPriority::info) override;
  void DisplayTarefa(const std::string& Msg, core::LogPriority Prioridade = core::LogPriority::info) override;
  void DisplayErro(const std::string& Msg) override;
  // Destinatarios: one address per line; empty = the recipients box.
  bool Envia_Email_Notificacao(const std::string& Destinatarios, const std::string& Assunto,
                               const std::string& Texto) override;
  db::Connection& Db_Local() override { return *FDb_Local; }
  bool Trata_Conexao_Perdida(const std::string& Mensagem_Erro) override;
  // TServicos_Janela: a connect of Db_Local or of a REST request to the local database.
  void Informa_Banco_Local(const db::DbError* Inacessivel) override {
    FSituacao_Banco_Local.Informa(Inacessivel);
  }
  loop::Clock& Clock() override { return FRelogio; }
  void Processa_Mensagens() override;
  TDados_Loja Dados_Loja() const override { return {fCNPJ_Loja, Tem_eCommerce, Tem_eCommerce_Magento}; }
  void Limpa_Log_Tarefas() override;
  std::vector<std::string> Linhas_Log_Tarefas() override;
  void Progresso_Faixa(int Minimo, int Maximo) override;
  void Progresso_Posicao(int Posicao) override;

  // The scheduler that keeps the replication pass, the daily actions and the hourly online-store
  // update apart; every job that takes part gets it.
  TAgenda_Tarefas& Agenda() { return FAgenda; }
  // The window's parameters row, read at every connection (Le_Parametros).
  db::Query& Parametros_Query() { return FLinhas->Parametros(); }

  // ---- TServicos_Balanca (Main_Balanca.cpp)
  bool Entrega_Mensagem_Balanca(const std::string& Texto, bool Relatar_Por_Email,
                                core::LogPriority Prioridade = core::LogPriority::info) override;
  void Arma_Mostra_Mensagem() override;
  void Arma_Reconectar_Balanca() override;

  // The production scale (Main_Balanca.cpp). Seleciona_Balanca: creates the printing module and
  // the scale module when absent, makes the id the configured scale and connects it (a failure is
  // the module's to report). Remove_Balanca: no scale configured; the module, when there is one,
  // is disconnected and freed. User-interface thread; never throw.
  void Seleciona_Balanca(std::int64_t Id_Balanca);
  void Remove_Balanca();

  // The notification e-mail with an explicit list (empty: the recipients box).
  bool Envia_Email_Notificacao(const std::vector<std::string>& Lista, const std::string& Assunto,
                               const std::string& Texto);

  // Connects Db_Local from section Conexao, publishes the settings, reads the parameters row and
  // the store row; true when all of it worked. On failure UtilLastError holds the reason and the
  // reconnect timer is armed, unless the program is stopping (a stop cuts the connect short).
  // Never throws.
  bool Conecta_Banco_Local();
  // Db_Local set up from section Conexao (disconnected first when connected), not connected; the
  // settings it got. Throws what reading the section throws.
  TConexao_BD Prepara_Db_Local();
  // The application's exception handler: logs "* " + the message and handles a lost connection.
  void ApplicationEventsException(const std::string& Mensagem);
  // Runs a user-interface handler; whatever it throws goes to ApplicationEventsException.
  void Executa_Protegido(const std::function<void()>& Acao);

  // Moves the pending general-log lines into the view (the posted event of Display).
  void Descarrega_Log();

  // The configuration tab as the live settings: the notification group and everything "Gravar"
  // writes, read from the controls now.
  TConfiguracao::TEmail Email_Controles() const;
  void Le_Controles(TConfiguracao& Config) const;
  // "Gravar": the controls into the configuration file. Throws ini::IniError when the write fails.
  void Gravar_Configuracao();

  TConfiguracao& Configuracao() { return FConfiguracao; }
  loop::EventLoop& Loop() { return FLoop; }

  // Status bar panel text (0-3).
  std::string Painel_Status(int Painel) const;

  // ---- The notification area and the configuration tab's buttons (Main_Bandeja.cpp)
  // "&Visível", the icon's double click and a click on its balloon: shows the window in front.
  void mnuVisivelClick();
  // "&Configurações ...": the daily-run dialog; on OK and a confirmation, the hour goes to section
  // Tarefas (the next due time moves to the same day at that hour) and the replication switch into
  // the parameters row (effective at the next start).
  void mnuAlterarPortadoServidorClick();
  // "Site do &Bremfold" and the about box's link: the address Update/Site_Fornecedor (empty: none).
  void mnuSiteBremfoldClick();
  // "So&bre...": the about box, modal.
  void mnuSobreClick();
  // "&Sair" and the window's "Sair": the close request (exit authorisation).
  void mnuSairClick();
  // The printer boxes' buttons: the print dialog; the chosen printer goes into the box and, under
  // the settings lock, into the program-wide printer name at once (the file gets it with "Gravar").
  void Impressora_Etiquetas_UniMov_EditPropertiesButtonClick();
  void Impressora_Etiquetas_Caixas_EditPropertiesButtonClick();
  void Impressora_Etiquetas_PCP_EditPropertiesButtonClick();
  // The scale box's buttons: 0 chooses a scale (Procura_Balanca, then Seleciona_Balanca); 1
  // removes it (Remove_Balanca). A cancelled lookup changes nothing.
  void Balanca_PCP_EditPropertiesButtonClick(int AButtonIndex);
  // The backup tab is visible exactly while the automatic-backup switch is ticked.
  void Backup_Automatico_EditPropertiesChange();
  // The local backup folder box's button: a folder chooser over the machine's drives, starting at
  // the folder the box names; the chosen folder's full path goes into the box ("Gravar" saves it).
  void Pasta_Arquivos_Locais_EditButtonClick();

  // The printer picker, opened on `Atual` (the queue the box names): the chosen printer's name, or
  // nothing when cancelled. Defaults to Qt's print dialog on the system's queues; tests install
  // their own.
  std::function<std::optional<std::string>(QWidget* Pai, const std::string& Atual)> Seletor_Impressora;

  // ---- Fields of the Parts (public as the design's are; user-interface thread)
  bool Replicacao_Ativa = false;
  std::string Nome_Cliente;
  std::int64_t fId_Balanca_PCP = 0;
  core::DateTime Data_Atual;
  std::string fCNPJ_Loja;
  int Versao_Tessovarin = 0;
  int Versao_Integracao_Tessovarin = 0;
  bool Reiniciar_Sistema = false;
  std::string Arquivo_Tessovarin;
  std::string Ultimo_Tessovarin;
  bool fExecutando_Busca_Avisos = false;
  bool fExecutando_Busca_Exportacoes = false;
  // The scale's message channel, written under LogLock.
  std::string fTexto_Mensagem;
  bool fRelatar_Por_Email = false;

  // ---- Widgets (owned by the window)
  QTabWidget* PageControl = nullptr;
  QWidget* Logs_Tab = nullptr;
  QWidget* Configuracoes_Tab = nullptr;
  QWidget* Backup_Tab = nullptr;
  QWidget* Tab_HTML = nullptr;
  QWidget* Testes_Tab = nullptr;
  QLabel* Titulo_Label = nullptr;
  QLabel* DisplayMemo_Label = nullptr;
  QPlainTextEdit* DisplayMemo = nullptr;
  QLabel* Acoes_Diarias_Label = nullptr;
  QPlainTextEdit* Acoes_Diarias_Log = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* Sair_Button = nullptr;
  QLabel* StatusBar_Panels[4] = {};
  QSystemTrayIcon* TrayIcon = nullptr;
  // The icon's menu, in its order.
  QMenu* PopupMenu = nullptr;
  QAction* mnuAlterarPortadoServidor = nullptr;
  QAction* mnuVisivel = nullptr;
  QAction* mnuSiteBremfold = nullptr;
  QAction* mnuSobre = nullptr;
  QAction* mnuSair = nullptr;
  // "Testes" tab: the overdue rule of the client blocking tried on one date.
  QDateEdit* Vencimento_Original_Edit = nullptr;
  QDateEdit* Data_Atual_Edit = nullptr;
  QSpinBox* Tolerancia_Edit = nullptr;
  QPushButton* Calcular_Button = nullptr;
  QDateEdit* Vencimento_Calculado_Edit = nullptr;
  QSpinBox* Dias_Atraso_Edit = nullptr;
  QLabel* Resultado_Label = nullptr;
  // Notification group.
  QPlainTextEdit* edtContasEmail = nullptr;
  QCheckBox* chkAtivarEmail = nullptr;
  QLineEdit* SMTP_Edit = nullptr;
  QSpinBox* Porta_SMTP_Edit = nullptr;
  QLineEdit* Conta_Smtp_Edit = nullptr;
  QLineEdit* Senha_Smtp_Edit = nullptr;
  QCheckBox* SSL_Edit = nullptr;
  QCheckBox* TLS_Edit = nullptr;
  // REST group.
  QCheckBox* Tem_Servidor_REST_Edit = nullptr;
  QSpinBox* Porta_Servidor_REST_Edit = nullptr;
  QLineEdit* Usuario_REST_Edit = nullptr;
  QLineEdit* Senha_REST_Edit = nullptr;
  QPushButton* Start_Stop_RW_Button = nullptr;
  QLineEdit* Impressora_Etiquetas_UniMov_Edit = nullptr;
  QLineEdit* Impressora_Etiquetas_Caixas_Edit = nullptr;
  QLineEdit* Impressora_Etiquetas_PCP_Edit = nullptr;
  QLineEdit* Balanca_PCP_Edit = nullptr;
  // The boxes' buttons.
  QAction* Impressora_Etiquetas_UniMov_Button = nullptr;
  QAction* Impressora_Etiquetas_Caixas_Button = nullptr;
  QAction* Impressora_Etiquetas_PCP_Button = nullptr;
  QAction* Balanca_PCP_Buttons[2] = {};
  // Task switches.
  QCheckBox* Avisos_Vencimentos_Edit = nullptr;
  QCheckBox* Exportacoes_Automaticas_Edit = nullptr;
  QCheckBox* Backup_Automatico_Edit = nullptr;
  QCheckBox* Ativar_Cresce_Vendas_Edit = nullptr;
  QPushButton* Gravar_Configuracao_Button = nullptr;
  // Backup tab.
  QLineEdit* Usuario_Backup_Edit = nullptr;
  QLineEdit* Senha_Backup_Edit = nullptr;
  QLineEdit* Pasta_Backup_Edit = nullptr;
  QPlainTextEdit* Arquivos_Backup_Edit = nullptr;
  QLineEdit* Pasta_Arquivos_Locais_Edit = nullptr;
  QAction* Pasta_Arquivos_Locais_Button = nullptr;
  QCheckBox* Backup_Usar_Data_Edit = nullptr;

  // ---- Timers (all created disabled)
  std::unique_ptr<loop::Timer> ttTimer;
  std::unique_ptr<loop::Timer> ttSincronismo;
  std::unique_ptr<loop::Timer> ttAcoesDiarias;
  std::unique_ptr<loop::Timer> ttAtualiza_Saldo_Loja_Virtual;
  std::unique_ptr<loop::Timer> ttMeuIp;
  std::unique_ptr<loop::Timer> ttReconectarDb;
  std::unique_ptr<loop::Timer> ttMostra_Mensagem;
  std::unique_ptr<loop::Timer> ttReconectar_Balanca_Timer;

  // The scale module (the program-wide BalancaDM): owned by the window, null while none exists.
  std::unique_ptr<TBalancaDM> BalancaDM;

  // The REST server (Main_Servidor_REST.cpp); stopped until started.
  std::unique_ptr<rest::ServicePooler> RESTServicePooler;

  // The printing module (Main_Impressao.cpp): created once when the REST server or a scale needs it
  // and kept until the window goes (after the REST server has stopped).
  std::unique_ptr<TMI> MI;
  // Creates MI when it does not exist yet and returns it. User-interface thread.
  TPrepara_Etiqueta* Cria_Modulo_Impressao();

 protected:
  void closeEvent(QCloseEvent* Evento) override;
  // Puts a window that is not wholly on some screen back on the one nearest it (a placement saved
  // on a screen since removed, or by an older run without a display).
  void showEvent(QShowEvent* Evento) override;
  void moveEvent(QMoveEvent* Evento) override;

 private:
  void Cria_Componentes();
  // The steps of Cria_Componentes, in the order it runs them.
  void Cria_Aba_Logs();
  void Cria_Aba_Configuracoes();
  QWidget* Cria_Grupo_Email();
  QWidget* Cria_Grupo_REST();
  void Cria_Aba_Backup();
  void Cria_Aba_Testes();
  void Cria_Barra_Status();
  void Liga_Botoes();
  void Cria_Menu_Bandeja();
  bool Tem_Area_Notificacao() const;
  void Escolhe_Impressora(QLineEdit* Caixa, std::string& Impressora);
  void Cria_Timers();
  void FormCreate();
  // FormCreate's first steps: the title and the start-up state of the fields and tabs; then the
  // scheduled jobs.
  void Prepara_Janela();
  void Cria_Tarefas();
  void Inicia_Servico();
  void FormDestroy();
  // The close request: saves the placement (not without a screen, where it places nothing) and the
  // configuration, then (unless a termination signal or the self-update asked) shows the
  // exit-authorisation dialog; true when the window may close, which Saida_Confirmada then also says.
  bool FormCloseQuery();

  // Configuration file <-> window and controls.
  // False, the reason logged and shown, when the file exists but cannot be read.
  bool Carrega_Configuracao();
  void Carrega_Controles();
  void Preenche_Destinatarios();
  // The four task switches of the tab into Tarefas (the schedule is left as it is).
  void Le_Chaves_Tarefas(TConfiguracao::TTarefas& Tarefas) const;
  TJanela_Padrao Janela_Padrao() const;
  // The window's frame as the window system places it (the window's placement, as saved and
  // loaded); before the window is first framed, the inner size at the frame's position.
  QRect Moldura() const;
  // A frame off every screen goes wholly onto the nearest one (one larger than the screen keeps
  // its top-left corner, and title, on it).
  void Coloca_Na_Tela();
  // With notifications on, the keys of section Email they need that are missing (none: complete).
  std::vector<std::string> Chaves_Email_Faltando() const;
  void Mostra_Mensagem(const std::string& Texto);

  // Local connection.
  void Le_Parametros();
  void Le_Loja();
  void Arma_Reconexao();
  void Db_LocalConnectionLost();
  void ttReconectarDbTimer();

  // Job timers: each disables itself while its handler runs.
  void ttTimerTimer();
  void ttSincronismoTimer();
  void ttAcoesDiariasTimer();
  void ttAtualiza_Saldo_Loja_VirtualTimer();
  void ttMeuIpTimer();
  void ttMostra_MensagemTimer();
  void ttReconectar_Balanca_TimerTimer();

  // The scale at start-up (FormCreate: module and description; Inicia_Servico: connect) and its
  // disconnect and release (Remove_Balanca, FormDestroy).
  void Cria_Balanca();
  void Cria_Balanca_Inicio();
  void Conecta_Balanca_Configurada();
  void Libera_Balanca();
  // Appends one scale message to the general log (its own cap).
  void Mostra_Mensagem_Balanca(const std::string& Texto, core::LogPriority Prioridade);

  // "Calcular" of the "Testes" tab.
  void Calcular_ButtonClick();

  // The FTP client with the backup step and the self-update job that share it (Main_FTP.cpp).
  void Cria_Tarefas_FTP();

  // The REST server (Main_Servidor_REST.cpp): start, the stop branch of the button, the button and
  // the switch, and their signals.
  void Inicia_Servidor_REST();
  void Para_Servidor_REST();
  // Stops the REST server; a request waiting for its label hand-over is answered at once, so the
  // stop cannot wait on this thread (Main_Impressao.cpp).
  void Para_RESTServicePooler();
  void Start_Stop_RW_ButtonClick();
  void Tem_Servidor_REST_EditPropertiesValidate();
  void Cria_Servidor_REST();
  void Habilita_Controles_REST();
  void Acrescenta_DisplayMemo(const std::string& Texto);
  // A line of either log as it goes to standard error (when there is no screen or standard error
  // is the journal); an err line is also the service's status. Any thread.
  void Escreve_Saida_Erros(const std::string& Linha, core::LogPriority Prioridade) const;
  // What `systemctl status` shows: what the server is doing, or its last error. Any thread.
  void Informa_Situacao(const std::string& Texto) const;
  std::unique_ptr<loop::Timer> Novo_Timer(int Intervalo, bool Um_Disparo, void (TMainForm::*Handler)());

  loop::EventLoop& FLoop;
  loop::Clock& FRelogio;
  TMainForm_Ambiente FAmbiente;
  // Lets posted events find out that the window is gone.
  std::shared_ptr<int> FVida = std::make_shared<int>(0);

  std::string FIniFileName;
  bool FInitialized = false;
  std::unique_ptr<TLog_Pendente> FLogList;
  TConfiguracao FConfiguracao;
  std::unique_ptr<TEmail_Notificacao> FEmail;
  std::unique_ptr<db::Connection> FDb_Local;
  // An outage of the local database met by a job or a REST request, once the service runs.
  TSituacao_Banco_Local FSituacao_Banco_Local;
  // The parameters and store rows the window reads at every connection.
  std::unique_ptr<TLinhas_Locais> FLinhas;
  TAgenda_Tarefas FAgenda;
  // The scheduled jobs, created by FormCreate (so that the "Testes" tab works even when start-up
  // stops at the e-mail check) and destroyed by FormDestroy, before Db_Local goes.
  // The pass's costs in flight, in the INI's folder; it outlives the pass.
  std::unique_ptr<TMarcas_Envio> FMarcas_Envio;
  std::unique_ptr<TReplicacao> FReplicacao;
  // The online-store synchronisation, plugged into the pass and the hourly timer.
  std::unique_ptr<TLoja_Virtual> FLoja_Virtual;
  std::unique_ptr<TAcoes_Diarias> FAcoes_Diarias;
  std::unique_ptr<TCliente_FTP> FFtpClient;
  std::unique_ptr<TBackup> FBackup;
  std::unique_ptr<TAtualizacao> FAtualizacao;

  bool FTerminar = false;
  int FCodigo_Terminar = Saida_Falha_Inicio;
  bool FParado_Verificacao_Email = false;
  bool FServico_Iniciado = false;
  bool FFechar_Por_Sinal = false;
  // Shown before the window system framed it: the placement is checked again once the frame is
  // known.
  bool FConfere_Moldura = false;
  // Flagged scale messages that a later message reached before they were shown (at most
  // Limite_Mensagens_Email_Balanca; beyond it only counted), and whether a message waits for the
  // display; guarded by LogLock.
  std::vector<std::string> FMensagens_Email_Balanca;
  std::size_t FMensagens_Email_Omitidas = 0;
  bool FMensagem_Balanca_Pendente = false;
  // The journal priority of the pending message fTexto_Mensagem when it is not flagged; guarded by
  // LogLock.
  core::LogPriority FPrioridade_Mensagem_Balanca = core::LogPriority::info;
  // A loss reported by the connection that nobody has handled yet.
  bool FPerda_Pendente = false;
};
