// The virtual-store synchronisation end to end on the private MariaDB with a WooCommerce stub:
// queue items replicated by the running pass, the requests in order, the queue and log rows and
// the online-store rows after, a store that refuses a row or cannot be reached, and the hourly
// update on the program's clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "app/Main_Loja_Virtual.h"
#include "platform/loop/ManualLoop.h"
#include "support/HttpStub.h"
#include "support/ReplicacaoFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::HttpStub;

namespace {

// The stub's URL plus kBase is the API address stored in sis_Parametros. The keys 'ck' and 'cs'
// stored there come back as this query string on every expected PUT target.
const char* const kBase = "/wp-json/wc/v3";
const char* const kChaves = "?consumer_key=ck&consumer_secret=cs";

// Each test queues items for target 6 and runs the replication pass against a local HTTP stub. It
// then compares the requests, the queue and log rows, and the online-store rows.
class LojaVirtualTest : public testsupport::ReplicacaoFixture {
 protected:
  void SetUp() override {
    ReplicacaoFixture::SetUp();
    // These globals choose which online-store route is used; the SOAP subclass swaps them.
    Tem_eCommerce = true;
    Tem_eCommerce_Magento = false;
    Loja_Virtual_Configurada = false;
    // The first callback returns the stock watermark. The second stores a new one and counts each
    // store in gravacoes_, so a test sees whether a run committed its watermark.
    TLoja_Virtual_Ajustes ajustes{[this] { return marca_; },
                                  [this](const core::DateTime& inicio) {
                                    marca_ = inicio;
                                    ++gravacoes_;
                                  },
                                  {},
                                  {}};
    // A 5 s connection limit and a 10 s request limit bound how long an unreachable store can hold
    // a pass.
    ajustes.Rede_Woo.Timeout_Conexao_Ms = 5000;
    ajustes.Rede_Woo.Timeout_Ms = 10000;
    loja_ = std::make_unique<TLoja_Virtual>(*host_, std::move(ajustes));
    // Hooking the store into replication lets queued online-store items go through loja_.
    replicacao_->Define_Loja_Virtual(loja_.get());
    // L qualifies each table with the local database name in backticks.
    L = "`" + local_ + "`.";
    // The seed holds family 10 and product 20. Variation 11 has stock 7.5 offered at 50%,
    // variation 12 has stock -2 and a promotion that ended 2024-03-04, and product 13 is sold by
    // KG but offered by UN. Product 20 has no store id on its row.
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
    // Target 6 shares products and promotions and has the online store on.
    addTargetRow(
        6, {"nenhum", "nenhum", "nenhum"},
        "Replicacao_Ativa = 1, Compartilhar_Produtos = 1, Compartilhar_Promocoes = 1, Loja_Virtual = 1");
  }
  // The store is unhooked before it is destroyed, so replication keeps no pointer to a freed
  // object.
  void TearDown() override {
    replicacao_->Define_Loja_Virtual(nullptr);
    loja_.reset();
    Tem_eCommerce = false;
    ReplicacaoFixture::TearDown();
  }

  // Method and target of each request the stub received, in arrival order.
  std::vector<std::string> Alvos() {
    std::vector<std::string> alvos;
    for (const auto& r : stub_.received()) alvos.push_back(r.method + " " + r.target);
    return alvos;
  }
  static std::string Alvo(const std::string& recurso) {
    return std::string("PUT ") + kBase + recurso + kChaves;
  }
  // Situacao, Tentativas and MsgErro of one log row; .at(0) throws when the row is missing.
  std::vector<std::string> Log(int id) {
    return sql_
        ->rows("SELECT Situacao, Tentativas, MsgErro FROM " + L +
               "sis_Log_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(id))
        .at(0);
  }
  // Gives a string like "X/1": the item is held, with one attempt spent.
  std::string Fila(int id) {
    return sql_->value("SELECT CONCAT(Situacao, '/', Tentativas) FROM " + L +
                       "sis_Fila_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(id));
  }
  // Points the API at a closed local port, so every connection fails.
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
  // The parent goes first, then variations 701 and 702. Variation 703 (product 13, by KG offered
  // by UN) is never sent.
  EXPECT_EQ(Alvos(), (std::vector<std::string>{Alvo("/products/700"), Alvo("/products/700/variations/701"),
                                               Alvo("/products/700/variations/702")}));
  EXPECT_EQ(Log(item).at(0), "C");
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L + "sis_Fila_Replicacao"), 0);

  const auto pedidos = stub_.received();
  // The variation with 7.5 in stock offers half of it; its promotion ended yesterday.
  EXPECT_EQ(
      pedidos[1].body,
      R"({"status":"publish","regular_price":"55.00","sale_price":"55.00","date_on_sale_from":"",)"
      R"("date_on_sale_to":"","manage_stock":"true","stock_quantity":"3","stock_status":"instock",)"
      R"("backorders":"no","type":"variable","virtual":"false","downloadable":"false","featured":"false"})");
  // Stock -2 at 100% stays -2 and is reported out of stock. The ended promotion sends empty dates.
  EXPECT_THAT(pedidos[2].body, HasSubstr(R"("stock_quantity":"-2","stock_status":"outofstock")"));
  EXPECT_THAT(pedidos[2].body, HasSubstr(R"("date_on_sale_from":"")"));

  // The rows are brought in line: price 55 on rows 1–3, stock 3.75 on row 2, and -2 on row 3,
  // whose promotion flag drops to 0 because it ended. Row 4 keeps a NULL price.
  EXPECT_EQ(sql_->rows("SELECT Id_Produto_eCommerce, Preco_eCommerce, Perc_Preco_eCommerce, Saldo_eCommerce,"
                       " Perc_Saldo_eCommerce, Promocao_eCommerce FROM " +
                       L + "est_Produtos_eCommerce WHERE Id_Produto_Pai = 10 ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"1", "55.0000", "10.0000", "NULL", "100.0000", "0"},
                                                   {"2", "55.0000", "10.0000", "3.7500", "50.0000", "0"},
                                                   {"3", "55.0000", "10.0000", "-2.0000", "100.0000", "0"},
                                                   {"4", "NULL", "0.0000", "NULL", "100.0000", "0"}}));
}

TEST_F(LojaVirtualTest, TitleAndSkuOfAVariation) {
  // The SKU is the base, "_", and the attribute with each non-alphanumeric turned into "_": "2.5 x
  // 1,0 m" gives "2_5_x_1_0_m". With the second flag true or the third false, the result is the
  // base alone.
  EXPECT_EQ(Monta_SKU("123", false, true, "2.5 x 1,0 m"), "123_2_5_x_1_0_m");
  EXPECT_EQ(Monta_SKU("123", true, true, "2.5 x 1,0 m"), "123");
  EXPECT_EQ(Monta_SKU("123", false, false, "2.5 x 1,0 m"), "123");
  // The title is recased to "Camiseta Basica", then " - " and the attribute follow. The flags drop
  // the attribute or keep the stored casing.
  EXPECT_EQ(Monta_Titulo_Variacao("CAMISETA BASICA", "azul", false, true, true), "Camiseta Basica - azul");
  EXPECT_EQ(Monta_Titulo_Variacao("CAMISETA BASICA", "azul", true, true, true), "Camiseta Basica");
  EXPECT_EQ(Monta_Titulo_Variacao("CAMISETA BASICA", "azul", false, false, false), "CAMISETA BASICA");
}

TEST_F(LojaVirtualTest, ASimpleProductTakesItsStoreIdAndPromotionsFollowTheTarget) {
  // With the target's promotions off, the body carries no date_on_sale fields.
  sql_->exec("UPDATE " + L + "sis_Bancos_Dados SET Compartilhar_Promocoes = 0");
  const int item = queue("PR", "20", "20", 6);
  runPass();
  EXPECT_EQ(Alvos(), (std::vector<std::string>{Alvo("/products/800")}));
  EXPECT_EQ(Log(item).at(0), "C");
  // Row 5 had a NULL Id_WP and takes 800 from its product.
  EXPECT_EQ(sql_->value("SELECT Id_WP FROM " + L + "est_Produtos_eCommerce WHERE Id_Produto_eCommerce = 5"),
            "800");
  const std::string corpo = stub_.received().at(0).body;
  EXPECT_THAT(corpo, HasSubstr(R"("regular_price":"12.00","sale_price":"12.00","manage_stock")"));
  EXPECT_THAT(corpo, Not(HasSubstr("date_on_sale")));
}

TEST_F(LojaVirtualTest, ARowTheStoreRefusesHoldsTheItemAndSpendsAnAttempt) {
  // Answers in order: parent 700 accepted, variation 701 refused with 400, variation 702 accepted.
  stub_.push({200, "{}", "application/json", {}});
  stub_.push(
      {400, R"({"code":"woocommerce_rest_invalid","message":"Variação inválida."})", "application/json", {}});
  stub_.push({200, "{}", "application/json", {}});
  const int item = queue("PR", "10", "10", 6);
  runPass();
  // All three requests go out; a refused row does not stop the rest of the family.
  EXPECT_EQ(stub_.received().size(), 3u);
  const auto log = Log(item);
  EXPECT_EQ(log.at(0), "X");
  // MsgErro is "*** ", the HTTP status, " - " and the store's message.
  EXPECT_EQ(log.at(2), "*** 400 - Variação inválida.");
  EXPECT_EQ(Fila(item), "X/1");
  EXPECT_EQ(host_->errorLines.size(), 1u);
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
    // A connection failure is reported as status -1, and no attempt is spent.
    EXPECT_THAT(Log(item).at(2), HasSubstr("*** -1 - "));
  }
  // One error line and one e-mail per pass, not one per item.
  EXPECT_EQ(host_->errorLines.size(), 2u);
  EXPECT_EQ(host_->emails.size(), 2u);

  // Back up: the items go out.
  sql_->exec("UPDATE " + L + "sis_Parametros SET WP_Url_API = '" + stub_.url() + kBase + "'");
  runPass();
  EXPECT_EQ(Log(a).at(0), "C");
  EXPECT_EQ(Log(b).at(0), "C");
}

TEST_F(LojaVirtualTest, ARefusedConfigurationHoldsTheItemWithTheReason) {
  // An empty FTP folder is refused while the store is configured, before any request, and no
  // attempt is spent.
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
  // A uid of "10 OR 1=1" is not a whole number; the item goes to "E" with no request sent.
  const int item = queue("PR", "10", "10 OR 1=1", 6);
  runPass();
  EXPECT_TRUE(stub_.received().empty());
  const auto log = Log(item);
  EXPECT_EQ(log.at(0), "E");
  EXPECT_THAT(log.at(2), HasSubstr("Erro sincronizando Loja Virtual, Produto: 10 - "));
}

// The same road to a Magento store: one login per pass, one update per row, the session ended
// with the pass.
class LojaVirtualMagentoTest : public LojaVirtualTest {
 protected:
  // Switches the route to the SOAP store and stores the credentials 'loja' and 'chave'.
  void SetUp() override {
    LojaVirtualTest::SetUp();
    Tem_eCommerce = false;
    Tem_eCommerce_Magento = true;
    sql_->exec("UPDATE " + L + "sis_Parametros SET WP_Url_API = '" + stub_.url() +
               "/api/v2_soap/index/', WP_Consumer_Key = 'loja', WP_Consumer_Secret = 'chave'");
  }
  void TearDown() override {
    Tem_eCommerce_Magento = false;
    LojaVirtualTest::TearDown();
  }
  // Wraps a body in the SOAP envelope the stub sends back.
  static std::string Soap(const std::string& conteudo) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"urn:Magento\">"
           "<SOAP-ENV:Body>" +
           conteudo + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  }
  // A successful answer: <ns1:opResponseParam><result>value</result>, with "true" as the default
  // value.
  static HttpStub::Answer Ok(const char* operacao, const std::string& resultado = "true") {
    return {200,
            Soap(std::string("<ns1:") + operacao + "ResponseParam><result>" + resultado +
                 "</result></ns1:" + operacao + "ResponseParam>"),
            "text/xml; charset=utf-8",
            {}};
  }
  // A fault answer with HTTP 500, carrying a faultcode and a faultstring.
  static HttpStub::Answer Fault(const char* codigo, const char* texto) {
    return {500,
            Soap(std::string("<SOAP-ENV:Fault><faultcode>") + codigo + "</faultcode><faultstring>" + texto +
                 "</faultstring></SOAP-ENV:Fault>"),
            "text/xml; charset=utf-8",
            {}};
  }
  // The SOAP operation and product of each request.
  std::vector<std::string> Operacoes() {
    // Worked example: "<urn:loginParam>" gives "loginParam". An update gives
    // "catalogProductUpdateRequestParam 701", with the text of <productId> appended.
    std::vector<std::string> ops;
    for (const auto& r : stub_.received()) {
      const auto a = r.body.find("<urn:");
      const auto b = r.body.find_first_of(">", a);
      std::string op = r.body.substr(a + 5, b - a - 5);
      const auto p = r.body.find("<productId>");
      if (p != std::string::npos) op += " " + r.body.substr(p + 11, r.body.find('<', p + 11) - p - 11);
      ops.push_back(op);
    }
    return ops;
  }
};

TEST_F(LojaVirtualMagentoTest, AFamilyIsSentInOneSession) {
  // The session returned at login, "sess-9", must ride on every update.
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
  const std::string variacao = stub_.received().at(2).body;
  // The price carries a trailing space, and the quantity goes unrounded as 3.75, unlike "3" on the
  // REST route.
  EXPECT_THAT(variacao, HasSubstr("<price>55.00 </price>"));
  EXPECT_THAT(variacao, HasSubstr("<qty>3.75</qty>"));
  EXPECT_THAT(variacao, HasSubstr("<sessionId>sess-9</sessionId>"));
  // The session id is empty once endSession has run.
  EXPECT_EQ(loja_->QvMagento().SessionId(), "");
}

TEST_F(LojaVirtualMagentoTest, ARefusedLoginHoldsTheItemsARefusedRowSpendsAnAttempt) {
  // A refused login stops the pass after one request. Both items are held without spending an
  // attempt, and one e-mail is sent.
  stub_.push(Fault("2", "Access denied."));
  const int a = queue("PR", "10", "10", 6);
  const int b = queue("PR", "20", "20", 6);
  runPass();
  EXPECT_EQ(stub_.received().size(), 1u);
  for (int item : {a, b}) {
    EXPECT_EQ(Fila(item), "X/0");
    EXPECT_EQ(Log(item).at(2), "*** Erro logando na API Magento: 2 - Access denied.");
  }
  EXPECT_EQ(host_->emails.size(), 1u);

  stub_.clear();
  stub_.push(Ok("login", "sess-2"));
  stub_.push(Ok("catalogProductUpdate"));
  // In the second pass 700 is accepted, 701 is refused, and 702 and 800 are accepted. So item a
  // spends one attempt and item b completes: six requests in all.
  stub_.push(Fault("101", "Product not exists."));
  stub_.push(Ok("catalogProductUpdate"));
  stub_.push(Ok("catalogProductUpdate"));
  stub_.push(Ok("endSession"));
  runPass();
  EXPECT_EQ(Fila(a), "X/1");
  EXPECT_EQ(Log(a).at(2), "*** 101 - Product not exists.");
  EXPECT_EQ(Log(b).at(0), "C");
  EXPECT_EQ(stub_.received().size(), 6u);
}

// The hourly timer on the program's clock, and the stock watermark.
class SaldoLojaVirtualTest : public LojaVirtualTest {
 protected:
  void SetUp() override {
    LojaVirtualTest::SetUp();
    // The timer starts at 10 s; the tests check the intervals the handler sets.
    timer_ = loop_.createTimer();
    timer_->setInterval(10000);
    timer_->setEnabled(true);
  }
  // Sets the host clock to 2024-03-05 at the given time and calls the timer handler directly.
  void Tick(int hora, int minuto) {
    host_->clock.set(core::DateTime::fromDateTime(2024, 3, 5, hora, minuto, 0));
    loja_->ttAtualiza_Saldo_Loja_VirtualTimer(*timer_);
  }
  // Records a one-unit stock movement of the product at the given moment.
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
  // At 7:59 nothing runs, and the interval becomes one hour (3600000 ms).
  EXPECT_EQ(timer_->interval(), 3600000);
  EXPECT_TRUE(timer_->enabled());

  Tick(8, 0);
  // At 8:00 products 11 (variation 701) and 20 (800) are sent. Product 13 and the movement before
  // the watermark are not, and the watermark moves to 8:00.
  EXPECT_EQ(Alvos(), (std::vector<std::string>{Alvo("/products/700/variations/701"), Alvo("/products/800")}));
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 8, 0, 0));
  EXPECT_FALSE(host_->flags.Atualizando_Saldo_Loja_Virtual);
  EXPECT_EQ(timer_->interval(), 3600000);

  // Nothing moved since: nothing sent, nothing logged, the watermark moves on.
  host_->lines.clear();
  Tick(19, 59);
  EXPECT_EQ(stub_.received().size(), 2u);
  EXPECT_TRUE(host_->lines.empty());
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 19, 59, 0));

  Movimento(20, "2024-03-05 19:59:30");
  // The tick at 20:00 sends nothing, although a movement at 19:59:30 exists, and the watermark
  // stays at 19:59.
  Tick(20, 0);
  EXPECT_EQ(stub_.received().size(), 2u);
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 19, 59, 0));
}

TEST_F(SaldoLojaVirtualTest, ATickDuringAnotherJobComesBackAfterAMinute) {
  // While another job runs, the tick retries in one minute (60000 ms), then goes back to hourly.
  host_->flags.Sincronizando_Lojas = true;
  Tick(10, 0);
  EXPECT_EQ(timer_->interval(), 60000);
  EXPECT_TRUE(timer_->enabled());
  host_->flags.Sincronizando_Lojas = false;
  Tick(10, 1);
  EXPECT_EQ(timer_->interval(), 3600000);
}

TEST_F(SaldoLojaVirtualTest, AFailedRunKeepsTheWatermarkARefusedRowDoesNot) {
  Movimento(11, "2024-03-05 09:00:00");
  Movimento(20, "2024-03-05 09:10:00");
  Loja_Fora_Do_Ar();
  // An unreachable store stores no watermark.
  Tick(10, 0);
  EXPECT_EQ(gravacoes_, 0);
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 0, 0, 0));

  sql_->exec("UPDATE " + L + "sis_Parametros SET WP_Url_API = '" + stub_.url() + kBase + "'");
  // 700/701 is refused and 800 accepted; the refusal is logged, yet the watermark still moves to
  // 11:00.
  stub_.push({400, R"({"message":"Recusado"})", "application/json", {}});
  stub_.push({200, "{}", "application/json", {}});
  Tick(11, 0);
  EXPECT_EQ(stub_.received().size(), 2u);
  EXPECT_EQ(marca_, core::DateTime::fromDateTime(2024, 3, 5, 11, 0, 0));
  EXPECT_THAT(host_->lines, ::testing::Contains("*** 400 - Recusado"));
}

}  // namespace
