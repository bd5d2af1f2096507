// The two log views and error reporting: Display from any thread, the posted move of pending
// lines into the general view, the daily-actions view, and the error call that also e-mails.

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>

#include "app/Fila_Log.h"
#include "app/Main.h"
#include "platform/loop/Clock.h"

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

void TMainForm::Display(const std::string& Msg) {
  if (FLogList) FLogList->Adiciona(Msg);
}

void TMainForm::Acrescenta_DisplayMemo(const std::string& Texto) {
  DisplayMemo->appendPlainText(QString::fromStdString(Texto));
  // Without a screen nobody sees the view: the log also goes to standard error.
  if (FAmbiente.Sem_Tela) {
    const std::string linha = Texto + "\n";
    std::fwrite(linha.data(), 1, linha.size(), stderr);
  }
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

void TMainForm::DisplayTarefa(const std::string& Msg) {
  try {
    Acoes_Diarias_Log->appendPlainText(QString::fromStdString(Carimbo_Log_Tarefas(FRelogio.now()) + Msg));
  } catch (...) {
    Acoes_Diarias_Log->clear();
  }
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
  Display(Msg);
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
