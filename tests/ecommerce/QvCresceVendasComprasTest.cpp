// The Cresce Vendas club's purchase cycle against an in-process stub of the service: the bodies
// byte for byte and the answers read into the out values and the discount table.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Ultimo_Pedido.h"
#include "ecommerce/QvCresceVendas_Module.h"
#include "support/HttpStub.h"

namespace {

using core::DateTime;

// One row of the items table. itens() writes the fields in this order.
struct Item {
  const char* id;
  const char* descricao;
  const char* categoria;
  const char* sub;
  const char* unidade;
  // unitario and quantidade go in both sends as unit_value and quantity; pago goes only in the
  // final send, as total_value.
  double unitario, quantidade, pago;
  // desconto true adds a discounts entry to the final send, with quantidadeDesconto as its
  // quantity (kPao gives code 22 with 0.355).
  bool desconto;
  double quantidadeDesconto;
};

// One payment row. tipo is the point-of-sale code, which the final send maps to a paymethod.
struct Pagamento {
  int tipo;
  double valor;
  int parcelas;
  const char* bin;  // nullptr: null
};

// Each test gets its own stub and a module in club mode whose production address is that stub.
class QvCresceVendasComprasTest : public ::testing::Test {
 protected:
  QvCresceVendasComprasTest() {
    // Every request of the module reaches the in-process stub.
    rede.Url_Producao = stub.url();
    rede.Timeout_Ms = 5000;
    dm = std::make_unique<TQvCresceVendasDM>(rede);
    // The arguments are admin e-mail, token, no FTP, club mode. EXPECT is used because a
    // constructor cannot hold fatal assertions.
    EXPECT_TRUE(
        dm->Configura("adm@loja.com.br", "tok-123", "", 0, "", "", "", "", false, QvCresceVendas_Clube));
  }

  // Replaces the items table's rows with the list, as the successive cases show: each later body
  // carries only its own items.
  void itens(const std::vector<Item>& lista) {
    db::MemTable& t = dm->Itens_Table();
    t.close();
    t.open();
    for (const Item& i : lista) {
      t.append();
      t.fieldByName("Id_Produto").setAsString(i.id);
      t.fieldByName("Descricao").setAsString(i.descricao);
      t.fieldByName("Categoria").setAsString(i.categoria);
      t.fieldByName("Sub_Categoria").setAsString(i.sub);
      t.fieldByName("Id_Unidade").setAsString(i.unidade);
      t.fieldByName("Valor_Unitario").setAsFloat(i.unitario);
      t.fieldByName("Quantidade").setAsFloat(i.quantidade);
      t.fieldByName("Valor_Pago").setAsFloat(i.pago);
      t.fieldByName("Houve_Desconto").setAsBoolean(i.desconto);
      t.fieldByName("Quantidade_Desconto").setAsFloat(i.quantidadeDesconto);
      t.post();
    }
  }
  // Replaces the payments. A null bin leaves the field unset; a card type then sends "bin":"" and
  // other types send no bin.
  void pagamentos(const std::vector<Pagamento>& lista) {
    db::MemTable& t = dm->Formas_Pagamento_Table();
    t.close();
    t.open();
    for (const Pagamento& p : lista) {
      t.append();
      t.fieldByName("Tipo_Pagamento").setAsInteger(p.tipo);
      t.fieldByName("Valor_Pago").setAsFloat(p.valor);
      t.fieldByName("NParcelas").setAsInteger(p.parcelas);
      if (p.bin) t.fieldByName("Bin_Cartao").setAsString(p.bin);
      t.post();
    }
  }
  // The out values of a first send.
  struct Inicial {
    bool ok;
    // Each out value starts at a marker (-9, "antes", true) that no send returns, so a test sees
    // which values the send wrote or cleared.
    std::int64_t shop = -9;
    std::string cliente = "antes";
    std::int32_t pontos = -9;
    double saldo = -9;
    bool email = true;
    double subtotal = -9;
  };
  // The default registration is the one every first-send body carries.
  Inicial inicial(const std::string& cpf = "123.456.789-09") {
    // r{} sets ok to false and keeps the member defaults.
    Inicial r{};
    r.ok = dm->Envio_Inicial_Compra(cpf, r.shop, r.cliente, r.pontos, r.saldo, r.email, r.subtotal);
    return r;
  }
  // The out values of a final send, with the same markers as Inicial.
  struct Final {
    bool ok;
    std::string cliente = "antes";
    std::int32_t pontos = -9;
    double saldo = -9;
  };
  // The fixed arguments (registration "123", PDV "PDV 01", operator "Zé", coupon "000123", total
  // 57.3) make up the common head of the final-send bodies.
  Final final_(bool subtotal = false) {
    Final r{};
    r.ok = dm->Envio_Final_Compra("123", "PDV 01", "Zé", "000123", 57.3,
                                  DateTime::fromDateTime(2026, 12, 16, 9, 5, 7, 42), subtotal, r.cliente,
                                  r.pontos, r.saldo);
    return r;
  }
  // The last request the stub received.
  testsupport::HttpStub::Recebido ultimo() { return testsupport::ultimoPedido(stub); }

  // Members are built in order stub, rede, dm, so stub.url() exists in the constructor body. They
  // are destroyed in reverse, so dm goes before the stub.
  testsupport::HttpStub stub;
  TQvCresceVendas_Rede rede;
  std::unique_ptr<TQvCresceVendasDM> dm;
};

// A plain item with no discount.
const Item kArroz{"789100", "Arroz 5kg", "Mercearia", "Grãos", "UN", 25.9, 2, 51.8, false, 0};
// Holds quotes, a non-ASCII subcategory and a fractional quantity, with a discount.
const Item kPao{
    "22", "Pão de queijo \"mineiro\"", "Padaria", "Salgados/Assados", "KG", 39.9, 0.355, 14.16, true, 0.355};
const Item kEmoji{"X\t1", "Café ☕ 😀", "", "", "", 0.1 + 0.2, 1e20, 1234567.891, true, 3};

// The first send has no total_value: only the final send carries paid values.
TEST_F(QvCresceVendasComprasTest, FirstSendBodiesCarryTheItemsWithoutPaidValues) {
  struct Caso {
    std::vector<Item> itens;
    const char* corpo;
  };
  const Caso casos[] = {
      {{}, R"({"registration":"123.456.789-09","items":[]})"},
      {{kArroz},
       R"({"registration":"123.456.789-09","items":[{"category":"Mercearia","subcategory":"Gr\u00E3os",)"
       R"("product_name":"Arroz 5kg","code":"789100","unit_type":"UN","unit_value":25.9,"quantity":2}]})"},
      {{kArroz, kPao, kEmoji},
       R"({"registration":"123.456.789-09","items":[{"category":"Mercearia","subcategory":"Gr\u00E3os",)"
       R"("product_name":"Arroz 5kg","code":"789100","unit_type":"UN","unit_value":25.9,"quantity":2},)"
       R"({"category":"Padaria","subcategory":"Salgados/Assados","product_name":"P\u00E3o de queijo \"mineiro\"",)"
       R"("code":"22","unit_type":"KG","unit_value":39.9,"quantity":0.355},)"
       R"({"category":"","subcategory":"","product_name":"Caf\u00E9 \u2615 \uD83D\uDE00","code":"X\u00091",)"
       R"("unit_type":"","unit_value":0.3,"quantity":100000000000000000000}]})"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.corpo);
    itens(c.itens);
    // The cursor is moved to the last row, so the check at the end shows the send puts the table
    // back on its first row.
    dm->Itens_Table().last();
    // An empty response object still counts as success.
    stub.answer(200, R"({"response": {}})");
    EXPECT_TRUE(inicial().ok) << dm->Status_Text();
    const auto r = ultimo();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/admin/api/v2/shops");
    // The body must match byte for byte, including member order and escapes.
    EXPECT_EQ(r.body, c.corpo);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("X-AdminUser-Email"), "adm@loja.com.br");
    EXPECT_EQ(r.header("X-AdminUser-Token"), "tok-123");
    // The caller's table is back on its first row.
    EXPECT_EQ(dm->Itens_Table().recNo(), c.itens.empty() ? 0 : 1);
  }
}

// Discounts come after the items with desconto set. With subtotal true, {"code":"0","quantity":1}
// follows them.
TEST_F(QvCresceVendasComprasTest, FinalSendBodiesCarryPaymentsDiscountsAndPaidItems) {
  struct Caso {
    std::vector<Item> itens;
    std::vector<Pagamento> pagamentos;
    bool subtotal;
    const char* resto;  // the body after the common head
  };
  // In the second case, type 6 becomes paymethod 5, and the last card, with no bin, sends an empty
  // bin.
  const Caso casos[] = {
      // One item, cash; the subtotal discount alone.
      {{kArroz},
       {{1, 57.3, 1, nullptr}},
       true,
       R"("paymethods":[{"paymethod":1,"value":57.3,"splits":1}],"date":"2026-12-16T09:05:07.042Z"},)"
       R"("discounts":[{"code":"0","quantity":1}],)"
       R"("items":[{"category":"Mercearia","subcategory":"Gr\u00E3os","product_name":"Arroz 5kg","code":"789100",)"
       R"("unit_type":"UN","unit_value":25.9,"quantity":2,"total_value":51.8}]})"},
      // Several items, one with a discount; cards with their bin, others without.
      {{kArroz, kPao, kEmoji},
       {{2, 10, 3, "411111"},
        {3, 5.5, 1, "522222"},
        {6, 1, 1, "633333"},
        {4, 2, 1, "444444"},
        {2, 1, 1, nullptr}},
       false,
       R"("paymethods":[{"paymethod":2,"value":10,"splits":3,"bin":"411111"},)"
       R"({"paymethod":3,"value":5.5,"splits":1,"bin":"522222"},{"paymethod":5,"value":1,"splits":1,"bin":"633333"},)"
       R"({"paymethod":4,"value":2,"splits":1},{"paymethod":2,"value":1,"splits":1,"bin":""}],)"
       R"("date":"2026-12-16T09:05:07.042Z"},)"
       R"("discounts":[{"code":"22","quantity":0.355},{"code":"X\u00091","quantity":3}],)"
       R"("items":[{"category":"Mercearia","subcategory":"Gr\u00E3os","product_name":"Arroz 5kg","code":"789100",)"
       R"("unit_type":"UN","unit_value":25.9,"quantity":2,"total_value":51.8},)"
       R"({"category":"Padaria","subcategory":"Salgados/Assados","product_name":"P\u00E3o de queijo \"mineiro\"",)"
       R"("code":"22","unit_type":"KG","unit_value":39.9,"quantity":0.355,"total_value":14.16},)"
       R"({"category":"","subcategory":"","product_name":"Caf\u00E9 \u2615 \uD83D\uDE00","code":"X\u00091",)"
       R"("unit_type":"","unit_value":0.3,"quantity":100000000000000000000,"total_value":1234567.891}]})"},
      // No items, no payments, discounted item and the subtotal.
      {{kPao},
       {},
       true,
       R"("paymethods":[],"date":"2026-12-16T09:05:07.042Z"},)"
       R"("discounts":[{"code":"22","quantity":0.355},{"code":"0","quantity":1}],)"
       R"("items":[{"category":"Padaria","subcategory":"Salgados/Assados",)"
       R"("product_name":"P\u00E3o de queijo \"mineiro\"","code":"22","unit_type":"KG","unit_value":39.9,)"
       R"("quantity":0.355,"total_value":14.16}]})"},
  };
  const std::string cabeca = R"({"registration":"123","identication":{"pdv":"PDV 01","operator":"Z\u00E9"},)"
                             R"("payment":{"coupon":"000123","total":57.3,)";
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.resto);
    itens(c.itens);
    pagamentos(c.pagamentos);
    EXPECT_TRUE(final_(c.subtotal).ok) << dm->Status_Text();
    const auto r = ultimo();
    EXPECT_EQ(r.path, "/admin/api/v2/shops");
    EXPECT_EQ(r.body, cabeca + c.resto);
  }
}

// All codes go in one final send, each with value 1 and a bin. The check then finds the whole
// expected array in the body.
TEST_F(QvCresceVendasComprasTest, PaymentTypesAreMappedToTheServiceMethods) {
  // Point-of-sale code -> paymethod; the card methods (2, 3, 5) carry the bin.
  const std::vector<std::pair<int, int>> tabela = {
      {1, 1},  {2, 2},  {3, 3},  {4, 4},  {12, 4}, {6, 5},  {16, 5}, {17, 5},  {18, 5}, {19, 5},  {22, 6},
      {21, 7}, {23, 7}, {5, 8},  {7, 8},  {8, 8},  {9, 8},  {10, 8}, {11, 8},  {13, 8}, {20, 8},  {24, 8},
      {30, 8}, {31, 8}, {32, 8}, {33, 8}, {34, 8}, {36, 8}, {99, 8}, {15, 15}, {0, 0},  {35, 35}, {-1, -1}};
  std::vector<Pagamento> lista;
  std::string esperado = "\"paymethods\":[";
  for (const auto& [tipo, metodo] : tabela) {
    lista.push_back({tipo, 1, 1, "123456"});
    // A comma goes before every entry but the first.
    if (esperado.back() != '[') esperado += ",";
    esperado += "{\"paymethod\":" + std::to_string(metodo) + ",\"value\":1,\"splits\":1";
    if (metodo == 2 || metodo == 3 || metodo == 5) esperado += ",\"bin\":\"123456\"";
    esperado += "}";
  }
  // "]," closes the array. find() is used because the head comes before the array in the body.
  esperado += "],";
  pagamentos(lista);
  itens({});
  ASSERT_TRUE(final_().ok) << dm->Status_Text();
  const std::string corpo = ultimo().body;
  EXPECT_NE(corpo.find(esperado), std::string::npos) << corpo;
  // The payments table is back on its first row after the send.
  EXPECT_EQ(dm->Formas_Pagamento_Table().recNo(), 1);
}

TEST_F(QvCresceVendasComprasTest, FirstSendReadsTheCustomerAndTheDiscounts) {
  // A row left from an earlier purchase is dropped by every send.
  const auto sobra = [this] {
    // A row left in the returned-discounts table. The next send must drop it.
    db::MemTable& t = dm->Itens_Retorno_Table();
    t.append();
    t.fieldByName("Id_Produto").setAsString("velho");
    t.post();
  };
  itens({kArroz, kPao});

  sobra();
  // shop_id 9007199254740993 is 2^53 + 1, which no double holds exactly, so reading it as a double
  // would fail the check below. The second product gives only a code.
  stub.answer(
      200,
      R"({"response": {"shop_id": 9007199254740993, "user": {"name": "Maria \"Mãe\"",)"
      R"( "total_points": 120, "total_balance": 15.5, "email_validated": true},)"
      R"( "discounts": {"subtotal": 2.5, "products": [)"
      R"({"code": "789100", "unit_value": 24.9, "quantity": 2, "discount_value": 2, "discount_item": 1},)"
      R"( {"code": 22}]}}})");
  Inicial r = inicial();
  ASSERT_TRUE(r.ok) << dm->Status_Text();
  EXPECT_EQ(dm->Status_Code(), 200);
  EXPECT_EQ(dm->Status_Text(), "OK");
  EXPECT_EQ(r.shop, 9007199254740993LL);
  EXPECT_EQ(r.cliente, "Maria \"Mãe\"");
  EXPECT_EQ(r.pontos, 120);
  EXPECT_DOUBLE_EQ(r.saldo, 15.5);
  EXPECT_TRUE(r.email);
  EXPECT_DOUBLE_EQ(r.subtotal, 2.5);
  db::MemTable& t = dm->Itens_Retorno_Table();
  // Two rows, one per product in the answer: the leftover row is gone.
  ASSERT_EQ(t.recordCount(), 2);
  EXPECT_EQ(t.recNo(), 1);
  EXPECT_EQ(t.fieldByName("Id_Produto").asString(), "789100");
  EXPECT_DOUBLE_EQ(t.fieldByName("Valor_Unitario_Desconto").asFloat(), 24.9);
  // The product members map as unit_value to Valor_Unitario_Desconto, quantity to
  // Quantidade_Maxima, discount_value to Desconto_Total and discount_item to Desconto_Unitario.
  EXPECT_DOUBLE_EQ(t.fieldByName("Quantidade_Maxima").asFloat(), 2);
  EXPECT_DOUBLE_EQ(t.fieldByName("Desconto_Total").asFloat(), 2);
  EXPECT_DOUBLE_EQ(t.fieldByName("Desconto_Unitario").asFloat(), 1);
  t.next();
  EXPECT_EQ(t.fieldByName("Id_Produto").asString(), "22");
  // A member missing from the answer reads as 0.
  EXPECT_DOUBLE_EQ(t.fieldByName("Valor_Unitario_Desconto").asFloat(), 0);

  // Without a customer or discounts: zeros and an empty table, still a success.
  sobra();
  // Only shop_id is given: there is no user and no discounts.
  stub.answer(200, R"({"response": {"shop_id": 77}})");
  r = inicial();
  ASSERT_TRUE(r.ok) << dm->Status_Text();
  EXPECT_EQ(r.shop, 77);
  EXPECT_EQ(r.cliente, "");
  EXPECT_EQ(r.pontos, 0);
  EXPECT_DOUBLE_EQ(r.subtotal, 0);
  // With no user, email_validated is read as false.
  EXPECT_FALSE(r.email);
  EXPECT_TRUE(t.isEmpty());
}

// Every case also runs a final send against the same answer, which the stub keeps giving.
TEST_F(QvCresceVendasComprasTest, FailedSendsLeaveClearedValuesAndAnEmptyTable) {
  struct Caso {
    int status;
    const char* body;
    const char* text;      // nullptr: any non-empty text
    bool finalOk = false;  // the final send reads no discounts
  };
  // 422 messages are joined by CRLF. A null error falls back to the HTTP reason ("Unauthorized").
  // A non-object or non-JSON body gets the fixed message. The last two cases fail while reading
  // the customer and a discount.
  const Caso casos[] = {
      {422,
       R"({"response": {"code": 422, "errors": [{"message": "CPF inválido"}, {"message": "Item sem código"}]}})",
       "CPF inválido\r\nItem sem código"},
      {500, R"({"response": {"error": "Falha interna"}})", "Falha interna"},
      {401, R"({"response": {"error": null}})", "Unauthorized"},
      {200, "[1]", "API REST do Cresce Vendas não retornou valores"},
      {200, "not json", "API REST do Cresce Vendas não retornou valores"},
      // A member that does not convert fails the send without handing out half the values.
      {200,
       R"({"response": {"shop_id": 5, "user": {"name": "Ana", "total_points": "muitos"},)"
       R"( "discounts": {"products": [{"code": "1"}]}}})",
       nullptr},
      {200,
       R"({"response": {"shop_id": 5, "discounts": {"subtotal": 1, "products": [{"unit_value": "x"}]}}})",
       nullptr, true},
  };
  // An answer nested deeper than any parser of outside input goes is no answer.
  const std::string fundo =
      R"({"response": {"user": )" + std::string(2000, '[') + std::string(2000, ']') + "}}";
  // The cases are copied into a vector so the case built at run time can join them. Its c_str()
  // stays valid because fundo outlives the loop.
  std::vector<Caso> todos(std::begin(casos), std::end(casos));
  todos.push_back({200, fundo.c_str(), "API REST do Cresce Vendas não retornou valores"});
  itens({kArroz});
  for (const Caso& c : todos) {
    // Only the first 200 characters are traced, which keeps the 4000-bracket body short.
    SCOPED_TRACE(std::string(c.body).substr(0, 200));
    db::MemTable& t = dm->Itens_Retorno_Table();
    // A leftover row goes in before each send; every failure must still leave the table empty.
    t.append();
    t.fieldByName("Id_Produto").setAsString("velho");
    t.post();
    stub.answer(c.status, c.body);
    const Inicial r = inicial();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(dm->Status_Code(), c.status);
    if (c.text) {
      EXPECT_EQ(dm->Status_Text(), c.text);
    } else {
      EXPECT_FALSE(dm->Status_Text().empty());
    }
    // Every out value is overwritten with zero or empty, replacing the -9 markers.
    EXPECT_EQ(r.shop, 0);
    EXPECT_EQ(r.cliente, "");
    EXPECT_EQ(r.pontos, 0);
    EXPECT_DOUBLE_EQ(r.saldo, 0);
    EXPECT_FALSE(r.email);
    EXPECT_DOUBLE_EQ(r.subtotal, 0);
    EXPECT_TRUE(t.isEmpty());

    const Final f = final_();
    // Only the case whose bad member is inside discounts succeeds, because the final send does not
    // read discounts.
    EXPECT_EQ(f.ok, c.finalOk);
    EXPECT_EQ(dm->Status_Code(), c.status);
    // The customer name is cleared even when the final send fails.
    EXPECT_EQ(f.cliente, "");
    if (c.text) {
      EXPECT_EQ(dm->Status_Text(), c.text);
    }
    EXPECT_TRUE(t.isEmpty());
  }
}

// The final send returns the customer named in the answer.
TEST_F(QvCresceVendasComprasTest, FinalSendReadsTheCustomerWhenNamed) {
  itens({kArroz});
  stub.answer(200,
              R"({"response": {"user": {"name": "João", "total_points": 130, "total_balance": 20.25}}})");
  Final f = final_();
  ASSERT_TRUE(f.ok) << dm->Status_Text();
  EXPECT_EQ(f.cliente, "João");
  EXPECT_EQ(f.pontos, 130);
  EXPECT_DOUBLE_EQ(f.saldo, 20.25);

  // No customer in the answer: the name is cleared, the numbers are left alone.
  stub.answer(200, R"({"response": {}})");
  f = final_();
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.cliente, "");
  // With no user in the answer, the points and balance keep the caller's -9.
  EXPECT_EQ(f.pontos, -9);
  EXPECT_DOUBLE_EQ(f.saldo, -9);
}

// The cancellation body is written differently from the batch bodies: indented, CRLF line ends,
// '/' escaped as \/ and é left raw.
TEST_F(QvCresceVendasComprasTest, CancellationSendsTheCouponAsText) {
  ASSERT_TRUE(dm->Cancelar_Compra("0001\"/\\é"));
  auto r = ultimo();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/admin/api/v2/shops/cancel");
  // The coupon 0001"/\é becomes 0001\"\/\\é.
  EXPECT_EQ(r.body, "{\r\n  \"coupon\": \"0001\\\"\\/\\\\é\"\r\n}\r\n");
  EXPECT_EQ(r.header("X-AdminUser-Token"), "tok-123");

  // The error member becomes Status_Text on a failed cancellation.
  stub.answer(404, R"({"response": {"error": "Cupom não encontrado"}})");
  EXPECT_FALSE(dm->Cancelar_Compra("9"));
  EXPECT_EQ(dm->Status_Code(), 404);
  EXPECT_EQ(dm->Status_Text(), "Cupom não encontrado");
}

TEST_F(QvCresceVendasComprasTest, NoAnswerOrNoConfigurationSendsNothingUseful) {
  // A module that was never configured.
  auto fresco = std::make_unique<TQvCresceVendasDM>(rede);
  std::int64_t shop = 1;
  std::string cliente = "x";
  std::int32_t pontos = 1;
  double saldo = 1, subtotal = 1;
  bool email = true;
  EXPECT_FALSE(fresco->Envio_Inicial_Compra("1", shop, cliente, pontos, saldo, email, subtotal));
  EXPECT_EQ(fresco->Status_Text(), "API REST do Cresce Vendas não configurada");
  // The first send clears the out values even before it refuses to run.
  EXPECT_EQ(shop, 0);
  EXPECT_FALSE(email);
  EXPECT_FALSE(fresco->Envio_Final_Compra("1", "", "", "", 0, DateTime(), false, cliente, pontos, saldo));
  // -1 means no request was made.
  EXPECT_EQ(fresco->Status_Code(), -1);
  EXPECT_FALSE(fresco->Cancelar_Compra("1"));
  EXPECT_EQ(fresco->Status_Text(), "API REST do Cresce Vendas não configurada");
  // None of the unconfigured calls reached the stub.
  EXPECT_TRUE(stub.received().empty());

  // Nothing listens on this port, so each send fails with code -1 and some non-empty text.
  rede.Url_Producao = "http://127.0.0.1:" + std::to_string(testsupport::closedPort());
  dm = std::make_unique<TQvCresceVendasDM>(rede);
  ASSERT_TRUE(dm->Configura("a", "t", "", 0, "", "", "", "", false, QvCresceVendas_Clube));
  EXPECT_FALSE(inicial().ok);
  EXPECT_EQ(dm->Status_Code(), -1);
  EXPECT_FALSE(dm->Status_Text().empty());
  EXPECT_FALSE(final_().ok);
  EXPECT_EQ(dm->Status_Code(), -1);
  EXPECT_FALSE(dm->Cancelar_Compra("1"));
  EXPECT_EQ(dm->Status_Code(), -1);
}

}  // namespace
