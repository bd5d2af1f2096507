#pragma once
// One target store's part of a replication pass: its connection, its queue items in the order the
// ERP queued them, the requests that carry several of them, and each item's outcome and closing.
// A pass makes one processor for the user-interface thread (the targets without a database of
// their own to reach: online stores, and targets that the pass refuses) and one for each of its
// worker threads (the database targets, see Main_Replicacao_Paralela.h); a processor serves its
// targets one after the other, on its own thread, and ends with the pass.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao.h"
#include "app/jobs/replicacao/Main_Replicacao_Desfecho.h"
#include "app/jobs/replicacao/Main_Replicacao_Destino.h"
#include "app/jobs/replicacao/Marcas_Envio.h"
#include "platform/core/DateTime.h"
#include "platform/db/Connection.h"
#include "platform/db/Variant.h"

namespace db {
class DataSet;
class Field;
class Query;
}  // namespace db

// What a pass gives the processors of its targets; each must outlive them.
struct TContexto_Processador {
  TDestinos_Indisponiveis& Indisponiveis;
  // The online-store hook and the pass's parameters row: the user-interface thread's processor
  // only (nullptr: none).
  TReplicacao_Loja_Virtual* Loja_Virtual = nullptr;
  const db::DataSet* Parametros = nullptr;
  // The costs in flight, kept in the server's own file (the window's one, which every processor
  // shares). Without it no cost is sent: each is held, saying why.
  TMarcas_Envio* Marcas = nullptr;
};

class TProcessador_Destino {
 public:
  // The roles must outlive the processor.
  TProcessador_Destino(TPapeis_Job Papeis, TContexto_Processador Contexto);
  ~TProcessador_Destino();
  TProcessador_Destino(const TProcessador_Destino&) = delete;
  TProcessador_Destino& operator=(const TProcessador_Destino&) = delete;

  // One target's items (Id_Banco as queued), in the order the ERP queued them, up to queue row
  // Ultima_Fila. Primeiro_Item_Fechado is told once, when the first item is closed (or when there
  // was none), whether the pass goes on for the targets after this one. Stops before the next item
  // once Interrompida() says so. Throws what goes wrong outside the routines (reading the queue or
  // the target row, closing an item); the target's connection and queue rows are let go by then.
  void Processa_Destino(const db::Variant& Id_Banco, std::int64_t Ultima_Fila,
                        const std::function<void(bool Continua)>& Primeiro_Item_Fechado,
                        const std::function<bool()>& Interrompida);

  // The routines, run for the current item with the target connected. Each takes the item's
  // message, returns true when the item was replicated, clears Houve_Excecao at its start and sets
  // it when it catches an exception (recorded with Registra_Excecao). None throws or moves the
  // queue. Their result becomes the item's outcome in Desfecho_Rotina.
  bool Sincroniza_Produto(std::string& aMsg);
  bool Sincroniza_Codigos_Barras(std::string& aMsg);
  bool Sincroniza_Custo(std::string& aMsg);
  bool Sincroniza_Tributacao(std::string& aMsg);
  // Tipo is "CL" or "FO"; it only chooses the log line.
  bool Sincroniza_Empresa(const std::string& Tipo, std::string& aMsg);

  // The item's time stamp, taken from the clock just before its routine runs.
  core::DateTime Data_Atual;
  // The running step caught an exception: a failed item is given up at once.
  bool Houve_Excecao = false;

  // For the online-store routine, which catches its own exceptions: the outcome of an item whose
  // step failed with Erro (Msg says why), given up at once unless a connection was lost.
  TDesfecho_Item Desfecho_Excecao(const std::exception& Erro, std::string Msg);

  // The current queue row and target row, for the online-store routine (valid only inside it).
  const db::DataSet& Fila() const;
  const db::DataSet& Banco() const;
  // The pass's parameters row (sis_Parametros): open and on its first row while the pass runs.
  // Only the user-interface thread's processor has it.
  const db::DataSet& Parametros() const;
  // The target connection (connected while an item of a database target runs).
  db::Connection& Db_Remoto() { return fDb_Remoto; }
  const db::Connection& Db_Remoto() const { return fDb_Remoto; }

 private:
  // Why the running step leaves its item waiting without spending an attempt: a lost connection
  // (whose), or a cost's in-flight mark that could not be written (nothing was sent).
  enum class TEspera { Nenhuma, Conexao_Local, Destino, Marca_Envio };

  void Inicia_Item();
  // The current item's target cannot take it (missing, blocked, inactive or with replication
  // off): the outcome that gives it up and ends the pass.
  std::optional<TDesfecho_Item> Recusa_Destino();
  bool Conecta_Banco_Remoto(std::string& aMsg);
  // Runs the routine the dispatch table chooses; an item no routine takes is held with an empty
  // message.
  TDesfecho_Item Executa_Rotina();
  // A routine's result as the item's outcome.
  TDesfecho_Item Desfecho_Rotina(bool Replicado, std::string Msg) const;
  // Marks the caught exception in Houve_Excecao and the lost connection it names, and undoes an
  // open target transaction.
  void Registra_Excecao(const std::exception& Erro);
  // Logs and closes the current item as its outcome says. False when the target went away: its
  // remaining items wait for the next pass.
  bool Conclui_Item(const TDesfecho_Item& Desfecho);
  // The product, bar-code and cost items that follow one another from the current row go to the
  // target in one request, each closed in order by its own statements' outcome; Item_Fechado runs
  // after each closing. Nenhum: the current item could not be composed and was left untouched for
  // its own run; Para: the target went away.
  enum class TLote { Nenhum, Continua, Para };
  TLote Envia_Lote(const std::function<void()>& Item_Fechado);
  bool Le_Banco_Item();
  // The current item can go in a request with others: a product or bar-code item of a database
  // target that shares products, or a cost of one that shares costs (see Custo_Em_Lote).
  bool Em_Lote() const;
  // A request to the target being composed, with the products whose cost it holds: one cost per
  // product, so that a cost replayed after a cut request is recognised as its product's current one.
  struct TLote_Destino {
    TComando_Destino Comando;
    std::set<std::string> Produtos_Com_Custo;
    // The queue rows of its costs, marked in flight together before it leaves.
    std::vector<std::int64_t> Custos;
  };
  // One "PR", "CB" or "CU" item in a request of its own (the routines Sincroniza_Produto,
  // Sincroniza_Codigos_Barras and Sincroniza_Custo).
  bool Sincroniza_Item_Lote(const std::string& Tipo, std::string& aMsg);
  // Appends the current "PR", "CB" or "CU" item's statements to Lote (its transaction's begin and
  // commit included) and returns how many: 0 with aMsg when the record is not in the local
  // database, 0 without when a cost of its product is in Lote already. Linha gets the line that
  // announces the item as soon as it is known. A cost's queue row joins Lote.Custos, to be marked
  // in flight before the request is sent (Marca_Em_Envio). Throws what fails, Lote then untouched.
  int Compoe_Item_Lote(const std::string& Tipo, TLote_Destino& Lote, std::string& Linha, std::string& aMsg);
  int Compoe_Produto(TComando_Destino& Comando, std::string& Linha, std::string& aMsg);
  int Compoe_Codigos_Barras(TComando_Destino& Comando, std::string& Linha, std::string& aMsg);
  int Compoe_Custo(TLote_Destino& Lote, std::string& Linha, std::string& aMsg);
  // The item's message when its request failed.
  static std::string Erro_Item_Lote(const std::string& Tipo, const std::string& Id,
                                    const std::exception& Erro);
  // Status "C", "X" or "E". Conta_Tentativa false holds an "X" item without raising its attempts.
  void Finaliza_Item_Fila(const std::string& Status, const std::string& aMsg, bool Conta_Tentativa = true);
  void Atualiza_Log_Replicacao(std::int32_t Id_Log, const std::string& Status, const std::string& aMsg,
                               bool Conta_Tentativa);
  // The current target could not be reached (Msg says why): logged at every pass, mailed when
  // its outage begins. And the one that was reached: its outage's end logged and mailed.
  void Destino_Indisponivel(const std::string& Msg);
  void Destino_Disponivel();
  // Before a request with costs is sent: marks its costs' queue rows as in flight, on disk before
  // anything reaches the target, so that a crash after the target's commit leaves the marks.
  // Throws std::runtime_error with a message naming the file and the reason when they cannot be
  // made durable: the request is then not sent.
  void Marca_Em_Envio(const TLote_Destino& Lote);
  // The current cost item is marked (in the file, or by an older build in a queue column Em_Envio
  // an administrator added): it may have been written by an attempt whose closing was lost, and is
  // checked on the target before it is written (Reenvia_Custo), on its own. A file found unreadable
  // is told of once, and its database's rows queued until then count as marked.
  bool Custo_Marcado() const;
  // The current cost item can join a request of several: there is a file to mark it in and it is
  // not marked.
  bool Custo_Em_Lote() const;
  // The local database the marks belong to.
  TBase_Marcas Base_Marcas() const;
  // The cost of that queue row is not in flight any more; a failure is logged as a warning (the
  // mark stays, and the row is only checked on the target again).
  void Limpa_Marca_Envio(std::int64_t Id_Fila);
  // The cost pieces: its local row with its product's UID into Query_Local (false with aMsg when
  // either is missing), its values for the target's table, the statements that find the target's
  // product into @Id_Produto_Custo and open the transaction, and those that write the cost, point
  // the product at it and commit.
  bool Le_Custo_Local(std::string& aMsg);
  std::vector<TValor_Coluna> Valores_Custo();
  void Busca_Produto_Do_Custo(TComando_Destino& Comando);
  void Grava_Custo(TComando_Destino& Comando, const std::vector<TValor_Coluna>& Valores);
  // A marked cost: written unless the target's product already points at an equal row.
  bool Reenvia_Custo(std::string& aMsg);
  // End of one target's items: its connection and its queue rows let go.
  void Finaliza_Destino();
  // Between items: the window's events (and, on the user-interface thread, the workers' calls).
  void Processa_Mensagens();

  // Routines' pieces.
  // Tributacao and Empresa: the target row just written, whose children follow it.
  void Sincroniza_Convenios_ICMS(const TLinha_Destino& Tributacao, std::string& aMsg, bool& Resultado);
  bool Sincroniza_Enderecos(const TLinha_Destino& Empresa);
  bool Sincroniza_Contatos(const TLinha_Destino& Empresa);
  bool Sincroniza_Filhos_Empresa(const TLinha_Destino& Empresa, const std::string& Tabela,
                                 const std::string& Campo_Id, const std::string& Nome, bool Grava_Update_Em);
  // Appends the target's Id_Produto of the product with that UID to the command, or Id_Local when
  // the UID is null or the target has no such product (looked up by the statement itself).
  static void Id_Produto_Destino(TComando_Destino& Comando, const db::Variant& UID_Produto,
                                 const db::Variant& Id_Local);
  // The connected target's table, described at its first use in the pass.
  const TTabela_Destino& Tabela_Destino(const std::string& Tabela);
  // Ends a transaction that a failed request to the target left open.
  void Desfaz_Transacao_Destino();
  void Fecha_Queries_Rotina();
  // The queue text as a whole number; otherwise throws an error naming the field (the item can
  // never succeed, so the routine's handler gives it up).
  static std::int64_t Exige_Inteiro(const std::string& Texto, const char* Campo);

  // The queue row's Id_Registro and UID as read (text).
  std::string Id_Registro() const;
  std::string UID() const;

  TJob_Relato& Relato;
  TJob_Ciclo& Ciclo;
  TJob_Base_Local& Base_Local;
  TContexto_Processador fContexto;
  db::Connection fDb_Remoto;

  // On Db_Local.
  std::unique_ptr<db::Query> Fila_Query;
  std::unique_ptr<db::Query> Bancos_Query;
  std::unique_ptr<db::Query> Log_Local_Query;
  std::unique_ptr<db::Query> Query_Local;
  std::unique_ptr<db::Query> Aux_Local_Query;
  // On Db_Remoto.
  std::unique_ptr<db::Query> Query_Remoto;
  std::unique_ptr<db::Query> Aux_Remoto_Query;

  // Target tables described in this pass, by target and table.
  std::map<std::string, TTabela_Destino> fTabelas_Destino;

  // The current item's state.
  bool Item_Fila_Excluido = false;
  TEspera fEspera = TEspera::Nenhuma;
  // The online store's failure has been reported in this pass.
  bool Loja_Indisponivel_Avisada = false;
};

// A query on a connection as the routines use it: any field may be written, none is required.
std::unique_ptr<db::Query> Nova_Query_Replicacao(db::Connection& Conexao);
// Sets the statement, binds the parameters (name, value) and opens it.
void Abre_Query(db::Query& Query, const std::string& Sql,
                const std::vector<std::pair<std::string, db::Variant>>& Parametros = {});
// Reads the target row of that Id_Banco into Bancos: false when the target is gone, blocked or
// inactive.
bool Le_Banco(db::Query& Bancos, const db::Field& Id_Banco);
