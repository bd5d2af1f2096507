// The Cresce Vendas client: the club's purchase cycle (first send, final send, cancellation).

#include <nlohmann/json.hpp>
#include <vector>

#include "ecommerce/QvCresceVendas_Interno.h"
#include "ecommerce/QvCresceVendas_Module.h"
#include "util/Formatos.h"
#include "util/UtilQv_JSON.h"
#include "util/exSQL.h"

using cresce_vendas::Escritor_Json;
using cresce_vendas::Membro;
using cresce_vendas::Protegido;
using cresce_vendas::Texto_Json;
using cresce_vendas::Texto_Membro;
using cresce_vendas::Volta_Ao_Primeiro;

namespace {

double Campo_Float(const db::DataSet& Tabela, const char* Nome) {
  return GetFieldFloat(Tabela.fieldByName(Nome));
}

// The service's "response" object, or nullptr.
const nlohmann::json* Resposta_De(const nlohmann::json& Resposta) { return Membro(Resposta, "response"); }

struct Desconto_Produto {
  std::string Id_Produto;
  double Valor_Unitario_Desconto, Quantidade_Maxima, Desconto_Total, Desconto_Unitario;
};

}  // namespace

// Writes the array of the current purchase's items, one object per row of fItens_Table read from
// the first row on; Volta_Ao_Primeiro puts the cursor back on the first row when it goes out of
// scope, also when a field read throws. The caller must already have written the member name.
// aCom_Valor_Pago adds "total_value", which only the final send asks for.
void TQvCresceVendasDM::Monta_Itens_Compra(Escritor_Json& Json, bool aCom_Valor_Pago) {
  db::DataSet& Tabela = fItens_Table;
  Volta_Ao_Primeiro Volta(Tabela);
  Json.Abre_Array();
  for (Tabela.first(); !Tabela.eof(); Tabela.next()) {
    Json.Abre_Objeto();
    Json.Nome("category").Texto(Tabela.fieldByName("Categoria").asString());
    Json.Nome("subcategory").Texto(Tabela.fieldByName("Sub_Categoria").asString());
    Json.Nome("product_name").Texto(Tabela.fieldByName("Descricao").asString());
    Json.Nome("code").Texto(Tabela.fieldByName("Id_Produto").asString());
    Json.Nome("unit_type").Texto(Tabela.fieldByName("Id_Unidade").asString());
    Json.Nome("unit_value").Numero(Campo_Float(Tabela, "Valor_Unitario"));
    Json.Nome("quantity").Numero(Campo_Float(Tabela, "Quantidade"));
    if (aCom_Valor_Pago) Json.Nome("total_value").Numero(Campo_Float(Tabela, "Valor_Pago"));
    Json.Fecha_Objeto();
  }
  Json.Fecha_Array();
}

// Maps the local payment type to the service's paymethod: 1 to 3 stay as they are, 4 and 12 give
// 4, 6 and 16 to 19 give 5, 22 gives 6, 21 and 23 give 7, and the other listed codes give 8. An
// unlisted code such as 14 is sent unchanged. Example: a row of type 17 becomes paymethod 5.
std::int32_t TQvCresceVendasDM::Converte_Forma_Pagamento(std::int32_t aTipo_Pagamento) {
  switch (aTipo_Pagamento) {
    case 1:
    case 2:
    case 3:
      return aTipo_Pagamento;
    case 4:
    case 12:
      return 4;
    case 6:
    case 16:
    case 17:
    case 18:
    case 19:
      return 5;
    case 22:
      return 6;
    case 21:
    case 23:
      return 7;
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
    case 20:
    case 24:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 36:
    case 99:
      return 8;
    default:
      return aTipo_Pagamento;
  }
}

// One object per row of fFormas_Pagamento_Table. The "bin" test is on the converted code, so only
// local types 2, 3, 6 and 16 to 19 send Bin_Cartao.
void TQvCresceVendasDM::Monta_Formas_Pagamento(Escritor_Json& Json) {
  db::DataSet& Tabela = fFormas_Pagamento_Table;
  Volta_Ao_Primeiro Volta(Tabela);
  Json.Abre_Array();
  for (Tabela.first(); !Tabela.eof(); Tabela.next()) {
    const std::int32_t Paymethod =
        Converte_Forma_Pagamento(GetFieldInt(Tabela.fieldByName("Tipo_Pagamento")));
    Json.Abre_Objeto();
    Json.Nome("paymethod").Inteiro(Paymethod);
    Json.Nome("value").Numero(Campo_Float(Tabela, "Valor_Pago"));
    Json.Nome("splits").Inteiro(GetFieldInt(Tabela.fieldByName("NParcelas")));
    // Credit, debit and voucher cards carry the card's first digits.
    if (Paymethod == 2 || Paymethod == 3 || Paymethod == 5)
      Json.Nome("bin").Texto(Tabela.fieldByName("Bin_Cartao").asString());
    Json.Fecha_Objeto();
  }
  Json.Fecha_Array();
}

// Only rows with Houve_Desconto set are listed, with Quantidade_Desconto as their quantity. With
// no such rows and no subtotal discount, an empty array is written.
void TQvCresceVendasDM::Monta_Itens_Desconto(Escritor_Json& Json, bool aUsou_Valor_Desconto_SubTotal) {
  db::DataSet& Tabela = fItens_Table;
  Volta_Ao_Primeiro Volta(Tabela);
  Json.Abre_Array();
  for (Tabela.first(); !Tabela.eof(); Tabela.next()) {
    if (!GetFieldBool(Tabela.fieldByName("Houve_Desconto"))) continue;
    Json.Abre_Objeto();
    Json.Nome("code").Texto(Tabela.fieldByName("Id_Produto").asString());
    Json.Nome("quantity").Numero(Campo_Float(Tabela, "Quantidade_Desconto"));
    Json.Fecha_Objeto();
  }
  // The discount on the subtotal is the pseudo-product "0".
  if (aUsou_Valor_Desconto_SubTotal)
    Json.Abre_Objeto().Nome("code").Texto("0").Nome("quantity").Inteiro(1).Fecha_Objeto();
  Json.Fecha_Array();
}

// Called at the start of each send, before the request is begun, so that a send that fails early
// also leaves the return table reset.
void TQvCresceVendasDM::Esvazia_Itens_Retorno() {
  fItens_Retorno_Table.close();
  fItens_Retorno_Table.open();
}

// The out-parameters are cleared before anything is sent, so every false return leaves them zero
// or empty. The body holds the registration and the items without "total_value". A 200 reply
// without "user" or "discounts" still returns true, with those values left at zero.
bool TQvCresceVendasDM::Envio_Inicial_Compra(const std::string& aCNPJ_CPF, std::int64_t& aShop_Id,
                                             std::string& aCliente, std::int32_t& aTotal_Pontos,
                                             double& aSaldo_Total, bool& aEmail_Validado,
                                             double& aValor_Desconto_Subtotal) {
  aShop_Id = 0;
  aCliente.clear();
  aTotal_Pontos = 0;
  aSaldo_Total = 0;
  aEmail_Validado = false;
  aValor_Desconto_Subtotal = 0;
  return Protegido(fStatus_Text, [&] {
    Esvazia_Itens_Retorno();
    if (!Inicia_Requisicao()) return false;
    Escritor_Json Json;
    Json.Abre_Objeto().Nome("registration").Texto(aCNPJ_CPF).Nome("items");
    Monta_Itens_Compra(Json, false);
    Json.Fecha_Objeto();
    if (!Executa("POST", "/admin/api/v2/shops", Json.Resultado(), 200)) return false;
    nlohmann::json Resposta;
    if (!Le_Resposta_Objeto(Resposta)) return false;
    // Everything is read before anything is handed out, so a member that does not convert leaves
    // the out-parameters and the table as they were cleared.
    const nlohmann::json* Detalhe = Resposta_De(Resposta);
    // Read by its dotted path from the whole response, not through Detalhe.
    const std::int64_t Shop_Id = JSON2Int64(&Resposta, "response.shop_id", false);
    std::string Cliente;
    std::int32_t Pontos = 0;
    double Saldo = 0;
    bool Email_Validado = false;
    if (const nlohmann::json* Usuario = Detalhe ? Membro(*Detalhe, "user") : nullptr) {
      Cliente = Texto_Membro(*Usuario, "name");
      Pontos = JSON2Int(Usuario, "total_points", false);
      Saldo = JSON2Float(Usuario, "total_balance", false);
      Email_Validado = JSON2Bool(Usuario, "email_validated", false);
    }
    double Subtotal = 0;
    std::vector<Desconto_Produto> Descontos;
    if (const nlohmann::json* Desconto = Detalhe ? Membro(*Detalhe, "discounts") : nullptr) {
      Subtotal = JSON2Float(Desconto, "subtotal", false);
      // A "products" member that is not an array adds no rows.
      if (const nlohmann::json* Produtos = Membro(*Desconto, "products"); Produtos && Produtos->is_array())
        for (const nlohmann::json& Produto : *Produtos)
          Descontos.push_back({Texto_Membro(Produto, "code"), JSON2Float(&Produto, "unit_value", false),
                               JSON2Float(&Produto, "quantity", false),
                               JSON2Float(&Produto, "discount_value", false),
                               JSON2Float(&Produto, "discount_item", false)});
    }
    // Rows are appended only after every member has been read. Retorno.first() then leaves the
    // cursor on the first discount for the caller.
    db::DataSet& Retorno = fItens_Retorno_Table;
    for (const Desconto_Produto& D : Descontos) {
      Retorno.append();
      Retorno.fieldByName("Id_Produto").setAsString(D.Id_Produto);
      Retorno.fieldByName("Valor_Unitario_Desconto").setAsFloat(D.Valor_Unitario_Desconto);
      Retorno.fieldByName("Quantidade_Maxima").setAsFloat(D.Quantidade_Maxima);
      Retorno.fieldByName("Desconto_Total").setAsFloat(D.Desconto_Total);
      Retorno.fieldByName("Desconto_Unitario").setAsFloat(D.Desconto_Unitario);
      Retorno.post();
    }
    Retorno.first();
    aShop_Id = Shop_Id;
    aCliente = Cliente;
    aTotal_Pontos = Pontos;
    aSaldo_Total = Saldo;
    aEmail_Validado = Email_Validado;
    aValor_Desconto_Subtotal = Subtotal;
    return true;
  });
}

// Only aCliente is cleared up front. aTotal_Pontos and aSaldo_Total keep the caller's values
// unless the reply has a "user" object. The body holds the registration, the identification
// object, the payment with its methods and date, the discounts, and the items with "total_value",
// in that order.
bool TQvCresceVendasDM::Envio_Final_Compra(const std::string& aCNPJ_CPF, const std::string& aPDV,
                                           const std::string& aOperador, const std::string& aCupom,
                                           double aTotal_Compra, const core::DateTime& aData_Hora_Compra,
                                           bool aUsou_Valor_Desconto_SubTotal, std::string& aCliente,
                                           std::int32_t& aTotal_Pontos, double& aSaldo_Total) {
  aCliente.clear();
  return Protegido(fStatus_Text, [&] {
    Esvazia_Itens_Retorno();
    if (!Inicia_Requisicao()) return false;
    Escritor_Json Json;
    Json.Abre_Objeto().Nome("registration").Texto(aCNPJ_CPF);
    Json.Nome("identication").Abre_Objeto();
    Json.Nome("pdv").Texto(aPDV).Nome("operator").Texto(aOperador).Fecha_Objeto();
    Json.Nome("payment").Abre_Objeto();
    Json.Nome("coupon").Texto(aCupom).Nome("total").Numero(aTotal_Compra).Nome("paymethods");
    Monta_Formas_Pagamento(Json);
    // The service reads the store's wall-clock time followed by "Z"; no conversion to UTC.
    Json.Nome("date").Texto(FormatDateTime("yyyy-mm-dd'T'hh:nn:ss.zzz'Z'", aData_Hora_Compra));
    // This closes "payment", so "discounts" is a member of the top-level object.
    Json.Fecha_Objeto().Nome("discounts");
    Monta_Itens_Desconto(Json, aUsou_Valor_Desconto_SubTotal);
    Json.Nome("items");
    Monta_Itens_Compra(Json, true);
    Json.Fecha_Objeto();
    if (!Executa("POST", "/admin/api/v2/shops", Json.Resultado(), 200)) return false;
    nlohmann::json Resposta;
    if (!Le_Resposta_Objeto(Resposta)) return false;
    const nlohmann::json* Detalhe = Resposta_De(Resposta);
    // All three values are read into locals before any out-parameter is set.
    if (const nlohmann::json* Usuario = Detalhe ? Membro(*Detalhe, "user") : nullptr) {
      std::string Cliente = Texto_Membro(*Usuario, "name");
      const std::int32_t Pontos = JSON2Int(Usuario, "total_points", false);
      const double Saldo = JSON2Float(Usuario, "total_balance", false);
      aCliente = std::move(Cliente);
      aTotal_Pontos = Pontos;
      aSaldo_Total = Saldo;
    }
    return true;
  });
}

// Inicia_Requisicao runs before and outside Protegido, unlike the two sends. The body is built by
// hand with CRLF line ends, and Texto_Json quotes and escapes the coupon.
bool TQvCresceVendasDM::Cancelar_Compra(const std::string& aCupom) {
  if (!Inicia_Requisicao()) return false;
  return Protegido(fStatus_Text, [&] {
    const std::string Corpo = "{\r\n  \"coupon\": " + Texto_Json(aCupom) + "\r\n}\r\n";
    return Executa("POST", "/admin/api/v2/shops/cancel", Corpo, 200);
  });
}
