#pragma once
// The automatic-export scheduler of the daily-actions tick: goes through the configured partner
// exports (sis_Exportacoes), runs each one that is due today through its partner's module, stores
// the outcome and the run's log in the row and e-mails the responsibles of the rows that ran.
// Reaches the window only through its roles (Job_Host.h). User-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/Job_Host.h"
#include "platform/core/DateTime.h"

namespace db {
class DataSet;
class Query;
}  // namespace db
class TModulo_Exportacao;

class TExportacoes_Automaticas {
 public:
  // The roles and Dados_Loja (the store's CNPJ) must outlive the scheduler; its queries are made
  // on Db_Local.
  TExportacoes_Automaticas(TPapeis_Job Papeis, const TJob_Dados_Loja& Dados_Loja);
  ~TExportacoes_Automaticas();
  TExportacoes_Automaticas(const TExportacoes_Automaticas&) = delete;
  TExportacoes_Automaticas& operator=(const TExportacoes_Automaticas&) = delete;

  // One pass: every unblocked row is run when due, then the responsibles of the rows that ran are
  // notified when the row asks for it. Nothing when a pass is already under way. The query is
  // closed and the guard cleared in every case; a database or module error goes on to the caller
  // (the row being run then stays unchanged).
  void Executa_Exportacoes_Automaticas();

  // True when Agora falls on weekday Dia (1 = Sunday ... 7 = Saturday), the current row's flag
  // column is true and Agora's time of day lies in [start, start + 60 min] of its hour column
  // (null: 00:00).
  bool Esta_No_Horario_Exportacao(const core::DateTime& Agora, int Dia, const char* Coluna_Dia,
                                  const char* Coluna_Hora);

  // The module's progress handler: the status line goes to the running export's log.
  void Progresso_Exportacao(const std::string& aMsg_Status, std::int32_t aAtual, std::int32_t aTotal);

  // The parameters row the McCain export reads its WMS settings from: reopened by each McCain
  // export and closed at its end.
  const db::DataSet& Parametros() const;

 private:
  // The current row: true when nothing ran or the run succeeded.
  bool Executa_Exportacao();
  bool Exporta_BRF_Mtrix(const core::DateTime& Hoje, const core::DateTime& Ultima);
  bool Exporta_McCain(const core::DateTime& Hoje, const core::DateTime& Ultima);
  bool Exporta_Tigre_Neogrid();
  void Notifica_Responsaveis_Exportacao();

  // One export operation of a runner: its failure prefix and the call, which fills the out text.
  using TOperacao = std::pair<std::string, std::function<bool(std::string&)>>;
  // The common frame of the runners (the start line is the caller's): inside a protected block the
  // module is prepared (Prepara_Modulo, then Prepara for the partner's properties), Inicializa runs
  // (failing with Prefixo_Conexao) and the operations in order up to the first failure; then, also
  // when a call raised, Finaliza_Exportacao, the module freed, Antes_Fim and the end line.
  bool Executa_Modulo(std::unique_ptr<TModulo_Exportacao> Modulo, const std::string& Linha_Fim,
                      const std::string& Prefixo_Conexao, const std::function<void()>& Prepara,
                      const std::function<bool(std::string&)>& Inicializa,
                      const std::vector<TOperacao>& Operacoes, const std::function<void()>& Antes_Fim = {});
  // Points the module at the row's folder, the store's CNPJ and Progresso_Exportacao.
  void Prepara_Modulo(TModulo_Exportacao& Modulo);
  // The size in bytes of the row's Log column, read once per pass when a row ran (0: unknown). A log longer
  // than the column would make the post fail and leave the row's result unstored.
  std::uint64_t Le_Tamanho_Log();
  // A failure line: to the daily log and to the run's log.
  void Registra_Falha(const std::string& Linha);
  // The failure of one file of an operation: to the general log and to the run's log.
  void Registra_Falha_Arquivo(const std::string& Linha);

  TJob_Relato& Relato;
  TJob_Ciclo& Ciclo;
  TJob_Base_Local& Base_Local;
  const TJob_Dados_Loja& Dados_Loja;
  std::unique_ptr<db::Query> Exportacoes_Query;
  std::unique_ptr<db::Query> Parametros_Query;
  // Exportou and Exportou_Ok of each row of the open query, by record number; kept in memory only.
  std::vector<std::pair<bool, bool>> Resultados;
  std::optional<std::uint64_t> Tamanho_Log;
  bool fExecutando_Busca_Exportacoes = false;
  bool fPode_Exportacoes_Automaticas = false;
  // The log of the running export; exists only during one run.
  std::unique_ptr<std::vector<std::string>> fLog_Exportacoes_Automaticas;
};
