// The daily-actions tick and run: due-time rule, order of the steps, the day's log file.

#include "app/jobs/acoes_diarias/Main_Acoes_Diarias.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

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

TAcoes_Diarias::TAcoes_Diarias(TPapeis_Job Papeis, const TJob_Dados_Loja& Dados_Loja, TAgenda_Tarefas& Agenda,
                               TAcoes_Diarias_Ajustes Ajustes, std::string Pasta_Programa)
    : Relato(Papeis.Relato),
      Ciclo(Papeis.Ciclo),
      Base_Local(Papeis.Base_Local),
      Agenda(Agenda),
      Ajustes(std::move(Ajustes)),
      Pasta_Programa(std::move(Pasta_Programa)),
      Linhas(Papeis.Base_Local.Db_Local()),
      Exportacoes(std::make_unique<TExportacoes_Automaticas>(Papeis, Dados_Loja)) {}

TAcoes_Diarias::~TAcoes_Diarias() = default;

void TAcoes_Diarias::ttAcoesDiariasTimer(loop::Timer& Sender) {
  Sender.setEnabled(false);
  TAgenda_Tarefas::TVez Vez(Agenda, TTarefa::Executando_Acoes_Diarias);
  std::string Erro;
  try {
    // A busy FTP client would make the backup step fail and the run still count as done.
    const bool Ftp_Ocupado = Ajustes.Ftp_Em_Uso && Ajustes.Ftp_Em_Uso();
    if (!Ftp_Ocupado && Vez.Inicia()) Executa_Acoes_Diarias();
  } catch (const std::exception& e) {
    Erro = e.what();
    if (Erro.empty()) Erro = "Erro desconhecido";
  } catch (...) {
    Erro = "Erro desconhecido";
  }
  Vez.Termina();
  Sender.setEnabled(true);
  if (!Erro.empty()) {
    Relato.Display("* " + Erro, core::LogPriority::err);
    Base_Local.Trata_Conexao_Perdida(Erro);
  }
}

void TAcoes_Diarias::Executa_Acoes_Diarias() {
  Data_Atual = Ciclo.Clock().now();
  if (Ajustes.Tarefas().Exportacoes_Automaticas) Executa_Exportacoes_Automaticas();
  // Only a due time still ahead holds the run back; one equal to now runs it.
  if (Ajustes.Tarefas().Data_Ultima_Execucao > Data_Atual) return;

  Com_Final([this] { Executa_Tarefas_Diarias(); }, [this] { Linhas.Fecha(); });
}

void TAcoes_Diarias::Executa_Tarefas_Diarias() {
  Linhas.Reabre();

  Relato.Limpa_Log_Tarefas();
  Relato.Display("Executando ações diárias ...");
  Relato.DisplayTarefa(std::string(28, '='));
  Relato.DisplayTarefa("Executando ações diárias ...");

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

  Relato.Display("Final das tarefas diárias!");
  Relato.DisplayTarefa("Final das tarefas diárias!");
  Relato.Progresso_Posicao(0);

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
        Data_Atual = Ciclo.Clock().now();
        std::uint16_t Hora = Ajustes.Tarefas().Hora_Execucao;
        if (Hora > 23) Hora = 8;  // the hour a fresh installation starts with
        const core::DateTime Proxima = Data_Atual.date().addSeconds(Hora * 3600).addDays(1);
        Ajustes.Grava_Data_Ultima_Execucao(Proxima);
      },
      [&] {
        if (!Erro_Log.empty()) Relato.DisplayErro("Erro gravando o log das ações diárias: " + Erro_Log);
      });
}

std::string TAcoes_Diarias::Arquivo_Log(const core::DateTime& Momento) const {
  const std::filesystem::path Pasta =
      std::filesystem::path(Pasta_Programa) / "Log" / FormatDateTime("yyyy_mm", Momento);
  return (Pasta / ("Tessovarin_" + FormatDateTime("yyyy_mm_dd", Momento) + ".log")).string();
}

void TAcoes_Diarias::Grava_Log_Tarefas() {
  const core::DateTime Agora = Ciclo.Clock().now();
  const std::filesystem::path Arquivo(Arquivo_Log(Agora));
  if (!ForceFolder((std::filesystem::path(Pasta_Programa) / "Log").string()) ||
      !ForceFolder(Arquivo.parent_path().string()))
    throw std::runtime_error(UtilLastError);

  std::string Conteudo;
  for (const std::string& Linha : Relato.Linhas_Log_Tarefas()) Conteudo += Utf8ToWindows1252(Linha) + "\r\n";
  // A new file renamed over the old one: a full disk leaves the day's earlier file, not an empty one.
  // It names the store's clients: readable by the service's group, by no one else.
  try {
    core::replaceFile(Arquivo.string(), Conteudo, S_IRUSR | S_IWUSR | S_IRGRP);
  } catch (const std::system_error& e) {
    throw std::runtime_error("Erro gravando o arquivo " + Arquivo.string() + ": " + e.code().message());
  }
}

std::int32_t TAcoes_Diarias::Valor_Loja(const char* Coluna) {
  return GetFieldInt(Linhas.Loja().fieldByName(Coluna));
}

std::string TAcoes_Diarias::Texto_Loja(const char* Coluna) {
  return Linhas.Loja().fieldByName(Coluna).asString();
}

void TAcoes_Diarias::Em_Transacao(const std::function<void()>& Passos) {
  db::runInTransaction(Base_Local.Db_Local(), Passos);
}

void TAcoes_Diarias::Executa_Exportacoes_Automaticas() { Exportacoes->Executa_Exportacoes_Automaticas(); }

void TAcoes_Diarias::Envia_Vendas_Cresce_Vendas() {
  TCresce_Vendas({Relato, Ciclo, Base_Local}, Linhas.Parametros(), Rede_Cresce_Vendas)
      .Envia_Vendas_Cresce_Vendas();
}

void TAcoes_Diarias::Realiza_Backup() {
  if (Ajustes.Realiza_Backup) Ajustes.Realiza_Backup(Linhas.Parametros());
}
