// Labels end to end: REST label requests to the running main window, printed by its printing
// module on the private CUPS queues, with the window's loop and clock moved by hand.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QPushButton>
#include <chrono>
#include <future>
#include <thread>

#include "app/Main.h"
#include "platform/rest/RestTestClient.h"
#include "platform/rest/ServicePooler.h"
#include "service/Modulo_Impressao.h"
#include "support/LabelJobs.h"
#include "support/MainFormFixture.h"
#include "support/TestDatabase.h"
#include "util/Globais.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::MainFormFixture;

// Turns each byte into two upper-case hex digits, high nibble first, so a fixture's raw bytes can
// sit inside an SQL X'...' literal; for example byte 0x1F gives "1F", and an empty input gives an
// empty literal.
std::string hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string h;
  for (unsigned char b : bytes) h += {d[b >> 4], d[b & 15]};
  return h;
}

// Each test runs the main window with its REST server and the three label queues set in the
// configuration file, and sends HTTP requests from worker threads while this thread turns the
// window's loop and moves its clock.
class ImpressaoEtiquetas : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    // A fresh free port per test keeps one test's server from meeting a listener another test left
    // behind.
    porta = testsupport::freePort();
    seed();
    writeIni("[REST]\nUsar_Servidor_REST=1\nPorta_Servidor=" + std::to_string(porta) +
             "\nUsuario_REST=rest\nSenha_REST=segredo\nImpressora_Etiquetas_PCP=" TEST_LABEL_QUEUE_PCP
             "\nImpressora_Etiquetas_Caixas=" TEST_LABEL_QUEUE_CAIXAS
             "\nImpressora_Etiquetas_UniMov=" TEST_LABEL_QUEUE_UNIMOV "\n");
    // start() reads the seeded database and the written configuration, so seed() and writeIni()
    // must come first.
    TMainForm& f = start();
    // On failure, the first collected message (if any) tells why the service did not start.
    ASSERT_TRUE(f.Servico_Iniciado()) << (messages.empty() ? "" : messages[0]);
    ASSERT_TRUE(f.RESTServicePooler->active());
    ASSERT_TRUE(f.MI);
    // Requests send this order padded with spaces (" ORD-1 "), and the label is still expected to
    // read "Ordem: ORD-1" and "Sequencial: 12".
    sql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica, Sequencial_Rastreamento) VALUES ('ORD-1', 12)");
  }
  // A report row whose code carries the process id, so this run's jobs are told apart.
  std::string relatorio(const std::string& prefixo, const std::string& fixture, bool bloqueado = false) {
    // The process id in the code, as in "PCP-4321", keeps jobs from other runs on the shared
    // queues from matching jobsTitled or waitJobs.
    const std::string codigo = prefixo + "-" + std::to_string(::getpid());
    sql("INSERT INTO sis_Relatorios (Codigo, Nome, Sistema, Relatorio, Bloqueado) VALUES ('" + codigo +
        "', 'Etiqueta', 0, X'" + hex(testsupport::readFixture(fixture)) + "', " + (bloqueado ? "1" : "0") +
        ")");
    return codigo;
  }
  // Sends the request from another thread while this one runs the window's loop, as the
  // user-interface thread would; the event's JSON answer.
  std::future<std::string> envia(const std::string& evento, httplib::Params params) {
    // launch::async forces a separate thread, because a request sent from this thread would block
    // the very loop that has to answer it.
    return std::async(std::launch::async, [this, evento, params] {
      auto res = testsupport::restClient(porta, "rest", "segredo")->Post(("/" + evento).c_str(), params);
      // A failed HTTP call yields "sem resposta", so expectations fail with readable text.
      return res ? res->body : std::string("sem resposta");
    });
  }
  // Turns the window's loop in 2 ms slices until the answer is ready or 30 s pass. Without
  // processEvents the request, which needs the window's loop, could not finish.
  std::string resposta(std::future<std::string>& f) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (f.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < limite)
      loop.processEvents();
    // After the deadline it returns "tempo esgotado" instead of blocking in get().
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? f.get() : "tempo esgotado";
  }
  httplib::Params pcp(const std::string& codigo, const std::string& volume,
                      const std::string& usuario = "maria") {
    return {{"GUID_Ordem_Producao", " ORD-1 "},
            {"GUID_Volume", volume},
            {"Numero_Ordem_Producao", "42"},
            {"Numero_Caixa", "7"},
            {"Nome_Relatorio_Etiquetas", codigo},
            {"Copias", "5"},
            {"Usuario", usuario}};
  }
  httplib::Params wms(const std::string& codigo, const std::string& tipo, const std::string& copias) {
    return {{"Id_Volume", "31"},
            {"Tipo", tipo},
            {"Nome_Relatorio_Etiquetas", codigo},
            {"Copias", copias},
            {"Usuario", " joao "}};
  }
  // Waits (30 s at most) until one request waits for its hand-over.
  bool esperaUm() {
    // Uses plain sleeps and does not turn the loop, so the parked request stays parked until the
    // test moves the clock.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (form->MI->Esperando() == 0 && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // True only when exactly one request waits; none at the deadline, or more than one, both give
    // false.
    return form->MI->Esperando() == 1;
  }
  std::vector<std::string> linhas() {
    // Log lines stay buffered until flushed, so the flush must come before the read.
    form->Descarrega_Log();
    return log();
  }
  int porta = 0;
};

TEST_F(ImpressaoEtiquetas, APcpRequestPrintsOneLabelASecondLaterAndTwoPrintInOrder) {
  const std::string codigo = relatorio("PCP", "labels/etiqueta_volume.fr3", /*bloqueado=*/true);
  auto a = envia("Imprime_Etiqueta_PCP", pcp(codigo, "VOL-A", "maria"));
  const std::string ra = resposta(a);
  EXPECT_THAT(ra, HasSubstr("\"Status\":200")) << ra;
  EXPECT_THAT(ra, HasSubstr("Impressão etiqueta 7/42 por maria: Ok!"));
  // Nothing is printed yet, because the label is held for one second on the window's clock.
  EXPECT_THAT(testsupport::jobsTitled(codigo), IsEmpty());
  // A second request in the same second waits for the first's print.
  auto b = envia("Imprime_Etiqueta_PCP", pcp(codigo, "VOL-B", "jose"));
  // The second request must be parked before the clock moves; otherwise the first label would
  // print before the second request arrived.
  ASSERT_TRUE(esperaUm());
  // One second lets the held label go and the parked request answer. Its own label needs the
  // further second at the next advance.
  loop.advance(1000);
  const std::string rb = resposta(b);
  EXPECT_THAT(rb, HasSubstr("Impressão etiqueta 7/42 por jose: Ok!"));
  loop.advance(1000);
  const auto jobs = testsupport::waitJobs(codigo, 2);
  ASSERT_EQ(jobs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string texto = testsupport::pdfText(jobs[i].pdf);
    EXPECT_EQ(jobs[i].queue, TEST_LABEL_QUEUE_PCP);
    // The request asked for 5 copies, yet each PCP job is expected to carry a single copy.
    EXPECT_EQ(jobs[i].copies, 1);
    EXPECT_THAT(texto, HasSubstr(i == 0 ? "Volume: VOL-A" : "Volume: VOL-B"));
    // The operator name from the request appears upper-cased on the label.
    EXPECT_THAT(texto, HasSubstr(i == 0 ? "Operador: MARIA" : "Operador: JOSE"));
    EXPECT_THAT(texto, HasSubstr("Ordem: ORD-1"));
    EXPECT_THAT(texto, HasSubstr("Sequencial: 12"));
  }
  EXPECT_THAT(linhas(), Contains("Impressão etiqueta 7/42 por maria: Ok!"));
}

TEST_F(ImpressaoEtiquetas, WmsPrintsItsCopiesOnTheBoxQueueAndAnUnknownTipoNothing) {
  const std::string codigo = relatorio("WMS", "labels/etiqueta_wms.fr3");
  auto caixa = envia("Imprime_Etiqueta_WMS", wms(codigo, "CAIXA", "3"));
  // The JSON answer escapes the quotes, hence \\\" in the expected text. Lower-case "caixa" in the
  // next request is refused, so the Tipo match is case-sensitive.
  EXPECT_THAT(resposta(caixa), HasSubstr("Impressão etiqueta tipo \\\"CAIXA\\\" ID=31 por joao: Ok!"));
  loop.advance(1000);
  auto outro = envia("Imprime_Etiqueta_WMS", wms(codigo, "caixa", "1"));
  EXPECT_THAT(resposta(outro), HasSubstr("Tipo de relatório \\\"caixa\\\" não reconhecido"));
  loop.advance(2000);
  const auto jobs = testsupport::waitJobs(codigo, 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].queue, TEST_LABEL_QUEUE_CAIXAS);
  // The 3 requested copies become the job's copy count, not repeated pages.
  EXPECT_EQ(jobs[0].copies, 3);
  // The copies are the job's: its file holds the label once.
  EXPECT_THAT(testsupport::pdfPageSizes(jobs[0].pdf), ElementsAre("425x283"));
  EXPECT_THAT(testsupport::pdfText(jobs[0].pdf), HasSubstr("Id: CX-31 por joao"));
  // Pendente() false shows the refused Tipo left no label armed.
  EXPECT_FALSE(form->MI->Pendente());
}

TEST_F(ImpressaoEtiquetas, AMissingCodeAnswersNotFoundAndLogsIt) {
  auto p = envia("Imprime_Etiqueta_PCP", pcp("FALTA", "VOL-1"));
  const std::string rp = resposta(p);
  // A missing report answers with status 100 instead of 200.
  EXPECT_THAT(rp, HasSubstr("\"Status\":100"));
  EXPECT_THAT(rp, HasSubstr("Impressão etiqueta 7/42 por maria: Relatório \\\"FALTA\\\" não encontrado"));
  auto w = envia("Imprime_Etiqueta_WMS", wms("FALTA", "UNIMOV", "1"));
  EXPECT_THAT(resposta(w), HasSubstr("Impressão etiqueta tipo \\\"UNIMOV\\\" ID=31 por joao: Relatório "
                                     "\\\"FALTA\\\" não encontrado"));
  const auto l = linhas();
  // In the log the quotes are plain; only the JSON answer escapes them.
  EXPECT_THAT(l, Contains("Impressão etiqueta 7/42 por maria: Relatório \"FALTA\" não encontrado"));
  EXPECT_THAT(
      l, Contains("Impressão etiqueta tipo \"UNIMOV\" ID=31 por joao: Relatório \"FALTA\" não encontrado"));
  EXPECT_FALSE(form->MI->Pendente());
}

TEST_F(ImpressaoEtiquetas, APrinterErrorGivesTheLogLine) {
  const std::string codigo = relatorio("ERRO", "labels/etiqueta_volume.fr3");
  {
    // The configuration globals are shared with the printing module, so they change under
    // Trava_Configuracoes. Done after start-up, the change makes the label go to a queue that does
    // not exist.
    std::lock_guard trava(Trava_Configuracoes);
    Impressora_Etiquetas_PCP = "Impressora_Sumida";
  }
  auto p = envia("Imprime_Etiqueta_PCP", pcp(codigo, "VOL-1"));
  EXPECT_THAT(resposta(p), HasSubstr("\"Status\":200"));
  // The printer error only appears when the held label prints a second later; the answer had
  // already reported 200.
  loop.advance(1000);
  EXPECT_THAT(linhas(),
              Contains("   * * *  Erro imprimindo relatório: Printer \"Impressora_Sumida\" not found"));
}

TEST_F(ImpressaoEtiquetas, StoppingTheServerReleasesAWaitingRequestAndTheEndDropsTheArmedLabel) {
  const std::string codigo = relatorio("PARA", "labels/etiqueta_volume.fr3");
  auto armada = envia("Imprime_Etiqueta_PCP", pcp(codigo, "VOL-1"));
  EXPECT_THAT(resposta(armada), HasSubstr("\"Status\":200"));
  auto esperando = envia("Imprime_Etiqueta_PCP", pcp(codigo, "VOL-2"));
  ASSERT_TRUE(esperaUm());
  // The button's stop returns although a request waits for this thread.
  form->Start_Stop_RW_Button->click();
  EXPECT_FALSE(form->RESTServicePooler->active());
  // The wait is bounded, so a request that stays stuck fails the test instead of hanging it.
  ASSERT_EQ(esperando.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THAT(esperando.get(), HasSubstr("Servidor REST parado antes da impressão da etiqueta"));

  // The window ends within the second: the armed label is dropped. A later job on the same queue
  // landing shows that nothing was sent before it.
  form.reset();
  loop.advance(2000);
  // A new window on the same configuration and database. Its label printing after one second
  // proves the queue works, so an empty jobsTitled(codigo) means the armed label was never sent.
  TMainForm& f = start();
  ASSERT_TRUE(f.RESTServicePooler->active());
  const std::string marca = relatorio("MARCA", "labels/etiqueta_volume.fr3");
  auto m = envia("Imprime_Etiqueta_PCP", pcp(marca, "VOL-M"));
  EXPECT_THAT(resposta(m), HasSubstr("\"Status\":200"));
  loop.advance(1000);
  ASSERT_EQ(testsupport::waitJobs(marca, 1).size(), 1u);
  EXPECT_THAT(testsupport::jobsTitled(codigo), IsEmpty());
}

}  // namespace
