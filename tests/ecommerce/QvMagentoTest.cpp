// The Magento client against an in-process stub speaking SOAP 1.1 over HTTP: the envelopes byte
// for byte, and how each kind of answer is read.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ecommerce/QvMagento_Module.h"
#include "support/HttpStub.h"
#include "support/LojaMagento.h"
#include "support/PicoMemoria.h"

namespace {

using core::DateTime;

const char* const kXml = "text/xml; charset=utf-8";
const std::string kInicio =
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:urn=\"urn:Magento\">\r\n";

using testsupport::LojaMagento;

// An answer envelope around the body's content, as the store writes it.
std::string Resposta(const std::string& Conteudo) { return LojaMagento::Soap(Conteudo); }

std::string Falha(const std::string& Codigo, const std::string& Texto) {
  return LojaMagento::Falha(Codigo, Texto).body;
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
  // The store's WSDL and its namespace rule answer by themselves; every other call is scripted.
  QvMagentoTest() {
    stub.respond([this](const testsupport::HttpStub::Recebido& r) { return loja(r); });
    Novo_Cliente(2000);
  }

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
  // The SOAP calls among every request so far (the WSDL's GETs left out).
  std::vector<testsupport::HttpStub::Recebido> Chamadas() {
    std::vector<testsupport::HttpStub::Recebido> posts;
    for (const auto& r : stub.received())
      if (r.method == "POST") posts.push_back(r);
    return posts;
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

  LojaMagento loja{"urn:Magento", false};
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

  // The WSDL first (the address is new), then the two calls.
  ASSERT_EQ(stub.received().size(), 3u);
  EXPECT_EQ(stub.received()[0].method, "GET");
  EXPECT_EQ(stub.received()[0].target, "/api/v2_soap/index/?wsdl");
  const auto r = Chamadas();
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
  auto r = Chamadas();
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
  if (testsupport::kPeakMemoryIsMeaningful) {
    EXPECT_LT(testsupport::peakMemoryMiB() - antes, 200);
  }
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
                           "            <price>10.00</price>\r\n"
                           "            <special_price>8.00</special_price>\r\n"
                           "            <special_from_date>2026-12-01</special_from_date>\r\n"
                           "            <special_to_date>2026-12-24</special_to_date>\r\n"
                           "            <stock_data>\r\n"
                           "               <qty>5.00</qty>\r\n"
                           "               <is_in_stock>1</is_in_stock>\r\n"
                           "               <manage_stock>1</manage_stock>\r\n"
                           "               <use_config_manage_stock>0</use_config_manage_stock>\r\n"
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
      "            <description>Camisa &lt;P&gt; &amp; &quot;M&quot;</description>\r\n";
  const std::string atributos =
      "            <weight>1.26</weight>\r\n"
      "            <visibility></visibility>\r\n";
  // The fields the store's product entity lacks are named, not sent: additional_attributes would
  // make the store refuse the whole update.
  const auto aviso = [](const std::string& campos) {
    return campos.empty()
               ? campos
               : "Produto 7: campos não enviados à loja Magento, que recusaria a atualização inteira "
                 "(additional_attributes): " +
                     campos;
  };
  const std::string de_descricao = "codbarras";
  const std::string de_atributos = "garantia, volume_comprimento, volume_altura, volume_largura";
  const std::string promocao =
      "            <special_price>0.00</special_price>\r\n"
      "            <special_from_date></special_from_date>\r\n"
      "            <special_to_date></special_to_date>\r\n";
  const std::string saldo =
      "            <stock_data>\r\n"
      "               <qty>-2.50</qty>\r\n"
      "               <is_in_stock>1</is_in_stock>\r\n"
      "               <manage_stock>1</manage_stock>\r\n"
      "               <use_config_manage_stock>0</use_config_manage_stock>\r\n"
      "               <min_qty>0</min_qty>\r\n"
      "               <is_qty_decimal>0</is_qty_decimal>\r\n"
      "               <backorders>0</backorders>\r\n"
      "            </stock_data>\r\n";
  struct Caso {
    bool descricao, atributos, promocoes, saldos, imagens, categorias;
    std::string dados;
    std::string campos = "";
  };
  const Caso casos[] = {
      {false, false, false, false, false, true, itens},
      {true, false, false, false, false, false, descricao, de_descricao},
      {false, true, false, false, true, false, atributos, de_atributos},
      {false, false, true, false, false, false, promocao},
      {true, true, true, true, true, true, itens + descricao + atributos + promocao + saldo,
       de_descricao + ", " + de_atributos},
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
    EXPECT_EQ(mg->Aviso(), aviso(c.campos));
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

// Magento 1 has only catalogProductList, which answers the whole catalogue at once: the page asked
// for is not sent, and the paging outputs describe one page holding everything.
TEST_F(QvMagentoTest, ProductListReadsTheWholeCatalogueAsOnePage) {
  Loga();
  stub.push({200,
             Resposta("<ns1:catalogProductListResponseParam><result>"
                      "<complexObjectArray><product_id>1</product_id><sku>A</sku><name>Caneca</name>"
                      "<set>4</set><type>simple</type>"
                      "<category_ids><complexObjectArray>4</complexObjectArray></category_ids>"
                      "<website_ids><complexObjectArray>1</complexObjectArray></website_ids>"
                      "</complexObjectArray>"
                      "<complexObjectArray><product_id>2</product_id><sku>B</sku>"
                      "<category_ids><complexObjectArray>4</complexObjectArray>"
                      "<complexObjectArray>6</complexObjectArray></category_ids></complexObjectArray>"
                      "<complexObjectArray><product_id>3</product_id><sku>C</sku></complexObjectArray>"
                      "</result></ns1:catalogProductListResponseParam>"),
             kXml,
             {}});
  std::int32_t size = 0, total = 0, pages = 0, number = 0;
  ASSERT_TRUE(mg->Retorna_Lista_Produtos(2, 50, size, total, pages, number)) << mg->RetMsg();
  EXPECT_EQ(mg->RetMsg(), "Lista de produtos ok");
  EXPECT_EQ(size, 3);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(number, 1);
  db::MemTable& p = mg->Produtos_Table();
  ASSERT_EQ(p.recordCount(), 3);
  EXPECT_EQ(p.fieldByName("sku").asString(), "A");
  EXPECT_EQ(p.fieldByName("name").asString(), "Caneca");
  EXPECT_EQ(mg->Categorias_Produtos_Table().recordCount(), 3);
  EXPECT_EQ(mg->WebSites_Produtos_Table().recordCount(), 1);
  EXPECT_EQ(Novos().back().body, kInicio +
                                     "   <soapenv:Header/>\r\n"
                                     "   <soapenv:Body>\r\n"
                                     "      <urn:catalogProductListRequestParam>\r\n"
                                     "         <sessionId>sess-1</sessionId>\r\n"
                                     "      </urn:catalogProductListRequestParam>\r\n"
                                     "   </soapenv:Body>\r\n"
                                     "</soapenv:Envelope>");

  // A value the table cannot take: "-5", nothing half-read left behind, paging at 0.
  stub.push({200,
             Resposta("<r><complexObjectArray><product_id>x1</product_id></complexObjectArray></r>"),
             kXml,
             {}});
  EXPECT_FALSE(mg->Retorna_Lista_Produtos(1, 50, size, total, pages, number));
  EXPECT_EQ(mg->RetCode(), "-5");
  EXPECT_FALSE(mg->RetMsg().empty());
  EXPECT_EQ(total, 0);
  EXPECT_EQ(pages, 0);
  EXPECT_FALSE(p.active());
}

// The store forgets a session idle past its time-out and answers fault 5 to every call made in
// it: each operation logs in again once, with the same address and user, and repeats itself in the
// new session.
TEST_F(QvMagentoTest, ASessionThatExpiredIsLoggedInToAgainAndTheCallRepeated) {
  struct Caso {
    const char* nome;
    std::function<bool()> operacao;
    std::string resposta;
    const char* mensagem;
  };
  std::int32_t total = 0, size = 0, pages = 0, number = 0;
  const Caso casos[] = {
      {"update", [&] { return mg->Atualiza_Produto(42, false, false, true, true, true, false, false); },
       Resposta("<ns1:catalogProductUpdateResponseParam><result>true</result>"
                "</ns1:catalogProductUpdateResponseParam>"),
       "Produto 42 atualizado com sucesso!"},
      {"tree", [&] { return mg->Retorna_Lista_Categorias(total); },
       Resposta("<ns1:catalogCategoryTreeResponseParam><tree><category_id>1</category_id></tree>"
                "</ns1:catalogCategoryTreeResponseParam>"),
       "Lista de categorias ok"},
      {"info", [&] { return mg->Produto_Info(42); },
       Resposta("<ns1:catalogProductInfoResponseParam><info><product_id>42</product_id></info>"
                "</ns1:catalogProductInfoResponseParam>"),
       "Informações do produto ok"},
      {"list", [&] { return mg->Retorna_Lista_Produtos(1, 10, size, total, pages, number); },
       Resposta("<ns1:catalogProductListResponseParam><result/></ns1:catalogProductListResponseParam>"),
       "Lista de produtos ok"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Loga("velha");
    Produto(10, 8, nullptr, nullptr, 5, false);
    stub.push({500, Falha("5", "Session expired. Try to relogin."), kXml, {}});
    stub.push({200, Login_Ok("nova"), kXml, {}});
    stub.push({200, c.resposta, kXml, {}});
    ASSERT_TRUE(c.operacao()) << mg->RetCode() << " " << mg->RetMsg();
    EXPECT_EQ(mg->RetCode(), "0");
    EXPECT_EQ(mg->RetMsg(), c.mensagem);
    EXPECT_EQ(mg->SessionId(), "nova");
    EXPECT_FALSE(mg->Loja_Indisponivel());
    const auto r = Novos();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NE(r[1].body.find("<urn:loginParam>"), std::string::npos);
    EXPECT_NE(r[1].body.find("<username>loja&amp;cia</username>"), std::string::npos);
    std::string repetido = r[0].body;
    repetido.replace(repetido.find(">velha<"), 7, ">nova<");
    EXPECT_EQ(r[2].body, repetido);
  }
}

// Once logged in again, the store still forgetting the session, or refusing the new login, is the
// store failing as a whole: never the product refused.
TEST_F(QvMagentoTest, ASecondExpiryOrARefusedNewLoginIsTheStoreUnavailable) {
  struct Caso {
    const char* nome;
    std::vector<std::string> respostas;
    const char* code;
    const char* msg;
    bool indisponivel;
    std::size_t pedidos;
  };
  const std::string expirada = Falha("5", "Session expired. Try to relogin.");
  const Caso casos[] = {
      {"second expiry",
       {expirada, Login_Ok("nova"), expirada},
       "5",
       "Session expired. Try to relogin.",
       true,
       3},
      {"login refused",
       {expirada, Falha("2", "Access denied.")},
       "2",
       "Sessão expirada; novo login recusado: Access denied.",
       true,
       2},
      {"another fault", {Falha("101", "Product not exists.")}, "101", "Product not exists.", false, 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Loga("velha");
    Produto(10, 8, nullptr, nullptr, 5, false);
    for (const std::string& resposta : c.respostas) stub.push({500, resposta, kXml, {}});
    EXPECT_FALSE(mg->Atualiza_Produto(42, false, false, true, false, true, false, false));
    EXPECT_EQ(mg->RetCode(), c.code);
    EXPECT_EQ(mg->RetMsg(), c.msg);
    EXPECT_EQ(mg->Loja_Indisponivel(), c.indisponivel);
    EXPECT_EQ(mg->SessionId(), c.indisponivel ? "" : "velha");
    EXPECT_EQ(Novos().size(), c.pedidos);
  }
}

// An OpenMage 19.4.17 store names urn:OpenMage in its WSDL and answers an envelope in another
// namespace HTTP 500 "Procedure ... not present". The WSDL is read at a login whenever the address
// is new; one that cannot be read leaves urn:Magento for that login and is asked again next time.
TEST(QvMagentoWsdlTest, TheEnvelopesTakeTheNamespaceTheStoresWsdlNames) {
  LojaMagento loja("urn:OpenMage", false);
  LojaMagento antiga("urn:Magento", false);
  testsupport::HttpStub stub;
  stub.respond([&loja](const testsupport::HttpStub::Recebido& r) { return loja(r); });
  const auto cliente = [&stub](const std::string& caminho, long timeout_ms) {
    TQvMagento_Tempos tempos;
    tempos.Timeout_Ms = timeout_ms;
    auto mg = std::make_unique<TQvMagento>(tempos);
    mg->setURL(stub.url() + caminho);
    mg->setUserName("u");
    mg->setPassword("k");
    return mg;
  };
  const auto wsdls = [&stub] {
    int n = 0;
    for (const auto& r : stub.received()) n += r.method == "GET";
    return n;
  };
  const std::string ok_login = Login_Ok("s-1");

  auto mg = cliente("/api/v2_soap/index/", 2000);
  stub.push({200, ok_login, kXml, {}});
  ASSERT_TRUE(mg->Login()) << mg->RetCode() << " " << mg->RetMsg();
  EXPECT_NE(stub.received().back().body.find("xmlns:urn=\"urn:OpenMage\">"), std::string::npos);
  stub.push({200,
             Resposta("<ns1:endSessionResponseParam><result>true</result></ns1:endSessionResponseParam>"),
             kXml,
             {}});
  ASSERT_TRUE(mg->EndSession()) << mg->RetMsg();
  EXPECT_NE(stub.received().back().body.find("xmlns:urn=\"urn:OpenMage\">"), std::string::npos);
  // The same address: the WSDL is not asked for again; another address: it is.
  stub.push({200, ok_login, kXml, {}});
  ASSERT_TRUE(mg->Login());
  EXPECT_EQ(wsdls(), 1);
  mg->setURL(stub.url() + "/index.php/api/v2_soap/?type=wsi");
  stub.push({200, ok_login, kXml, {}});
  ASSERT_TRUE(mg->Login());
  EXPECT_EQ(wsdls(), 2);
  EXPECT_EQ(stub.received()[stub.received().size() - 2].target, "/index.php/api/v2_soap/?type=wsi&wsdl");

  testsupport::HttpStub::Answer lenta{200, LojaMagento::Wsdl("urn:OpenMage"), kXml, {}};
  lenta.stallMs = 3000;
  testsupport::HttpStub::Answer grande{200, "", kXml, {}};
  grande.streamBytes = std::int64_t{65} << 20;
  struct Caso {
    const char* nome;
    testsupport::HttpStub::Answer wsdl;
  };
  const Caso casos[] = {
      {"missing", {404, "<html><body>Not Found</body></html>", "text/html", {}}},
      {"not xml", {200, "wsdl", "text/plain", {}}},
      {"no namespace",
       {200, "<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\"/>", kXml, {}}},
      {"not a wsdl", {200, "<html targetNamespace=\"urn:OpenMage\"/>", kXml, {}}},
      {"a namespace with blanks", {200, LojaMagento::Wsdl("urn:Open Mage"), kXml, {}}},
      {"too slow", lenta},
      {"too big", grande},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    mg = cliente("/api/v2_soap/index/", 1000);
    stub.clear();
    loja.Resposta_Wsdl(c.wsdl);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(mg->Login());
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
    EXPECT_EQ(mg->RetCode(), "SOAP-ENV:Server");
    EXPECT_EQ(mg->RetMsg(), "Procedure 'loginParam' not present");
    EXPECT_NE(stub.received().back().body.find("xmlns:urn=\"urn:Magento\">"), std::string::npos);
    // Readable again: the next login asks for it and takes its namespace.
    loja.Resposta_Wsdl(std::nullopt);
    stub.push({200, ok_login, kXml, {}});
    EXPECT_TRUE(mg->Login()) << mg->RetMsg();
    EXPECT_EQ(wsdls(), 2);
  }

  // The store updated at the same address: the login in the old namespace is refused, and the
  // next one reads the WSDL again.
  stub.respond([&antiga](const testsupport::HttpStub::Recebido& r) { return antiga(r); });
  mg = cliente("/api/v2_soap/index/", 2000);
  stub.push({200, ok_login, kXml, {}});
  ASSERT_TRUE(mg->Login());
  stub.respond([&loja](const testsupport::HttpStub::Recebido& r) { return loja(r); });
  stub.clear();
  EXPECT_FALSE(mg->Login());
  EXPECT_EQ(mg->RetMsg(), "Procedure 'loginParam' not present");
  EXPECT_EQ(wsdls(), 0);
  stub.push({200, ok_login, kXml, {}});
  EXPECT_TRUE(mg->Login()) << mg->RetMsg();
  EXPECT_EQ(wsdls(), 1);
  EXPECT_NE(stub.received().back().body.find("xmlns:urn=\"urn:OpenMage\">"), std::string::npos);
}

// A price that computes to null would reach the store as 0.00 and sell the product for nothing: it
// is refused before anything is sent. A null promotion price goes empty: the store then removes its
// own, which would otherwise stay in force.
TEST_F(QvMagentoTest, ANullPriceIsRefusedANullPromotionPriceGoesEmpty) {
  Loga();
  Produto(10, 8, nullptr, nullptr, 5, false);
  db::MemTable& t = mg->Produto_Table();
  t.edit();
  t.fieldByName("price").setNull();
  t.fieldByName("special_price").setNull();
  t.post();
  EXPECT_FALSE(mg->Atualiza_Produto(42, false, false, true, true, true, false, false));
  EXPECT_EQ(mg->RetCode(), "-5");
  EXPECT_EQ(mg->RetMsg(), "Preço nulo: o produto 42 não foi enviado (a loja o venderia por 0.00)");
  EXPECT_FALSE(mg->Loja_Indisponivel());
  EXPECT_TRUE(Novos().empty());

  stub.push({200,
             Resposta("<ns1:catalogProductUpdateResponseParam><result>true</result>"
                      "</ns1:catalogProductUpdateResponseParam>"),
             kXml,
             {}});
  ASSERT_TRUE(mg->Atualiza_Produto(42, false, false, false, true, false, false, false)) << mg->RetMsg();
  const std::string corpo = Novos().back().body;
  EXPECT_NE(corpo.find("            <special_price></special_price>\r\n"), std::string::npos) << corpo;
  EXPECT_EQ(corpo.find("<price>"), std::string::npos);
}

// A price below zero would sell at 0.00: refused before anything is sent, like a null one.
TEST_F(QvMagentoTest, ANegativePriceOrPromotionPriceIsRefusedUnsent) {
  Loga();
  struct Caso {
    double preco, especial;
    bool precos, promocoes;
    const char* recusa;
  };
  const Caso casos[] = {
      {-0.01, 8, true, true,
       "Preço negativo (-0.01): o produto 42 não foi enviado (a loja o venderia por 0.00)"},
      {10, -2, true, true,
       "Preço de promoção negativo (-2.00): o produto 42 não foi enviado (a loja o venderia por 0.00)"},
      {-1, 8, false, true, nullptr},
      {10, -2, true, false, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.preco) + " " + std::to_string(c.especial));
    Produto(c.preco, c.especial, nullptr, nullptr, 5, false);
    const std::size_t antes = stub.received().size();
    if (!c.recusa)
      stub.push({200,
                 Resposta("<ns1:catalogProductUpdateResponseParam><result>true</result>"
                          "</ns1:catalogProductUpdateResponseParam>"),
                 kXml,
                 {}});
    EXPECT_EQ(mg->Atualiza_Produto(42, false, false, c.precos, c.promocoes, true, false, false), !c.recusa);
    if (c.recusa) {
      EXPECT_EQ(mg->RetCode(), "-5");
      EXPECT_EQ(mg->RetMsg(), c.recusa);
      EXPECT_EQ(stub.received().size(), antes);
    } else {
      EXPECT_EQ(stub.received().size(), antes + 1);
    }
  }
}

// A WS-I store fails a whole update that carries additional_attributes: the client never sends
// them, so the price, promotion and stock of a call with every group reach the store.
TEST(QvMagentoLojaTest, AnUpdateWithEveryGroupReachesAWsiStore) {
  LojaMagento loja;
  testsupport::HttpStub stub;
  stub.respond([&loja](const testsupport::HttpStub::Recebido& r) { return loja(r); });
  TQvMagento mg;
  mg.setURL(stub.url() + "/api/v2_soap/index/");
  mg.setUserName("loja");
  mg.setPassword("chave-api");
  ASSERT_TRUE(mg.Login()) << mg.RetMsg();
  db::MemTable& t = mg.Produto_Table();
  t.close();
  t.open();
  t.append();
  t.fieldByName("price").setAsFloat(10);
  t.fieldByName("special_price").setAsFloat(8);
  t.fieldByName("qty").setAsFloat(3);
  t.fieldByName("codbarras").setAsString("789");
  t.fieldByName("garantia").setAsInteger(12);
  t.post();
  ASSERT_TRUE(mg.Atualiza_Produto(42, true, true, true, true, true, false, false)) << mg.RetMsg();
  EXPECT_EQ(loja.Atualizados(), (std::map<std::string, int>{{"42", 1}}));
  const std::string corpo = stub.received().back().body;
  for (const char* parte : {"<price>10.00</price>", "<special_price>8.00</special_price>", "<qty>3.00</qty>"})
    EXPECT_NE(corpo.find(parte), std::string::npos) << parte;
  EXPECT_EQ(corpo.find("additional_attributes"), std::string::npos);
  EXPECT_NE(mg.Aviso().find("codbarras, garantia"), std::string::npos) << mg.Aviso();
}

// A fault or transport text that echoes the API key shows "***" in its place.
TEST_F(QvMagentoTest, AStatusTextNeverShowsTheApiKey) {
  mg->setPassword("chave-api-7");
  stub.push({200, Falha("2", "Access denied for apiKey chave-api-7."), kXml, {}});
  EXPECT_FALSE(mg->Login());
  EXPECT_EQ(mg->RetCode(), "2");
  EXPECT_EQ(mg->RetMsg(), "Access denied for apiKey ***.");
}

// The category tree is read in one pass, however many categories it holds; an id read again
// (also written with a leading zero) updates its row.
TEST_F(QvMagentoTest, ALargeCategoryTreeIsReadWithEachIdOnce) {
  Loga();
  constexpr int kCategorias = 20000;
  std::string arvore =
      "<ns1:catalogCategoryTreeResponseParam><tree><category_id>1</category_id>"
      "<parent_id>0</parent_id><name>Root</name><children>";
  for (int i = 2; i <= kCategorias; ++i)
    arvore += "<complexObjectArray><category_id>" + std::to_string(i) +
              "</category_id><parent_id>1</parent_id>"
              "<name>C" +
              std::to_string(i) + "</name><children/></complexObjectArray>";
  arvore +=
      "<complexObjectArray><category_id>07</category_id><name>Sete</name><children/></complexObjectArray>";
  arvore += "</children></tree></ns1:catalogCategoryTreeResponseParam>";
  stub.push({200, Resposta(arvore), kXml, {}});
  std::int32_t total = 0;
  ASSERT_TRUE(mg->Retorna_Lista_Categorias(total)) << mg->RetMsg();
  EXPECT_EQ(total, kCategorias);
  db::MemTable& t = mg->Categorias_Table();
  ASSERT_TRUE(t.locate("category_id", db::Variant(std::int64_t{7})));
  EXPECT_EQ(t.fieldByName("name").asString(), "Sete");
  EXPECT_EQ(t.fieldByName("parent_id").asLargeInt(), 1);
  t.setRecNo(kCategorias);
  EXPECT_EQ(t.fieldByName("category_id").asLargeInt(), kCategorias);
}

}  // namespace
