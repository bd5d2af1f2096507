// The Cresce Vendas client against an in-process stub of the service.

#include <gtest/gtest.h>

#include <memory>

#include "ecommerce/QvCresceVendas_Module.h"
#include "support/HttpStub.h"

namespace {

using core::DateTime;

class QvCresceVendasTest : public ::testing::Test {
 protected:
  QvCresceVendasTest() {
    rede.Url_Producao = stub.url();
    rede.Url_SandBox = sandbox.url();
    rede.Timeout_Ms = 2000;
    dm = std::make_unique<TQvCresceVendasDM>(rede);
  }
  bool clube() {
    return dm->Configura(" adm@loja.com.br ", " tok-123 ", "", 0, "", "", "", "", false,
                         QvCresceVendas_Clube);
  }

  testsupport::HttpStub stub;
  testsupport::HttpStub sandbox;
  TQvCresceVendas_Rede rede;
  std::unique_ptr<TQvCresceVendasDM> dm;
};

TEST_F(QvCresceVendasTest, ConfiguraChecksTheSettingsOfEachKindInOrder) {
  struct Caso {
    const char* email;
    const char* token;
    const char* server;
    int port;
    const char* user;
    const char* password;
    const char* image;
    TQvCresce_Vendas_Tipo_Servico kind;
    const char* message;  // nullptr: accepted
  };
  const Caso casos[] = {
      {"  ", "t", "", 0, "", "", "", QvCresceVendas_Clube,
       "Usuário de Acesso à API REST do Cresce Vendas não configurado."},
      {"a@b.c", " ", "", 0, "", "", "", QvCresceVendas_Clube,
       "Token de Acesso à API REST do Cresce Vendas não configurado."},
      {"a@b.c", "t", "", 0, "", "", "", QvCresceVendas_Clube, nullptr},
      {"", "", "ftp", 21, "u", "p", "http://img", QvCresceVendas_eCommerce,
       "Token de Acesso à API REST do Cresce Vendas não configurado."},
      {"", "t", " ", 21, "u", "p", "http://img", QvCresceVendas_eCommerce,
       "Servidor FTP não informado para a API REST do Cresce Vendas."},
      {"", "t", "ftp", 0, "u", "p", "http://img", QvCresceVendas_eCommerce,
       "Porta do Servidor FTP não informado para a API REST do Cresce Vendas."},
      {"", "t", "ftp", 21, "", "p", "http://img", QvCresceVendas_eCommerce,
       "Usuario FTP não informado para a API REST do Cresce Vendas."},
      {"", "t", "ftp", 21, "u", "", "http://img", QvCresceVendas_eCommerce,
       "Senha FTP não informado para a API REST do Cresce Vendas."},
      {"", "t", "ftp", 21, "u", "p", "", QvCresceVendas_eCommerce,
       "Endereço Url para as imagens do eCommerce Cresce Vendas não informado."},
      {"", "t", "ftp", 21, "u", "p", "http://img", QvCresceVendas_eCommerce, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.message ? c.message : "accepted");
    // A refused configuration also drops an earlier good one.
    ASSERT_TRUE(clube());
    const bool ok = dm->Configura(c.email, c.token, c.server, c.port, c.user, c.password, "/img/", c.image,
                                  false, c.kind);
    EXPECT_EQ(ok, c.message == nullptr);
    EXPECT_EQ(dm->Status_Code(), -1);
    EXPECT_EQ(dm->Status_Text(), c.message ? c.message : "");
    EXPECT_EQ(dm->Envio_Diario_Total_Compras(1, 1, DateTime::fromDate(2026, 1, 1)), ok);
    if (!ok) {
      EXPECT_EQ(dm->Status_Text(), "API REST do Cresce Vendas não configurada");
    }
  }
}

TEST_F(QvCresceVendasTest, RequestsOnAFreshModuleFailWithoutReachingTheService) {
  std::string nome = "x";
  std::int32_t pontos = 7;
  double saldo = 7;
  EXPECT_FALSE(dm->Consulta_Cliente("123", nome, pontos, saldo));
  EXPECT_EQ(dm->Status_Code(), -1);
  EXPECT_EQ(dm->Status_Text(), "API REST do Cresce Vendas não configurada");
  EXPECT_EQ(nome, "");
  EXPECT_EQ(pontos, 7);
  EXPECT_FALSE(dm->Envio_Diario_Total_Compras(1, 2, DateTime::fromDate(2026, 1, 1)));
  EXPECT_EQ(dm->Status_Code(), -1);
  EXPECT_TRUE(stub.received().empty());
}

TEST_F(QvCresceVendasTest, DailyTotalsAreSentAsTheServiceExpectsThem) {
  struct Caso {
    std::int32_t quantidade;
    double valor;
    DateTime data;
    const char* corpo;
  };
  const Caso casos[] = {
      {12, 345.6, DateTime::fromDateTime(2026, 12, 13, 15, 30, 10),
       "{\r\n  \"quantity\": 12,\r\n  \"total\": 345.60,\r\n  \"date\": \"2026-12-13\"\r\n}\r\n"},
      {0, 0, DateTime::fromDate(2024, 2, 29),
       "{\r\n  \"quantity\": 0,\r\n  \"total\": 0.00,\r\n  \"date\": \"2024-02-29\"\r\n}\r\n"},
      {-3, 1234567.891, DateTime::fromDate(2025, 1, 5),
       "{\r\n  \"quantity\": -3,\r\n  \"total\": 1234567.89,\r\n  \"date\": \"2025-01-05\"\r\n}\r\n"},
  };
  ASSERT_TRUE(clube());
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.corpo);
    EXPECT_TRUE(dm->Envio_Diario_Total_Compras(c.quantidade, c.valor, c.data));
    EXPECT_EQ(dm->Status_Code(), 200);
    EXPECT_EQ(dm->Status_Text(), "OK");
    const auto r = stub.received().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/admin/api/v2/shops/overall");
    EXPECT_EQ(r.body, c.corpo);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("X-AdminUser-Email"), "adm@loja.com.br");
    EXPECT_EQ(r.header("X-AdminUser-Token"), "tok-123");
    EXPECT_EQ(r.header("Authorization"), "<none>");
    EXPECT_EQ(r.header("Accept-Charset"), "UTF-8, *;q=0.8");
  }
  EXPECT_EQ(stub.received().size(), 3u);
  EXPECT_TRUE(sandbox.received().empty());
}

TEST_F(QvCresceVendasTest, SandboxAndECommerceChooseAddressAndHeaders) {
  ASSERT_TRUE(
      dm->Configura("", "tok-9", "ftp", 21, "u", "p", "/", "http://img", true, QvCresceVendas_eCommerce));
  EXPECT_TRUE(dm->Envio_Diario_Total_Compras(1, 1, DateTime::fromDate(2026, 1, 1)));
  ASSERT_EQ(sandbox.received().size(), 1u);
  EXPECT_TRUE(stub.received().empty());
  const auto r = sandbox.received()[0];
  EXPECT_EQ(r.header("Authorization"), "Bearer tok-9");
  EXPECT_EQ(r.header("X-AdminUser-Token"), "<none>");
}

TEST_F(QvCresceVendasTest, FailedAnswersGiveTheServiceTextOrTheStatusText) {
  struct Caso {
    int status;
    const char* body;
    const char* text;
  };
  const Caso casos[] = {
      {422,
       R"({"response": {"code": 422, "errors": [{"message": "Data inválida"}, {"field": "x"},)"
       R"( {"message": "Quantidade \"negativa\""}]}})",
       "Data inválida\r\nQuantidade \"negativa\""},
      {422, R"({"response": {"code": 422}})", "Unprocessable Entity"},
      {500, R"({"response": {"error": "Falha interna"}})", "Falha interna"},
      {500, "<html>erro</html>", "Internal Server Error"},
      {404, R"({"response": {"error": null}})", "Not Found"},
      {201, R"({"response": {}})", "Created"},
  };
  ASSERT_TRUE(clube());
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.body);
    stub.answer(c.status, c.body);
    EXPECT_FALSE(dm->Envio_Diario_Total_Compras(1, 1, DateTime::fromDate(2026, 1, 1)));
    EXPECT_EQ(dm->Status_Code(), c.status);
    EXPECT_EQ(dm->Status_Text(), c.text);
  }
}

TEST_F(QvCresceVendasTest, NoAnswerLeavesTheStatusCodeAtMinusOne) {
  rede.Timeout_Ms = 200;
  dm = std::make_unique<TQvCresceVendasDM>(rede);
  ASSERT_TRUE(clube());
  stub.stall(1000);
  EXPECT_FALSE(dm->Envio_Diario_Total_Compras(1, 1, DateTime::fromDate(2026, 1, 1)));
  EXPECT_EQ(dm->Status_Code(), -1);
  EXPECT_NE(dm->Status_Text().find("timed out"), std::string::npos) << dm->Status_Text();

  // Nobody listening.
  rede.Url_Producao = "http://127.0.0.1:1";
  dm = std::make_unique<TQvCresceVendasDM>(rede);
  ASSERT_TRUE(clube());
  EXPECT_FALSE(dm->Envio_Diario_Total_Compras(1, 1, DateTime::fromDate(2026, 1, 1)));
  EXPECT_EQ(dm->Status_Code(), -1);
  EXPECT_FALSE(dm->Status_Text().empty());
}

TEST_F(QvCresceVendasTest, CustomerQuerySendsTheRegistrationAndReadsTheUser) {
  struct Caso {
    const char* answer;
    bool ok;
    const char* nome;
    std::int32_t pontos;
    double saldo;
    const char* text;
  };
  const Caso casos[] = {
      {R"({"response": {"user": {"name": "Maria \"Mãe\"", "total_points": 120, "total_balance": 15.5}}})",
       true, "Maria \"Mãe\"", 120, 15.5, "OK"},
      {R"({"response": {}})", true, "", 0, 0, "OK"},
      {R"([1, 2])", false, "", -5, -5, "API REST do Cresce Vendas não retornou valores"},
      {"", false, "", -5, -5, "API REST do Cresce Vendas não retornou valores"},
      {R"({"response": {"user": {"name": "Ana", "total_points": "muitos"}}})", false, "", -5, -5, nullptr},
  };
  ASSERT_TRUE(clube());
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.answer);
    stub.answer(200, c.answer);
    std::string nome = "antes";
    std::int32_t pontos = -5;
    double saldo = -5;
    EXPECT_EQ(dm->Consulta_Cliente("123.456.789-0\"9", nome, pontos, saldo), c.ok);
    EXPECT_EQ(dm->Status_Code(), 200);
    EXPECT_EQ(nome, c.nome);
    EXPECT_EQ(pontos, c.pontos);
    EXPECT_DOUBLE_EQ(saldo, c.saldo);
    if (c.text) {
      EXPECT_EQ(dm->Status_Text(), c.text);
    } else {
      EXPECT_FALSE(dm->Status_Text().empty());
    }
    const auto r = stub.received().back();
    EXPECT_EQ(r.path, "/admin/api/v2/users/get");
    EXPECT_EQ(r.body, "{\r\n  \"registration\": \"123.456.789-0\\\"9\"\r\n}\r\n");
  }
}

// A service or proxy that echoes the request puts the access token in its error: the status text
// shows "***" in its place.
TEST_F(QvCresceVendasTest, AStatusTextNeverShowsTheToken) {
  ASSERT_TRUE(clube());
  stub.push({401,
             R"j({"response":{"code":401,"error":"Token tok-123 inválido (x-user-token: tok-123)"}})j",
             "application/json",
             {}});
  std::string nome;
  std::int32_t pontos = 0;
  double saldo = 0;
  EXPECT_FALSE(dm->Consulta_Cliente("12345678909", nome, pontos, saldo));
  EXPECT_EQ(dm->Status_Code(), 401);
  EXPECT_EQ(dm->Status_Text(), "Token *** inválido (x-user-token: ***)");
}

}  // namespace
