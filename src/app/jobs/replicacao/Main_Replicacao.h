#pragma once
// The replication pass: every changed record the ERP queued in sis_Fila_Replicacao is written into
// the database of its target store (sis_Bancos_Dados), item by item (consecutive product, bar-code
// and cost items several to a request), and each item is closed as replicated (C), held for a
// later pass (X) or given up (E) in its sis_Log_Replicacao row.
//
// TMainForm owns one TReplicacao and calls Executa_Sincronismo from ttSincronismo's handler; the
// handler itself disables the timer before the call and enables it again after it, whatever
// happened (Executa_Sincronismo never throws). The pass is driven from the user-interface thread;
// its database targets are served side by side on worker threads, each by a TReplicacao of its own
// (see Main_Replicacao_Paralela.h), while that thread keeps the window going.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/jobs/Agenda_Tarefas.h"
#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Destino.h"
#include "app/jobs/replicacao/Marcas_Envio.h"
#include "platform/core/DateTime.h"
#include "platform/db/Connection.h"
#include "platform/db/Variant.h"

class TPassagem_Paralela;
struct TDestino_Passagem;
class TReplicacao;

namespace db {
class DataSet;
class Field;
class Query;
}  // namespace db

// What the online-store synchronisation plugs into the pass. The pass itself reopens its parameters
// row (which holds the online-store settings, TReplicacao::Parametros) at its start and closes it
// at its end.
// Without a hook, a "PR" item of an online-store target is run by no routine: it is held with an
// empty message, like any item no routine takes. The hook must outlive the TReplicacao.
// When the routine sets Loja_Indisponivel (the store itself could not be reached), the item is held
// without spending an attempt, and only the first such item of a pass is logged (not e-mailed:
// the hook mails an outage once, when it begins and when it ends).
class TReplicacao_Loja_Virtual {
 public:
  virtual ~TReplicacao_Loja_Virtual() = default;
  // A "PR" item of an online-store target: same contract as the pass's own routines (clears
  // Replicacao.Houve_Excecao at its start, sets it when it catches an exception; true when the
  // item was sent). Reads the current item and target through Replicacao.Fila() / Banco().
  virtual bool Sincroniza_Loja_Virtual(TReplicacao& Replicacao, std::string& aMsg) = 0;
  // End of every pass, however it ended: forget the configured store client and end an open
  // Magento session. Must not throw.
  virtual void Finaliza_Passagem() = 0;
};

// Time-outs of a target store's session, in seconds: the connection (TCP and login) and each
// read or write of a request. Reading and writing wait longer than the target's own lock wait (50 s
// by default), so that a statement held by a lock ends with the server's error, not ours. A store
// that stops answering ends its part of the pass within them and its items are held.
struct TTempos_Destino {
  int Conexao = 15;
  int Leitura = 90;
  int Escrita = 90;
};
// The time-outs every pass uses from then on (a test shortens them). Thread-safe.
TTempos_Destino Tempos_Destino();
void Define_Tempos_Destino(const TTempos_Destino& Tempos);

// The database targets that could not be reached, kept from pass to pass so that an outage is
// mailed once when it begins and once when it ends, not at every pass. Thread-safe: the workers of
// a pass share it.
class TDestinos_Indisponiveis {
 public:
  // The target (Chave) could not be reached at Agora: true when it could until now.
  bool Indisponivel(const std::string& Chave, const core::DateTime& Agora);
  // The target was reached: since when it was unreachable, when it was.
  std::optional<core::DateTime> Disponivel(const std::string& Chave);

 private:
  std::mutex fMutex;
  std::map<std::string, core::DateTime> fDesde;
};

class TReplicacao {
 public:
  // The roles must outlive this object.
  explicit TReplicacao(TPapeis_Job Papeis);
  ~TReplicacao();
  TReplicacao(const TReplicacao&) = delete;
  TReplicacao& operator=(const TReplicacao&) = delete;

  // The online-store hook (nullptr: none).
  void Define_Loja_Virtual(TReplicacao_Loja_Virtual* Loja_Virtual) { fLoja_Virtual = Loja_Virtual; }

  // One tick of ttSincronismo: unless the daily actions or the hourly online-store update are
  // running, marks Sincronizando_Lojas in Agenda (the window's scheduler), runs one pass and marks
  // its end. An error that escapes the pass is logged as "* " + its message and handed to the
  // lost-connection check, as the application's error handler does. Never throws. Does nothing once
  // Interrompe was called.
  void Executa_Sincronismo(TAgenda_Tarefas& Agenda);

  // The program is stopping (callable from the window's event handlers while a pass pumps them):
  // the pass ends before its next item, its workers too; a worker still busy after
  // core::kStopGrace has its target session's waits ended, its item held. No pass starts
  // after this. An item is never left half-closed: closing it is local and not interrupted.
  void Interrompe();
  bool Interrompida() const { return fInterrompida; }

  // The workers of a pass share the window's record of unreachable targets. It must outlive this.
  void Compartilha_Indisponiveis(TDestinos_Indisponiveis& Indisponiveis) { fIndisponiveis = &Indisponiveis; }
  // The costs in flight, kept in the server's own file (the window's one, shared by the workers).
  // It must outlive this. Without it no cost is sent: each is held, saying why.
  void Compartilha_Marcas_Envio(TMarcas_Envio* Marcas) { fMarcas_Envio = Marcas; }

  // One pass over the whole queue (see the class comment): the items queued when it starts, target
  // by target. Throws what goes wrong outside the routines (reopening the parameters row, reading
  // the queue or the target row, closing an item; with several, the first target's, the others
  // logged as "* " + message); the end of the pass has run by then, except after a failed
  // reopening of the parameters. A target stopped by such an error ends there; the others go on.
  void Processa_Fila_Replicacao();

  // One target's items (Id_Banco as queued), in the order the ERP queued them, up to queue row
  // Ultima_Fila. Primeiro_Item_Fechado is told once, when the first item is closed (or when there
  // was none), whether the pass goes on for the targets after this one. Stops before the next item
  // once Interrompida() says so. Throws like the pass.
  void Processa_Destino(const db::Variant& Id_Banco, std::int64_t Ultima_Fila,
                        const std::function<void(bool Continua)>& Primeiro_Item_Fechado,
                        const std::function<bool()>& Interrompida);

  // The routines, run by the pass for its current item with the target connected. Each takes the
  // item's message, returns true when the item was replicated, clears Houve_Excecao at its start
  // and sets it when it catches an exception (given up at once unless the exception was a lost
  // connection, see Houve_Perda_Conexao). None throws or moves the queue.
  bool Sincroniza_Produto(std::string& aMsg);
  bool Sincroniza_Codigos_Barras(std::string& aMsg);
  bool Sincroniza_Custo(std::string& aMsg);
  bool Sincroniza_Tributacao(std::string& aMsg);
  // Tipo is "CL" or "FO"; it only chooses the log line.
  bool Sincroniza_Empresa(const std::string& Tipo, std::string& aMsg);

  // State the routines share with the pass.
  // The item's time stamp, taken from the clock just before its routine runs.
  core::DateTime Data_Atual;
  // The running step caught an exception: a failed item is given up at once.
  bool Houve_Excecao = false;
  // The caught exception was a lost database connection: the item is held for a later pass
  // instead, without spending an attempt, since nothing about the record itself failed.
  bool Houve_Perda_Conexao = false;
  // The lost connection was the target's: the target counts as unreachable and its items after
  // this one wait for the next pass.
  bool Houve_Perda_Destino = false;
  // The online store as a whole failed for this item (set by the online-store routine).
  bool Loja_Indisponivel = false;

  // Marks the caught exception in Houve_Excecao / Houve_Perda_Conexao and undoes an open target
  // transaction.
  void Registra_Excecao(const std::exception& Erro);

  // The current queue row and target row, for the online-store routine (valid only inside it).
  const db::DataSet& Fila() const;
  const db::DataSet& Banco() const;
  // The pass's parameters row (sis_Parametros): open and on its first row while a pass runs.
  const db::DataSet& Parametros() const;
  // The target connection (connected while an item runs). While the user-interface thread runs a
  // call a worker handed over, the connection of that worker's target.
  db::Connection& Db_Remoto() { return fDb_Remoto_Em_Entrega ? *fDb_Remoto_Em_Entrega : fDb_Remoto; }

 private:
  bool Conecta_Banco_Remoto(std::string& aMsg);
  // Closes the current item as its routine left it (replicated, or failed with Msg and the flags
  // above). False when the target went away: its remaining items wait for the next pass.
  bool Conclui_Item(bool Replicado, const std::string& Msg);
  // The product, bar-code and cost items that follow one another from the current row go to the
  // target in one request, each closed in order by its own statements' outcome; Item_Fechado runs
  // after each closing. Nenhum: the current item could not be composed and was left untouched for
  // its own run; Para: the target went away.
  enum class TLote { Nenhum, Continua, Para };
  TLote Envia_Lote(const std::function<void()>& Item_Fechado);
  // Reads the target row of that Id_Banco (the current item's) into Bancos_Query: false when the
  // target is gone, blocked or inactive.
  bool Le_Banco(const db::Field& Id_Banco);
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
  // Appends the current "PR", "CB" or "CU" item's statements to Lote (after "; " when it has text)
  // and returns how many: 0 with aMsg when the record is not in the local database, 0 without
  // when a cost of its product is in Lote already. Linha gets the line that announces the item as
  // soon as it is known. A cost's queue row joins Lote.Custos, to be marked in flight before the
  // request is sent (Marca_Em_Envio). Throws what fails, Lote then untouched.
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
  // Runs the routine the dispatch table chooses; false (message untouched) when none takes it.
  bool Executa_Rotina(std::string& aMsg);
  void Finaliza_Passagem();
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
  void Cria_Queries_Locais();
  // The targets of the queue as the pass starts, in the pass's order.
  std::vector<TDestino_Passagem> Le_Destinos();
  // Serves the targets: the database ones by workers, the others here, in order.
  void Processa_Destinos(std::vector<TDestino_Passagem> Destinos);
  // Between items: the window's events and the calls the workers handed over.
  void Processa_Mensagens();
  // Runs the calls the workers handed over, waiting up to Espera for one.
  void Atende_Trabalhadores(std::chrono::milliseconds Espera);

  // Routines' pieces.
  void Sincroniza_Convenios_ICMS(std::string& aMsg, bool& Resultado);
  bool Sincroniza_Enderecos();
  bool Sincroniza_Contatos();
  bool Sincroniza_Filhos_Empresa(const std::string& Tabela, const std::string& Campo_Id,
                                 const std::string& Nome, bool Grava_Update_Em);
  // Appends the target's Id_Produto of the product with that UID to the command, or Id_Local when
  // the UID is null or the target has no such product (looked up by the statement itself).
  static void Id_Produto_Destino(TComando_Destino& Comando, const db::Variant& UID_Produto,
                                 const db::Variant& Id_Local);
  // The connected target's table, described at its first use in the pass.
  const TTabela_Destino& Tabela_Destino(const std::string& Tabela);
  // Ends a transaction that a failed request to the target left open.
  void Desfaz_Transacao_Destino();
  void Fecha_Queries_Rotina();
  // Sets the statement, binds the parameters (name, value) and opens it.
  // The queue text as a whole number; otherwise throws an error naming the field (the item can
  // never succeed, so the routine's handler gives it up).
  static std::int64_t Exige_Inteiro(const std::string& Texto, const char* Campo);
  static void Abre_Query(db::Query& Query, const std::string& Sql,
                         const std::vector<std::pair<std::string, db::Variant>>& Parametros = {});

  // The queue row's Id_Registro and UID as read (text).
  std::string Id_Registro() const;
  std::string UID() const;

  TJob_Relato& Relato;
  TJob_Ciclo& Ciclo;
  TJob_Base_Local& Base_Local;
  TReplicacao_Loja_Virtual* fLoja_Virtual = nullptr;
  TMarcas_Envio* fMarcas_Envio = nullptr;
  db::Connection fDb_Remoto;

  // On Db_Local, created at the first pass.
  std::unique_ptr<db::Query> Parametros_Query;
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

  // Set while a pass with workers runs (user-interface thread only).
  TPassagem_Paralela* fPassagem = nullptr;
  db::Connection* fDb_Remoto_Em_Entrega = nullptr;

  TDestinos_Indisponiveis fIndisponiveis_Proprios;
  TDestinos_Indisponiveis* fIndisponiveis = &fIndisponiveis_Proprios;
  std::atomic<bool> fInterrompida{false};

  bool Item_Fila_Excluido = false;
  // The online store's failure has been reported in this pass.
  bool Loja_Indisponivel_Avisada = false;
};

// How the pass reaches a target store, from its sis_Bancos_Dados row, with the time-outs of
// Tempos_Destino() and waits that a stop can end.
db::ConnectionSettings Configuracao_Destino(const db::DataSet& Banco);

// The value of a queue text that must be a whole number (blanks around allowed); nullopt for
// anything else, so that it never reaches SQL as text.
std::optional<std::int64_t> Numero_Inteiro(const std::string& Texto);
