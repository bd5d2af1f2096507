#pragma once
// The jobs' roles (TJob_Host) and the window's scheduler for tests: a job runs against a real
// connection with a hand-moved clock and no window. Log lines, error lines and e-mails are
// recorded; hooks let a test act in the middle of a job (when events would be pumped, or when a
// given line is logged). Header-only so any test executable can use it by linking app (for
// Job_Host.h) and platform_db.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/Fila_Log.h"
#include "app/Main_Globais.h"
#include "app/jobs/Agenda_Tarefas.h"
#include "app/jobs/Job_Host.h"
#include "platform/db/Connection.h"
#include "platform/loop/ManualLoop.h"

namespace testsupport {

class TestJobHost : public TJob_Host {
 public:
  // The connection must outlive the host.
  explicit TestJobHost(db::Connection& local) : local_(local) {}

  void Display(const std::string& Msg, core::LogPriority Prioridade = core::LogPriority::info) override {
    lines.push_back(Msg);
    priorities[Msg] = Prioridade;
    if (onDisplay) onDisplay(Msg);
  }
  void DisplayTarefa(const std::string& Msg,
                     core::LogPriority Prioridade = core::LogPriority::info) override {
    taskLines.push_back(Msg);
    priorities[Msg] = Prioridade;
    taskView.push_back(Carimbo_Log_Tarefas(clock.now()) + Msg);
  }
  // As the main window's: the line (at err), then the e-mail.
  void DisplayErro(const std::string& Msg) override {
    Display(Msg, core::LogPriority::err);
    errorLines.push_back(Msg);
    if (Envia_Email_Notificacao("", "Erro ocorrido no Tessovarin.", Msg))
      Display("Email de notificação enviado.");
  }
  bool Envia_Email_Notificacao(const std::string& Destinatarios, const std::string& Assunto,
                               const std::string& Texto) override {
    emails.push_back({Destinatarios, Assunto, Texto});
    if (sendMail) return sendMail(Destinatarios, Assunto, Texto);
    return emailsSucceed;
  }
  db::Connection& Db_Local() override { return local_; }
  bool Trata_Conexao_Perdida(const std::string& Mensagem_Erro) override {
    lostConnectionChecks.push_back(Mensagem_Erro);
    return Mensagem_Erro.find("Lost connection to MySQL server") != std::string::npos;
  }
  loop::Clock& Clock() override { return clock; }
  void Processa_Mensagens() override {
    ++pumps;
    if (onPump) onPump();
  }
  // The window's own store switches, so a test sets them as the window's connection does.
  TDados_Loja Dados_Loja() const override { return {cnpjLoja, Tem_eCommerce, Tem_eCommerce_Magento}; }
  void Limpa_Log_Tarefas() override { taskView.clear(); }
  std::vector<std::string> Linhas_Log_Tarefas() override { return taskView; }
  void Progresso_Faixa(int Minimo, int Maximo) override { progressMax = Maximo; }
  void Progresso_Posicao(int Posicao) override { progressPositions.push_back(Posicao); }

  struct Email {
    std::string to, subject, text;
  };

  loop::ManualClock clock;
  // The window's scheduler, handed to the jobs that take part in it.
  TAgenda_Tarefas agenda;
  std::vector<std::string> lines;
  std::vector<std::string> taskLines;
  std::vector<std::string> errorLines;
  // The priority each text of either log was last logged at.
  std::map<std::string, core::LogPriority> priorities;
  std::vector<Email> emails;
  std::vector<std::string> lostConnectionChecks;
  bool emailsSucceed = true;
  // When set, every e-mail also goes this way (a real SMTP sending) and its result is the answer.
  std::function<bool(const std::string&, const std::string&, const std::string&)> sendMail;
  int pumps = 0;
  std::function<void()> onPump;
  std::function<void(const std::string&)> onDisplay;
  // The daily-actions view as shown (stamped lines), cleared by Limpa_Log_Tarefas.
  std::vector<std::string> taskView;
  int progressMax = 0;
  std::vector<int> progressPositions;
  // The store's CNPJ as the window holds it since the connection (digits only).
  std::string cnpjLoja;

  void clearRecords() {
    lines.clear();
    taskLines.clear();
    errorLines.clear();
    priorities.clear();
    emails.clear();
    lostConnectionChecks.clear();
  }

 private:
  db::Connection& local_;
};

}  // namespace testsupport
