#pragma once
// The daily-actions job of the main window: on every tick of ttAcoesDiarias the automatic exports
// (when switched on) and, once the due time has come, the ERP's daily housekeeping in a fixed
// order, the day's log file and the next due time. It reaches the window only through its roles
// (Job_Host.h) and the window's scheduler, so it runs (and is tested) with no window; TMainForm
// owns one and calls it from the timer's handler and from the "Testes" tab. User-interface thread
// only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuracao.h"
#include "app/jobs/Agenda_Tarefas.h"
#include "app/jobs/Job_Host.h"
#include "app/jobs/Linhas_Locais.h"
#include "ecommerce/QvCresceVendas_Module.h"
#include "platform/core/DateTime.h"

namespace db {
class DataSet;
class Query;
}  // namespace db
namespace loop {
class Timer;
}
class TExportacoes_Automaticas;

// The job's view of the configuration tab. Tarefas gives the live values (the four task switches,
// Hora_Execucao, Data_Ultima_Execucao) and is called whenever the job needs one, so a change on the
// tab applies from the next use. Grava_Data_Ultima_Execucao stores the next due time (the unit
// global and section Tarefas of the configuration file); it throws when the file cannot be written.
struct TAcoes_Diarias_Ajustes {
  std::function<TConfiguracao::TTarefas()> Tarefas;
  std::function<void(const core::DateTime&)> Grava_Data_Ultima_Execucao;
  // The backup step (TBackup::Realiza_Backup) with the run's parameters row, run last when its
  // switch is on; empty: none.
  std::function<void(const db::DataSet& Parametros)> Realiza_Backup;
  // True while the FTP client the backup step needs is held by another job (the self-update's
  // download pumps events, so a tick can come in the middle of it); empty: never busy.
  std::function<bool()> Ftp_Em_Uso;
};

// What the "Testes" tab shows after "Calcular".
struct TCalculo_Vencimento {
  std::int32_t Dias_Atraso = 0;
  core::DateTime Vencimento_Calculado;
  // "Bloqueado" when Dias_Atraso reaches the tolerance, else "Não Bloqueado".
  std::string Resultado;
};

class TAcoes_Diarias {
 public:
  // The roles, Agenda (the window's scheduler) and the callbacks of Ajustes must outlive the job.
  // Pasta_Programa is the folder the "Log" folder of the daily files goes into (the executable's
  // folder).
  TAcoes_Diarias(TPapeis_Job Papeis, const TJob_Dados_Loja& Dados_Loja, TAgenda_Tarefas& Agenda,
                 TAcoes_Diarias_Ajustes Ajustes, std::string Pasta_Programa);
  ~TAcoes_Diarias();
  TAcoes_Diarias(const TAcoes_Diarias&) = delete;
  TAcoes_Diarias& operator=(const TAcoes_Diarias&) = delete;

  // The handler of ttAcoesDiarias: disables Sender; unless the replication pass or the hourly
  // online-store update is running or the FTP client is busy, marks Executando_Acoes_Diarias and runs the
  // job; then clears the flag and enables Sender again, also after an error. Never throws: an error the job
  // let through is logged as the application's exception handler does ("* " + message, and a lost connection
  // is handed to Trata_Conexao_Perdida), and since the due time was not advanced the next tick runs the daily
  // actions again.
  void ttAcoesDiariasTimer(loop::Timer& Sender);

  // The job: the automatic exports when switched on; then, when Data_Ultima_Execucao is not later
  // than now, the daily run (store and parameters rows reopened, the daily-actions log cleared,
  // the steps, the day's log file, the next due time stored). Throws what a step does not handle
  // itself; the due time then stays as it was. A log file that cannot be saved does not: the due
  // time moves all the same and the failure goes to DisplayErro (logged and mailed once).
  void Executa_Acoes_Diarias();

  // The steps of the daily run, in its order; each sees the run's state and may be run alone.
  // Bloqueia_Clientes_Atraso, Bloqueia_Clientes_Inativos, Limpa_Fila_Expedicao,
  // Baixa_Automatica_Titulos and Envia_Avisos_Vencimentos let database errors through;
  // Retira_Produtos_Promocao, Concilia_Saldo_Produtos and Limpa_Locks_Tabela report them with
  // DisplayErro and return.
  void Bloqueia_Clientes_Atraso();
  void Bloqueia_Clientes_Inativos();
  void Limpa_Fila_Expedicao();
  void Retira_Produtos_Promocao();
  void Baixa_Automatica_Titulos();
  void Concilia_Saldo_Produtos();
  void Limpa_Locks_Tabela();
  void Envia_Avisos_Vencimentos();

  // The holiday test handed to ShiftToBusinessDay: true when the holiday list last loaded (the
  // year of the blocking step's Data_Atual) holds the given date, time of day ignored; false when
  // the list is empty or closed.
  bool Eh_Feriado(const core::DateTime& Data_Vencimento);

  // "Calcular" of the "Testes" tab: the due date moved past a weekend or holiday and the days
  // overdue on the given day, against the tolerance. Reopens the holiday list with the range it was
  // last given when it is closed (none before a blocking step has run). Throws db::DbError when the
  // list cannot be read.
  TCalculo_Vencimento Calcular(const core::DateTime& Vencimento_Original,
                               const core::DateTime& Data_Atual_Teste, std::int32_t Tolerancia);

  // The daily file for a run that ends at Momento: Pasta_Programa/Log/yyyy_mm/Tessovarin_yyyy_mm_dd.log,
  // written as a new file renamed over the old one.
  std::string Arquivo_Log(const core::DateTime& Momento) const;

  // Where the Cresce Vendas step reaches the service (default: the service's own addresses).
  void Define_Rede_Cresce_Vendas(TQvCresceVendas_Rede Rede) { Rede_Cresce_Vendas = std::move(Rede); }

  // The run's store and parameters rows: reopened at the start of every run, closed at its end
  // however it ends; a step run alone expects them open.
  TLinhas_Locais& Linhas_Execucao() { return Linhas; }

 private:
  // The backup step of Ajustes.
  void Realiza_Backup();
  // The automatic-export pass (TExportacoes_Automaticas).
  void Executa_Exportacoes_Automaticas();
  // The Cresce Vendas daily send (TCresce_Vendas), one client per run.
  void Envia_Vendas_Cresce_Vendas();

  // Steps 4 to 13 of the run, inside the block that closes the store and parameters rows.
  void Executa_Tarefas_Diarias();
  void Grava_Log_Tarefas();
  // The store row's column as a whole number (null or not a number: 0) and as its text.
  std::int32_t Valor_Loja(const char* Coluna);
  std::string Texto_Loja(const char* Coluna);

  // Runs Passos in one transaction of Db_Local: committed when they return, rolled back when they
  // throw (the error goes on).
  void Em_Transacao(const std::function<void()>& Passos);

  // The blocking steps run on business days only: false (with the exit line logged) when
  // Data_Atual is a Saturday, a Sunday or a holiday; loads the holiday list on the way.
  bool Dia_De_Bloqueio();
  // Loads the holidays of the year of Data_Atual into Feriados_Query.
  void Carrega_Feriados();
  void Abre_Feriados(const core::DateTime& Data_Inicial, const core::DateTime& Data_Final);
  void Fecha_Feriados();

  TJob_Relato& Relato;
  TJob_Ciclo& Ciclo;
  TJob_Base_Local& Base_Local;
  TAgenda_Tarefas& Agenda;
  TAcoes_Diarias_Ajustes Ajustes;
  TQvCresceVendas_Rede Rede_Cresce_Vendas;
  std::string Pasta_Programa;
  TLinhas_Locais Linhas;

  // The current job time: set at every tick and again by several steps for their time stamps.
  core::DateTime Data_Atual;
  bool fExecutando_Busca_Avisos = false;
  std::unique_ptr<TExportacoes_Automaticas> Exportacoes;

  // The holiday list; stays open after the inactivity step for Eh_Feriado and "Calcular".
  std::unique_ptr<db::Query> Feriados_Query;
  std::optional<std::pair<core::DateTime, core::DateTime>> Faixa_Feriados;
};
