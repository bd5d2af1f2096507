// The WooCommerce client against an in-process stub of the store's REST API: the configuration
// checks, the requests byte for byte (targets with the key pair, headers, product documents), the
// status rule and the answers that fail, and the image upload on the FTP server of ./test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ecommerce/QvWooCommerce_Autenticacao.h"
#include "ecommerce/QvWooCommerce_Module.h"
#include "platform/db/MemTable.h"
#include "platform/loop/ManualLoop.h"
#include "support/FtpServer.h"
#include "support/FusoHorario.h"
#include "support/HttpStub.h"
#include "support/PicoMemoria.h"
#include "support/WooOAuth.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Route prefix used on both sides of the comparison: Configura appends it to the stub's URL, and
// Alvo puts it before every expected target, so a change here moves both together. The rest_route
// test builds its address without it.
const char* const kBase = "/wp-json/wc/v3";

// The columns the document reads, typed as the main window's product query gives them.
void Declara_Produtos(db::MemTable& t) {
  // One column description for MemTable::addField. A tamanho is given only for the string columns
  // and is 0 for every other type.
  struct Coluna {
    const char* nome;
    db::FieldType tipo;
    int tamanho;
  };
  // Each name must match one that Acrescenta writes through fieldByName. The loop adds every field
  // before open() is called.
  const Coluna colunas[] = {
      {"Id_Produto_Pai", db::ftInteger, 0},
      {"Id_Produto", db::ftInteger, 0},
      {"Id_WP", db::ftLargeint, 0},
      {"Eh_Pai", db::ftBoolean, 0},
      {"Tipo", db::ftString, 2},
      {"Descricao_Curta", db::ftMemo, 0},
      {"Descricao_Longa", db::ftMemo, 0},
      {"Preco_Calculado", db::ftFloat, 0},
      {"Promocao_eCommerce", db::ftBoolean, 0},
      {"Preco_Promocao_Calculado", db::ftFloat, 0},
      {"Data_Prom_eCommerce_Inicio", db::ftDateTime, 0},
      {"Data_Prom_eCommerce_Fim", db::ftDateTime, 0},
      {"Saldo_Calculado", db::ftFloat, 0},
      {"Aceita_Encomendas", db::ftBoolean, 0},
      {"Peso_Bruto", db::ftFloat, 0},
      {"Eh_Destaque", db::ftBoolean, 0},
      {"Visibilidade", db::ftString, 1},
      {"Profundidade", db::ftFloat, 0},
      {"Largura", db::ftFloat, 0},
      {"Altura", db::ftFloat, 0},
      {"Nome_Atributo_Loja_Virtual", db::ftString, 60},
      {"Conteudo_Atributo", db::ftString, 100},
  };
  for (const Coluna& c : colunas) t.addField(c.nome, c.tipo, c.tamanho);
  t.open();
}

// Values for one product row. The defaults describe a simple parent (kind "SI") with id 10, price
// 10, promotion price 8.5 and stock 3. Tests override fields with designated initialisers, which
// must follow the declaration order below, so {.peso, .visibilidade, .largura} compiles but a
// reordered list would not.
struct Linha {
  // Id 10 equals the Id_Produto_Pai that Acrescenta always writes, so the default row is its own
  // parent, and the refusal texts name it as "Produto 10".
  int id = 10;
  bool pai = true;
  const char* tipo = "SI";
  double preco = 10;
  bool promocao = false;
  double precoPromocao = 8.5;
  // The tests expect a fractional stock to be sent truncated toward zero: 2.9 gives "2", 3.7 gives
  // 3 and -1.5 gives "-1".
  double saldo = 3;
  bool encomendas = false;
  double peso = 0;
  bool destaque = false;
  const char* visibilidade = "";
  // A zero dimension is left out of the document. With only largura 12.5, the expected body
  // carries "dimensions":{"width":"12.50"} and nothing else.
  double profundidade = 0, largura = 0, altura = 0;
  // The attribute name becomes the name in the attribute list of a new variable product, and each
  // row's conteudo becomes one of its options.
  const char* atributo = "Cor";
  const char* conteudo = "";
  // Carriage returns, quotes and slashes in the short description are escaped in the published
  // document, as the publish test expects.
  const char* curta = "";
};

// Appends one committed row built from l. Id_WP is 500 + id, so the default row's store id is 510,
// and ids 11 and 12 give 511 and 512. The parent id and the promotion window are the same on every
// row.
void Acrescenta(db::MemTable& t, const Linha& l) {
  // The values written below become part of the table only when post() commits the appended row.
  t.append();
  t.fieldByName("Id_Produto_Pai").setAsInteger(10);
  t.fieldByName("Id_Produto").setAsInteger(l.id);
  t.fieldByName("Id_WP").setAsLargeInt(500 + l.id);
  t.fieldByName("Eh_Pai").setAsBoolean(l.pai);
  t.fieldByName("Tipo").setAsString(l.tipo);
  t.fieldByName("Descricao_Curta").setAsString(l.curta);
  t.fieldByName("Preco_Calculado").setAsFloat(l.preco);
  t.fieldByName("Promocao_eCommerce").setAsBoolean(l.promocao);
  t.fieldByName("Preco_Promocao_Calculado").setAsFloat(l.precoPromocao);
  // Both promotion dates are midnights. The document is expected to send the start as 00:00:00 and
  // the end as 23:59:59 of its day.
  t.fieldByName("Data_Prom_eCommerce_Inicio").setAsDateTime(core::DateTime::fromDate(2026, 12, 1));
  t.fieldByName("Data_Prom_eCommerce_Fim").setAsDateTime(core::DateTime::fromDate(2026, 12, 24));
  t.fieldByName("Saldo_Calculado").setAsFloat(l.saldo);
  t.fieldByName("Aceita_Encomendas").setAsBoolean(l.encomendas);
  t.fieldByName("Peso_Bruto").setAsFloat(l.peso);
  t.fieldByName("Eh_Destaque").setAsBoolean(l.destaque);
  t.fieldByName("Visibilidade").setAsString(l.visibilidade);
  t.fieldByName("Profundidade").setAsFloat(l.profundidade);
  t.fieldByName("Largura").setAsFloat(l.largura);
  t.fieldByName("Altura").setAsFloat(l.altura);
  t.fieldByName("Nome_Atributo_Loja_Virtual").setAsString(l.atributo);
  t.fieldByName("Conteudo_Atributo").setAsString(l.conteudo);
  t.post();
}

// Fixture that gives each test a fresh stub store, product table and client. Member order matters:
// woo_ keeps a pointer to produtos_ and is declared after it, so woo_ is destroyed first.
class QvWooTest : public ::testing::Test {
 protected:
  // The columns are declared before the client is created and pointed at the table, so a test can
  // append rows straight away.
  void SetUp() override {
    Declara_Produtos(produtos_);
    woo_ = std::make_unique<TQvWoo>(Rede());
    woo_->fProdutos_eCommerce_Table = &produtos_;
  }

  // Network settings for the fixture's clients: fixed connection and request time-outs, plus an
  // Espera hook that records each pause the client asks for in pausas_, which the FTP tests
  // compare against.
  TQvWoo_Rede Rede() {
    TQvWoo_Rede rede;
    rede.Timeout_Conexao_Ms = 5000;
    rede.Timeout_Ms = 10000;
    rede.Espera = [this](long ms) { pausas_.push_back(ms); };
    return rede;
  }

  // Configures the client for url with the key pair "ck_1"/"cs_2", which Recebido checks
  // signatures against, and with FTP settings that pass Configura's checks. It returns Configura's
  // result so that a test can expect a refusal.
  bool Configura(const std::string& url) {
    return woo_->Configura(url, "ck_1", "cs_2", "ftp.loja", 21, "u", "p", "http://img.loja/fotos", "imagens",
                           false);
  }
  // Void wrapper so that ASSERT_TRUE can be used here. A fatal assertion returns only from this
  // helper, so the calling test keeps running after a failed configuration and fails later on its
  // own checks.
  void Configura() { ASSERT_TRUE(Configura(stub_.url() + kBase)); }
  // The product table with that one row.
  void So_A_Linha(const Linha& l) {
    produtos_.close();
    produtos_.open();
    Acrescenta(produtos_, l);
  }
  // The synchronisation's groups: prices, promotions and stock.
  void Publica_Como_Sincronizacao() {
    woo_->fPublicar_Precos = true;
    woo_->fPublicar_Promocoes = true;
    woo_->fPublicar_Saldos = true;
  }
  // What a plain-HTTP store sees: a request whose signature it accepts, its path and own values.
  std::string Alvo(const std::string& recurso, const std::string& extra = "") {
    return std::string(kBase) + recurso + (extra.empty() ? "" : "?" + extra.substr(1));
  }
  // Checks the request's OAuth signature against the fixed key pair with a non-fatal EXPECT, so
  // the target comparison still runs when the signature is bad. Returns the target as wooTarget
  // reports it, ready to compare with Alvo.
  std::string Recebido(const testsupport::HttpStub::Recebido& r) {
    EXPECT_EQ(testsupport::wooOAuthError(r, stub_.url(), "ck_1", "cs_2"), "") << r.target;
    return testsupport::wooTarget(r);
  }

  // Stub store that answers the client. Its url() is the base every test configures, and each
  // pushed answer is meant for a following request.
  testsupport::HttpStub stub_;
  db::MemTable produtos_;
  // Tests that need other network settings rebuild this client, and each rebuild must point
  // fProdutos_eCommerce_Table at produtos_ again.
  std::unique_ptr<TQvWoo> woo_;
  // Pauses recorded by the Espera hook, in milliseconds, in the order they were asked for.
  std::vector<long> pausas_;
};

// Each case breaks exactly one setting and keeps the rest valid, so the status text pins which
// check fired. Blank strings such as " " and "  " count as missing, and a local refusal reports
// status code -1.
TEST_F(QvWooTest, ConfiguraChecksEachSettingInOrder) {
  struct Caso {
    std::string url, key, secret, ftp;
    int porta;
    std::string usuario, senha, urlFtp, pasta;
    const char* mensagem;
  };
  const std::vector<Caso> casos = {
      {" ", "k", "s", "f", 21, "u", "p", "i", "d",
       "A URL do EndPoint da API REST para acesso à Loja Virtual não foi configurada para esta Loja"},
      {"a", "k", "  ", "f", 21, "u", "p", "i", "d",
       "Token de Acesso à API REST para acesso à Loja Virtual não configurado para esta loja."},
      {"a", "", "s", "f", 21, "u", "p", "i", "d",
       "Token de Acesso à API REST para acesso à Loja Virtual não configurado para esta loja."},
      {"a", "k", "s", "", 21, "u", "p", "i", "d",
       "O endereço do Servidor FTP para publicar as Imagens não foi Configurado para esta Loja"},
      {"a", "k", "s", "f", 0, "u", "p", "i", "d",
       "O porta do Servidor FTP para publicar as Imagens não foi Configurada para esta Loja"},
      {"a", "k", "s", "f", 21, "", "p", "i", "d",
       "O usuário do Servidor FTP para publicar as Imagens não foi Configurado para esta Loja"},
      {"a", "k", "s", "f", 21, "u", "", "i", "d",
       "A senha do Servidor FTP para publicar as Imagens não foi Configurado para esta Loja"},
      {"a", "k", "s", "f", 21, "u", "p", "", "d",
       "A URL de Acesso as Imagens não foi Configurada para esta Loja"},
      {"a", "k", "s", "f", 21, "u", "p", "i", "",
       "A Pasta do FTP para publicar as imagens não foi definda para esta Loja"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.mensagem);
    EXPECT_FALSE(woo_->Configura(c.url, c.key, c.secret, c.ftp, c.porta, c.usuario, c.senha, c.urlFtp,
                                 c.pasta, false));
    EXPECT_EQ(woo_->fStatus_Text, c.mensagem);
    EXPECT_EQ(woo_->fStatus_Code, -1);
  }
  // Still not configured: nothing is sent.
  EXPECT_FALSE(woo_->Atualiza_Produto(1, 0, true, false, "t", "s", "SI"));
  EXPECT_EQ(woo_->fStatus_Text, "API REST não configurada");
  EXPECT_TRUE(stub_.received().empty());
}

TEST_F(QvWooTest, UpdateSendsTheDocumentSignedAndWithItsHeaders) {
  Configura();
  Publica_Como_Sincronizacao();
  // Visibility "O" becomes "catalog_visibility":"hidden", weight 1.25 is sent as "1.25", and width
  // 12.5, the only non-zero dimension, is sent as "12.50".
  Acrescenta(produtos_, {.peso = 1.25, .visibilidade = "O", .largura = 12.5});
  stub_.push({200, R"({"id":510})", "application/json", {}});
  // The first argument is the store id that lands in the path, 510 here. A second argument of 0
  // targets the product resource rather than a variation.
  ASSERT_TRUE(woo_->Atualiza_Produto(510, 0, true, false, "Produto", "10", "SI")) << woo_->fStatus_Text;
  EXPECT_EQ(woo_->fStatus_Code, 200);
  EXPECT_EQ(woo_->fStatus_Text, "OK");

  const auto pedidos = stub_.received();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].method, "PUT");
  EXPECT_EQ(Recebido(pedidos[0]), Alvo("/products/510"));
  EXPECT_EQ(pedidos[0].header("Content-Type"), "application/json");
  EXPECT_EQ(pedidos[0].header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
  EXPECT_EQ(pedidos[0].header("Accept-Charset"), "UTF-8, *;q=0.8");
  EXPECT_THAT(pedidos[0].header("User-Agent"), HasSubstr("Chrome/41.0.2227.0"));
  // Outside a promotion, sale_price repeats the regular price, both with two decimals, and the
  // sale dates go empty. Stock 3 is "instock", backorders is "no" because Aceita_Encomendas is
  // false, and an update carries no name, slug or type.
  EXPECT_EQ(pedidos[0].body,
            R"({"regular_price":"10.00","sale_price":"10.00","date_on_sale_from":"",)"
            R"("date_on_sale_to":"","manage_stock":"true","stock_quantity":"3","stock_status":"instock",)"
            R"("backorders":"no","virtual":"false","downloadable":"false","weight":"1.25",)"
            R"("featured":"false","catalog_visibility":"hidden","dimensions":{"width":"12.50"}})");
}

// The groups of the synchronisation for a table of rows: what each value form becomes.
TEST_F(QvWooTest, DocumentValueFormsForATableOfRows) {
  Configura();
  Publica_Como_Sincronizacao();
  struct Caso {
    Linha linha;
    std::vector<std::string> contem;
    std::vector<std::string> nao_contem;
  };
  // The stock cases trace the expected rule. The quantity is the stock truncated toward zero (2.9
  // to 2, 0.5 to 0, -1.5 to -1), while the status follows the untruncated value: 0.5 is still
  // "instock", but 0 and -1.5 are "outofstock". A negative stock with orders accepted sends
  // "notify".
  const std::vector<Caso> casos = {
      {{.promocao = true},
       {R"("regular_price":"10.00","sale_price":"8.50","date_on_sale_from":"2026-12-01T00:00:00",)",
        R"("date_on_sale_to":"2026-12-24T23:59:59",)"},
       {}},
      {{.saldo = 2.9}, {R"("stock_quantity":"2","stock_status":"instock")"}, {}},
      {{.saldo = 0.5}, {R"("stock_quantity":"0","stock_status":"instock")"}, {}},
      {{.saldo = 0}, {R"("stock_quantity":"0","stock_status":"outofstock")"}, {}},
      {{.saldo = -1.5, .encomendas = true},
       {R"("stock_quantity":"-1","stock_status":"outofstock","backorders":"notify")"},
       {}},
      // An update never names the type, which would convert the product at the store.
      {{.pai = false, .tipo = "VA", .destaque = true, .visibilidade = "X"},
       {R"("featured":"true")"},
       {"catalog_visibility", "weight", "dimensions", "slug", "sku", "name", "description", "attributes",
        "\"status\"", "\"type\""}},
      {{.visibilidade = "V", .profundidade = 3, .largura = 2, .altura = 1},
       {R"("catalog_visibility":"visible","dimensions":{"length":"3.00","width":"2.00","height":"1.00"})"},
       {}},
  };
  for (const Caso& c : casos) {
    So_A_Linha(c.linha);
    stub_.push({200, "{}", "application/json", {}});
    // The fourth argument is the negation of pai. The sixth case, whose row has pai false, is the
    // one expected on the variation resource below.
    ASSERT_TRUE(woo_->Atualiza_Produto(510, 611, c.linha.pai, !c.linha.pai, "T", "S", "VA"));
    const std::string corpo = stub_.received().back().body;
    SCOPED_TRACE(corpo);
    for (const std::string& s : c.contem) EXPECT_THAT(corpo, HasSubstr(s));
    for (const std::string& s : c.nao_contem) EXPECT_THAT(corpo, Not(HasSubstr(s)));
  }
  // The variation went to its own resource.
  EXPECT_EQ(Recebido(stub_.received()[5]), Alvo("/products/510/variations/611"));
}

// With only the stock group on, a row in promotion sends no price and no sale dates. With
// promotions on, a row no longer in promotion sends empty dates, which clears the sale window.
TEST_F(QvWooTest, PromotionsOffClearTheSaleDatesAndPricesFollowTheirFlag) {
  Configura();
  woo_->fPublicar_Saldos = true;
  Acrescenta(produtos_, {.promocao = true});
  stub_.push({200, "{}", "application/json", {}});
  ASSERT_TRUE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI"));
  const std::string corpo = stub_.received().back().body;
  EXPECT_THAT(corpo, Not(HasSubstr("price")));
  EXPECT_THAT(corpo, Not(HasSubstr("date_on_sale")));
  woo_->fPublicar_Promocoes = true;
  // Editing the current row in place keeps a single row. The second call has no answer queued and
  // is still expected to succeed.
  produtos_.edit();
  produtos_.fieldByName("Promocao_eCommerce").setAsBoolean(false);
  produtos_.post();
  ASSERT_TRUE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI"));
  EXPECT_THAT(stub_.received().back().body, HasSubstr(R"("date_on_sale_from":"","date_on_sale_to":"")"));
}

// The complete document of a new variable product: descriptions, attributes of the family, ASCII
// escapes.
TEST_F(QvWooTest, PublishSendsTheCompleteDocumentAndReadsTheId) {
  Configura();
  // A parent of kind "VP" whose attribute value is "preto" and whose short description holds a
  // carriage return, a double quote and a slash, three characters the expected document escapes.
  Acrescenta(
      produtos_,
      {.id = 10, .pai = true, .tipo = "VP", .conteudo = "preto", .curta = "Linha 1\rAspas \" e / barra"});
  // Three variations in which "azul" appears twice. Both copies are expected among the options, so
  // the options are not deduplicated.
  Acrescenta(produtos_, {.id = 11, .pai = false, .tipo = "VA", .conteudo = "azul"});
  Acrescenta(produtos_, {.id = 12, .pai = false, .tipo = "VA", .conteudo = "verde"});
  Acrescenta(produtos_, {.id = 13, .pai = false, .tipo = "VA", .conteudo = "azul"});
  // The cursor is put on the parent, and after publishing recNo is expected to still be 1.
  // Publica_Produto reads the variation rows yet leaves the position where it was.
  produtos_.first();
  stub_.push({201, R"({"id": 777, "name": "x"})", "application/json", {}});
  std::int64_t id = 0;
  // With kind "XX", the options come only from the variations. The new id is read from the
  // answer's "id", which is written here with a space after the colon.
  ASSERT_TRUE(woo_->Publica_Produto(0, id, true, true, "Calça Jeans", "10", "XX")) << woo_->fStatus_Text;
  EXPECT_EQ(id, 777);
  EXPECT_EQ(produtos_.recNo(), 1);
  const auto pedido = stub_.received().back();
  EXPECT_EQ(pedido.method, "POST");
  EXPECT_EQ(Recebido(pedido), Alvo("/products"));
  EXPECT_THAT(pedido.body,
              HasSubstr(R"({"slug":"Cal\u00E7a Jeans","sku":"10","name":"Cal\u00E7a Jeans",)"
                        R"("short_description":"Linha 1<br><\/br>Aspas \\\" e \/ barra","description":"",)"
                        R"("status":"publish","regular_price":"10.00")"));
  // Only a new product names its type.
  EXPECT_THAT(pedido.body, HasSubstr(R"("type":"variable","virtual":"false")"));
  EXPECT_THAT(pedido.body,
              HasSubstr(R"("attributes":[{"name":"Cor","position":0,"visible":true,"variation":true,)"
                        R"("options":["azul","verde","azul"]}])"));

  // With kind "VP" the parent's own value is an option too, in its place.
  stub_.push({201, R"({"id": 778})", "application/json", {}});
  // Kind "VP" puts the parent's own value "preto" first, ahead of the variations' values in table
  // order.
  ASSERT_TRUE(woo_->Publica_Produto(0, id, true, true, "Calça Jeans", "10", "VP"));
  EXPECT_THAT(stub_.received().back().body, HasSubstr(R"("options":["preto","azul","verde","azul"])"));

  // A variation needs its parent; the answer must carry an id.
  EXPECT_FALSE(woo_->Publica_Produto(0, id, false, true, "T", "S", "VA"));
  EXPECT_EQ(woo_->fStatus_Text, "Id_WP do produto pai não informado.");
  // An answer without "id", with a blank "id", or that is not JSON at all fails the publish even
  // though the status is 201. The blank case has its own message.
  stub_.push({201, R"({"name": "x"})", "application/json", {}});
  EXPECT_FALSE(woo_->Publica_Produto(0, id, true, false, "T", "S", "SI"));
  EXPECT_EQ(woo_->fStatus_Text, "Id do Produto na Loja Virtual não retornado");
  stub_.push({201, R"({"id": " "})", "application/json", {}});
  EXPECT_FALSE(woo_->Publica_Produto(0, id, true, false, "T", "S", "SI"));
  EXPECT_EQ(woo_->fStatus_Text, "Id do Produto na Loja Virtual retornado vazio");
  stub_.push({201, "<html>ok</html>", "text/html", {}});
  EXPECT_FALSE(woo_->Publica_Produto(0, id, true, false, "T", "S", "SI"));
  EXPECT_EQ(woo_->fStatus_Text, "Id do Produto na Loja Virtual não retornado");
}

// Walks the status rule over Busca_Produto by id. A JSON error refuses only that request, while a
// gateway error, a server error or no answer at all marks the store unavailable through
// fLoja_Indisponivel.
TEST_F(QvWooTest, StatusRuleAndFailedAnswers) {
  Configura();
  Acrescenta(produtos_, {});
  bool erro = false;

  // A 404 whose JSON names the product: the status text is the JSON message, erro stays false and
  // the store is not marked unavailable.
  stub_.push(
      {404,
       R"({"code":"woocommerce_rest_product_invalid_id","message":"ID inválido.","data":{"status":404}})",
       "application/json",
       {}});
  EXPECT_FALSE(woo_->Busca_Produto(std::int64_t{42}, erro));
  EXPECT_EQ(woo_->fStatus_Code, 404);
  EXPECT_EQ(woo_->fStatus_Text, "ID inválido.");
  EXPECT_FALSE(erro);
  EXPECT_FALSE(woo_->fLoja_Indisponivel);  // the store refused this one request

  // An HTML body gives no message, so the status text is the reason phrase of 502.
  stub_.push({502, "<html>Bad gateway</html>", "text/html", {}});
  EXPECT_FALSE(woo_->Busca_Produto(std::int64_t{42}, erro));
  EXPECT_EQ(woo_->fStatus_Code, 502);
  EXPECT_EQ(woo_->fStatus_Text, "Bad Gateway");
  EXPECT_TRUE(woo_->fLoja_Indisponivel);

  // A JSON body whose message is null: the reason phrase is used instead, and erro turns true.
  stub_.push({500, R"({"message":null})", "application/json", {}});
  EXPECT_FALSE(woo_->Busca_Produto(std::int64_t{42}, erro));
  EXPECT_TRUE(erro);
  EXPECT_EQ(woo_->fStatus_Text, "Internal Server Error");
  EXPECT_TRUE(woo_->fLoja_Indisponivel);

  // No answer at all: the store is unreachable, and nothing names the key pair.
  ASSERT_TRUE(Configura("http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + kBase));
  EXPECT_FALSE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI"));
  EXPECT_EQ(woo_->fStatus_Code, -1);
  EXPECT_TRUE(woo_->fLoja_Indisponivel);
  EXPECT_FALSE(woo_->fStatus_Text.empty());
  EXPECT_THAT(woo_->fStatus_Text, Not(HasSubstr("cs_2")));
}

// An answer of a gigabyte, announced or endless, is abandoned at the size limit (a small one here,
// so that a slow machine reaches it long before the request's time-out): a clear failure, the store
// counted as unavailable, and the memory stays small.
TEST_F(QvWooTest, AnAnswerOverTheSizeLimitIsRefusedWithBoundedMemory) {
  // A client with a 1 MiB answer limit replaces the fixture's client, so the table pointer is set
  // again before use.
  TQvWoo_Rede rede = Rede();
  rede.Max_Resposta_Bytes = 1024 * 1024;
  woo_ = std::make_unique<TQvWoo>(rede);
  woo_->fProdutos_eCommerce_Table = &produtos_;
  Configura();
  Acrescenta(produtos_, {});
  // Peak memory before the two oversized answers, used to bound how much reading them may add.
  const std::int64_t antes = testsupport::peakMemoryMiB();
  testsupport::HttpStub::Answer anunciada{200, "", "application/json", {}};
  // 1 << 30 bytes are announced, which is 1024 times the limit.
  anunciada.streamBytes = std::int64_t{1} << 30;
  testsupport::HttpStub::Answer sem_fim{200, "", "application/json", {}};
  // An answer with no announced length that never ends. The read must stop at the limit, well
  // before the request time-out of 10000 ms.
  sem_fim.endless = true;
  // Both answers fail the same way: code -1, a text naming the limit in MiB, and the store counted
  // as unavailable.
  for (const auto& resposta : {anunciada, sem_fim}) {
    stub_.push(resposta);
    EXPECT_FALSE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI"));
    EXPECT_EQ(woo_->fStatus_Code, -1);
    EXPECT_EQ(woo_->fStatus_Text, "Resposta HTTP acima do limite de 1 MiB");
    EXPECT_TRUE(woo_->fLoja_Indisponivel);
  }
  // Peak memory is checked only where the support library says the measure is meaningful. 64 MiB
  // of growth is far below the size offered.
  if (testsupport::kPeakMemoryIsMeaningful) {
    EXPECT_LT(testsupport::peakMemoryMiB() - antes, 64);
  }
  // The next answer is read as usual.
  stub_.push({200, "{}", "application/json", {}});
  EXPECT_TRUE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI")) << woo_->fStatus_Text;
}

// Busca_Produto by SKU. The padded " a b&c " is trimmed before use. On any failure, id is reset to
// -1, and erro is set only when the JSON shape is not recognised. The status codes 404 and 400
// come from the client, even though every answer here is a 200.
TEST_F(QvWooTest, ProductSearchBySku) {
  Configura();
  std::int64_t id = 0;
  // Starts true so that the first case's expected false proves the call writes erro.
  bool erro = true;
  struct Caso {
    std::string corpo;
    bool resultado;
    std::int64_t id;
    int status;
    const char* texto;
    bool erro;
  };
  // An element whose id is 0 or missing gives 400, and no match gives 404. In the sixth case, 90
  // has another SKU and 92 differs only in letter case, so 92 is taken.
  const std::vector<Caso> casos = {
      {R"([{"id": 91, "sku": "a b&c"}])", true, 91, 200, "OK", false},
      {"[]", false, -1, 404, "SKU do produto não encontrado", false},
      {R"({"id": 91})", false, -1, 404, "Formato do JSON não reconhecido", true},
      {R"([{"id": 0, "sku": "a b&c"}])", false, -1, 400, "Id_WP do Produto não encontrado", false},
      // An element without an id is a failure, not an error thrown at the caller.
      {R"([{"sku": "a b&c"}])", false, -1, 400, "Id_WP do Produto não encontrado", false},
      // Only the product whose SKU is the one asked, letter case aside, as the store compares them.
      {R"([{"id": 90, "sku": "a b"}, {"id": 92, "sku": "A B&C"}])", true, 92, 200, "OK", false},
      {R"([{"id": 90, "sku": "a b&c2"}, {"id": 93}])", false, -1, 404, "SKU do produto não encontrado",
       false},
      // Nested past the limit of outside documents: not read at all.
      {std::string(600, '[') + std::string(600, ']'), false, -1, 404, "Formato do JSON não reconhecido",
       true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.corpo.substr(0, 40));
    stub_.push({200, c.corpo, "application/json", {}});
    EXPECT_EQ(woo_->Busca_Produto(" a b&c ", id, erro), c.resultado);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(woo_->fStatus_Code, c.status);
    EXPECT_EQ(woo_->fStatus_Text, c.texto);
    EXPECT_EQ(erro, c.erro);
  }
  // The value is percent-encoded after the key pair.
  EXPECT_EQ(stub_.received()[0].method, "GET");
  // Only the first request is checked: a GET with no body, and the SKU's space and ampersand
  // percent-encoded as %20 and %26.
  EXPECT_EQ(Recebido(stub_.received()[0]), Alvo("/products", "&sku=a%20b%26c"));
  EXPECT_EQ(stub_.received()[0].body, "");
  // A blank SKU is refused locally, so the number of received requests stays equal to the number
  // of cases.
  EXPECT_FALSE(woo_->Busca_Produto("  ", id, erro));
  EXPECT_EQ(woo_->fStatus_Text, "SKU do produto não informado.");
  EXPECT_EQ(stub_.received().size(), casos.size());
}

// Only the first call has an answer queued; the other requests are expected to succeed on whatever
// the stub answers by itself. The last call is refused locally, so seven requests arrive for eight
// calls.
TEST_F(QvWooTest, OrdersDeletionAndVisibilityRequests) {
  Configura();
  bool erro = false;
  stub_.push({200, "[]", "application/json", {}});
  // Page 2 of 50 orders after the given instant. The instant goes as ISO text with milliseconds
  // and "Z", with its colons percent-encoded as %3A.
  ASSERT_TRUE(
      woo_->Busca_Pedidos(2, 50, core::DateTime::fromDateTime(2026, 12, 1, 8, 30, 5), "processing", erro));
  // With the third argument true, the body adds "set_paid": false, and the quotes in the status
  // are JSON-escaped. These bodies are indented JSON with CRLF line ends, unlike the compact
  // product documents.
  ASSERT_TRUE(woo_->Seta_Status_Pedido(321, "on-\"hold\"", true, false));
  ASSERT_TRUE(woo_->Seta_Status_Pedido(322, "completed", false, false));
  // A variation id routes the delete to variations/611, and the last argument becomes force=true
  // or force=false in the query.
  ASSERT_TRUE(woo_->Deleta_Produto(510, 611, false, "VA", true));
  ASSERT_TRUE(woo_->Deleta_Produto(510, 0, false, "SI", false));
  // Visibility 'V' sends publish and visible; 'O' sends private and hidden. With a variation id,
  // the request goes to the variation.
  ASSERT_TRUE(woo_->Seta_Visibilidade_Produto(510, 0, true, "VA", 'V'));
  ASSERT_TRUE(woo_->Seta_Visibilidade_Produto(510, 611, false, "VA", 'O'));
  // Kind "VA" with no variation id is refused before anything is sent.
  EXPECT_FALSE(woo_->Deleta_Produto(510, 0, false, "VA", true));
  EXPECT_EQ(woo_->fStatus_Text, "Id_WP do produto filho não informado.");

  const auto p = stub_.received();
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(Recebido(p[0]),
            Alvo("/orders", "&page=2&per_page=50&status=processing&after=2026-12-01T08%3A30%3A05.000Z"));
  EXPECT_EQ(p[1].method, "PUT");
  EXPECT_EQ(Recebido(p[1]), Alvo("/orders/321"));
  EXPECT_EQ(p[1].body, "{\r\n  \"status\": \"on-\\\"hold\\\"\",\r\n  \"set_paid\": false\r\n}\r\n");
  EXPECT_EQ(p[2].body, "{\r\n  \"status\": \"completed\"\r\n}\r\n");
  // A body-less DELETE carries no content type.
  EXPECT_EQ(p[3].method, "DELETE");
  EXPECT_EQ(Recebido(p[3]), Alvo("/products/510/variations/611", "&force=true"));
  EXPECT_EQ(p[3].body, "");
  EXPECT_FALSE(p[3].hasHeader("Content-Type"));
  EXPECT_EQ(Recebido(p[4]), Alvo("/products/510", "&force=false"));
  EXPECT_EQ(p[5].body, R"({"status":"publish","catalog_visibility":"visible"})");
  EXPECT_EQ(Recebido(p[6]), Alvo("/products/510/variations/611"));
  EXPECT_EQ(p[6].body, R"({"status":"private","catalog_visibility":"hidden"})");
}

// Answers of the real store: a missing API (no route, a page that is not JSON) is the store
// unavailable; an error naming a product refuses that product, whatever its status.
TEST_F(QvWooTest, WhichAnswersMeanTheStoreIsUnavailable) {
  Configura();
  Acrescenta(produtos_, {});
  // Builds an error answer shaped like the store's REST errors: a code, a message, and the status
  // repeated under data.
  const auto json = [](int status, const char* codigo, const char* mensagem) {
    return testsupport::HttpStub::Answer{status,
                                         std::string(R"({"code":")") + codigo + R"(","message":")" +
                                             mensagem + R"(","data":{"status":)" + std::to_string(status) +
                                             "}}",
                                         "application/json; charset=UTF-8",
                                         {}};
  };
  struct Caso {
    const char* nome;
    testsupport::HttpStub::Answer resposta;
    bool indisponivel;
    std::string texto;
  };
  const Caso casos[] = {
      {"no route", json(404, "rest_no_route", "No route was found matching the URL and request method."),
       true, "No route was found matching the URL and request method."},
      {"404 page", {404, "<html><body><h1>Not Found</h1></body></html>", "text/html", {}}, true, "Not Found"},
      {"404 of a product", json(404, "woocommerce_rest_product_invalid_id", "Invalid ID."), false,
       "Invalid ID."},
      {"400 of a product", json(400, "woocommerce_rest_product_invalid_id", "Invalid ID."), false,
       "Invalid ID."},
      {"duplicated SKU", json(400, "product_invalid_sku", "Invalid or duplicated SKU."), false,
       "Invalid or duplicated SKU."},
      {"400 of another kind", json(400, "rest_invalid_param", "Invalid parameter(s): stock_quantity"), false,
       "Invalid parameter(s): stock_quantity"},
      {"401", json(401, "woocommerce_rest_authentication_error", "Consumer key is invalid."), true,
       "Consumer key is invalid. (enviada assinatura OAuth 1.0a: endereço http://)"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    stub_.push(c.resposta);
    EXPECT_FALSE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI"));
    EXPECT_EQ(woo_->fLoja_Indisponivel, c.indisponivel);
    EXPECT_EQ(woo_->fStatus_Text, c.texto);
  }

  // Deleting into a bin the store has switched off refuses that product; a 501 to anything else
  // keeps the shared rule.
  stub_.push(json(501, "woocommerce_rest_trash_not_supported", "The product does not support trashing."));
  EXPECT_FALSE(woo_->Deleta_Produto(510, 0, true, "SI", false));
  EXPECT_EQ(woo_->fStatus_Code, 501);
  EXPECT_EQ(woo_->fStatus_Text, "The product does not support trashing.");
  EXPECT_FALSE(woo_->fLoja_Indisponivel);
  // The same 501 sent as an HTML page, whether to a delete or an update, falls back to the shared
  // rule and marks the store unavailable.
  stub_.push({501, "<html>Not Implemented</html>", "text/html", {}});
  EXPECT_FALSE(woo_->Deleta_Produto(510, 0, true, "SI", true));
  EXPECT_TRUE(woo_->fLoja_Indisponivel);
  stub_.push({501, "<html>Not Implemented</html>", "text/html", {}});
  EXPECT_FALSE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI"));
  EXPECT_TRUE(woo_->fLoja_Indisponivel);
}

// A plain-HTTP store takes only signed requests: every one carries a signature the store's own
// computation accepts (recomputed from what arrived), a nonce of its own and the clock's time.
TEST_F(QvWooTest, PlainHttpRequestsAreSignedWithOAuth) {
  // A manual clock fixed at 09:30:15, so every request carries the same expected oauth_timestamp.
  // The rebuilt client reads the time from it through rede.Relogio.
  loop::ManualClock relogio(core::DateTime::fromDateTime(2026, 12, 17, 9, 30, 15));
  TQvWoo_Rede rede = Rede();
  rede.Relogio = &relogio;
  woo_ = std::make_unique<TQvWoo>(rede);
  woo_->fProdutos_eCommerce_Table = &produtos_;
  // A secret holding "/", "+", "&" and a non-ASCII letter, each of which needs encoding in the
  // signing key; the signatures must still be accepted by the checker.
  const std::string segredo = "cs/2+&ç";
  ASSERT_TRUE(woo_->Configura(stub_.url() + kBase, "ck_1", segredo, "ftp.loja", 21, "u", "p", "http://img/",
                              "imagens", false));
  Publica_Como_Sincronizacao();
  Acrescenta(produtos_, {});
  bool erro = false;
  std::int64_t id = 0;
  // Four signed requests of different kinds: an update, a SKU search, an order list and a delete.
  ASSERT_TRUE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI")) << woo_->fStatus_Text;
  stub_.push({200, R"([{"id":91,"sku":"a b&c/ç+"}])", "application/json", {}});
  ASSERT_TRUE(woo_->Busca_Produto(" a b&c/ç+ ", id, erro)) << woo_->fStatus_Text;
  stub_.push({200, "[]", "application/json", {}});
  ASSERT_TRUE(
      woo_->Busca_Pedidos(1, 10, core::DateTime::fromDateTime(2026, 12, 1, 8, 30, 5), "processing", erro));
  ASSERT_TRUE(woo_->Deleta_Produto(510, 611, false, "VA", true));

  // The expected timestamp is the clock's fields read as local time and turned by mktime into
  // seconds since the epoch. tm_year counts from 1900, tm_mon counts from 0 so 11 is December, and
  // tm_isdst -1 lets mktime decide daylight saving.
  std::tm campos{};
  campos.tm_year = 2026 - 1900;
  campos.tm_mon = 11;
  campos.tm_mday = 17;
  campos.tm_hour = 9;
  campos.tm_min = 30;
  campos.tm_sec = 15;
  campos.tm_isdst = -1;
  const std::string instante = std::to_string(static_cast<long long>(std::mktime(&campos)));
  // Every request must get its own nonce: four requests, four distinct values.
  std::set<std::string> nonces;
  const auto pedidos = stub_.received();
  ASSERT_EQ(pedidos.size(), 4u);
  for (const auto& r : pedidos) {
    SCOPED_TRACE(r.target);
    EXPECT_EQ(testsupport::wooOAuthError(r, stub_.url(), "ck_1", segredo), "");
    const auto valores = testsupport::wooQuery(r.target);
    EXPECT_EQ(testsupport::wooParam(valores, "oauth_timestamp"), instante);
    nonces.insert(testsupport::wooParam(valores, "oauth_nonce"));
  }
  EXPECT_EQ(nonces.size(), 4u);
  // In the SKU, "/" becomes %2F, "+" becomes %2B, and "ç" becomes its two UTF-8 bytes, %C3%A7.
  EXPECT_EQ(testsupport::wooTarget(pedidos[1]), Alvo("/products", "&sku=a%20b%26c%2F%C3%A7%2B"));
  EXPECT_EQ(testsupport::wooTarget(pedidos[2]),
            Alvo("/orders", "&page=1&per_page=10&status=processing&after=2026-12-01T08%3A30%3A05.000Z"));

  // The store checks the time within 15 minutes of its own: the system clock gives UTC seconds.
  TQvWoo_Rede rapida;
  rapida.Timeout_Conexao_Ms = 5000;
  rapida.Timeout_Ms = 10000;
  rapida.Pausa_Upload_Ms = 0;
  TQvWoo sistema(rapida);
  sistema.fProdutos_eCommerce_Table = &produtos_;
  ASSERT_TRUE(sistema.Configura(stub_.url() + kBase, "ck_1", "cs_2", "f", 21, "u", "p", "i", "d", false));
  ASSERT_TRUE(sistema.Atualiza_Produto(510, 0, true, false, "T", "S", "SI"));
  const long long enviado = std::stoll(
      testsupport::wooParam(testsupport::wooQuery(stub_.received().back().target), "oauth_timestamp"));
  EXPECT_LT(std::llabs(enviado - static_cast<long long>(std::time(nullptr))), 900);

  // The signed address is the normalised one; an https:// store keeps the key pair in the query.
  testsupport::HttpStub::Recebido r;
  r.method = "PUT";
  r.target = "/wp-json/wc/v3/products/1?" +
             Woo_Consulta_Autenticada("PUT", "HTTP://Loja.Example:80/wp-json/wc/v3/products/1", "ck_1",
                                      "cs_2", {}, 1765960000, "abc");
  EXPECT_EQ(testsupport::wooOAuthError(r, "http://loja.example", "ck_1", "cs_2"), "");
  // Over https the query carries consumer_key and consumer_secret followed by the request's own
  // parameters and no OAuth fields, so the timestamp and nonce passed in do not appear. Spaces
  // become %20.
  EXPECT_EQ(Woo_Consulta_Autenticada("GET", "https://loja.example/wp-json/wc/v3/products", "ck_1", "cs 2",
                                     {{"sku", "a b"}}, 1765960000, "abc"),
            "consumer_key=ck_1&consumer_secret=cs%202&sku=a%20b");
  // The scheme check ignores letter case.
  EXPECT_FALSE(Woo_Usa_OAuth1("HTTPS://loja.example/wp-json"));
  EXPECT_TRUE(Woo_Usa_OAuth1("HTTP://loja.example/wp-json"));
  // Without a scheme the address is reached over plain HTTP: signed as such.
  EXPECT_TRUE(Woo_Usa_OAuth1("loja.example/wp-json"));
  r.target =
      "/wp-json/wc/v3/products/1?" + Woo_Consulta_Autenticada("PUT", "loja.example/wp-json/wc/v3/products/1",
                                                              "ck_1", "cs_2", {}, 1765960000, "abc");
  EXPECT_EQ(testsupport::wooOAuthError(r, "http://loja.example", "ck_1", "cs_2"), "");
}

// A price that computes to null would sell the product for 0.00: that row is refused unsent.
TEST_F(QvWooTest, ARowWhosePriceIsNullIsRefusedUnsent) {
  // Every refusal here is local: code -1, the store not marked unavailable, and no request sent. A
  // row that passes is sent once and carries no "0.00".
  Configura();
  woo_->fPublicar_Saldos = true;
  // The promotion price goes (and is checked) only with the promotions.
  woo_->fPublicar_Promocoes = true;
  const std::string venda =
      "Produto 10 sem preço calculado (nulo): não enviado à Loja Virtual, que o venderia por 0.00.";
  const std::string promocao =
      "Produto 10 em promoção sem preço de promoção calculado (nulo): não enviado à Loja Virtual, que o "
      "venderia "
      "por 0.00.";
  struct Caso {
    const char* nome;
    bool precos;
    bool em_promocao;
    const char* nulo;
    std::string recusa;
  };
  // A null promotion price matters only for a row in promotion, and with the price group off a
  // null price is not checked at all.
  const Caso casos[] = {
      {"price", true, false, "Preco_Calculado", venda},
      {"promotion price in a promotion", true, true, "Preco_Promocao_Calculado", promocao},
      {"promotion price, no promotion", true, false, "Preco_Promocao_Calculado", ""},
      {"prices not sent", false, false, "Preco_Calculado", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    So_A_Linha({.promocao = c.em_promocao});
    produtos_.edit();
    produtos_.fieldByName(c.nulo).setNull();
    produtos_.post();
    woo_->fPublicar_Precos = c.precos;
    // Clears the recorded requests so that each case counts only its own.
    stub_.clear();
    const bool enviado = woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI");
    EXPECT_EQ(enviado, c.recusa.empty());
    if (!c.recusa.empty()) {
      EXPECT_EQ(woo_->fStatus_Text, c.recusa);
      EXPECT_EQ(woo_->fStatus_Code, -1);
      EXPECT_FALSE(woo_->fLoja_Indisponivel);
      EXPECT_TRUE(stub_.received().empty());
    } else {
      ASSERT_EQ(stub_.received().size(), 1u);
      EXPECT_THAT(stub_.received()[0].body, Not(HasSubstr("\"0.00\"")));
    }
  }
  // A new product is refused the same way.
  produtos_.edit();
  produtos_.fieldByName("Preco_Calculado").setNull();
  produtos_.post();
  std::int64_t id = 0;
  stub_.clear();
  EXPECT_FALSE(woo_->Publica_Produto(0, id, true, false, "T", "S", "SI"));
  EXPECT_EQ(woo_->fStatus_Text, venda);
  EXPECT_TRUE(stub_.received().empty());
}

// No sale without an end: the promotion's price goes only with its dates, so a target that shares
// prices but not promotions sells at the regular price; the dates go in the ERP's zone and in UTC.
TEST_F(QvWooTest, PricesAndPromotionsGoOnlyWithTheGroupsTheTargetShares) {
  // Sets the zone to the POSIX rule "<-03>3", three hours west of UTC. A local 00:00:00 is then
  // 03:00:00 UTC, and 23:59:59 is 02:59:59 of the next day, as written in datas.
  testsupport::FusoHorario fuso("<-03>3");
  Configura();
  woo_->fPublicar_Saldos = true;
  // NaN marks a column that the loop below sets to null.
  const double nulo = std::nan("");
  const std::string datas =
      R"("date_on_sale_from":"2026-12-01T00:00:00","date_on_sale_from_gmt":"2026-12-01T03:00:00",)"
      R"("date_on_sale_to":"2026-12-24T23:59:59","date_on_sale_to_gmt":"2026-12-25T02:59:59",)";
  // Empty sale dates, without the _gmt pair, sent when promotions are on and the row is not in
  // promotion.
  const std::string sem_datas = R"("date_on_sale_from":"","date_on_sale_to":"",)";
  const std::string promocao_nula =
      "Produto 10 em promoção sem preço de promoção calculado (nulo): não enviado à Loja Virtual, que o "
      "venderia por 0.00.";
  struct Caso {
    const char* nome;
    bool precos, promocoes, em_promocao;
    double preco, preco_promocao;
    std::string inicio;  // the document up to the stock group, or the refusal
    bool recusado = false;
  };
  // With prices only, sale_price repeats the regular price even in promotion, and no dates go.
  // With promotions only, the row's promotion price goes with both date pairs, or an empty
  // sale_price goes with empty dates. A negative price is refused with its value in two decimals
  // (-0.01, -1.00), but only when its group is sent.
  const Caso casos[] = {
      {"prices only, in promotion", true, false, true, 10, 8.5,
       R"({"regular_price":"10.00","sale_price":"10.00",)"},
      {"prices only, a null promotion price is not sent", true, false, true, 10, nulo,
       R"({"regular_price":"10.00","sale_price":"10.00",)"},
      {"promotions only, in promotion", false, true, true, 10, 8.5, R"({"sale_price":"8.50",)" + datas},
      {"promotions only, no promotion", false, true, false, 10, 8.5, R"({"sale_price":"",)" + sem_datas},
      {"promotions only, a null price is not sent", false, true, false, nulo, 8.5,
       R"({"sale_price":"",)" + sem_datas},
      {"promotions only, a null promotion price", false, true, true, 10, nulo, promocao_nula, true},
      {"both, in promotion", true, true, true, 10, 8.5,
       R"({"regular_price":"10.00","sale_price":"8.50",)" + datas},
      {"both, no promotion", true, true, false, 10, 8.5,
       R"({"regular_price":"10.00","sale_price":"10.00",)" + sem_datas},
      {"a negative price", true, false, false, -0.01, 8.5,
       "Produto 10 com preço calculado negativo (-0.01): não enviado à Loja Virtual, que o venderia por "
       "0.00.",
       true},
      {"a negative promotion price", false, true, true, 10, -1,
       "Produto 10 em promoção com preço de promoção negativo (-1.00): não enviado à Loja Virtual, que o "
       "venderia por 0.00.",
       true},
      {"a negative promotion price not sent", true, false, true, 10, -1,
       R"({"regular_price":"10.00","sale_price":"10.00",)"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    So_A_Linha({.promocao = c.em_promocao});
    produtos_.edit();
    for (const auto& [coluna, valor] :
         {std::pair{"Preco_Calculado", c.preco}, std::pair{"Preco_Promocao_Calculado", c.preco_promocao}}) {
      if (std::isnan(valor))
        produtos_.fieldByName(coluna).setNull();
      else
        produtos_.fieldByName(coluna).setAsFloat(valor);
    }
    produtos_.post();
    woo_->fPublicar_Precos = c.precos;
    woo_->fPublicar_Promocoes = c.promocoes;
    stub_.clear();
    const bool enviado = woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI");
    EXPECT_EQ(enviado, !c.recusado) << woo_->fStatus_Text;
    if (c.recusado) {
      EXPECT_EQ(woo_->fStatus_Text, c.inicio);
      EXPECT_TRUE(stub_.received().empty());
      continue;
    }
    ASSERT_EQ(stub_.received().size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test: the body must begin with the expected price
    // part and continue straight into "manage_stock", the stock group.
    EXPECT_EQ(stub_.received()[0].body.rfind(c.inicio + R"("manage_stock")", 0), 0u)
        << stub_.received()[0].body;
  }
}

// A simple-or-variable kind the store holds otherwise is never changed by an update, only
// reported; the update still counts and nothing more is sent.
TEST_F(QvWooTest, AnUpdateNeverChangesTheTypeItReportsADifferentOne) {
  // Each case sends one request and succeeds. When the answer's "type" differs from the ERP's kind
  // (SI as simple, VP as variable), fAviso_Tipo holds the warning; otherwise it is empty. The body
  // never has a "type" field.
  Configura();
  Publica_Como_Sincronizacao();
  struct Caso {
    const char* nome;
    Linha linha;
    std::string resposta;
    std::string aviso;
  };
  const Caso casos[] = {
      {"simple in the ERP, variable at the store",
       {.tipo = "SI"},
       R"({"id":510,"type":"variable"})",
       "Produto 10 (id 510 na Loja Virtual) é do tipo \"variable\" na Loja Virtual e \"simple\" no ERP: o "
       "tipo não é alterado pela "
       "atualização; ajuste-o na loja ou no cadastro."},
      {"variable parent, simple at the store",
       {.tipo = "VP"},
       R"({"id":510,"type":"simple"})",
       "Produto 10 (id 510 na Loja Virtual) é do tipo \"simple\" na Loja Virtual e \"variable\" no ERP: o "
       "tipo não é alterado pela "
       "atualização; ajuste-o na loja ou no cadastro."},
      {"the same type", {.tipo = "SI"}, R"({"id":510,"type":"simple"})", ""},
      {"no type in the answer", {.tipo = "SI"}, R"({"id":510})", ""},
      {"a variation", {.pai = false, .tipo = "VA"}, R"({"id":611,"type":"variation"})", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    So_A_Linha(c.linha);
    stub_.clear();
    stub_.push({200, c.resposta, "application/json", {}});
    // The fourth argument is true for every kind except "SI".
    ASSERT_TRUE(woo_->Atualiza_Produto(510, 611, c.linha.pai, std::string(c.linha.tipo) != "SI", "T", "S",
                                       c.linha.tipo))
        << woo_->fStatus_Text;
    EXPECT_EQ(woo_->fAviso_Tipo, c.aviso);
    ASSERT_EQ(stub_.received().size(), 1u);
    EXPECT_THAT(stub_.received()[0].body, Not(HasSubstr("\"type\"")));
  }
}

// A variation filed under another parent is refused alone; any other 403 is the store refusing us.
TEST_F(QvWooTest, AVariationUnderAnotherParentIsRefusedAloneOther403sAreTheStore) {
  // Only a variation update answered with 403, code woocommerce_rest_cannot_edit and exactly the
  // English parent-mismatch message is refused alone. A translated message, another code, a
  // product update or an HTML page each mark the store unavailable.
  Configura();
  Acrescenta(produtos_, {.pai = false, .tipo = "VA"});
  const auto resposta = [](const char* codigo, const char* mensagem) {
    return testsupport::HttpStub::Answer{
        403,
        std::string(R"({"code":")") + codigo + R"(","message":")" + mensagem + R"(","data":{"status":403}})",
        "application/json; charset=UTF-8",
        {}};
  };
  const char* const outro_pai = "Parent product does not match current variation.";
  struct Caso {
    const char* nome;
    bool variacao;
    testsupport::HttpStub::Answer resposta;
    bool indisponivel;
  };
  const Caso casos[] = {
      {"variation under another parent", true, resposta("woocommerce_rest_cannot_edit", outro_pai), false},
      {"the key lacks the right", true,
       resposta("woocommerce_rest_cannot_edit", "Sorry, you are not allowed to edit this resource."), true},
      {"the same words in another language", true,
       resposta("woocommerce_rest_cannot_edit", "O produto ascendente não corresponde à variação atual."),
       true},
      {"a product, not a variation", false, resposta("woocommerce_rest_cannot_edit", outro_pai), true},
      {"another code", true, resposta("rest_forbidden", outro_pai), true},
      {"a page", true, {403, "<html>Forbidden</html>", "text/html", {}}, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    stub_.push(c.resposta);
    // The third argument is false for the variation cases, and the status code stays 403 in every
    // case.
    EXPECT_FALSE(woo_->Atualiza_Produto(510, 611, !c.variacao, true, "T", "S", "VA"));
    EXPECT_EQ(woo_->fStatus_Code, 403);
    EXPECT_EQ(woo_->fLoja_Indisponivel, c.indisponivel);
  }
}

// A store without pretty permalinks serves its API at "/?rest_route=": the request's own
// parameters follow with "&" and the route is signed with them. A real store refuses the keys on
// that form; its 401 then names the address the store needs.
TEST_F(QvWooTest, AnAddressWithItsOwnQueryTakesTheParametersAfterIt) {
  // The configured address already holds a query, so the request's parameters and OAuth fields
  // must follow with "&", and the target keeps a single "?".
  ASSERT_TRUE(Configura(stub_.url() + "/?rest_route=/wc/v3"));
  Publica_Como_Sincronizacao();
  Acrescenta(produtos_, {});
  ASSERT_TRUE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI")) << woo_->fStatus_Text;
  stub_.push({200, R"([{"id":91,"sku":"a b"}])", "application/json", {}});
  std::int64_t id = 0;
  bool erro = false;
  ASSERT_TRUE(woo_->Busca_Produto("a b", id, erro)) << woo_->fStatus_Text;
  const auto pedidos = stub_.received();
  ASSERT_EQ(pedidos.size(), 2u);
  for (const auto& r : pedidos) {
    SCOPED_TRACE(r.target);
    EXPECT_EQ(testsupport::wooOAuthError(r, stub_.url(), "ck_1", "cs_2"), "");
    // find and rfind agree only when the target has at most one "?".
    EXPECT_EQ(r.target.find('?'), r.target.rfind('?'));
  }
  EXPECT_EQ(pedidos[0].target.rfind("/?rest_route=/wc/v3/products/510&", 0), 0u);
  // In the checker's view, the route appears percent-encoded as part of the signed query.
  EXPECT_EQ(testsupport::wooTarget(pedidos[0]), "/?rest_route=%2Fwc%2Fv3%2Fproducts%2F510");
  EXPECT_EQ(testsupport::wooTarget(pedidos[1]), "/?rest_route=%2Fwc%2Fv3%2Fproducts&sku=a%20b");

  // A 401 on this address form marks the store unavailable and appends a hint to configure the
  // /wp-json/wc/v3 address instead.
  stub_.push({401,
              R"({"code":"woocommerce_rest_cannot_edit","message":"Sorry, you are not allowed to edit this )"
              R"(resource.","data":{"status":401}})",
              "application/json",
              {}});
  EXPECT_FALSE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI"));
  EXPECT_TRUE(woo_->fLoja_Indisponivel);
  EXPECT_EQ(
      woo_->fStatus_Text,
      "Sorry, you are not allowed to edit this resource. (a Loja Virtual só aceita as chaves no endereço "
      "http(s)://loja/wp-json/wc/v3: ligue os links permanentes do WordPress e configure esse endereço "
      "no lugar do que tem \"?rest_route=\")");
}

// A store or proxy that echoes the request's address puts the keys in its message: a status text
// shows "***" in their place, and in place of any OAuth signature.
TEST_F(QvWooTest, AStatusTextNeverShowsTheKeysOrTheSignature) {
  // A distinct key, secret and FTP password, so that each can be found in the answer and checked
  // to be absent from fStatus_Text.
  ASSERT_TRUE(woo_->Configura(stub_.url() + kBase, "ck_chave1", "cs_segredo/2", "ftp.loja", 21, "u",
                              "senha-ftp", "http://img/", "imagens", false));
  Acrescenta(produtos_, {});
  // The message echoes the key, the signature and the percent-encoded secret, plus the raw secret
  // and FTP password in parentheses. Each is expected as "***", while oauth_signature_method stays
  // visible.
  stub_.push({404,
              R"({"code":"rest_no_route","message":"No route: /wp-json/wc/v3/products/510?)"
              R"(oauth_consumer_key=ck_chave1&oauth_signature=AbC%2Bd%3D&oauth_signature_method=HMAC-SHA1)"
              R"(&consumer_secret=cs_segredo%2F2 )"
              R"j((cs_segredo/2, senha-ftp)"})j",
              "application/json",
              {}});
  EXPECT_FALSE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI"));
  // The message's slashes come back escaped, as the store's JSON may write them.
  EXPECT_EQ(woo_->fStatus_Text,
            "No route: \\/wp-json\\/wc\\/v3\\/products\\/510?oauth_consumer_key=***&oauth_signature=***"
            "&oauth_signature_method=HMAC-SHA1&consumer_secret=*** (***, ***)");
}

// A store whose stock management is off takes the update but keeps its own quantity, and shows it
// in its answer: the update counts, with a warning that names the store's option.
TEST_F(QvWooTest, AStockQuantityTheStoreDidNotTakeLeavesAWarning) {
  // Stock 3.7 is sent as 3. A warning is expected only when the answer shows the store not
  // managing stock. An answer with manage_stock true, an empty object, or a page that is not JSON
  // leaves none.
  Configura();
  Publica_Como_Sincronizacao();
  Acrescenta(produtos_, {.saldo = 3.7});
  struct Caso {
    std::string resposta;
    bool aviso;
  };
  const Caso casos[] = {
      {R"({"id":510,"manage_stock":false,"stock_quantity":null,"stock_status":"instock"})", true},
      {R"({"id":510,"manage_stock":false,"stock_quantity":12})", true},
      {R"({"id":510,"manage_stock":true,"stock_quantity":3,"stock_status":"instock"})", false},
      {"{}", false},
      {"<html>ok</html>", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.resposta);
    stub_.push({200, c.resposta, "application/json", {}});
    ASSERT_TRUE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI")) << woo_->fStatus_Text;
    EXPECT_EQ(!woo_->fAviso_Saldo.empty(), c.aviso) << woo_->fAviso_Saldo;
    if (c.aviso) {
      EXPECT_THAT(woo_->fAviso_Saldo, HasSubstr("(woocommerce_manage_stock)"));
    }
  }
  // The cases after the warning ones expect none, so each update clears fAviso_Saldo before
  // comparing.
  EXPECT_THAT(woo_->fAviso_Saldo, ::testing::IsEmpty());
  // Stock not sent: nothing to compare.
  woo_->fPublicar_Saldos = false;
  stub_.push({200, casos[0].resposta, "application/json", {}});
  ASSERT_TRUE(woo_->Atualiza_Produto(510, 0, true, false, "T", "S", "SI"));
  EXPECT_TRUE(woo_->fAviso_Saldo.empty());
}

// The store's order API knows statuses without the "wc-" of its database and pages of at most 100.
TEST_F(QvWooTest, OrderStatusesGoWithoutPrefixAndPagesHoldAtMost100) {
  // No answers are queued; each call is expected to succeed on the stub's own answer.
  Configura();
  bool erro = false;
  // A page size of 250 is sent as per_page=100. Both statuses lose their "wc-" prefix and are
  // joined by an encoded comma, %2C.
  ASSERT_TRUE(woo_->Busca_Pedidos(1, 250, core::DateTime::fromDateTime(2026, 12, 1, 0, 0, 0),
                                  "wc-processing,wc-on-hold", erro));
  ASSERT_TRUE(
      woo_->Busca_Pedidos(1, 100, core::DateTime::fromDateTime(2026, 12, 1, 0, 0, 0), "completed", erro));
  // The order status update strips the prefix too.
  ASSERT_TRUE(woo_->Seta_Status_Pedido(321, "wc-completed", false, false));
  const auto p = stub_.received();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(Recebido(p[0]), Alvo("/orders",
                                 "&page=1&per_page=100&status=processing%2Con-hold"
                                 "&after=2026-12-01T00%3A00%3A00.000Z"));
  EXPECT_EQ(Recebido(p[1]),
            Alvo("/orders", "&page=1&per_page=100&status=completed&after=2026-12-01T00%3A00%3A00.000Z"));
  EXPECT_EQ(p[2].body, "{\r\n  \"status\": \"completed\"\r\n}\r\n");
}

// The ids are joined by ", ", n is set to how many there are, and the cursor is left where it was.
// From the parent row the result is "11, 12"; from row 2 it is "10".
TEST_F(QvWooTest, ImageIdsToPublish) {
  Acrescenta(produtos_, {.id = 10, .pai = true, .tipo = "VP"});
  Acrescenta(produtos_, {.id = 11, .pai = false, .tipo = "VA"});
  Acrescenta(produtos_, {.id = 12, .pai = false, .tipo = "VA"});
  // recNo counts from 1, so rows 2 and 3 are the variations 11 and 12, whose Id_WP is set to 0.
  for (int r : {2, 3}) {
    produtos_.setRecNo(r);
    produtos_.edit();
    produtos_.fieldByName("Id_WP").setAsLargeInt(0);
    produtos_.post();
  }
  produtos_.setRecNo(1);
  std::int32_t n = 0;
  EXPECT_EQ(woo_->Retorna_IDs_Produtos_Publicar_Imagens(n), "11, 12");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(produtos_.recNo(), 1);
  produtos_.setRecNo(2);
  EXPECT_EQ(woo_->Retorna_IDs_Produtos_Publicar_Imagens(n), "10");
  EXPECT_EQ(n, 1);
}

// Adds an image table attached to the client and a configuration on the shared test FTP server.
// The API address has no route prefix because these tests send no REST request.
class QvWooFtpTest : public QvWooTest {
 protected:
  void SetUp() override {
    QvWooTest::SetUp();
    imagens_.addField("Id_Produto", db::ftInteger);
    imagens_.addField("Descricao", db::ftString, 100);
    imagens_.addField("Imagem", db::ftBlob);
    imagens_.open();
    woo_->fImagens_Table = &imagens_;
  }
  // Appends one image for product 10, with its file name in Descricao and its raw bytes in the
  // blob column.
  void Imagem(const std::string& nome, const std::string& bytes) {
    imagens_.append();
    imagens_.fieldByName("Id_Produto").setAsInteger(10);
    imagens_.fieldByName("Descricao").setAsString(nome);
    imagens_.fieldByName("Imagem").setValue(db::Variant(db::Bytes{bytes}));
    imagens_.post();
  }
  // Configures the client against the test FTP server with the given image folder, and returns
  // Configura's result for ASSERT_TRUE.
  bool Configura_Ftp(const std::string& pasta) {
    const testsupport::FtpServer& s = testsupport::ftpServer();
    return woo_->Configura(stub_.url(), "k", "s", s.host, s.port, s.user, s.password, "http://img/", pasta,
                           false);
  }
  db::MemTable imagens_;
};

// An empty image table counts as success with a message, even before connecting. After
// Conecta_FTP, each image is written into the folder and read back from the server's root byte for
// byte.
TEST_F(QvWooFtpTest, UploadsEveryImageIntoTheFolder) {
  const std::string pasta = testsupport::ftpServer().folder();
  ASSERT_TRUE(Configura_Ftp(pasta));
  EXPECT_TRUE(woo_->Upload_Imagens());
  EXPECT_EQ(woo_->fStatus_Text, "Nenhuma imagem encontrada para publicar");
  // Built with an explicit length of 4, so the embedded zero byte stays in the string and the
  // comparison checks a binary transfer.
  Imagem("a.jpg", std::string("\xFF\xD8\x00\x01", 4));
  Imagem("b.png", "png");
  ASSERT_TRUE(woo_->Conecta_FTP()) << woo_->fStatus_Text;
  EXPECT_TRUE(woo_->Upload_Imagens()) << woo_->fStatus_Text;
  woo_->Desconecta_FTP();
  const auto lido = [&](const char* nome) {
    std::ifstream f(testsupport::ftpServer().root / pasta / nome, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  EXPECT_EQ(lido("a.jpg"), std::string("\xFF\xD8\x00\x01", 4));
  EXPECT_EQ(lido("b.png"), "png");
  // No retry pause was needed.
  EXPECT_TRUE(pausas_.empty());
}

// On a server that does not enclose the account in its folder, a relative image folder is still
// the account's own; a name that would lead elsewhere is refused without a try.
TEST_F(QvWooFtpTest, ARelativeFolderStaysUnderTheLoginFolderAndUnsafeNamesAreRefused) {
  const testsupport::FtpServer& s = testsupport::ftpServer();
  // The account folder is named after the process id so that separate test processes do not share
  // it, and it is removed first in case an earlier run left it behind.
  const std::string conta = "conta_woo_" + std::to_string(::getpid());
  std::filesystem::remove_all(s.root / conta);
  std::filesystem::create_directories(s.root / conta / "imagens");
  // The FTP user is the account, so the relative folder "imagens" is expected under root/conta,
  // not under the server root.
  ASSERT_TRUE(woo_->Configura(stub_.url(), "k", "s", s.host, s.port, conta, s.password, "http://img/",
                              "imagens", false));
  Imagem("a.jpg", "A");
  // Names with "..", a backslash, or ".." alone are refused, while the valid images before and
  // after them are still uploaded.
  Imagem("../fora.jpg", "x");
  Imagem("sub\\b.jpg", "x");
  Imagem("..", "x");
  Imagem("c.jpg", "C");
  ASSERT_TRUE(woo_->Conecta_FTP()) << woo_->fStatus_Text;
  EXPECT_FALSE(woo_->Upload_Imagens());
  woo_->Desconecta_FTP();
  // The text starts with "Faltando imagens" and then lists each refused name on its own CRLF line,
  // in table order.
  EXPECT_EQ(woo_->fStatus_Text,
            "Faltando imagens\r\nNome de imagem inválido para o FTP: \"../fora.jpg\""
            "\r\nNome de imagem inválido para o FTP: \"sub\\b.jpg\""
            "\r\nNome de imagem inválido para o FTP: \"..\"");
  // Refused names are not retried, so no pause was recorded.
  EXPECT_TRUE(pausas_.empty());
  const auto lido = [&](const std::filesystem::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  EXPECT_EQ(lido(s.root / conta / "imagens" / "a.jpg"), "A");
  EXPECT_EQ(lido(s.root / conta / "imagens" / "c.jpg"), "C");
  // Nothing landed at the server root or outside the images folder.
  EXPECT_FALSE(std::filesystem::exists(s.root / "imagens"));
  EXPECT_FALSE(std::filesystem::exists(s.root / conta / "fora.jpg"));
  std::filesystem::remove_all(s.root / conta);
}

TEST_F(QvWooFtpTest, AnImageTheServerRefusesIsTriedFourTimes) {
  // A folder that does not exist on the server makes every attempt to store the image fail.
  ASSERT_TRUE(Configura_Ftp("pasta_que_nao_existe"));
  Imagem("a.jpg", "x");
  ASSERT_TRUE(woo_->Conecta_FTP()) << woo_->fStatus_Text;
  EXPECT_FALSE(woo_->Upload_Imagens());
  EXPECT_EQ(woo_->fStatus_Text, "Faltando imagens");
  // Four attempts with a pause of 10000 ms between each pair give three pauses.
  EXPECT_EQ(pausas_, (std::vector<long>{10000, 10000, 10000}));
  woo_->Desconecta_FTP();

  // Configura succeeds for a closed FTP port; only Conecta_FTP fails, with its own message.
  ASSERT_TRUE(woo_->Configura(stub_.url(), "k", "s", "127.0.0.1", testsupport::ftpServer().closedPort, "u",
                              "p", "http://img/", "x", false));
  EXPECT_FALSE(woo_->Conecta_FTP());
  EXPECT_EQ(woo_->fStatus_Text, "Erro conectando ao FTP server");
}

}  // namespace
