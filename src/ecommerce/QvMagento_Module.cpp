// The Magento client: properties, the SOAP exchange and its answer rules, login and end of session,
// and the declaration of the in-memory tables.

#include "ecommerce/QvMagento_Module.h"

#include <exception>
#include <string_view>

#include "ecommerce/QvMagento_Module_Soap.h"
#include "platform/net/HttpClient.h"
#include "util/qvXMLs.h"

namespace magento {

namespace {

constexpr const char* kCrLf = "\r\n";

}  // namespace

Envelope::Envelope() {
  fTexto =
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:urn=\"urn:Magento\">";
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
  std::string Saida = fTexto + kCrLf + "</soapenv:Envelope>";
  if (Crlf_Final) Saida += kCrLf;
  return Saida;
}

bool Em_Branco(const std::string& Texto) {
  for (const char c : Texto)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace magento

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

void TQvMagento::Inicia_Operacao() {
  fRetCode = "0";
  fRetMsg.clear();
  fXMLRet.clear();
}

bool TQvMagento::Sessao_Definida() {
  if (!magento::Em_Branco(fSessionId)) return true;
  fRetCode = "-4";
  fRetMsg = "Sessão não definida/Usuáro não logado";
  return false;
}

bool TQvMagento::Troca_Envelope(const std::string& Envelope, Resposta& Retorno) {
  (void)Envelope;
  (void)Retorno;
  fRetCode = "-5";
  fRetMsg = "Não implementado";
  return false;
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
  fRetCode = "-5";
  fRetMsg = "Não implementado";
  return false;
}

bool TQvMagento::EndSession() {
  Inicia_Operacao();
  fRetCode = "-5";
  fRetMsg = "Não implementado";
  return false;
}

bool TQvMagento::Retorna_Lista_Categorias(std::int32_t& aTotalElements) {
  aTotalElements = 0;
  Inicia_Operacao();
  fRetCode = "-5";
  fRetMsg = "Não implementado";
  return false;
}

bool TQvMagento::Produto_Info(std::int64_t aProduct_Id) {
  Inicia_Operacao();
  fRetCode = "-5";
  fRetMsg = "Não implementado";
  return false;
}

bool TQvMagento::Retorna_Lista_Produtos(std::int32_t aPagina_Atual, std::int32_t aPor_Pagina,
                                        std::int32_t& aSize, std::int32_t& aTotalElements,
                                        std::int32_t& aTotalPages, std::int32_t& aNumber) {
  aSize = aTotalElements = aTotalPages = aNumber = 0;
  Inicia_Operacao();
  fRetCode = "-5";
  fRetMsg = "Não implementado";
  return false;
}

bool TQvMagento::Atualiza_Produto(std::int64_t aProdutc_Id, bool aDescricao, bool aAtributos, bool aPrecos,
                                  bool aPromocoes, bool aSaldos, bool aImagens, bool aCategorias) {
  Inicia_Operacao();
  fRetCode = "-5";
  fRetMsg = "Não implementado";
  return false;
}
