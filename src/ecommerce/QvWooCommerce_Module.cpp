// The WooCommerce client: settings, the common request pattern, the product, order and visibility
// requests and the image upload. The product document lives in QvWooCommerce_Documento.cpp.

#include "ecommerce/QvWooCommerce_Module.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <nlohmann/json.hpp>
#include <thread>

#include "ecommerce/QvEcommerce_Comum.h"
#include "ecommerce/QvWooCommerce_Autenticacao.h"
#include "platform/core/JsonLimits.h"
#include "platform/db/DataSet.h"
#include "platform/loop/Clock.h"
#include "platform/net/FtpClient.h"
#include "platform/net/HttpClient.h"
#include "util/UtilQv_JSON.h"
#include "util/UtilQv_Texto.h"
#include "util/UtilQv_Unicode.h"
#include "util/exSQL.h"
#include "util/qvJSON_Writer.h"

namespace {

// Messages shared by the configuration checks of Inicia_Operacao and Conecta_FTP and by the id
// checks of Atualiza_Produto, Publica_Produto and Caminho_Produto.
const char* const kNao_Configurada = "API REST não configurada";
const char* const kSem_Pai = "Id_WP do produto pai não informado.";
const char* const kSem_Filho = "Id_WP do produto filho não informado.";

// Adds "/" only when the text does not already end with one: "img" becomes "img/", "img/" stays as
// it is, and an empty text becomes "/".
std::string Com_Barra_Final(const std::string& Texto) {
  return !Texto.empty() && Texto.back() == '/' ? Texto : Texto + "/";
}

// Base address and resource joined with one "/" when neither has one at the seam, as they stand
// otherwise.
std::string Junta_Url(const std::string& Base, const std::string& Recurso) {
  if (Base.empty() || Recurso.empty()) return Base + Recurso;
  // For example, base ".../wc/v3" and resource "products/7" give ".../wc/v3/products/7", and base
  // ".../wc/v3" with "/products" keeps the resource's own slash.
  if (Base.back() != '/' && Recurso.front() != '/') return Base + "/" + Recurso;
  return Base + Recurso;
}

// The store's answer as JSON; discarded when it is not JSON or nests deeper than the limit of
// every outside document.
nlohmann::json Le_Resposta(const std::string& Corpo) {
  // A local type thrown only by the depth callback, so the catch below stops just the too-deep
  // case and nothing else.
  struct Profundo {};
  try {
    return nlohmann::json::parse(
        Corpo,
        [](int Profundidade, nlohmann::json::parse_event_t, nlohmann::json&) {
          // Throwing here leaves parse() at once, so a deeply nested answer is never fully built
          // in memory.
          if (Profundidade > core::kMaxJsonNesting) throw Profundo{};
          return true;
        },
        false);
  } catch (const Profundo&) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
}

// The answer's top-level member as a Variant (JSON2Value rules); Null when the answer is not a JSON
// object or lacks the member.
db::Variant Membro_Resposta(const std::string& Corpo, const char* Nome) {
  const nlohmann::json Resposta = Le_Resposta(Corpo);
  if (!Resposta.is_object() || !Resposta.contains(Nome)) return db::Variant();
  return JSON2Value(&Resposta, Nome, false);
}

// Whether an error answer names a product the store will not take (the product controllers'
// codes); any other 404 means the route itself is not there.
bool Erro_De_Produto(const std::string& Corpo) {
  const nlohmann::json Resposta = Le_Resposta(Corpo);
  // A missing or non-string "code" counts as no product error, so a 404 HTML page marks the store
  // unavailable in Executa.
  if (!Resposta.is_object() || !Resposta.contains("code") || !Resposta["code"].is_string()) return false;
  const std::string Codigo = Resposta["code"].get<std::string>();
  // Both tests are prefix checks. "woocommerce_rest_product_invalid_id" is a product error, while
  // "rest_no_route" is not and so reads as a missing API.
  return Codigo.rfind("woocommerce_rest_", 0) == 0 || Codigo.rfind("product_", 0) == 0;
}

// The one 403 that names a variation and not our rights: the variation addressed under a parent
// it does not belong to.
bool Variacao_De_Outro_Pai(const std::string& Corpo) {
  const nlohmann::json Resposta = Le_Resposta(Corpo);
  if (!Resposta.is_object()) return false;
  // Gives the member's string, or an empty one when it is absent or not a string, so a missing
  // member simply fails the comparisons below.
  const auto Texto = [&Resposta](const char* Nome) {
    const auto Membro = Resposta.find(Nome);
    return Membro != Resposta.end() && Membro->is_string() ? Membro->get<std::string>() : std::string();
  };
  // Both the code and the exact message must match; any other 403 keeps its meaning of the store
  // refusing our rights.
  return Texto("code") == "woocommerce_rest_cannot_edit" &&
         Texto("message") == "Parent product does not match current variation.";
}

// An address that carries the route in its query (a store without pretty permalinks).
bool Endereco_Com_Consulta(const std::string& Url) { return Url.find('?') != std::string::npos; }

// An order status as the store's API names it: every item of a list without the "wc-" that the
// store's database puts before it.
std::string Sem_Prefixo_wc(const std::string& Status) {
  std::string Resultado;
  std::size_t Inicio = 0;
  // Each comma-separated item loses only a leading "wc-". For example, "wc-processing,on-hold"
  // gives "processing,on-hold", and an empty status gives an empty result. Blanks around an item
  // are kept, so " wc-x" is not stripped.
  while (true) {
    const std::size_t Fim = Status.find(',', Inicio);
    std::string Item = Status.substr(Inicio, Fim == std::string::npos ? std::string::npos : Fim - Inicio);
    if (Item.rfind("wc-", 0) == 0) Item.erase(0, 3);
    Resultado += Item;
    if (Fim == std::string::npos) return Resultado;
    Resultado += ',';
    Inicio = Fim + 1;
  }
}

}  // namespace

// The FTP client is created here so that Configura can read and extend its settings. When no wait
// is given, the pause between upload tries sleeps this thread.
TQvWoo::TQvWoo(TQvWoo_Rede Rede) : fRede(std::move(Rede)), FtpClient(std::make_unique<net::FtpClient>()) {
  if (!fRede.Espera)
    fRede.Espera = [](long Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); };
  // Sets fUploadOk, which Upload_Imagem reads after each put. The client is owned by this object,
  // and the object cannot be copied, so the captured this stays valid.
  FtpClient->onAfterPut = [this] { FtpClientAfterPut(); };
}

TQvWoo::~TQvWoo() = default;

// Always returns false so that callers can write "return Falha(...)". The stored text has the
// secrets masked.
bool TQvWoo::Falha(const std::string& Mensagem) {
  fStatus_Text = Sem_Segredos(Mensagem);
  return false;
}

std::string TQvWoo::Sem_Segredos(const std::string& Texto) const {
  return Oculta_Segredos(Texto, {fWP_Consumer_Key, fWP_Consumer_Secret, fWP_Senha_FTP});
}

bool TQvWoo::Configura(const std::string& aWP_Url_API, const std::string& aWP_Consumer_Key,
                       const std::string& aWP_Consumer_Secret, const std::string& aWP_Server_FTP,
                       std::int32_t aWP_Porta_FTP, const std::string& aWP_Usuario_FTP,
                       const std::string& aWP_Senha_FTP, const std::string& aWP_Url_FTP,
                       const std::string& aWP_Pasta_FTP, bool aDebugando) {
  // The flag is cleared before anything else, so a failed check leaves an object that was
  // configured earlier unusable. The given values are stored even when they fail.
  fConfigurado = false;
  fWP_Url_API = aWP_Url_API;
  fWP_Consumer_Key = aWP_Consumer_Key;
  fWP_Consumer_Secret = aWP_Consumer_Secret;
  fWP_Server_FTP = aWP_Server_FTP;
  fWP_Porta_FTP = aWP_Porta_FTP;
  fWP_Usuario_FTP = aWP_Usuario_FTP;
  fWP_Senha_FTP = aWP_Senha_FTP;
  fWP_Url_FTP = aWP_Url_FTP;
  fWP_Pasta_FTP = aWP_Pasta_FTP;
  fDebugando = aDebugando;
  fStatus_Code = -1;
  fStatus_Text.clear();
  fLoja_Indisponivel = false;

  // Each check trims blanks, but the values are kept as given, untrimmed.
  if (TrimBlanks(fWP_Url_API).empty())
    return Falha(
        "A URL do EndPoint da API REST para acesso à Loja Virtual não foi configurada para esta Loja");
  if (TrimBlanks(fWP_Consumer_Key).empty() || TrimBlanks(fWP_Consumer_Secret).empty())
    return Falha("Token de Acesso à API REST para acesso à Loja Virtual não configurado para esta loja.");
  if (TrimBlanks(fWP_Server_FTP).empty())
    return Falha("O endereço do Servidor FTP para publicar as Imagens não foi Configurado para esta Loja");
  if (fWP_Porta_FTP <= 0)
    return Falha("O porta do Servidor FTP para publicar as Imagens não foi Configurada para esta Loja");
  if (TrimBlanks(fWP_Usuario_FTP).empty())
    return Falha("O usuário do Servidor FTP para publicar as Imagens não foi Configurado para esta Loja");
  if (TrimBlanks(fWP_Senha_FTP).empty())
    return Falha("A senha do Servidor FTP para publicar as Imagens não foi Configurado para esta Loja");
  if (TrimBlanks(fWP_Url_FTP).empty())
    return Falha("A URL de Acesso as Imagens não foi Configurada para esta Loja");
  if (TrimBlanks(fWP_Pasta_FTP).empty())
    return Falha("A Pasta do FTP para publicar as imagens não foi definda para esta Loja");

  // The final "/" lets Upload_Imagem join folder and image name by simple concatenation.
  fWP_Url_FTP = Com_Barra_Final(fWP_Url_FTP);
  fWP_Pasta_FTP = Com_Barra_Final(fWP_Pasta_FTP);
  // Starting from the client's current settings keeps any field not set here. Only the connection
  // time-out is passed on.
  net::FtpSettings Ftp = FtpClient->settings();
  Ftp.host = fWP_Server_FTP;
  Ftp.port = fWP_Porta_FTP;
  Ftp.user = fWP_Usuario_FTP;
  Ftp.password = fWP_Senha_FTP;
  Ftp.connectTimeoutMs = fRede.Timeout_Conexao_Ms;
  FtpClient->setSettings(Ftp);
  fConfigurado = true;
  return true;
}

// The old body is cleared as well, so Retorna_Mensagem_Erro never reads an answer from an earlier
// operation.
bool TQvWoo::Inicia_Operacao() {
  fStatus_Code = -1;
  fStatus_Text.clear();
  fLoja_Indisponivel = false;
  fAviso_Saldo.clear();
  fAviso_Tipo.clear();
  fResposta_Corpo.clear();
  if (!fConfigurado) return Falha(kNao_Configurada);
  return true;
}

std::string TQvWoo::Retorna_Mensagem_Erro() const {
  // Prefers the JSON "message" of the body and falls back to the HTTP status text.
  const db::Variant Mensagem = Membro_Resposta(fResposta_Corpo, "message");
  return Mensagem.isNull() ? fResposta_Texto : Mensagem.toString();
}

bool TQvWoo::Executa(const char* Metodo, const std::string& Recurso, const Parametros& Proprios,
                     const std::string& Corpo, long Status_Sucesso, bool* aErro) {
  const std::string Url = Junta_Url(fWP_Url_API, Recurso);
  // Whether to sign with OAuth is decided from the final address, and the same address goes into
  // the signature below.
  const bool OAuth = Woo_Usa_OAuth1(Url);
  const loop::Clock& Relogio = fRede.Relogio ? *fRede.Relogio : loop::systemClock();
  net::HttpRequest Req;
  Req.method = Metodo;
  // An address that already has a query (such as "?rest_route=") gets the authentication appended
  // with "&". The timestamp and nonce are only produced when signing, and are 0 and empty
  // otherwise.
  Req.url = Url + (Endereco_Com_Consulta(Url) ? "&" : "?") +
            Woo_Consulta_Autenticada(Metodo, Url, fWP_Consumer_Key, fWP_Consumer_Secret, Proprios,
                                     OAuth ? Segundos_Unix(Relogio.now()) : 0, OAuth ? Woo_Nonce() : "");
  Req.headers = {{"Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,"},
                 {"Accept-Charset", "UTF-8, *;q=0.8"},
                 {"User-Agent",
                  "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                  "Chrome/41.0.2227.0 Safari/537.36"}};
  // GET and DELETE pass an empty body, so they send neither a body nor a content type.
  if (!Corpo.empty()) {
    Req.headers.emplace_back("Content-Type", "application/json");
    Req.body = Corpo;
  }

  net::HttpResponse Resposta;
  std::string Erro;
  // A transport failure has no status at all: -1, the store counts as unavailable, and aErro is
  // set.
  if (!net::httpRequest(Req, {fRede.Timeout_Conexao_Ms, fRede.Timeout_Ms, fRede.Max_Resposta_Bytes}, Resposta,
                        Erro)) {
    fStatus_Code = -1;
    fLoja_Indisponivel = true;
    if (aErro) *aErro = true;
    return Falha(Erro);
  }
  // The status, status text and body are kept even on failure, for Retorna_Mensagem_Erro,
  // Resposta() and the callers' own checks.
  fStatus_Code = static_cast<std::int32_t>(Resposta.status);
  fResposta_Texto = Resposta.statusText;
  fResposta_Corpo = std::move(Resposta.body);
  // On success the status text of the answer is what remains in fStatus_Text.
  fStatus_Text = Sem_Segredos(fResposta_Texto);
  if (Resposta.status != Status_Sucesso) {
    // aErro marks only a 500 as a store failure. A 404 or 400 means the store answered about the
    // request itself.
    if (aErro) *aErro = Resposta.status == 500;
    // A 404 with code "rest_no_route" makes the store unavailable, while a 404 with
    // "woocommerce_rest_product_invalid_id" refuses only this product.
    fLoja_Indisponivel =
        Loja_Indisponivel(Resposta.status) || (Resposta.status == 404 && !Erro_De_Produto(fResposta_Corpo));
    if (Resposta.status == 401 && Endereco_Com_Consulta(fWP_Url_API))
      // The store checks the keys only under its /wp-json/wc/ path, never on the ?rest_route= form.
      return Falha(
          Retorna_Mensagem_Erro() +
          " (a Loja Virtual só aceita as chaves no endereço http(s)://loja/wp-json/wc/v3: ligue os "
          "links permanentes do WordPress e configure esse endereço no lugar do que tem \"?rest_route=\")");
    if (Resposta.status == 401)
      return Falha(Retorna_Mensagem_Erro() + (OAuth ? " (enviada assinatura OAuth 1.0a: endereço http://)"
                                                    : " (enviadas as chaves na URL: endereço https://)"));
    return Falha(Retorna_Mensagem_Erro());
  }
  return true;
}

bool TQvWoo::Atualiza_Produto(std::int64_t aId_WP_Pai, std::int64_t aId_WP_Filho, bool aEh_Pai,
                              bool aEh_Variavel, const std::string& aTitulo, const std::string& aSKU,
                              const std::string& aTipo_Produto_eCommerce) {
  // Reset comes first, so even an id failure below starts from a clean outcome and no earlier
  // warning survives.
  if (!Inicia_Operacao()) return false;
  const bool Variacao = !aEh_Pai && aEh_Variavel;
  if (aId_WP_Pai == 0) return Falha(kSem_Pai);
  if (Variacao && aId_WP_Filho == 0) return Falha(kSem_Filho);
  // With aCompleto false, only the price groups that are actually published are checked.
  if (!Precos_Presentes(false)) return false;
  const std::string Documento =
      Monta_JSON_Produto(aEh_Pai, aEh_Variavel, false, aTitulo, aSKU, aTipo_Produto_eCommerce);
  // There is no leading "/" here; Junta_Url adds the separator.
  std::string Recurso = "products/" + std::to_string(aId_WP_Pai);
  if (Variacao) Recurso += "/variations/" + std::to_string(aId_WP_Filho);
  if (!Executa("PUT", Recurso, {}, Documento, 200)) {
    // A variation the store files under another parent is this row's fault, not the store's.
    if (Variacao && fStatus_Code == 403 && Variacao_De_Outro_Pai(fResposta_Corpo)) fLoja_Indisponivel = false;
    return false;
  }
  const nlohmann::json Resposta = Le_Resposta(fResposta_Corpo);
  // The type check runs only for a product row; a variation has no type of its own to compare.
  if (!Variacao && Resposta.is_object() && Resposta.contains("type") && Resposta["type"].is_string()) {
    // An update never sends the type (the store would convert the product and drop its
    // variations): a kind that differs is only reported.
    const std::string Na_Loja = Resposta["type"].get<std::string>();
    // Tipo "SI" maps to "simple", and any other value maps to "variable".
    const std::string No_ERP =
        fProdutos_eCommerce_Table->fieldByName("Tipo").asString() == "SI" ? "simple" : "variable";
    if (Na_Loja != No_ERP)
      fAviso_Tipo = "Produto " + fProdutos_eCommerce_Table->fieldByName("Id_Produto").asString() + " (id " +
                    std::to_string(aId_WP_Pai) + " na Loja Virtual) é do tipo \"" +
                    Sem_Segredos(Na_Loja.substr(0, 40)) + "\" na Loja Virtual e \"" + No_ERP +
                    "\" no ERP: o tipo não é alterado pela atualização; ajuste-o na loja ou no cadastro.";
  }
  if (fPublicar_Saldos) {
    // With the store's stock management off the store keeps its own quantity and answers it.
    if (Resposta.is_object() && Resposta.contains("stock_quantity")) {
      const nlohmann::json& Na_Loja = Resposta["stock_quantity"];
      const std::int64_t Enviado = Quantidade_Saldo();
      // The quantity counts as taken in integer, float or string form. For example, sent 5 and
      // store "5" is accepted, but a store answering 0 or null leaves the warning.
      const bool Aceito =
          (Na_Loja.is_number_integer() && Na_Loja.get<std::int64_t>() == Enviado) ||
          (Na_Loja.is_number_float() && Na_Loja.get<double>() == static_cast<double>(Enviado)) ||
          (Na_Loja.is_string() && TrimBlanks(Na_Loja.get<std::string>()) == std::to_string(Enviado));
      if (!Aceito)
        fAviso_Saldo = "A Loja Virtual não aplicou o saldo enviado (enviado " + std::to_string(Enviado) +
                       ", na loja " + Sem_Segredos(Na_Loja.dump().substr(0, 40)) +
                       "): verifique se a opção \"Ativar gestão de estoque\" (woocommerce_manage_stock) está "
                       "ligada em WooCommerce > Configurações > Produtos > Inventário.";
    }
  }
  return true;
}

bool TQvWoo::Precos_Presentes(bool aCompleto) {
  // Without aCompleto and with neither prices nor promotions published, nothing is checked.
  if (!aCompleto && !fPublicar_Precos && !fPublicar_Promocoes) return true;
  const db::DataSet& Produto = *fProdutos_eCommerce_Table;
  const bool Precos = aCompleto || fPublicar_Precos;
  // The promotion price goes with a promotion that is on, in the price group only when the
  // promotions are shared too.
  const bool Preco_Promocao =
      GetFieldBool(Produto.fieldByName("Promocao_eCommerce")) && (aCompleto || fPublicar_Promocoes);
  const std::string Id = Produto.fieldByName("Id_Produto").asString();
  const db::Field& Preco = Produto.fieldByName("Preco_Calculado");
  const db::Field& Promocao = Produto.fieldByName("Preco_Promocao_Calculado");
  if (Precos && Preco.isNull())
    return Falha("Produto " + Id +
                 " sem preço calculado (nulo): não enviado à Loja Virtual, que o venderia por 0.00.");
  if (Precos && GetFieldFloat(Preco) < 0)
    return Falha("Produto " + Id + " com preço calculado negativo (" + FieldSqlValue(Preco) +
                 "): não enviado à Loja Virtual, que o venderia por 0.00.");
  if (Preco_Promocao && Promocao.isNull())
    return Falha(
        "Produto " + Id +
        " em promoção sem preço de promoção calculado (nulo): não enviado à Loja Virtual, que o venderia "
        "por 0.00.");
  if (Preco_Promocao && GetFieldFloat(Promocao) < 0)
    return Falha("Produto " + Id + " em promoção com preço de promoção negativo (" + FieldSqlValue(Promocao) +
                 "): não enviado à Loja Virtual, que o venderia por 0.00.");
  return true;
}

std::int64_t TQvWoo::Quantidade_Saldo() const {
  // Truncates toward zero, so 3.9 becomes 3 and -2.5 becomes -2.
  return static_cast<std::int64_t>(
      std::trunc(GetFieldFloat(fProdutos_eCommerce_Table->fieldByName("Saldo_Calculado"))));
}

bool TQvWoo::Publica_Produto(std::int64_t aId_WP_Pai, std::int64_t& aId_WP_Ret, bool aEh_Pai,
                             bool aEh_Variavel, const std::string& aTitulo_Anuncio, const std::string& aSKU,
                             const std::string& aTipo_Produto_eCommerce) {
  if (!Inicia_Operacao()) return false;
  const bool Variacao = !aEh_Pai && aEh_Variavel;
  // Only a variation needs the parent id; a new parent or simple product has none yet.
  if (Variacao && aId_WP_Pai == 0) return Falha(kSem_Pai);
  if (!Precos_Presentes(true)) return false;
  const std::string Documento =
      Monta_JSON_Produto(aEh_Pai, aEh_Variavel, true, aTitulo_Anuncio, aSKU, aTipo_Produto_eCommerce);
  // A variation is created under its parent's collection, anything else in "products". Success for
  // a creation is 201.
  const std::string Recurso =
      Variacao ? "products/" + std::to_string(aId_WP_Pai) + "/variations" : "products";
  if (!Executa("POST", Recurso, {}, Documento, 201)) return false;
  const db::Variant Id = Membro_Resposta(fResposta_Corpo, "id");
  if (Id.isNull()) return Falha("Id do Produto na Loja Virtual não retornado");
  // The id is read as text and trimmed, so a numeric or string "id" both work. aId_WP_Ret is left
  // untouched on any failure.
  const std::string Texto = TrimBlanks(Id.toString());
  if (Texto.empty()) return Falha("Id do Produto na Loja Virtual retornado vazio");
  aId_WP_Ret = CleanStrToInt64(Texto);
  return true;
}

bool TQvWoo::Busca_Produto(const std::string& aSKU, std::int64_t& aId_WP, bool& aErro) {
  // The outputs are reset before any check, so every failure, including not being configured,
  // leaves aId_WP at -1.
  aErro = false;
  aId_WP = -1;
  if (!Inicia_Operacao()) return false;
  const std::string SKU = TrimBlanks(aSKU);
  if (SKU.empty()) return Falha("SKU do produto não informado.");
  if (!Executa("GET", "/products", {{"sku", SKU}}, "", 200, &aErro)) return false;

  const nlohmann::json Lista = Le_Resposta(fResposta_Corpo);
  // The answer is a list of products; anything else is treated as a store failure, with aErro and
  // a 404 code.
  if (!Lista.is_array()) {
    fStatus_Code = 404;
    aErro = true;
    return Falha("Formato do JSON não reconhecido");
  }
  // The store splits the filter on commas and compares without regard to case: only a product
  // whose SKU is the one asked is taken.
  const std::string Pedido = LowerCaseText(SKU);
  const nlohmann::json* Produto = nullptr;
  for (const nlohmann::json& Item : Lista)
    if (Item.is_object() && Item.contains("sku") && Item["sku"].is_string() &&
        LowerCaseText(TrimBlanks(Item["sku"].get<std::string>())) == Pedido) {
      Produto = &Item;
      break;
    }
  if (!Produto) {
    fStatus_Code = 404;
    return Falha("SKU do produto não encontrado");
  }
  // A missing, non-numeric or non-positive id all end in code 400 and a false result.
  std::int64_t Id = 0;
  try {
    Id = JSON2Int64(Produto, "id", true);
  } catch (const std::exception&) {
    // an element without a usable id is reported like an id the store does not know
    Id = 0;
  }
  if (Id <= 0) {
    fStatus_Code = 400;
    return Falha("Id_WP do Produto não encontrado");
  }
  aId_WP = Id;
  return true;
}

bool TQvWoo::Busca_Produto(std::int64_t aId_WP, bool& aErro) {
  aErro = false;
  if (!Inicia_Operacao()) return false;
  if (aId_WP == 0) return Falha("Id_WP do produto não informado.");
  // Only the status matters here; the product itself remains readable through Resposta().
  return Executa("GET", "/products/" + std::to_string(aId_WP), {}, "", 200, &aErro);
}

bool TQvWoo::Caminho_Produto(std::int64_t aId_WP_Pai, std::int64_t aId_WP_Filho, bool aEh_Pai,
                             const std::string& aTipo_Produto_eCommerce, std::string& Caminho) {
  // A parent, or a simple ("SI") product, is addressed directly; anything else is a variation. For
  // example, parent 10 and child 25 of a non-"SI" row give "products/10/variations/25".
  const bool Produto = aEh_Pai || aTipo_Produto_eCommerce == "SI";
  if (aId_WP_Pai == 0) return Falha(kSem_Pai);
  if (!Produto && aId_WP_Filho == 0) return Falha(kSem_Filho);
  Caminho = "products/" + std::to_string(aId_WP_Pai);
  if (!Produto) Caminho += "/variations/" + std::to_string(aId_WP_Filho);
  return true;
}

bool TQvWoo::Deleta_Produto(std::int64_t aId_WP_Pai, std::int64_t aId_WP_Filho, bool aEh_Pai,
                            const std::string& aTipo_Produto_eCommerce, bool aPermanente) {
  if (!Inicia_Operacao()) return false;
  std::string Caminho;
  if (!Caminho_Produto(aId_WP_Pai, aId_WP_Filho, aEh_Pai, aTipo_Produto_eCommerce, Caminho)) return false;
  // The force flag decides between the store's bin (false) and permanent removal (true).
  if (Executa("DELETE", Caminho, {{"force", aPermanente ? "true" : "false"}}, "", 200)) return true;
  // The store's bin is switched off: this product cannot be binned, the store itself is there.
  if (!aPermanente && fStatus_Code == 501) fLoja_Indisponivel = false;
  return false;
}

bool TQvWoo::Seta_Visibilidade_Produto(std::int64_t aId_WP_Pai, std::int64_t aId_WP_Filho, bool aEh_Pai,
                                       const std::string& aTipo_Produto_eCommerce, char aOpcao) {
  if (!Inicia_Operacao()) return false;
  std::string Caminho;
  if (!Caminho_Produto(aId_WP_Pai, aId_WP_Filho, aEh_Pai, aTipo_Produto_eCommerce, Caminho)) return false;
  // Any letter other than 'V' hides the product, including lower-case 'v'.
  const bool Visivel = aOpcao == 'V';
  // The values are fixed words, so the body is written as text without escaping.
  const std::string Corpo = std::string("{\"status\":\"") + (Visivel ? "publish" : "private") +
                            "\",\"catalog_visibility\":\"" + (Visivel ? "visible" : "hidden") + "\"}";
  return Executa("PUT", Caminho, {}, Corpo, 200);
}

bool TQvWoo::Seta_Status_Pedido(std::int64_t aId, const std::string& aStatus, bool aAlterar_Pago,
                                bool aSituacao_Pago) {
  if (!Inicia_Operacao()) return false;
  // The status goes through AppendJsonString, so it is escaped. For example, "wc-completed" with
  // paid true sends {"status": "completed", "set_paid": true}.
  std::string Corpo = "{\r\n  \"status\": ";
  AppendJsonString(Corpo, Sem_Prefixo_wc(aStatus), JsonEscaping::Padrao);
  if (aAlterar_Pago) Corpo += std::string(",\r\n  \"set_paid\": ") + (aSituacao_Pago ? "true" : "false");
  Corpo += "\r\n}\r\n";
  return Executa("PUT", "/orders/" + std::to_string(aId), {}, Corpo, 200);
}

bool TQvWoo::Busca_Pedidos(std::int32_t aNPagina, std::int32_t aPor_Pagina,
                           const core::DateTime& aData_Inicial, const std::string& aStatus, bool& aErro) {
  aErro = false;
  if (!Inicia_Operacao()) return false;
  // The page size is only capped from above; zero or a negative size is sent as given.
  return Executa("GET", "/orders",
                 {{"page", std::to_string(aNPagina)},
                  {"per_page", std::to_string(std::min<std::int32_t>(aPor_Pagina, 100))},
                  {"status", Sem_Prefixo_wc(aStatus)},
                  {"after", aData_Inicial.toIsoText()}},
                 "", 200, &aErro);
}

std::string TQvWoo::Retorna_IDs_Produtos_Publicar_Imagens(std::int32_t& aQtde_Produtos) {
  std::string Resultado;
  aQtde_Produtos = 0;
  db::DataSet& Produtos = *fProdutos_eCommerce_Table;
  // Every row qualifies when images are published; otherwise only the rows not yet in the store
  // (Id_WP 0) qualify.
  const auto Publicar = [this, &Produtos] {
    return fPublicar_Imagens || GetFieldInt64(Produtos.fieldByName("Id_WP")) == 0;
  };
  const std::string Tipo = Produtos.fieldByName("Tipo").asString();
  // A simple or variable row stands for its product alone, and the result is its parent's id
  // rather than its own.
  if (Tipo == "SI" || Tipo == "VA") {
    if (Publicar()) {
      aQtde_Produtos = 1;
      Resultado = Produtos.fieldByName("Id_Produto_Pai").asString();
    }
    return Resultado;
  }
  // The current record is saved and restored on both the normal and the exceptional path, so the
  // caller's row is kept.
  const int Registro = Produtos.recNo();
  try {
    for (Produtos.first(); !Produtos.eof(); Produtos.next()) {
      if (!Publicar()) continue;
      // For example, with the flag off and three rows whose Id_WP values are 0, 12 and 0, the
      // first and third Id_Produto are joined with ", " and the count is 2.
      Resultado = JoinWith(Resultado, ", ", Produtos.fieldByName("Id_Produto").asString());
      ++aQtde_Produtos;
    }
  } catch (...) {
    Produtos.setRecNo(Registro);
    throw;
  }
  Produtos.setRecNo(Registro);
  return Resultado;
}

bool TQvWoo::Conecta_FTP() {
  // Unlike Inicia_Operacao, this leaves the warnings and the last body in place.
  fStatus_Code = -1;
  fStatus_Text.clear();
  if (!fConfigurado) return Falha(kNao_Configurada);
  try {
    // Any exception from connect becomes a fixed message, so no server detail reaches the text.
    FtpClient->connect();
  } catch (const std::exception&) {
    return Falha("Erro conectando ao FTP server");
  }
  if (!FtpClient->connected()) return Falha("Não foi possível conectar ao FTP");
  return true;
}

void TQvWoo::Desconecta_FTP() {
  // Disconnects only when connected, so it can be called after a failed connect.
  if (FtpClient->connected()) FtpClient->disconnect();
}

bool TQvWoo::Upload_Imagens() {
  fStatus_Code = -1;
  fStatus_Text.clear();
  db::DataSet* Imagens = fImagens_Table;
  // A missing, closed or empty table is a success with a notice; nothing is uploaded.
  if (!Imagens || !Imagens->active() || Imagens->isEmpty()) {
    fStatus_Text = "Nenhuma imagem encontrada para publicar";
    return true;
  }
  bool Faltou = false;
  std::string Recusados;
  try {
    // A failed or refused image does not stop the loop, so the remaining images are still tried.
    for (Imagens->first(); !Imagens->eof(); Imagens->next()) {
      const std::string Nome = Imagens->fieldByName("Descricao").asString();
      // The name comes from the caller's data: it must not lead out of the configured folder.
      if (!Nome_Imagem_Valido(Nome)) {
        Faltou = true;
        Recusados += "\r\nNome de imagem inválido para o FTP: \"" + Nome + "\"";
        continue;
      }
      if (!Upload_Imagem(Nome)) Faltou = true;
    }
  } catch (...) {
    if (Faltou) fStatus_Text = "Faltando imagens" + Recusados;
    throw;
  }
  if (Faltou) fStatus_Text = "Faltando imagens" + Recusados;
  // Masks any FTP password that an upload error text may contain.
  fStatus_Text = Sem_Segredos(fStatus_Text);
  return !Faltou;
}

bool TQvWoo::Upload_Imagem(const std::string& Nome) {
  // Reset before each image. Only the after-put event sets it back, which is how a put that ends
  // without completing is told apart.
  fUploadOk = false;
  const std::string Conteudo = fImagens_Table->fieldByName("Imagem").value().toBytes();
  // The whole remote path goes with the store command, so a relative folder stays under the login
  // folder (on a server that is not chrooted, "/" is the machine's root) and every try starts from
  // the same place whatever the one before left.
  const std::string Caminho = fWP_Pasta_FTP + Nome;
  // Each try puts the bytes again and reports whether the after-put event fired. Between tries it
  // pauses through fRede.Espera, and the outcome text goes to fStatus_Text. Conteudo and Caminho
  // are captured by reference and live until this call returns.
  return Publica_Imagem_Com_Tentativas(
      [&] {
        FtpClient->put(Conteudo, Caminho);
        return fUploadOk;
      },
      [this] { fRede.Espera(fRede.Pausa_Upload_Ms); }, fStatus_Text);
}
