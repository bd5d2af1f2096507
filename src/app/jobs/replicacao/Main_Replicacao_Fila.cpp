// The replication queue and log: reading a target's items and closing one.

#include "app/jobs/replicacao/Main_Replicacao_Fila.h"

#include <utility>

#include "platform/db/Batch.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "util/exSQL.h"

namespace {

// The name written to Alterado_Por on every log row this file closes.
const char* const kAutor = "Tessovarin";

// Exact, case-sensitive match against the six codes, so "CB" gives Codigos_Barras while "cb", an
// empty text or any other code gives Outro.
TTipo_Item Tipo_Do_Texto(const std::string& Texto) {
  static const std::pair<const char*, TTipo_Item> kTipos[] = {
      {"PR", TTipo_Item::Produto}, {"CB", TTipo_Item::Codigos_Barras}, {"CU", TTipo_Item::Custo},
      {"CL", TTipo_Item::Cliente}, {"FO", TTipo_Item::Fornecedor},     {"TR", TTipo_Item::Tributacao},
  };
  for (const auto& [Codigo, Tipo] : kTipos)
    if (Texto == Codigo) return Tipo;
  return TTipo_Item::Outro;
}

}  // namespace

std::vector<TItem_Replicacao> Le_Itens_Fila(db::Connection& Db_Local, const db::Variant& Id_Banco,
                                            std::int64_t Ultima_Fila) {
  // Items of one target keep the order in which the ERP queued them (their log rows are created
  // with them), so the later change of a record is always written last.
  db::Query Fila(Db_Local);
  // `<=>` is null-safe equality, so a null Id_Banco matches the rows whose target is null. Rows
  // queued after Ultima_Fila are left for a later read.
  Fila.setSQL(
      "SELECT * FROM sis_Fila_Replicacao WHERE Id_Banco_Destino <=> :Id_Banco"
      " AND Id_Fila_Replicacao <= :Ultima_Fila ORDER BY Id_Log_Replicacao");
  Fila.paramByName("Id_Banco").setValue(Id_Banco);
  Fila.paramByName("Ultima_Fila").setValue(db::Variant(Ultima_Fila));
  OpenDataSet(Fila);
  // When the queue has no Em_Envio column this is null and every item reads as not in flight.
  const db::Field* Em_Envio = Fila.findField("Em_Envio");
  std::vector<TItem_Replicacao> Itens;
  // The braces follow the field order of TItem_Replicacao; reordering that struct means reordering
  // these values.
  for (Fila.first(); !Fila.eof(); Fila.next())
    Itens.push_back({Tipo_Do_Texto(Fila.fieldByName("Tipo").asString()),
                     Fila.fieldByName("Id_Registro").asString(), Fila.fieldByName("UID").asString(),
                     GetFieldInt(Fila.fieldByName("Id_Banco_Destino")),
                     Fila.fieldByName("Id_Fila_Replicacao").asLargeInt(),
                     GetFieldInt(Fila.fieldByName("Id_Log_Replicacao")),
                     GetFieldInt(Fila.fieldByName("Tentativas")), Em_Envio && GetFieldBool(*Em_Envio)});
  return Itens;
}

namespace {

// The statements that close one item: 3 in a transaction of their own, 2 inside the caller's.
void Compoe_Fecho(db::Batch& Fecho, const TPedido_Fecho& Pedido, const db::Variant& Quando, bool Transacao) {
  const TItem_Replicacao& Item = Pedido.Item;
  // Each item adds exactly begin, log UPDATE, queue statement and commit, or only the middle two.
  // Fecha_Itens_Fila finds each result by these positions, so adding a statement means changing
  // Por_Item and Log there.
  if (Transacao) Fecho.begin();
  Fecho.statement("UPDATE `sis_Log_Replicacao` SET `Data_Replicacao` = ").value(Quando, db::ftDateTime);
  // COALESCE makes a null count read as 0, so a null Tentativas becomes 1.
  if (Pedido.Conta_Tentativa) Fecho << ", `Tentativas` = COALESCE(`Tentativas`, 0) + 1";
  Fecho << ", `Situacao` = ";
  Fecho.value(db::Variant(Pedido.Situacao)) << ", `MsgErro` = ";
  Fecho.value(db::Variant(Pedido.Msg)) << ", `Alterado_Por` = ";
  Fecho.value(db::Variant(std::string(kAutor))) << ", `Alterado_Em` = ";
  Fecho.value(Quando, db::ftDateTime) << " WHERE `Id_Log_Replicacao` = ";
  // Only while the queue row is there: without it the item is not closed at all.
  Fecho.value(db::Variant(static_cast<std::int64_t>(Item.Id_Log)))
      << " AND EXISTS (SELECT 1 FROM `sis_Fila_Replicacao` WHERE `Id_Fila_Replicacao` = ";
  Fecho.value(db::Variant(Item.Id_Fila)) << ")";
  // The queue's count is set from the value read, not incremented in place. Item.Tentativas 3 with
  // Conta_Tentativa gives 4; without it, 3 is kept.
  if (Pedido.Situacao == "X") {
    const int Tentativas = Pedido.Conta_Tentativa ? Item.Tentativas + 1 : Item.Tentativas;
    Fecho.statement("UPDATE `sis_Fila_Replicacao` SET `Tentativas` = ")
            .value(db::Variant(static_cast<std::int64_t>(Tentativas)))
        << ", `Situacao` = 'X' WHERE `Id_Fila_Replicacao` = ";
  } else {
    Fecho.statement("DELETE FROM `sis_Fila_Replicacao` WHERE `Id_Fila_Replicacao` = ");
  }
  // The queue row's id closes either statement: the UPDATE of "X" or the DELETE.
  Fecho.value(db::Variant(Item.Id_Fila));
  if (Transacao) Fecho.commit();
}

}  // namespace

std::string Erro_Fila(const TPedido_Fecho& Pedido) {
  // Any Situacao other than "X" was a DELETE, so "C" and "E" both give "Delete failed. Found 0
  // records".
  return std::string(Pedido.Situacao == "X" ? "Update" : "Delete") + " failed. Found 0 records";
}

TFechos_Fila Fecha_Itens_Fila(db::Connection& Db_Local, const std::vector<TPedido_Fecho>& Pedidos,
                              const core::DateTime& Agora) {
  // Begin and commit are only added when the connection has no open transaction. Otherwise the
  // items run inside the caller's transaction, and the caller ends it.
  const bool Transacao = !Db_Local.inTransaction();
  // Built once, so every item in the call gets the same time stamp.
  const db::Variant Quando(Agora);
  db::Batch Fecho;
  for (const TPedido_Fecho& Pedido : Pedidos) Compoe_Fecho(Fecho, Pedido, Quando, Transacao);
  TFechos_Fila Fechos;
  try {
    // A failed statement rolls back the transaction it opened.
    Fecho.execute(Db_Local);
  } catch (...) {
    // The results of statements that ran before the failure can still be read below.
    Fechos.Erro = std::current_exception();
  }
  // Positions of one item's results. With a transaction, item 2 has Inicio 8: begin 8, log 9,
  // queue 10, commit 11. Without one, Inicio is 4: log 4, queue 5.
  const int Por_Item = Transacao ? 4 : 2;
  const int Log = Transacao ? 1 : 0;
  for (std::size_t i = 0; i < Pedidos.size(); ++i) {
    const int Inicio = static_cast<int>(i) * Por_Item;
    // An item gets an entry only when all of its statements ran, commit included. The item a
    // failure cut short, and every later one, get none.
    if (Inicio + Por_Item > Fecho.statementsDone()) break;
    const db::StatementResult& Fila = Fecho.result(Inicio + Log + 1);
    // For the UPDATE, the matched count is used because it counts the row even when no value
    // changed. For the DELETE, the affected-row count is used.
    const bool Fila_Encontrada = (Pedidos[i].Situacao == "X" ? Fila.matched : Fila.rows) == 1;
    // The log UPDATE's EXISTS clause means a missing queue row also leaves its matched count at 0.
    Fechos.Itens.push_back({Fila_Encontrada, Fecho.result(Inicio + Log).matched == 1, Transacao});
  }
  return Fechos;
}
