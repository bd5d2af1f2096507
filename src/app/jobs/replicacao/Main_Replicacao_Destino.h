#pragma once
// Statements for a target store's database composed from local rows, so that the writes of one
// replication item travel in one request however far the store is. The target's columns are
// learnt once per pass and table; every value is sent as a parameter. User-interface thread, like
// the pass.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/Field.h"
#include "platform/db/Variant.h"

namespace db {
class Connection;
class DataSet;
}  // namespace db

// A column of a target table that can be written, with its field type.
struct TColuna_Destino {
  std::string Nome;
  db::FieldType Tipo = db::ftUnknown;
  std::string Nome_Minusculo;  // for comparing names without regard to case
};

// The writable columns of one table of a target database (generated columns left out), as its
// server describes them.
class TTabela_Destino {
 public:
  // Asks the server over the connection (two statements). Throws db::DbError.
  static TTabela_Destino Descreve(db::Connection& Conexao, const std::string& Tabela);

  const std::string& Nome() const { return fNome; }
  const std::vector<TColuna_Destino>& Colunas() const { return fColunas; }
  // Names compared without regard to case; nullptr when the table has no such column.
  const TColuna_Destino* Coluna(const std::string& Nome) const;

 private:
  std::string fNome;
  std::vector<TColuna_Destino> fColunas;
};

// A column and the value it receives.
struct TValor_Coluna {
  std::string Coluna;
  db::Variant Valor;
  db::FieldType Tipo = db::ftUnknown;
};

// The current row of Origem for every column of the table with the same name (compared without
// regard to case), except the names in Exceto, each value converted to the column's type, in the
// table's column order: what CopyMatchingFieldsExcept would store into a row of that table. A
// value the column cannot hold is left out and its message put in UtilLastError (cleared first).
std::vector<TValor_Coluna> Valores_Para_Destino(const db::DataSet& Origem, const TTabela_Destino& Tabela,
                                                const std::vector<std::string>& Exceto);

// The text of one request to a target (one or more statements, the connection allowing several)
// with its values as parameters. The program composes the text; outside values go through Valor.
class TComando_Destino {
 public:
  TComando_Destino& operator<<(const std::string& Sql);
  // Appends a parameter holding the value (for a column of that type).
  TComando_Destino& Valor(const db::Variant& Valor, db::FieldType Tipo = db::ftUnknown);
  // "`a`, `b`", ":a, :b" and "`a` = :a, `b` = :b" for the columns and values.
  TComando_Destino& Colunas(const std::vector<TValor_Coluna>& Valores);
  TComando_Destino& Valores(const std::vector<TValor_Coluna>& Valores);
  TComando_Destino& Atribuicoes(const std::vector<TValor_Coluna>& Valores);

  // Sends the request and reads every result; the rows affected by its first statement. Throws
  // db::DbError at the first statement that fails (the statements after it do not run); Concluidas
  // (when given) then holds how many statements before it ran, and every statement on success.
  std::int64_t Executa(db::Connection& Conexao, int* Concluidas = nullptr) const;

  const std::string& Sql() const { return fSql; }

 private:
  std::string fSql;
  std::vector<std::pair<db::Variant, db::FieldType>> fValores;
};
