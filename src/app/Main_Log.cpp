// The two log views and error reporting: Display from any thread, the posted move of pending
// lines into the general view, the daily-actions view, and the error call that also e-mails. Every
// line of either view also goes to standard error (the journal under a service manager) at once,
// from the thread that logs it, so a line is neither late nor lost with a loop that hangs.

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/Fila_Log.h"
#include "app/Main.h"
#include "platform/core/Journal.h"
#include "platform/loop/Clock.h"
#include "platform/loop/ServiceManager.h"

namespace {

// The general log keeps at most this many lines before a move, losing this many oldest at a time.
constexpr int Limite_Linhas_Log = 200;
constexpr int Linhas_Removidas_Log = 50;

int Linhas_Log(const QPlainTextEdit* Log) {
  const QTextDocument* documento = Log->document();
  return documento->isEmpty() ? 0 : documento->blockCount();
}

void Remove_Primeiras_Linhas(QPlainTextEdit* Log, int Quantas) {
  QTextCursor cursor(Log->document());
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, Quantas);
  cursor.removeSelectedText();
}

void Rola_Para_O_Fim(QPlainTextEdit* Log) {
  Log->moveCursor(QTextCursor::End);
  Log->verticalScrollBar()->setValue(Log->verticalScrollBar()->maximum());
}

}  // namespace

void TMainForm::Display(const std::string& Msg, core::LogPriority Prioridade) {
  const std::string linha = FLogList ? FLogList->Adiciona(Msg) : Carimbo_Log_Geral(FRelogio.now()) + Msg;
  Escreve_Saida_Erros(linha, Prioridade);
}

void TMainForm::Escreve_Saida_Erros(const std::string& Linha, core::LogPriority Prioridade) const {
  // Nobody sees the views without a screen; under a service manager the journal is the log anyway.
  if (FAmbiente.Sem_Tela || core::stderrIsJournal()) core::writeStderr(Prioridade, Texto_Saida_Erros(Linha));
  if (Prioridade == core::LogPriority::err) Informa_Situacao(Linha);
}

void TMainForm::Informa_Situacao(const std::string& Texto) const { loop::notifyStatus(Texto); }

void TMainForm::Acrescenta_DisplayMemo(const std::string& Texto) {
  DisplayMemo->appendPlainText(QString::fromStdString(Texto));
}

void TMainForm::Descarrega_Log() {
  DisplayMemo->setUpdatesEnabled(false);
  if (Linhas_Log(DisplayMemo) > Limite_Linhas_Log) Remove_Primeiras_Linhas(DisplayMemo, Linhas_Removidas_Log);
  if (FLogList) {
    std::string bloco;
    for (const std::string& linha : FLogList->Retira()) {
      if (!bloco.empty()) bloco += '\n';
      bloco += linha;
    }
    if (!bloco.empty()) Acrescenta_DisplayMemo(bloco);
  }
  DisplayMemo->setUpdatesEnabled(true);
  Rola_Para_O_Fim(DisplayMemo);
}

void TMainForm::DisplayTarefa(const std::string& Msg, core::LogPriority Prioridade) {
  const std::string linha = Carimbo_Log_Tarefas(FRelogio.now()) + Msg;
  try {
    Acoes_Diarias_Log->appendPlainText(QString::fromStdString(linha));
  } catch (...) {
    Acoes_Diarias_Log->clear();
  }
  Escreve_Saida_Erros(linha, Prioridade);
}

void TMainForm::Limpa_Log_Tarefas() { Acoes_Diarias_Log->clear(); }

std::vector<std::string> TMainForm::Linhas_Log_Tarefas() {
  std::vector<std::string> linhas;
  for (QTextBlock bloco = Acoes_Diarias_Log->document()->begin(); bloco.isValid(); bloco = bloco.next())
    linhas.push_back(bloco.text().toStdString());
  if (Linhas_Log(Acoes_Diarias_Log) == 0) linhas.clear();
  return linhas;
}

void TMainForm::Progresso_Faixa(int Minimo, int Maximo) { ProgressBar->setRange(Minimo, Maximo); }

void TMainForm::Progresso_Posicao(int Posicao) { ProgressBar->setValue(Posicao); }

void TMainForm::DisplayErro(const std::string& Msg) {
  Display(Msg, core::LogPriority::err);
  if (Envia_Email_Notificacao(std::vector<std::string>{}, "Erro ocorrido no Tessovarin.", Msg))
    Display("Email de notificação enviado.");
}

bool TMainForm::Envia_Email_Notificacao(const std::vector<std::string>& Lista, const std::string& Assunto,
                                        const std::string& Texto) {
  return FEmail->Envia_Email_Notificacao(Email_Controles(), Lista, Assunto, Texto);
}

bool TMainForm::Envia_Email_Notificacao(const std::string& Destinatarios, const std::string& Assunto,
                                        const std::string& Texto) {
  std::vector<std::string> lista;
  std::size_t inicio = 0;
  while (inicio < Destinatarios.size()) {
    std::size_t fim = Destinatarios.find('\n', inicio);
    if (fim == std::string::npos) fim = Destinatarios.size();
    std::string linha = Destinatarios.substr(inicio, fim - inicio);
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    lista.push_back(linha);
    inicio = fim + 1;
  }
  return Envia_Email_Notificacao(lista, Assunto, Texto);
}
