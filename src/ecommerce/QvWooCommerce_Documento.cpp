// The WooCommerce product document of TQvWoo: one product or variation of the caller's product
// table as compact, plain-ASCII JSON, its keys in the store's documented order.

#include <nlohmann/json.hpp>
#include <string>

#include "ecommerce/QvEcommerce_Comum.h"
#include "ecommerce/QvWooCommerce_Module.h"
#include "platform/db/DataSet.h"
#include "util/UtilQv.h"
#include "util/UtilQv_JSON.h"
#include "util/UtilQv_Texto.h"
#include "util/exSQL.h"
#include "util/qvJSON_Valor.h"

namespace {

using Json = nlohmann::ordered_json;

// One JSON object written member by member, in the order they are added.
class Objeto_Json {
 public:
  void Texto(const char* Nome, const std::string& Valor) {
    Membro(Nome);
    AppendJsonString(fSaida, Valor, JsonEscaping::Ascii);
  }
  void Valor(const char* Nome, const Json& Valor) {
    Membro(Nome);
    AppendJsonValue(fSaida, Valor, JsonEscaping::Ascii);
  }
  void Objeto(const char* Nome, const Objeto_Json& Valor) {
    Membro(Nome);
    fSaida += Valor.Fecha();
  }
  bool Vazio() const { return fSaida.empty(); }
  std::string Fecha() const { return fSaida.empty() ? "{}" : fSaida + "}"; }

 private:
  void Membro(const char* Nome) {
    fSaida += fSaida.empty() ? '{' : ',';
    AppendJsonString(fSaida, Nome, JsonEscaping::Ascii);
    fSaida += ':';
  }
  std::string fSaida;
};

// The array a hand-built text holds; a text that is not a JSON array leaves its key out.
void Acrescenta_Lista(Objeto_Json& Objeto, const char* Nome, const std::string& Texto) {
  const Json Valor = Json::parse(Texto, nullptr, false);
  if (Valor.is_array()) Objeto.Valor(Nome, Valor);
}

// Puts a dataset's filter back however the step ends.
class Guarda_Filtro {
 public:
  explicit Guarda_Filtro(db::DataSet& Tabela)
      : fTabela(Tabela), fFiltro(Tabela.filter()), fFiltrado(Tabela.filtered()) {}
  ~Guarda_Filtro() {
    try {
      fTabela.setFiltered(false);
      fTabela.setFilter(fFiltro);
      fTabela.setFiltered(fFiltrado);
    } catch (...) {
      // the filter was valid when it was taken; nothing sensible is left to do
    }
  }
  Guarda_Filtro(const Guarda_Filtro&) = delete;
  Guarda_Filtro& operator=(const Guarda_Filtro&) = delete;

 private:
  db::DataSet& fTabela;
  std::string fFiltro;
  bool fFiltrado;
};

// Goes back to a dataset's record however the step ends.
class Guarda_Registro {
 public:
  explicit Guarda_Registro(db::DataSet& Tabela) : fTabela(Tabela), fRegistro(Tabela.recNo()) {}
  ~Guarda_Registro() {
    try {
      fTabela.setRecNo(fRegistro);
    } catch (...) {
      // the record existed when it was taken
    }
  }
  Guarda_Registro(const Guarda_Registro&) = delete;
  Guarda_Registro& operator=(const Guarda_Registro&) = delete;

 private:
  db::DataSet& fTabela;
  int fRegistro;
};

}  // namespace

namespace {

const db::Field& Campo_De(const db::DataSet& Produto, const char* Nome) { return Produto.fieldByName(Nome); }

void Escreve_Descricao(Objeto_Json& Documento, const db::DataSet& Produto, const std::string& aTitulo,
                       const std::string& aSKU) {
  Documento.Texto("slug", aTitulo);
  Documento.Texto("sku", aSKU);
  Documento.Texto("name", aTitulo);
  Documento.Texto("short_description", EscapeJsonText(Campo_De(Produto, "Descricao_Curta").asString(), true));
  Documento.Texto("description", EscapeJsonText(Campo_De(Produto, "Descricao_Longa").asString(), true));
}

// Promocao: the promotion is on and its price goes out (promotions are published); otherwise the
// sale price is the regular one, so no sale without an end reaches the store.
void Escreve_Precos(Objeto_Json& Documento, const db::DataSet& Produto, bool Promocao) {
  Documento.Texto("regular_price", FieldSqlValue(Campo_De(Produto, "Preco_Calculado")));
  Documento.Texto("sale_price", FieldSqlValue(Promocao ? Campo_De(Produto, "Preco_Promocao_Calculado")
                                                       : Campo_De(Produto, "Preco_Calculado")));
}

// A sale date as the store reads it in its own zone, then the same instant in UTC, which the store
// takes whatever its zone (the ERP's zone is this server's). The zero date has no instant.
void Escreve_Data_Promocao(Objeto_Json& Documento, const char* Nome, const core::DateTime& Data) {
  Documento.Texto(Nome, DateTimeToIso(Data));
  Documento.Texto((std::string(Nome) + "_gmt").c_str(),
                  DateTimeToIso(Data.isZero() ? Data : Local_Para_UTC(Data)));
}

// Com_Preco: the price group is not sent, so the promotion's sale price goes here.
void Escreve_Promocao(Objeto_Json& Documento, const db::DataSet& Produto, bool Promocao, bool Com_Preco) {
  if (Com_Preco)
    Documento.Texto("sale_price",
                    Promocao ? FieldSqlValue(Campo_De(Produto, "Preco_Promocao_Calculado")) : "");
  if (!Promocao) {
    // Empty dates clear a sale the store still has.
    Documento.Texto("date_on_sale_from", "");
    Documento.Texto("date_on_sale_to", "");
    return;
  }
  Escreve_Data_Promocao(Documento, "date_on_sale_from",
                        Campo_De(Produto, "Data_Prom_eCommerce_Inicio").asDateTime());
  // The store ends a sale at the instant named, so the last day is named by its last second.
  const core::DateTime Fim = Campo_De(Produto, "Data_Prom_eCommerce_Fim").asDateTime();
  Escreve_Data_Promocao(Documento, "date_on_sale_to",
                        Fim.isZero() ? Fim : Fim.date().addSeconds(24 * 60 * 60 - 1));
}

// What the document always carries: flags, weight, visibility and dimensions, and for a new
// product its kind (an update that named one would convert the product in the store, whose
// variations are then lost).
void Escreve_Caracteristicas(Objeto_Json& Documento, const db::DataSet& Produto, bool Com_Tipo) {
  if (Com_Tipo) Documento.Texto("type", Campo_De(Produto, "Tipo").asString() == "SI" ? "simple" : "variable");
  Documento.Texto("virtual", "false");
  Documento.Texto("downloadable", "false");
  if (GetFieldFloat(Campo_De(Produto, "Peso_Bruto")) > 0)
    Documento.Texto("weight", FieldSqlValue(Campo_De(Produto, "Peso_Bruto")));
  Documento.Texto("featured", GetFieldBool(Campo_De(Produto, "Eh_Destaque")) ? "true" : "false");

  const std::string Visibilidade = Campo_De(Produto, "Visibilidade").asString();
  if (Visibilidade == "V") Documento.Texto("catalog_visibility", "visible");
  if (Visibilidade == "C") Documento.Texto("catalog_visibility", "catalog");
  if (Visibilidade == "P") Documento.Texto("catalog_visibility", "search");
  if (Visibilidade == "O") Documento.Texto("catalog_visibility", "hidden");

  Objeto_Json Dimensoes;
  for (const auto& [Nome, Coluna] :
       {std::pair{"length", "Profundidade"}, std::pair{"width", "Largura"}, std::pair{"height", "Altura"}})
    if (GetFieldFloat(Campo_De(Produto, Coluna)) > 0)
      Dimensoes.Texto(Nome, FieldSqlValue(Campo_De(Produto, Coluna)));
  if (!Dimensoes.Vazio()) Documento.Objeto("dimensions", Dimensoes);
}

// The categories table's ids as a JSON array text.
std::string Lista_Categorias(db::DataSet& Categorias) {
  std::string Lista;
  for (Categorias.first(); !Categorias.eof(); Categorias.next())
    Lista = JoinWith(Lista, ", ", "{\"id\":" + Categorias.fieldByName("Id_Categoria").asString() + "}");
  return "[" + Lista + "]";
}

// A parent gets all of its images, a variation its first one alone.
void Escreve_Imagens(Objeto_Json& Documento, const db::DataSet& Produto, db::DataSet& Imagens,
                     const std::string& Url_FTP, bool aEh_Pai) {
  Guarda_Filtro Filtro(Imagens);
  SetDataSetFilter(Imagens, "Id_Produto = " + Campo_De(Produto, "Id_Produto").asString());
  if (Imagens.active() && !Imagens.isEmpty()) {
    std::string Lista;
    for (Imagens.first(); !Imagens.eof(); Imagens.next()) {
      Lista =
          JoinWith(Lista, ",", "{\"src\":\"" + Url_FTP + Imagens.fieldByName("Descricao").asString() + "\"}");
      if (!aEh_Pai) break;
    }
    if (aEh_Pai) {
      Acrescenta_Lista(Documento, "images", "[" + Lista + "]");
    } else {
      const Json Imagem = Json::parse(Lista, nullptr, false);
      if (Imagem.is_object()) Documento.Valor("image", Imagem);
    }
  }
}

}  // namespace

std::string TQvWoo::Monta_JSON_Produto(bool aEh_Pai, bool aEh_Variavel, bool aCompleto,
                                       const std::string& aTitulo, const std::string& aSKU,
                                       const std::string& aTipo_Produto_eCommerce) {
  db::DataSet& Produto = *fProdutos_eCommerce_Table;
  const auto Grupo = [aCompleto](bool Publicar) { return aCompleto || Publicar; };
  Objeto_Json Documento;

  if (Grupo(fPublicar_Descricao)) Escreve_Descricao(Documento, Produto, aTitulo, aSKU);
  // Only a new product is made public here: an update keeps what the ERP or the store's
  // administrator set (private, draft), and Seta_Visibilidade_Produto changes it on purpose.
  if (aCompleto) Documento.Texto("status", "publish");

  // A target that does not share promotions gets no promotion value.
  const bool Promocao = GetFieldBool(Campo_De(Produto, "Promocao_eCommerce"));
  const bool Precos = Grupo(fPublicar_Precos);
  const bool Promocoes = Grupo(fPublicar_Promocoes);
  if (Precos) Escreve_Precos(Documento, Produto, Promocao && Promocoes);
  if (Promocoes) Escreve_Promocao(Documento, Produto, Promocao, !Precos);
  if (Grupo(fPublicar_Saldos)) {
    const double Saldo = GetFieldFloat(Campo_De(Produto, "Saldo_Calculado"));
    Documento.Texto("manage_stock", "true");
    Documento.Texto("stock_quantity", std::to_string(Quantidade_Saldo()));
    Documento.Texto("stock_status", Saldo > 0 ? "instock" : "outofstock");
    Documento.Texto("backorders", GetFieldBool(Campo_De(Produto, "Aceita_Encomendas")) ? "notify" : "no");
  }

  Escreve_Caracteristicas(Documento, Produto, aCompleto);

  if (Grupo(fPublicar_Atributos))
    Acrescenta_Lista(
        Documento, "attributes",
        aEh_Pai && aEh_Variavel ? Monta_Atributos(aTipo_Produto_eCommerce) : Monta_Atributos_Variacao());

  if (Grupo(fPublicar_Categorias) && fCategorias_Table && fCategorias_Table->active() &&
      !fCategorias_Table->isEmpty())
    Acrescenta_Lista(Documento, "categories", Lista_Categorias(*fCategorias_Table));

  if (Grupo(fPublicar_Imagens) && fImagens_Table)
    Escreve_Imagens(Documento, Produto, *fImagens_Table, fWP_Url_FTP, aEh_Pai);

  std::string Texto = Documento.Fecha();
  if (fDebugando && Copia_Documento) Copia_Documento(Texto);
  return Texto;
}

std::string TQvWoo::Monta_Atributos_Variacao() {
  const db::DataSet& Produto = *fProdutos_eCommerce_Table;
  return "[{\"name\":\"" + Produto.fieldByName("Nome_Atributo_Loja_Virtual").asString() +
         "\",\"visible\":true,\"option\":\"" + Produto.fieldByName("Conteudo_Atributo").asString() + "\"}]";
}

std::string TQvWoo::Monta_Atributos(const std::string& aTipo_Produto_eCommerce) {
  db::DataSet& Produto = *fProdutos_eCommerce_Table;
  Guarda_Registro Registro(Produto);
  std::string Nome = Produto.fieldByName("Nome_Atributo_Loja_Virtual").asString();
  if (Produto.locate("Eh_Pai", db::Variant(false)))
    Nome = Produto.fieldByName("Nome_Atributo_Loja_Virtual").asString();
  const bool Todas = aTipo_Produto_eCommerce == "VP";
  std::string Opcoes;
  for (Produto.first(); !Produto.eof(); Produto.next()) {
    if (!Todas && GetFieldBool(Produto.fieldByName("Eh_Pai"))) continue;
    std::string Opcao;
    AppendJsonString(Opcao, Produto.fieldByName("Conteudo_Atributo").asString(), JsonEscaping::Padrao);
    Opcoes = JoinWith(Opcoes, ",", Opcao);
  }
  return "[{\"name\":\"" + Nome + "\",\"position\":0,\"visible\":true,\"variation\":true,\"options\":[" +
         Opcoes + "]}]";
}
