// Statements for a target store composed from local rows.

#include "app/jobs/replicacao/Main_Replicacao_Destino.h"

#include <algorithm>
#include <exception>

#include "platform/db/Literals.h"
#include "platform/db/Query.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Unicode.h"

TTabela_Destino TTabela_Destino::Descreve(db::Connection& Conexao, const std::string& Tabela) {
  TTabela_Destino Resultado;
  Resultado.fNome = Tabela;
  db::Query Tipos(Conexao);
  Tipos.setSQL("SELECT * FROM " + db::quoteIdentifier(Tabela) + " LIMIT 0");
  Tipos.open();
  db::Query Extras(Conexao);
  Extras.setSQL("SHOW COLUMNS FROM " + db::quoteIdentifier(Tabela));
  Extras.open();
  std::vector<std::string> Geradas;
  for (Extras.first(); !Extras.eof(); Extras.next())
    if (LowerCaseText(Extras.fieldByName("Extra").asString()).find("generated") != std::string::npos)
      Geradas.push_back(LowerCaseText(Extras.fieldByName("Field").asString()));
  for (int i = 0; i < Tipos.fieldCount(); ++i) {
    const db::Field& Campo = Tipos.field(i);
    // Computed by the server: never written.
    if (std::find(Geradas.begin(), Geradas.end(), LowerCaseText(Campo.origin().orgName)) != Geradas.end())
      continue;
    Resultado.fColunas.push_back(
        {Campo.origin().orgName, Campo.dataType(), LowerCaseText(Campo.origin().orgName)});
  }
  return Resultado;
}

const TColuna_Destino* TTabela_Destino::Coluna(const std::string& Nome) const {
  const std::string Procurado = LowerCaseText(Nome);
  for (const auto& Coluna : fColunas)
    if (Coluna.Nome_Minusculo == Procurado) return &Coluna;
  return nullptr;
}

std::vector<TValor_Coluna> Valores_Para_Destino(const db::DataSet& Origem, const TTabela_Destino& Tabela,
                                                const std::vector<std::string>& Exceto) {
  UtilLastError.clear();
  std::vector<std::string> Ignoradas;
  for (const auto& Nome : Exceto) Ignoradas.push_back(LowerCaseText(Nome));
  std::vector<std::string> Nomes_Origem;
  for (int i = 0; i < Origem.fieldCount(); ++i) Nomes_Origem.push_back(LowerCaseText(Origem.field(i).name()));
  std::vector<TValor_Coluna> Valores;
  for (const auto& Coluna : Tabela.Colunas()) {
    const std::string& Nome = Coluna.Nome_Minusculo;
    if (std::find(Ignoradas.begin(), Ignoradas.end(), Nome) != Ignoradas.end()) continue;
    const auto Achada = std::find(Nomes_Origem.begin(), Nomes_Origem.end(), Nome);
    if (Achada == Nomes_Origem.end()) continue;
    try {
      const db::Variant Valor = db::Field::coerce(
          Coluna.Tipo, Origem.field(static_cast<int>(Achada - Nomes_Origem.begin())).value());
      Valores.push_back({Coluna.Nome, Valor, Coluna.Tipo});
    } catch (const std::exception& Erro) {
      UtilLastError = Erro.what();
    }
  }
  return Valores;
}

TComando_Destino& TComando_Destino::operator<<(const std::string& Sql) {
  fSql += Sql;
  return *this;
}

TComando_Destino& TComando_Destino::Valor(const db::Variant& Valor, db::FieldType Tipo) {
  fSql += ":v" + std::to_string(fValores.size());
  fValores.emplace_back(Valor, Tipo);
  return *this;
}

TComando_Destino& TComando_Destino::Colunas(const std::vector<TValor_Coluna>& Valores) {
  for (std::size_t i = 0; i < Valores.size(); ++i)
    fSql += (i ? ", " : "") + db::quoteIdentifier(Valores[i].Coluna);
  return *this;
}

TComando_Destino& TComando_Destino::Valores(const std::vector<TValor_Coluna>& Valores) {
  for (std::size_t i = 0; i < Valores.size(); ++i) {
    if (i) fSql += ", ";
    Valor(Valores[i].Valor, Valores[i].Tipo);
  }
  return *this;
}

TComando_Destino& TComando_Destino::Atribuicoes(const std::vector<TValor_Coluna>& Valores) {
  for (std::size_t i = 0; i < Valores.size(); ++i) {
    fSql += (i ? ", " : "") + db::quoteIdentifier(Valores[i].Coluna) + " = ";
    Valor(Valores[i].Valor, Valores[i].Tipo);
  }
  return *this;
}

std::int64_t TComando_Destino::Executa(db::Connection& Conexao, int* Concluidas) const {
  db::Query Comando(Conexao);
  Comando.setSQL(fSql);
  // The parameters are v0, v1, ... in the order of the text, each named once.
  for (std::size_t i = 0; i < fValores.size(); ++i)
    Comando.param(static_cast<int>(i)).setValue(fValores[i].first, fValores[i].second);
  struct TConta {
    const db::Query& Comando;
    int* Concluidas;
    ~TConta() {
      if (Concluidas) *Concluidas = Comando.statementsDone();
    }
  } Conta{Comando, Concluidas};
  return Comando.execSQL();
}
