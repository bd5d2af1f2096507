#pragma once
// What the replication pass, its workers and the per-store processors share: how a target store
// is reached and how long it is waited for, the record of targets out of reach, and the hook the
// online store plugs in. Nothing here reaches back up to the pass.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/replicacao/Main_Replicacao_Desfecho.h"
#include "app/jobs/replicacao/Main_Replicacao_Fila.h"
#include "platform/core/DateTime.h"
#include "platform/db/Connection.h"

namespace db {
class DataSet;
class Query;
}  // namespace db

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

// How the pass reaches a target store, from its sis_Bancos_Dados row, with the time-outs of
// Tempos_Destino() and waits that a stop can end.
db::ConnectionSettings Configuracao_Destino(const db::DataSet& Banco);

// Reads the target row of that Id_Banco into Bancos: false when the target is gone, blocked or
// inactive.
bool Le_Banco(db::Query& Bancos, std::int32_t Id_Banco);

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

// What the online-store synchronisation plugs into the pass. The pass itself reopens its parameters
// row (which holds the online-store settings) at its start and closes it at its end.
// Without a hook, a "PR" item of an online-store target is run by no routine: it is held with an
// empty message, like any item no routine takes. The hook must outlive the pass.
// An item held because the store itself could not be reached (TDesfecho_Item::Loja_Indisponivel)
// spends no attempt, and only the first such item of a pass is logged (not e-mailed: the hook mails
// an outage once, when it begins and when it ends).
class TReplicacao_Loja_Virtual {
 public:
  virtual ~TReplicacao_Loja_Virtual() = default;
  // A "PR" item of an online-store target, with the target row as read for it and the pass's
  // parameters row (open, on its first row): the item's outcome. Never throws.
  virtual TDesfecho_Item Sincroniza_Loja_Virtual(const TContexto_Item& Item,
                                                 const db::DataSet& Parametros) = 0;
  // End of every pass, however it ended: forget the configured store client and end an open
  // Magento session. Must not throw.
  virtual void Finaliza_Passagem() = 0;
};

// The value of a queue text that must be a whole number (blanks around allowed); nullopt for
// anything else, so that it never reaches SQL as text.
std::optional<std::int64_t> Numero_Inteiro(const std::string& Texto);
// The queue text as a whole number; otherwise throws std::runtime_error naming the field (the item
// can never succeed, so its routine gives it up).
std::int64_t Exige_Inteiro(const std::string& Texto, const char* Campo);

// A query on a connection as the replication uses it: any field may be written, none is required.
std::unique_ptr<db::Query> Nova_Query_Replicacao(db::Connection& Conexao);
// Sets the statement, binds the parameters (name, value) and opens it.
void Abre_Query(db::Query& Query, const std::string& Sql,
                const std::vector<std::pair<std::string, db::Variant>>& Parametros = {});
