// The REST events of TServerMethodDM, called over HTTP on loopback with Basic credentials, each
// request on its own module and pooled connection to a scratch database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "platform/core/Base64.h"
#include "platform/core/Utf8Text.h"
#include "platform/loop/ManualLoop.h"
#include "platform/rest/BinaryParams.h"
#include "platform/rest/RawHttp.h"
#include "platform/rest/RestTestClient.h"
#include "platform/rest/ServicePooler.h"
#include "service/Server_Methods_DM.h"
#include "support/DbTestFixture.h"
#include "support/JanelaTeste.h"
#include "support/PicoMemoria.h"
#include "support/ScaleSimulator.h"
#include "util/Globais.h"
#include "util/Impressao_Etiquetas.h"

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using testsupport::TJanela_Teste;

// The printing module's hand-over as the events see it: the codes in `existentes` load.
class TImpressao_Teste : public TPrepara_Etiqueta {
 public:
  // REST workers call this from the server's threads, so the lookup and the record happen under
  // the mutex. It never prints: it only records the label or refuses its code.
  bool Prepara_Etiqueta(const TEtiqueta& Etiqueta, std::string& Msg_Retorno) override {
    std::lock_guard trava(mutex);
    if (!existentes.count(Etiqueta.Codigo_Relatorio)) {
      // An unknown code gets the same not-found text the real module gives, so the events'
      // messages can be checked without a real module.
      Msg_Retorno = Relatorio_Nao_Encontrado(Etiqueta.Codigo_Relatorio);
      return false;
    }
    etiquetas.push_back(Etiqueta);
    return true;
  }
  std::mutex mutex;
  // These are the report codes that count as loading; tests assign the set directly.
  std::set<std::string> existentes;
  // These are the labels handed over, in arrival order.
  std::vector<TEtiqueta> etiquetas;
};

// Each test gets a scratch database named from "rest" and a REST server on a free loopback port
// with Basic credentials. Each request builds its own `TServerMethodDM` from the services held
// here.
class ServerMethods : public testsupport::ScratchDatabaseTest {
 protected:
  ServerMethods() : ScratchDatabaseTest("rest") {}

  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    // The scratch database's settings are published first, so every request's module connects to
    // it.
    publica(database());
    {
      // The label printers' global names are written under their lock; the print events choose
      // among them by event and type.
      std::lock_guard trava(Trava_Configuracoes);
      Impressora_Etiquetas_PCP = "PCP-1";
      Impressora_Etiquetas_Caixas = "CX-1";
      Impressora_Etiquetas_UniMov = "UM-1";
    }
    // The server's clock is a manual clock set to one fixed instant, so `Data_Hora` has a fixed
    // answer.
    relogio.set(core::DateTime::fromDateTime(2026, 3, 5, 14, 5, 9, 250));
    // Port 0 lets the system choose a free port; `port()` reads the chosen one after `start`.
    servidor.setServicePort(0);
    servidor.setAuthentication("rest", "segredo");
    // This factory runs for each request, and `com_impressao` is read at that moment. A test can
    // therefore flip it between calls and the next request sees the change.
    servidor.setServerMethodClass([this] {
      return std::make_unique<TServerMethodDM>(
          TServicos_Servidor{&janela, com_impressao ? &impressao : nullptr, &relogio});
    });
    std::string erro;
    ASSERT_TRUE(servidor.start(erro)) << erro;
    // The client carries the same credentials the server requires.
    cliente = testsupport::restClient(servidor.port(), "rest", "segredo");
  }

  void TearDown() override {
    // The server is stopped first so no request is running. The pool is then cleared so no pooled
    // session to the scratch database outlives the drop.
    servidor.stop();
    db::ConnectionPool::instance().clear();
    ScratchDatabaseTest::TearDown();
  }

  static void publica(const std::string& banco) {
    const auto ajustes = testsupport::dbSettings(banco);
    // This writes the program's global connection settings; requests made after this call connect
    // to `banco`.
    Grava_Conexao_BD(
        TConexao_BD{ajustes.server, ajustes.port, ajustes.database, ajustes.user, ajustes.password});
  }

  // The event's OUT values by name, whichever JSON mode it answers in.
  json chama(const std::string& evento, const httplib::Params& params = {}) {
    // The parameters go as an HTTP form in a POST; a missing response gives an empty `json`.
    auto res = cliente->Post(("/" + evento).c_str(), params);
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, 200) << res->body;
    return valores(res->body);
  }

  // The member of a parameter object that holds its value (after the four fixed ones).
  static json::const_iterator nomeado(const json& p) {
    // A parameter object holds "ObjectType", "Direction", "Encoded" and "ValueType", and its one
    // other member is named after the parameter and holds the value.
    for (auto it = p.begin(); it != p.end(); ++it)
      if (it.key() != "ObjectType" && it.key() != "Direction" && it.key() != "Encoded" &&
          it.key() != "ValueType")
        return it;
    return p.end();
  }

  // The OUT values of an answer by their declared names: a pure-JSON object as it is, or the
  // Dataware envelope's parameter objects with their Base64 texts decoded.
  static json valores(const std::string& corpo) {
    // The body is parsed without exceptions, and an answer without "PARAMS" is returned exactly as
    // parsed, which is the pure-JSON mode.
    json documento = json::parse(corpo, nullptr, false);
    if (!documento.contains("PARAMS")) return documento;
    // The envelope must end with the OK result list, including its two spaces, exactly as written
    // here.
    EXPECT_NE(corpo.find(R"(], "RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]})"), std::string::npos) << corpo;
    // The envelope may give names in another case. These are the spellings the tests compare
    // against, so "MSGRET" becomes "MsgRet".
    static const char* const nomes[] = {
        "Status", "NRegs",        "MsgRet", "Query",       "Sequencial_Rastreamento",
        "Error",  "MessageError", "Result", "RowsAffected"};
    json saida = json::object();
    for (const auto& p : documento["PARAMS"]) {
      // Null entries in "PARAMS" are skipped.
      if (p.is_null()) continue;
      const auto item = nomeado(p);
      std::string nome = item.key();
      for (const char* declarado : nomes)
        if (strcasecmp(declarado, nome.c_str()) == 0) nome = declarado;
      json valor = item.value();
      // An encoded value is Base64 of the text, so it is decoded once here.
      if (p["Encoded"] == "true") valor = *core::base64Decode(valor.get<std::string>());
      saida[nome] = valor;
    }
    return saida;
  }

  void sql(const std::string& texto) { connection().execute(texto); }

  // A save's answer values (Base64 undone once as the envelope carries them; "mensagem" the error).
  json aplica(const std::string& metodo, const std::string& nome, const std::string& documento) {
    auto res = cliente->Post(
        ("/" + metodo).c_str(),
        httplib::Params{{"pooler", testsupport::textParam("POOLER", "TServerMethodDM.RESTDWPoolerDB")},
                        {nome, testsupport::textParam(nome, documento)}});
    EXPECT_TRUE(res);
    json v = json::object();
    if (!res) return v;
    EXPECT_EQ(res->status, 200) << res->body;
    const json resposta = json::parse(res->body);
    for (const auto& p : resposta["PARAMS"]) {
      const auto item = nomeado(p);
      v[item.key()] =
          p["Encoded"] == "true" ? json(*core::base64Decode(item.value().get<std::string>())) : item.value();
    }
    // The error text is Base64 twice: decoded once in the loop above and once more here.
    if (v["ERROR"] == true) v["mensagem"] = *core::base64Decode(v["MESSAGEERROR"].get<std::string>());
    return v;
  }

  // The clock handed to every request's module.
  loop::ManualClock relogio;
  TJanela_Teste janela;
  // The fake printing module shared by every request; the pointer to it is null while
  // `com_impressao` is false.
  TImpressao_Teste impressao;
  bool com_impressao = true;
  rest::ServicePooler servidor;
  std::unique_ptr<httplib::Client> cliente;
};

TEST_F(ServerMethods, DataHoraAnswersTheLocalClockWithZ) {
  auto res = cliente->Get("/Data_Hora");
  ASSERT_TRUE(res);
  // The time is the manual clock's local time with milliseconds and a literal "Z" appended.
  EXPECT_EQ(res->body, R"({"Status":200,"Data_Hora":"2026-03-05T14:05:09.250Z"})");
}

TEST_F(ServerMethods, ExecutaSqlRunsTheScriptAsGiven) {
  sql("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10))");
  struct Caso {
    std::string texto;
    json esperado;
  } casos[] = {
      {"  \t ", {{"NRegs", 0}, {"Status", 100}, {"MsgRet", "Script SQL vazio"}}},
      {"", {{"NRegs", 0}, {"Status", 100}, {"MsgRet", "Script SQL vazio"}}},
      {"  INSERT INTO t VALUES (1,'a'),(2,'b');\nUPDATE t SET v = 'c' WHERE id = 2",
       {{"NRegs", 3}, {"Status", 200}, {"MsgRet", "Registros afetados: 3"}}},
      {"SELECT * FROM t", {{"NRegs", 0}, {"Status", 200}, {"MsgRet", "Registros afetados: 0"}}},
  };
  for (const Caso& c : casos) EXPECT_EQ(chama("Executa_SQL", {{"SqlText", c.texto}}), c.esperado) << c.texto;
  EXPECT_EQ(chama("Executa_SQL"), casos[0].esperado);

  // When a statement fails, the answer is 100 with a count of 0 and the server's own error text.
  const json erro =
      chama("Executa_SQL", {{"SqlText", "INSERT INTO t VALUES (3,'x'); INSERT INTO nada VALUES (1)"}});
  EXPECT_EQ(erro["Status"], 100);
  EXPECT_EQ(erro["NRegs"], 0);
  EXPECT_THAT(erro["MsgRet"].get<std::string>(), HasSubstr("nada' doesn't exist"));
}

TEST_F(ServerMethods, CarregaQueryCountsAndAnswersTheRowsAsAsciiJson) {
  sql("CREATE TABLE p (id INT PRIMARY KEY, nome VARCHAR(20), preco DECIMAL(10,2), b BINARY(2))");
  sql("INSERT INTO p VALUES (1, 'Pão de ló', 2.5, 'ab'), (2, 'Café\n\"x\"', NULL, 'cd')");
  const json um = chama("Carrega_Query", {{"Sql_Text", "SELECT id, nome, preco FROM p WHERE id = 1"}});
  EXPECT_EQ(um["Status"], 200);
  EXPECT_EQ(um["NRegs"], 1);
  EXPECT_EQ(um["MsgRet"], "Registro encontrado: 1");
  EXPECT_EQ(um["Query"], R"([{"id":1,"nome":"P\u00E3o de l\u00F3","preco":2.5}])");

  const json dois = chama("Carrega_Query", {{"Sql_Text", "SELECT id, nome, preco FROM p ORDER BY id"}});
  // One row gives the singular message, two give "Registros encontrados: 2".
  EXPECT_EQ(dois["MsgRet"], "Registros encontrados: 2");
  EXPECT_EQ(dois["NRegs"], 2);
  const json linhas = json::parse(dois["Query"].get<std::string>());
  EXPECT_EQ(linhas[1]["nome"], "Café\n\"x\"");
  // A NULL column comes back as JSON null, and newlines and quotes read back intact.
  EXPECT_TRUE(linhas[1]["preco"].is_null());

  // No rows gives 100 and an empty `Query`. An empty text is refused before it reaches the
  // database.
  EXPECT_EQ(chama("Carrega_Query", {{"Sql_Text", "SELECT * FROM p WHERE id = 9"}}),
            json({{"Status", 100}, {"NRegs", 0}, {"MsgRet", "Nenhum registro encontrado"}, {"Query", ""}}));
  EXPECT_EQ(chama("Carrega_Query", {{"Sql_Text", ""}})["MsgRet"], "Nenhuma query informada");
  // Blanks are SQL for the server, which refuses them.
  const json brancos = chama("Carrega_Query", {{"Sql_Text", "   "}});
  EXPECT_EQ(brancos["Status"], 100);
  EXPECT_THAT(brancos["MsgRet"].get<std::string>(), HasSubstr("Query was empty"));
  // Bytes of a row that are not UTF-8 (here a lone surrogate of a UCS-2 text, which the server
  // passes on encoded) are read as Windows-1252, never sent as lone surrogates.
  const json cru =
      chama("Carrega_Query", {{"Sql_Text", "SELECT CONVERT(_ucs2 X'0041DCFF0042' USING utf8mb4) AS t"}});
  EXPECT_EQ(cru["Query"], R"([{"t":"A\u00ED\u00B3\u00BFB"}])") << cru.dump();
  // Rows found but a field the converter cannot write: 200, the count, its message, no rows.
  EXPECT_EQ(chama("Carrega_Query", {{"Sql_Text", "SELECT id, b FROM p"}}),
            json({{"Status", 200},
                  {"NRegs", 2},
                  {"MsgRet", "Tipo desconhecido para o campo \"b\""},
                  {"Query", ""}}));
}

// The rows are written straight in the form the answer carries: Base64 of the ASCII JSON, or the
// JSON itself when the client asks for no encoding; both read back as the same text.
TEST_F(ServerMethods, CarregaQueryAnswersTheSameRowsEncodedOrNot) {
  sql("CREATE TABLE r (id INT PRIMARY KEY, v VARCHAR(20))");
  // Records of every length modulo three, so the Base64 groups run across them.
  sql("INSERT INTO r VALUES (1, 'a'), (2, 'bc'), (3, 'ção'), (4, NULL), (5, 'x/y\"z'), (6, '€')");
  const std::string consulta = "SELECT id, v FROM r ORDER BY id";
  const std::string esperado =
      R"([{"id":1,"v":"a"},{"id":2,"v":"bc"},{"id":3,"v":"\u00E7\u00E3o"},{"id":4,"v":null},)"
      R"({"id":5,"v":"x\/y\"z"},{"id":6,"v":"\u20AC"}])";
  EXPECT_EQ(chama("Carrega_Query", {{"Sql_Text", consulta}})["Query"], esperado);
  // With "dwencodestrings" false the rows travel as plain JSON and read back as the same text.
  const json claro = chama("Carrega_Query", {{"Sql_Text", consulta}, {"dwencodestrings", "false"}});
  EXPECT_EQ(claro["Query"], esperado);
  EXPECT_EQ(claro["NRegs"], 6);
}

TEST_F(ServerMethods, NovoCodigoRastreamentoRaisesTheSheetsCounter) {
  sql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica, Sequencial_Rastreamento) VALUES ('G-NULO', "
      "NULL), "
      "('G-41', 41), ('outra', 7)");
  const auto numero = [&](const std::string& guid) {
    return chama("Novo_Codigo_Rastreamento", {{"GUID_Ficha_Tecnica", guid}});
  };
  // A NULL counter counts as 0, so the first number is 1 and the next is 2; 41 becomes 42.
  EXPECT_EQ(numero("G-NULO"), json({{"Status", 200},
                                    {"MsgRet", "Sequencial do rastreamento atual: 1"},
                                    {"Sequencial_Rastreamento", 1}}));
  EXPECT_EQ(numero("G-NULO")["Sequencial_Rastreamento"], 2);
  EXPECT_EQ(numero("G-41")["Sequencial_Rastreamento"], 42);
  // A GUID with no sheet still answers 200 with 0. An empty GUID answers 100 before any SQL runs.
  EXPECT_EQ(numero("nenhuma"), json({{"Status", 200},
                                     {"MsgRet", "Sequencial do rastreamento atual: 0"},
                                     {"Sequencial_Rastreamento", 0}}));
  EXPECT_EQ(numero(""), json({{"Status", 100},
                              {"MsgRet", "\"GUID_Ficha_Tecnica\" não informado"},
                              {"Sequencial_Rastreamento", 0}}));
  // The GUID is a value, never SQL: no other sheet moves.
  EXPECT_EQ(numero("x' OR '1'='1")["Sequencial_Rastreamento"], 0);
  db::Query q(connection());
  q.setSQL("SELECT Sequencial_Rastreamento FROM pcp_Fichas_Tecnicas WHERE GUID_Ficha_Tecnica = 'outra'");
  q.open();
  EXPECT_EQ(q.fieldByName("Sequencial_Rastreamento").asInteger(), 7);
}

TEST_F(ServerMethods, ConcurrentTrackingNumbersAreNeverShared) {
  sql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica) VALUES ('G')");
  // 8 threads times 15 requests give 120 numbers; after sorting they must be exactly 1 to 120,
  // with no repeats and no gaps.
  constexpr int threads = 8, pedidos = 15;
  std::mutex mutex;
  std::vector<std::int64_t> numeros;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      // Each thread uses its own client rather than sharing the fixture's.
      auto c = testsupport::restClient(servidor.port(), "rest", "segredo");
      for (int i = 0; i < pedidos; ++i) {
        auto res = c->Post("/Novo_Codigo_Rastreamento", httplib::Params{{"GUID_Ficha_Tecnica", "G"}});
        std::int64_t n = -1;
        // A failed request records -1, which can never match the expected list.
        if (res && res->status == 200) n = valores(res->body)["Sequencial_Rastreamento"].get<std::int64_t>();
        std::lock_guard trava(mutex);
        numeros.push_back(n);
      }
    });
  for (auto& w : workers) w.join();
  std::sort(numeros.begin(), numeros.end());
  std::vector<std::int64_t> esperado(threads * pedidos);
  for (std::size_t i = 0; i < esperado.size(); ++i) esperado[i] = static_cast<std::int64_t>(i) + 1;
  EXPECT_EQ(numeros, esperado);
}

TEST_F(ServerMethods, EtiquetaPcpValidatesInOrderAndHandsOneCopy) {
  // Surrounding blanks are trimmed: " OP-1 " is handed over as "OP-1", and "  joao " as "joao".
  const httplib::Params completo{{"GUID_Ordem_Producao", " OP-1 "},
                                 {"GUID_Volume", "\tVOL-1 "},
                                 {"Numero_Ordem_Producao", "123"},
                                 {"Numero_Caixa", "7"},
                                 {"Nome_Relatorio_Etiquetas", "ETQ"},
                                 {"Copias", "5"},
                                 {"Usuario", "  joao "}};
  struct Caso {
    const char* campo;
    const char* valor;
    const char* mensagem;
  } casos[] = {
      {"GUID_Ordem_Producao", "  ", "\"GUID_Ordem_Producao\" não informado"},
      {"GUID_Volume", "", "\"GUID_Volume\" não informado"},
      {"Numero_Ordem_Producao", "0", "\"Numero_Ordem_Producao\" não informado"},
      {"Numero_Caixa", "", "\"Numero_Caixa\" não informado"},
      {"Nome_Relatorio_Etiquetas", "", "\"Nome_Relatorio_Etiquetas\" não informado"},
      {"Copias", "0", "\"Número de Cópias\" não informado"},
      {"Usuario", "   ", "\"Usuario\" não informado"},
      {"Numero_Caixa", "7x", "'7x' is not a valid integer value"},
  };
  for (const Caso& c : casos) {
    httplib::Params p = completo;
    p.find(c.campo)->second = c.valor;
    // A later field that is also missing is never reached.
    if (std::string(c.campo) != "Usuario") p.find("Usuario")->second = "";
    EXPECT_EQ(chama("Imprime_Etiqueta_PCP", p), json({{"Status", 100}, {"MsgRet", c.mensagem}})) << c.campo;
  }
  // A refusal at validation logs nothing and hands nothing over.
  EXPECT_TRUE(janela.Linhas().empty());
  EXPECT_TRUE(impressao.etiquetas.empty());

  impressao.existentes = {"ETQ"};
  EXPECT_EQ(chama("Imprime_Etiqueta_PCP", completo),
            json({{"Status", 200}, {"MsgRet", "Impressão etiqueta 7/123 por joao: Ok!"}}));
  ASSERT_EQ(impressao.etiquetas.size(), 1u);
  const TEtiqueta& e = impressao.etiquetas[0];
  EXPECT_EQ(e.Codigo_Relatorio, "ETQ");
  EXPECT_EQ(e.Impressora, std::optional<std::string>("PCP-1"));
  // The request asked for 5 copies, but the PCP label is handed over with 1, both in `Copias` and
  // in the "Copias" variable.
  EXPECT_EQ(e.Copias, 1);
  std::vector<std::string> nomes;
  for (const auto& v : e.Variaveis) nomes.push_back(v.Nome);
  EXPECT_THAT(nomes, ElementsAre("GUID_Ordem_Producao", "GUID_Volume", "Operador", "Impressora",
                                 "Mostrar_Preview", "Copias"));
  // The variables hold the trimmed texts; "Mostrar_Preview" is false.
  EXPECT_EQ(std::get<std::string>(e.Variaveis[0].Valor), "OP-1");
  EXPECT_EQ(std::get<std::string>(e.Variaveis[1].Valor), "VOL-1");
  EXPECT_EQ(std::get<std::string>(e.Variaveis[2].Valor), "joao");
  EXPECT_EQ(std::get<bool>(e.Variaveis[4].Valor), false);
  EXPECT_EQ(std::get<std::int64_t>(e.Variaveis[5].Valor), 1);
  {
    std::lock_guard trava(Trava_Configuracoes);
    // The event also stores the report's name in the global `Relatorio_Etiquetas`.
    EXPECT_EQ(Relatorio_Etiquetas, "ETQ");
  }

  // A report that does not load: 100 with the module's text, still logged.
  httplib::Params outro = completo;
  outro.find("Nome_Relatorio_Etiquetas")->second = "FALTA";
  const std::string nao_achou = "Impressão etiqueta 7/123 por joao: Relatório \"FALTA\" não encontrado";
  EXPECT_EQ(chama("Imprime_Etiqueta_PCP", outro), json({{"Status", 100}, {"MsgRet", nao_achou}}));
  // The success and the load failure are both logged, in order.
  EXPECT_THAT(janela.Linhas(), ElementsAre("Impressão etiqueta 7/123 por joao: Ok!", nao_achou));

  // Without a printing module every report answers as one that cannot be loaded.
  com_impressao = false;
  EXPECT_EQ(chama("Imprime_Etiqueta_PCP", completo),
            json({{"Status", 100},
                  {"MsgRet", "Impressão etiqueta 7/123 por joao: Relatório \"ETQ\" não encontrado"}}));
}

TEST_F(ServerMethods, EtiquetaWmsChoosesThePrinterByTipo) {
  const httplib::Params base{{"Id_Volume", "55"},
                             {"Tipo", "CAIXA"},
                             {"Nome_Relatorio_Etiquetas", "WMS"},
                             {"Copias", "3"},
                             {"Usuario", " ana "}};
  const auto com = [&](const char* campo, const char* valor) {
    httplib::Params p = base;
    p.find(campo)->second = valor;
    return chama("Imprime_Etiqueta_WMS", p);
  };
  // As in the PCP event, "0" means missing for the id and blanks mean missing for the user.
  EXPECT_EQ(com("Id_Volume", "0")["MsgRet"], "\"Id_Volume\" não informado");
  EXPECT_EQ(com("Tipo", "")["MsgRet"], "\"Tipo\" não informado");
  EXPECT_EQ(com("Nome_Relatorio_Etiquetas", "")["MsgRet"], "\"Nome_Relatorio_Etiquetas\" não informado");
  EXPECT_EQ(com("Copias", "")["MsgRet"], "\"Número de Cópias\" não informado");
  EXPECT_EQ(com("Usuario", " ")["MsgRet"], "\"Usuario\" não informado");

  // A missing report answers the not-found text first, whatever Tipo is.
  EXPECT_EQ(com("Tipo", "caixa"),
            json({{"Status", 100},
                  {"MsgRet",
                   "Impressão etiqueta tipo \"caixa\" ID=55 por ana: Relatório \"WMS\" não encontrado"}}));
  impressao.existentes = {"WMS"};
  janela.linhas.clear();
  // Once the report exists, the lowercase type is refused and nothing is logged.
  EXPECT_EQ(com("Tipo", "caixa"),
            json({{"Status", 100}, {"MsgRet", "Tipo de relatório \"caixa\" não reconhecido"}}));
  EXPECT_TRUE(janela.Linhas().empty());
  // The label was still handed over before the type check, without a printer and with its five
  // variables.
  ASSERT_EQ(impressao.etiquetas.size(), 1u);
  EXPECT_FALSE(impressao.etiquetas[0].Impressora.has_value());
  EXPECT_EQ(impressao.etiquetas[0].Variaveis.size(), 5u);

  // "CAIXA" selects the boxes' printer and "UNIMOV" the UniMov printer. The label gets a sixth
  // variable, "Impressora", and keeps its 3 copies.
  for (const auto& [tipo, impressora] : {std::pair{"CAIXA", "CX-1"}, std::pair{"UNIMOV", "UM-1"}}) {
    const std::string msg = std::string("Impressão etiqueta tipo \"") + tipo + "\" ID=55 por ana: Ok!";
    EXPECT_EQ(com("Tipo", tipo), json({{"Status", 200}, {"MsgRet", msg}}));
    const TEtiqueta& e = impressao.etiquetas.back();
    EXPECT_EQ(e.Impressora, std::optional<std::string>(impressora));
    EXPECT_EQ(e.Copias, 3);
    EXPECT_EQ(e.Variaveis.back().Nome, "Impressora");
    // "Id_Volume" is handed over as a 64-bit integer.
    EXPECT_EQ(std::get<std::int64_t>(e.Variaveis[0].Valor), 55);
    EXPECT_EQ(janela.Linhas().back(), msg);
  }
}

TEST_F(ServerMethods, ScaleEventsOnlyCheckTheirParameters) {
  const httplib::Params base{
      {"Id_Balanca", " 12 "}, {"GUID_Ordem_Producao", "OP"}, {"GUID_Ciclo", "C"}, {"Operador", "op"}};
  struct Caso {
    const char* campo;
    const char* valor;
    const char* mensagem;
  } casos[] = {
      {"Id_Balanca", " 12 ", ""},
      {"Id_Balanca", "  ", "ID da Balança não informado"},
      {"GUID_Ordem_Producao", "", "GUID da Ordem de Produção não informado"},
      {"GUID_Ciclo", "", "GUID do Ciclo de Produção não informado"},
      {"Operador", "  ", "Operador do Ciclo de Produção não informado"},
      {"Id_Balanca", "1a2", "ID da Balança deve ser um número"},
  };
  for (const Caso& c : casos) {
    httplib::Params p = base;
    p.find(c.campo)->second = c.valor;
    EXPECT_EQ(chama("Ativa_Leitura_Balanca", p), json({{"Status", 100}, {"MsgRet", c.mensagem}})) << c.campo;
  }
  // The deactivation takes no parameters and answers 100 with an empty message.
  EXPECT_EQ(chama("Desativa_Leitura_Balanca"), json({{"Status", 100}, {"MsgRet", ""}}));
}

TEST_F(ServerMethods, CadastraClienteLogsBodyAndHeadersButNeverTheCredentials) {
  auto post = cliente->Post("/cadastra_cliente", R"({"nome":"Ana"})", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 200);
  EXPECT_EQ(post->body, "200 - Ok");
  std::vector<std::string> log = janela.Linhas();
  ASSERT_GE(log.size(), 7u);
  // The log block is: a separator, the status, the result, the body, a "RequestHeader: " line,
  // then one line per header, then a closing separator.
  EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 5),
              ElementsAre("====================", "StatusCode:    200", "Result:        200 - Ok",
                          "Body:          {\"nome\":\"Ana\"}", "RequestHeader: "));
  EXPECT_EQ(log.back(), "====================");
  EXPECT_THAT(log, testing::Contains("Content-Type: application/json"));
  for (const std::string& linha : log) {
    // No line carries the Authorization header or the encoded credentials.
    EXPECT_THAT(linha, Not(HasSubstr("Authorization")));
    EXPECT_THAT(linha, Not(HasSubstr("cmVzdDpzZWdyZWRv")));  // base64 of rest:segredo
  }

  janela.linhas.clear();
  auto get = cliente->Get("/cadastra_cliente");
  ASSERT_TRUE(get);
  // A GET gets HTTP 400 with the body "100 - Verbo incorreto", while the logged status reads 100.
  EXPECT_EQ(get->status, 400);
  EXPECT_EQ(get->body, "100 - Verbo incorreto");
  log = janela.Linhas();
  EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 5),
              ElementsAre("====================", "StatusCode:    100",
                          "Result:        100 - Verbo incorreto", "Body:          ", "RequestHeader: "));

  // An empty POST body is refused with "100 - vazio".
  auto vazio = cliente->Post("/cadastra_cliente", "", "text/plain");
  ASSERT_TRUE(vazio);
  EXPECT_EQ(vazio->body, "100 - vazio");
}

TEST_F(ServerMethods, AKilledConnectionFailsOneRequestAndTheNextReconnects) {
  const auto sessao = [&] {
    const json r = chama("Carrega_Query", {{"Sql_Text", "SELECT CONNECTION_ID() AS Id"}});
    // `CONNECTION_ID()` names the database session that served the request, so two calls show
    // whether the pool reused a session.
    return json::parse(r["Query"].get<std::string>())[0]["Id"].get<long>();
  };
  const long ociosa = sessao();
  // A pooled session that sat idle is pinged before reuse: when it died meanwhile, the next
  // request gets a live one. (Idle here means at once, not after the usual 2 s.)
  db::ConnectionPool::instance().setPingAfterIdle(std::chrono::milliseconds(0));
  ASSERT_EQ(testsupport::runAsRoot("KILL CONNECTION " + std::to_string(ociosa) + ";"), 0);
  const long nova = sessao();
  // The usual 2-second idle limit is put back for the rest of the test.
  db::ConnectionPool::instance().setPingAfterIdle(std::chrono::milliseconds(2000));
  EXPECT_NE(nova, ociosa);

  // Killed while a request runs on it: that request answers the loss, the next one works.
  std::thread matador([&] {
    // Once the request runs on it: killed while still in the pool, it would fail another way.
    db::Connection observador(testsupport::dbSettings(database()));
    // This polls the process list until session `nova` is running the SLEEP, so the kill lands
    // while the request is running on it.
    testsupport::waitUntil([&] {
      db::Query q(observador);
      q.setSQL(
          "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = :Id AND INFO LIKE 'SELECT SLEEP%'");
      q.paramByName("Id").setAsLargeInt(nova);
      q.open();
      return q.field(0).asInteger() > 0;
    });
    testsupport::runAsRoot("KILL CONNECTION " + std::to_string(nova) + ";");
  });
  // The 30-second sleep is cut short by the kill, and the request answers 100 with the
  // lost-connection text.
  const json morto = chama("Carrega_Query", {{"Sql_Text", "SELECT SLEEP(30) AS s"}});
  matador.join();
  EXPECT_EQ(morto["Status"], 100);
  EXPECT_THAT(morto["MsgRet"].get<std::string>(), HasSubstr("Lost connection to MySQL server"));
  // The next request gets a working session.
  EXPECT_EQ(chama("Executa_SQL", {{"SqlText", "DO 1"}})["Status"], 200);
}

TEST_F(ServerMethods, EachRequestConnectsWithTheSettingsPublishedLast) {
  // The base name is cut to 60 characters, so adding "_b" keeps it within MySQL's 64-character
  // limit.
  const std::string outro = database().substr(0, 60) + "_b";
  ASSERT_TRUE(testsupport::createScratchDatabase(outro));
  const auto banco = [&] {
    return json::parse(chama("Carrega_Query", {{"Sql_Text", "SELECT DATABASE() AS Db"}})["Query"]
                           .get<std::string>())[0]["Db"];
  };
  EXPECT_EQ(banco(), database());
  // Publishing new settings redirects the very next request, with no restart of the server.
  publica(outro);
  EXPECT_EQ(banco(), outro);
  // The original settings are restored before the extra database is dropped.
  publica(database());
  testsupport::dropDatabase(outro);
}

TEST_F(ServerMethods, PoolerRunsRemoteDatasetsWithBoundParameters) {
  sql("CREATE TABLE c (id INT PRIMARY KEY AUTO_INCREMENT, nome VARCHAR(20), valor DECIMAL(10,2), em "
      "DATETIME, b BLOB)");
  sql("INSERT INTO c VALUES (1, 'Ana', 1.5, '2026-03-05 10:11:12', 'xyz'), (2, 'Bia', NULL, NULL, NULL)");
  // Every pooler call names the same pooler object, "TServerMethodDM.RESTDWPoolerDB".
  const std::string pooler = testsupport::textParam("POOLER", "TServerMethodDM.RESTDWPoolerDB");
  const auto pede = [&](const std::string& metodo, const std::string& sql_texto,
                        const std::string& parametros, bool executa) {
    // Each call sends the SQL, its parameter list, whether to execute, and an INOUT "ERROR"
    // parameter. `pede` collects the answer's values by their raw names, Base64 undone, and sets
    // "ok" when the OK result list is present.
    auto res = cliente->Post(
        ("/" + metodo).c_str(),
        httplib::Params{{"pooler", pooler},
                        {"sql", testsupport::textParam("SQL", sql_texto)},
                        {"params", testsupport::textParam("PARAMS", parametros)},
                        {"execute", executa ? "true" : "false"},
                        {"error", testsupport::paramObject("odINOUT", "ovBoolean", "ERROR", "null", false)}});
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, 200);
    json v = json::object();
    json documento = json::parse(res->body);
    for (const auto& p : documento["PARAMS"]) {
      const auto item = nomeado(p);
      v[item.key()] =
          p["Encoded"] == "true" ? json(*core::base64Decode(item.value().get<std::string>())) : item.value();
    }
    v["ok"] = res->body.find(R"("RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}])") != std::string::npos;
    return v;
  };
  const std::string id = testsupport::paramObject("odIN", "ovInteger", "ID", "1", false);
  const json linhas =
      pede("ExecuteCommandJSON", "SELECT id, nome, valor, b FROM c WHERE id >= :Id ORDER BY id",
           "[" + id + "]", false);
  EXPECT_EQ(linhas["error"], false);
  EXPECT_EQ(linhas["ok"], true);
  const std::string dataset = linhas["RESULT"].get<std::string>();
  EXPECT_EQ(
      dataset.rfind(
          R"({"ObjectType":"toDataset", "Direction":"odINOUT", "Encoded":"true", "ValueType":"ovDataSet", "resultdata":[)",
          0),
      0u);
  // "id" is described as primary and required in the field header.
  EXPECT_NE(dataset.find(R"({"Field":"id", "Type":"ftInteger", "Primary":"S", "Required":"S", )"),
            std::string::npos)
      << dataset;
  // Text and blob cells travel in Base64, a decimal like 1.5 is written "1D5", and NULL is null.
  // "line0" and "line1" follow the ORDER BY.
  EXPECT_NE(dataset.find(R"(], "buildside":"D"}, {"lines":[{"line0":[1, "QW5h", "1D5", "eHl6"]}, )"
                         R"({"line1":[2, "Qmlh", null, null]}]}]})"),
            std::string::npos)
      << dataset;
  // Both variants alike (the clients send the pure one when the SQL has no parameters); the
  // parameter list travels without brackets.
  EXPECT_EQ(pede("ExecuteCommandPureJSON", "SELECT id, nome FROM c WHERE id = :Id", id, false)["RESULT"],
            pede("ExecuteCommandJSON", "SELECT id, nome FROM c WHERE id = :Id", id, false)["RESULT"]);
  // A parameter is a value, never SQL; an empty result keeps its field header.
  EXPECT_THAT(pede("ExecuteCommandPureJSON", "SELECT id FROM c WHERE nome = :Nome",
                   testsupport::textParam("NOME", "x' OR '1'='1"), false)["RESULT"]
                  .get<std::string>(),
              testing::EndsWith(R"("Autogeneration":"S"}], "buildside":"D"}, {"lines":[]}]})"));
  const json feito = pede("ExecuteCommandJSON", "UPDATE c SET nome = :Nome WHERE id = 2",
                          testsupport::textParam("NOME", "Cris"), true);
  // With execute true the UPDATE reports one affected row, and the result is a fixed "toObject"
  // text.
  EXPECT_EQ(feito["ROWSAFFECTED"], 1);
  EXPECT_EQ(
      feito["RESULT"],
      R"({"ObjectType":"toObject", "Direction":"odINOUT", "Encoded":"true", "ValueType":"ovString", "TAGJSON":"Q09NTUFORE9L"})");
  // The message is Base64 twice.
  const auto mensagem = [](const json& v) {
    return *core::base64Decode(v["MESSAGEERROR"].get<std::string>());
  };
  // A failing SQL sets "error" true, drops the OK list, and carries the server's text in
  // "MESSAGEERROR".
  const json erro = pede("ExecuteCommandJSON", "SELECT * FROM nada", "null", false);
  EXPECT_EQ(erro["error"], true);
  EXPECT_EQ(erro["ok"], false);
  EXPECT_THAT(mensagem(erro), HasSubstr("nada' doesn't exist"));
  // 2^64 in a parameter list is refused, not wrapped.
  EXPECT_THAT(
      mensagem(pede("ExecuteCommandJSON", "SELECT :Id",
                    testsupport::paramObject("odINOUT", "ovLargeint", "Id", "18446744073709551615", false),
                    false)),
      HasSubstr("is not a valid integer value"));
  const json novo = pede("InsertMySQLReturnID", "INSERT INTO c (nome) VALUES (:Nome)",
                         "[" + testsupport::textParam("NOME", "Duda") + "]", false);
  // Rows 1 and 2 exist, so the auto-increment gives the new row id 3.
  EXPECT_EQ(novo["RESULT"], 3);
  EXPECT_THAT(pede("GetTableNames", "", "", false)["RESULT"].get<std::string>(),
              testing::StartsWith("c\r\ncrb_"));
  auto campos = cliente->Post("/GetFieldNames", httplib::Params{{"pooler", pooler}, {"tablename", "c"}});
  ASSERT_TRUE(campos);
  // Field names come in column order and key names only for the key, each line ending in CR LF, in
  // Base64.
  EXPECT_NE(campos->body.find(core::base64Encode("id\r\nnome\r\nvalor\r\nem\r\nb\r\n")), std::string::npos);
  auto chaves = cliente->Post("/GetKeyFieldNames", httplib::Params{{"pooler", pooler}, {"tablename", "c"}});
  ASSERT_TRUE(chaves);
  EXPECT_NE(chaves->body.find(core::base64Encode("id\r\n")), std::string::npos);
  auto lista = cliente->Get("/GetPoolerList");
  ASSERT_TRUE(lista);
  EXPECT_NE(lista->body.find(core::base64Encode("TServerMethodDM.RESTDWPoolerDB")), std::string::npos);
  auto eco = cliente->Post("/EchoPooler", httplib::Params{{"pooler", pooler}});
  ASSERT_TRUE(eco);
  EXPECT_EQ(eco->status, 200);
  auto outro = cliente->Post("/ProcessMassiveSQLCache", httplib::Params{{"pooler", pooler}});
  ASSERT_TRUE(outro);
  // The unsupported method's text is Base64 twice inside the body.
  EXPECT_NE(outro->body.find(core::base64Encode(
                core::base64Encode("Método ProcessMassiveSQLCache não suportado por este servidor"))),
            std::string::npos);
  auto desconhecido = cliente->Post("/EchoPooler", httplib::Params{{"pooler", "TServerMethodDM.Outro"}});
  ASSERT_TRUE(desconhecido);
  // An unknown pooler name gets HTTP 405.
  EXPECT_EQ(desconhecido->status, 405);
}

TEST_F(ServerMethods, ExecutaSqlRunsUpdateScriptsWithRoutinesAndTriggers) {
  const std::string script =
      "CREATE TABLE h (id INT PRIMARY KEY, v INT, log VARCHAR(20));\n"
      "DELIMITER $$\n"
      "CREATE PROCEDURE dobra(IN n INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  WHILE i < n DO\n"
      "    INSERT INTO h (id, v) VALUES (i, i * 2);\n    SET i = i + 1;\n  END WHILE;\nEND$$\n"
      "CREATE TRIGGER h_antes BEFORE INSERT ON h FOR EACH ROW\nBEGIN\n"
      "  IF NEW.v > 2 THEN SET NEW.log = 'grande;'; ELSE SET NEW.log = 'pequeno'; END IF;\nEND$$\n"
      "DELIMITER ;\n"
      "CALL dobra(3);\n";
  // `dobra(3)` inserts ids 0 to 2 with v 0, 2 and 4; the trigger marks only v = 4 as 'grande;'.
  const json r = chama("Executa_SQL", {{"SqlText", script}});
  EXPECT_EQ(r["Status"], 200) << r.dump();
  const json linhas = chama("Carrega_Query", {{"Sql_Text", "SELECT id, v, log FROM h ORDER BY id"}});
  EXPECT_EQ(
      json::parse(linhas["Query"].get<std::string>()),
      json::parse(
          R"([{"id":0,"v":0,"log":"pequeno"},{"id":1,"v":2,"log":"pequeno"},{"id":2,"v":4,"log":"grande;"}])"));

  // A script of several MiB, sent as the ERP's client sends it, runs whole.
  std::string grande = "CREATE TABLE m (id INT PRIMARY KEY, t TEXT);\n";
  // Each line is about 1,030 bytes, so reaching 6 MiB takes more than 6,000 inserts, which the
  // count below checks.
  for (int i = 0; grande.size() < 6 * 1024 * 1024; ++i)
    grande +=
        "INSERT INTO m VALUES (" + std::to_string(i) + ", '" + std::string(1000, 'a' + i % 26) + "');\n";
  // The big script goes over a raw connection, as the ERP's client sends it, and the answer is
  // read with a 300-second limit.
  testsupport::RawConnection raw(servidor.port());
  ASSERT_TRUE(raw.send(testsupport::erpRequest("/Executa_SQL",
                                               {{"sqltext", testsupport::textParam("SQLTEXT", grande)}},
                                               testsupport::basicAuth("rest", "segredo"))));
  auto res = raw.read(std::chrono::seconds(300));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  // The answer comes back compressed and is inflated before it is parsed.
  const json grande_r = json::parse(*testsupport::inflateAnswer(res->body));
  EXPECT_EQ(grande_r["Status"], 200) << grande_r.dump();
  EXPECT_GT(grande_r["NRegs"].get<int>(), 6000);
}

TEST_F(ServerMethods, CadastraClienteLogsTheHeadersAsTheyArrived) {
  testsupport::RawConnection c(servidor.port());
  const std::string corpo = R"({"nome":"Ana"})";
  ASSERT_TRUE(c.send("POST /cadastra_cliente HTTP/1.1\r\nX-Primeiro: 1\r\nHost: loja\r\nAuthorization: " +
                     testsupport::basicAuth("rest", "segredo") +
                     "\r\ncontent-type: text/plain\r\nX-Ultimo:  z \r\n"
                     "Content-Length: " +
                     std::to_string(corpo.size()) + "\r\n\r\n" + corpo));
  auto res = c.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const std::vector<std::string> log = janela.Linhas();
  // 11 lines: the five fixed lines, five headers in arrival order with Authorization dropped, and
  // the closing separator.
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log[3], "Body:          " + corpo);
  // Header names keep their case as sent, and the value "  z " is trimmed to "z".
  EXPECT_THAT(std::vector<std::string>(log.begin() + 5, log.end()),
              ElementsAre("X-Primeiro: 1", "Host: loja", "content-type: text/plain", "X-Ultimo: z",
                          "Content-Length: 14", "===================="));
}

}  // namespace

namespace {

// The answer's text whatever the request asked: inflated when compressed.
std::string texto(const testsupport::RawResponse& res) {
  // An error status carries a plain body; a 200 answer is inflated when it is compressed and taken
  // as it is when it is not.
  if (res.status != 200) return res.body;
  const auto inflated = testsupport::inflateAnswer(res.body);
  return inflated ? *inflated : res.body;
}

bool contem(const std::string& corpo, const std::string& mensagem) {
  std::string escapado;
  // `appendJsonString` writes the message as a quoted JSON string; `substr` drops the two quotes
  // so the escaped text can be found inside a larger string.
  rest::appendJsonString(escapado, mensagem);
  // The message counts as found either as its Base64 or as its JSON-escaped text.
  return corpo.find(core::base64Encode(mensagem)) != std::string::npos ||
         corpo.find(escapado.substr(1, escapado.size() - 2)) != std::string::npos;
}

}  // namespace

TEST_F(ServerMethods, EveryEventIsReachedInEachShapeTheClientsSendItsName) {
  // Without a printing module, the print events answer their first validation message no matter
  // what.
  com_impressao = false;
  struct Caso {
    const char* evento;
    const char* mensagem;  // what the event answers without parameters
  };
  const Caso casos[] = {{"Data_Hora", "Data_Hora"},
                        {"Executa_SQL", "Script SQL vazio"},
                        {"Carrega_Query", "Nenhuma query informada"},
                        {"Novo_Codigo_Rastreamento", "\"GUID_Ficha_Tecnica\" não informado"},
                        {"Imprime_Etiqueta_PCP", "\"GUID_Ordem_Producao\" não informado"},
                        {"Imprime_Etiqueta_WMS", "\"Id_Volume\" não informado"},
                        {"Ativa_Leitura_Balanca", "ID da Balança não informado"},
                        {"Desativa_Leitura_Balanca", "MSGRET"},
                        {"Cadastra_Cliente", "100 - "}};
  const std::string auth = testsupport::basicAuth("rest", "segredo");
  testsupport::RawConnection c(servidor.port());
  ASSERT_TRUE(c.ok());
  // Every event is reached by POST and by GET under both component names, all on one connection,
  // and each answers the message it gives when no parameters are sent.
  for (const Caso& caso : casos) {
    for (const char* nome : {"TServerMethodDM.DWServerEvents", "DWServerEvents"}) {
      const std::string path = std::string("/") + caso.evento;
      ASSERT_TRUE(c.send(testsupport::erpRequest(path, {}, auth, true, nome)));
      auto post = c.read();
      ASSERT_TRUE(post);
      EXPECT_NE(post->status, 404) << caso.evento;
      EXPECT_TRUE(contem(texto(*post), caso.mensagem)) << caso.evento << " POST " << texto(*post);
      ASSERT_TRUE(c.send(testsupport::erpGet(path, {}, auth, nome)));
      auto get = c.read();
      ASSERT_TRUE(get);
      EXPECT_NE(get->status, 404) << caso.evento;
      EXPECT_TRUE(contem(texto(*get), caso.mensagem)) << caso.evento << " GET " << texto(*get);
    }
  }
  // Another events component's name finds no event.
  ASSERT_TRUE(c.send(testsupport::erpRequest("/Data_Hora", {}, auth, true, "TServerMethodDM.Outros")));
  auto outro = c.read();
  ASSERT_TRUE(outro);
  // The name of another events component finds no event, so the request gets 404.
  EXPECT_EQ(outro->status, 404);
}

namespace {

// A Massive document as the remote-dataset client writes it.
std::string campo(const std::string& nome, const std::string& tipo, bool chave = false, bool leitura = false,
                  int tamanho = 0) {
  // Only "Primary", "Size" and "ReadOnly" vary; every field is written as not required and not
  // generated.
  return R"({"Field":")" + nome + R"(", "Type":")" + tipo + R"(", "Primary":")" + (chave ? "S" : "N") +
         R"(", "Required":"N", "Size":)" + std::to_string(tamanho) + R"(, "Precision":0, "ReadOnly":")" +
         (leitura ? "S" : "N") + R"(", "Autogeneration":"N"})";
}
std::string massive(const std::string& tabela, const std::vector<std::string>& campos,
                    const std::vector<std::string>& linhas, bool reflexo = false) {
  std::string f, l;
  for (const auto& c : campos) f += (f.empty() ? "" : ", ") + c;
  for (const auto& c : linhas) l += (l.empty() ? "" : ", ") + c;
  // The fields and lines are joined with ", ". `reflexo` sets "reflectionchanges", which asks the
  // server to send back the values the database filled in, and "mycomptag" is a fixed tag that the
  // cache call echoes back.
  return R"({"ObjectType":"toMassive", "Direction":"odINOUT", "Encoded":"true", "ValueType":"ovObject", "TableName":")" +
         tabela + R"(", "MassiveValue":[{"fields":[)" + f + R"(]}, {"lines":[)" + l +
         R"(]}], "reflectionchanges":")" + (reflexo ? "true" : "false") +
         R"(", "sequencename":"", "sequencefield":"", "mycomptag":"YUJjRGVGZ0hpSg==", "mastercomptag":"", "mastercompfields":""})";
}
// The quoted Base64 form in which text values travel in a line.
std::string b64(const std::string& t) { return "\"" + core::base64Encode(t) + "\""; }

// How the pack's client reads texts, from its source.

// A string list's Text assigned from a text: a line ends at CR LF, LF or CR, and a break at the
// end adds no empty line.
std::vector<std::string> listaDoTexto(const std::string& texto) {
  std::vector<std::string> out;
  // For example, "a\r\n\r\nb" gives "a", "" and "b", because a CR LF pair counts as one break. A
  // text ending in a break stops at the end without pushing an empty line.
  std::size_t i = 0;
  while (i < texto.size()) {
    const std::size_t fim = texto.find_first_of("\r\n", i);
    out.push_back(texto.substr(i, fim == std::string::npos ? std::string::npos : fim - i));
    if (fim == std::string::npos) break;
    i = fim + (texto.compare(fim, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

// What a backslash and the character `c` after it stand for in both readings below: \b \t \n \f \r,
// \uXXXX (an error unless four hex digits follow, from `at`), any other character itself.
bool escapado(char c, const std::string& s, std::size_t& at, std::string& out) {
  static const std::string curtos = "btnfr", valores = "\b\t\n\f\r";
  // The `c != '\0'` test keeps a NUL from ever selecting one of the short escapes.
  if (const std::size_t k = curtos.find(c); k != std::string::npos && c != '\0') {
    out += valores[k];
  } else if (c == 'u') {
    const std::string hex = s.substr(at, 4);
    if (hex.size() != 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    core::appendUtf8(out, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    at += 4;
  } else {
    out += c;
  }
  return true;
}

// Its JSON parser's string (JSONTokener.nextString) from the opening quote at `at`, a raw line
// break or NUL being an unterminated string; leaves `at` past the closing quote.
std::optional<std::string> lidoPeloParser(const std::string& json, std::size_t& at) {
  std::string out;
  // Reading must start on the opening quote; the test then chains calls through `at`.
  if (at >= json.size() || json[at] != '"') return std::nullopt;
  for (++at; at < json.size();) {
    const char c = json[at++];
    // A raw NUL, LF or CR inside the string ends the read as unterminated.
    if (c == '\0' || c == '\n' || c == '\r') return std::nullopt;
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
    } else if (at >= json.size() || !escapado(json[at++], json, at, out)) {
      return std::nullopt;
    }
  }
  // Reaching the end without a closing quote is also unterminated.
  return std::nullopt;
}

// Its dataset loading's last step for a text cell (unescape_chars, applied as the pooler's
// components set Utf8SpecialChars).
std::optional<std::string> unescapeChars(const std::string& s) {
  std::string out;
  for (std::size_t at = 0; at < s.size();) {
    const char c = s[at++];
    if (c != '\\') {
      out += c;
    } else if (!escapado(at < s.size() ? s[at++] : '\0', s, at, out)) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// The name lists are a string list's text, as the clients assign it to their lists: one name a
// line, each line ended by CR LF, Base64 when strings are encoded.
TEST_F(ServerMethods, NameListsCarryOneNameALineEncodedOrNot) {
  sql("CREATE TABLE `Preço à vista` (`Código do item` INT, `Descrição longa` VARCHAR(10), obs TEXT, "
      "PRIMARY KEY (`Código do item`, `Descrição longa`))");
  sql("CREATE TABLE `Tabela com espaço` (id INT)");
  // Both passes, with strings encoded and not, must give the same lists.
  const std::string pooler = testsupport::textParam("POOLER", "TServerMethodDM.RESTDWPoolerDB");
  for (const bool codifica : {true, false}) {
    SCOPED_TRACE(codifica ? "encoded" : "not encoded");
    const auto lista = [&](const std::string& metodo, const std::string& tabela) {
      auto res = cliente->Post(("/" + metodo).c_str(),
                               httplib::Params{{"pooler", pooler},
                                               {"tablename", testsupport::textParam("TABLENAME", tabela)},
                                               {"dwencodestrings", codifica ? "true" : "false"}});
      EXPECT_TRUE(res);
      if (!res) return std::string();
      // The "Encoded" flag of "RESULT" must match the requested mode, so the opposite flag must
      // not appear.
      EXPECT_EQ(res->body.find(codifica ? R"("Encoded":"false", "ValueType":"ovString", "RESULT")"
                                        : R"("Encoded":"true", "ValueType":"ovString", "RESULT")"),
                std::string::npos)
          << res->body;
      const json v = valores(res->body);
      EXPECT_EQ(v["Error"], false) << res->body;
      // A missing "Result" reads as an empty list.
      return v.value("Result", std::string());
    };
    const std::string tabelas = lista("GetTableNames", "");
    // The last name also ends in CR LF, so the text ends with a break that adds no empty name.
    EXPECT_THAT(tabelas, testing::EndsWith("\r\n"));
    const auto nomes = listaDoTexto(tabelas);
    EXPECT_THAT(nomes, testing::Contains("Preço à vista"));
    EXPECT_THAT(nomes, testing::Contains("Tabela com espaço"));
    EXPECT_THAT(nomes, testing::Contains("crb_Pagamentos"));
    EXPECT_THAT(nomes, testing::Each(testing::Not(testing::IsEmpty())));
    // The names come as plain text lines, not as a JSON array.
    EXPECT_EQ(tabelas.find('['), std::string::npos);
    const std::string campos = lista("GetFieldNames", "Preço à vista");
    // Names with spaces and accents come through unchanged, in column order.
    EXPECT_EQ(campos, "Código do item\r\nDescrição longa\r\nobs\r\n");
    EXPECT_THAT(listaDoTexto(campos), ElementsAre("Código do item", "Descrição longa", "obs"));
    EXPECT_THAT(listaDoTexto(lista("GetKeyFieldNames", "Preço à vista")),
                ElementsAre("Código do item", "Descrição longa"));
    // A table without a primary key gives an empty list.
    EXPECT_EQ(lista("GetKeyFieldNames", "Tabela com espaço"), "");
  }
}

// Without string encoding a text cell reaches the client's dataset as it is in the database after
// the client's three readings: the answer's parameter as a JSON string, the dataset as JSON, and
// the text cell once more (unescape_chars); memo cells travel in Base64 either way.
TEST_F(ServerMethods, UnencodedTextCellsReadBackAsTheClientsDatasetLoadsThem) {
  sql("CREATE TABLE celulas (id INT PRIMARY KEY, texto VARCHAR(80), memo TEXT)");
  // These cases cover backslashes at the start, the end and doubled, escape-like literals, control
  // characters, JSON-like text and an empty cell.
  const std::vector<std::string> casos = {"C:\\novo \\ fim",
                                          "\\",
                                          "fim\\",
                                          "\\\\dois\\\\\\",
                                          "aspas \"x\" e 'y' \\\"",
                                          "barra / e </b> \\/",
                                          "linha\nquebra\r\ntab\tbs\bff\f",
                                          "nul\x01 us\x1f del\x7f",
                                          "\\u0041 \\n \\t literais",
                                          "\\uZZZZ",
                                          "\\u00e9 e \u00e9",
                                          "{\"a\":[1, \"b\"]} e [x] {",
                                          "ação ü € \\ ç",
                                          ""};
  // The same value is bound to both `:t` markers, so each row's text and memo hold the same
  // string.
  for (std::size_t i = 0; i < casos.size(); ++i) {
    db::Query q(connection());
    q.setSQL("INSERT INTO celulas VALUES (:id, :t, :t)");
    q.paramByName("id").setAsInteger(static_cast<std::int32_t>(i));
    q.paramByName("t").setAsString(casos[i]);
    q.execSQL();
  }
  auto res = cliente->Post(
      "/ExecuteCommandPureJSON",
      httplib::Params{
          {"pooler", testsupport::textParam("POOLER", "TServerMethodDM.RESTDWPoolerDB")},
          {"sql", testsupport::textParam("SQL", "SELECT id, texto, memo FROM celulas ORDER BY id")},
          {"execute", "false"},
          {"result", testsupport::paramObject("odOUT", "ovString", "RESULT", "null", false)},
          {"dwencodestrings", "false"}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  // One backslash of a cell is eight on the wire.
  EXPECT_THAT(res->body, HasSubstr(R"(\"C:\\\\\\\\novo \\\\\\\\ fim\")"));

  // First: the envelope's parameter.
  const std::string chave = R"("Encoded":"false", "ValueType":"ovString", "result":)";
  std::size_t at = res->body.find(chave);
  ASSERT_NE(at, std::string::npos) << res->body;
  at += chave.size();
  const auto dataset = lidoPeloParser(res->body, at);
  ASSERT_TRUE(dataset) << res->body;
  ASSERT_THAT(*dataset, HasSubstr(R"({"Field":"texto", "Type":"ftString", )"));
  ASSERT_THAT(*dataset, HasSubstr(R"({"Field":"memo", "Type":"ftMemo", )"));
  // Second: each line's cells as the dataset's JSON.
  at = dataset->find(R"({"lines":[)");
  ASSERT_NE(at, std::string::npos);
  for (std::size_t i = 0; i < casos.size(); ++i) {
    SCOPED_TRACE(casos[i]);
    const std::string linha = R"({"line)" + std::to_string(i) + R"(":[)" + std::to_string(i) + ", ";
    at = dataset->find(linha, at);
    ASSERT_NE(at, std::string::npos) << *dataset;
    at += linha.size();
    const auto texto = lidoPeloParser(*dataset, at);
    ASSERT_TRUE(texto) << dataset->substr(at - linha.size(), 200);
    ASSERT_EQ(dataset->compare(at, 2, ", "), 0);
    at += 2;
    const auto memo = lidoPeloParser(*dataset, at);
    ASSERT_TRUE(memo);
    // Third: the text field unescaped once more, the memo decoded.
    EXPECT_EQ(unescapeChars(*texto), casos[i]);
    // The memo cell is read back by decoding Base64, not by unescaping.
    EXPECT_EQ(core::base64Decode(*memo), casos[i]);
  }
}

TEST_F(ServerMethods, ApplyUpdatesSavesAllLinesOfACallOrNone) {
  sql("CREATE TABLE cliente (id INT PRIMARY KEY AUTO_INCREMENT, nome VARCHAR(60), valor DOUBLE, dt_cad "
      "DATETIME, "
      "ativo TINYINT(1), foto BLOB, obs TEXT, criado VARCHAR(10) DEFAULT 'auto')");
  sql("CREATE TABLE item (pedido INT, linha INT, qtd DECIMAL(10,3), PRIMARY KEY (pedido, linha))");
  // Each row is joined with "|", NULL is shown as "-", and values come in `asString` form, where
  // 12.5 reads "12,5".
  const auto linhas = [&](const std::string& consulta) {
    db::Query q(connection());
    q.setSQL(consulta);
    q.open();
    std::vector<std::string> out;
    for (q.first(); !q.eof(); q.next()) {
      std::string linha;
      for (int i = 0; i < q.fieldCount(); ++i)
        linha += (i ? "|" : "") + (q.field(i).isNull() ? "-" : q.field(i).asString());
      out.push_back(linha);
    }
    return out;
  };
  const std::vector<std::string> campos = {
      campo("ID", "ovInteger", true, false, 4),
      campo("NOME", "ovString", false, false, 61),
      campo("VALOR", "ovFloat"),
      campo("DT_CAD", "ovDateTime"),
      campo("ATIVO", "ovBoolean"),
      campo("FOTO", "ovBlob"),
      campo("OBS", "ovMemo"),
      campo("CRIADO", "ovString", false, true, 11),
      R"({"Field":"DWFIELDBOOKMARK", "Type":"ovString", "Primary":"N", "Required":"N", "Size":60, "Precision":0, "ReadOnly":"N", "Autogeneration":"S"})"};
  // The bookmark is sent Base64 twice and comes back in the reflection decoded once.
  const std::string marca = core::base64Encode(core::base64Encode("3|" + core::base64Encode("0100000000")));
  // Inserts (every value type, NULLs, a generated id and a default), reflected back.
  json r = aplica("ApplyUpdates", "MASSIVE",
                  massive("CLIENTE", campos,
                          {R"([["mmInsert", null, )" + b64("José") +
                               R"(, "12D5", "3913228800000", "True", )" + b64(std::string("\x00\xff", 2)) +
                               ", " + b64("linha 1\nlinha 2") + R"(, null, ")" + marca + R"("]])",
                           R"([["mmInsert", "7", null, null, null, null, null, null, null, null]])"},
                          true));
  ASSERT_EQ(r["ERROR"], false) << r.dump();
  // "ROWSAFFECTED" counts the rows of the last statement only, here the second insert's 1.
  EXPECT_EQ(r["ROWSAFFECTED"], 1);
  const json tag = json::parse(r["RESULT"].get<std::string>());
  // The first line reflects its generated ID 1 and the default "auto"; the second, which gave its
  // own id 7, reflects only CRIADO.
  EXPECT_EQ(*core::base64Decode(tag["TAGJSON"].get<std::string>()),
            R"([{"dwbookmark":")" + core::base64Encode("3|" + core::base64Encode("0100000000")) +
                R"(", "reflectionlines":[{"ID":")" + core::base64Encode("1") + R"("}, {"CRIADO":")" +
                core::base64Encode("auto") + R"("}]}, {"dwbookmark":"", "reflectionlines":[{"CRIADO":")" +
                core::base64Encode("auto") + R"("}]}])");
  EXPECT_THAT(
      linhas("SELECT id, nome, valor, dt_cad, ativo, HEX(foto), obs, criado FROM cliente ORDER BY id"),
      ElementsAre("1|José|12,5|01/01/2024|True|00FF|linha 1\nlinha 2|auto", "7|-|-|-|-|-|-|auto"));
  // An edit sends only the changed fields and the old key; a delete its key.
  r = aplica("ApplyUpdates", "MASSIVE",
             massive("cliente", campos,
                     {R"([["mmUpdate", )" + b64("Maria") + R"(, "1E1"],["ovInteger|1"],["NOME","VALOR"]])",
                      R"([["mmDelete", "7", null, null, null, null, null, null, null, null]])"}));
  ASSERT_EQ(r["ERROR"], false) << r.dump();
  // Without reflection the result is empty.
  EXPECT_EQ(r["RESULT"], "");
  EXPECT_THAT(linhas("SELECT id, nome, valor FROM cliente"), ElementsAre("1|Maria|10"));
  // A key of two fields.
  const std::vector<std::string> itens = {campo("PEDIDO", "ovInteger", true),
                                          campo("LINHA", "ovInteger", true), campo("QTD", "ovFMTBcd")};
  r = aplica("ApplyUpdates", "MASSIVE",
             massive("item", itens,
                     {R"([["mmInsert", "1", "1", "2D5"]])", R"([["mmInsert", "1", "2", "3"]])",
                      R"([["mmUpdate", "4D125"],["ovInteger|1","ovInteger|2"],["QTD"]])",
                      R"([["mmDelete", "1", "1", null]])"}));
  ASSERT_EQ(r["ERROR"], false) << r.dump();
  EXPECT_THAT(linhas("SELECT pedido, linha, qtd FROM item"), ElementsAre("1|2|4,125"));

  // Refusals: nothing of the call is written, the reason is in MessageError.
  struct Recusa {
    const char* caso;
    std::string documento;
    const char* mensagem;
  };
  const Recusa recusas[] = {
      {"a line that fails in the middle",
       massive("item", itens,
               {R"([["mmInsert", "5", "1", "1"]])", R"([["mmInsert", "1", "2", "1"]])",
                R"([["mmInsert", "5", "2", "1"]])"}),
       "Duplicate entry"},
      {"a value that is no number",
       massive("item", itens, {R"([["mmInsert", "5", "1", "1"]])", R"([["mmInsert", "5", "x", "1"]])"}),
       "'x' is not a valid integer value"},
      {"a repeated key before a value that is no number",
       massive("item", itens, {R"([["mmInsert", "1", "2", "1"]])", R"([["mmInsert", "5", "x", "1"]])"}),
       "Duplicate entry '1-2'"},
      {"an unknown table", massive("item; DROP TABLE item", itens, {R"([["mmInsert", "5", "1", "1"]])"}),
       "Tabela \"item; DROP TABLE item\" não existe no banco de dados"},
      {"an unknown column",
       massive("item",
               {campo("PEDIDO", "ovInteger", true), campo("LINHA", "ovInteger", true),
                campo("QTD`=0 --", "ovFloat")},
               {R"([["mmInsert", "5", "1", "1"]])"}),
       "Campo \"QTD`=0 --\" não existe na tabela \"item\""},
      {"an edit without key fields",
       massive("item", {campo("PEDIDO", "ovInteger"), campo("QTD", "ovFloat")},
               {R"([["mmDelete", "5", null]])", R"([["mmUpdate", "0"],[],["QTD"]])"}),
       "Linha 1: nenhum campo chave (Primary) para localizar o registro"},
      {"a document that is no Massive", "[1]", "Documento Massive inválido"},
      {"a Massive without its fields and lines",
       R"({"ObjectType":"toMassive", "TableName":"item", "MassiveValue":[{}, {}]})",
       "Documento Massive inválido"}};
  // After each refusal the table still holds just the one row saved earlier.
  for (const Recusa& recusa : recusas) {
    r = aplica("ApplyUpdates", "MASSIVE", recusa.documento);
    EXPECT_EQ(r["ERROR"], true) << recusa.caso;
    EXPECT_THAT(r.value("mensagem", ""), HasSubstr(recusa.mensagem)) << recusa.caso;
    EXPECT_EQ(r["RESULT"], "") << recusa.caso;
    EXPECT_THAT(linhas("SELECT pedido, linha, qtd FROM item"), ElementsAre("1|2|4,125")) << recusa.caso;
  }

  // Several datasets' documents in one call: one transaction for all.
  const std::string bom = massive("item", itens, {R"([["mmInsert", "9", "1", "1"]])"}, true);
  // The first document is good and the second repeats a key. Both share one transaction, so item 9
  // is not saved either.
  r = aplica("ApplyUpdates_MassiveCache", "MASSIVECACHE",
             "[" + bom + ", " + massive("item", itens, {R"([["mmInsert", "1", "2", "1"]])"}) + "]");
  EXPECT_EQ(r["ERROR"], true);
  EXPECT_THAT(linhas("SELECT pedido FROM item"), ElementsAre("1"));
  r = aplica("ApplyUpdates_MassiveCache", "MASSIVECACHE", "[" + bom + "]");
  ASSERT_EQ(r["ERROR"], false) << r.dump();
  // With only the good document the call succeeds, and its result carries the document's
  // "mycomptag" back.
  EXPECT_EQ(r["RESULT"], R"([{"dwbookmark":"", "reflectionlines":[], "mycomptag":"YUJjRGVGZ0hpSg=="}])");
  EXPECT_THAT(linhas("SELECT pedido FROM item ORDER BY pedido"), ElementsAre("1", "9"));
}

// A save of thousands of lines travels in several requests to the database and stays one: all or
// nothing, the error of the first line that fails, and the rows of the last statement.
TEST_F(ServerMethods, ASaveOfManyRequestsStaysAllOrNothingInLineOrder) {
  sql("CREATE TABLE itens (id INT PRIMARY KEY, nome VARCHAR(60))");
  const std::vector<std::string> campos = {campo("ID", "ovInteger", true, false, 4),
                                           campo("NOME", "ovString", false, false, 61)};
  const auto insere = [](int id) {
    return R"([["mmInsert", ")" + std::to_string(id) + "\", " + b64("Item " + std::to_string(id)) + "]]";
  };
  const auto altera = [](int id, const std::string& nome) {
    return R"([["mmUpdate", )" + b64(nome) + R"(],["ovInteger|)" + std::to_string(id) + R"("],["NOME"]])";
  };
  // The result reads as "rows/renamed rows", for example "2500/0" after the inserts.
  const auto contagem = [&] {
    db::Query q(connection());
    q.setSQL("SELECT COUNT(*), COALESCE(SUM(nome LIKE 'Novo%'), 0) FROM itens");
    q.open();
    return std::to_string(q.field(0).asInteger()) + "/" + std::to_string(q.field(1).asInteger());
  };
  std::vector<std::string> linhas;
  for (int id = 1; id <= 2500; ++id) linhas.push_back(insere(id));
  struct Recusa {
    const char* caso;
    int linha;  // from 1
    std::string troca;
    const char* mensagem;
  };
  // The bad lines sit at 2400 and 2450, late enough to fall in a later database request of the
  // same save.
  const Recusa recusas[] = {{"a repeated key late in the save", 2400, insere(5), "Duplicate entry '5'"},
                            {"a value that is no number late in the save", 2450,
                             R"([["mmInsert", "x", null]])", "'x' is not a valid integer value"}};
  for (const Recusa& recusa : recusas) {
    std::vector<std::string> com_erro = linhas;
    com_erro[static_cast<std::size_t>(recusa.linha - 1)] = recusa.troca;
    const json r = aplica("ApplyUpdates", "MASSIVE", massive("itens", campos, com_erro));
    EXPECT_EQ(r["ERROR"], true) << recusa.caso;
    EXPECT_THAT(r.value("mensagem", ""), HasSubstr(recusa.mensagem)) << recusa.caso;
    // Each refusal leaves the table empty, including the 2,399 lines before the bad one.
    EXPECT_EQ(contagem(), "0/0") << recusa.caso;
  }
  // Both refusals in one save: the earlier line's.
  std::vector<std::string> dois_erros = linhas;
  dois_erros[2399] = recusas[0].troca;
  dois_erros[2449] = recusas[1].troca;
  EXPECT_THAT(aplica("ApplyUpdates", "MASSIVE", massive("itens", campos, dois_erros)).value("mensagem", ""),
              HasSubstr(recusas[0].mensagem));

  json r = aplica("ApplyUpdates", "MASSIVE", massive("itens", campos, linhas));
  ASSERT_EQ(r["ERROR"], false) << r.dump();
  EXPECT_EQ(r["ROWSAFFECTED"], 1);
  EXPECT_EQ(contagem(), "2500/0");
  std::vector<std::string> edicoes;
  for (int id = 1; id <= 2500; ++id) edicoes.push_back(altera(id, "Novo " + std::to_string(id)));
  // The last edit names id 9999, which matches no row.
  edicoes.push_back(altera(9999, "nenhum"));
  r = aplica("ApplyUpdates", "MASSIVE", massive("itens", campos, edicoes));
  ASSERT_EQ(r["ERROR"], false) << r.dump();
  // "ROWSAFFECTED" is the last statement's count, so the unmatched edit makes it 0.
  EXPECT_EQ(r["ROWSAFFECTED"], 0);  // the last edit found no row
  EXPECT_EQ(contagem(), "2500/2500");
}

// A save that reads its changes back reads each line's row as the line left it, many rows in a
// query, a row touched twice in a request read between the two.
TEST_F(ServerMethods, AReflectedSaveReadsEachRowAsItsLineLeftIt) {
  sql("CREATE TABLE fichas (id INT PRIMARY KEY AUTO_INCREMENT, nome VARCHAR(60), criado VARCHAR(10) DEFAULT "
      "'auto')");
  sql("CREATE TABLE codigos (codigo VARCHAR(10) PRIMARY KEY, nome VARCHAR(60))");
  sql("INSERT INTO codigos VALUES ('abc', 'velho')");
  const std::vector<std::string> campos = {campo("ID", "ovInteger", true, false, 4),
                                           campo("NOME", "ovString", false, false, 61),
                                           campo("CRIADO", "ovString", false, true, 11)};
  const auto reflexos = [&](const std::string& tabela, const std::vector<std::string>& campos_,
                            const std::vector<std::string>& linhas) {
    const json r = aplica("ApplyUpdates", "MASSIVE", massive(tabela, campos_, linhas, true));
    EXPECT_EQ(r["ERROR"], false) << r.dump();
    const json tag = json::parse(r.value("RESULT", std::string("{}")), nullptr, false);
    return tag.contains("TAGJSON") ? json::parse(*core::base64Decode(tag["TAGJSON"].get<std::string>()))
                                   : json();
  };
  std::vector<std::string> novas;
  for (int i = 1; i <= 1500; ++i)
    novas.push_back(R"([["mmInsert", null, )" + b64("Ficha " + std::to_string(i)) + ", null]]");
  json r = reflexos("fichas", campos, novas);
  // There is one reflection per line, and the 1500th line gets ID 1500.
  ASSERT_EQ(r.size(), 1500u);
  EXPECT_EQ(r[1499]["reflectionlines"],
            json::parse(R"([{"ID":")" + core::base64Encode("1500") + R"("}, {"CRIADO":")" +
                        core::base64Encode("auto") + R"("}])"));
  // Two edits of one row: each finds the name it wrote.
  const auto edita = [](int id, const std::string& nome) {
    return R"([["mmUpdate", )" + b64(nome) + R"(],["ovInteger|)" + std::to_string(id) + R"("],["NOME"]])";
  };
  r = reflexos("fichas", campos, {edita(5, "primeiro"), edita(6, "outra"), edita(5, "segundo")});
  ASSERT_EQ(r.size(), 3u);
  // The edits change only NOME, so no generated or read-only value is reflected.
  for (const json& linha : r) EXPECT_EQ(linha["reflectionlines"], json::array()) << r.dump();
  // A key found by the table's collation, not as it was sent, is read on its own.
  r = reflexos("codigos",
               {campo("CODIGO", "ovString", true, false, 11), campo("NOME", "ovString", false, false, 61)},
               {R"([["mmUpdate", )" + b64("novo") + R"(],["ovString|ABC"],["NOME"]])"});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["reflectionlines"], json::array());
}

// A save of 50,000 lines, as the ERP's client sends it, takes at most four bytes of memory per byte
// of its request while it runs, and saves every line.
TEST_F(ServerMethods, ALargeSaveTakesAtMostFourBytesPerByteOfItsRequest) {
  sql("CREATE TABLE itens (id INT PRIMARY KEY, nome VARCHAR(60), valor DOUBLE)");
  std::vector<std::string> linhas;
  for (int i = 1; i <= 50000; ++i)
    linhas.push_back(R"([["mmInsert", ")" + std::to_string(i) + "\", " +
                     b64("Produto de teste número " + std::to_string(i)) + R"(, "12D5"]])");
  // The whole request is built before measuring, and the lines are then freed, so the test's own
  // copies do not count toward the peak.
  const std::string pedido = testsupport::erpRequest(
      "/ApplyUpdates",
      {{"pooler", testsupport::textParam("POOLER", "TServerMethodDM.RESTDWPoolerDB")},
       {"massive", testsupport::textParam("MASSIVE", massive("ITENS",
                                                             {campo("ID", "ovInteger", true, false, 4),
                                                              campo("NOME", "ovString", false, false, 61),
                                                              campo("VALOR", "ovFloat")},
                                                             linhas))}},
      testsupport::basicAuth("rest", "segredo"), false, "");
  linhas.clear();
  linhas.shrink_to_fit();
  testsupport::RawConnection c(servidor.port());
  ASSERT_TRUE(c.ok());
  // Without a way to reset the peak resident size the measurement means nothing, so the test is
  // skipped.
  if (!testsupport::resetPeakMemory()) GTEST_SKIP() << "this system cannot reset the peak resident size";
  const std::int64_t antes = testsupport::statusKiB("VmRSS");
  ASSERT_TRUE(c.send(pedido));
  const auto resposta = c.read(std::chrono::minutes(5));
  // The peak resident size after the call minus the resident size before it is the memory the
  // request took, in KiB.
  const std::int64_t pico = testsupport::statusKiB("VmHWM") - antes;
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->status, 200);
  EXPECT_THAT(resposta->body, HasSubstr(R"("ERROR":false)"));
  if (testsupport::kPeakMemoryIsMeaningful) {
    // The KiB are turned into bytes, so a 10 MB request may raise the peak by at most 40 MB.
    EXPECT_LE(pico * 1024, 4 * static_cast<std::int64_t>(pedido.size()))
        << pico << " KiB for a request of " << pedido.size() << " bytes";
  }
  db::Query q(connection());
  q.setSQL("SELECT COUNT(*) FROM itens");
  q.open();
  EXPECT_EQ(q.field(0).asInteger(), 50000);
}

TEST_F(ServerMethods, OpenDatasetsOpensEachListedDataset) {
  sql("CREATE TABLE cliente (id INT PRIMARY KEY, nome VARCHAR(20))");
  sql("INSERT INTO cliente VALUES (5, 'Ana'), (6, 'Bia')");
  const std::string pooler = testsupport::textParam("POOLER", "TServerMethodDM.RESTDWPoolerDB");
  const auto item = [](const std::string& consulta, const std::string& parametros) {
    // SQL travels in Base64 with CR LF appended. Parameters travel as Base64 of a parameter
    // object, or as an empty text when there are none.
    return R"({"SQL":")" + core::base64Encode(consulta + "\r\n") + R"(", "PARAMS":")" +
           (parametros.empty() ? "" : core::base64Encode(parametros)) +
           R"(", "BinaryRequest":false, "Metadata":true, "BinaryCompatibleMode":false})";
  };
  const std::string lista = "[" +
                            item("select * from cliente where id = :id",
                                 testsupport::paramObject("odINOUT", "ovInteger", "id", "5", false)) +
                            ", " + item("select nome from cliente order by id", "") + "]";
  auto res = cliente->Post(
      "/OpenDatasets",
      httplib::Params{{"pooler", pooler}, {"linesdataset", testsupport::textParam("LINESDATASET", lista)}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const json documento = valores(res->body);
  ASSERT_EQ(documento["Error"], false) << res->body;
  const json tag = json::parse(documento["Result"].get<std::string>());
  // "Result" holds a JSON object whose "TAGJSON" is Base64 of the array of datasets, one per list
  // item, in list order.
  const json datasets = json::parse(*core::base64Decode(tag["TAGJSON"].get<std::string>()));
  ASSERT_EQ(datasets.size(), 2u);
  // The first item binds id 5, so it returns only Ana; the second returns both names in id order.
  EXPECT_EQ(datasets[0]["resultdata"][1]["lines"], json::parse(R"([{"line0":[5, "QW5h"]}])"));
  EXPECT_EQ(datasets[1]["resultdata"][1]["lines"],
            json::parse(R"([{"line0":["QW5h"]}, {"line1":["Qmlh"]}])"));
  // The same list in the binary transport (the client's default here), compressed.
  const auto binario = [&](const std::string& lista_binaria) {
    // A boolean's value is written as two bytes, 1 or 0 followed by NUL.
    const auto booleano = [](bool b) { return std::string{static_cast<char>(b ? 1 : 0), 0}; };
    const std::string stream = testsupport::binaryStream(
        {{"LINESDATASET", 0, true, 1, testsupport::binaryText(lista_binaria)},
         {"POOLER", 0, true, 1, testsupport::binaryText("TServerMethodDM.RESTDWPoolerDB")},
         {"METHOD_PREFIX", 0, true, 1, testsupport::binaryText("")},
         {"ERROR", 2, false, 5, booleano(false)},
         {"MESSAGEERROR", 2, true, 1, testsupport::binaryText("")},
         {"BINARYREQUEST", 0, false, 5, booleano(true)},
         {"RESULT", 1, true, 15, testsupport::binaryText("")}});
    testsupport::RawConnection c(servidor.port());
    EXPECT_TRUE(c.send(testsupport::erpBinaryRequest("/OpenDatasets", stream,
                                                     testsupport::basicAuth("rest", "segredo"), true)));
    auto resposta = c.read();
    std::vector<rest::WireParam> saida;
    std::string erro;
    EXPECT_TRUE(resposta);
    if (!resposta) return saida;
    EXPECT_EQ(resposta->status, 200);
    const auto corpo = testsupport::inflateAnswer(resposta->body);
    EXPECT_TRUE(corpo);
    // The answer is inflated and then read as a binary parameter stream.
    EXPECT_TRUE(rest::readBinaryParams(corpo.value_or(""), saida, erro)) << erro;
    return saida;
  };
  auto saida = binario(lista);
  ASSERT_EQ(saida.size(), 3u);  // only the OUT and INOUT parameters
  EXPECT_EQ(saida[0].name, "ERROR");
  EXPECT_FALSE(saida[0].value.boolean);
  EXPECT_EQ(saida[2].name, "RESULT");
  EXPECT_EQ(saida[2].value.valueType, "ovBlob");
  const std::string bytes = saida[2].value.text;
  ASSERT_GE(bytes.size(), 2u);
  // RESULT is a blob holding the quoted Base64 of the same datasets the JSON transport returned.
  EXPECT_EQ(bytes.front(), '"');
  EXPECT_EQ(bytes.back(), '"');
  EXPECT_EQ(json::parse(*core::base64Decode(bytes.substr(1, bytes.size() - 2))), datasets);
  // A binary dataset stream inside the list is refused with its reason.
  std::string lista_com_binario = lista;
  // 21 is the length of "\"BinaryRequest\":false", so just that flag is switched to true.
  lista_com_binario.replace(lista_com_binario.find("\"BinaryRequest\":false"), 21, "\"BinaryRequest\":true");
  saida = binario(lista_com_binario);
  ASSERT_EQ(saida.size(), 3u);
  // The list is refused: ERROR is set and the encoded message names "BinaryRequest".
  EXPECT_TRUE(saida[0].value.boolean);
  EXPECT_THAT(*core::base64Decode(saida[1].value.text), HasSubstr("BinaryRequest"));

  // A failing element fails the call with the pack's NOK list.
  res = cliente->Post(
      "/OpenDatasets",
      httplib::Params{{"pooler", pooler},
                      {"linesdataset",
                       testsupport::textParam("LINESDATASET", "[" + item("select * from nada", "") + "]")}});
  ASSERT_TRUE(res);
  EXPECT_THAT(res->body, HasSubstr(R"("ERROR":true)"));
  EXPECT_THAT(res->body, HasSubstr(R"("RESULT":[{"MESSAGE":"NOK", "RESULT":"NOK"}])"));
  std::string mensagem;
  const json resposta = json::parse(res->body);
  for (const auto& p : resposta["PARAMS"])
    if (p.contains("MESSAGEERROR"))
      mensagem = *core::base64Decode(*core::base64Decode(p["MESSAGEERROR"].get<std::string>()));
  EXPECT_THAT(mensagem, HasSubstr("nada' doesn't exist")) << res->body;
}
