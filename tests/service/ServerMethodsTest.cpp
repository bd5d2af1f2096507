// The REST events of TServerMethodDM, called over HTTP on loopback with Basic credentials, each
// request on its own module and pooled connection to a scratch database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "platform/loop/ManualLoop.h"
#include "platform/rest/RestTestClient.h"
#include "platform/rest/ServicePooler.h"
#include "service/Server_Methods_DM.h"
#include "support/DbTestFixture.h"
#include "support/JanelaTeste.h"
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
  bool Prepara_Etiqueta(const TEtiqueta& Etiqueta, std::string& Msg_Retorno) override {
    std::lock_guard trava(mutex);
    if (!existentes.count(Etiqueta.Codigo_Relatorio)) {
      Msg_Retorno = Relatorio_Nao_Encontrado(Etiqueta.Codigo_Relatorio);
      return false;
    }
    etiquetas.push_back(Etiqueta);
    return true;
  }
  std::mutex mutex;
  std::set<std::string> existentes;
  std::vector<TEtiqueta> etiquetas;
};

class ServerMethods : public testsupport::ScratchDatabaseTest {
 protected:
  ServerMethods() : ScratchDatabaseTest("rest") {}

  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    publica(database());
    {
      std::lock_guard trava(Trava_Configuracoes);
      Impressora_Etiquetas_PCP = "PCP-1";
      Impressora_Etiquetas_Caixas = "CX-1";
      Impressora_Etiquetas_UniMov = "UM-1";
    }
    relogio.set(core::DateTime::fromDateTime(2026, 3, 5, 14, 5, 9, 250));
    servidor.setServicePort(0);
    servidor.setAuthentication("rest", "segredo");
    servidor.setServerMethodClass([this] {
      return std::make_unique<TServerMethodDM>(
          TServicos_Servidor{&janela, com_impressao ? &impressao : nullptr, &relogio});
    });
    std::string erro;
    ASSERT_TRUE(servidor.start(erro)) << erro;
    cliente = testsupport::restClient(servidor.port(), "rest", "segredo");
  }

  void TearDown() override {
    servidor.stop();
    db::ConnectionPool::instance().clear();
    ScratchDatabaseTest::TearDown();
  }

  static void publica(const std::string& banco) {
    const auto ajustes = testsupport::dbSettings(banco);
    Grava_Conexao_BD(
        TConexao_BD{ajustes.server, ajustes.port, ajustes.database, ajustes.user, ajustes.password});
  }

  // The event's OUT values by name, whichever JSON mode it answers in.
  json chama(const std::string& evento, const httplib::Params& params = {}) {
    auto res = cliente->Post(("/" + evento).c_str(), params);
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, 200) << res->body;
    json corpo = json::parse(res->body, nullptr, false);
    if (!corpo.contains("Params")) return corpo;
    json valores = json::object();
    for (const auto& p : corpo["Params"]) valores[p["Name"].get<std::string>()] = p["Value"];
    return valores;
  }

  void sql(const std::string& texto) { connection().execute(texto); }

  loop::ManualClock relogio;
  TJanela_Teste janela;
  TImpressao_Teste impressao;
  bool com_impressao = true;
  rest::ServicePooler servidor;
  std::unique_ptr<httplib::Client> cliente;
};

TEST_F(ServerMethods, DataHoraAnswersTheLocalClockWithZ) {
  auto res = cliente->Get("/Data_Hora");
  ASSERT_TRUE(res);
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
  EXPECT_EQ(dois["MsgRet"], "Registros encontrados: 2");
  EXPECT_EQ(dois["NRegs"], 2);
  const json linhas = json::parse(dois["Query"].get<std::string>());
  EXPECT_EQ(linhas[1]["nome"], "Café\n\"x\"");
  EXPECT_TRUE(linhas[1]["preco"].is_null());

  EXPECT_EQ(chama("Carrega_Query", {{"Sql_Text", "SELECT * FROM p WHERE id = 9"}}),
            json({{"Status", 100}, {"NRegs", 0}, {"MsgRet", "Nenhum registro encontrado"}, {"Query", ""}}));
  EXPECT_EQ(chama("Carrega_Query", {{"Sql_Text", ""}})["MsgRet"], "Nenhuma query informada");
  // Blanks are SQL for the server, which refuses them.
  const json brancos = chama("Carrega_Query", {{"Sql_Text", "   "}});
  EXPECT_EQ(brancos["Status"], 100);
  EXPECT_THAT(brancos["MsgRet"].get<std::string>(), HasSubstr("Query was empty"));
  // Rows found but a field the converter cannot write: 200, the count, its message, no rows.
  EXPECT_EQ(chama("Carrega_Query", {{"Sql_Text", "SELECT id, b FROM p"}}),
            json({{"Status", 200},
                  {"NRegs", 2},
                  {"MsgRet", "Tipo desconhecido para o campo \"b\""},
                  {"Query", ""}}));
}

TEST_F(ServerMethods, NovoCodigoRastreamentoRaisesTheSheetsCounter) {
  sql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica, Sequencial_Rastreamento) VALUES ('G-NULO', "
      "NULL), "
      "('G-41', 41), ('outra', 7)");
  const auto numero = [&](const std::string& guid) {
    return chama("Novo_Codigo_Rastreamento", {{"GUID_Ficha_Tecnica", guid}});
  };
  EXPECT_EQ(numero("G-NULO"), json({{"Status", 200},
                                    {"MsgRet", "Sequencial do rastreamento atual: 1"},
                                    {"Sequencial_Rastreamento", 1}}));
  EXPECT_EQ(numero("G-NULO")["Sequencial_Rastreamento"], 2);
  EXPECT_EQ(numero("G-41")["Sequencial_Rastreamento"], 42);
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
  constexpr int threads = 8, pedidos = 15;
  std::mutex mutex;
  std::vector<std::int64_t> numeros;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      auto c = testsupport::restClient(servidor.port(), "rest", "segredo");
      for (int i = 0; i < pedidos; ++i) {
        auto res = c->Post("/Novo_Codigo_Rastreamento", httplib::Params{{"GUID_Ficha_Tecnica", "G"}});
        std::int64_t n = -1;
        if (res && res->status == 200) {
          const json corpo = json::parse(res->body);
          for (const auto& p : corpo["Params"])
            if (p["Name"] == "Sequencial_Rastreamento") n = p["Value"];
        }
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
  EXPECT_TRUE(janela.Linhas().empty());
  EXPECT_TRUE(impressao.etiquetas.empty());

  impressao.existentes = {"ETQ"};
  EXPECT_EQ(chama("Imprime_Etiqueta_PCP", completo),
            json({{"Status", 200}, {"MsgRet", "Impressão etiqueta 7/123 por joao: Ok!"}}));
  ASSERT_EQ(impressao.etiquetas.size(), 1u);
  const TEtiqueta& e = impressao.etiquetas[0];
  EXPECT_EQ(e.Codigo_Relatorio, "ETQ");
  EXPECT_EQ(e.Impressora, std::optional<std::string>("PCP-1"));
  EXPECT_EQ(e.Copias, 1);
  std::vector<std::string> nomes;
  for (const auto& v : e.Variaveis) nomes.push_back(v.Nome);
  EXPECT_THAT(nomes, ElementsAre("GUID_Ordem_Producao", "GUID_Volume", "Operador", "Impressora",
                                 "Mostrar_Preview", "Copias"));
  EXPECT_EQ(std::get<std::string>(e.Variaveis[0].Valor), "OP-1");
  EXPECT_EQ(std::get<std::string>(e.Variaveis[1].Valor), "VOL-1");
  EXPECT_EQ(std::get<std::string>(e.Variaveis[2].Valor), "joao");
  EXPECT_EQ(std::get<bool>(e.Variaveis[4].Valor), false);
  EXPECT_EQ(std::get<std::int64_t>(e.Variaveis[5].Valor), 1);
  {
    std::lock_guard trava(Trava_Configuracoes);
    EXPECT_EQ(Relatorio_Etiquetas, "ETQ");
  }

  // A report that does not load: 100 with the module's text, still logged.
  httplib::Params outro = completo;
  outro.find("Nome_Relatorio_Etiquetas")->second = "FALTA";
  const std::string nao_achou = "Impressão etiqueta 7/123 por joao: Relatório \"FALTA\" não encontrado";
  EXPECT_EQ(chama("Imprime_Etiqueta_PCP", outro), json({{"Status", 100}, {"MsgRet", nao_achou}}));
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
  EXPECT_EQ(com("Tipo", "caixa"),
            json({{"Status", 100}, {"MsgRet", "Tipo de relatório \"caixa\" não reconhecido"}}));
  EXPECT_TRUE(janela.Linhas().empty());
  ASSERT_EQ(impressao.etiquetas.size(), 1u);
  EXPECT_FALSE(impressao.etiquetas[0].Impressora.has_value());
  EXPECT_EQ(impressao.etiquetas[0].Variaveis.size(), 5u);

  for (const auto& [tipo, impressora] : {std::pair{"CAIXA", "CX-1"}, std::pair{"UNIMOV", "UM-1"}}) {
    const std::string msg = std::string("Impressão etiqueta tipo \"") + tipo + "\" ID=55 por ana: Ok!";
    EXPECT_EQ(com("Tipo", tipo), json({{"Status", 200}, {"MsgRet", msg}}));
    const TEtiqueta& e = impressao.etiquetas.back();
    EXPECT_EQ(e.Impressora, std::optional<std::string>(impressora));
    EXPECT_EQ(e.Copias, 3);
    EXPECT_EQ(e.Variaveis.back().Nome, "Impressora");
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
  EXPECT_EQ(chama("Desativa_Leitura_Balanca"), json({{"Status", 100}, {"MsgRet", ""}}));
}

TEST_F(ServerMethods, CadastraClienteLogsBodyAndHeadersButNeverTheCredentials) {
  auto post = cliente->Post("/cadastra_cliente", R"({"nome":"Ana"})", "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 200);
  EXPECT_EQ(post->body, "200 - Ok");
  std::vector<std::string> log = janela.Linhas();
  ASSERT_GE(log.size(), 7u);
  EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 5),
              ElementsAre("====================", "StatusCode:    200", "Result:        200 - Ok",
                          "Body:          {\"nome\":\"Ana\"}", "RequestHeader: "));
  EXPECT_EQ(log.back(), "====================");
  EXPECT_THAT(log, testing::Contains("Content-Type: application/json"));
  for (const std::string& linha : log) {
    EXPECT_THAT(linha, Not(HasSubstr("Authorization")));
    EXPECT_THAT(linha, Not(HasSubstr("cmVzdDpzZWdyZWRv")));  // base64 of rest:segredo
  }

  janela.linhas.clear();
  auto get = cliente->Get("/cadastra_cliente");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 400);
  EXPECT_EQ(get->body, "100 - Verbo incorreto");
  log = janela.Linhas();
  EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 5),
              ElementsAre("====================", "StatusCode:    100",
                          "Result:        100 - Verbo incorreto", "Body:          ", "RequestHeader: "));

  auto vazio = cliente->Post("/cadastra_cliente", "", "text/plain");
  ASSERT_TRUE(vazio);
  EXPECT_EQ(vazio->body, "100 - vazio");
}

TEST_F(ServerMethods, AKilledConnectionFailsOneRequestAndTheNextReconnects) {
  const auto sessao = [&] {
    const json r = chama("Carrega_Query", {{"Sql_Text", "SELECT CONNECTION_ID() AS Id"}});
    return json::parse(r["Query"].get<std::string>())[0]["Id"].get<long>();
  };
  const long ociosa = sessao();
  // The idle pooled session dies: the next request gets a live one.
  ASSERT_EQ(testsupport::runAsRoot("KILL CONNECTION " + std::to_string(ociosa) + ";"), 0);
  const long nova = sessao();
  EXPECT_NE(nova, ociosa);

  // Killed while a request runs on it: that request answers the loss, the next one works.
  std::thread matador([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testsupport::runAsRoot("KILL CONNECTION " + std::to_string(nova) + ";");
  });
  const json morto = chama("Carrega_Query", {{"Sql_Text", "SELECT SLEEP(5) AS s"}});
  matador.join();
  EXPECT_EQ(morto["Status"], 100);
  EXPECT_THAT(morto["MsgRet"].get<std::string>(), HasSubstr("Lost connection to MySQL server"));
  EXPECT_EQ(chama("Executa_SQL", {{"SqlText", "DO 1"}})["Status"], 200);
}

TEST_F(ServerMethods, EachRequestConnectsWithTheSettingsPublishedLast) {
  const std::string outro = database().substr(0, 60) + "_b";
  ASSERT_TRUE(testsupport::createScratchDatabase(outro));
  const auto banco = [&] {
    return json::parse(chama("Carrega_Query", {{"Sql_Text", "SELECT DATABASE() AS Db"}})["Query"]
                           .get<std::string>())[0]["Db"];
  };
  EXPECT_EQ(banco(), database());
  publica(outro);
  EXPECT_EQ(banco(), outro);
  publica(database());
  testsupport::dropDatabase(outro);
}

TEST_F(ServerMethods, PoolerRunsRemoteDatasetsWithBoundParameters) {
  sql("CREATE TABLE c (id INT PRIMARY KEY, nome VARCHAR(20), valor DECIMAL(10,2), em DATETIME, b BLOB)");
  sql("INSERT INTO c VALUES (1, 'Ana', 1.5, '2026-03-05 10:11:12', 'xyz'), (2, 'Bia', NULL, NULL, NULL)");
  const auto pede = [&](const json& pedido) {
    auto res = cliente->Post("/pooler/RESTDWPoolerDB", pedido.dump(), "application/json");
    EXPECT_TRUE(res);
    return res ? json::parse(res->body, nullptr, false) : json();
  };
  const json linhas = pede({{"SQL", "SELECT * FROM c WHERE id >= :Id ORDER BY id"}, {"Params", {{"Id", 1}}}});
  EXPECT_EQ(linhas["Error"], false);
  EXPECT_EQ(linhas["Fields"][1], json({{"Name", "nome"}, {"Type", "ftString"}}));
  EXPECT_EQ(linhas["Rows"],
            json::parse(R"([[1,"Ana",1.5,"2026-03-05 10:11:12.000","eHl6"],[2,"Bia",null,null,null]])"));

  // A parameter is a value, never SQL.
  EXPECT_EQ(
      pede({{"SQL", "SELECT id FROM c WHERE nome = :Nome"}, {"Params", {{"Nome", "x' OR '1'='1"}}}})["Rows"],
      json::array());
  const json feito = pede(
      {{"SQL", "UPDATE c SET nome = :Nome WHERE id = 2"}, {"Params", {{"Nome", "Cris"}}}, {"Execute", true}});
  EXPECT_EQ(feito["RowsAffected"], 1);
  const json erro = pede({{"SQL", "SELECT * FROM nada"}});
  EXPECT_EQ(erro["Error"], true);
  EXPECT_THAT(erro["MessageError"].get<std::string>(), HasSubstr("nada' doesn't exist"));
}

}  // namespace
