#pragma once
// Statements for a target store's database composed from local rows, so that the writes of one
// replication item travel in one request however far the store is. The target's columns are
// learnt once per pass and table; every value is sent as a parameter. Used on the thread of the
// processor that owns them.

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "platform/db/Batch.h"
#include "platform/db/Connection.h"
#include "platform/db/Field.h"
#include "platform/db/Variant.h"

namespace db {
class DataSet;
}  // namespace db

class TFalhas_Rotina;

// A column of a target table that can be written, with its field type.
struct TColuna_Destino {
  std::string Nome;
  db::FieldType Tipo = db::ftUnknown;
  std::string Nome_Minusculo;  // for comparing names without regard to case
  bool Chave = false;          // of the primary key
  bool Auto_Incremento = false;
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

// A request to a target: the statements of one or more items, run in one round trip.
using TComando_Destino = db::Batch;

// A target store's database as the copy families reach it: the connection (made anew for every
// item; the pool keeps the logins cheap), its tables described at their first use in the pass, and
// the undoing of a transaction a failed request left open.
class TConexao_Destino {
 public:
  TConexao_Destino();

  db::Connection& Conexao() { return fConexao; }
  const db::Connection& Conexao() const { return fConexao; }
  // The connected target's table, described at its first use. Throws db::DbError.
  const TTabela_Destino& Tabela(const std::string& Nome);
  // Ends a transaction that a failed request to the target left open.
  void Desfaz_Transacao();
  // Records the caught Erro in Falhas (a lost session is the target's unless it is still up) and
  // undoes an open transaction.
  void Registra_Falha(TFalhas_Rotina& Falhas, const std::exception& Erro);

 private:
  db::Connection fConexao;
  // By target and table.
  std::map<std::string, TTabela_Destino> fTabelas;
};

// Appends the target's Id_Produto of the product with that UID to the command, or Id_Local when
// the UID is null or the target has no such product (looked up by the statement itself).
void Id_Produto_Destino(TComando_Destino& Comando, const db::Variant& UID_Produto,
                        const db::Variant& Id_Local);

// Into the statement being composed: "`a`, `b`", the values as parameters ("v1, v2") and
// "`a` = v1, `b` = v2" of the columns.
db::Batch& Escreve_Colunas(db::Batch& Comando, const std::vector<TValor_Coluna>& Valores);
db::Batch& Escreve_Valores(db::Batch& Comando, const std::vector<TValor_Coluna>& Valores);
db::Batch& Escreve_Atribuicoes(db::Batch& Comando, const std::vector<TValor_Coluna>& Valores);

// One row of a target table written as posting a dataset row over it writes it: an existing row
// (the current row of a query of that table, found before) is updated by its primary key with the
// columns assigned, and a new one is inserted with them. The columns are assigned as a dataset's
// fields are (Copia like CopyMatchingFields/CopyMatchingFieldsExcept, Define like setValue, a later
// one replacing an earlier one), and Valor reads them back as the dataset's fields would after the
// post, the new row's auto-increment id included. The table must outlive this.
class TLinha_Destino {
 public:
  // Existente: the target's row found for it, or nullptr for a new row. Its values are taken now.
  TLinha_Destino(const TTabela_Destino& Tabela, const db::DataSet* Existente);

  // The current row of Origem into every column of the same name but those in Exceto (see
  // Valores_Para_Destino: a value the column cannot hold is left out, its message in UtilLastError).
  void Copia(const db::DataSet& Origem, const std::vector<std::string>& Exceto = {});
  // The value for that column, converted to its type. Throws db::DbError "Field 'X' not found"
  // when the table has no such column, and the conversion's error.
  void Define(const std::string& Coluna, const db::Variant& Valor);
  // The column's value as the row holds it: assigned, or the existing row's, or (once written) the
  // new row's auto-increment id. Throws db::DbError "Field 'X' not found" as Define.
  db::Variant Valor(const std::string& Coluna) const;

  // One statement on the connection (none for an existing row with nothing assigned). Throws
  // db::DbError: "Update failed. Found N records" when the existing row is no longer there, and the
  // server's error.
  void Grava(db::Connection& Conexao);

 private:
  const TColuna_Destino& Coluna_Da_Tabela(const std::string& Nome) const;
  const TValor_Coluna* Atribuido(const TColuna_Destino& Coluna) const;
  void Atribui(TValor_Coluna Valor);

  const TTabela_Destino& fTabela;
  bool fExiste;
  std::vector<db::Variant> fAtuais;  // the existing row's values, in the table's column order
  std::vector<TValor_Coluna> fValores;
  std::int64_t fId_Novo = 0;
};
