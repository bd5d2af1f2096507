// The daily-actions tick and run: due-time rule, order of the steps, the day's log file.

#include "app/jobs/acoes_diarias/Main_Acoes_Diarias.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

#include "app/jobs/Com_Final.h"
#include "app/jobs/acoes_diarias/Main_Cresce_Vendas.h"
#include "app/jobs/acoes_diarias/Main_Exportacoes.h"
#include "platform/core/ReplaceFile.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/loop/Clock.h"
#include "platform/loop/EventLoop.h"
#include "util/Formatos.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Codificacao.h"
#include "util/UtilQv_Sistema.h"
#include "util/exSQL.h"

TAcoes_Diarias::TAcoes_Diarias(TJob_Host& Host, TAcoes_Diarias_Ajustes Ajustes, std::string Pasta_Programa)
    : Host(Host),
      Ajustes(std::move(Ajustes)),
      Pasta_Programa(std::move(Pasta_Programa)),
      Exportacoes(std::make_unique<TExportacoes_Automaticas>(Host)) {}

TAcoes_Diarias::~TAcoes_Diarias() = default;

void TAcoes_Diarias::ttAcoesDiariasTimer(loop::Timer& Sender) {
  Sender.setEnabled(false);
  TJob_Flags& Flags = Host.Flags();
  std::string Erro;
  try {
    // A busy FTP client would make the backup step fail and the run still count as done.
    const bool Ftp_Ocupado = Ajustes.Ftp_Em_Uso && Ajustes.Ftp_Em_Uso();
    if (!Flags.Sincronizando_Lojas && !Flags.Atualizando_Saldo_Loja_Virtual && !Ftp_Ocupado) {
      Flags.Executando_Acoes_Diarias = true;
      Executa_Acoes_Diarias();
    }
  } catch (const std::exception& e) {
    Erro = e.what();
    if (Erro.empty()) Erro = "Erro desconhecido";
  } catch (...) {
    Erro = "Erro desconhecido";
  }
  Flags.Executando_Acoes_Diarias = false;
  Sender.setEnabled(true);
  if (!Erro.empty()) {
    Host.Display("* " + Erro);
    Host.Trata_Conexao_Perdida(Erro);
  }
}

void TAcoes_Diarias::Executa_Acoes_Diarias() {
  Data_Atual = Host.Clock().now();
  if (Ajustes.Tarefas().Exportacoes_Automaticas) Executa_Exportacoes_Automaticas();
  // Only a due time still ahead holds the run back; one equal to now runs it.
  if (Ajustes.Tarefas().Data_Ultima_Execucao > Data_Atual) return;

  Com_Final([this] { Executa_Tarefas_Diarias(); },
            [this] {
              Host.Lojas_Query().close();
              Host.Parametros_Query().close();
            });
}

void TAcoes_Diarias::Executa_Tarefas_Diarias() {
  db::Query& Loja = Host.Lojas_Query();
  db::Query& Parametros = Host.Parametros_Query();
  Loja.close();
  Loja.open();
  Parametros.close();
  Parametros.open();

  Host.Limpa_Log_Tarefas();
  Host.Display("Executando ações diárias ...");
  Host.DisplayTarefa(std::string(28, '='));
  Host.DisplayTarefa("Executando ações diárias ...");

  if (Valor_Loja("Dias_Atraso_Bloqueio_Cliente") > 0) Bloqueia_Clientes_Atraso();
  if (Valor_Loja("Dias_Sem_Comprar_Bloqueio_Cliente") > 0) Bloqueia_Clientes_Inativos();
  if (Valor_Loja("Tipo_Expedicao") != 0) Limpa_Fila_Expedicao();
  Retira_Produtos_Promocao();
  Baixa_Automatica_Titulos();
  Concilia_Saldo_Produtos();
  Limpa_Locks_Tabela();
  if (Ajustes.Tarefas().Avisos_Vencimentos) Envia_Avisos_Vencimentos();
  if (Ajustes.Tarefas().Ativar_Cresce_Vendas) Envia_Vendas_Cresce_Vendas();
  if (Ajustes.Tarefas().Backup_Automatico) Realiza_Backup();

  Host.Display("Final das tarefas diárias!");
  Host.DisplayTarefa("Final das tarefas diárias!");
  Host.Progresso_Posicao(0);

  // A log that cannot be saved (a full disk) does not undo the run: run again, it would block,
  // write off and mail once more every 20 s. The due time moves and the failure is reported once.
  std::string Erro_Log;
  try {
    Grava_Log_Tarefas();
  } catch (const std::exception& e) {
    Erro_Log = e.what();
  }

  Com_Final(
      [this] {
        // The next run counts from the day this one ends on; missed days are not run again.
        Data_Atual = Host.Clock().now();
        std::uint16_t Hora = Ajustes.Tarefas().Hora_Execucao;
        if (Hora > 23) Hora = 8;  // the hour a fresh installation starts with
        const core::DateTime Proxima = Data_Atual.date().addSeconds(Hora * 3600).addDays(1);
        Ajustes.Grava_Data_Ultima_Execucao(Proxima);
      },
      [&] {
        if (!Erro_Log.empty()) Host.DisplayErro("Erro gravando o log das ações diárias: " + Erro_Log);
      });
}

std::string TAcoes_Diarias::Arquivo_Log(const core::DateTime& Momento) const {
  const std::filesystem::path Pasta =
      std::filesystem::path(Pasta_Programa) / "Log" / FormatDateTime("yyyy_mm", Momento);
  return (Pasta / ("Tessovarin_" + FormatDateTime("yyyy_mm_dd", Momento) + ".log")).string();
}

void TAcoes_Diarias::Grava_Log_Tarefas() {
  const core::DateTime Agora = Host.Clock().now();
  const std::filesystem::path Arquivo(Arquivo_Log(Agora));
  if (!ForceFolder((std::filesystem::path(Pasta_Programa) / "Log").string()) ||
      !ForceFolder(Arquivo.parent_path().string()))
    throw std::runtime_error(UtilLastError);

  std::string Conteudo;
  for (const std::string& Linha : Host.Linhas_Log_Tarefas()) Conteudo += Utf8ToWindows1252(Linha) + "\r\n";
  // A new file renamed over the old one: a full disk leaves the day's earlier file, not an empty one.
  try {
    core::replaceFile(Arquivo.string(), Conteudo, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  } catch (const std::system_error& e) {
    throw std::runtime_error("Erro gravando o arquivo " + Arquivo.string() + ": " + e.code().message());
  }
}

std::int32_t TAcoes_Diarias::Valor_Loja(const char* Coluna) {
  return GetFieldInt(Host.Lojas_Query().fieldByName(Coluna));
}

std::string TAcoes_Diarias::Texto_Loja(const char* Coluna) {
  return Host.Lojas_Query().fieldByName(Coluna).asString();
}

void TAcoes_Diarias::Em_Transacao(const std::function<void()>& Passos) {
  db::runInTransaction(Host.Db_Local(), Passos);
}

void TAcoes_Diarias::Executa_Exportacoes_Automaticas() { Exportacoes->Executa_Exportacoes_Automaticas(); }

void TAcoes_Diarias::Envia_Vendas_Cresce_Vendas() {
  TCresce_Vendas(Host, Rede_Cresce_Vendas).Envia_Vendas_Cresce_Vendas();
}

void TAcoes_Diarias::Realiza_Backup() {
  if (Ajustes.Realiza_Backup) Ajustes.Realiza_Backup();
}
