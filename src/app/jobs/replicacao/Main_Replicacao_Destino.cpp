// Statements for a target store composed from local rows.

#include "app/jobs/replicacao/Main_Replicacao_Destino.h"

#include <algorithm>
#include <exception>

#include "app/jobs/replicacao/Main_Replicacao_Desfecho.h"
#include "platform/db/DbError.h"
#include "platform/db/Literals.h"
#include "platform/db/Query.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Unicode.h"

TTabela_Destino TTabela_Destino::Descreve(db::Connection& Conexao, const std::string& Tabela) {
  TTabela_Destino Resultado;
  Resultado.fNome = Tabela;
  db::Query Tipos(Conexao);
  // LIMIT 0 fetches no rows, but the result still describes every column, so the field types come
  // from it in the table's column order.
  Tipos.setSQL("SELECT * FROM " + db::quoteIdentifier(Tabela) + " LIMIT 0");
  Tipos.open();
  db::Query Extras(Conexao);
  Extras.setSQL("SHOW COLUMNS FROM " + db::quoteIdentifier(Tabela));
  Extras.open();
  struct TExtra {
    std::string Nome;
    bool Gerada, Chave, Auto_Incremento;
  };
  std::vector<TExtra> Extras_Colunas;
  for (Extras.first(); !Extras.eof(); Extras.next()) {
    // The Extra text is lowercased and searched for substrings, so "generated" or "auto_increment"
    // anywhere in it, in any case, sets the flag.
    const std::string Extra = LowerCaseText(Extras.fieldByName("Extra").asString());
    Extras_Colunas.push_back(
        {LowerCaseText(Extras.fieldByName("Field").asString()), Extra.find("generated") != std::string::npos,
         Extras.fieldByName("Key").asString() == "PRI", Extra.find("auto_increment") != std::string::npos});
  }
  for (int i = 0; i < Tipos.fieldCount(); ++i) {
    const db::Field& Campo = Tipos.field(i);
    // orgName is the table's own column name rather than an alias. Its lowercase form is the key
    // for the SHOW COLUMNS match and for Coluna().
    TColuna_Destino Coluna{Campo.origin().orgName, Campo.dataType(), LowerCaseText(Campo.origin().orgName)};
    const auto Extra = std::find_if(Extras_Colunas.begin(), Extras_Colunas.end(),
                                    [&](const TExtra& e) { return e.Nome == Coluna.Nome_Minusculo; });
    // A field without a SHOW COLUMNS entry is still kept, with Chave and Auto_Incremento left
    // false.
    if (Extra != Extras_Colunas.end()) {
      // Computed by the server: never written.
      if (Extra->Gerada) continue;
      Coluna.Chave = Extra->Chave;
      Coluna.Auto_Incremento = Extra->Auto_Incremento;
    }
    // fColunas keeps the select's order, minus generated columns. TLinha_Destino relies on this
    // order to index fAtuais by column position.
    Resultado.fColunas.push_back(std::move(Coluna));
  }
  return Resultado;
}

TConexao_Destino::TConexao_Destino() { fConexao.setPooling(true); }

const TTabela_Destino& TConexao_Destino::Tabela(const std::string& Nome) {
  const db::ConnectionSettings& Config = fConexao.settings();
  // Server, port, database, user and table, joined by newlines, form the key. The same table on
  // another target therefore gets its own description, for example
  // "srv\n3306\nloja\nrep\nemp_Empresas".
  const std::string Chave = Config.server + '\n' + std::to_string(Config.port) + '\n' + Config.database +
                            '\n' + Config.user + '\n' + Nome;
  auto Achada = fTabelas.find(Chave);
  if (Achada == fTabelas.end())
    Achada = fTabelas.emplace(Chave, TTabela_Destino::Descreve(fConexao, Nome)).first;
  return Achada->second;
}

void TConexao_Destino::Desfaz_Transacao() {
  // The connection knows what the target has open: a request that failed inside an item's
  // transaction rolled it back already.
  if (!fConexao.inTransaction()) return;
  try {
    fConexao.rollback();
  } catch (const std::exception&) {
    // the error that left it open is the one reported
  }
}

void TConexao_Destino::Registra_Falha(TFalhas_Rotina& Falhas, const std::exception& Erro) {
  // The failure is recorded with the connection state as the error left it, before the rollback
  // attempt.
  Falhas.Registra(Erro, fConexao.connected());
  Desfaz_Transacao();
}

void Id_Produto_Destino(TComando_Destino& Comando, const db::Variant& UID_Produto,
                        const db::Variant& Id_Local) {
  // With a null UID, no lookup is composed: the local id goes alone as a parameter.
  if (UID_Produto.isNull()) {
    Comando.value(Id_Local);
    return;
  }
  // The subquery yields NULL when no product has that UID, so COALESCE falls back to Id_Local.
  // LIMIT 1 keeps the subquery to a single value when several rows share the UID.
  Comando << "COALESCE((SELECT `Id_Produto` FROM `est_Produtos` WHERE `UID` = ";
  Comando.value(UID_Produto) << " LIMIT 1), ";
  Comando.value(Id_Local) << ")";
}

const TColuna_Destino* TTabela_Destino::Coluna(const std::string& Nome) const {
  const std::string Procurado = LowerCaseText(Nome);
  // This is a linear scan; the first column whose lowercase name matches is returned.
  for (const auto& Coluna : fColunas)
    if (Coluna.Nome_Minusculo == Procurado) return &Coluna;
  return nullptr;
}

std::vector<TValor_Coluna> Valores_Para_Destino(const db::DataSet& Origem, const TTabela_Destino& Tabela,
                                                const std::vector<std::string>& Exceto) {
  // UtilLastError is cleared first. When several values fail, only the last one's message remains.
  UtilLastError.clear();
  std::vector<std::string> Ignoradas;
  for (const auto& Nome : Exceto) Ignoradas.push_back(LowerCaseText(Nome));
  std::vector<std::string> Nomes_Origem;
  // The position of each name here is its field index, so a found position can be used directly
  // with Origem.field(). With duplicate source names, the first one wins.
  for (int i = 0; i < Origem.fieldCount(); ++i) Nomes_Origem.push_back(LowerCaseText(Origem.field(i).name()));
  std::vector<TValor_Coluna> Valores;
  for (const auto& Coluna : Tabela.Colunas()) {
    const std::string& Nome = Coluna.Nome_Minusculo;
    // A name in Exceto is skipped even when the source has a matching field.
    if (std::find(Ignoradas.begin(), Ignoradas.end(), Nome) != Ignoradas.end()) continue;
    const auto Achada = std::find(Nomes_Origem.begin(), Nomes_Origem.end(), Nome);
    if (Achada == Nomes_Origem.end()) continue;
    try {
      const db::Variant Valor = db::Field::coerce(
          Coluna.Tipo, Origem.field(static_cast<int>(Achada - Nomes_Origem.begin())).value());
      Valores.push_back({Coluna.Nome, Valor, Coluna.Tipo});
    } catch (const std::exception& Erro) {
      // The failing column is left out and the remaining columns are still converted.
      UtilLastError = Erro.what();
    }
  }
  return Valores;
}

db::Batch& Escreve_Colunas(db::Batch& Comando, const std::vector<TValor_Coluna>& Valores) {
  for (std::size_t i = 0; i < Valores.size(); ++i)
    Comando << (i ? ", " : "") << db::quoteIdentifier(Valores[i].Coluna);
  return Comando;
}

db::Batch& Escreve_Valores(db::Batch& Comando, const std::vector<TValor_Coluna>& Valores) {
  for (std::size_t i = 0; i < Valores.size(); ++i)
    (Comando << (i ? ", " : "")).value(Valores[i].Valor, Valores[i].Tipo);
  return Comando;
}

db::Batch& Escreve_Atribuicoes(db::Batch& Comando, const std::vector<TValor_Coluna>& Valores) {
  for (std::size_t i = 0; i < Valores.size(); ++i)
    (Comando << (i ? ", " : "") << db::quoteIdentifier(Valores[i].Coluna) << " = ")
        .value(Valores[i].Valor, Valores[i].Tipo);
  return Comando;
}

TLinha_Destino::TLinha_Destino(const TTabela_Destino& Tabela, const db::DataSet* Existente)
    : fTabela(Tabela), fExiste(Existente != nullptr) {
  if (!Existente) return;
  for (const auto& Coluna : Tabela.Colunas()) {
    const db::Field* Campo = Existente->findField(Coluna.Nome);
    // fAtuais gets one entry per table column, in table order, holding a null Variant when the
    // query lacks that field. Valor and Grava read it by column position.
    fAtuais.push_back(Campo ? Campo->value() : db::Variant());
  }
}

const TColuna_Destino& TLinha_Destino::Coluna_Da_Tabela(const std::string& Nome) const {
  const TColuna_Destino* Coluna = fTabela.Coluna(Nome);
  if (!Coluna) throw db::DbError("Field '" + Nome + "' not found");
  return *Coluna;
}

const TValor_Coluna* TLinha_Destino::Atribuido(const TColuna_Destino& Coluna) const {
  // Names are compared exactly, which works because every TValor_Coluna here takes its name from a
  // TColuna_Destino.
  for (const auto& Valor : fValores)
    if (Valor.Coluna == Coluna.Nome) return &Valor;
  return nullptr;
}

void TLinha_Destino::Atribui(TValor_Coluna Valor) {
  // A repeated assignment replaces the value in place, so the statement keeps the column order of
  // each column's first assignment.
  for (auto& Anterior : fValores)
    if (Anterior.Coluna == Valor.Coluna) {
      Anterior = std::move(Valor);
      return;
    }
  fValores.push_back(std::move(Valor));
}

void TLinha_Destino::Copia(const db::DataSet& Origem, const std::vector<std::string>& Exceto) {
  for (auto& Valor : Valores_Para_Destino(Origem, fTabela, Exceto)) Atribui(std::move(Valor));
}

void TLinha_Destino::Define(const std::string& Nome, const db::Variant& Valor) {
  const TColuna_Destino& Coluna = Coluna_Da_Tabela(Nome);
  // If coerce throws, nothing is assigned and any earlier value for the column stays.
  Atribui({Coluna.Nome, db::Field::coerce(Coluna.Tipo, Valor), Coluna.Tipo});
}

db::Variant TLinha_Destino::Valor(const std::string& Nome) const {
  const TColuna_Destino& Coluna = Coluna_Da_Tabela(Nome);
  const TValor_Coluna* Valor = Atribuido(Coluna);
  // The server's id of a new row, as the dataset reads it back into its field.
  if (Coluna.Auto_Incremento && !fExiste && fId_Novo != 0 && (!Valor || Valor->Valor.isNull()))
    return db::Field::coerce(Coluna.Tipo, db::Variant(fId_Novo));
  if (Valor) return Valor->Valor;
  if (!fExiste) return db::Variant();
  // Coluna points into fTabela.Colunas(), so the pointer difference is its index; the third
  // column, for example, reads fAtuais[2].
  return fAtuais[static_cast<std::size_t>(&Coluna - fTabela.Colunas().data())];
}

void TLinha_Destino::Grava(db::Connection& Conexao) {
  const std::string Tabela = db::quoteIdentifier(fTabela.Nome());
  db::Batch Comando;
  if (!fExiste) {
    // This composes INSERT INTO `t` (`a`, `b`) VALUES (v1, v2) as one statement of the batch.
    Escreve_Colunas(Comando.statement("INSERT INTO " + Tabela + " ("), fValores) << ") VALUES (";
    Escreve_Valores(Comando, fValores) << ")";
    Comando.execute(Conexao);
    fId_Novo = Comando.result(0).insertId;
    return;
  }
  // Nothing assigned: nothing to write.
  if (fValores.empty()) return;
  Escreve_Atribuicoes(Comando.statement("UPDATE " + Tabela + " SET "), fValores) << " WHERE ";
  bool Tem_Chave = false;
  // The WHERE clause uses the key values read at construction, not the assigned ones, so
  // redefining a key column still targets the row that was found.
  for (std::size_t i = 0; i < fTabela.Colunas().size(); ++i) {
    const TColuna_Destino& Coluna = fTabela.Colunas()[i];
    if (!Coluna.Chave) continue;
    Comando << (Tem_Chave ? " AND " : "") << db::quoteIdentifier(Coluna.Nome);
    // A null key needs IS NULL, since "= NULL" matches no row in SQL.
    if (fAtuais[i].isNull())
      Comando << " IS NULL";
    else
      (Comando << " = ").value(fAtuais[i], Coluna.Tipo);
    Tem_Chave = true;
  }
  if (!Tem_Chave) throw db::DbError("The result of the query holds no primary key of " + Tabela);
  Comando.execute(Conexao);
  const std::int64_t Encontradas = Comando.result(0).matched;
  // Any count other than one throws: 0 when the row has gone, and more than one when the key
  // matches several rows.
  if (Encontradas != 1) throw db::DbError("Update failed. Found " + std::to_string(Encontradas) + " records");
}
