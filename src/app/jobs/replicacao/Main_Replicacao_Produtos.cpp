// Replication of products, their bar codes and their costs.

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>

#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Processador.h"
#include "platform/core/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/Literals.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"
#include "util/UtilQv.h"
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

// A request of product items holds at most so many of them, and is closed to more once its text
// passes so many bytes (far below the server's packet limit).
constexpr std::size_t kMaximo_Itens_Lote = 100;
constexpr std::size_t kMaximo_Bytes_Lote = 1 << 20;

// The in-flight mark an older build kept in the queue itself, where an administrator had added the
// column: still honoured, never written.
const char* const kColuna_Em_Envio = "Em_Envio";

}  // namespace

void TProcessador_Destino::Id_Produto_Destino(TComando_Destino& Comando, const db::Variant& UID_Produto,
                                              const db::Variant& Id_Local) {
  if (UID_Produto.isNull()) {
    Comando.value(Id_Local);
    return;
  }
  Comando << "COALESCE((SELECT `Id_Produto` FROM `est_Produtos` WHERE `UID` = ";
  Comando.value(UID_Produto) << " LIMIT 1), ";
  Comando.value(Id_Local) << ")";
}

TBase_Marcas TProcessador_Destino::Base_Marcas() const {
  const db::ConnectionSettings& Local = Base_Local.Db_Local().settings();
  return {Local.server, Local.port, Local.database};
}

void TProcessador_Destino::Marca_Em_Envio(const TLote_Destino& Lote) {
  if (Lote.Custos.empty()) return;
  if (!fContexto.Marcas)
    throw std::runtime_error("Custo não enviado: não há arquivo para as marcas de envio.");
  try {
    fContexto.Marcas->Marca(Base_Marcas(), Lote.Custos);
  } catch (const std::exception& Erro) {
    throw std::runtime_error("Custo não enviado: a marca de envio não pôde ser gravada em " +
                             fContexto.Marcas->Arquivo() + " - " + Erro.what());
  }
}

bool TProcessador_Destino::Custo_Marcado() const {
  const db::Field* Marca = Fila_Query->findField(kColuna_Em_Envio);
  if (Marca && GetFieldBool(*Marca)) return true;
  if (!fContexto.Marcas) return false;
  const TBase_Marcas Base = Base_Marcas();
  const std::string Aviso = fContexto.Marcas->Aviso();
  if (!Aviso.empty()) Relato.Display(Aviso, core::LogPriority::warning);
  if (fContexto.Marcas->Sem_Limite(Base)) {
    // Rows queued from now on have higher ids and owe nothing to the lost file.
    try {
      db::Query Maximo(Base_Local.Db_Local());
      Maximo.setSQL("SELECT MAX(Id_Fila_Replicacao) AS Ultima FROM sis_Fila_Replicacao");
      OpenDataSet(Maximo);
      fContexto.Marcas->Limita(
          Base, Maximo.fieldByName("Ultima").isNull() ? 0 : Maximo.fieldByName("Ultima").asLargeInt());
    } catch (const std::exception& Erro) {
      Relato.Display("*** O arquivo das marcas de custos em envio " + fContexto.Marcas->Arquivo() +
                         " não pôde ser refeito: " + Erro.what(),
                     core::LogPriority::warning);
    }
  }
  return fContexto.Marcas->Marcado(Base, Fila_Query->fieldByName("Id_Fila_Replicacao").asLargeInt());
}

void TProcessador_Destino::Limpa_Marca_Envio(std::int64_t Id_Fila) {
  if (!fContexto.Marcas) return;
  try {
    fContexto.Marcas->Limpa(Base_Marcas(), Id_Fila);
  } catch (const std::exception& Erro) {
    Relato.Display("*** A marca de envio do custo da fila ID: " + std::to_string(Id_Fila) +
                       " não pôde ser apagada de " + fContexto.Marcas->Arquivo() + " - " + Erro.what(),
                   core::LogPriority::warning);
  }
}

bool TProcessador_Destino::Custo_Em_Lote() const { return fContexto.Marcas && !Custo_Marcado(); }

bool TProcessador_Destino::Sincroniza_Produto(std::string& aMsg) { return Sincroniza_Item_Lote("PR", aMsg); }

bool TProcessador_Destino::Sincroniza_Codigos_Barras(std::string& aMsg) {
  return Sincroniza_Item_Lote("CB", aMsg);
}

bool TProcessador_Destino::Sincroniza_Custo(std::string& aMsg) {
  // A cost that may already be on the target is checked there first, on its own.
  if (Custo_Marcado()) return Reenvia_Custo(aMsg);
  return Sincroniza_Item_Lote("CU", aMsg);
}

std::string TProcessador_Destino::Erro_Item_Lote(const std::string& Tipo, const std::string& Id,
                                                 const std::exception& Erro) {
  // A "Duplicate" refusal is a failure like any other: the target row was not written.
  const char* Inicio = Tipo == "PR"   ? "Erro sincronizando Produto: "
                       : Tipo == "CB" ? "Erro sincronizando Códigos de Barrass do Produto: "
                                      : "Erro Sincronizando Custo do Produto, ID: ";
  return Inicio + Id + " - " + Erro.what();
}

int TProcessador_Destino::Compoe_Item_Lote(const std::string& Tipo, TLote_Destino& Lote, std::string& Linha,
                                           std::string& aMsg) {
  if (Tipo == "PR") return Compoe_Produto(Lote.Comando, Linha, aMsg);
  if (Tipo == "CB") return Compoe_Codigos_Barras(Lote.Comando, Linha, aMsg);
  return Compoe_Custo(Lote, Linha, aMsg);
}

bool TProcessador_Destino::Sincroniza_Item_Lote(const std::string& Tipo, std::string& aMsg) {
  Houve_Excecao = false;
  std::string Linha;
  bool Anunciado = false;
  const auto Anuncia = [&] {
    if (!Anunciado && !Linha.empty()) Relato.Display(Linha);
    Anunciado = true;
  };
  try {
    TLote_Destino Lote;
    const bool Composto = Compoe_Item_Lote(Tipo, Lote, Linha, aMsg) > 0;
    Anuncia();
    if (Composto) {
      try {
        Marca_Em_Envio(Lote);
      } catch (const std::exception& Erro) {
        // Nothing reached the target and nothing about the record failed: held without spending
        // an attempt, as after a lost connection.
        aMsg = Erro.what();
        fEspera = TEspera::Marca_Envio;
        Fecha_Queries_Rotina();
        return false;
      }
      Lote.Comando.execute(Db_Remoto());
    }
    Fecha_Queries_Rotina();
    return Composto;
  } catch (const std::exception& Erro) {
    Anuncia();
    aMsg = Erro_Item_Lote(Tipo, Id_Registro(), Erro);
    Desfaz_Transacao_Destino();
    Registra_Excecao(Erro);
    Fecha_Queries_Rotina();
    return false;
  }
}

int TProcessador_Destino::Compoe_Produto(TComando_Destino& Comando, std::string& Linha, std::string& aMsg) {
  const std::string Id = Id_Registro();
  Linha = "Sincronizando Produto: " + Id + " ...";
  const std::int64_t Id_Produto = Exige_Inteiro(Id, "Id_Registro");
  Abre_Query(*Query_Local, "SELECT * FROM est_Produtos WHERE Id_Produto = :Id_Produto",
             {{"Id_Produto", db::Variant(Id_Produto)}});
  if (Query_Local->isEmpty()) {
    aMsg = "Produto: " + Id + " não encontrado na base local.";
    Query_Local->close();
    return 0;
  }

  const std::string Chave(core::trim(UID(), core::Blanks::Whitespace));
  const std::string Coluna_Chave = Chave.empty() ? "`Id_Produto`" : "`UID`";
  const db::Variant Valor_Chave(Chave.empty() ? Id_Produto : Exige_Inteiro(Chave, "UID"));

  std::vector<std::string> Exceto_Novo = kColunas_Locais;
  if (!GetFieldBool(Bancos_Query->fieldByName("Compartilhar_Promocoes")))
    Exceto_Novo.insert(Exceto_Novo.end(), kColunas_Promocao.begin(), kColunas_Promocao.end());
  Exceto_Novo.push_back("Update_Em");
  // An existing row keeps what the store does not share, null included, and its own key: the
  // target's other rows refer to it.
  std::vector<std::string> Exceto_Existente = Exceto_Novo;
  for (const auto& Coluna : kColunas_Compartilhadas)
    if (!GetFieldBool(Bancos_Query->fieldByName(Coluna.Flag))) Exceto_Existente.push_back(Coluna.Coluna);
  Exceto_Existente.push_back("Id_Produto");

  const TTabela_Destino& Tabela = Tabela_Destino("est_Produtos");
  const TColuna_Destino* Update_Em = Tabela.Coluna("Update_Em");
  if (!Update_Em) throw db::DbError("Field 'Update_Em' not found");
  const TValor_Coluna Carimbo{Update_Em->Nome, db::Field::coerce(Update_Em->Tipo, db::Variant(Data_Atual)),
                              Update_Em->Tipo};
  std::vector<TValor_Coluna> Existente = Valores_Para_Destino(*Query_Local, Tabela, Exceto_Existente);
  std::vector<TValor_Coluna> Novo = Valores_Para_Destino(*Query_Local, Tabela, Exceto_Novo);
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
  Fecha_Queries_Rotina();
  return Comando.statementCount() - Antes;
}

int TProcessador_Destino::Compoe_Codigos_Barras(TComando_Destino& Comando, std::string& Linha,
                                                std::string& aMsg) {
  const std::string Id = Id_Registro();
  Linha = "Sincronizando Código de Barras do Produto: " + Id + " ...";
  const std::int64_t Id_Produto = Exige_Inteiro(Id, "Id_Registro");
  const db::Variant Chave(Exige_Inteiro(UID(), "UID"));
  // Only the rows of the queued UID: the product's other bar codes travel as their own items.
  Abre_Query(*Query_Local,
             "SELECT * FROM est_Codigos_Barras WHERE Id_Produto = :Id_Produto AND UID = :UID"
             " ORDER BY Id_Codigo_Barras",
             {{"Id_Produto", db::Variant(Id_Produto)}, {"UID", Chave}});
  if (Query_Local->isEmpty()) {
    aMsg = "Código de Barras do Produto: " + Id + " não encontrado na base local.";
    Query_Local->close();
    return 0;
  }
  Abre_Query(*Aux_Local_Query, "SELECT UID FROM est_Produtos WHERE Id_Produto = :Id_Produto",
             {{"Id_Produto", db::Variant(Id_Produto)}});
  const db::Variant UID_Produto =
      Aux_Local_Query->isEmpty() ? db::Variant() : Aux_Local_Query->fieldByName("UID").value();
  Aux_Local_Query->close();

  const TTabela_Destino& Tabela = Tabela_Destino("est_Codigos_Barras");
  if (!Tabela.Coluna("Id_Produto")) throw db::DbError("Field 'Id_Produto' not found");
  std::vector<std::vector<TValor_Coluna>> Linhas;
  for (Query_Local->first(); !Query_Local->eof(); Query_Local->next())
    Linhas.push_back(Valores_Para_Destino(*Query_Local, Tabela, {"Id_Codigo_Barras", "Id_Produto"}));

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
  Fecha_Queries_Rotina();
  return Comando.statementCount() - Antes;
}

TProcessador_Destino::TLote TProcessador_Destino::Envia_Lote(const std::function<void()>& Item_Fechado) {
  // The product, bar-code and cost items that follow one another from the current row, composed
  // until the limits.
  struct TItem {
    std::string Tipo;
    std::string Id;
    core::DateTime Data;
    int Ultima_Declaracao;  // of the request, counted from 1
    std::int64_t Id_Fila;
  };
  const int Inicio = Fila_Query->recNo();
  TLote_Destino Lote;
  std::vector<TItem> Itens;
  while (!Fila_Query->eof() && Itens.size() < kMaximo_Itens_Lote &&
         Lote.Comando.size() < kMaximo_Bytes_Lote) {
    // Each item sees the target row as it is then, as when items went one at a time.
    if (!Itens.empty() &&
        (!Le_Banco_Item() || !GetFieldBool(Bancos_Query->fieldByName("Replicacao_Ativa")) || !Em_Lote()))
      break;
    const std::string Tipo = Fila_Query->fieldByName("Tipo").asString();
    Data_Atual = Ciclo.Clock().now();
    std::string Linha, Msg;
    int Declaracoes = 0;
    try {
      Declaracoes = Compoe_Item_Lote(Tipo, Lote, Linha, Msg);
    } catch (const std::exception&) {
      // left to the item's own run, which reports it
    }
    Fecha_Queries_Rotina();
    if (Declaracoes == 0) break;
    Itens.push_back({Tipo, Id_Registro(), Data_Atual,
                     (Itens.empty() ? 0 : Itens.back().Ultima_Declaracao) + Declaracoes,
                     Fila_Query->fieldByName("Id_Fila_Replicacao").asLargeInt()});
    Relato.Display(Linha);
    Fila_Query->next();
  }
  Fila_Query->setRecNo(Inicio);
  if (Itens.empty()) return TLote::Nenhum;

  std::exception_ptr Falha;
  std::string Falha_Marca;
  try {
    Marca_Em_Envio(Lote);
  } catch (const std::exception& Erro) {
    Falha_Marca = Erro.what();
  }
  try {
    if (Falha_Marca.empty()) Lote.Comando.execute(Db_Remoto());
  } catch (const std::exception&) {
    Falha = std::current_exception();
  }
  const int Concluidas = Lote.Comando.statementsDone();
  // Each item takes the outcome of its own statements, in the queue's order; the items after a
  // failed one were not run and go in the next request.
  for (const TItem& Item : Itens) {
    if (&Item != &Itens.front()) Processa_Mensagens();
    Inicia_Item();
    Data_Atual = Item.Data;
    const bool Replicado = Falha_Marca.empty() && (!Falha || Item.Ultima_Declaracao <= Concluidas);
    std::string Msg;
    if (!Falha_Marca.empty()) {
      // The request was not sent: its first item is held without spending an attempt.
      Msg = Falha_Marca;
      fEspera = TEspera::Marca_Envio;
    } else if (!Replicado) {
      try {
        std::rethrow_exception(Falha);
      } catch (const std::exception& Erro) {
        Msg = Erro_Item_Lote(Item.Tipo, Item.Id, Erro);
        Desfaz_Transacao_Destino();
        Registra_Excecao(Erro);
      }
    }
    const bool Continua = Conclui_Item(Desfecho_Rotina(Replicado, std::move(Msg)));
    Item_Fechado();
    if (!Continua) return TLote::Para;
    if (!Item_Fila_Excluido) Fila_Query->next();
    if (!Replicado) {
      // A statement the target refused ends the request there: the costs after it were not run.
      // After a lost connection nobody knows, and they stay marked.
      if (fEspera == TEspera::Nenhuma)
        for (const TItem* Depois = &Item + 1; Depois != Itens.data() + Itens.size(); ++Depois)
          if (Depois->Tipo == "CU") Limpa_Marca_Envio(Depois->Id_Fila);
      break;
    }
  }
  return TLote::Continua;
}

bool TProcessador_Destino::Le_Custo_Local(std::string& aMsg) {
  const std::string Id = Id_Registro();
  Abre_Query(*Query_Local,
             "SELECT p.UID AS UID_Produto, c.* FROM est_Custos_Produtos c"
             " LEFT JOIN est_Produtos p ON p.Id_Produto = c.Id_Produto"
             " WHERE c.Id_Custo_Produto = :Id_Custo_Produto",
             {{"Id_Custo_Produto", db::Variant(Exige_Inteiro(Id, "Id_Registro"))}});
  if (Query_Local->isEmpty()) {
    aMsg = "Custo ID: " + Id + " não encontrado na base local.";
  } else if (Query_Local->fieldByName("UID_Produto").isNull()) {
    aMsg = "Custo, Produto: " + Query_Local->fieldByName("Id_Produto").asString() +
           " não encontrado na base local.";
  } else {
    return true;
  }
  Query_Local->close();
  return false;
}

std::vector<TValor_Coluna> TProcessador_Destino::Valores_Custo() {
  const TTabela_Destino& Tabela = Tabela_Destino("est_Custos_Produtos");
  if (!Tabela.Coluna("Id_Produto")) throw db::DbError("Field 'Id_Produto' not found");
  return Valores_Para_Destino(*Query_Local, Tabela, {"Id_Custo_Produto", "UID_Produto", "Id_Produto"});
}

void TProcessador_Destino::Busca_Produto_Do_Custo(TComando_Destino& Comando) {
  // Before the cost's transaction, by a read that waits for no lock on the product (a SET would
  // wait: the server reads its subquery with locks).
  Comando.statement("SELECT ");
  Id_Produto_Destino(Comando, Query_Local->fieldByName("UID_Produto").value(),
                     Query_Local->fieldByName("Id_Produto").value());
  Comando << " INTO @Id_Produto_Custo";
  Comando.begin();
}

void TProcessador_Destino::Grava_Custo(TComando_Destino& Comando, const std::vector<TValor_Coluna>& Valores) {
  // The new cost row and the product pointing at it are written together or not at all (the
  // transaction was opened by Busca_Produto_Do_Custo).
  Escreve_Colunas(Comando.statement("INSERT INTO `est_Custos_Produtos` ("), Valores)
      << (Valores.empty() ? "" : ", ") << "`Id_Produto`) VALUES (";
  Escreve_Valores(Comando, Valores) << (Valores.empty() ? "" : ", ") << "@Id_Produto_Custo)";
  Comando.statement("UPDATE est_Produtos SET Id_Custo = LAST_INSERT_ID(), Update_Em = ")
          .value(db::Variant(Data_Atual))
      << " WHERE UID = ";
  Comando.value(Query_Local->fieldByName("UID_Produto").value());
  Comando.commit();
}

int TProcessador_Destino::Compoe_Custo(TLote_Destino& Lote, std::string& Linha, std::string& aMsg) {
  if (!Le_Custo_Local(aMsg)) return 0;
  // A request holds one cost of a product: a cost replayed after a cut request is recognised as
  // its product's current cost.
  const std::string Produto_Destino = Query_Local->fieldByName("UID_Produto").asString();
  if (Lote.Produtos_Com_Custo.count(Produto_Destino)) {
    Query_Local->close();
    return 0;
  }
  Linha = "Sincronizando Custo do Produto: " + Query_Local->fieldByName("Id_Produto").asString() + " ...";
  const std::vector<TValor_Coluna> Valores = Valores_Custo();
  TComando_Destino& Comando = Lote.Comando;
  const int Antes = Comando.statementCount();
  Busca_Produto_Do_Custo(Comando);
  Grava_Custo(Comando, Valores);
  Lote.Produtos_Com_Custo.insert(Produto_Destino);
  Lote.Custos.push_back(Fila_Query->fieldByName("Id_Fila_Replicacao").asLargeInt());
  Fecha_Queries_Rotina();
  return Comando.statementCount() - Antes;
}

bool TProcessador_Destino::Reenvia_Custo(std::string& aMsg) {
  Houve_Excecao = false;
  const std::string Id = Id_Registro();
  try {
    if (!Le_Custo_Local(aMsg)) return false;
    Relato.Display("Sincronizando Custo do Produto: " + Query_Local->fieldByName("Id_Produto").asString() +
                   " ...");
    const std::vector<TValor_Coluna> Valores = Valores_Custo();
    TComando_Destino Inicio;
    Busca_Produto_Do_Custo(Inicio);
    Inicio.execute(Db_Remoto());
    // An earlier attempt may have been committed by the target and its closing lost: when the
    // product's current cost row (the newest of the product when no target product has the UID)
    // is this cost over every column copied, it is that attempt's row and nothing is appended.
    const db::Variant UID_Produto = Query_Local->fieldByName("UID_Produto").value();
    TComando_Destino Confere;
    Confere.statement(
        "SELECT 1 FROM `est_Custos_Produtos` WHERE `Id_Custo_Produto` <=> (CASE WHEN EXISTS (SELECT 1"
        " FROM `est_Produtos` WHERE `UID` = ");
    Confere.value(UID_Produto) << ") THEN (SELECT `Id_Custo` FROM `est_Produtos` WHERE `UID` = ";
    Confere.value(UID_Produto) << " ORDER BY `Id_Produto` LIMIT 1) ELSE (SELECT MAX(`Id_Custo_Produto`) FROM"
                                  " `est_Custos_Produtos` WHERE `Id_Produto` = @Id_Produto_Custo) END)"
                                  " AND `Id_Produto` <=> @Id_Produto_Custo";
    for (const auto& Valor : Valores) {
      Confere << " AND " << db::quoteIdentifier(Valor.Coluna) << " <=> ";
      Confere.value(Valor.Valor, Valor.Tipo);
    }
    if (Confere.execute(Db_Remoto()) > 0) {
      Db_Remoto().commit();
    } else {
      TComando_Destino Gravacao;
      Grava_Custo(Gravacao, Valores);
      Gravacao.execute(Db_Remoto());
    }
    Fecha_Queries_Rotina();
    return true;
  } catch (const std::exception& Erro) {
    aMsg = Erro_Item_Lote("CU", Id, Erro);
    Desfaz_Transacao_Destino();
    Registra_Excecao(Erro);
    Fecha_Queries_Rotina();
    return false;
  }
}
