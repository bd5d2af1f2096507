// The production scale on the main window: the module's creation at start-up, its connection at
// the deferred start, the choice and removal of the scale, its release at shut-down, and the
// receiving side of its message channel and reconnect timer.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/Fila_Log.h"
#include "app/Main.h"
#include "platform/db/Connection.h"
#include "platform/loop/Clock.h"
#include "platform/loop/EventLoop.h"
#include "service/Balanca_DM.h"
#include "util/Globais.h"

namespace {

// The scale's lines have a cap of their own in the general log.
constexpr int Limite_Linhas_Balanca = 5000;

}  // namespace

void TMainForm::Entrega_Mensagem_Balanca(const std::string& Texto, bool Relatar_Por_Email) {
  std::lock_guard trava(LogLock);
  // A flagged message not yet shown is kept: each is logged once and e-mailed once.
  if (fRelatar_Por_Email) FMensagens_Email_Balanca.push_back(fTexto_Mensagem);
  fTexto_Mensagem = Texto;
  fRelatar_Por_Email = Relatar_Por_Email;
}

void TMainForm::Mostra_Mensagem_Balanca(const std::string& Texto, bool Relatar_Por_Email) {
  try {
    DisplayMemo->setUpdatesEnabled(false);
    Acrescenta_DisplayMemo(Carimbo_Log_Geral(FRelogio.now()) + Texto);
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
  if (Relatar_Por_Email)
    Envia_Email_Notificacao(std::vector<std::string>{}, "Erro na Balança PCP - " + Texto, Texto);
}

void TMainForm::ttMostra_MensagemTimer() {
  ttMostra_Mensagem->setEnabled(false);
  if (Saida_Confirmada) return;
  std::vector<std::string> guardadas;
  std::string texto;
  bool relatar = false;
  {
    std::lock_guard trava(LogLock);
    guardadas.swap(FMensagens_Email_Balanca);
    texto = fTexto_Mensagem;
    relatar = fRelatar_Por_Email;
    fRelatar_Por_Email = false;
  }
  for (const std::string& guardada : guardadas) Mostra_Mensagem_Balanca(guardada, true);
  Mostra_Mensagem_Balanca(texto, relatar);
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
  if (!mensagem.empty()) DisplayTarefa(mensagem);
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
