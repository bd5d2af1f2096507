#pragma once
// One target store's part of a replication pass: its queue items in the order the ERP queued them,
// the target's connection, the requests that carry several items, and each item's closing. What is
// written for an item is its copy family's (Main_Replicacao_Familias.h).
// A pass makes one processor for the user-interface thread (the targets without a database of
// their own to reach: online stores, and targets that the pass refuses) and one for each of its
// worker threads (the database targets, see Main_Replicacao_Paralela.h); a processor serves its
// targets one after the other, on its own thread, and ends with the pass.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Comum.h"
#include "app/jobs/replicacao/Main_Replicacao_Desfecho.h"
#include "app/jobs/replicacao/Main_Replicacao_Destino.h"
#include "app/jobs/replicacao/Main_Replicacao_Familias.h"
#include "app/jobs/replicacao/Main_Replicacao_Fila.h"
#include "platform/db/Connection.h"
#include "platform/db/Variant.h"

class TMarcas_Envio;

namespace db {
class DataSet;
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
  // once Interrompida() says so. Throws what goes wrong outside the families (reading the queue or
  // the target row, closing an item); the target's connection is let go by then.
  void Processa_Destino(const db::Variant& Id_Banco, std::int64_t Ultima_Fila,
                        const std::function<void(bool Continua)>& Primeiro_Item_Fechado,
                        const std::function<bool()>& Interrompida);

  // The target connection (connected while an item of a database target runs).
  db::Connection& Db_Remoto() { return fDestino.Conexao(); }

 private:
  // Reads the item's target row into fBanco, as it is now: false when the target is gone, blocked
  // or inactive.
  bool Le_Banco_Item(const TItem_Replicacao& Item);
  // The item's target cannot take it (missing, blocked, inactive or with replication off): the
  // outcome that gives it up and ends the pass.
  std::optional<TDesfecho_Item> Recusa_Destino(const TItem_Replicacao& Item);
  bool Conecta_Banco_Remoto(const TItem_Replicacao& Item, std::string& aMsg);
  // The family that takes the item at the target now read, when it shares the item's type.
  TFamilia_Copia* Familia(const TItem_Replicacao& Item) const;
  // The item's family runs it; an item no family takes is held with an empty message.
  TDesfecho_Item Executa_Rotina(const TItem_Replicacao& Item);
  // The items from Itens[Inicio] on that can share a request go to the target in one, each closed
  // in order by its own statements' outcome; Item_Fechado runs after each closing. Fechados 0: the
  // first could not be composed and was left untouched for its own run. Para: the target went
  // away.
  struct TEnvio {
    bool Para = false;
    std::size_t Fechados = 0;
  };
  TEnvio Envia_Lote(const std::vector<TItem_Replicacao>& Itens, std::size_t Inicio,
                    const std::function<void()>& Item_Fechado);
  // Closes the items in order as their outcomes say, in one request to the local database, and
  // logs each once its closing is known; Item_Fechado runs after each. False when the target went
  // away: its remaining items wait for the next pass. Throws the error of a closing that failed
  // once the items closed before it are logged (and those after it, when what failed was a queue
  // row gone: their closings went through).
  using TDesfechos = std::vector<std::pair<const TItem_Replicacao*, TDesfecho_Item>>;
  bool Conclui_Itens(
      const TDesfechos& Itens, const std::function<void()>& Item_Fechado = [] {});
  // Logs the item's outcome; false when the target went away.
  bool Relata_Item(const TItem_Replicacao& Item, const TDesfecho_Item& Desfecho);
  // The item's target could not be reached (Msg says why): logged at every pass, mailed when its
  // outage begins. And the one that was reached: its outage's end logged and mailed.
  void Destino_Indisponivel(const TItem_Replicacao& Item, const std::string& Msg);
  void Destino_Disponivel(const TItem_Replicacao& Item);
  // End of one target's items: its connection let go.
  void Finaliza_Destino();

  TJob_Relato& Relato;
  TJob_Ciclo& Ciclo;
  TJob_Base_Local& Base_Local;
  TContexto_Processador fContexto;
  TConexao_Destino fDestino;
  TFamilias_Copia fFamilias;
  // The current item's target row (sis_Bancos_Dados), on Db_Local.
  std::unique_ptr<db::Query> fBanco;
  // The online store's failure has been reported in this pass.
  bool Loja_Indisponivel_Avisada = false;
};
