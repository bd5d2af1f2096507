// Replication of products, their bar codes and their costs.

#include "app/Job_Host.h"
#include "app/Main_Replicacao.h"
#include "platform/db/Query.h"
#include "util/UtilQv.h"
#include "util/exSQL.h"

namespace {

// Columns each store keeps for itself.
const std::vector<std::string> kColunas_Locais = {
    "Id_Local_Padrao",     "Id_Ultimo_Fornecedor", "Id_Custo",       "Saldo_Fiscal",
    "Saldo_Real",          "Estoque_Minimo",       "Estoque_Maximo", "Tempo_Estoque_Minimo",
    "Data_Ultima_Entrada", "Data_Ultima_Saida"};

// Promotion columns are added to the exceptions when the store's Bancos_Query row has
// Compartilhar_Promocoes false. A target row, new or existing, then never receives these values
// from this store.
const std::vector<std::string> kColunas_Promocao = {
    "Promocao",      "Id_Tabela_Promocao", "Campanha",      "Data_Termino_Campanha",
    "Perc_Promocao", "Data_Prom_Inicio",   "Data_Prom_Fim", "Quantidade_Promocional",
    "Preco_Promocao"};

// A target column the target keeps as its own when the store does not share it.
struct TColuna_Compartilhada {
  // Name of a boolean field of Bancos_Query; when it reads false, Coluna is left out of the copy.
  const char* Flag;
  // Target column that keeps the target's own value.
  const char* Coluna;
};
// These pairs are applied only when the target row already exists; a newly appended row still
// takes these columns from the local row.
const TColuna_Compartilhada kColunas_Compartilhadas[] = {
    {"Compartilhar_Grupos_Produtos", "Id_Grupo"}, {"Compartilhar_Linhas_Produtos", "Id_Linha"},
    {"Compartilhar_Custos", "Id_Custo"},          {"Compartilhar_Lucros", "Id_Lucro"},
    {"Compartilhar_Tributacao", "NCM"},
};

// Trims spaces, tabs, CR and LF from both ends, and text made only of these gives an empty string.
// Example: "  42" followed by CR and LF becomes "42".
std::string Sem_Brancos(const std::string& Texto) {
  const auto Inicio = Texto.find_first_not_of(" \t\r\n");
  if (Inicio == std::string::npos) return {};
  return Texto.substr(Inicio, Texto.find_last_not_of(" \t\r\n") + 1 - Inicio);
}

}  // namespace

// Finds the product id in the target for a product UID. A null UID, or no target row with that
// UID, yields Id_Local, so the target is then taken to use the local id. Example: UID 900 found
// with Id_Produto 57 gives 57; not found with Id_Local 12 gives 12. Uses and closes
// Aux_Remoto_Query.
db::Variant TReplicacao::Id_Produto_Destino(const db::Variant& UID_Produto, const db::Variant& Id_Local) {
  if (UID_Produto.isNull()) return Id_Local;
  Abre_Query(*Aux_Remoto_Query, "SELECT Id_Produto FROM est_Produtos WHERE UID = :UID LIMIT 1",
             {{"UID", UID_Produto}});
  db::Variant Id =
      Aux_Remoto_Query->isEmpty() ? Id_Local : Aux_Remoto_Query->fieldByName("Id_Produto").value();
  Aux_Remoto_Query->close();
  return Id;
}

// Copies one local product row, chosen by Id_Registro, into the target. The target row is found by
// UID when the queued UID is not blank, else by the same Id_Produto, and is then edited or
// appended. Returns false with aMsg set when the local row is missing or anything throws.
bool TReplicacao::Sincroniza_Produto(std::string& aMsg) {
  Houve_Excecao = false;
  const std::string Id = Id_Registro();
  Host.Display("Sincronizando Produto: " + Id + " ...");
  try {
    const std::int64_t Id_Produto = Exige_Inteiro(Id, "Id_Registro");
    Abre_Query(*Query_Local, "SELECT * FROM est_Produtos WHERE Id_Produto = :Id_Produto",
               {{"Id_Produto", db::Variant(Id_Produto)}});
    if (Query_Local->isEmpty()) {
      aMsg = "Produto: " + Id + " não encontrado na base local.";
      Query_Local->close();
      return false;
    }

    // A blank or whitespace-only UID falls back to matching on Id_Produto; a non-blank one must
    // pass Exige_Inteiro before the query runs.
    const std::string Chave = Sem_Brancos(UID());
    if (!Chave.empty())
      Abre_Query(*Query_Remoto, "SELECT * FROM est_Produtos WHERE UID = :UID",
                 {{"UID", db::Variant(Exige_Inteiro(Chave, "UID"))}});
    else
      Abre_Query(*Query_Remoto, "SELECT * FROM est_Produtos WHERE Id_Produto = :Id_Produto",
                 {{"Id_Produto", db::Variant(Id_Produto)}});

    // kColunas_Locais are never copied, on insert or on update, so these columns keep the target's
    // own values.
    std::vector<std::string> Exceto = kColunas_Locais;
    if (!GetFieldBool(Bancos_Query->fieldByName("Compartilhar_Promocoes")))
      Exceto.insert(Exceto.end(), kColunas_Promocao.begin(), kColunas_Promocao.end());

    if (!Query_Remoto->isEmpty()) {
      // An existing row keeps what the store does not share, null included, and its own key: the
      // target's other rows refer to it.
      for (const auto& Coluna : kColunas_Compartilhadas)
        if (!GetFieldBool(Bancos_Query->fieldByName(Coluna.Flag))) Exceto.push_back(Coluna.Coluna);
      // On update the target's Id_Produto is kept. On insert it is not excluded, so the new target
      // row takes the local Id_Produto along with the other columns.
      Exceto.push_back("Id_Produto");
      Query_Remoto->edit();
    } else {
      Query_Remoto->append();
    }
    CopyMatchingFieldsExcept(*Query_Local, *Query_Remoto, Exceto);
    // Set after the copy, so the stamp is Data_Atual whatever the local row held.
    Query_Remoto->fieldByName("Update_Em").setAsDateTime(Data_Atual);
    Query_Remoto->post();
    Fecha_Queries_Rotina();
    return true;
  } catch (const std::exception& Erro) {
    Fecha_Queries_Rotina();
    Registra_Excecao(Erro);
    // A "Duplicate" refusal is a failure like any other: the target row was not written.
    aMsg = "Erro sincronizando Produto: " + Id + " - " + Erro.what();
    return false;
  }
}

// Replaces the target's bar-code rows for the queued UID with the local rows of that UID and
// product. Each new row is re-pointed at the product's id in the target.
bool TReplicacao::Sincroniza_Codigos_Barras(std::string& aMsg) {
  Houve_Excecao = false;
  const std::string Id = Id_Registro();
  Host.Display("Sincronizando Código de Barras do Produto: " + Id + " ...");
  try {
    const std::int64_t Id_Produto = Exige_Inteiro(Id, "Id_Registro");
    // The queued UID must be an integer; it selects both the local rows and the target rows to
    // replace.
    const db::Variant Chave(Exige_Inteiro(UID(), "UID"));
    // Only the rows of the queued UID: the product's other bar codes travel as their own items.
    Abre_Query(*Query_Local,
               "SELECT * FROM est_Codigos_Barras WHERE Id_Produto = :Id_Produto AND UID = :UID"
               " ORDER BY Id_Codigo_Barras",
               {{"Id_Produto", db::Variant(Id_Produto)}, {"UID", Chave}});
    if (Query_Local->isEmpty()) {
      aMsg = "Código de Barras do Produto: " + Id + " não encontrado na base local.";
      Query_Local->close();
      return false;
    }
    Abre_Query(*Aux_Local_Query, "SELECT UID FROM est_Produtos WHERE Id_Produto = :Id_Produto",
               {{"Id_Produto", db::Variant(Id_Produto)}});
    // A product missing locally leaves a null UID, which makes Id_Produto_Destino return the local
    // id.
    const db::Variant UID_Produto =
        Aux_Local_Query->isEmpty() ? db::Variant() : Aux_Local_Query->fieldByName("UID").value();
    Aux_Local_Query->close();

    // The old rows go only if the new ones can be written.
    db::Connection& Destino = Db_Remoto();
    // Started before the lookup, so the target read and every delete and insert share one
    // transaction, committed only after the last post.
    Destino.startTransaction();
    const db::Variant Id_Destino = Id_Produto_Destino(UID_Produto, db::Variant(Id_Produto));
    Abre_Query(*Query_Remoto, "SELECT * FROM est_Codigos_Barras WHERE UID = :UID", {{"UID", Chave}});
    while (!Query_Remoto->isEmpty()) Query_Remoto->deleteRecord();
    for (Query_Local->first(); !Query_Local->eof(); Query_Local->next()) {
      Query_Remoto->append();
      // Id_Codigo_Barras is not copied, so each appended row gets its key from the target;
      // Id_Produto is then overwritten with the target's product id.
      CopyMatchingFieldsExcept(*Query_Local, *Query_Remoto, {"Id_Codigo_Barras"});
      Query_Remoto->fieldByName("Id_Produto").setValue(Id_Destino);
      Query_Remoto->post();
    }
    Destino.commit();
    Fecha_Queries_Rotina();
    return true;
  } catch (const std::exception& Erro) {
    aMsg = "Erro sincronizando Códigos de Barrass do Produto: " + Id + " - " + Erro.what();
    Registra_Excecao(Erro);
    Fecha_Queries_Rotina();
    return false;
  }
}

// Sends one local cost row, chosen by Id_Custo_Produto, as a new row in the target and points the
// target product, found by UID, at it. An existing target cost row is never updated.
bool TReplicacao::Sincroniza_Custo(std::string& aMsg) {
  Houve_Excecao = false;
  const std::string Id = Id_Registro();
  try {
    const std::int64_t Id_Custo = Exige_Inteiro(Id, "Id_Registro");
    Abre_Query(*Query_Local,
               "SELECT p.UID AS UID_Produto, c.* FROM est_Custos_Produtos c"
               " LEFT JOIN est_Produtos p ON p.Id_Produto = c.Id_Produto"
               " WHERE c.Id_Custo_Produto = :Id_Custo_Produto",
               {{"Id_Custo_Produto", db::Variant(Id_Custo)}});
    if (Query_Local->isEmpty()) {
      aMsg = "Custo ID: " + Id + " não encontrado na base local.";
      Query_Local->close();
      return false;
    }
    const std::string Produto = Query_Local->fieldByName("Id_Produto").asString();
    const db::Variant UID_Produto = Query_Local->fieldByName("UID_Produto").value();
    // Null when the LEFT JOIN found no local product for the cost, or when the product has no UID.
    // The cost is then refused, since the target product is looked up only by UID.
    if (UID_Produto.isNull()) {
      aMsg = "Custo, Produto: " + Produto + " não encontrado na base local.";
      Query_Local->close();
      return false;
    }
    Host.Display("Sincronizando Custo do Produto: " + Produto + " ...");

    // The new cost row and the product pointing at it are written together or not at all.
    db::Connection& Destino = Db_Remoto();
    Destino.startTransaction();
    const db::Variant Id_Destino =
        Id_Produto_Destino(UID_Produto, Query_Local->fieldByName("Id_Produto").value());
    // LIMIT 0 opens an empty set with the table's columns, only to append to it.
    Abre_Query(*Query_Remoto, "SELECT * FROM est_Custos_Produtos LIMIT 0");
    Query_Remoto->append();
    // UID_Produto is the joined alias, not a column of the cost table, and the key is left to the
    // target.
    CopyMatchingFieldsExcept(*Query_Local, *Query_Remoto, {"Id_Custo_Produto", "UID_Produto"});
    Query_Remoto->fieldByName("Id_Produto").setValue(Id_Destino);
    Query_Remoto->post();
    // Read after post: the key the new target row holds, which the product update below stores in
    // Id_Custo.
    const db::Variant Novo_Custo = Query_Remoto->fieldByName("Id_Custo_Produto").value();

    Aux_Remoto_Query->close();
    Aux_Remoto_Query->setSQL(
        "UPDATE est_Produtos SET Id_Custo = :Id_Custo, Update_Em = :Update_Em WHERE UID = :UID");
    Aux_Remoto_Query->paramByName("Id_Custo").setValue(Novo_Custo);
    Aux_Remoto_Query->paramByName("Update_Em").setAsDateTime(Data_Atual);
    // Matches the product by UID, not by Id_Destino. With no target product of that UID, no row
    // changes and the new cost row still commits.
    Aux_Remoto_Query->paramByName("UID").setValue(UID_Produto);
    Aux_Remoto_Query->execSQL();
    Destino.commit();
    Fecha_Queries_Rotina();
    return true;
  } catch (const std::exception& Erro) {
    aMsg = "Erro Sincronizando Custo do Produto, ID: " + Id + " - " + Erro.what();
    Registra_Excecao(Erro);
    Fecha_Queries_Rotina();
    return false;
  }
}
