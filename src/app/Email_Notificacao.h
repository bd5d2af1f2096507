#pragma once
// The notification e-mail of the main window (errors, scale messages, automatic exports,
// self-update). TMainForm.Envia_Email_Notificacao hands this module the notification settings of
// the configuration tab as they stand at the call; the module composes the message and sends it by
// SMTP (platform/net/SmtpClient.h). User-interface thread only: the call blocks for the SMTP
// exchange, every attempt bounded by the time-outs of TEmail_Opcoes.

#include <functional>
#include <string>
#include <vector>

#include "app/Configuracao.h"
#include "platform/core/DateTime.h"

namespace loop {
class Clock;
}

// Fixed settings of the sending; the defaults are the program's, tests shorten the time-outs and
// name their own certificate authority.
struct TEmail_Opcoes {
  std::string Arquivo_CA;         // PEM file of trusted authorities; empty = the system's store
  long Tempo_Conexao_ms = 10000;  // connect (and TLS handshake) limit of one attempt
  long Tempo_Total_ms = 30000;    // whole-exchange limit of one attempt
  int Tentativas = 3;             // attempts before the failure is logged
};

// Who receives a notification.
struct TDestinatarios_Email {
  std::vector<std::string> Para;
  std::vector<std::string> Copia;
};

// With a non-empty Lista, its entries (trimmed, blank ones skipped) are the To recipients.
// Otherwise the recipients-box lines, each trimmed, blank ones skipped: the first line, when not
// blank, is the To recipient and every other line a CC recipient.
TDestinatarios_Email Monta_Destinatarios(const std::vector<std::string>& Lista,
                                         const std::vector<std::string>& Linhas_Caixa);
// "Tessovarin V. {Versao} - {Assunto}".
std::string Monta_Assunto(const std::string& Versao, const std::string& Assunto);
// HTML body: "dd/mm hh:nn -> " + Texto, HTML-escaped, line breaks kept as <br>.
std::string Monta_Corpo_Email(const core::DateTime& Agora, const std::string& Texto);

class TEmail_Notificacao {
 public:
  using TLog = std::function<void(const std::string&)>;

  // Display receives the module's log line (the general log); Versao is the program's file-version
  // text ("1.0.0.57"). The clock stamps the body. Display and Relogio must outlive the object.
  TEmail_Notificacao(TLog Display, loop::Clock& Relogio, std::string Versao, TEmail_Opcoes Opcoes = {});
  TEmail_Notificacao(const TEmail_Notificacao&) = delete;
  TEmail_Notificacao& operator=(const TEmail_Notificacao&) = delete;

  // Sends the notification; true when the server accepted it. Nothing is sent (false, no log line)
  // when notifications are off, there is neither a Destinatarios entry nor a recipients-box line,
  // or the account is blank. A failure after every attempt logs
  // "Erro enviando Email de notificação: " + the error and returns false. Never throws.
  bool Envia_Email_Notificacao(const TConfiguracao::TEmail& Config,
                               const std::vector<std::string>& Destinatarios, const std::string& Assunto,
                               const std::string& Texto);

 private:
  TLog Display;
  loop::Clock& Relogio;
  std::string Versao;
  TEmail_Opcoes Opcoes;
};
