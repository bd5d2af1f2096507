#pragma once
// The ERP's replication queue (sis_Fila_Replicacao) and log (sis_Log_Replicacao) as the pass reads
// and closes them: one item a row, read once into a value.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/core/DateTime.h"
#include "platform/db/Variant.h"

namespace db {
class Connection;
class DataSet;
}  // namespace db

// The record types the ERP queues ("PR", "CB", "CU", "CL", "FO", "TR"); any other text is Outro.
enum class TTipo_Item { Produto, Codigos_Barras, Custo, Cliente, Fornecedor, Tributacao, Outro };
inline constexpr std::size_t kTipos_Copiados = static_cast<std::size_t>(TTipo_Item::Outro);

// One queue row.
struct TItem_Replicacao {
  TTipo_Item Tipo = TTipo_Item::Outro;
  // As queued (text: the queue serves every record type).
  std::string Id_Registro;
  std::string UID;
  // As GetFieldInt reads it (0 for null).
  std::int32_t Id_Banco_Destino = 0;
  std::int64_t Id_Fila = 0;
  std::int32_t Id_Log = 0;
  std::int32_t Tentativas = 0;
  // Marked in flight by an older build, in a column Em_Envio an administrator added to the queue:
  // still honoured, never written.
  bool Em_Envio = false;
};

// An item as a copy family runs it: the queue row, the target's sis_Bancos_Dados row as read for
// the item, and the item's time stamp (taken just before its step).
struct TContexto_Item {
  const TItem_Replicacao& Item;
  const db::DataSet& Banco;
  core::DateTime Data;
};

// The items of one target (Id_Banco as queued) up to queue row Ultima_Fila, in the order the ERP
// queued them. Throws db::DbError.
std::vector<TItem_Replicacao> Le_Itens_Fila(db::Connection& Db_Local, const db::Variant& Id_Banco,
                                            std::int64_t Ultima_Fila);

// How one item is to be closed: its log row gets Situacao ("C", "X" or "E"), the message, the
// time and (with Conta_Tentativa) one more attempt; its queue row is deleted, or for "X" keeps its
// attempts so counted.
struct TPedido_Fecho {
  const TItem_Replicacao& Item;
  std::string Situacao;
  std::string Msg;
  bool Conta_Tentativa = true;
};

// How the closing of one item went.
struct TFecho_Fila {
  // The queue row was there; without it nothing of the item changed ("Update failed. Found 0
  // records" or "Delete failed. ..." in Erro_Fila).
  bool Fila_Encontrada = true;
  // The log row was there (a missing one is only warned of).
  bool Log_Encontrado = true;
  // Committed here (false: inside the caller's transaction, not yet lasting).
  bool Confirmado = false;
};
struct TFechos_Fila {
  // One a closed item, in order: every item, or those before the statement that failed.
  std::vector<TFecho_Fila> Itens;
  // That statement's error (nullptr when none failed); its item and the later ones are untouched.
  std::exception_ptr Erro;
};

// Closes the items in order, in one request, each in a transaction of its own: its log row and
// its queue row change together or not at all (inside the connection's open transaction when there
// is one, which the caller then ends).
TFechos_Fila Fecha_Itens_Fila(db::Connection& Db_Local, const std::vector<TPedido_Fecho>& Pedidos,
                              const core::DateTime& Agora);
// The error of a closing whose queue row was gone.
std::string Erro_Fila(const TPedido_Fecho& Pedido);
