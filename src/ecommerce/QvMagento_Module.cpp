// The Magento client: properties, the SOAP exchange and its answer rules, login and end of session,
// and the declaration of the in-memory tables.

#include "ecommerce/QvMagento_Module.h"

#include <string_view>

#include "ecommerce/QvEcommerce_Comum.h"
#include "ecommerce/QvMagento_Module_Soap.h"
#include "platform/core/Text.h"
#include "platform/net/HttpClient.h"
#include "util/UtilQv_Texto.h"
#include "util/qvXMLs.h"

namespace magento {

namespace {

constexpr const char* kCrLf = "\r\n";

}  // namespace

Envelope::Envelope(const std::string& Namespace, std::string Elemento, int Recuo_Corpo)
    : fElemento(std::move(Elemento)), fRecuo_Corpo(Recuo_Corpo) {
  fTexto =
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:urn=\"" +
      EscapeXmlText(Namespace) + "\">";
  Linha(fRecuo_Corpo, "<soapenv:Header/>");
  Linha(fRecuo_Corpo, "<soapenv:Body>");
  Linha(fRecuo_Corpo + 3, "<" + fElemento + ">");
}

Envelope& Envelope::Linha(int Recuo, const std::string& Texto) {
  fTexto += kCrLf;
  fTexto.append(static_cast<std::size_t>(Recuo), ' ');
  fTexto += Texto;
  return *this;
}

Envelope& Envelope::Valor(int Recuo, const std::string& Nome, const std::string& Valor, const char* Fim) {
  return Linha(Recuo, "<" + Nome + ">" + EscapeXmlText(Valor) + Fim + "</" + Nome + ">");
}

std::string Envelope::Texto(bool Crlf_Final) const {
  Envelope Fechado(*this);
  Fechado.Linha(fRecuo_Corpo + 3, "</" + fElemento + ">");
  Fechado.Linha(fRecuo_Corpo, "</soapenv:Body>");
  Fechado.Linha(0, "</soapenv:Envelope>");
  if (Crlf_Final) Fechado.fTexto += kCrLf;
  return Fechado.fTexto;
}

bool Em_Branco(const std::string& Texto) {
  for (const char c : Texto)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace magento

namespace {

// The last Content-Type of the answer without its parameters or blanks, lower-cased.
std::string Tipo_Conteudo(const net::HttpResponse& Http) {
  std::string Tipo;
  for (const auto& [Nome, Valor] : Http.headers)
    if (core::lowerAscii(Nome) == "content-type") Tipo = Valor.substr(0, Valor.find(';'));
  std::string Saida;
  for (const char c : core::lowerAscii(Tipo))
    if (c != ' ' && c != '\t') Saida += c;
  return Saida;
}

// Why the transport refuses an answer, or empty. A SOAP fault comes with status 500 and is read.
std::string Recusa_Transporte(const net::HttpResponse& Http) {
  if ((Http.status < 200 || Http.status > 299) && Http.status != 500)
    return "Erro HTTP " + std::to_string(Http.status) + ": " + Http.statusText;
  if (Http.body.empty()) return "Resposta vazia do servidor (HTTP " + std::to_string(Http.status) + ")";
  const std::string Tipo = Tipo_Conteudo(Http);
  if (Tipo == "text/plain" || Tipo == "text/html")
    return "Tipo de conteúdo inválido na resposta: " + Tipo + " (esperado text/xml)";
  return "";
}

constexpr const char* kNamespace_Padrao = "urn:Magento";

// The WSDL's address: the API address with "?wsdl" (or "&wsdl" after a query of its own).
std::string Endereco_WSDL(const std::string& URL) {
  return URL + (URL.find('?') == std::string::npos ? "?wsdl" : "&wsdl");
}

// The target namespace a WSDL names, or empty when the text is no WSDL or names none that can
// stand in an envelope (a short text without blanks or control characters).
std::string Namespace_Do_WSDL(const std::string& Corpo) {
  constexpr std::size_t kMaximo = 256;
  pugi::xml_document Documento;
  if (!Documento.load_buffer(Corpo.data(), Corpo.size(), pugi::parse_default, pugi::encoding_utf8)) return "";
  const pugi::xml_node Raiz = Documento.document_element();
  const std::string_view Nome = Raiz.name();
  const std::size_t Dois_Pontos = Nome.find(':');
  if ((Dois_Pontos == std::string_view::npos ? Nome : Nome.substr(Dois_Pontos + 1)) != "definitions")
    return "";
  const std::string Namespace = Raiz.attribute("targetNamespace").value();
  if (Namespace.empty() || Namespace.size() > kMaximo) return "";
  for (const char c : Namespace)
    if (static_cast<unsigned char>(c) <= ' ') return "";
  return Namespace;
}

// A session id as the store hands them out: a short token of letters, digits and a few marks.
bool Sessao_Valida(const std::string& Sessao) {
  constexpr std::size_t kMaximo = 128;
  if (Sessao.empty() || Sessao.size() > kMaximo) return false;
  for (const char c : Sessao) {
    const bool Letra_Ou_Digito = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!Letra_Ou_Digito && c != '-' && c != '_' && c != '.' && c != ':') return false;
  }
  return true;
}

}  // namespace

std::string TQvMagento::Resposta::Texto(const std::string& Nome) const {
  return Xml ? GetNodeText(Documento.document_element(), Nome) : std::string();
}

namespace {

using db::FieldType;

struct Campo {
  const char* Nome;
  FieldType Tipo;
  int Tamanho;
};

// The product fields in their order; backorders only in the table the update sends from.
constexpr Campo kCampos_Produto[] = {
    {"product_id", db::ftLargeint, 0},
    {"sku", db::ftString, 36},
    {"name", db::ftString, 128},
    {"set", db::ftString, 36},
    {"type", db::ftString, 36},
    {"description", db::ftString, 2048},
    {"short_description", db::ftString, 512},
    {"weight", db::ftFloat, 0},
    {"status", db::ftString, 36},
    {"visibility", db::ftInteger, 0},
    {"has_options", db::ftBoolean, 0},
    {"price", db::ftFloat, 0},
    {"price_type", db::ftString, 36},
    {"special_price", db::ftFloat, 0},
    {"special_from_date", db::ftDate, 0},
    {"special_to_date", db::ftDate, 0},
    {"garantia", db::ftInteger, 0},
    {"codbarras", db::ftString, 128},
    {"partnumber", db::ftString, 128},
    {"volume_comprimento", db::ftFloat, 0},
    {"volume_altura", db::ftFloat, 0},
    {"volume_largura", db::ftFloat, 0},
    {"qty", db::ftFloat, 0},
    {"is_in_stock", db::ftBoolean, 0},
    {"manage_stock", db::ftBoolean, 0},
    {"min_qty", db::ftBoolean, 0},
    {"backorders", db::ftBoolean, 0},
    {"use_config_min_qty", db::ftBoolean, 0},
    {"is_qty_decimal", db::ftBoolean, 0},
    {"created_at", db::ftDateTime, 0},
    {"updated_at", db::ftDateTime, 0},
    {"type_id", db::ftString, 36},
};

void Declara_Produto(db::MemTable& Tabela, bool Com_Backorders) {
  for (const Campo& C : kCampos_Produto)
    if (Com_Backorders || std::string_view(C.Nome) != "backorders")
      Tabela.addField(C.Nome, C.Tipo, C.Tamanho);
}

void Declara_Ligacao(db::MemTable& Tabela) {
  Tabela.addField("product_id", db::ftLargeint);
  Tabela.addField("id", db::ftLargeint);
}

}  // namespace

TQvMagento::TQvMagento(TQvMagento_Tempos Tempos) : fTempos(Tempos) {
  fCategorias_Table.addField("category_id", db::ftLargeint);
  fCategorias_Table.addField("parent_id", db::ftLargeint);
  fCategorias_Table.addField("name", db::ftString, 128);
  fCategorias_Table.addField("is_active", db::ftBoolean);
  fCategorias_Table.addField("position", db::ftInteger);
  fCategorias_Table.addField("level", db::ftInteger);
  Declara_Produto(fProdutos_Table, false);
  Declara_Produto(fProduto_Table, true);
  for (db::MemTable* Tabela : {&fCategorias_Produtos_Table, &fWebSites_Produtos_Table,
                               &fCategorias_Produto_Table, &fWebSites_Produto_Table})
    Declara_Ligacao(*Tabela);
}

std::string TQvMagento::RetMsg() const { return Oculta_Segredos(fRetMsg, {fPassword, fPassword_Transporte}); }

void TQvMagento::Inicia_Operacao() {
  fRetCode = "0";
  fRetMsg.clear();
  fXMLRet.clear();
  fAviso.clear();
  fLoja_Indisponivel = false;
}

bool TQvMagento::Sessao_Definida() {
  if (!magento::Em_Branco(fSessionId)) return true;
  fRetCode = "-4";
  fRetMsg = "Sessão não definida/Usuáro não logado";
  return false;
}

void TQvMagento::Envia(const std::string& Envelope, Resposta& Retorno) {
  net::HttpRequest Pedido;
  Pedido.method = "POST";
  Pedido.url = fURL_Transporte;
  Pedido.user = fUser_Transporte;
  Pedido.password = fPassword_Transporte;
  Pedido.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"\""}};
  Pedido.body = Envelope;
  net::HttpResponse Http;
  std::string Erro;
  if (!net::httpRequest(Pedido, {fTempos.Timeout_Conexao_Ms, fTempos.Timeout_Ms}, Http, Erro)) {
    Retorno.Transporte = Erro.empty() ? "Falha na comunicação com a loja" : Erro;
    fLoja_Indisponivel = true;
    return;
  }
  Retorno.Transporte = Recusa_Transporte(Http);
  Retorno.Corpo = std::move(Http.body);
  if (!Retorno.Corpo.empty()) {
    const pugi::xml_parse_result Lido = Retorno.Documento.load_buffer(
        Retorno.Corpo.data(), Retorno.Corpo.size(), pugi::parse_default, pugi::encoding_utf8);
    Retorno.Xml = Lido && Retorno.Documento.document_element();
    if (!Retorno.Xml)
      Retorno.Erro_Xml = std::string("Resposta não é um XML válido: ") +
                         (Lido ? "sem elemento raiz" : Lido.description()) + " (posição " +
                         std::to_string(Lido.offset) + ")";
  }
  // A fault is the store answering this request (SOAP sends it with a 500). A success status with
  // a body that is no SOAP answer means the address does not lead to the API.
  const bool Sucesso = Http.status >= 200 && Http.status <= 299;
  if (!Retorno.Texto("faultcode").empty() && (Sucesso || Http.status == 500))
    fLoja_Indisponivel = false;
  else if (Sucesso)
    fLoja_Indisponivel = !Retorno.Transporte.empty() || !Retorno.Xml;
  else
    fLoja_Indisponivel = ::Loja_Indisponivel(Http.status);
}

bool TQvMagento::Troca_Envelope(const std::string& Envelope, Resposta& Retorno) {
  Envia(Envelope, Retorno);
  return Le_Resposta(Retorno);
}

bool TQvMagento::Le_Resposta(const Resposta& Retorno) {
  if (!Retorno.Transporte.empty() || !Retorno.Xml) {
    fRetCode = "-5";
    fRetMsg = Retorno.Transporte.empty() ? Retorno.Erro_Xml : Retorno.Transporte;
    return false;
  }
  fXMLRet = Retorno.Corpo;
  return true;
}

bool TQvMagento::Le_Falha(const Resposta& Retorno) {
  const std::string Codigo = Retorno.Texto("faultcode");
  if (Codigo.empty()) return false;
  fRetCode = Codigo;
  fRetMsg = Retorno.Texto("faultstring");
  return true;
}

bool TQvMagento::Login() {
  fSessionId.clear();
  Inicia_Operacao();
  const auto Recusa = [this](const char* Codigo, const char* Mensagem) {
    fRetCode = Codigo;
    fRetMsg = Mensagem;
    return false;
  };
  if (magento::Em_Branco(fURL)) return Recusa("-1", "URL não definida");
  if (magento::Em_Branco(fUserName)) return Recusa("-2", "Username não definido");
  if (magento::Em_Branco(fPassword)) return Recusa("-3", "Password não definida");
  fURL_Transporte = fURL;
  fUser_Transporte = fUserName;
  fPassword_Transporte = fPassword;
  return Entra();
}

void TQvMagento::Le_Namespace() {
  if (!fURL_Namespace.empty() && fURL_Namespace == fURL_Transporte) return;
  fNamespace = kNamespace_Padrao;
  fURL_Namespace.clear();
  net::HttpRequest Pedido;
  Pedido.url = Endereco_WSDL(fURL_Transporte);
  Pedido.user = fUser_Transporte;
  Pedido.password = fPassword_Transporte;
  net::HttpResponse Http;
  std::string Erro;
  if (!net::httpRequest(Pedido, {fTempos.Timeout_Conexao_Ms, fTempos.Timeout_Ms}, Http, Erro)) return;
  if (Http.status < 200 || Http.status > 299) return;
  const std::string Namespace = Namespace_Do_WSDL(Http.body);
  if (Namespace.empty()) return;
  fNamespace = Namespace;
  fURL_Namespace = fURL_Transporte;
}

bool TQvMagento::Entra() {
  fSessionId.clear();
  Le_Namespace();
  const auto Recusa = [this](const char* Mensagem) {
    fRetCode = "-5";
    fRetMsg = Mensagem;
    return false;
  };
  magento::Envelope Envelope(fNamespace, "urn:loginParam", 0);
  Envelope.Valor(6, "username", fUser_Transporte).Valor(6, "apiKey", fPassword_Transporte);
  Resposta Retorno;
  if (!Troca_Envelope(Envelope.Texto(false), Retorno)) return false;
  const std::string Sessao = Retorno.Texto("result");
  if (Sessao_Valida(Sessao)) {
    fSessionId = Sessao;
    fRetCode = "0";
    fRetMsg = "Logado com sucesso";
    return true;
  }
  if (Le_Falha(Retorno)) {
    // The store may have moved to another namespace at the same address (an OpenMage update
    // answers the old one "Procedure ... not present"): the next login reads its WSDL again.
    fURL_Namespace.clear();
    return false;
  }
  // Without a fault the caller would log an empty code: say what was missing instead.
  fLoja_Indisponivel = true;
  if (Sessao.empty()) return Recusa("Resposta do login sem id de sessão");
  // Whatever else the store sent would travel back in every later envelope.
  return Recusa("Id de sessão inválido na resposta do login");
}

namespace {

// The store's answer to a call made in a session it no longer knows.
bool Sessao_Expirada(const std::string& Codigo_Falha) { return TrimBlanks(Codigo_Falha) == "5"; }

}  // namespace

bool TQvMagento::Envia_Na_Sessao(const std::function<std::string()>& Monta,
                                 std::unique_ptr<Resposta>& Retorno) {
  Retorno = std::make_unique<Resposta>();
  Envia(Monta(), *Retorno);
  if (!Sessao_Expirada(Retorno->Texto("faultcode"))) return true;
  // The session ran out (the store's idle limit), which says nothing about the request itself.
  if (!Entra()) {
    fRetMsg = "Sessão expirada; novo login recusado: " + fRetMsg;
    fLoja_Indisponivel = true;
    return false;
  }
  Inicia_Operacao();
  Retorno = std::make_unique<Resposta>();
  Envia(Monta(), *Retorno);
  if (Sessao_Expirada(Retorno->Texto("faultcode"))) {
    // A store that forgets a session at once cannot be worked with now.
    fSessionId.clear();
    fLoja_Indisponivel = true;
  }
  return true;
}

bool TQvMagento::EndSession() {
  Inicia_Operacao();
  if (magento::Em_Branco(fSessionId)) {
    fRetCode = "-4";
    fRetMsg = "Sessão não definida/Usuário não logado";
    return false;
  }
  magento::Envelope Envelope(fNamespace, "urn:endSessionParam", 3);
  Envelope.Valor(9, "sessionId", fSessionId);
  Resposta Retorno;
  if (!Troca_Envelope(Envelope.Texto(false), Retorno) || Le_Falha(Retorno)) return false;
  fSessionId.clear();
  fRetCode = "0";
  fRetMsg = "Sessão encerrada com sucesso";
  return true;
}
