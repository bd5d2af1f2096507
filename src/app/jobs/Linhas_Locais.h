#pragma once
// The parameters row (sis_Parametros; the system uses the first row) and the store row (first
// sis_Lojas row with its company's Pseudo and CNPJ_CPF), read by a job on queries of its own, so
// that another job firing inside it (events are pumped) never moves or closes them. Each job
// reopens its rows when it starts, to see the current ones. User-interface thread only.

#include "platform/db/Query.h"

namespace db {
class Connection;
}

extern const char* const kSql_Parametros;
extern const char* const kSql_Loja;

class TLinhas_Locais {
 public:
  // Both rows closed; the connection must outlive the object.
  explicit TLinhas_Locais(db::Connection& Conexao);
  TLinhas_Locais(const TLinhas_Locais&) = delete;
  TLinhas_Locais& operator=(const TLinhas_Locais&) = delete;

  // Closes and reopens the store row, then the parameters row; throws db::DbError when one cannot
  // be read.
  void Reabre();
  void Fecha();

  // Valid on their first row while open.
  db::Query& Parametros() { return fParametros; }
  db::Query& Loja() { return fLoja; }

 private:
  db::Query fParametros;
  db::Query fLoja;
};
