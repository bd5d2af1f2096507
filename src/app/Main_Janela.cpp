// The widgets of the main window: tabs, log views, configuration tab, status bar, tray icon, and
// the "Testes" tab with its "Calcular".

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFont>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>
#include <limits>

#include "app/Main.h"
#include "app/jobs/acoes_diarias/Main_Acoes_Diarias.h"

namespace {

// Builds each log view: read-only, in the system's fixed-width font so columns written into the
// log line up.
QPlainTextEdit* Novo_Log(QWidget* Pai) {
  auto* log = new QPlainTextEdit(Pai);
  log->setReadOnly(true);
  // A server runs for months: the views keep no undo history.
  log->setUndoRedoEnabled(false);
  log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  log->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Long lines are not wrapped: the horizontal bar shows once a line is wider than the view.
  log->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // With the vertical bar always present, the text width does not change when the log first grows
  // taller than the view.
  log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return log;
}

// A captioned log view as one pane of the splitter.
void Novo_Painel_Log(QWidget* Divisor, const char* Titulo, QLabel*& Rotulo, QPlainTextEdit*& Log) {
  // Rotulo and Log are returned through the reference parameters, so the caller's caption and view
  // members point at these widgets.
  auto* painel = new QWidget(Divisor);
  auto* layout = new QVBoxLayout(painel);
  layout->setContentsMargins(0, 0, 0, 0);
  Rotulo = new QLabel(QString::fromUtf8(Titulo), painel);
  Log = Novo_Log(painel);
  layout->addWidget(Rotulo);
  layout->addWidget(Log);
}

// With no extra arguments the box is a plain editable field without a hint; the printer, scale and
// backup boxes pass Somente_Leitura because the program fills them.
QLineEdit* Nova_Caixa(QWidget* Pai, const char* Dica = nullptr, bool Senha = false,
                      bool Somente_Leitura = false) {
  auto* caixa = new QLineEdit(Pai);
  if (Dica) caixa->setPlaceholderText(QString::fromUtf8(Dica));
  if (Senha) caixa->setEchoMode(QLineEdit::Password);
  caixa->setReadOnly(Somente_Leitura);
  return caixa;
}

// A port box holds whatever integer the file says, so a port out of 1-65535 is refused by what
// uses it, with its reason, and the close request does not write a clamped value over the file's.
QSpinBox* Nova_Porta(QWidget* Pai) {
  auto* porta = new QSpinBox(Pai);
  // QSpinBox defaults to 0 to 99, so without this a port of 587 read from the file would show as
  // 99 and be saved as 99.
  porta->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  return porta;
}

QCheckBox* Nova_Opcao(QWidget* Pai, const char* Texto, const char* Dica = nullptr) {
  auto* opcao = new QCheckBox(QString::fromUtf8(Texto), Pai);
  if (Dica) opcao->setToolTip(QString::fromUtf8(Dica));
  return opcao;
}

// Converts from UTF-8, which the accented captions such as "Configurações" need.
QString Q(const char* Texto) { return QString::fromUtf8(Texto); }

// A read-only date shows neither arrows nor a calendar popup; only the calculated due date on the
// Testes tab uses it.
QDateEdit* Nova_Data(QWidget* Pai, bool Somente_Leitura = false) {
  auto* data = new QDateEdit(Pai);
  data->setDisplayFormat(Q("dd/MM/yyyy"));
  data->setCalendarPopup(!Somente_Leitura);
  data->setReadOnly(Somente_Leitura);
  if (Somente_Leitura) data->setButtonSymbols(QAbstractSpinBox::NoButtons);
  return data;
}

// The upper bound is the largest int, so only Minimo limits the value; the tolerance box passes 0
// so it cannot go negative.
QSpinBox* Novo_Numero(QWidget* Pai, int Minimo, int Valor) {
  auto* numero = new QSpinBox(Pai);
  numero->setRange(Minimo, std::numeric_limits<int>::max());
  numero->setValue(Valor);
  return numero;
}

// Keeps only year, month and day of the box, which is all the overdue calculation takes.
core::DateTime Data_De(const QDateEdit* Caixa) {
  const QDate data = Caixa->date();
  return core::DateTime::fromDate(data.year(), data.month(), data.day());
}

}  // namespace

// Creates every widget of the window. PageControl must exist before the tab builders, which use it
// as parent, and the tabs appear in call order: Logs, Configurações, Backup do Sistema, HTML,
// Testes.
void TMainForm::Cria_Componentes() {
  setObjectName(QStringLiteral("MainForm"));
  auto* central = new QWidget(this);
  auto* principal = new QVBoxLayout(central);

  Titulo_Label = new QLabel(Q("   Atividades do Servidor    "), central);
  QFont fonte_titulo = Titulo_Label->font();
  fonte_titulo.setBold(true);
  fonte_titulo.setUnderline(true);
  Titulo_Label->setFont(fonte_titulo);
  principal->addWidget(Titulo_Label);

  PageControl = new QTabWidget(central);
  principal->addWidget(PageControl, 1);

  Cria_Aba_Logs();
  Cria_Aba_Configuracoes();
  Cria_Aba_Backup();

  Tab_HTML = new QWidget(PageControl);
  PageControl->addTab(Tab_HTML, Q("HTML"));

  Cria_Aba_Testes();

  auto* rodape = new QHBoxLayout;
  rodape->addStretch(1);
  Sair_Button = new QPushButton(Q("Sair"), central);
  Sair_Button->setToolTip(Q("Encerra o programa"));
  rodape->addWidget(Sair_Button);
  principal->addLayout(rodape);
  setCentralWidget(central);

  Cria_Barra_Status();

  // The tray icon is created but not shown here; Sinaliza in the FTP jobs checks isVisible before
  // showing a balloon.
  TrayIcon = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);

  // The same 961 by 516 that Janela_Padrao reports as the default; Carrega_Configuracao later
  // applies the saved size.
  resize(961, 516);

  // Liga_Botoes runs last because it connects buttons created by the tab builders above; before
  // them the pointers would still be unset.
  Cria_Menu_Bandeja();
  Liga_Botoes();
}

// "Logs": the general log over the daily-actions log, and the FTP transfers' progress bar.
void TMainForm::Cria_Aba_Logs() {
  Logs_Tab = new QWidget(PageControl);
  auto* logs = new QVBoxLayout(Logs_Tab);
  // The general log goes in the upper pane and the daily-actions log in the lower, in the order
  // the panes are created.
  auto* divisor = new QSplitter(Qt::Vertical, Logs_Tab);
  Novo_Painel_Log(divisor, "Log das Replicações (Multiloja):", DisplayMemo_Label, DisplayMemo);
  Novo_Painel_Log(divisor, "Log das Ações Diárias:", Acoes_Diarias_Label, Acoes_Diarias_Log);
  logs->addWidget(divisor, 1);
  // A single bar under both logs, for the FTP transfers.
  ProgressBar = new QProgressBar(Logs_Tab);
  logs->addWidget(ProgressBar);
  PageControl->addTab(Logs_Tab, Q("Logs"));
}

// "Configurações": notification e-mail, REST server, task switches, "Gravar".
void TMainForm::Cria_Aba_Configuracoes() {
  Configuracoes_Tab = new QWidget(PageControl);
  auto* config = new QVBoxLayout(Configuracoes_Tab);
  // Cria_Grupo_Email and Cria_Grupo_REST parent their boxes on Configuracoes_Tab, so they run only
  // after it is assigned above.
  QWidget* email = Cria_Grupo_Email();
  auto* grupos = new QHBoxLayout;
  grupos->addWidget(email);
  config->addLayout(grupos);

  grupos->addWidget(Cria_Grupo_REST());

  Avisos_Vencimentos_Edit = Nova_Opcao(Configuracoes_Tab, "Enviar avisos de vencimentos/cobranças.");
  Exportacoes_Automaticas_Edit = Nova_Opcao(Configuracoes_Tab, "Realizar as exportações automáticas");
  Backup_Automatico_Edit = Nova_Opcao(Configuracoes_Tab, "Realizar o backup automático dos dados do Sistema");
  Ativar_Cresce_Vendas_Edit = Nova_Opcao(Configuracoes_Tab, "Transmitir Vendas do Dia para o Cresce Vendas",
                                         "Ativa o envio das vendas do dia para o Cresce Vendas");
  // The switches are stacked in this order under the two groups.
  for (QCheckBox* opcao : {Avisos_Vencimentos_Edit, Exportacoes_Automaticas_Edit, Backup_Automatico_Edit,
                           Ativar_Cresce_Vendas_Edit})
    config->addWidget(opcao);
  Gravar_Configuracao_Button = new QPushButton(Q("Gravar"), Configuracoes_Tab);
  config->addWidget(Gravar_Configuracao_Button);
  config->addStretch(1);
  PageControl->addTab(Configuracoes_Tab, Q("Configurações"));
}

QWidget* TMainForm::Cria_Grupo_Email() {
  auto* email = new QGroupBox(Q("Notificação por email:"), Configuracoes_Tab);
  auto* email_layout = new QFormLayout(email);
  edtContasEmail = new QPlainTextEdit(email);
  edtContasEmail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Limits the recipients box to about a few lines; the always-on bar scrolls the rest.
  edtContasEmail->setMaximumHeight(90);
  email_layout->addRow(Q("Usuários a serem notificados:"), edtContasEmail);
  chkAtivarEmail = Nova_Opcao(email, "Ativar", "Ativa o envio das notificações de erros por email");
  email_layout->addRow(chkAtivarEmail);
  SMTP_Edit = Nova_Caixa(email, "Informe o servidor SMTP");
  email_layout->addRow(Q("Smtp:"), SMTP_Edit);
  // Port boxes take any integer; see Nova_Porta.
  Porta_SMTP_Edit = Nova_Porta(email);
  email_layout->addRow(Q("Porta:"), Porta_SMTP_Edit);
  Conta_Smtp_Edit = Nova_Caixa(email, "Conta email SMTP");
  email_layout->addRow(Q("Conta:"), Conta_Smtp_Edit);
  Senha_Smtp_Edit = Nova_Caixa(email, "Senha da conta SMTP", true);
  email_layout->addRow(Q("Senha:"), Senha_Smtp_Edit);
  SSL_Edit = Nova_Opcao(email, "SSL");
  TLS_Edit = Nova_Opcao(email, "TLS");
  auto* seguranca = new QHBoxLayout;
  seguranca->addWidget(SSL_Edit);
  seguranca->addWidget(TLS_Edit);
  email_layout->addRow(seguranca);
  return email;
}

QWidget* TMainForm::Cria_Grupo_REST() {
  auto* rest = new QGroupBox(Q("Servidor REST: "), Configuracoes_Tab);
  auto* rest_layout = new QFormLayout(rest);
  Tem_Servidor_REST_Edit = Nova_Opcao(rest, "Usar Servidor REST", "Habilita o uso do servidor REST");
  rest_layout->addRow(Tem_Servidor_REST_Edit);
  Porta_Servidor_REST_Edit = Nova_Porta(rest);
  rest_layout->addRow(Q("Porta:"), Porta_Servidor_REST_Edit);
  Usuario_REST_Edit = Nova_Caixa(rest, "Digite o usuário");
  rest_layout->addRow(Q("Usuário:"), Usuario_REST_Edit);
  Senha_REST_Edit = Nova_Caixa(rest, "Digite a senha", true);
  rest_layout->addRow(Q("Senha:"), Senha_REST_Edit);
  Start_Stop_RW_Button = new QPushButton(Q("Iniciar Servidor REST"), rest);
  rest_layout->addRow(Start_Stop_RW_Button);
  // The printer names are read-only here; Carrega_Configuracao fills them from the file and then
  // copies their text into the printer settings under Trava_Configuracoes.
  Impressora_Etiquetas_UniMov_Edit =
      Nova_Caixa(rest, "Selecione a impresora das etiquetas UNIMOV", false, true);
  rest_layout->addRow(Q("Impressora Etiquetas UniMov:"), Impressora_Etiquetas_UniMov_Edit);
  Impressora_Etiquetas_Caixas_Edit =
      Nova_Caixa(rest, "Selecione a impresora das etiquetas das Caixas", false, true);
  rest_layout->addRow(Q("Impressora Etiquetas Caixas:"), Impressora_Etiquetas_Caixas_Edit);
  Impressora_Etiquetas_PCP_Edit = Nova_Caixa(rest, "Selecione a impresora das etiquetas PCP", false, true);
  rest_layout->addRow(Q("Impressora Etiquetas PCP:"), Impressora_Etiquetas_PCP_Edit);
  // Read-only and without a hint: the chosen scale is kept in fId_Balanca_PCP, not typed here.
  Balanca_PCP_Edit = Nova_Caixa(rest, nullptr, false, true);
  rest_layout->addRow(Q("Integrar PCP online à balança:"), Balanca_PCP_Edit);
  return rest;
}

// "Backup do Sistema": the server side comes from the parameters row, the local side from the
// configuration file.
void TMainForm::Cria_Aba_Backup() {
  Backup_Tab = new QWidget(PageControl);
  auto* backup = new QVBoxLayout(Backup_Tab);
  auto* servidor = new QGroupBox(Q("Configurações do Servidor:"), Backup_Tab);
  auto* servidor_layout = new QFormLayout(servidor);
  // The server side is read-only, filled from the parameters row by Le_Parametros or by the backup
  // job through Mostra_Parametros.
  Usuario_Backup_Edit = Nova_Caixa(servidor, nullptr, false, true);
  servidor_layout->addRow(Q("Usuário do Linux para Backup:"), Usuario_Backup_Edit);
  Senha_Backup_Edit = Nova_Caixa(servidor, nullptr, true, true);
  servidor_layout->addRow(Q("Senha do Usuário:"), Senha_Backup_Edit);
  Pasta_Backup_Edit = Nova_Caixa(servidor, nullptr, false, true);
  servidor_layout->addRow(Q("Pasta do servidor Linux onde estão os arquivos do Backup:"), Pasta_Backup_Edit);
  Arquivos_Backup_Edit = new QPlainTextEdit(servidor);
  Arquivos_Backup_Edit->setReadOnly(true);
  Arquivos_Backup_Edit->setMaximumHeight(120);
  servidor_layout->addRow(Q("Arquivos a serem copiados (apenas o nome, sem extensão e sem o dia da semana. "
                            "Ex.: \"bkpEmpresa\"):"),
                          Arquivos_Backup_Edit);
  backup->addWidget(servidor);
  auto* locais = new QGroupBox(Q("Configurações Locais:"), Backup_Tab);
  auto* locais_layout = new QFormLayout(locais);
  // The only editable box on this tab; the backup job reads it at each run.
  Pasta_Arquivos_Locais_Edit = Nova_Caixa(locais);
  locais_layout->addRow(Q("Pasta local para onde copiar os arquivos do Backup:"), Pasta_Arquivos_Locais_Edit);
  Backup_Usar_Data_Edit = Nova_Opcao(
      locais,
      "Adicionar a data do backup ao nome dos arquivos locais. Ex.: \"bkpEmpresa_seg_AAAA_MM_DD.zip\"");
  locais_layout->addRow(Backup_Usar_Data_Edit);
  backup->addWidget(locais);
  backup->addStretch(1);
  PageControl->addTab(Backup_Tab, Q("Backup do Sistema"));
}

// "Testes": the overdue rule of the client blocking on one due date, with the holidays that the
// last blocking step loaded.
void TMainForm::Cria_Aba_Testes() {
  Testes_Tab = new QWidget(PageControl);
  auto* testes = new QFormLayout(Testes_Tab);
  Vencimento_Original_Edit = Nova_Data(Testes_Tab);
  testes->addRow(Q("Vencimento Original:"), Vencimento_Original_Edit);
  Data_Atual_Edit = Nova_Data(Testes_Tab);
  testes->addRow(Q("Data Atual:"), Data_Atual_Edit);
  // A tolerance of at least 0 days, starting at 1.
  Tolerancia_Edit = Novo_Numero(Testes_Tab, 0, 1);
  testes->addRow(Q("Tolerância:"), Tolerancia_Edit);
  Calcular_Button = new QPushButton(Q("Calcular"), Testes_Tab);
  testes->addRow(Calcular_Button);
  // Read-only: only Calcular_ButtonClick writes the computed due date.
  Vencimento_Calculado_Edit = Nova_Data(Testes_Tab, true);
  testes->addRow(Q("Vencimento Calculado:"), Vencimento_Calculado_Edit);
  // A due date still ahead gives a negative count.
  Dias_Atraso_Edit = Novo_Numero(Testes_Tab, std::numeric_limits<int>::min(), 0);
  // Calcular_ButtonClick fills it with the count the calculation returns.
  testes->addRow(Q("Dias de Atraso:"), Dias_Atraso_Edit);
  Resultado_Label = new QLabel(Q("Resultado"), Testes_Tab);
  testes->addRow(Resultado_Label);
  PageControl->addTab(Testes_Tab, Q("Testes"));
}

// Four panels of 100, 150, 100 and 100, the first three centred; a longer text (a long database
// name) widens its panel instead of being cut. The tips say what each panel shows.
void TMainForm::Cria_Barra_Status() {
  // Minimum widths, in pixels, of panels 0 to 3.
  const int larguras[4] = {100, 150, 100, 100};
  const char* dicas[4] = {"Data e hora local", "Endereço IPv4 desta máquina / base de dados local",
                          "Servidor da base de dados local, com a replicação entre lojas ativa "
                          "(N/A: replicação desativada)",
                          "Situação do servidor"};
  for (int i = 0; i < 4; ++i) {
    // These four labels are the panels that Painel_Status reads and that Conecta_Banco_Local
    // writes in panel 2.
    StatusBar_Panels[i] = new QLabel(this);
    StatusBar_Panels[i]->setMinimumWidth(larguras[i]);
    StatusBar_Panels[i]->setToolTip(Q(dicas[i]));
    // Panel 3, the server state, keeps the label's default left alignment.
    if (i < 3) StatusBar_Panels[i]->setAlignment(Qt::AlignCenter);
    // Added as normal status-bar widgets, so a temporary statusBar message would cover them while
    // it is shown.
    statusBar()->addWidget(StatusBar_Panels[i]);
  }
}

void TMainForm::Liga_Botoes() {
  // "Sair" goes straight to mnuSairClick, while the other two buttons run inside
  // Executa_Protegido, which logs any exception and starts a reconnection when it reports a lost
  // database connection.
  connect(Sair_Button, &QPushButton::clicked, this, [this] { mnuSairClick(); });
  connect(Gravar_Configuracao_Button, &QPushButton::clicked, this,
          [this] { Executa_Protegido([this] { Gravar_Configuracao(); }); });
  connect(Calcular_Button, &QPushButton::clicked, this,
          [this] { Executa_Protegido([this] { Calcular_ButtonClick(); }); });
}

// Runs the daily-actions overdue rule on the two dates and the tolerance and shows its three
// results.
void TMainForm::Calcular_ButtonClick() {
  const TCalculo_Vencimento calculo = FAcoes_Diarias->Calcular(
      Data_De(Vencimento_Original_Edit), Data_De(Data_Atual_Edit), Tolerancia_Edit->value());
  Dias_Atraso_Edit->setValue(calculo.Dias_Atraso);
  const core::DateTime& vencimento = calculo.Vencimento_Calculado;
  // Turns the computed date back into a QDate for the read-only box.
  Vencimento_Calculado_Edit->setDate(QDate(vencimento.year(), vencimento.month(), vencimento.day()));
  Resultado_Label->setText(QString::fromStdString(calculo.Resultado));
}

// Any panel number outside 0 to 3 gives an empty string; for example, 4 returns "" rather than
// reading past the array.
std::string TMainForm::Painel_Status(int Painel) const {
  if (Painel < 0 || Painel > 3) return {};
  return StatusBar_Panels[Painel]->text().toStdString();
}
