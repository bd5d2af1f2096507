// The production scale on the main window: the module's creation at start-up, its connection at
// the deferred start, the choice and removal of the scale, its release at shut-down, and the
// window's side of the scale seam: the message channel with its display and the reconnect timer.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <utility>

#include "app/Fila_Log.h"
#include "app/Main.h"
#include "platform/db/Connection.h"
#include "platform/loop/Clock.h"
#include "platform/loop/EventLoop.h"
#include "service/Balanca_DM.h"
#include "util/Globais.h"
#include "util/Servicos_Balanca.h"
#include "util/UtilQv_Texto.h"

namespace {

// The scale's lines have a cap of their own in the general log.
constexpr int Limite_Linhas_Balanca = 5000;
// A message is shown this long after the display was armed.
constexpr int Espera_Mostra_Mensagem = 200;
// Flagged messages kept for one display; a flood beyond it is counted in one line.
constexpr std::size_t Limite_Mensagens_Email_Balanca = 1000;

}  // namespace

bool TMainForm::Entrega_Mensagem_Balanca(const std::string& Texto, bool Relatar_Por_Email,
                                         core::LogPriority Prioridade) {
  std::lock_guard trava(LogLock);
  // A flagged message not yet shown is kept: each is logged once and e-mailed once.
  if (fRelatar_Por_Email) {
    if (FMensagens_Email_Balanca.size() < Limite_Mensagens_Email_Balanca)
      FMensagens_Email_Balanca.push_back(std::move(fTexto_Mensagem));
    else
      ++FMensagens_Email_Omitidas;
  }
  fTexto_Mensagem = Texto;
  fRelatar_Por_Email = Relatar_Por_Email;
  FPrioridade_Mensagem_Balanca = Prioridade;
  return !std::exchange(FMensagem_Balanca_Pendente, true);
}

void TMainForm::Arma_Mostra_Mensagem() {
  ttMostra_Mensagem->setEnabled(false);
  if (Saida_Confirmada) return;
  ttMostra_Mensagem->setInterval(Espera_Mostra_Mensagem);
  ttMostra_Mensagem->setEnabled(true);
}

void TMainForm::Arma_Reconectar_Balanca() {
  if (Saida_Confirmada) return;
  ttReconectar_Balanca_Timer->setEnabled(false);
  ttReconectar_Balanca_Timer->setInterval(Intervalo_Reconexao_Balanca(FRelogio.now()));
  ttReconectar_Balanca_Timer->setEnabled(true);
}

void TMainForm::Mostra_Mensagem_Balanca(const std::string& Texto, core::LogPriority Prioridade) {
  // The scale's bytes reach the log (and standard error) as visible escapes, never raw.
  const std::string linha = Carimbo_Log_Geral(FRelogio.now()) + Controles_Visiveis(Texto);
  Escreve_Saida_Erros(linha, Prioridade);
  try {
    DisplayMemo->setUpdatesEnabled(false);
    Acrescenta_DisplayMemo(linha);
    if (DisplayMemo->document()->blockCount() > Limite_Linhas_Balanca) {
      QTextCursor cursor(DisplayMemo->document());
      cursor.movePosition(QTextCursor::Start);
      cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    }
    DisplayMemo->setUpdatesEnabled(true);
  } catch (...) {
    DisplayMemo->clear();
    DisplayMemo->setUpdatesEnabled(true);
  }
}

void TMainForm::ttMostra_MensagemTimer() {
  ttMostra_Mensagem->setEnabled(false);
  if (Saida_Confirmada) return;
  std::vector<std::string> relatadas;
  std::size_t omitidas = 0;
  std::string texto;
  bool relatar = false;
  core::LogPriority prioridade = core::LogPriority::info;
  {
    std::lock_guard trava(LogLock);
    relatadas.swap(FMensagens_Email_Balanca);
    omitidas = std::exchange(FMensagens_Email_Omitidas, 0);
    texto = fTexto_Mensagem;
    relatar = fRelatar_Por_Email;
    prioridade = FPrioridade_Mensagem_Balanca;
    fRelatar_Por_Email = false;
    FPrioridade_Mensagem_Balanca = core::LogPriority::info;
    FMensagem_Balanca_Pendente = false;
  }
  if (omitidas > 0)
    relatadas.push_back(std::to_string(omitidas) + " mensagens da balança omitidas (limite de " +
                        std::to_string(Limite_Mensagens_Email_Balanca) + " por exibição)");
  // The messages flagged for e-mail are the scale's errors.
  for (const std::string& linha : relatadas) Mostra_Mensagem_Balanca(linha, core::LogPriority::err);
  Mostra_Mensagem_Balanca(texto, relatar ? core::LogPriority::err : prioridade);
  if (relatar) relatadas.push_back(texto);
  if (relatadas.empty()) return;
  // One e-mail per display, however many flagged messages it shows.
  std::string corpo;
  for (const std::string& linha : relatadas) corpo = JoinLines(corpo, Controles_Visiveis(linha));
  Envia_Email_Notificacao(std::vector<std::string>{},
                          "Erro na Balança PCP - " + Controles_Visiveis(relatadas.front()), corpo);
}

void TMainForm::ttReconectar_Balanca_TimerTimer() {
  ttReconectar_Balanca_Timer->setEnabled(false);
  if (BalancaDM) BalancaDM->Conectar_Balanca(fId_Balanca_PCP);
}

void TMainForm::Cria_Balanca() {
  if (fId_Balanca_PCP <= 0) return;
  Cria_Modulo_Impressao();
  if (!BalancaDM)
    BalancaDM = std::make_unique<TBalancaDM>(
        TAmbiente_Balanca{*this, *FDb_Local, FLoop, FRelogio, [this] { return Cria_Modulo_Impressao(); }});
}

void TMainForm::Cria_Balanca_Inicio() {
  if (fId_Balanca_PCP <= 0) return;
  Cria_Balanca();
  std::string mensagem;
  Balanca_PCP_Edit->setText(
      QString::fromStdString(BalancaDM->Retorna_Descricao_Balanca(fId_Balanca_PCP, mensagem, *FDb_Local)));
  if (!mensagem.empty()) DisplayTarefa(mensagem, core::LogPriority::warning);
}

void TMainForm::Conecta_Balanca_Configurada() {
  if (fId_Balanca_PCP <= 0) return;
  Cria_Balanca();
  BalancaDM->Conectar_Balanca(fId_Balanca_PCP);
}

void TMainForm::Seleciona_Balanca(std::int64_t Id_Balanca) {
  fId_Balanca_PCP = Id_Balanca;
  Conecta_Balanca_Configurada();
}

void TMainForm::Libera_Balanca() {
  if (!BalancaDM) return;
  BalancaDM->Desconectar();
  BalancaDM.reset();
}

void TMainForm::Remove_Balanca() {
  fId_Balanca_PCP = 0;
  Balanca_PCP_Edit->clear();
  Libera_Balanca();
}
