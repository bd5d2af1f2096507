// The virtual-store synchronisation end to end on the private MariaDB with a WooCommerce stub:
// queue items replicated by the running pass, the requests in order, the queue and log rows and
// the online-store rows after, a store that refuses a row or cannot be reached, and the hourly
// update on the program's clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Email_Notificacao.h"
#include "app/Main.h"
#include "app/jobs/replicacao/Main_Loja_Virtual.h"
#include "platform/loop/ManualLoop.h"
#include "support/FusoHorario.h"
#include "support/HttpStub.h"
#include "support/LojaMagento.h"
#include "support/ReplicacaoFixture.h"
#include "support/SmtpSink.h"
#include "support/WooOAuth.h"
#include "util/UtilQv_Texto.h"

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::HttpStub;
using testsupport::LojaMagento;

namespace {

const char* const kBase = "/wp-json/wc/v3";

class LojaVirtualTest : public testsupport::ReplicacaoFixture {
 protected:
  void SetUp() override {
    ReplicacaoFixture::SetUp();
    Tem_eCommerce = true;
    Tem_eCommerce_Magento = false;
    Cria_Loja();
    L = "`" + local_ + "`.";
    sql_->exec(
        "INSERT INTO " + L +
        "sis_Parametros (Id_Parametro, WP_Url_API, WP_Consumer_Key, WP_Consumer_Secret, WP_Server_FTP,"
        " WP_Usuario_FTP, WP_Senha_FTP, WP_Url_FTP, WP_Pasta_FTP) VALUES (1, '" +
        stub_.url() + kBase +
        "', 'ck', 'cs', 'ftp.loja', 'u', 'p', 'http://img.loja/', 'fotos');"
        "INSERT INTO " +
        L +
        "est_Unidades (Id_Unidade, Sigla, Tipo) VALUES ('UN', 'UN', 0), ('KG', 'KG', 1);"
        "INSERT INTO " +
        L +
        "est_Atributos_Produtos (Nome, Nome_Loja_Virtual) VALUES ('COR', 'Cor');"
        "INSERT INTO " +
        L +
        "est_Produtos (Id_Produto, Descricao, Preco_Venda, Preco_Promocao, Saldo_Real, Id_Unidade_Venda, "
        "Id_WP,"
        " Tipo_Produto_eCommerce) VALUES"
        " (10, 'Camiseta', 50, 40, 0, 'UN', 700, 'VA'), (11, 'Camiseta azul', 50, 40, 7.5, 'UN', 700, 'VA'),"
        " (12, 'Camiseta verde', 50, 40, -2, 'UN', 700, 'VA'), (13, 'Queijo', 30, 0, 4.5, 'KG', 700, 'VA'),"
        " (20, 'Caneca', 12, 0, 3, 'UN', 800, 'SI');"
        "INSERT INTO " +
        L +
        "est_Produtos_eCommerce (Id_Produto_eCommerce, Id_Produto_Pai, Id_Produto, Id_WP, Eh_Pai, Tipo, "
        "Titulo,"
        " Nome_Atributo, Conteudo_Atributo, Preco_Fixo_Percentual, Perc_Preco_eCommerce, "
        "Saldo_Fixo_Percentual,"
        " Perc_Saldo_eCommerce, Unidade_Venda, Promocao_eCommerce, Data_Prom_eCommerce_Inicio,"
        " Data_Prom_eCommerce_Fim) VALUES"
        " (1, 10, 10, 700, 1, 'VP', 'CAMISETA BASICA', 'COR', NULL, 'P', 10, 'P', 100, NULL, 0, NULL, NULL),"
        " (3, 10, 12, 702, 0, 'VA', 'CAMISETA BASICA', 'COR', 'Verde 2.5, m', 'P', 10, 'P', 100, NULL, 1,"
        "  '2024-03-01', '2024-03-04'),"
        " (2, 10, 11, 701, 0, 'VA', 'CAMISETA BASICA', 'COR', 'Azul', 'P', 10, 'P', 50, NULL, 0, NULL, NULL),"
        " (4, 10, 13, 703, 0, 'VA', 'QUEIJO', 'COR', 'Peça', 'P', 0, 'P', 100, 'UN', 0, NULL, NULL),"
        " (5, 20, 20, NULL, 1, 'SI', 'CANECA', NULL, NULL, 'F', NULL, 'F', NULL, NULL, 0, NULL, NULL);");
    addTargetRow(
        6, {"nenhum", "nenhum", "nenhum"},
        "Replicacao_Ativa = 1, Compartilhar_Produtos = 1, Compartilhar_Promocoes = 1, Loja_Virtual = 1");
  }
  void TearDown() override {
    replicacao_->Define_Loja_Virtual(nullptr);
    loja_.reset();
    Tem_eCommerce = false;
    ReplicacaoFixture::TearDown();
  }

  // A new synchronisation (as at start-up), its requests limited to Timeout_Ms.
  void Cria_Loja(long Timeout_Ms = 10000) {
    replicacao_->Define_Loja_Virtual(nullptr);
    loja_.reset();
    TLoja_Virtual_Ajustes ajustes{[this] { return marca_; },
                                  [this](const core::DateTime& inicio) {
                                    marca_ = inicio;
                                    ++gravacoes_;
                                  },
                                  {},
                                  {}};
    ajustes.Rede_Woo.Timeout_Conexao_Ms = 5000;
    ajustes.Rede_Woo.Timeout_Ms = Timeout_Ms;
    ajustes.Tempos_Magento.Timeout_Conexao_Ms = 5000;
    ajustes.Tempos_Magento.Timeout_Ms = Timeout_Ms;
    loja_ = std::make_unique<TLoja_Virtual>(host_->Papeis(), *host_, host_->agenda, std::move(ajustes));
    replicacao_->Define_Loja_Virtual(loja_.get());
  }

  std::vector<std::string> Alvos() {
    std::vector<std::string> alvos;
    // The stub is a plain-HTTP store: every request must be signed with the key pair.
    for (const auto& r : stub_.received()) {
      EXPECT_EQ(testsupport::wooOAuthError(r, stub_.url(), "ck", "cs"), "") << r.target;
      alvos.push_back(r.method + " " + testsupport::wooTarget(r));
    }
    return alvos;
  }
  static std::string Alvo(const std::string& recurso) { return std::string("PUT ") + kBase + recurso; }
  std::vector<std::string> Log(int id) {
    return sql_
        ->rows("SELECT Situacao, Tentativas, MsgErro FROM " + L +
               "sis_Log_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(id))
        .at(0);
  }
  std::string Fila(int id) {
    return sql_->value("SELECT CONCAT(Situacao, '/', Tentativas) FROM " + L +
                       "sis_Fila_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(id));
  }
  void Loja_Fora_Do_Ar() {
    sql_->exec("UPDATE " + L + "sis_Parametros SET WP_Url_API = 'http://127.0.0.1:" +
               std::to_string(testsupport::closedPort()) + "/wp'");
  }

  HttpStub stub_;
  std::unique_ptr<TLoja_Virtual> loja_;
  core::DateTime marca_ = core::DateTime::fromDateTime(2024, 3, 5, 0, 0, 0);
  int gravacoes_ = 0;
  std::string L;
};

TEST_F(LojaVirtualTest, AFamilyGoesParentFirstAndItsRowsAreBroughtInLine) {
  const int item = queue("PR", "10", "10", 6);
  runPass();
  EXPECT_EQ(Alvos(), (std::vector<std::string>{Alvo("/products/700"), Alvo("/products/700/variations/701"),
                                               Alvo("/products/700/variations/702")}));
  EXPECT_EQ(Log(item).at(0), "C");
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L + "sis_Fila_Replicacao"), 0);

  const auto pedidos = stub_.received();
  // The variation with 7.5 in stock offers half of it; its promotion ended yesterday.
  EXPECT_EQ(pedidos[1].body,
            R"({"regular_price":"55.00","sale_price":"55.00","date_on_sale_from":"",)"
            R"("date_on_sale_to":"","manage_stock":"true","stock_quantity":"3","stock_status":"instock",)"
            R"("backorders":"no","virtual":"false","downloadable":"false","featured":"false"})");
  EXPECT_THAT(pedidos[2].body, HasSubstr(R"("stock_quantity":"-2","stock_status":"outofstock")"));
  EXPECT_THAT(pedidos[2].body, HasSubstr(R"("date_on_sale_from":"")"));

  EXPECT_EQ(sql_->rows("SELECT Id_Produto_eCommerce, Preco_eCommerce, Perc_Preco_eCommerce, Saldo_eCommerce,"
                       " Perc_Saldo_eCommerce, Promocao_eCommerce FROM " +
                       L + "est_Produtos_eCommerce WHERE Id_Produto_Pai = 10 ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"1", "55.0000", "10.0000", "NULL", "100.0000", "0"},
                                                   {"2", "55.0000", "10.0000", "3.7500", "50.0000", "0"},
                                                   {"3", "55.0000", "10.0000", "-2.0000", "100.0000", "0"},
                                                   {"4", "NULL", "0.0000", "NULL", "100.0000", "0"}}));
}

TEST_F(LojaVirtualTest, TitleAndSkuOfAVariation) {
  EXPECT_EQ(Monta_SKU("123", false, true, "2.5 x 1,0 m"), "123_2_5_x_1_0_m");
  EXPECT_EQ(Monta_SKU("123", true, true, "2.5 x 1,0 m"), "123");
  EXPECT_EQ(Monta_SKU("123", false, false, "2.5 x 1,0 m"), "123");
  EXPECT_EQ(Monta_Titulo_Variacao("CAMISETA BASICA", "azul", false, true, true), "Camiseta Basica - azul");
  EXPECT_EQ(Monta_Titulo_Variacao("CAMISETA BASICA", "azul", true, true, true), "Camiseta Basica");
  EXPECT_EQ(Monta_Titulo_Variacao("CAMISETA BASICA", "azul", false, false, false), "CAMISETA BASICA");
}

TEST_F(LojaVirtualTest, ASimpleProductTakesItsStoreIdAndPromotionsFollowTheTarget) {
  sql_->exec("UPDATE " + L + "sis_Bancos_Dados SET Compartilhar_Promocoes = 0");
  const int item = queue("PR", "20", "20", 6);
  runPass();
  EXPECT_EQ(Alvos(), (std::vector<std::string>{Alvo("/products/800")}));
  EXPECT_EQ(Log(item).at(0), "C");
  EXPECT_EQ(sql_->value("SELECT Id_WP FROM " + L + "est_Produtos_eCommerce WHERE Id_Produto_eCommerce = 5"),
            "800");
  const std::string corpo = stub_.received().at(0).body;
  EXPECT_THAT(corpo, HasSubstr(R"("regular_price":"12.00","sale_price":"12.00","manage_stock")"));
  EXPECT_THAT(corpo, Not(HasSubstr("date_on_sale")));
}

TEST_F(LojaVirtualTest, ARowTheStoreRefusesHoldsTheItemAndSpendsAnAttempt) {
  stub_.push({200, "{}", "application/json", {}});
  stub_.push(
      {400, R"({"code":"woocommerce_rest_invalid","message":"Variação inválida."})", "application/json", {}});
  stub_.push({200, "{}", "application/json", {}});
  const int item = queue("PR", "10", "10", 6);
  runPass();
  EXPECT_EQ(stub_.received().size(), 3u);
  const auto log = Log(item);
  EXPECT_EQ(log.at(0), "X");
  EXPECT_EQ(log.at(2), "*** 400 - Variação inválida.");
  EXPECT_EQ(Fila(item), "X/1");
  EXPECT_EQ(host_->errorLines.size(), 1u);
}

// A variation the store files under another parent refuses that row alone: the family goes on and
// the store is not held as unavailable.
TEST_F(LojaVirtualTest, AVariationUnderAnotherParentRefusesOnlyItsRow) {
  stub_.push({200, "{}", "application/json", {}});
  stub_.push({403,
              R"({"code":"woocommerce_rest_cannot_edit","message":"Parent product does not match current )"
              R"(variation.","data":{"status":403}})",
              "application/json",
              {}});
  stub_.push({200, "{}", "application/json", {}});
  const int item = queue("PR", "10", "10", 6);
  runPass();
  EXPECT_EQ(stub_.received().size(), 3u);
  EXPECT_EQ(Log(item).at(0), "X");
  EXPECT_EQ(Log(item).at(2), "*** 403 - Parent product does not match current variation.");
  EXPECT_EQ(Fila(item), "X/1");
  EXPECT_FALSE(loja_->Falha_Loja());
  EXPECT_THAT(host_->errorLines, Not(::testing::Contains(HasSubstr("Loja Virtual indisponível"))));
}

TEST_F(LojaVirtualTest, AStoreThatCannotBeReachedHoldsEveryItemWithoutSpendingAttempts) {
  Loja_Fora_Do_Ar();
  const int a = queue("PR", "10", "10", 6);
  const int b = queue("PR", "20", "20", 6);
  runPass();
  runPass();
  for (int item : {a, b}) {
    EXPECT_EQ(Log(item).at(0), "X");
    EXPECT_EQ(Fila(item), "X/0");
    EXPECT_THAT(Log(item).at(2), HasSubstr("*** -1 - "));
  }
  // One error line and one e-mail for the outage, not one per item or per pass; one log line per
  // pass.
  EXPECT_EQ(host_->errorLines.size(), 1u);
  EXPECT_EQ(host_->emails.size(), 1u);
  EXPECT_EQ(std::count_if(host_->lines.begin(), host_->lines.end(),
                          [](const std::string& l) { return l.rfind("*** Erro no Sincronismo - ", 0) == 0; }),
            2);

  // Back up: the items go out, and the end of the outage is mailed once.
  sql_->exec("UPDATE " + L + "sis_Parametros SET WP_Url_API = '" + stub_.url() + kBase + "'");
  runPass();
  EXPECT_EQ(Log(a).at(0), "C");
  EXPECT_EQ(Log(b).at(0), "C");
  ASSERT_EQ(host_->emails.size(), 2u);
  EXPECT_EQ(host_->emails[1].subject, "Loja Virtual disponível novamente");
}

// The store's API missing (no route, or a 404 page that is not the API's JSON) is the store
// unavailable on both roads: nothing is given up, the hourly run keeps its time.
TEST_F(LojaVirtualTest, AMissingApiHoldsEverythingOnBothRoads) {
  const HttpStub::Answer respostas[] = {
      {404,
       R"({"code":"rest_no_route","message":"No route was found matching the URL and request method.",)"
       R"("data":{"status":404}})",
       "application/json; charset=UTF-8",
       {}},
      {404, "<!DOCTYPE html><html><body>Page not found</body></html>", "text/html; charset=UTF-8", {}},
  };
  sql_->exec("INSERT INTO " + L +
             "est_Movimentacoes (Id_Produto, Quantidade, Incluido_Em) VALUES (20, 1, '2024-03-05 09:10:00')");
  for (const HttpStub::Answer& resposta : respostas) {
    SCOPED_TRACE(resposta.body);
    Cria_Loja();
    stub_.clear();
    stub_.answer(resposta);
    const int a = queue("PR", "10", "10", 6);
    const int b = queue("PR", "20", "20", 6);
    runPass();
    EXPECT_EQ(Fila(a), "X/0");
    EXPECT_EQ(Fila(b), "X/0");
    EXPECT_EQ(stub_.received().size(), 1u);
    sql_->exec("DELETE FROM " + L + "sis_Fila_Replicacao");
    gravacoes_ = 0;
    loja_->Atualiza_Saldos_Loja_Virtual();
    EXPECT_EQ(gravacoes_, 0);
  }
}

// A price that computes to null (the product has no sale price) refuses that row only: the other
// rows go, and the item spends an attempt with the reason.
TEST_F(LojaVirtualTest, ANullPriceRefusesOnlyItsRow) {
  sql_->exec("UPDATE " + L + "est_Produtos SET Preco_Venda = NULL WHERE Id_Produto = 11");
  const int item = queue("PR", "10", "10", 6);
  runPass();
  EXPECT_EQ(Alvos(), (std::vector<std::string>{Alvo("/products/700"), Alvo("/products/700/variations/702")}));
  EXPECT_EQ(Fila(item), "X/1");
  EXPECT_EQ(
      Log(item).at(2),
      "*** -1 - Produto 11 sem preço calculado (nulo): não enviado à Loja Virtual, que o venderia por 0.00.");

  sql_->exec("INSERT INTO " + L +
             "est_Movimentacoes (Id_Produto, Quantidade, Incluido_Em) VALUES"
             " (11, 1, '2024-03-05 09:00:00'), (20, 1, '2024-03-05 09:10:00')");
  stub_.clear();
  loja_->Atualiza_Saldos_Loja_Virtual();
  EXPECT_EQ(Alvos(), (std::vector<std::string>{Alvo("/products/800")}));
  EXPECT_EQ(gravacoes_, 1);
}

// A store with its stock management off takes the rows but not their stock: the items are done,
// and the warning goes once per store until the store takes a stock again.
TEST_F(LojaVirtualTest, AStockTheStoreKeepsIsWarnedOnce) {
  const std::string ignora = R"({"id":1,"manage_stock":false,"stock_quantity":null})";
  const auto avisos = [this] {
    return std::count_if(host_->emails.begin(), host_->emails.end(), [](const auto& e) {
      return e.subject == "Aviso: Loja Virtual não controla o estoque";
    });
  };
  stub_.answer(200, ignora);
  const int a = queue("PR", "10", "10", 6);
  runPass();
  const int b = queue("PR", "20", "20", 6);
  runPass();
  sql_->exec("INSERT INTO " + L +
             "est_Movimentacoes (Id_Produto, Quantidade, Incluido_Em) VALUES (20, 1, '2024-03-05 09:10:00')");
  loja_->Atualiza_Saldos_Loja_Virtual();
  EXPECT_EQ(Log(a).at(0), "C");
  EXPECT_EQ(Log(b).at(0), "C");
  EXPECT_EQ(gravacoes_, 1);
  EXPECT_EQ(stub_.received().size(), 5u);
  EXPECT_EQ(avisos(), 1);
  ASSERT_EQ(host_->emails.size(), 1u);
  EXPECT_THAT(host_->emails[0].text, HasSubstr("woocommerce_manage_stock"));
  EXPECT_THAT(host_->lines,
              ::testing::Contains(HasSubstr("*** Aviso: A Loja Virtual não aplicou o saldo enviado")));

  // Switched on again (the quantity answered is the one sent), and off once more.
  stub_.push({200, R"({"id":800,"manage_stock":true,"stock_quantity":3})", "application/json", {}});
  queue("PR", "20", "20", 6);
  runPass();
  EXPECT_EQ(avisos(), 1);
  queue("PR", "20", "20", 6);
  runPass();
  EXPECT_EQ(avisos(), 2);
}

TEST_F(LojaVirtualTest, ARefusedConfigurationHoldsTheItemWithTheReason) {
  sql_->exec("UPDATE " + L + "sis_Parametros SET WP_Pasta_FTP = ''");
  const int item = queue("PR", "10", "10", 6);
  runPass();
  EXPECT_TRUE(stub_.received().empty());
  EXPECT_EQ(Fila(item), "X/0");
  EXPECT_EQ(
      Log(item).at(2),
      "*** Erro configurando a Loja Virtual: A Pasta do FTP para publicar as imagens não foi definda para "
      "esta Loja");
}

TEST_F(LojaVirtualTest, AUidThatIsNotAWholeNumberGivesTheItemUp) {
  const int item = queue("PR", "10", "10 OR 1=1", 6);
  runPass();
  EXPECT_TRUE(stub_.received().empty());
  const auto log = Log(item);
  EXPECT_EQ(log.at(0), "E");
  EXPECT_THAT(log.at(2), HasSubstr("Erro sincronizando Loja Virtual, Produto: 10 - "));
}

// The same road to a Magento store: one login per pass, one update per row, the session ended
// with the pass. The store's WSDL and namespace rule answer by themselves; the calls are scripted
// unless a test hands them to the store with sessions (Usa_Loja_Com_Sessoes).
class LojaVirtualMagentoTest : public LojaVirtualTest {
 protected:
  void SetUp() override {
    LojaVirtualTest::SetUp();
    Tem_eCommerce = false;
    Tem_eCommerce_Magento = true;
    sql_->exec("UPDATE " + L + "sis_Parametros SET WP_Url_API = '" + stub_.url() +
               "/api/v2_soap/index/', WP_Consumer_Key = 'loja', WP_Consumer_Secret = 'chave'");
    stub_.respond([this](const HttpStub::Recebido& r) { return (*magento_)(r); });
  }
  void TearDown() override {
    stub_.respond({});
    Tem_eCommerce_Magento = false;
    LojaVirtualTest::TearDown();
  }
  void Usa_Loja_Com_Sessoes() { magento_ = &magento_sessoes_; }
  static std::string Soap(const std::string& conteudo) { return LojaMagento::Soap(conteudo); }
  static HttpStub::Answer Ok(const char* operacao, const std::string& resultado = "true") {
    return {200,
            Soap(std::string("<ns1:") + operacao + "ResponseParam><result>" + resultado +
                 "</result></ns1:" + operacao + "ResponseParam>"),
            "text/xml; charset=utf-8",
            {}};
  }
  static HttpStub::Answer Fault(const char* codigo, const char* texto) {
    return LojaMagento::Falha(codigo, texto);
  }
  // The SOAP calls (the WSDL's GETs left out).
  std::vector<HttpStub::Recebido> Chamadas() {
    std::vector<HttpStub::Recebido> posts;
    for (const auto& r : stub_.received())
      if (r.method == "POST") posts.push_back(r);
    return posts;
  }
  // The SOAP operation and product of each call.
  std::vector<std::string> Operacoes() {
    std::vector<std::string> ops;
    for (const auto& r : Chamadas()) {
      std::string op = LojaMagento::Operacao(r.body);
      const std::string produto = LojaMagento::Elemento(r.body, "productId");
      if (!produto.empty()) op += " " + produto;
      ops.push_back(op);
    }
    return ops;
  }

  LojaMagento magento_scripts_{"urn:Magento", false};
  LojaMagento magento_sessoes_;
  LojaMagento* magento_ = &magento_scripts_;
};

TEST_F(LojaVirtualMagentoTest, AFamilyIsSentInOneSession) {
  stub_.push(Ok("login", "sess-9"));
  for (int i = 0; i < 3; ++i) stub_.push(Ok("catalogProductUpdate"));
  stub_.push(Ok("endSession"));
  const int item = queue("PR", "10", "10", 6);
  runPass();
  EXPECT_EQ(Operacoes(),
            (std::vector<std::string>{"loginParam", "catalogProductUpdateRequestParam 700",
                                      "catalogProductUpdateRequestParam 701",
                                      "catalogProductUpdateRequestParam 702", "endSessionParam"}));
  EXPECT_EQ(Log(item).at(0), "C");
  const std::string variacao = Chamadas().at(2).body;
  EXPECT_THAT(variacao, HasSubstr("<price>55.00</price>"));
  EXPECT_THAT(variacao, HasSubstr("<qty>3.75</qty>"));
  EXPECT_THAT(variacao, HasSubstr("<sessionId>sess-9</sessionId>"));
  EXPECT_EQ(loja_->QvMagento().SessionId(), "");
}

TEST_F(LojaVirtualMagentoTest, ARefusedLoginHoldsTheItemsARefusedRowSpendsAnAttempt) {
  stub_.push(Fault("2", "Access denied."));
  const int a = queue("PR", "10", "10", 6);
  const int b = queue("PR", "20", "20", 6);
  runPass();
  EXPECT_EQ(Operacoes().size(), 1u);
  for (int item : {a, b}) {
    EXPECT_EQ(Fila(item), "X/0");
    EXPECT_EQ(Log(item).at(2), "*** Erro logando na API Magento: 2 - Access denied.");
  }
  EXPECT_EQ(host_->emails.size(), 1u);

  stub_.clear();
  stub_.push(Ok("login", "sess-2"));
  stub_.push(Ok("catalogProductUpdate"));
  stub_.push(Fault("101", "Product not exists."));
  stub_.push(Ok("catalogProductUpdate"));
  stub_.push(Ok("catalogProductUpdate"));
  stub_.push(Ok("endSession"));
  runPass();
  EXPECT_EQ(Fila(a), "X/1");
  EXPECT_EQ(Log(a).at(2), "*** 101 - Product not exists.");
  EXPECT_EQ(Log(b).at(0), "C");
  EXPECT_EQ(Operacoes().size(), 6u);
}

// With promotions shared, only a product whose promotion is on today gets a promotion price; the
// others send it empty, which removes the one the store holds (left out, or with empty days, it
// would go on applying).
TEST_F(LojaVirtualMagentoTest, APromotionPriceGoesOnlyWithAPromotionThatIsOn) {
  sql_->exec("UPDATE " + L +
             "est_Produtos_eCommerce SET Promocao_eCommerce = 1, Data_Prom_eCommerce_Inicio = '2024-03-01',"
             " Data_Prom_eCommerce_Fim = '2024-03-31' WHERE Id_Produto_eCommerce = 2");
  stub_.push(Ok("login", "sess-9"));
  for (int i = 0; i < 3; ++i) stub_.push(Ok("catalogProductUpdate"));
  stub_.push(Ok("endSession"));
  const int item = queue("PR", "10", "10", 6);
  runPass();
  ASSERT_EQ(Log(item).at(0), "C");
  const auto pedidos = Chamadas();
  ASSERT_EQ(pedidos.size(), 5u);
  // The parent (no promotion) and the variation whose promotion ended yesterday.
  for (int i : {1, 3}) {
    EXPECT_THAT(pedidos[i].body, HasSubstr("<special_price></special_price>")) << i;
    EXPECT_THAT(pedidos[i].body, HasSubstr("<price>55.00</price>")) << i;
  }
  EXPECT_THAT(pedidos[3].body, HasSubstr("<special_to_date>2024-03-04</special_to_date>"));
  EXPECT_THAT(pedidos[2].body, HasSubstr("<special_price>40.00</special_price>"));
  EXPECT_THAT(pedidos[2].body, HasSubstr("<special_from_date>2024-03-01</special_from_date>"));
  EXPECT_THAT(pedidos[2].body, HasSubstr("<special_to_date>2024-03-31</special_to_date>"));
  for (const auto& pedido : pedidos) {
    if (pedido.body.find("<stock_data>") == std::string::npos) continue;
    EXPECT_THAT(pedido.body,
                HasSubstr("<manage_stock>1</manage_stock>\r\n"
                          "               <use_config_manage_stock>0</use_config_manage_stock>"));
  }
}

// A row whose price, or whose promotion price while the promotion is on, computes to null is
// refused with the reason (it would go out as 0.00, or leave the store's old promotion price);
// the family's other rows go on, and the item spends an attempt.
TEST_F(LojaVirtualMagentoTest, ARowWithANullPriceIsRefusedTheOthersGoOn) {
  Usa_Loja_Com_Sessoes();
  sql_->exec("UPDATE " + L +
             "est_Produtos SET Preco_Venda = NULL WHERE Id_Produto = 11;"
             "UPDATE " +
             L +
             "est_Produtos SET Preco_Promocao = NULL WHERE Id_Produto = 12;"
             "UPDATE " +
             L +
             "est_Produtos_eCommerce SET Data_Prom_eCommerce_Fim = '2024-03-31'"
             " WHERE Id_Produto_eCommerce = 3");
  const int item = queue("PR", "10", "10", 6);
  runPass();
  EXPECT_EQ(magento_sessoes_.Atualizados(), (std::map<std::string, int>{{"700", 1}}));
  EXPECT_EQ(Fila(item), "X/1");
  EXPECT_EQ(Log(item).at(2),
            "*** -5 - Preço nulo: o produto 701 não foi enviado (a loja o venderia por 0.00)\r\n"
            "*** Preço de promoção nulo com a promoção ativa: o produto 702 não foi enviado à Loja Virtual");
}

// The store forgets a session idle past its time-out (an hour by default, the hourly road's own
// rhythm) or in the middle of a family: the client logs in again and every product reaches the
// store exactly once, on both roads.
TEST_F(LojaVirtualMagentoTest, ASessionThatExpiresMidwayLosesNothingOnEitherRoad) {
  Usa_Loja_Com_Sessoes();
  magento_sessoes_.Chamadas_Por_Sessao(2);
  const int item = queue("PR", "10", "10", 6);
  runPass();
  EXPECT_EQ(Log(item).at(0), "C");
  EXPECT_EQ(magento_sessoes_.Atualizados(), (std::map<std::string, int>{{"700", 1}, {"701", 1}, {"702", 1}}));
  EXPECT_EQ(magento_sessoes_.Logins(), 2);
  EXPECT_EQ(Operacoes(), (std::vector<std::string>{
                             "loginParam", "catalogProductUpdateRequestParam 700",
                             "catalogProductUpdateRequestParam 701", "catalogProductUpdateRequestParam 702",
                             "loginParam", "catalogProductUpdateRequestParam 702", "endSessionParam"}));

  // The hourly road, its session expiring after the first product; then, an hour idle later, at
  // the first call of the next run.
  sql_->exec("INSERT INTO " + L +
             "est_Movimentacoes (Id_Produto, Quantidade, Incluido_Em) VALUES"
             " (11, 1, '2024-03-05 09:00:00'), (20, 1, '2024-03-05 09:10:00')");
  magento_sessoes_.Chamadas_Por_Sessao(1);
  loja_->Atualiza_Saldos_Loja_Virtual();
  EXPECT_EQ(magento_sessoes_.Atualizados(),
            (std::map<std::string, int>{{"700", 1}, {"701", 2}, {"702", 1}, {"800", 1}}));
  EXPECT_EQ(gravacoes_, 1);
  const core::DateTime primeira = marca_;

  magento_sessoes_.Chamadas_Por_Sessao(100);
  magento_sessoes_.Expira_Sessoes();
  host_->clock.set(primeira.addSeconds(3600));
  sql_->exec("INSERT INTO " + L + "est_Movimentacoes (Id_Produto, Quantidade, Incluido_Em) VALUES (20, 1, " +
             DateTimeToSql(primeira.addSeconds(600)) + ")");
  const int faltas = magento_sessoes_.Faltas_De_Sessao();
  loja_->Atualiza_Saldos_Loja_Virtual();
  EXPECT_EQ(magento_sessoes_.Faltas_De_Sessao(), faltas + 1);
  EXPECT_EQ(magento_sessoes_.Atualizados(),
            (std::map<std::string, int>{{"700", 1}, {"701", 2}, {"702", 1}, {"800", 2}}));
  EXPECT_EQ(gravacoes_, 2);
  EXPECT_EQ(marca_, primeira.addSeconds(3600));
}

// A store that forgets even the new session is unavailable: the item is held without spending an
// attempt, the hourly run keeps its stored time, and once the store works again each product goes
// exactly once.
TEST_F(LojaVirtualMagentoTest, ASecondExpiryHoldsTheItemAndKeepsTheStoredTime) {
  Usa_Loja_Com_Sessoes();
  magento_sessoes_.Chamadas_Por_Sessao(0);
  sql_->exec("INSERT INTO " + L +
             "est_Movimentacoes (Id_Produto, Quantidade, Incluido_Em) VALUES"
             " (11, 1, '2024-03-05 09:00:00'), (20, 1, '2024-03-05 09:10:00')");
  const int a = queue("PR", "10", "10", 6);
  const int b = queue("PR", "20", "20", 6);
  runPass();
  for (int item : {a, b}) {
    EXPECT_EQ(Fila(item), "X/0");
    EXPECT_EQ(Log(item).at(2), "*** 5 - Session expired. Try to relogin.");
  }
  loja_->Atualiza_Saldos_Loja_Virtual();
  EXPECT_EQ(gravacoes_, 0);
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 0, 0, 0));
  EXPECT_TRUE(magento_sessoes_.Atualizados().empty());
  EXPECT_EQ(host_->emails.size(), 1u);

  magento_sessoes_.Chamadas_Por_Sessao(100);
  runPass();
  EXPECT_EQ(Log(a).at(0), "C");
  EXPECT_EQ(Log(b).at(0), "C");
  loja_->Atualiza_Saldos_Loja_Virtual();
  EXPECT_EQ(gravacoes_, 1);
  EXPECT_EQ(magento_sessoes_.Atualizados(),
            (std::map<std::string, int>{{"700", 1}, {"701", 2}, {"702", 1}, {"800", 2}}));
}

// Every kind of answer a store may give to a product update, on both roads of both stores, each
// answer as the store (or the web server or proxy in front of it) really sends it.
class LojaVirtualRespostasTest : public LojaVirtualMagentoTest {
 protected:
  void Usa_Magento(bool magento) {
    Tem_eCommerce = !magento;
    Tem_eCommerce_Magento = magento;
    sql_->exec("UPDATE " + L + "sis_Parametros SET WP_Url_API = '" + stub_.url() +
               (magento ? std::string("/api/v2_soap/index/") : std::string(kBase)) + "'");
  }
  // Whether the simple product (store id 800), queued or moved after the family, was sent.
  bool Pediu_Produto_800() {
    for (const auto& r : stub_.received())
      if (r.target.find("/products/800") != std::string::npos ||
          r.body.find("<productId>800</productId>") != std::string::npos)
        return true;
    return false;
  }
  static HttpStub::Answer Pagina(int status, const char* titulo,
                                 std::vector<std::pair<std::string, std::string>> cabecalhos = {}) {
    return {status,
            std::string("<html><head><title>") + titulo + "</title></head><body><h1>" + titulo +
                "</h1></body></html>",
            "text/html", std::move(cabecalhos)};
  }
  static HttpStub::Answer Json(int status, const char* codigo, const char* mensagem) {
    return {status,
            std::string(R"({"code":")") + codigo + R"(","message":")" + mensagem + R"(","data":{"status":)" +
                std::to_string(status) + "}}",
            "application/json; charset=UTF-8",
            {}};
  }
};

TEST_F(LojaVirtualRespostasTest, TheStoreRefusingAProductSpendsAnAttemptTheStoreDownHoldsEverything) {
  struct Caso {
    const char* nome;
    HttpStub::Answer woo, magento;
    bool indisponivel;
    bool sem_conexao = false;
  };
  HttpStub::Answer lenta{200, "{}", "application/json", {}};
  lenta.stallMs = 1500;
  HttpStub::Answer lenta_soap = Ok("catalogProductUpdate");
  lenta_soap.stallMs = 1500;
  const std::vector<std::pair<std::string, std::string>> depois = {{"Retry-After", "120"}};
  const Caso casos[] = {
      {"transport failure", {}, {}, true, true},
      {"401", Json(401, "woocommerce_rest_authentication_error", "Consumer key is invalid."),
       Pagina(401, "401 Authorization Required", {{"WWW-Authenticate", "Basic realm=\"Magento\""}}), true},
      {"403", Json(403, "woocommerce_rest_cannot_edit", "Sorry, you are not allowed to edit this resource."),
       Pagina(403, "403 Forbidden"), true},
      {"404", Json(404, "woocommerce_rest_product_invalid_id", "Invalid ID."), Pagina(404, "404 Not Found"),
       false},
      {"408", Pagina(408, "408 Request Timeout"), Pagina(408, "408 Request Timeout"), true},
      {"422", Json(422, "woocommerce_rest_invalid_product", "Invalid product data."),
       Pagina(422, "422 Unprocessable Entity"), false},
      {"429", Pagina(429, "429 Too Many Requests", depois), Pagina(429, "429 Too Many Requests", depois),
       true},
      {"500", Json(500, "internal_server_error", "<p>There has been a critical error on this website.</p>"),
       Pagina(500, "There has been an error processing your request"), true},
      {"502", Pagina(502, "502 Bad Gateway"), Pagina(502, "502 Bad Gateway"), true},
      {"503", Pagina(503, "503 Service Unavailable", depois),
       Pagina(503, "Service Temporarily Unavailable", depois), true},
      {"time-out", lenta, lenta_soap, true},
  };
  sql_->exec("INSERT INTO " + L +
             "est_Movimentacoes (Id_Produto, Quantidade, Incluido_Em) VALUES"
             " (11, 1, '2024-03-05 09:00:00'), (20, 1, '2024-03-05 09:10:00')");
  for (const bool magento : {false, true}) {
    for (const Caso& k : casos) {
      const std::string onde = std::string(magento ? "Magento " : "WooCommerce ") + k.nome;
      Cria_Loja(1000);
      stub_.clear();
      Usa_Magento(magento);
      if (k.sem_conexao) Loja_Fora_Do_Ar();
      stub_.answer(magento ? k.magento : k.woo);

      // The queue road: the family, then the simple product.
      if (magento) stub_.push(Ok("login", "sess-1"));
      const int a = queue("PR", "10", "10", 6);
      const int b = queue("PR", "20", "20", 6);
      runPass();
      const std::string esperado = k.indisponivel ? "X/0" : "X/1";
      EXPECT_EQ(Fila(a), esperado) << onde;
      EXPECT_EQ(Fila(b), esperado) << onde;
      EXPECT_EQ(Log(a).at(0), "X") << onde;
      // A store that is down is not asked again in the same pass.
      EXPECT_EQ(Pediu_Produto_800(), !k.indisponivel) << onde;
      sql_->exec("DELETE FROM " + L + "sis_Fila_Replicacao");

      // The hourly road: the two moved products.
      stub_.clear();
      if (magento) stub_.push(Ok("login", "sess-2"));
      marca_ = core::DateTime::fromDateTime(2024, 3, 5, 0, 0, 0);
      gravacoes_ = 0;
      loja_->Atualiza_Saldos_Loja_Virtual();
      EXPECT_EQ(gravacoes_, k.indisponivel ? 0 : 1) << onde;
      EXPECT_EQ(Pediu_Produto_800(), !k.indisponivel) << onde;
    }
  }
}

// A store down for several minutes, then back: nothing is given up, everything arrives once, and
// the administrator gets one e-mail when it goes and one when it is back (through the SMTP sink).
TEST_F(LojaVirtualTest, AnOutageOfMinutesLosesNothingAndIsMailedOnceEachWay) {
  const std::string marca_email = testsupport::uniqueToken();
  TEmail_Opcoes opcoes;
  opcoes.Arquivo_CA = testsupport::smtpSinks().caFile;
  opcoes.Tempo_Conexao_ms = 5000;
  opcoes.Tempo_Total_ms = 10000;
  TEmail_Notificacao correio([](const std::string&) {}, host_->clock, marca_email, opcoes);
  TConfiguracao::TEmail config;
  config.Ativar_Email = true;
  config.Emails = {"admin@loja.test"};
  config.SMTP = testsupport::smtpSinks().host;
  config.Porta_SMTP = testsupport::smtpSinks().implicitPort;
  config.Conta_SMTP = testsupport::smtpSinks().user;
  config.Senha_SMTP = testsupport::smtpSinks().password;
  config.SSL = true;
  host_->sendMail = [&](const std::string&, const std::string& assunto, const std::string& texto) {
    return correio.Envia_Email_Notificacao(config, {}, assunto, texto);
  };

  sql_->exec("INSERT INTO " + L +
             "est_Movimentacoes (Id_Produto, Quantidade, Incluido_Em) VALUES"
             " (11, 1, '2024-03-05 09:00:00'), (20, 1, '2024-03-05 09:10:00')");
  stub_.answer({503, "<html><body>Service Unavailable</body></html>", "text/html", {{"Retry-After", "60"}}});
  const int a = queue("PR", "10", "10", 6);
  const int b = queue("PR", "20", "20", 6);
  // Five minutes of passes every 10 s, and the hourly run in the middle of them.
  for (int passe = 0; passe < 30; ++passe) {
    runPass();
    if (passe == 15) loja_->Atualiza_Saldos_Loja_Virtual();
  }
  EXPECT_EQ(Fila(a), "X/0");
  EXPECT_EQ(Fila(b), "X/0");
  EXPECT_EQ(gravacoes_, 0);
  EXPECT_EQ(std::count_if(host_->lines.begin(), host_->lines.end(),
                          [](const std::string& l) { return l.rfind("*** Erro no Sincronismo - ", 0) == 0; }),
            30);

  stub_.answer(200, "{}");
  stub_.clear();
  runPass();
  EXPECT_EQ(Log(a).at(0), "C");
  EXPECT_EQ(Log(b).at(0), "C");
  EXPECT_EQ(Alvos(), (std::vector<std::string>{Alvo("/products/700"), Alvo("/products/700/variations/701"),
                                               Alvo("/products/700/variations/702"), Alvo("/products/800")}));
  stub_.clear();
  loja_->Atualiza_Saldos_Loja_Virtual();
  EXPECT_EQ(Alvos(), (std::vector<std::string>{Alvo("/products/700/variations/701"), Alvo("/products/800")}));
  EXPECT_EQ(gravacoes_, 1);
  // Nothing is sent twice: the queue is empty and nothing moved since.
  stub_.clear();
  runPass();
  loja_->Atualiza_Saldos_Loja_Virtual();
  EXPECT_TRUE(stub_.received().empty());
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L + "sis_Log_Replicacao WHERE Situacao = 'E'"), 0);

  auto emails = testsupport::mailsWith(marca_email);
  ASSERT_EQ(emails.size(), 2u);
  std::sort(emails.begin(), emails.end(), [](const auto& x, const auto& y) {
    return x.value("body", "").find("novamente") == std::string::npos &&
           y.value("body", "").find("novamente") != std::string::npos;
  });
  EXPECT_THAT(emails[0].value("subject", ""), HasSubstr("Erro ocorrido no Tessovarin."));
  EXPECT_THAT(emails[0].value("body", ""), HasSubstr("Loja Virtual indisponível: *** 503 - "));
  EXPECT_THAT(emails[1].value("subject", ""), HasSubstr("Loja Virtual disponível novamente"));
  EXPECT_THAT(emails[1].value("body", ""), HasSubstr("indisponível desde 05/03 10:00"));
}

// The hourly timer on the program's clock, and the stock watermark.
class SaldoLojaVirtualTest : public LojaVirtualTest {
 protected:
  void SetUp() override {
    LojaVirtualTest::SetUp();
    timer_ = loop_.createTimer();
    timer_->setInterval(10000);
    timer_->setEnabled(true);
  }
  void Tick(int hora, int minuto) {
    host_->clock.set(core::DateTime::fromDateTime(2024, 3, 5, hora, minuto, 0));
    loja_->ttAtualiza_Saldo_Loja_VirtualTimer(*timer_);
  }
  void Movimento(int produto, const char* quando) {
    sql_->exec("INSERT INTO " + L + "est_Movimentacoes (Id_Produto, Quantidade, Incluido_Em) VALUES (" +
               std::to_string(produto) + ", 1, '" + quando + "')");
  }

  loop::ManualLoop loop_;
  std::unique_ptr<loop::Timer> timer_;
};

TEST_F(SaldoLojaVirtualTest, RunsFromEightToSevenFiftyNineAndSendsTheMovedProducts) {
  Movimento(11, "2024-03-05 07:00:00");
  Movimento(20, "2024-03-05 07:30:00");
  Movimento(13, "2024-03-05 07:40:00");  // sold by the kilogram, offered by the unit: never sent
  Movimento(11, "2024-03-04 23:00:00");  // before the watermark

  Tick(7, 59);
  EXPECT_TRUE(stub_.received().empty());
  EXPECT_EQ(gravacoes_, 0);
  EXPECT_EQ(timer_->interval(), 3600000);
  EXPECT_TRUE(timer_->enabled());

  Tick(8, 0);
  EXPECT_EQ(Alvos(), (std::vector<std::string>{Alvo("/products/700/variations/701"), Alvo("/products/800")}));
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 8, 0, 0));
  EXPECT_FALSE(host_->agenda.Atualizando_Saldo_Loja_Virtual());
  EXPECT_EQ(timer_->interval(), 3600000);

  // Nothing moved since: nothing sent, nothing logged, the watermark moves on.
  host_->lines.clear();
  Tick(19, 59);
  EXPECT_EQ(stub_.received().size(), 2u);
  EXPECT_TRUE(host_->lines.empty());
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 19, 59, 0));

  Movimento(20, "2024-03-05 19:59:30");
  Tick(20, 0);
  EXPECT_EQ(stub_.received().size(), 2u);
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 19, 59, 0));
}

TEST_F(SaldoLojaVirtualTest, ATickDuringAnotherJobComesBackAfterAMinute) {
  host_->agenda.Marca_Inicio(TTarefa::Sincronizando_Lojas);
  Tick(10, 0);
  EXPECT_EQ(timer_->interval(), 60000);
  EXPECT_TRUE(timer_->enabled());
  host_->agenda.Marca_Fim(TTarefa::Sincronizando_Lojas);
  Tick(10, 1);
  EXPECT_EQ(timer_->interval(), 3600000);
}

TEST_F(SaldoLojaVirtualTest, AFailedRunKeepsTheWatermarkARefusedRowDoesNot) {
  Movimento(11, "2024-03-05 09:00:00");
  Movimento(20, "2024-03-05 09:10:00");
  Loja_Fora_Do_Ar();
  Tick(10, 0);
  EXPECT_EQ(gravacoes_, 0);
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 0, 0, 0));

  sql_->exec("UPDATE " + L + "sis_Parametros SET WP_Url_API = '" + stub_.url() + kBase + "'");
  stub_.push({400, R"({"message":"Recusado"})", "application/json", {}});
  stub_.push({200, "{}", "application/json", {}});
  Tick(11, 0);
  EXPECT_EQ(stub_.received().size(), 2u);
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 11, 0, 0));
  EXPECT_THAT(host_->lines, ::testing::Contains("*** 400 - Recusado"));
}

// The whole hourly road at a store without pretty permalinks, in the ERP's zone three hours behind
// UTC: the parent of a variable product keeps its type (and so its variations), the variation's
// promotion sells the whole of its last day, and the store's other type is only reported.
TEST_F(SaldoLojaVirtualTest, TheHourlyRoadEndsAsTheErpMeans) {
  testsupport::FusoHorario fuso("<-03>3");
  sql_->exec("UPDATE " + L + "sis_Parametros SET WP_Url_API = '" + stub_.url() + "/?rest_route=/wc/v3'");
  sql_->exec("UPDATE " + L +
             "est_Produtos_eCommerce SET Promocao_eCommerce = 1, Data_Prom_eCommerce_Inicio = '2024-03-01',"
             " Data_Prom_eCommerce_Fim = '2024-03-05' WHERE Id_Produto_eCommerce = 3");
  Movimento(10, "2024-03-05 09:00:00");
  Movimento(12, "2024-03-05 09:30:00");
  stub_.push({200, R"({"id":700,"type":"simple"})", "application/json", {}});
  stub_.push({200, R"({"id":702,"type":"variation","stock_quantity":-2})", "application/json", {}});
  Tick(10, 0);

  EXPECT_EQ(Alvos(),
            (std::vector<std::string>{"PUT /?rest_route=%2Fwc%2Fv3%2Fproducts%2F700",
                                      "PUT /?rest_route=%2Fwc%2Fv3%2Fproducts%2F700%2Fvariations%2F702"}));
  const auto pedidos = stub_.received();
  for (const auto& r : pedidos) EXPECT_THAT(r.body, Not(HasSubstr("\"type\"")));
  EXPECT_EQ(pedidos[1].body.substr(0, pedidos[1].body.find(",\"manage_stock\"")),
            R"({"regular_price":"55.00","sale_price":"40.00","date_on_sale_from":"2024-03-01T00:00:00",)"
            R"("date_on_sale_from_gmt":"2024-03-01T03:00:00","date_on_sale_to":"2024-03-05T23:59:59",)"
            R"("date_on_sale_to_gmt":"2024-03-06T02:59:59")");
  EXPECT_THAT(
      host_->lines,
      ::testing::Contains("*** Aviso: Produto 10 (id 700 na Loja Virtual) é do tipo \"simple\" na Loja "
                          "Virtual e \"variable\" no "
                          "ERP: o tipo não é alterado pela atualização; ajuste-o na loja ou no cadastro."));
  EXPECT_EQ(sql_->value("SELECT Promocao_eCommerce FROM " + L +
                        "est_Produtos_eCommerce WHERE Id_Produto_eCommerce = 3"),
            "1");
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 10, 0, 0));
  EXPECT_TRUE(host_->errorLines.empty());
}

}  // namespace
