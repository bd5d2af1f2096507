// The main window's REST server: start at the deferred start, refusals, the button and the switch,
// the stop at destruction, and a real request through the started server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <fstream>

#include "app/Main.h"
#include "platform/core/Base64.h"
#include "platform/rest/RestTestClient.h"
#include "platform/rest/ServicePooler.h"
#include "support/MainFormFixture.h"
#include "support/TestDatabase.h"

namespace {

using ::testing::ElementsAre;
using testsupport::MainFormFixture;

const std::string L28(28, '='), L27(27, '=');

class ServidorRest : public MainFormFixture {
 protected:
  // Seeds, writes the INI with the REST section and starts the window.
  TMainForm& inicia(const std::string& usuario, const std::string& senha, bool ligado = true) {
    porta = testsupport::freePort();
    seed();
    writeIni("[REST]\nUsar_Servidor_REST=" + std::string(ligado ? "1" : "0") + "\nPorta_Servidor=" +
             std::to_string(porta) + "\nUsuario_REST=" + usuario + "\nSenha_REST=" + senha + "\n");
    TMainForm& f = start();
    EXPECT_TRUE(f.Servico_Iniciado()) << (messages.empty() ? "" : messages[0]);
    return f;
  }
  std::vector<std::string> linhas() {
    form->Descarrega_Log();
    return log();
  }
  std::vector<std::string> desde(std::size_t inicio) {
    form->Descarrega_Log();
    return logFrom(inicio);
  }
  int porta = 0;
};

TEST_F(ServidorRest, StartsAtTheDeferredStartAndServesTheEvents) {
  TMainForm& f = inicia("rest", "segredo");
  ASSERT_TRUE(f.RESTServicePooler->active());
  EXPECT_EQ(f.RESTServicePooler->port(), porta);
  auto l = linhas();
  const auto inicio = std::find(l.begin(), l.end(), L28);
  ASSERT_NE(inicio, l.end());
  EXPECT_THAT(std::vector<std::string>(inicio, inicio + 4),
              ElementsAre(L28, "Iniciando o servidor REST...", "Servidor REST Ativo!", L27));
  EXPECT_EQ(f.Start_Stop_RW_Button->text().toStdString(), "Parar Servidor REST");

  // The default page shows the build number; files beside the executable are never served.
  auto cliente = testsupport::restClient(porta, "rest", "segredo");
  auto pagina = cliente->Get("/");
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->body,
            "<h1>Tessovarin - Servidor REST</h1>\r\n<p>" + std::to_string(f.Versao_Tessovarin) + "</p>\r\n");
  auto arquivo = cliente->Get("/tessovarin.ini");
  ASSERT_TRUE(arquivo);
  EXPECT_EQ(arquivo->status, 404);
  EXPECT_EQ(arquivo->body.find("Conexao"), std::string::npos);

  // An event runs against the window's published connection and logs through the window.
  auto query =
      cliente->Post("/Carrega_Query", httplib::Params{{"Sql_Text", "SELECT Id_Loja FROM sis_Lojas"}});
  ASSERT_TRUE(query);
  // Encoded as the ERP's clients expect it.
  EXPECT_NE(query->body.find(core::base64Encode("Registro encontrado: 1")), std::string::npos) << query->body;
  auto cadastro = cliente->Post("/cadastra_cliente", "{}", "application/json");
  ASSERT_TRUE(cadastro);
  EXPECT_EQ(cadastro->body, "200 - Ok");
  loop.processEvents();
  EXPECT_THAT(linhas(), testing::Contains("Result:        200 - Ok"));

  // Destroying the window stops the server first.
  form.reset();
  EXPECT_FALSE(testsupport::restClient(porta, "rest", "segredo")->Get("/"));
}

TEST_F(ServidorRest, BlankUserOrPasswordLeavesItStopped) {
  for (const auto& [usuario, senha] :
       {std::pair{"rest", ""}, std::pair{"", "segredo"}, std::pair{"  ", "  "}}) {
    SCOPED_TRACE(std::string(usuario) + "/" + senha);
    TMainForm& f = inicia(usuario, senha);
    EXPECT_FALSE(f.RESTServicePooler->active());
    auto l = linhas();
    const auto inicio = std::find(l.begin(), l.end(), L28);
    ASSERT_NE(inicio, l.end());
    EXPECT_THAT(std::vector<std::string>(inicio, l.end()),
                ElementsAre(L28, "Iniciando o servidor REST...",
                            "Usuário ou senha do servidor REST em branco, não será possível inicializá-lo",
                            "Não foi possível iniciar o Servidor REST!", L27));
    EXPECT_EQ(f.Start_Stop_RW_Button->text().toStdString(), "Iniciar Servidor REST");
    form.reset();
    sql("DELETE FROM sis_Lojas; DELETE FROM emp_Empresas; DELETE FROM sis_Parametros;");
  }
}

TEST_F(ServidorRest, ButtonAndSwitchStartAndStopWithTrimmedCredentials) {
  TMainForm& f = inicia("rest", "segredo", /*ligado=*/false);
  EXPECT_FALSE(f.RESTServicePooler->active());
  EXPECT_FALSE(f.Start_Stop_RW_Button->isEnabled());
  // Without the switch (and without a scale) there is no printing module until the server starts.
  EXPECT_FALSE(f.MI);

  // Ticking the switch enables the button but starts nothing.
  f.Tem_Servidor_REST_Edit->click();
  EXPECT_TRUE(f.Start_Stop_RW_Button->isEnabled());
  EXPECT_FALSE(f.RESTServicePooler->active());

  f.Usuario_REST_Edit->setText(" rest ");
  f.Senha_REST_Edit->setText(" segredo\t");
  f.Start_Stop_RW_Button->click();
  ASSERT_TRUE(f.RESTServicePooler->active());
  EXPECT_TRUE(f.MI);
  auto res = testsupport::restClient(porta, "rest", "segredo")->Get("/Data_Hora");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  const std::size_t antes = linhas().size();
  f.Start_Stop_RW_Button->click();
  EXPECT_FALSE(f.RESTServicePooler->active());
  EXPECT_THAT(desde(antes), ElementsAre(L27, "Parando o Servidor REST....", "Servidor REST parado!", L27));
  EXPECT_EQ(f.Start_Stop_RW_Button->text().toStdString(), "Iniciar Servidor REST");

  // Unticking the switch while it runs stops it; a port in use is reported.
  f.Start_Stop_RW_Button->click();
  ASSERT_TRUE(f.RESTServicePooler->active());
  f.Tem_Servidor_REST_Edit->click();
  EXPECT_FALSE(f.RESTServicePooler->active());
  EXPECT_FALSE(f.Start_Stop_RW_Button->isEnabled());
  EXPECT_EQ(linhas().back(), L27);

  rest::ServicePooler ocupante;
  ocupante.setServicePort(porta);
  std::string erro;
  ASSERT_TRUE(ocupante.start(erro)) << erro;
  f.Tem_Servidor_REST_Edit->click();
  const std::size_t antes_falha = linhas().size();
  f.Start_Stop_RW_Button->click();
  EXPECT_FALSE(f.RESTServicePooler->active());
  const auto l = desde(antes_falha);
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(
      l[2].rfind("Erro iniciando servidor REST: Could not bind socket on port " + std::to_string(porta), 0),
      0u)
      << l[2];
  EXPECT_EQ(l[3], "Não foi possível iniciar o Servidor REST!");
}

}  // namespace
