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
  // One statement raises the number and hands it back (LAST_INSERT_ID of an expression is the
  // connection's own), so the raise and the read are one atomic step and no two callers get the
  // same number.
  q.setSQL(
      "UPDATE pcp_Fichas_Tecnicas "
      "SET Sequencial_Rastreamento = LAST_INSERT_ID(IFNULL(Sequencial_Rastreamento, 0) + 1) "
      "WHERE GUID_Ficha_Tecnica = :GUID_Ficha_Tecnica");
  q.paramByName("GUID_Ficha_Tecnica").setAsString(GUID_Ficha_Tecnica);
  if (q.execSQL() == 0) return 0;
  return conexao.lastInsertId();
}
