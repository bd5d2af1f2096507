#include "app/Email_Notificacao.h"

#include <algorithm>

#include "app/Fila_Log.h"
#include "platform/ini/IniFile.h"
#include "platform/loop/Clock.h"
#include "platform/net/SmtpClient.h"

TDestinatarios_Email Monta_Destinatarios(const std::vector<std::string>& Lista,
                                         const std::vector<std::string>& Linhas_Caixa) {
  TDestinatarios_Email d;
  if (!Lista.empty()) {
    for (const std::string& e : Lista)
      if (std::string a = ini::trim(e); !a.empty()) d.Para.push_back(a);
    return d;
  }
  for (size_t i = 0; i < Linhas_Caixa.size(); ++i) {
    std::string a = ini::trim(Linhas_Caixa[i]);
    if (a.empty()) continue;
    (i == 0 ? d.Para : d.Copia).push_back(a);
  }
  return d;
}

std::string Monta_Assunto(const std::string& Versao, const std::string& Assunto) {
  return "Tessovarin V. " + Versao + " - " + Assunto;
}

std::string Monta_Corpo_Email(const core::DateTime& Agora, const std::string& Texto) {
  const std::string Linha = Carimbo_Log_Geral(Agora) + Texto;
  std::string Html = "<html><head><meta charset=\"UTF-8\"></head><body>";
  for (size_t i = 0; i < Linha.size(); ++i) {
    char c = Linha[i];
    switch (c) {
      case '&':
        Html += "&amp;";
        break;
      case '<':
        Html += "&lt;";
        break;
      case '>':
        Html += "&gt;";
        break;
      case '"':
        Html += "&quot;";
        break;
      case '\'':
        Html += "&#39;";
        break;
      case '\r':
        if (i + 1 < Linha.size() && Linha[i + 1] == '\n') ++i;
        Html += "<br>\r\n";
        break;
      case '\n':
        Html += "<br>\r\n";
        break;
      default:
        Html += c;
    }
  }
  return Html + "</body></html>";
}

TEmail_Notificacao::TEmail_Notificacao(TLog Display, loop::Clock& Relogio, std::string Versao,
                                       TEmail_Opcoes Opcoes)
    : Display(std::move(Display)), Relogio(Relogio), Versao(std::move(Versao)), Opcoes(std::move(Opcoes)) {}

bool TEmail_Notificacao::Envia_Email_Notificacao(const TConfiguracao::TEmail& Config,
                                                 const std::vector<std::string>& Destinatarios,
                                                 const std::string& Assunto, const std::string& Texto) {
  if (Config.Emails.empty() && Destinatarios.empty()) return false;
  if (!Config.Ativar_Email) return false;
  if (ini::trim(Config.Conta_SMTP).empty()) return false;

  const TDestinatarios_Email Para_Quem = Monta_Destinatarios(Destinatarios, Config.Emails);
  net::MailMessage Mensagem;
  Mensagem.from = {Config.Conta_SMTP, Config.Conta_SMTP};
  for (const std::string& a : Para_Quem.Para) Mensagem.to.push_back({a, ""});
  for (const std::string& a : Para_Quem.Copia) Mensagem.cc.push_back({a, ""});
  Mensagem.subject = Monta_Assunto(Versao, Assunto);
  Mensagem.htmlBody = Monta_Corpo_Email(Relogio.now(), Texto);

  net::SmtpSettings Servidor;
  Servidor.host = Config.SMTP;
  Servidor.port = Config.Porta_SMTP;
  Servidor.user = Config.Conta_SMTP;
  Servidor.password = Config.Senha_SMTP;
  // SSL is TLS from the first byte; TLS alone upgrades a plain connection.
  Servidor.security = Config.SSL   ? net::SmtpSecurity::Implicit
                      : Config.TLS ? net::SmtpSecurity::StartTls
                                   : net::SmtpSecurity::None;
  Servidor.caFile = Opcoes.Arquivo_CA;
  Servidor.connectTimeoutMs = Opcoes.Tempo_Conexao_ms;
  Servidor.timeoutMs = Opcoes.Tempo_Total_ms;

  net::SmtpClient Cliente;
  std::string Erro;
  for (int Tentativa = 0; Tentativa < std::max(1, Opcoes.Tentativas); ++Tentativa)
    if (Cliente.send(Servidor, Mensagem, Erro)) return true;
  Display("Erro enviando Email de notificação: " + Erro);
  return false;
}
