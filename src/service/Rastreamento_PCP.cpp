#include "service/Rastreamento_PCP.h"

#include "platform/db/Connection.h"
#include "util/exSQL.h"

std::int64_t Novo_Sequencial_Rastreamento(db::Query& Novo_Rastreamento_Query,
                                          const std::string& GUID_Ficha_Tecnica) {
  db::Query& q = Novo_Rastreamento_Query;
  db::Connection& conexao = q.connection();
  struct TFecha {
    db::Query& q;
    ~TFecha() {
      try {
        q.close();
      } catch (...) {
      }
    }
  } fecha{q};
  q.close();
  conexao.startTransaction();
  try {
    // The raise locks the row until the commit, after the read.
    q.setSQL(
        "UPDATE pcp_Fichas_Tecnicas SET Sequencial_Rastreamento = IFNULL(Sequencial_Rastreamento, 0) + 1 "
        "WHERE GUID_Ficha_Tecnica = :GUID_Ficha_Tecnica");
    q.paramByName("GUID_Ficha_Tecnica").setAsString(GUID_Ficha_Tecnica);
    q.execSQL();
    q.setSQL(
        "SELECT Sequencial_Rastreamento FROM pcp_Fichas_Tecnicas WHERE GUID_Ficha_Tecnica = "
        ":GUID_Ficha_Tecnica");
    q.open();
    const std::int64_t numero = q.isEmpty() ? 0 : GetFieldInt64(q.fieldByName("Sequencial_Rastreamento"));
    q.close();
    conexao.commit();
    return numero;
  } catch (...) {
    try {
      if (conexao.connected() && conexao.inTransaction()) conexao.rollback();
    } catch (...) {
    }
    throw;
  }
}
