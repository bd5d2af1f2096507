// The Magento client's catalogue: the category tree, one product's information and the pages of
// the product list read into the in-memory tables, and the product update.

#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecommerce/QvMagento_Module.h"
#include "ecommerce/QvMagento_Module_Soap.h"
#include "util/Formatos.h"
#include "util/UtilQv_Texto.h"
#include "util/exSQL.h"
#include "util/qvXMLs.h"

namespace {

// Depth-first, document-order walk over the elements below and including Raiz, carrying a context
// name down the tree (empty at Raiz). Visita(element, context) may change the context of the
// element's own subtree and returns whether to walk its children. Iterative, so a deeply nested
// answer cannot exhaust the stack.
template <class Visitante>
void Percorre_Elementos(const pugi::xml_node& Raiz, Visitante&& Visita) {
  std::vector<std::pair<pugi::xml_node, std::string>> Pilha{{Raiz, std::string()}};
  while (!Pilha.empty()) {
    auto [No, Contexto] = std::move(Pilha.back());
    Pilha.pop_back();
    if (!Visita(No, Contexto)) continue;
    for (pugi::xml_node Filho = No.last_child(); Filho; Filho = Filho.previous_sibling())
      if (Filho.type() == pugi::node_element) Pilha.emplace_back(Filho, Contexto);
  }
}

// The field of exactly that name (letter case included), or null.
db::Field* Campo_Exato(const db::DataSet& Tabela, const char* Nome) {
  db::Field* Campo = Tabela.findField(Nome);
  return Campo && Campo->name() == Nome ? Campo : nullptr;
}

bool Editando(const db::DataSet& Tabela) {
  return Tabela.state() == db::dsInsert || Tabela.state() == db::dsEdit;
}

void Posta_Pendente(db::DataSet& Tabela) {
  if (Editando(Tabela)) Tabela.post();
}

std::string Texto_De(const pugi::xml_node& No) { return No.first_child().value(); }

// Where a product walk writes: the product rows, their category and website rows, the context
// names that hold those two lists, and whether the walk converts dates and numbers itself.
struct Destino_Produto {
  db::MemTable& Produtos;
  db::MemTable& Categorias;
  db::MemTable& WebSites;
  const char* Contexto_Categorias;
  const char* Contexto_WebSites;
  bool Converte;
};

void Anexa_Ligacao(db::MemTable& Tabela, const db::Field& Produto_Id, const std::string& Id) {
  Tabela.append();
  Tabela.fieldByName("product_id").setValue(Produto_Id.value());
  Tabela.fieldByName("id").setAsString(Id);
  Tabela.post();
}

void Atribui_Campo(db::Field& Campo, const std::string& Texto, bool Converte) {
  if (Converte && Campo.dataType() == db::ftDateTime) {
    Campo.setValue(SqlToDateTime(Texto));
  } else if (Converte && Campo.dataType() == db::ftFloat) {
    std::string Regional = Texto;
    for (char& c : Regional)
      if (c == '.') c = ',';
    Campo.setAsString(Regional);
  } else {
    Campo.setAsString(Texto);
  }
}

// One element of the product or list walk.
bool Visita_Produto(const Destino_Produto& D, const pugi::xml_node& No, std::string& Contexto) {
  const std::string Nome = No.name();
  const bool Em_Lista = Contexto == D.Contexto_Categorias || Contexto == D.Contexto_WebSites;
  if (Nome == "product_id" || Nome == D.Contexto_Categorias || Nome == D.Contexto_WebSites)
    Contexto = Nome;
  else if (Nome == "complexObjectArray" && !Em_Lista)
    Posta_Pendente(D.Produtos);
  if (!IsTextElement(No)) return true;
  db::Field* Campo = Campo_Exato(D.Produtos, Nome.c_str());
  if (!Campo && !(Nome == "complexObjectArray" && Em_Lista)) return true;
  if (D.Produtos.state() != db::dsInsert) D.Produtos.append();
  const std::string Texto = Texto_De(No);
  if (Contexto == D.Contexto_Categorias)
    Anexa_Ligacao(D.Categorias, D.Produtos.fieldByName("product_id"), Texto);
  else if (Contexto == D.Contexto_WebSites)
    Anexa_Ligacao(D.WebSites, D.Produtos.fieldByName("product_id"), Texto);
  else if (Campo)
    Atribui_Campo(*Campo, Texto, D.Converte);
  return true;
}

// The record number of each category id already read, so a tree of any size is read in one pass.
using Indice_Categorias = std::unordered_map<std::string, int>;

// One element of the category walk. A row in progress (appended, or found by its id and edited)
// takes the following fields until the next "complexObjectArray".
bool Visita_Categoria(db::MemTable& Tabela, Indice_Categorias& Indice, const pugi::xml_node& No) {
  const std::string Nome = No.name();
  if (Nome == "complexObjectArray") Posta_Pendente(Tabela);
  if (!IsTextElement(No)) return true;
  db::Field* Campo = Campo_Exato(Tabela, Nome.c_str());
  if (!Campo) return true;
  const std::string Texto = Texto_De(No);
  if (Nome == "category_id") {
    Posta_Pendente(Tabela);
    // The id as the table holds it, so "07" finds the row of "7" as a search by value would.
    Tabela.append();
    Campo->setAsString(Texto);
    const std::string Chave = Campo->asString();
    const auto Lido = Indice.find(Chave);
    if (Lido != Indice.end()) {
      Tabela.cancel();
      Tabela.setRecNo(Lido->second);
      Tabela.edit();
    } else {
      Indice.emplace(Chave, Tabela.recordCount() + 1);
    }
    return true;
  }
  if (!Editando(Tabela)) Tabela.append();
  Campo->setAsString(Texto);
  return true;
}

// A double as the update sends it: two decimals, a point, 0.00 when null.
std::string Texto_Preco(const db::Field& Campo) { return FieldSqlValue(Campo); }

// A whole number's digits, empty when null.
std::string Texto_Inteiro(const db::Field& Campo) {
  return Campo.isNull() ? std::string() : std::to_string(Campo.asLargeInt());
}

// A promotion date as the store's API reads it: yyyy-mm-dd, empty when there is none.
std::string Texto_Data(const db::Field& Campo) {
  return Campo.isNull() ? std::string() : FormatDateTime("yyyy-mm-dd", Campo.asDateTime());
}

}  // namespace

template <class Percurso>
bool TQvMagento::Le_Catalogo(const std::function<std::string()>& Monta,
                             std::initializer_list<db::MemTable*> Tabelas, Percurso&& Percorre) {
  for (db::MemTable* Tabela : Tabelas) Tabela->close();
  if (!Sessao_Definida()) return false;
  try {
    std::unique_ptr<Resposta> Retorno;
    if (!Envia_Na_Sessao(Monta, Retorno) || !Le_Resposta(*Retorno) || Le_Falha(*Retorno)) return false;
    for (db::MemTable* Tabela : Tabelas) OpenDataSet(*Tabela);
    Percorre(Retorno->Documento.document_element());
    for (db::MemTable* Tabela : Tabelas) {
      Posta_Pendente(*Tabela);
      Tabela->first();
    }
    return true;
  } catch (const std::exception& Erro) {
    // Half-read rows are no answer: leave the tables as the operation's start left them.
    for (db::MemTable* Tabela : Tabelas) Tabela->close();
    fRetCode = "-5";
    fRetMsg = Erro.what();
    return false;
  }
}

bool TQvMagento::Retorna_Lista_Categorias(std::int32_t& aTotalElements) {
  aTotalElements = 0;
  Inicia_Operacao();
  const auto Monta = [this] {
    return magento::Envelope(fNamespace, "urn:catalogCategoryTreeRequestParam", 3)
        .Valor(9, "sessionId", fSessionId)
        .Texto(false);
  };
  const bool Ok = Le_Catalogo(Monta, {&fCategorias_Table}, [this](const pugi::xml_node& Raiz) {
    Indice_Categorias Indice;
    Percorre_Elementos(Raiz, [this, &Indice](const pugi::xml_node& No, std::string&) {
      return Visita_Categoria(fCategorias_Table, Indice, No);
    });
  });
  if (!Ok) return false;
  aTotalElements = fCategorias_Table.recordCount();
  fRetMsg = "Lista de categorias ok";
  return true;
}

bool TQvMagento::Produto_Info(std::int64_t aProduct_Id) {
  Inicia_Operacao();
  const auto Monta = [this, aProduct_Id] {
    return magento::Envelope(fNamespace, "urn:catalogProductInfoRequestParam", 3)
        .Valor(9, "sessionId", fSessionId)
        .Valor(9, "productId", std::to_string(aProduct_Id))
        .Texto(true);
  };
  const Destino_Produto Destino{
      fProduto_Table, fCategorias_Produto_Table, fWebSites_Produto_Table, "categories", "websites", true};
  const bool Ok =
      Le_Catalogo(Monta, {&fProduto_Table, &fCategorias_Produto_Table, &fWebSites_Produto_Table},
                  [&Destino](const pugi::xml_node& Raiz) {
                    Percorre_Elementos(Raiz, [&Destino](const pugi::xml_node& No, std::string& Contexto) {
                      return Visita_Produto(Destino, No, Contexto);
                    });
                  });
  if (!Ok) return false;
  fRetMsg = "Informações do produto ok";
  return true;
}

bool TQvMagento::Retorna_Lista_Produtos(std::int32_t aPagina_Atual, std::int32_t aPor_Pagina,
                                        std::int32_t& aSize, std::int32_t& aTotalElements,
                                        std::int32_t& aTotalPages, std::int32_t& aNumber) {
  // The list call Magento 1 has answers the whole catalogue at once.
  (void)aPagina_Atual;
  (void)aPor_Pagina;
  aSize = aTotalElements = aTotalPages = aNumber = 0;
  Inicia_Operacao();
  const auto Monta = [this] {
    return magento::Envelope(fNamespace, "urn:catalogProductListRequestParam", 3)
        .Valor(9, "sessionId", fSessionId)
        .Texto(false);
  };
  const Destino_Produto Destino{fProdutos_Table,
                                fCategorias_Produtos_Table,
                                fWebSites_Produtos_Table,
                                "category_ids",
                                "website_ids",
                                false};
  const bool Ok =
      Le_Catalogo(Monta, {&fProdutos_Table, &fCategorias_Produtos_Table, &fWebSites_Produtos_Table},
                  [&Destino](const pugi::xml_node& Raiz) {
                    Percorre_Elementos(Raiz, [&Destino](const pugi::xml_node& No, std::string& Contexto) {
                      return Visita_Produto(Destino, No, Contexto);
                    });
                  });
  if (!Ok) return false;
  aSize = aTotalElements = fProdutos_Table.recordCount();
  aTotalPages = aNumber = 1;
  fRetMsg = "Lista de produtos ok";
  return true;
}

namespace {

using Adicionais_Produto = std::vector<std::pair<const char*, std::string>>;

const db::Field& Campo_De(const db::MemTable& P, const char* Nome) { return P.fieldByName(Nome); }

// The product's categories, from the categories table when it is open.
void Escreve_Categorias(magento::Envelope& Envelope, db::MemTable& Categorias) {
  Envelope.Linha(12, "<categories>");
  if (Categorias.active())
    for (Categorias.first(); !Categorias.eof(); Categorias.next())
      Envelope.Valor(15, "complexObjectArray", Texto_Inteiro(Categorias.fieldByName("id")));
  Envelope.Linha(12, "</categories>");
}

void Escreve_Descricao(magento::Envelope& Envelope, const db::MemTable& P, Adicionais_Produto& Adicionais) {
  for (const char* Nome : {"name", "description", "short_description"})
    if (!magento::Em_Branco(Campo_De(P, Nome).asString()))
      Envelope.Valor(12, Nome, Campo_De(P, Nome).asString());
  if (!magento::Em_Branco(Campo_De(P, "codbarras").asString()))
    Adicionais.emplace_back("codbarras", Campo_De(P, "codbarras").asString());
}

void Escreve_Atributos(magento::Envelope& Envelope, const db::MemTable& P, Adicionais_Produto& Adicionais) {
  Envelope.Valor(12, "weight", Texto_Preco(Campo_De(P, "weight")))
      .Valor(12, "visibility", Texto_Inteiro(Campo_De(P, "visibility")));
  Adicionais.emplace_back("garantia", Texto_Inteiro(Campo_De(P, "garantia")));
  for (const char* Nome : {"volume_comprimento", "volume_altura", "volume_largura"})
    Adicionais.emplace_back(Nome, Texto_Preco(Campo_De(P, Nome)));
}

void Escreve_Promocao(magento::Envelope& Envelope, const db::MemTable& P) {
  // Empty, the store removes its promotion price; left out, an old one would stay in force.
  const db::Field& Especial = Campo_De(P, "special_price");
  Envelope.Valor(12, "special_price", Especial.isNull() ? std::string() : Texto_Preco(Especial))
      .Valor(12, "special_from_date", Texto_Data(Campo_De(P, "special_from_date")))
      .Valor(12, "special_to_date", Texto_Data(Campo_De(P, "special_to_date")));
}

void Escreve_Estoque(magento::Envelope& Envelope, const db::MemTable& P) {
  Envelope.Linha(12, "<stock_data>")
      .Valor(15, "qty", Texto_Preco(Campo_De(P, "qty")))
      .Linha(15, "<is_in_stock>1</is_in_stock>")
      .Linha(15, "<manage_stock>1</manage_stock>")
      .Linha(15, "<use_config_manage_stock>0</use_config_manage_stock>")
      .Linha(15, "<min_qty>0</min_qty>")
      .Linha(15, "<is_qty_decimal>0</is_qty_decimal>")
      .Valor(15, "backorders", GetFieldBool(Campo_De(P, "backorders")) ? "1" : "0")
      .Linha(12, "</stock_data>");
}

}  // namespace

bool TQvMagento::Atualiza_Produto(std::int64_t aProdutc_Id, bool aDescricao, bool aAtributos, bool aPrecos,
                                  bool aPromocoes, bool aSaldos, bool aImagens, bool aCategorias) {
  (void)aImagens;  // the store's images are not sent from here
  Inicia_Operacao();
  if (!Sessao_Definida()) return false;

  const db::MemTable& P = fProduto_Table;
  // Built anew for each session the call is made in.
  const auto Monta = [&] {
    magento::Envelope Envelope(fNamespace, "urn:catalogProductUpdateRequestParam", 3);
    Envelope.Valor(9, "sessionId", fSessionId)
        .Valor(9, "productId", std::to_string(aProdutc_Id))
        .Linha(9, "<productData>");
    if (aCategorias) Escreve_Categorias(Envelope, fCategorias_Produto_Table);
    // The fields the store's product entity lacks could go only in additional_attributes, which
    // makes a WS-I store refuse the whole call: they are named instead of sent.
    Adicionais_Produto Adicionais;
    if (aDescricao) Escreve_Descricao(Envelope, P, Adicionais);
    if (aAtributos) Escreve_Atributos(Envelope, P, Adicionais);
    if (aPrecos) Envelope.Valor(12, "price", Texto_Preco(Campo_De(P, "price")));
    if (aPromocoes) Escreve_Promocao(Envelope, P);
    if (aSaldos) Escreve_Estoque(Envelope, P);
    std::string Nao_Enviados;
    for (const auto& [Chave, Valor] : Adicionais) Nao_Enviados = JoinWith(Nao_Enviados, ", ", Chave);
    fAviso = Nao_Enviados.empty() ? std::string()
                                  : "Produto " + std::to_string(aProdutc_Id) +
                                        ": campos não enviados à loja Magento, que recusaria a atualização "
                                        "inteira (additional_attributes): " +
                                        Nao_Enviados;
    Envelope.Linha(9, "</productData>");
    return Envelope.Texto(true);
  };

  std::unique_ptr<Resposta> Retorno;
  try {
    const auto Recusa = [&](const std::string& Motivo) {
      fRetCode = "-5";
      fRetMsg = Motivo + ": o produto " + std::to_string(aProdutc_Id) +
                " não foi enviado (a loja o venderia por 0.00)";
      return false;
    };
    if (aPrecos && Campo_De(P, "price").isNull()) return Recusa("Preço nulo");
    if (aPrecos && GetFieldFloat(Campo_De(P, "price")) < 0)
      return Recusa("Preço negativo (" + Texto_Preco(Campo_De(P, "price")) + ")");
    if (aPromocoes && !Campo_De(P, "special_price").isNull() &&
        GetFieldFloat(Campo_De(P, "special_price")) < 0)
      return Recusa("Preço de promoção negativo (" + Texto_Preco(Campo_De(P, "special_price")) + ")");
    // A row that cannot be written fails in Monta, before anything is sent.
    if (!Envia_Na_Sessao(Monta, Retorno)) return false;
  } catch (const std::exception& Erro) {
    fRetCode = "-5";
    fRetMsg = Erro.what();
    return false;
  }
  return Le_Resposta_Atualizacao(*Retorno, aProdutc_Id);
}

bool TQvMagento::Le_Resposta_Atualizacao(const Resposta& Retorno, std::int64_t aProdutc_Id) {
  if (!Retorno.Transporte.empty()) {
    fRetCode = "-5";
    fRetMsg = Retorno.Transporte;
  }
  if (Retorno.Corpo.empty()) return false;
  if (!Retorno.Xml) {
    // An answer that is not XML is a failure of its own, not an error thrown at the caller.
    if (Retorno.Transporte.empty()) {
      fRetCode = "-5";
      fRetMsg = Retorno.Erro_Xml;
    }
    return false;
  }
  fXMLRet = Retorno.Corpo;
  const std::string Codigo = Retorno.Texto("faultcode");
  if (!Codigo.empty()) {
    fRetCode = Codigo;
    const std::string Mensagem = Retorno.Texto("faultstring");
    if (!magento::Em_Branco(Mensagem)) fRetMsg = Mensagem;
    return false;
  }
  // A refused answer without a fault is still no update.
  if (!Retorno.Transporte.empty()) return false;
  fRetCode = "0";
  fRetMsg = "Produto " + std::to_string(aProdutc_Id) + " atualizado com sucesso!";
  return true;
}
