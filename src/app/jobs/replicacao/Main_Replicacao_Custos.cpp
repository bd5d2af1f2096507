// The family of costs: a cost always appends a row at the target, so the costs in flight are
// marked (Marcas_Envio.h) before their request leaves, and a marked cost is checked on the target
// before it is written again.

#include <set>
#include <stdexcept>
#include <vector>

#include "app/jobs/replicacao/Main_Replicacao_Familias.h"
#include "app/jobs/replicacao/Marcas_Envio.h"
#include "platform/db/DbError.h"
#include "platform/db/Literals.h"
#include "platform/db/Query.h"
#include "util/exSQL.h"

namespace {

class TFamilia_Custos : public TFamilia_Lote {
 public:
  TFamilia_Custos(TAmbiente_Copia Ambiente, TMarcas_Envio* Marcas)
      : TFamilia_Lote(Ambiente), fMarcas(Marcas) {}

  bool Compartilhada(const db::DataSet& Banco) const override {
    return GetFieldBool(Banco.fieldByName("Compartilhar_Custos"));
  }
  // A cost that may already be on the target is checked there first, on its own.
  TDesfecho_Item Sincroniza(const TContexto_Item& Item) override {
    if (Marcado(Item.Item)) return Reenvia(Item);
    return TFamilia_Lote::Sincroniza(Item);
  }
  // There is a file to mark it in and it is not marked.
  bool Em_Lote(const TItem_Replicacao& Item) override { return fMarcas && !Marcado(Item); }
  void Inicia_Lote() override {
    fProdutos_Do_Lote.clear();
    fCustos_Do_Lote.clear();
  }
  int Compoe(const TContexto_Item& Item, TComando_Destino& Comando, std::string& Linha,
             std::string& Msg) override;
  // Marks the request's costs as in flight, on disk before anything reaches the target, so that a
  // crash after the target's commit leaves the marks.
  void Antes_Do_Envio() override;
  std::string Erro_Envio(const TItem_Replicacao& Item, const std::exception& Erro) const override {
    return "Erro Sincronizando Custo do Produto, ID: " + Item.Id_Registro + " - " + Erro.what();
  }
  // Never run: not in flight. (After a lost connection nobody knows, and the marks stay.)
  void Nao_Executado(const TItem_Replicacao& Item) override { Limpa_Marca(Item.Id_Fila); }
  // A held cost keeps its mark: its request may have been committed by a target whose answer was
  // lost.
  void Fechado(const TItem_Replicacao& Item) override { Limpa_Marca(Item.Id_Fila); }

 private:
  // The item is marked (in the file, or by an older build in the queue): it may have been written
  // by an attempt whose closing was lost. A file found unreadable is told of once here, and its
  // database's rows queued until then (looked up in the queue) count as marked from then on.
  bool Marcado(const TItem_Replicacao& Item);
  // The local database the marks belong to.
  TBase_Marcas Base_Marcas() const;
  // A failure is logged as a warning: the mark stays, and the row is only checked on the target
  // again.
  void Limpa_Marca(std::int64_t Id_Fila);

  // The cost's local row with its product's UID (nullptr with Msg when either is missing), its
  // values for the target's table, the statements that find the target's product into
  // @Id_Produto_Custo and open the transaction, and those that write the cost, point the product
  // at it and commit.
  std::unique_ptr<db::Query> Le_Custo_Local(const TItem_Replicacao& Item, std::string& Msg);
  std::vector<TValor_Coluna> Valores(const db::DataSet& Custo);
  static void Busca_Produto(TComando_Destino& Comando, const db::DataSet& Custo);
  static void Grava(TComando_Destino& Comando, const db::DataSet& Custo,
                    const std::vector<TValor_Coluna>& Valores, const core::DateTime& Data);
  // A marked cost: written unless the target's product already points at an equal row.
  TDesfecho_Item Reenvia(const TContexto_Item& Item);

  TMarcas_Envio* const fMarcas;
  // The request being composed holds one cost a product, so that a cost replayed after a cut
  // request is recognised as its product's current one; its costs' queue rows are marked together.
  std::set<std::string> fProdutos_Do_Lote;
  std::vector<std::int64_t> fCustos_Do_Lote;
};

TBase_Marcas TFamilia_Custos::Base_Marcas() const {
  const db::ConnectionSettings& Local = fAmbiente.Base_Local.Db_Local().settings();
  return {Local.server, Local.port, Local.database};
}

void TFamilia_Custos::Antes_Do_Envio() {
  if (fCustos_Do_Lote.empty()) return;
  if (!fMarcas) throw std::runtime_error("Custo não enviado: não há arquivo para as marcas de envio.");
  try {
    fMarcas->Marca(Base_Marcas(), fCustos_Do_Lote);
  } catch (const std::exception& Erro) {
    throw std::runtime_error("Custo não enviado: a marca de envio não pôde ser gravada em " +
                             fMarcas->Arquivo() + " - " + Erro.what());
  }
}

bool TFamilia_Custos::Marcado(const TItem_Replicacao& Item) {
  if (Item.Em_Envio) return true;
  if (!fMarcas) return false;
  const TBase_Marcas Base = Base_Marcas();
  const std::string Aviso = fMarcas->Aviso();
  if (!Aviso.empty()) fAmbiente.Relato.Display(Aviso, core::LogPriority::warning);
  if (fMarcas->Sem_Limite(Base)) {
    // Rows queued from now on have higher ids and owe nothing to the lost file.
    try {
      db::Query Maximo(fAmbiente.Base_Local.Db_Local());
      Maximo.setSQL("SELECT MAX(Id_Fila_Replicacao) AS Ultima FROM sis_Fila_Replicacao");
      OpenDataSet(Maximo);
      fMarcas->Limita(Base,
                      Maximo.fieldByName("Ultima").isNull() ? 0 : Maximo.fieldByName("Ultima").asLargeInt());
    } catch (const std::exception& Erro) {
      fAmbiente.Relato.Display("*** O arquivo das marcas de custos em envio " + fMarcas->Arquivo() +
                                   " não pôde ser refeito: " + Erro.what(),
                               core::LogPriority::warning);
    }
  }
  return fMarcas->Marcado(Base, Item.Id_Fila);
}

void TFamilia_Custos::Limpa_Marca(std::int64_t Id_Fila) {
  if (!fMarcas) return;
  try {
    fMarcas->Limpa(Base_Marcas(), Id_Fila);
  } catch (const std::exception& Erro) {
    fAmbiente.Relato.Display("*** A marca de envio do custo da fila ID: " + std::to_string(Id_Fila) +
                                 " não pôde ser apagada de " + fMarcas->Arquivo() + " - " + Erro.what(),
                             core::LogPriority::warning);
  }
}

std::unique_ptr<db::Query> TFamilia_Custos::Le_Custo_Local(const TItem_Replicacao& Item, std::string& Msg) {
  const std::string& Id = Item.Id_Registro;
  auto Custo = Nova_Query_Replicacao(fAmbiente.Base_Local.Db_Local());
  Abre_Query(*Custo,
             "SELECT p.UID AS UID_Produto, c.* FROM est_Custos_Produtos c"
             " LEFT JOIN est_Produtos p ON p.Id_Produto = c.Id_Produto"
             " WHERE c.Id_Custo_Produto = :Id_Custo_Produto",
             {{"Id_Custo_Produto", db::Variant(Exige_Inteiro(Id, "Id_Registro"))}});
  if (Custo->isEmpty()) {
    Msg = "Custo ID: " + Id + " não encontrado na base local.";
  } else if (Custo->fieldByName("UID_Produto").isNull()) {
    Msg = "Custo, Produto: " + Custo->fieldByName("Id_Produto").asString() + " não encontrado na base local.";
  } else {
    return Custo;
  }
  return nullptr;
}

std::vector<TValor_Coluna> TFamilia_Custos::Valores(const db::DataSet& Custo) {
  const TTabela_Destino& Tabela = fAmbiente.Destino.Tabela("est_Custos_Produtos");
  if (!Tabela.Coluna("Id_Produto")) throw db::DbError("Field 'Id_Produto' not found");
  return Valores_Para_Destino(Custo, Tabela, {"Id_Custo_Produto", "UID_Produto", "Id_Produto"});
}

void TFamilia_Custos::Busca_Produto(TComando_Destino& Comando, const db::DataSet& Custo) {
  // Before the cost's transaction, by a read that waits for no lock on the product (a SET would
  // wait: the server reads its subquery with locks).
  Comando.statement("SELECT ");
  Id_Produto_Destino(Comando, Custo.fieldByName("UID_Produto").value(),
                     Custo.fieldByName("Id_Produto").value());
  Comando << " INTO @Id_Produto_Custo";
  Comando.begin();
}

void TFamilia_Custos::Grava(TComando_Destino& Comando, const db::DataSet& Custo,
                            const std::vector<TValor_Coluna>& Valores, const core::DateTime& Data) {
  // The new cost row and the product pointing at it are written together or not at all (the
  // transaction was opened by Busca_Produto).
  Escreve_Colunas(Comando.statement("INSERT INTO `est_Custos_Produtos` ("), Valores)
      << (Valores.empty() ? "" : ", ") << "`Id_Produto`) VALUES (";
  Escreve_Valores(Comando, Valores) << (Valores.empty() ? "" : ", ") << "@Id_Produto_Custo)";
  Comando.statement("UPDATE est_Produtos SET Id_Custo = LAST_INSERT_ID(), Update_Em = ")
          .value(db::Variant(Data))
      << " WHERE UID = ";
  Comando.value(Custo.fieldByName("UID_Produto").value());
  Comando.commit();
}

int TFamilia_Custos::Compoe(const TContexto_Item& Item, TComando_Destino& Comando, std::string& Linha,
                            std::string& Msg) {
  const auto Custo = Le_Custo_Local(Item.Item, Msg);
  if (!Custo) return 0;
  const std::string Produto_Destino = Custo->fieldByName("UID_Produto").asString();
  if (fProdutos_Do_Lote.count(Produto_Destino)) return 0;
  Linha = "Sincronizando Custo do Produto: " + Custo->fieldByName("Id_Produto").asString() + " ...";
  const std::vector<TValor_Coluna> Valores_Custo = Valores(*Custo);
  const int Antes = Comando.statementCount();
  Busca_Produto(Comando, *Custo);
  Grava(Comando, *Custo, Valores_Custo, Item.Data);
  fProdutos_Do_Lote.insert(Produto_Destino);
  fCustos_Do_Lote.push_back(Item.Item.Id_Fila);
  return Comando.statementCount() - Antes;
}

TDesfecho_Item TFamilia_Custos::Reenvia(const TContexto_Item& Item) {
  TFalhas_Rotina Falhas;
  TConexao_Destino& Destino = fAmbiente.Destino;
  try {
    std::string Msg;
    const auto Custo = Le_Custo_Local(Item.Item, Msg);
    if (!Custo) return Falhas.Desfecho(false, Msg);
    fAmbiente.Relato.Display(
        "Sincronizando Custo do Produto: " + Custo->fieldByName("Id_Produto").asString() + " ...");
    const std::vector<TValor_Coluna> Valores_Custo = Valores(*Custo);
    TComando_Destino Inicio;
    Busca_Produto(Inicio, *Custo);
    Inicio.execute(Destino.Conexao());
    // An earlier attempt may have been committed by the target and its closing lost: when the
    // product's current cost row (the newest of the product when no target product has the UID)
    // is this cost over every column copied, it is that attempt's row and nothing is appended.
    const db::Variant UID_Produto = Custo->fieldByName("UID_Produto").value();
    TComando_Destino Confere;
    Confere.statement(
        "SELECT 1 FROM `est_Custos_Produtos` WHERE `Id_Custo_Produto` <=> (CASE WHEN EXISTS (SELECT 1"
        " FROM `est_Produtos` WHERE `UID` = ");
    Confere.value(UID_Produto) << ") THEN (SELECT `Id_Custo` FROM `est_Produtos` WHERE `UID` = ";
    Confere.value(UID_Produto) << " ORDER BY `Id_Produto` LIMIT 1) ELSE (SELECT MAX(`Id_Custo_Produto`) FROM"
                                  " `est_Custos_Produtos` WHERE `Id_Produto` = @Id_Produto_Custo) END)"
                                  " AND `Id_Produto` <=> @Id_Produto_Custo";
    for (const auto& Valor : Valores_Custo) {
      Confere << " AND " << db::quoteIdentifier(Valor.Coluna) << " <=> ";
      Confere.value(Valor.Valor, Valor.Tipo);
    }
    if (Confere.execute(Destino.Conexao()) > 0) {
      Destino.Conexao().commit();
    } else {
      TComando_Destino Gravacao;
      Grava(Gravacao, *Custo, Valores_Custo, Item.Data);
      Gravacao.execute(Destino.Conexao());
    }
    return TDesfecho_Item::Replicado();
  } catch (const std::exception& Erro) {
    Destino.Desfaz_Transacao();
    Destino.Registra_Falha(Falhas, Erro);
    return Falhas.Desfecho(false, Erro_Envio(Item.Item, Erro));
  }
}

}  // namespace

std::unique_ptr<TFamilia_Copia> Familia_Custos(TAmbiente_Copia Ambiente, TMarcas_Envio* Marcas) {
  return std::make_unique<TFamilia_Custos>(Ambiente, Marcas);
}
