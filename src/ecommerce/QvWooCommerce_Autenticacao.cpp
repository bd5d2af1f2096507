#include "ecommerce/QvWooCommerce_Autenticacao.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/core/Base64.h"
#include "platform/core/Text.h"
#include "platform/net/FtpClient.h"
#include "util/UtilQv_Unicode.h"

namespace {

// RFC 5849 3.4.1.2: scheme and authority in lower case, the scheme's default port left out, no
// query. An address without a scheme is reached over HTTP.
std::string Url_Base(const std::string& Endereco) {
  const std::string Com_Esquema = Endereco.find("://") == std::string::npos ? "http://" + Endereco : Endereco;
  const std::string Url = Com_Esquema.substr(0, Com_Esquema.find('?'));
  const std::size_t Esquema = Url.find("://");
  const std::size_t Caminho = Url.find('/', Esquema + 3);
  const std::string Nome = LowerCaseText(Url.substr(0, Esquema));
  std::string Autoridade = LowerCaseText(
      Url.substr(Esquema + 3, Caminho == std::string::npos ? std::string::npos : Caminho - Esquema - 3));
  const std::string Padrao = Nome == "https" ? ":443" : ":80";
  if (Autoridade.size() > Padrao.size() &&
      Autoridade.compare(Autoridade.size() - Padrao.size(), Padrao.size(), Padrao) == 0)
    Autoridade.resize(Autoridade.size() - Padrao.size());
  return Nome + "://" + Autoridade + (Caminho == std::string::npos ? "" : Url.substr(Caminho));
}

std::string Hmac_Sha1_Base64(const std::string& Chave, const std::string& Texto) {
  unsigned char Resumo[EVP_MAX_MD_SIZE];
  unsigned int Tamanho = 0;
  if (!HMAC(EVP_sha1(), Chave.data(), static_cast<int>(Chave.size()),
            reinterpret_cast<const unsigned char*>(Texto.data()), Texto.size(), Resumo, &Tamanho))
    return "";  // the store then refuses the request with 401, which names the signed form
  return core::base64Encode(std::string_view(reinterpret_cast<const char*>(Resumo), Tamanho));
}

// The parameters of the address's own query (".../?rest_route=/wc/v3/products"), decoded.
TQvWoo_Parametros Consulta_Do_Endereco(const std::string& Url) {
  TQvWoo_Parametros Parametros;
  const std::size_t Interrogacao = Url.find('?');
  if (Interrogacao == std::string::npos) return Parametros;
  const std::string Consulta = Url.substr(Interrogacao + 1);
  std::size_t Inicio = 0;
  while (Inicio <= Consulta.size()) {
    const std::size_t Fim = std::min(Consulta.find('&', Inicio), Consulta.size());
    const std::string Item = Consulta.substr(Inicio, Fim - Inicio);
    if (!Item.empty()) {
      const std::size_t Igual = Item.find('=');
      Parametros.emplace_back(
          core::urlDecode(Item.substr(0, Igual), true),
          Igual == std::string::npos ? "" : core::urlDecode(Item.substr(Igual + 1), true));
    }
    Inicio = Fim + 1;
  }
  return Parametros;
}

std::string Junta(const TQvWoo_Parametros& Parametros) {
  std::string Texto;
  for (const auto& [Nome, Valor] : Parametros)
    Texto += (Texto.empty() ? "" : "&") + net::urlEncode(Nome) + "=" + net::urlEncode(Valor);
  return Texto;
}

}  // namespace

bool Woo_Usa_OAuth1(const std::string& Url) { return LowerCaseText(Url.substr(0, 8)) != "https://"; }

std::string Woo_Consulta_Autenticada(const std::string& Metodo, const std::string& Url,
                                     const std::string& Chave, const std::string& Segredo,
                                     const TQvWoo_Parametros& Proprios, std::int64_t Timestamp,
                                     const std::string& Nonce) {
  if (!Woo_Usa_OAuth1(Url)) {
    TQvWoo_Parametros Todos = {{"consumer_key", Chave}, {"consumer_secret", Segredo}};
    Todos.insert(Todos.end(), Proprios.begin(), Proprios.end());
    return Junta(Todos);
  }
  TQvWoo_Parametros Todos = Proprios;
  Todos.insert(Todos.end(), {{"oauth_consumer_key", Chave},
                             {"oauth_nonce", Nonce},
                             {"oauth_signature_method", "HMAC-SHA1"},
                             {"oauth_timestamp", std::to_string(Timestamp)},
                             {"oauth_version", "1.0"}});
  // Sorted by encoded name, then encoded value; the address's own query is signed too.
  TQvWoo_Parametros Assinados = Consulta_Do_Endereco(Url);
  Assinados.insert(Assinados.end(), Todos.begin(), Todos.end());
  std::vector<std::pair<std::string, std::string>> Codificados;
  for (const auto& [Nome, Valor] : Assinados)
    Codificados.emplace_back(net::urlEncode(Nome), net::urlEncode(Valor));
  std::sort(Codificados.begin(), Codificados.end());
  std::string Normalizados;
  for (const auto& [Nome, Valor] : Codificados)
    Normalizados += (Normalizados.empty() ? "" : "&") + Nome + "=" + Valor;
  // The store keys the signature with its stored secret as it stands (no encoding) and "&".
  const std::string Texto_Base =
      UpperCaseText(Metodo) + "&" + net::urlEncode(Url_Base(Url)) + "&" + net::urlEncode(Normalizados);
  Todos.emplace_back("oauth_signature", Hmac_Sha1_Base64(Segredo + "&", Texto_Base));
  return Junta(Todos);
}

std::string Woo_Nonce() {
  std::random_device Fonte;
  std::string Nonce;
  char Digitos[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(Digitos, sizeof Digitos, "%08x", static_cast<unsigned>(Fonte()));
    Nonce += Digitos;
  }
  return Nonce;
}
