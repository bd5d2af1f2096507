// The Magento client against an in-process stub speaking SOAP 1.1 over HTTP: the envelopes byte
// for byte, and how each kind of answer is read.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ecommerce/QvMagento_Module.h"
#include "support/HttpStub.h"
#include "support/PicoMemoria.h"

namespace {

using core::DateTime;

const char* const kXml = "text/xml; charset=utf-8";
const std::string kInicio =
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:urn=\"urn:Magento\">\r\n";

// An answer envelope around the body's content, as the store writes it.
std::string Resposta(const std::string& Conteudo) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:ns1=\"urn:Magento\"><SOAP-ENV:Body>" +
         Conteudo + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string Falha(const std::string& Codigo, const std::string& Texto) {
  return Resposta("<SOAP-ENV:Fault><faultcode>" + Codigo + "</faultcode><faultstring>" + Texto +
                  "</faultstring></SOAP-ENV:Fault>");
}

std::string Login_Ok(const std::string& Sessao) {
  return Resposta("<ns1:loginResponseParam><result>" + Sessao + "</result></ns1:loginResponseParam>");
}

// One scripted answer and the outcome it must give.
struct Caso_Resposta {
  int status;
  const char* contentType;
  std::string body;
  const char* code;
  const char* msg;  // start of RetMsg
  bool ok = false;
};

class QvMagentoTest : public ::testing::Test {
 protected:
  QvMagentoTest() { Novo_Cliente(2000); }

  void Novo_Cliente(long Timeout_Ms) {
    TQvMagento_Tempos Tempos;
    Tempos.Timeout_Ms = Timeout_Ms;
    mg = std::make_unique<TQvMagento>(Tempos);
    mg->setURL(stub.url() + "/api/v2_soap/index/");
    mg->setUserName("loja&cia");
    mg->setPassword("k<e>y");
  }

  // Logs in with a scripted session id; the request is forgotten afterwards.
  void Loga(const std::string& Sessao = "sess-1") {
    stub.push({200, Login_Ok(Sessao), kXml, {}});
    ASSERT_TRUE(mg->Login()) << mg->RetCode() << " " << mg->RetMsg();
    enviados = stub.received().size();
  }

  // The requests sent since the last Loga().
  std::vector<testsupport::HttpStub::Recebido> Novos() {
    const auto todos = stub.received();
    return {todos.begin() + static_cast<long>(enviados), todos.end()};
  }

  // A fresh Produto_Table row as the synchronisation fills it.
  void Produto(double Preco, double Especial, const DateTime* De, const DateTime* Ate, double Qtd,
               bool Backorders) {
    db::MemTable& t = mg->Produto_Table();
    t.close();
    t.open();
    t.append();
    t.fieldByName("product_id").setAsLargeInt(42);
    t.fieldByName("price").setAsFloat(Preco);
    t.fieldByName("special_price").setAsFloat(Especial);
    if (De) t.fieldByName("special_from_date").setAsDateTime(*De);
    if (Ate) t.fieldByName("special_to_date").setAsDateTime(*Ate);
    t.fieldByName("qty").setAsFloat(Qtd);
    t.fieldByName("backorders").setAsBoolean(Backorders);
    t.post();
  }

  testsupport::HttpStub stub;
  std::unique_ptr<TQvMagento> mg;
  std::size_t enviados = 0;
};

TEST_F(QvMagentoTest, LoginAndEndSessionSendTheirEnvelopesEscaped) {
  stub.push({200, Login_Ok("9f2c1e_a-b"), kXml, {}});
  ASSERT_TRUE(mg->Login());
  EXPECT_EQ(mg->RetCode(), "0");
  EXPECT_EQ(mg->RetMsg(), "Logado com sucesso");
  EXPECT_EQ(mg->SessionId(), "9f2c1e_a-b");
  EXPECT_EQ(mg->XMLRet(), Login_Ok("9f2c1e_a-b"));

  stub.push({200,
             Resposta("<ns1:endSessionResponseParam><result>true</result></ns1:endSessionResponseParam>"),
             kXml,
             {}});
  ASSERT_TRUE(mg->EndSession());
  EXPECT_EQ(mg->RetCode(), "0");
  EXPECT_EQ(mg->RetMsg(), "Sessão encerrada com sucesso");
  EXPECT_EQ(mg->SessionId(), "");

  const auto r = stub.received();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].method, "POST");
  EXPECT_EQ(r[0].target, "/api/v2_soap/index/");
  EXPECT_EQ(r[0].header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(r[0].header("SOAPAction"), "\"\"");
  EXPECT_EQ(r[0].header("Authorization"), "<none>");
  EXPECT_EQ(r[0].body, kInicio +
                           "<soapenv:Header/>\r\n"
                           "<soapenv:Body>\r\n"
                           "   <urn:loginParam>\r\n"
                           "      <username>loja&amp;cia</username>\r\n"
                           "      <apiKey>k&lt;e&gt;y</apiKey>\r\n"
                           "   </urn:loginParam>\r\n"
                           "</soapenv:Body>\r\n"
                           "</soapenv:Envelope>");
  EXPECT_EQ(r[1].body, kInicio +
                           "   <soapenv:Header/>\r\n"
                           "   <soapenv:Body>\r\n"
                           "      <urn:endSessionParam>\r\n"
                           "         <sessionId>9f2c1e_a-b</sessionId>\r\n"
                           "      </urn:endSessionParam>\r\n"
                           "   </soapenv:Body>\r\n"
                           "</soapenv:Envelope>");
}

TEST_F(QvMagentoTest, LoginChecksItsSettingsBeforeSendingAndDropsTheOldSession) {
  struct Caso {
    const char* url;
    const char* user;
    const char* password;
    const char* code;
    const char* msg;
  };
  const Caso casos[] = {
      {"  ", "u", "p", "-1", "URL não definida"},
      {"http://x", " \t ", "p", "-2", "Username não definido"},
      {"http://x", "u", "", "-3", "Password não definida"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.msg);
    Novo_Cliente(2000);
    Loga();
    mg->setURL(c.url);
    mg->setUserName(c.user);
    mg->setPassword(c.password);
    EXPECT_FALSE(mg->Login());
    EXPECT_EQ(mg->RetCode(), c.code);
    EXPECT_EQ(mg->RetMsg(), c.msg);
    EXPECT_EQ(mg->SessionId(), "");
    EXPECT_TRUE(Novos().empty());
  }
}

// Every failure of a login leaves a code and a text for the caller's log line, never "0".
TEST_F(QvMagentoTest, LoginAnswersThatGiveNoSession) {
  const Caso_Resposta casos[] = {
      {500, kXml, Falha("2", "Access denied."), "2", "Access denied."},
      {200, "text/html", "<html><body>Manutenção</body></html>", "-5",
       "Tipo de conteúdo inválido na resposta: text/html"},
      {200, "text/plain", "ok", "-5", "Tipo de conteúdo inválido na resposta: text/plain"},
      {200, kXml, "", "-5", "Resposta vazia do servidor"},
      {200, kXml, "session=abc", "-5", "Resposta não é um XML válido"},
      {200, kXml, "<a><b></a>", "-5", "Resposta não é um XML válido"},
      {404, kXml, Falha("x", "y"), "-5", "Erro HTTP 404: Not Found"},
      {200, kXml, Resposta("<ns1:loginResponseParam/>"), "-5", "Resposta do login sem id de sessão"},
      // Only a short plain token is a session: anything else would travel back in every envelope.
      {200, kXml, Login_Ok("a&amp;b"), "-5", "Id de sessão inválido na resposta do login"},
      {200, kXml, Login_Ok("abc def"), "-5", "Id de sessão inválido na resposta do login"},
      {200, kXml, Login_Ok(std::string(129, 'a')), "-5", "Id de sessão inválido na resposta do login"},
  };
  for (const Caso_Resposta& c : casos) {
    SCOPED_TRACE(c.body);
    Loga();
    stub.push({c.status, c.body, c.contentType, {}});
    EXPECT_FALSE(mg->Login());
    EXPECT_EQ(mg->RetCode(), c.code);
    EXPECT_EQ(mg->RetMsg().rfind(c.msg, 0), 0u) << mg->RetMsg();
    EXPECT_EQ(mg->SessionId(), "");
  }
}

TEST_F(QvMagentoTest, CredentialsAreOfferedOnlyWhenTheStoreAsksForThem) {
  const testsupport::HttpStub::Answer desafio{
      401, "", "text/html", {{"WWW-Authenticate", "Basic realm=\"Magento\""}}};
  stub.push(desafio);
  stub.push({200, Login_Ok("s-9"), kXml, {}});
  ASSERT_TRUE(mg->Login()) << mg->RetMsg();
  EXPECT_EQ(mg->SessionId(), "s-9");
  auto r = stub.received();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].header("Authorization"), "<none>");
  // base64("loja&cia:k<e>y")
  EXPECT_EQ(r[1].header("Authorization"), "Basic bG9qYSZjaWE6azxlPnk=");

  // Refused again: a failure with the status, not a login.
  stub.push(desafio);
  stub.push(desafio);
  EXPECT_FALSE(mg->Login());
  EXPECT_EQ(mg->RetCode(), "-5");
  EXPECT_EQ(mg->RetMsg().rfind("Erro HTTP 401", 0), 0u) << mg->RetMsg();
  EXPECT_EQ(mg->SessionId(), "");
}

TEST_F(QvMagentoTest, NoAnswerIsAFailureOfTheTransport) {
  Novo_Cliente(300);
  stub.stall(1000);
  EXPECT_FALSE(mg->Login());
  EXPECT_EQ(mg->RetCode(), "-5");
  EXPECT_NE(mg->RetMsg().find("timed out"), std::string::npos) << mg->RetMsg();
  stub.stall(0);

  mg->setURL("http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/");
  EXPECT_FALSE(mg->Login());
  EXPECT_EQ(mg->RetCode(), "-5");
  EXPECT_FALSE(mg->RetMsg().empty());
}

// An answer of a gigabyte, announced or endless, is abandoned at the size limit: the login fails
// with a clear reason, the store counted as unavailable, and the memory stays small.
TEST_F(QvMagentoTest, AnAnswerOverTheSizeLimitIsRefusedWithBoundedMemory) {
  // Time enough for the stream to reach the limit on a busy machine.
  Novo_Cliente(60000);
  const std::int64_t antes = testsupport::peakMemoryMiB();
  testsupport::HttpStub::Answer anunciada{200, "", kXml, {}};
  anunciada.streamBytes = std::int64_t{1} << 30;
  testsupport::HttpStub::Answer sem_fim{200, "", kXml, {}};
  sem_fim.endless = true;
  for (const auto& resposta : {anunciada, sem_fim}) {
    stub.push(resposta);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(mg->Login());
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(50));
    EXPECT_EQ(mg->RetCode(), "-5");
    EXPECT_EQ(mg->RetMsg(), "Resposta HTTP acima do limite de 64 MiB");
    EXPECT_EQ(mg->SessionId(), "");
    EXPECT_TRUE(mg->Loja_Indisponivel());
  }
  EXPECT_LT(testsupport::peakMemoryMiB() - antes, 200);
  Loga();
}

TEST_F(QvMagentoTest, OperationsWithoutASessionSendNothing) {
  std::int32_t total = 7, size = 7, pages = 7, number = 7;
  EXPECT_FALSE(mg->EndSession());
  EXPECT_EQ(mg->RetCode(), "-4");
  EXPECT_EQ(mg->RetMsg(), "Sessão não definida/Usuário não logado");
  const std::vector<std::function<bool()>> operacoes = {
      [&] { return mg->Retorna_Lista_Categorias(total); },
      [&] { return mg->Produto_Info(5); },
      [&] { return mg->Retorna_Lista_Produtos(1, 50, size, total, pages, number); },
      [&] { return mg->Atualiza_Produto(5, true, true, true, true, true, true, true); },
  };
  for (const auto& operacao : operacoes) {
    EXPECT_FALSE(operacao());
    EXPECT_EQ(mg->RetCode(), "-4");
    EXPECT_EQ(mg->RetMsg(), "Sessão não definida/Usuáro não logado");
  }
  EXPECT_EQ(total, 0);
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(stub.received().empty());
}

TEST_F(QvMagentoTest, EndSessionRefusedByTheStoreKeepsTheSession) {
  Loga("velha");
  stub.push({500, Falha("5", "Session expired. Try to relogin."), kXml, {}});
  EXPECT_FALSE(mg->EndSession());
  EXPECT_EQ(mg->RetCode(), "5");
  EXPECT_EQ(mg->RetMsg(), "Session expired. Try to relogin.");
  EXPECT_EQ(mg->SessionId(), "velha");
  // The next login starts without it, whatever its outcome.
  stub.push({500, Falha("2", "Access denied."), kXml, {}});
  EXPECT_FALSE(mg->Login());
  EXPECT_EQ(mg->SessionId(), "");
}

TEST_F(QvMagentoTest, ProductUpdateAsTheSynchronisationSendsIt) {
  Loga("s-1");
  const DateTime de = DateTime::fromDate(2026, 12, 1);
  const DateTime ate = DateTime::fromDate(2026, 12, 24);
  Produto(10, 8, &de, &ate, 5, true);
  stub.push({200,
             Resposta("<ns1:catalogProductUpdateResponseParam><result>true</result>"
                      "</ns1:catalogProductUpdateResponseParam>"),
             kXml,
             {}});
  ASSERT_TRUE(mg->Atualiza_Produto(42, false, false, true, true, true, false, false)) << mg->RetMsg();
  EXPECT_EQ(mg->RetCode(), "0");
  EXPECT_EQ(mg->RetMsg(), "Produto 42 atualizado com sucesso!");
  const auto r = Novos();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].body, kInicio +
                           "   <soapenv:Header/>\r\n"
                           "   <soapenv:Body>\r\n"
                           "      <urn:catalogProductUpdateRequestParam>\r\n"
                           "         <sessionId>s-1</sessionId>\r\n"
                           "         <productId>42</productId>\r\n"
                           "         <productData>\r\n"
                           "            <price>10.00 </price>\r\n"
                           "            <special_price>8.00 </special_price>\r\n"
                           "            <special_from_date>2026-12-01 </special_from_date>\r\n"
                           "            <special_to_date>2026-12-24 </special_to_date>\r\n"
                           "            <stock_data>\r\n"
                           "               <qty>5.00</qty>\r\n"
                           "               <is_in_stock>1</is_in_stock>\r\n"
                           "               <manage_stock>1</manage_stock>\r\n"
                           "               <min_qty>0</min_qty>\r\n"
                           "               <is_qty_decimal>0</is_qty_decimal>\r\n"
                           "               <backorders>1</backorders>\r\n"
                           "            </stock_data>\r\n"
                           "         </productData>\r\n"
                           "      </urn:catalogProductUpdateRequestParam>\r\n"
                           "   </soapenv:Body>\r\n"
                           "</soapenv:Envelope>\r\n");
}

TEST_F(QvMagentoTest, ProductUpdateGroupsFollowTheirFlags) {
  Loga();
  Produto(0, 0, nullptr, nullptr, -2.5, false);
  db::MemTable& t = mg->Produto_Table();
  t.edit();
  t.fieldByName("name").setAsString("  ");
  t.fieldByName("description").setAsString("Camisa <P> & \"M\"");
  t.fieldByName("codbarras").setAsString("789");
  t.fieldByName("weight").setAsFloat(1.255);
  t.fieldByName("garantia").setAsInteger(12);
  t.fieldByName("volume_altura").setAsFloat(30);
  t.post();
  const std::string itens = "            <categories>\r\n            </categories>\r\n";
  const std::string descricao =
      "            <description>Camisa &lt;P&gt; &amp; &quot;M&quot; </description>\r\n"
      "            <codbarras>789 </codbarras>\r\n";
  const std::string atributos =
      "            <weight>1.26 </weight>\r\n"
      "            <visibility> </visibility>\r\n"
      "            <garantia>12 </garantia>\r\n"
      "            <volume_comprimento>0.00 </volume_comprimento>\r\n"
      "            <volume_altura>30.00 </volume_altura>\r\n"
      "            <volume_largura>0.00 </volume_largura>\r\n";
  const std::string promocao =
      "            <special_price>0.00 </special_price>\r\n"
      "            <special_from_date> </special_from_date>\r\n"
      "            <special_to_date> </special_to_date>\r\n";
  const std::string saldo =
      "            <stock_data>\r\n"
      "               <qty>-2.50</qty>\r\n"
      "               <is_in_stock>1</is_in_stock>\r\n"
      "               <manage_stock>1</manage_stock>\r\n"
      "               <min_qty>0</min_qty>\r\n"
      "               <is_qty_decimal>0</is_qty_decimal>\r\n"
      "               <backorders>0</backorders>\r\n"
      "            </stock_data>\r\n";
  struct Caso {
    bool descricao, atributos, promocoes, saldos, imagens, categorias;
    std::string dados;
  };
  const Caso casos[] = {
      {false, false, false, false, false, true, itens},
      {true, false, false, false, false, false, descricao},
      {false, true, false, false, true, false, atributos},
      {false, false, true, false, false, false, promocao},
      {true, true, true, true, true, true, itens + descricao + atributos + promocao + saldo},
      {false, false, false, false, true, false, ""},
  };
  const std::string ok = Resposta(
      "<ns1:catalogProductUpdateResponseParam><result>true</result>"
      "</ns1:catalogProductUpdateResponseParam>");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.dados);
    stub.push({200, ok, kXml, {}});
    ASSERT_TRUE(mg->Atualiza_Produto(7, c.descricao, c.atributos, false, c.promocoes, c.saldos, c.imagens,
                                     c.categorias));
    const std::string body = stub.received().back().body;
    const std::string abre = "         <productData>\r\n";
    const std::size_t de = body.find(abre) + abre.size();
    EXPECT_EQ(body.substr(de, body.find("         </productData>") - de), c.dados);
  }

  // The categories of the table go in the order of its rows.
  db::MemTable& cats = mg->Categorias_Produto_Table();
  cats.open();
  for (const std::int64_t id : {9, 3}) {
    cats.append();
    cats.fieldByName("product_id").setAsLargeInt(7);
    cats.fieldByName("id").setAsLargeInt(id);
    cats.post();
  }
  stub.push({200, ok, kXml, {}});
  ASSERT_TRUE(mg->Atualiza_Produto(7, false, false, false, false, false, false, true));
  EXPECT_NE(stub.received().back().body.find("            <categories>\r\n"
                                             "               <complexObjectArray>9</complexObjectArray>\r\n"
                                             "               <complexObjectArray>3</complexObjectArray>\r\n"
                                             "            </categories>\r\n"),
            std::string::npos);
}

TEST_F(QvMagentoTest, ProductUpdateAnswers) {
  const Caso_Resposta casos[] = {
      {200, kXml, Resposta("<ns1:x><result>true</result></ns1:x>"), "0", "Produto 42 atualizado com sucesso!",
       true},
      {500, kXml, Falha("101", "Product not exists."), "101", "Product not exists.", false},
      // A refused answer carrying a fault without text keeps the transport's reason.
      {500, "text/html", Falha("101", " "), "101", "Tipo de conteúdo inválido na resposta: text/html", false},
      // A well-formed page without a fault is still no update.
      {200, "text/html", "<html><body>ok</body></html>", "-5", "Tipo de conteúdo inválido", false},
      {502, "text/html", "<html><body><h1>Bad gateway</h1></html>", "-5", "Erro HTTP 502: Bad Gateway",
       false},
      {200, kXml, "", "-5", "Resposta vazia do servidor", false},
      {200, kXml, "not xml at all", "-5", "Resposta não é um XML válido", false},
  };
  for (const Caso_Resposta& c : casos) {
    SCOPED_TRACE(c.body);
    Loga();
    Produto(10, 0, nullptr, nullptr, 1, false);
    stub.push({c.status, c.body, c.contentType, {}});
    EXPECT_EQ(mg->Atualiza_Produto(42, false, false, true, false, true, false, false), c.ok);
    EXPECT_EQ(mg->RetCode(), c.code);
    EXPECT_EQ(mg->RetMsg().rfind(c.msg, 0), 0u) << mg->RetMsg();
  }
}

TEST_F(QvMagentoTest, CategoryTreeIsReadIntoItsTable) {
  Loga();
  stub.push({200,
             Resposta("<ns1:catalogCategoryTreeResponseParam><tree>"
                      "<category_id>1</category_id><parent_id>0</parent_id><name>Root</name>"
                      "<position>0</position><level>0</level><children>"
                      "<complexObjectArray><category_id>2</category_id><parent_id>1</parent_id>"
                      "<name>Moda &amp; Casa</name><is_active>1</is_active><position>1</position>"
                      "<level>1</level><children>"
                      "<complexObjectArray><category_id>5</category_id><parent_id>2</parent_id>"
                      "<name>Camisas</name><is_active>0</is_active><position>3</position><level>2</level>"
                      "<children/></complexObjectArray>"
                      "</children></complexObjectArray></children></tree>"
                      "</ns1:catalogCategoryTreeResponseParam>"),
             kXml,
             {}});
  std::int32_t total = -1;
  ASSERT_TRUE(mg->Retorna_Lista_Categorias(total)) << mg->RetMsg();
  EXPECT_EQ(mg->RetMsg(), "Lista de categorias ok");
  EXPECT_EQ(total, 3);
  db::MemTable& t = mg->Categorias_Table();
  EXPECT_EQ(t.recNo(), 1);
  struct Linha {
    std::int64_t id, pai;
    const char* nome;
    bool ativa;
    std::int32_t nivel;
  };
  const Linha linhas[] = {
      {1, 0, "Root", false, 0}, {2, 1, "Moda & Casa", true, 1}, {5, 2, "Camisas", false, 2}};
  for (const Linha& l : linhas) {
    ASSERT_FALSE(t.eof());
    EXPECT_EQ(t.fieldByName("category_id").asLargeInt(), l.id);
    EXPECT_EQ(t.fieldByName("parent_id").asLargeInt(), l.pai);
    EXPECT_EQ(t.fieldByName("name").asString(), l.nome);
    EXPECT_EQ(t.fieldByName("is_active").asBoolean(), l.ativa);
    EXPECT_EQ(t.fieldByName("level").asInteger(), l.nivel);
    t.next();
  }

  // A fault leaves the table closed and the count at 0.
  stub.push({500, Falha("1", "Internal Error."), kXml, {}});
  EXPECT_FALSE(mg->Retorna_Lista_Categorias(total));
  EXPECT_EQ(mg->RetCode(), "1");
  EXPECT_EQ(total, 0);
  EXPECT_FALSE(t.active());
  EXPECT_EQ(Novos().back().body, kInicio +
                                     "   <soapenv:Header/>\r\n"
                                     "   <soapenv:Body>\r\n"
                                     "      <urn:catalogCategoryTreeRequestParam>\r\n"
                                     "         <sessionId>sess-1</sessionId>\r\n"
                                     "      </urn:catalogCategoryTreeRequestParam>\r\n"
                                     "   </soapenv:Body>\r\n"
                                     "</soapenv:Envelope>");
}

TEST_F(QvMagentoTest, ProductInformationFillsTheProductAndItsLists) {
  Loga();
  stub.push({200,
             Resposta("<ns1:catalogProductInfoResponseParam><info>"
                      "<product_id>77</product_id><sku>CAM-01</sku><set>4</set><type>simple</type>"
                      "<categories><complexObjectArray>2</complexObjectArray>"
                      "<complexObjectArray>5</complexObjectArray></categories>"
                      "<websites><complexObjectArray>1</complexObjectArray></websites>"
                      "<name>Camisa</name><weight>0.2500</weight><price>59.9000</price>"
                      "<special_from_date>2026-12-01 00:00:00</special_from_date>"
                      "<created_at>2026-01-02 03:04:05</created_at><updated_at>ontem</updated_at>"
                      "<has_options>0</has_options><Status>1</Status>"
                      "</info></ns1:catalogProductInfoResponseParam>"),
             kXml,
             {}});
  ASSERT_TRUE(mg->Produto_Info(77)) << mg->RetMsg();
  EXPECT_EQ(mg->RetMsg(), "Informações do produto ok");
  db::MemTable& p = mg->Produto_Table();
  ASSERT_EQ(p.recordCount(), 1);
  EXPECT_EQ(p.fieldByName("product_id").asLargeInt(), 77);
  EXPECT_EQ(p.fieldByName("sku").asString(), "CAM-01");
  EXPECT_DOUBLE_EQ(p.fieldByName("weight").asFloat(), 0.25);
  EXPECT_DOUBLE_EQ(p.fieldByName("price").asFloat(), 59.9);
  EXPECT_EQ(p.fieldByName("special_from_date").asDateTime(), DateTime::fromDate(2026, 12, 1));
  EXPECT_EQ(p.fieldByName("created_at").asDateTime(), DateTime::fromDateTime(2026, 1, 2, 3, 4, 5));
  EXPECT_TRUE(p.fieldByName("updated_at").isNull());
  // Names are compared exactly: "Status" is not "status".
  EXPECT_TRUE(p.fieldByName("status").isNull());
  db::MemTable& c = mg->Categorias_Produto_Table();
  ASSERT_EQ(c.recordCount(), 2);
  for (const std::int64_t id : {2, 5}) {
    EXPECT_EQ(c.fieldByName("product_id").asLargeInt(), 77);
    EXPECT_EQ(c.fieldByName("id").asLargeInt(), id);
    c.next();
  }
  EXPECT_EQ(mg->WebSites_Produto_Table().recordCount(), 1);
  EXPECT_EQ(Novos().back().body, kInicio +
                                     "   <soapenv:Header/>\r\n"
                                     "   <soapenv:Body>\r\n"
                                     "      <urn:catalogProductInfoRequestParam>\r\n"
                                     "         <sessionId>sess-1</sessionId>\r\n"
                                     "         <productId>77</productId>\r\n"
                                     "      </urn:catalogProductInfoRequestParam>\r\n"
                                     "   </soapenv:Body>\r\n"
                                     "</soapenv:Envelope>\r\n");
}

TEST_F(QvMagentoTest, ProductListReadsOnePageAndItsPaging) {
  Loga();
  const std::string pagina =
      "<pageResponse><size>50</size><totalElements>120</totalElements><totalPages>3</totalPages>"
      "<number>1</number></pageResponse>";
  stub.push({200,
             Resposta("<ns1:catalogProductListV2ResponseParam><result>"
                      "<complexObjectArray><product_id>1</product_id><sku>A</sku>"
                      "<category_ids><complexObjectArray>4</complexObjectArray></category_ids>"
                      "<website_ids><complexObjectArray>1</complexObjectArray></website_ids>"
                      "<price>10.5</price></complexObjectArray>"
                      "<complexObjectArray><product_id>2</product_id><sku>B</sku>"
                      "<category_ids><complexObjectArray>4</complexObjectArray>"
                      "<complexObjectArray>6</complexObjectArray></category_ids></complexObjectArray>"
                      "</result>" +
                      pagina + "</ns1:catalogProductListV2ResponseParam>"),
             kXml,
             {}});
  std::int32_t size = 0, total = 0, pages = 0, number = 0;
  ASSERT_TRUE(mg->Retorna_Lista_Produtos(2, 50, size, total, pages, number)) << mg->RetMsg();
  EXPECT_EQ(mg->RetMsg(), "Lista de produtos ok");
  EXPECT_EQ(size, 50);
  EXPECT_EQ(total, 120);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(number, 1);
  db::MemTable& p = mg->Produtos_Table();
  ASSERT_EQ(p.recordCount(), 2);
  EXPECT_EQ(p.fieldByName("sku").asString(), "A");
  EXPECT_DOUBLE_EQ(p.fieldByName("price").asFloat(), 10.5);
  EXPECT_EQ(mg->Categorias_Produtos_Table().recordCount(), 3);
  EXPECT_EQ(mg->WebSites_Produtos_Table().recordCount(), 1);
  EXPECT_NE(Novos().back().body.find("         <sessionId>sess-1</sessionId>\r\n"
                                     "         <pageRequest>\r\n"
                                     "            <page>2</page>\r\n"
                                     "            <size>50</size>\r\n"
                                     "         </pageRequest>\r\n"
                                     "      </urn:catalogProductListV2RequestParam>\r\n"
                                     "   </soapenv:Body>\r\n"
                                     "</soapenv:Envelope>"),
            std::string::npos);

  // A value the table cannot take: "-5", nothing half-read left behind, paging untouched.
  stub.push({200,
             Resposta("<r><complexObjectArray><product_id>x1</product_id></complexObjectArray></r>" + pagina),
             kXml,
             {}});
  EXPECT_FALSE(mg->Retorna_Lista_Produtos(1, 50, size, total, pages, number));
  EXPECT_EQ(mg->RetCode(), "-5");
  EXPECT_FALSE(mg->RetMsg().empty());
  EXPECT_EQ(total, 0);
  EXPECT_FALSE(p.active());
}

}  // namespace
