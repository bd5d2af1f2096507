#pragma once
// Client of a WooCommerce store's REST API: products and their variations, orders, catalogue
// visibility and the FTP upload of product images. Every operation answers with a Boolean and
// leaves its outcome in fStatus_Code / fStatus_Text; none throws, except that building a product
// document from a product table that lacks one of its columns lets the dataset's error through
// (nothing is sent then).
//
// The API key pair travels in the query string of every request to an https:// store, as the
// store expects it; a plain http:// store takes only an OAuth 1.0a signature made with the pair
// (QvWooCommerce_Autenticacao.h). The addresses built here are never logged, and the key pair
// never appears in a status text.
// Every request and FTP step is bounded by the time-outs of TQvWoo_Rede, so a silent store cannot
// hold the caller for long. User-interface thread of the caller; one operation at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/DateTime.h"
#include "platform/net/HttpClient.h"

namespace db {
class DataSet;
}
namespace loop {
class Clock;
}
namespace net {
class FtpClient;
}

// How the store is reached: time-outs of each request, and the pause between the tries of an
// image upload (Espera: the default sleeps the calling thread; tests count the pauses instead).
// Relogio: the time of an OAuth signature (null: the system clock); must outlive the client.
struct TQvWoo_Rede {
  long Timeout_Conexao_Ms = 10000;
  long Timeout_Ms = 60000;
  // Largest answer kept; a larger one fails with net::kErroRespostaGrande.
  std::size_t Max_Resposta_Bytes = net::kMaxHttpBody;
  long Pausa_Upload_Ms = 10000;
  std::function<void(long Ms)> Espera;
  loop::Clock* Relogio = nullptr;
};

class TQvWoo {
 public:
  // Not configured; FTP port 21; fStatus_Code -1; every publish flag off; no tables.
  explicit TQvWoo(TQvWoo_Rede Rede = {});
  ~TQvWoo();
  TQvWoo(const TQvWoo&) = delete;
  TQvWoo& operator=(const TQvWoo&) = delete;

  // Drops back to not configured, stores the nine settings as given and checks them (trimmed) in
  // order: API address, key pair, FTP server, port, user, password, image address, FTP folder.
  // False with the first failing check's message; true leaves fStatus_Code -1 and no text, and
  // gives the image address and folder a final "/".
  bool Configura(const std::string& aWP_Url_API, const std::string& aWP_Consumer_Key,
                 const std::string& aWP_Consumer_Secret, const std::string& aWP_Server_FTP,
                 std::int32_t aWP_Porta_FTP, const std::string& aWP_Usuario_FTP,
                 const std::string& aWP_Senha_FTP, const std::string& aWP_Url_FTP,
                 const std::string& aWP_Pasta_FTP, bool aDebugando);

  // PUT of the current row of fProdutos_eCommerce_Table (groups chosen by the publish flags) to the
  // product aId_WP_Pai, or to its variation aId_WP_Filho when the row is neither a parent nor
  // simple. True when the store answered 200. The product table's current row is kept. It never
  // sends "status" nor "type", so a product set private or draft stays so and a variable product
  // keeps its variations; a product row (not a variation) whose answer names another type than
  // the row's Tipo leaves fAviso_Tipo. A row whose price (when prices are published) or, with its
  // promotion on, promotion price (when promotions are published) is null or negative is refused
  // unsent, since the store would sell it for 0.00. With stock published, a 200 whose
  // "stock_quantity" is not the quantity sent leaves fAviso_Saldo (the store's stock management
  // is off). A 403 "woocommerce_rest_cannot_edit" naming a variation filed under another parent
  // refuses that variation only (fLoja_Indisponivel off).
  bool Atualiza_Produto(std::int64_t aId_WP_Pai, std::int64_t aId_WP_Filho, bool aEh_Pai, bool aEh_Variavel,
                        const std::string& aTitulo, const std::string& aSKU,
                        const std::string& aTipo_Produto_eCommerce);
  // POST of the complete document: a new product, or a new variation of aId_WP_Pai. True when the
  // store answered 201 with a non-blank "id", returned in aId_WP_Ret. A null or negative price is
  // refused as in Atualiza_Produto.
  bool Publica_Produto(std::int64_t aId_WP_Pai, std::int64_t& aId_WP_Ret, bool aEh_Pai, bool aEh_Variavel,
                       const std::string& aTitulo_Anuncio, const std::string& aSKU,
                       const std::string& aTipo_Produto_eCommerce);
  // The store id of the product with that SKU (aId_WP -1 when none): the first product of the
  // answer whose "sku" is the one asked (blanks around and letter case aside, as the store
  // compares them; the store answers every product of each comma-separated part). aErro: the
  // store failed (500, an answer that is not a list, no answer) rather than not knowing the SKU.
  bool Busca_Produto(const std::string& aSKU, std::int64_t& aId_WP, bool& aErro);
  // True when the store knows the product (200).
  bool Busca_Produto(std::int64_t aId_WP, bool& aErro);
  // Deletes a product or variation; aPermanente skips the store's bin. Without it, a 501 (the
  // store's bin switched off) refuses this product; the store is not unavailable.
  bool Deleta_Produto(std::int64_t aId_WP_Pai, std::int64_t aId_WP_Filho, bool aEh_Pai,
                      const std::string& aTipo_Produto_eCommerce, bool aPermanente);
  // aOpcao 'V' publishes and shows the product in the catalogue; any other letter hides it.
  bool Seta_Visibilidade_Produto(std::int64_t aId_WP_Pai, std::int64_t aId_WP_Filho, bool aEh_Pai,
                                 const std::string& aTipo_Produto_eCommerce, char aOpcao);
  // New status of an order, and optionally its paid state. A status is sent without a "wc-" prefix,
  // as the store's API names them.
  bool Seta_Status_Pedido(std::int64_t aId, const std::string& aStatus, bool aAlterar_Pago,
                          bool aSituacao_Pago);
  // One page of the orders of a status created after aData_Inicial; the answer stays in Resposta().
  // The status goes without "wc-" prefixes; a page size above 100, the store's largest, asks 100.
  bool Busca_Pedidos(std::int32_t aNPagina, std::int32_t aPor_Pagina, const core::DateTime& aData_Inicial,
                     const std::string& aStatus, bool& aErro);
  // Body of the last answer.
  const std::string& Resposta() const { return fResposta_Corpo; }

  // The Id_Produto values (", "-joined) of the rows whose images are to be published, and their
  // count. Keeps the product table's current row.
  std::string Retorna_IDs_Produtos_Publicar_Imagens(std::int32_t& aQtde_Produtos);

  // The image FTP server: connect, upload every row of fImagens_Table (up to four tries each) into
  // the FTP folder, taken from the login folder when it is relative, disconnect. A row whose name
  // holds "/" or "\\", or is "..", is not uploaded: Upload_Imagens then answers "Faltando imagens"
  // followed, one per line, by "Nome de imagem inválido para o FTP: "{name}"".
  bool Conecta_FTP();
  bool Upload_Imagens();
  void Desconecta_FTP();
  // The FTP client's after-put event: the running upload completed.
  void FtpClientAfterPut() { fUploadOk = true; }

  // Outcome of the last operation: the HTTP status (-1: no answer), its text. The text never holds
  // the key pair, the FTP password or an OAuth signature (they read "***").
  std::int32_t fStatus_Code = -1;
  std::string fStatus_Text;
  // The last operation failed because the store as a whole is unavailable or refuses us (no HTTP
  // answer, a status that says so: Loja_Indisponivel of QvEcommerce_Comum.h, or a 404 whose body
  // names no product error - a "code" beginning "woocommerce_rest_" or "product_" - such as
  // "rest_no_route" or a page that is not JSON: the store's API is missing), not because it
  // refused that one request. A 401 names, in fStatus_Text, which form of the key pair was sent,
  // or, for an address with a query of its own (".../?rest_route=/wc/v3"), the address form the
  // store takes the keys on.
  bool fLoja_Indisponivel = false;
  // Set by an Atualiza_Produto that succeeded but whose answer shows the stock was not taken: the
  // warning text naming the store option. Empty otherwise.
  std::string fAviso_Saldo;
  // Set by an Atualiza_Produto of a product row that succeeded but whose answer names another
  // type than the row's: the warning text naming both. Empty otherwise.
  std::string fAviso_Tipo;
  // Debug mode: every product document built is also handed to Copia_Documento.
  bool fDebugando = false;
  std::function<void(const std::string&)> Copia_Documento;

  // Which groups of keys Atualiza_Produto sends.
  bool fPublicar_Descricao = false;
  bool fPublicar_Precos = false;
  bool fPublicar_Promocoes = false;
  bool fPublicar_Saldos = false;
  bool fPublicar_Atributos = false;
  bool fPublicar_Categorias = false;
  bool fPublicar_Imagens = false;

  // The caller's datasets (not owned; may be null, except the product table for the document).
  db::DataSet* fProdutos_eCommerce_Table = nullptr;
  db::DataSet* fCategorias_Table = nullptr;
  db::DataSet* fImagens_Table = nullptr;

 private:
  using Parametros = std::vector<std::pair<std::string, std::string>>;

  // False, with the refusal in fStatus_Text, when the prices go out (aCompleto or
  // fPublicar_Precos) and the row's price, or during its promotion its promotion price, is null.
  bool Precos_Presentes(bool aCompleto);
  // The stock quantity the document sends for the current row.
  std::int64_t Quantidade_Saldo() const;

  // Common start of every operation: outcome reset; false ("API REST não configurada") when not
  // configured.
  bool Inicia_Operacao();
  // Sends one request (the key pair plus Proprios as the query) and applies the status rule;
  // true when the store answered Status_Sucesso. Corpo empty: no body and no content type.
  bool Executa(const char* Metodo, const std::string& Recurso, const Parametros& Proprios,
               const std::string& Corpo, long Status_Sucesso, bool* aErro = nullptr);
  bool Falha(const std::string& Mensagem);
  // The text with the configured secrets masked (Oculta_Segredos of QvEcommerce_Comum.h).
  std::string Sem_Segredos(const std::string& Texto) const;
  std::string Retorna_Mensagem_Erro() const;
  // The product or variation path of Deleta_Produto and Seta_Visibilidade_Produto; false with the
  // message when an id is missing.
  bool Caminho_Produto(std::int64_t aId_WP_Pai, std::int64_t aId_WP_Filho, bool aEh_Pai,
                       const std::string& aTipo_Produto_eCommerce, std::string& Caminho);
  // One image row under the FTP folder as Nome.
  bool Upload_Imagem(const std::string& Nome);

  // The product document of the current row (QvWooCommerce_Documento.cpp).
  std::string Monta_JSON_Produto(bool aEh_Pai, bool aEh_Variavel, bool aCompleto, const std::string& aTitulo,
                                 const std::string& aSKU, const std::string& aTipo_Produto_eCommerce);
  std::string Monta_Atributos(const std::string& aTipo_Produto_eCommerce);
  std::string Monta_Atributos_Variacao();

  TQvWoo_Rede fRede;
  bool fConfigurado = false;
  std::string fWP_Url_API;
  std::string fWP_Consumer_Key;
  std::string fWP_Consumer_Secret;
  std::string fWP_Server_FTP;
  std::int32_t fWP_Porta_FTP = 21;
  std::string fWP_Usuario_FTP;
  std::string fWP_Senha_FTP;
  std::string fWP_Url_FTP;
  std::string fWP_Pasta_FTP;
  bool fUploadOk = false;
  std::string fResposta_Texto;
  std::string fResposta_Corpo;
  std::unique_ptr<net::FtpClient> FtpClient;
};
