// The local database connection Db_Local: connecting from section Conexao, publishing its settings,
// the parameters row and the store row, reconnection, and the application's exception handler.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

#include "app/Main.h"
#include "platform/core/StopRequest.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/loop/EventLoop.h"
#include "util/Globais.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Texto.h"
#include "util/exSQL.h"
#include "util/ui/exDialogs.h"

namespace {

constexpr int Intervalo_Reconexao = 10000;

// Every call on Db_Local blocks the user-interface thread, so each one is bounded: the login, and
// then every wait for an answer (the longest statements of the daily run stay well below it).
constexpr int Tempo_Conexao_s = 15;
constexpr int Tempo_Leitura_s = 300;
constexpr int Tempo_Escrita_s = 60;

constexpr const char* Texto_Conexao_Interrompida =
    "Conexão com o banco de dados local interrompida: o programa está sendo encerrado";

bool Eh_Conexao_Perdida(const std::string& Mensagem) {
  return QString::fromStdString(Mensagem).toUpper().contains(
      QStringLiteral("LOST CONNECTION TO MYSQL SERVER"));
}

}  // namespace

void TMainForm::Arma_Reconexao() {
  ttReconectarDb->setEnabled(false);
  ttReconectarDb->setInterval(Intervalo_Reconexao);
  ttReconectarDb->setEnabled(true);
}

TConexao_BD TMainForm::Prepara_Db_Local() {
  for (const std::string& aviso : FConfiguracao.Carrega_Conexao()) Display(aviso, core::LogPriority::warning);
  if (FDb_Local->connected()) FDb_Local->disconnect();

  const auto& ini = FConfiguracao.Conexao;
  db::ConnectionSettings settings;
  settings.server = ini.Servidor;
  settings.port = ini.Porta;
  settings.database = ini.Base_Dados;
  settings.user = ini.Usuario;
  settings.password = ini.Senha;
  settings.compress = true;
  settings.connectTimeout = Tempo_Conexao_s;
  settings.readTimeout = Tempo_Leitura_s;
  settings.writeTimeout = Tempo_Escrita_s;
  // A stop must not wait for a server that does not answer the connect.
  settings.connectEndsAtStop = true;
  FDb_Local->setSettings(settings);

  TConexao_BD conexao;
  conexao.Servidor = settings.server;
  conexao.Porta = settings.port;
  conexao.Banco = settings.database;
  conexao.Usuario = settings.user;
  conexao.Senha = settings.password;
  return conexao;
}

bool TMainForm::Conecta_Banco_Local() {
  TConexao_BD conexao;
  try {
    conexao = Prepara_Db_Local();
    Grava_Conexao_BD(conexao);

    const std::string conectando =
        "Conectando em " + conexao.Usuario + "@" + conexao.Servidor + "/" + conexao.Banco + " ...";
    Display(conectando);
    Informa_Situacao(conectando);
    FDb_Local->connect();

    Le_Parametros();
    if (Replicacao_Ativa) {
      StatusBar_Panels[2]->setText(QString::fromStdString(FDb_Local->settings().server));
      Display("Replicação Ativa!");
    } else {
      StatusBar_Panels[2]->setText(QStringLiteral("N/A"));
      Display("Replicação Desativada!");
    }
    Le_Loja();
    // A reconnection: the server works again (start-up says so once it has started).
    if (FServico_Iniciado) Informa_Situacao("Servidor Ativo");
    return true;
  } catch (const std::exception& erro) {
    // This failure is handled here; the connection's own loss notice must not arm a second time.
    FPerda_Pendente = false;
    if (core::stopRequested()) {
      // The stop cut the connect short: no error of the server's, and no new attempt.
      UtilLastError = Texto_Conexao_Interrompida;
      Display(Texto_Conexao_Interrompida);
      return false;
    }
    UtilLastError =
        "Erro conectando ao banco de dados " + conexao.Usuario + "@" + conexao.Servidor + "/" + conexao.Banco;
    Display(UtilLastError, core::LogPriority::err);
    Display(erro.what(), core::LogPriority::err);
    UtilLastError += "\r\n";
    UtilLastError += erro.what();
    Arma_Reconexao();
    return false;
  }
}

void TMainForm::Le_Parametros() {
  db::Query& query = FLinhas->Parametros();
  query.close();
  query.open();
  query.first();
  Replicacao_Ativa = GetFieldBool(query.fieldByName("Replicacao_Ativa"));
  const bool cresce_vendas = GetFieldBool(query.fieldByName("Cresce_Vendas_Ativo"));
  Ativar_Cresce_Vendas_Edit->setVisible(cresce_vendas);
  if (!cresce_vendas) Ativar_Cresce_Vendas_Edit->setChecked(false);
  Usuario_Backup_Edit->setText(QString::fromStdString(query.fieldByName("Usuario_Backup").asString()));
  Senha_Backup_Edit->setText(QString::fromStdString(query.fieldByName("Senha_Backup").asString()));
  Pasta_Backup_Edit->setText(QString::fromStdString(query.fieldByName("Pasta_Backup").asString()));
  Arquivos_Backup_Edit->setPlainText(QString::fromStdString(query.fieldByName("Arquivos_Backup").asString()));
  query.close();
}

void TMainForm::Le_Loja() {
  db::Query& query = FLinhas->Loja();
  query.close();
  query.open();
  query.first();
  Nome_Cliente = query.fieldByName("Pseudo").asString();
  Tem_eCommerce = GetFieldBool(query.fieldByName("eCommerce"));
  Tem_eCommerce_Magento = GetFieldBool(query.fieldByName("eCommerce_Magento"));
  fCNPJ_Loja = StripPunctuation(query.fieldByName("CNPJ_CPF").asString());
  query.close();
}

void TMainForm::Db_LocalConnectionLost() {
  FPerda_Pendente = false;
  Display("Conexão com o banco de dados perdida", core::LogPriority::err);
  Arma_Reconexao();
}

void TMainForm::ttReconectarDbTimer() {
  ttReconectarDb->setEnabled(false);
  Display("Reconectando ao banco local ...");
  Conecta_Banco_Local();
}

bool TMainForm::Trata_Conexao_Perdida(const std::string& Mensagem_Erro) {
  if (!Eh_Conexao_Perdida(Mensagem_Erro)) return false;
  Db_LocalConnectionLost();
  return true;
}

void TMainForm::ApplicationEventsException(const std::string& Mensagem) {
  Display("* " + Mensagem, core::LogPriority::err);
  Trata_Conexao_Perdida(Mensagem);
}

void TMainForm::Executa_Protegido(const std::function<void()>& Acao) {
  try {
    Acao();
  } catch (const EAbort&) {
    // The silent abort of a user action: the handler ends, nothing is shown.
  } catch (const std::exception& erro) {
    ApplicationEventsException(erro.what());
  } catch (...) {
    ApplicationEventsException("Erro desconhecido");
  }
}
