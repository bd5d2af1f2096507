// The families of products and of their bar codes.

#include <algorithm>

#include "app/jobs/replicacao/Main_Replicacao_Familias.h"
#include "platform/core/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "util/exSQL.h"

namespace {

// Columns each store keeps for itself.
const std::vector<std::string> kColunas_Locais = {
    "Id_Local_Padrao",     "Id_Ultimo_Fornecedor", "Id_Custo",       "Saldo_Fiscal",
    "Saldo_Real",          "Estoque_Minimo",       "Estoque_Maximo", "Tempo_Estoque_Minimo",
    "Data_Ultima_Entrada", "Data_Ultima_Saida"};

const std::vector<std::string> kColunas_Promocao = {
    "Promocao",      "Id_Tabela_Promocao", "Campanha",      "Data_Termino_Campanha",
    "Perc_Promocao", "Data_Prom_Inicio",   "Data_Prom_Fim", "Quantidade_Promocional",
    "Preco_Promocao"};

// A target column the target keeps as its own when the store does not share it.
struct TColuna_Compartilhada {
  const char* Flag;
  const char* Coluna;
};
const TColuna_Compartilhada kColunas_Compartilhadas[] = {
    {"Compartilhar_Grupos_Produtos", "Id_Grupo"}, {"Compartilhar_Linhas_Produtos", "Id_Linha"},
    {"Compartilhar_Custos", "Id_Custo"},          {"Compartilhar_Lucros", "Id_Lucro"},
    {"Compartilhar_Tributacao", "NCM"},
};

// A product's row or its bar codes: shared with the target by its products' switch.
class TFamilia_De_Produto : public TFamilia_Lote {
 public:
  // Erro: how the message of an item whose request failed begins.
  TFamilia_De_Produto(TAmbiente_Copia Ambiente, const char* Erro) : TFamilia_Lote(Ambiente), fErro(Erro) {}
  bool Compartilhada(const db::DataSet& Banco) const override {
    return GetFieldBool(Banco.fieldByName("Compartilhar_Produtos"));
  }
  // A "Duplicate" refusal is a failure like any other: the target row was not written.
  std::string Erro_Envio(const TItem_Replicacao& Item, const std::exception& Erro) const override {
    return fErro + Item.Id_Registro + " - " + Erro.what();
  }

 private:
  const std::string fErro;
};

// The product row: updated in place where the target has it, appended where it does not.
class TFamilia_Produtos : public TFamilia_De_Produto {
 public:
  explicit TFamilia_Produtos(TAmbiente_Copia Ambiente)
      : TFamilia_De_Produto(Ambiente, "Erro sincronizando Produto: ") {}
  int Compoe(const TContexto_Item& Item, TComando_Destino& Comando, std::string& Linha,
             std::string& Msg) override;
};

// The rows of one bar code (its UID): the target's are replaced by the store's.
class TFamilia_Codigos_Barras : public TFamilia_De_Produto {
 public:
  explicit TFamilia_Codigos_Barras(TAmbiente_Copia Ambiente)
      : TFamilia_De_Produto(Ambiente, "Erro sincronizando Códigos de Barrass do Produto: ") {}
  int Compoe(const TContexto_Item& Item, TComando_Destino& Comando, std::string& Linha,
             std::string& Msg) override;
};

int TFamilia_Produtos::Compoe(const TContexto_Item& Contexto, TComando_Destino& Comando, std::string& Linha,
                              std::string& Msg) {
  const TItem_Replicacao& Item = Contexto.Item;
  const std::string& Id = Item.Id_Registro;
  Linha = "Sincronizando Produto: " + Id + " ...";
  const std::int64_t Id_Produto = Exige_Inteiro(Id, "Id_Registro");
  const auto Local = Nova_Query_Replicacao(fAmbiente.Base_Local.Db_Local());
  Abre_Query(*Local, "SELECT * FROM est_Produtos WHERE Id_Produto = :Id_Produto",
             {{"Id_Produto", db::Variant(Id_Produto)}});
  if (Local->isEmpty()) {
    Msg = "Produto: " + Id + " não encontrado na base local.";
    return 0;
  }

  const std::string Chave(core::trim(Item.UID, core::Blanks::Whitespace));
  const std::string Coluna_Chave = Chave.empty() ? "`Id_Produto`" : "`UID`";
  const db::Variant Valor_Chave(Chave.empty() ? Id_Produto : Exige_Inteiro(Chave, "UID"));

  std::vector<std::string> Exceto_Novo = kColunas_Locais;
  if (!GetFieldBool(Contexto.Banco.fieldByName("Compartilhar_Promocoes")))
    Exceto_Novo.insert(Exceto_Novo.end(), kColunas_Promocao.begin(), kColunas_Promocao.end());
  Exceto_Novo.push_back("Update_Em");
  // An existing row keeps what the store does not share, null included, and its own key: the
  // target's other rows refer to it.
  std::vector<std::string> Exceto_Existente = Exceto_Novo;
  for (const auto& Coluna : kColunas_Compartilhadas)
    if (!GetFieldBool(Contexto.Banco.fieldByName(Coluna.Flag))) Exceto_Existente.push_back(Coluna.Coluna);
  Exceto_Existente.push_back("Id_Produto");

  const TTabela_Destino& Tabela = fAmbiente.Destino.Tabela("est_Produtos");
  const TColuna_Destino* Update_Em = Tabela.Coluna("Update_Em");
  if (!Update_Em) throw db::DbError("Field 'Update_Em' not found");
  const TValor_Coluna Carimbo{Update_Em->Nome, db::Field::coerce(Update_Em->Tipo, db::Variant(Contexto.Data)),
                              Update_Em->Tipo};
  std::vector<TValor_Coluna> Existente = Valores_Para_Destino(*Local, Tabela, Exceto_Existente);
  std::vector<TValor_Coluna> Novo = Valores_Para_Destino(*Local, Tabela, Exceto_Novo);
  Existente.push_back(Carimbo);
  Novo.push_back(Carimbo);

  // The first target row of the key is updated in place; when there is none the row is
  // appended. Nothing above is written to Comando, so a failure leaves it as it was.
  const int Antes = Comando.statementCount();
  Escreve_Atribuicoes(Comando.statement("UPDATE `est_Produtos` SET "), Existente)
      << " WHERE " << Coluna_Chave << " = ";
  Comando.value(Valor_Chave) << " ORDER BY `Id_Produto` LIMIT 1";
  Escreve_Colunas(Comando.statement("INSERT INTO `est_Produtos` ("), Novo) << ") SELECT ";
  Escreve_Valores(Comando, Novo) << " FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM `est_Produtos` WHERE "
                                 << Coluna_Chave << " = ";
  Comando.value(Valor_Chave) << ")";
  return Comando.statementCount() - Antes;
}

int TFamilia_Codigos_Barras::Compoe(const TContexto_Item& Contexto, TComando_Destino& Comando,
                                    std::string& Linha, std::string& Msg) {
  const std::string& Id = Contexto.Item.Id_Registro;
  Linha = "Sincronizando Código de Barras do Produto: " + Id + " ...";
  const std::int64_t Id_Produto = Exige_Inteiro(Id, "Id_Registro");
  const db::Variant Chave(Exige_Inteiro(Contexto.Item.UID, "UID"));
  db::Connection& Db_Local = fAmbiente.Base_Local.Db_Local();
  // Only the rows of the queued UID: the product's other bar codes travel as their own items.
  const auto Local = Nova_Query_Replicacao(Db_Local);
  Abre_Query(*Local,
             "SELECT * FROM est_Codigos_Barras WHERE Id_Produto = :Id_Produto AND UID = :UID"
             " ORDER BY Id_Codigo_Barras",
             {{"Id_Produto", db::Variant(Id_Produto)}, {"UID", Chave}});
  if (Local->isEmpty()) {
    Msg = "Código de Barras do Produto: " + Id + " não encontrado na base local.";
    return 0;
  }
  const auto Produto = Nova_Query_Replicacao(Db_Local);
  Abre_Query(*Produto, "SELECT UID FROM est_Produtos WHERE Id_Produto = :Id_Produto",
             {{"Id_Produto", db::Variant(Id_Produto)}});
  const db::Variant UID_Produto = Produto->isEmpty() ? db::Variant() : Produto->fieldByName("UID").value();

  const TTabela_Destino& Tabela = fAmbiente.Destino.Tabela("est_Codigos_Barras");
  if (!Tabela.Coluna("Id_Produto")) throw db::DbError("Field 'Id_Produto' not found");
  std::vector<std::vector<TValor_Coluna>> Linhas;
  for (Local->first(); !Local->eof(); Local->next())
    Linhas.push_back(Valores_Para_Destino(*Local, Tabela, {"Id_Codigo_Barras", "Id_Produto"}));

  // The old rows go only if the new ones can be written: one transaction. Rows with the same
  // columns share one INSERT. Nothing above is written to Comando.
  const int Antes = Comando.statementCount();
  Comando.begin();
  Comando.statement("DELETE FROM `est_Codigos_Barras` WHERE `UID` = ").value(Chave);
  for (std::size_t i = 0; i < Linhas.size(); ++i) {
    const bool Mesmas_Colunas =
        i > 0 &&
        std::equal(Linhas[i].begin(), Linhas[i].end(), Linhas[i - 1].begin(), Linhas[i - 1].end(),
                   [](const TValor_Coluna& a, const TValor_Coluna& b) { return a.Coluna == b.Coluna; });
    if (Mesmas_Colunas)
      Comando << ", (";
    else
      Escreve_Colunas(Comando.statement("INSERT INTO `est_Codigos_Barras` ("), Linhas[i])
          << (Linhas[i].empty() ? "" : ", ") << "`Id_Produto`) VALUES (";
    Escreve_Valores(Comando, Linhas[i]) << (Linhas[i].empty() ? "" : ", ");
    Id_Produto_Destino(Comando, UID_Produto, db::Variant(Id_Produto));
    Comando << ")";
  }
  Comando.commit();
  return Comando.statementCount() - Antes;
}

}  // namespace

std::unique_ptr<TFamilia_Copia> Familia_Produtos(TAmbiente_Copia Ambiente) {
  return std::make_unique<TFamilia_Produtos>(Ambiente);
}

std::unique_ptr<TFamilia_Copia> Familia_Codigos_Barras(TAmbiente_Copia Ambiente) {
  return std::make_unique<TFamilia_Codigos_Barras>(Ambiente);
}
