// The printing module against the private MariaDB (sis_Relatorios) and the private CUPS queues,
// with its loop and clock moved by hand: the two steps of a label, one label at a time, the
// failures that reach the log, and the releases for the REST server's stop and the module's end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/loop/ManualLoop.h"
#include "platform/report/ReportError.h"
#include "service/Modulo_Impressao.h"
#include "support/DbTestFixture.h"
#include "support/JanelaTeste.h"
#include "support/LabelJobs.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using testsupport::TJanela_Teste;

using testsupport::ensureGuiApplication;

// Each test gets a scratch database named from "mi", a manual loop whose clock moves only when the
// test advances it, a test window that collects the module's log lines, and a fresh TMI built on
// all three.
class ModuloImpressao : public testsupport::ScratchDatabaseTest {
 protected:
  ModuloImpressao() : ScratchDatabaseTest("mi") {}
  void SetUp() override {
    // The application object is made before the database setup, and the module is built only if
    // that setup raised no fatal failure; otherwise `mi` stays null.
    ensureGuiApplication();
    ScratchDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    // The module takes the loop's own clock, so its one-second print delay runs on manual time and
    // only `loop.advance` moves it.
    mi = std::make_unique<TMI>(TMI_Ambiente{loop, connection(), janela, loop.clock()});
  }
  void TearDown() override {
    // The module is destroyed before the scratch database is torn down, because it was built on
    // that database's connection.
    mi.reset();
    ScratchDatabaseTest::TearDown();
  }

  // A report row; the code carries the process id, so the jobs of one run are told apart.
  std::string relatorio(const std::string& prefixo, const std::string& fixture = "labels/etiqueta_volume.fr3",
                        bool bloqueado = false) {
    // In process 4242 the prefix "BLOQ" gives "BLOQ-4242"; the job helpers `waitJobs` and
    // `jobsTitled` are then searched with this same code.
    const std::string codigo = prefixo + "-" + std::to_string(::getpid());
    db::Query q(connection());
    q.setSQL(
        "INSERT INTO sis_Relatorios (Codigo, Nome, Sistema, Relatorio, Bloqueado) "
        "VALUES (:Codigo, 'Etiqueta', 0, :Relatorio, :Bloqueado)");
    q.paramByName("Codigo").setAsString(codigo);
    q.paramByName("Relatorio")
        .setAsBytes(fixture.rfind("labels/", 0) == 0 ? testsupport::readFixture(fixture) : fixture);
    q.paramByName("Bloqueado").setAsBoolean(bloqueado);
    q.execSQL();
    return codigo;
  }
  TEtiqueta etiqueta(const std::string& codigo, const std::string& volume,
                     std::optional<std::string> impressora = TEST_LABEL_QUEUE_PCP) {
    // The five variables keep a fixed order, and the failure test relies on it: index 2 is
    // "Operador". The printer defaults to the PCP test queue, and `std::nullopt` means no printer
    // at all.
    TEtiqueta e;
    e.Codigo_Relatorio = codigo;
    e.Variaveis = {{"GUID_Ordem_Producao", std::string("ORD-9")},
                   {"GUID_Volume", volume},
                   {"Operador", std::string("ana")},
                   {"Mostrar_Preview", false},
                   {"Copias", std::int64_t{1}}};
    e.Impressora = std::move(impressora);
    return e;
  }
  // Hands the label over from another thread, as a REST worker does.
  std::future<std::pair<bool, std::string>> deOutraThread(TEtiqueta e) {
    // The label is captured by value so the worker thread owns its copy. An exception thrown by
    // `Prepara_Etiqueta` is stored in the future and rethrown by `get`.
    return std::async(std::launch::async, [this, e] {
      std::string msg;
      const bool ok = mi->Prepara_Etiqueta(e, msg);
      return std::make_pair(ok, msg);
    });
  }
  // Runs the loop's posted work until the condition holds (30 s at most).
  void ate(const std::function<bool()>& condicao) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop runs on this thread, so any work the other thread's call posts to it runs only
    // here; without these passes a waiting call would never be answered.
    while (!condicao() && std::chrono::steady_clock::now() < limite) {
      loop.processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // When the 30-second limit runs out this assertion fails the test. Being inside a helper, it
    // only returns from the helper.
    ASSERT_TRUE(condicao());
  }
  template <class T>
  T resposta(std::future<T>& f) {
    // The loop is pumped while the test waits, and `get` is called only once the future is ready.
    ate([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return f.get();
  }

  // The loop and the window are declared before `mi`, so they are constructed first and destroyed
  // after it.
  loop::ManualLoop loop;
  TJanela_Teste janela;
  std::unique_ptr<TMI> mi;
};

// The report row is marked blocked and still prints. "ana" comes out as "ANA", and "Sequencial: 5"
// is the counter of the sheet "ORD-9" inserted just below.
TEST_F(ModuloImpressao, LoadsAtOnceAndPrintsOneSecondLaterEvenABlockedRow) {
  execSql(
      "INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica, Sequencial_Rastreamento) VALUES ('ORD-9', 5)");
  const std::string codigo = relatorio("BLOQ", "labels/etiqueta_volume.fr3", true);
  auto f = deOutraThread(etiqueta(codigo, "VOL-1"));
  // The call answers true with an empty message as soon as the report has loaded, before anything
  // is printed.
  EXPECT_EQ(resposta(f), std::make_pair(true, std::string()));
  EXPECT_TRUE(mi->Pendente());
  // At 999 ms the label is still pending; the next millisecond reaches the one-second mark and the
  // print runs.
  loop.advance(999);
  EXPECT_TRUE(mi->Pendente());
  loop.advance(1);
  EXPECT_FALSE(mi->Pendente());
  const auto jobs = testsupport::waitJobs(codigo, 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].queue, TEST_LABEL_QUEUE_PCP);
  EXPECT_EQ(jobs[0].copies, 1);
  const std::string texto = testsupport::pdfText(jobs[0].pdf);
  EXPECT_THAT(texto, HasSubstr("Volume: VOL-1"));
  EXPECT_THAT(texto, HasSubstr("Operador: ANA"));
  EXPECT_THAT(texto, HasSubstr("Sequencial: 5"));
  // A successful print adds no line to the log window.
  EXPECT_THAT(janela.Linhas(), IsEmpty());
}

TEST_F(ModuloImpressao, AMissingCodeAnswersNotFoundAndArmsNothing) {
  const std::string codigo = relatorio("EXISTE");
  auto f = deOutraThread(etiqueta("NAO-EXISTE", "VOL-1"));
  // The not-found text names the requested code. No timer is armed and nothing is left pending.
  EXPECT_EQ(resposta(f), std::make_pair(false, std::string("Relatório \"NAO-EXISTE\" não encontrado")));
  EXPECT_FALSE(mi->Pendente());
  EXPECT_FALSE(mi->Imprime_Etiqueta_Timer->enabled());
  // A later label loads its own report.
  auto g = deOutraThread(etiqueta(codigo, "VOL-2"));
  // The failed load left nothing behind: a label with an existing code then loads on its own.
  EXPECT_TRUE(resposta(g).first);
}

TEST_F(ModuloImpressao, TwoLabelsPrintInOrderEachWithItsOwnValues) {
  execSql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica) VALUES ('ORD-9')");
  const std::string codigo = relatorio("DUAS");
  auto primeira = deOutraThread(etiqueta(codigo, "VOL-A"));
  EXPECT_TRUE(resposta(primeira).first);
  auto segunda = deOutraThread(etiqueta(codigo, "VOL-B"));
  // The second caller counts as waiting only once it has blocked behind the pending first label.
  ate([&] { return mi->Esperando() == 1; });
  loop.processEvents();
  // The second waits for the print of the first.
  EXPECT_EQ(segunda.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Printing the first label at the one-second mark frees the second caller. The next 1000 ms then
  // print the second label, so the jobs come out in the order A, B.
  loop.advance(1000);
  EXPECT_TRUE(resposta(segunda).first);
  loop.advance(1000);
  const auto jobs = testsupport::waitJobs(codigo, 2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_THAT(testsupport::pdfText(jobs[0].pdf), HasSubstr("Volume: VOL-A"));
  EXPECT_THAT(testsupport::pdfText(jobs[1].pdf), HasSubstr("Volume: VOL-B"));
}

TEST_F(ModuloImpressao, PrintFailuresWriteTheLogLine) {
  execSql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica) VALUES ('ORD-9')");
  const std::string codigo = relatorio("FALHA");
  TEtiqueta sem_operador = etiqueta(codigo, "VOL-1");
  // This erases "Operador", the third variable of `etiqueta`, so the report asks for a variable
  // that was never given.
  sem_operador.Variaveis.erase(sem_operador.Variaveis.begin() + 2);
  const struct {
    TEtiqueta etiqueta;
    std::string linha;
  } casos[] = {
      {etiqueta(codigo, "VOL-1", "Impressora_Que_Nao_Existe"),
       "   * * *  Erro imprimindo relatório: Printer \"Impressora_Que_Nao_Existe\" not found"},
      {etiqueta(codigo, "VOL-1", ""), "   * * *  Erro imprimindo relatório: No printer named"},
      {sem_operador, "   * * *  Erro imprimindo relatório: mOperador: Unknown name \"Operador\""},
  };
  // Each case arms one label and prints it after one second. The failure turns into exactly one
  // log line, and the label no longer counts as pending.
  for (const auto& c : casos) {
    janela.linhas.clear();
    auto f = deOutraThread(c.etiqueta);
    EXPECT_TRUE(resposta(f).first);
    loop.advance(1000);
    EXPECT_THAT(janela.Linhas(), ElementsAre(c.linha));
    EXPECT_FALSE(mi->Pendente());
  }
  // None of the three failing prints reached the queue.
  EXPECT_THAT(testsupport::jobsTitled(codigo), IsEmpty());
}

TEST_F(ModuloImpressao, ALoadErrorReachesTheWaitingCaller) {
  execSql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica) VALUES ('ORD-9')");
  const std::string normal = relatorio("NORMAL");
  const struct {
    const char* caso;
    std::string definicao;
    std::string mensagem;
  } casos[] = {
      {"ilegivel", std::string("\x93\x11\xA7\x5C\xE0\x01", 6), "Unreadable report definition"},
      // 17 KiB stored, 17 MiB once inflated.
      {"inflada", testsupport::readFixture("labels/inflada_17MiB.fr3"),
       "The zlib report definition inflates beyond the limit of 16 MiB"},
      {"com script",
       "<TfrxReport ScriptText.Text=\"begin Memo1.Text := 'x' end.\"><TfrxReportPage/></TfrxReport>",
       "The report's script is not supported"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    // The case name serves as the report's code prefix, so each case stores its own row.
    auto f = deOutraThread(etiqueta(relatorio(c.caso, c.definicao), "VOL-1"));
    ate([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    try {
      // A load error does not come back as a false answer: it reaches the waiting caller as a
      // thrown `report::ReportError`.
      f.get();
      ADD_FAILURE() << "no error";
    } catch (const report::ReportError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.mensagem));
    }
    EXPECT_FALSE(mi->Pendente());
    // The next label loads as usual.
    auto g = deOutraThread(etiqueta(normal, "VOL-2", std::nullopt));
    EXPECT_TRUE(resposta(g).first);
  }
}

TEST_F(ModuloImpressao, WithoutAPrinterNothingIsArmedAndTheNextLabelIsTakenAtOnce) {
  // This label has no `Impressora`. The call answers true but arms no timer and leaves nothing
  // pending, so the second call is taken at once.
  const std::string codigo = relatorio("SEMIMP", "labels/etiqueta_wms.fr3");
  TEtiqueta e;
  e.Codigo_Relatorio = codigo;
  e.Variaveis = {
      {"Id_Volume", std::int64_t{3}}, {"Tipo", std::string("OUTRO")}, {"Operador", std::string("x")}};
  for (int i = 0; i < 2; ++i) {
    auto f = deOutraThread(e);
    EXPECT_TRUE(resposta(f).first);
    EXPECT_FALSE(mi->Pendente());
  }
  // Even two seconds later nothing has been sent to any queue.
  loop.advance(2000);
  EXPECT_THAT(testsupport::jobsTitled(codigo), IsEmpty());
}

TEST_F(ModuloImpressao, AUserInterfaceHandOverPrintsThePendingLabelFirst) {
  execSql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica) VALUES ('ORD-9')");
  const std::string codigo = relatorio("INTERFACE");
  auto f = deOutraThread(etiqueta(codigo, "VOL-REST"));
  EXPECT_TRUE(resposta(f).first);
  std::string msg;
  // This call runs on the loop's own thread. It prints the pending REST label right away and then
  // arms its own, which is why one job already exists before the clock moves.
  EXPECT_TRUE(mi->Prepara_Etiqueta(etiqueta(codigo, "VOL-CAIXA"), msg));
  EXPECT_TRUE(mi->Pendente());
  ASSERT_EQ(testsupport::waitJobs(codigo, 1).size(), 1u);
  // The second label prints one second after it was armed, so the REST label comes out first.
  loop.advance(1000);
  const auto jobs = testsupport::waitJobs(codigo, 2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_THAT(testsupport::pdfText(jobs[0].pdf), HasSubstr("VOL-REST"));
  EXPECT_THAT(testsupport::pdfText(jobs[1].pdf), HasSubstr("VOL-CAIXA"));
}

TEST_F(ModuloImpressao, WaitingCallersAreReleasedAndTheEndDropsTheArmedLabel) {
  execSql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica) VALUES ('ORD-9')");
  const std::string codigo = relatorio("FIM");
  auto armada = deOutraThread(etiqueta(codigo, "VOL-1"));
  EXPECT_TRUE(resposta(armada).first);
  auto esperando = deOutraThread(etiqueta(codigo, "VOL-2"));
  ate([&] { return mi->Esperando() == 1; });
  // Releasing the waiters answers the blocked caller with false and the given text.
  mi->Libera_Esperas("parando");
  ASSERT_EQ(esperando.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(esperando.get(), std::make_pair(false, std::string("parando")));
  std::string msg;
  // While waits are released, a new call is refused at once with false. It returns without the
  // loop being pumped.
  EXPECT_FALSE(
      std::async(std::launch::async, [&] { return mi->Prepara_Etiqueta(etiqueta(codigo, "V"), msg); }).get());
  // From here on, callers may wait again.
  mi->Aceita_Esperas();

  // The module ends within the second: the armed label never prints. A later job on the same queue
  // landing shows that nothing was sent before it.
  mi.reset();
  // This moves manual time past the dropped label's print time.
  loop.advance(2000);
  mi = std::make_unique<TMI>(TMI_Ambiente{loop, connection(), janela, loop.clock()});
  // The "MARCA" job is printed by a new module on the same queue. Once it has landed, the absence
  // of any "FIM" job shows that the dropped label was never sent.
  const std::string marca = relatorio("MARCA");
  auto f = deOutraThread(etiqueta(marca, "VOL-M"));
  EXPECT_TRUE(resposta(f).first);
  loop.advance(1000);
  ASSERT_EQ(testsupport::waitJobs(marca, 1).size(), 1u);
  EXPECT_THAT(testsupport::jobsTitled(codigo), IsEmpty());
}

// The module may end while REST workers still wait for it (the REST server stopped after it):
// each is answered and none touches the module again.
TEST_F(ModuloImpressao, TheModuleEndingBeforeItsWaitingCallersReleasesEachSafely) {
  execSql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica) VALUES ('ORD-9')");
  const std::string codigo = relatorio("ORDEM");
  auto armada = deOutraThread(etiqueta(codigo, "VOL-1"));
  EXPECT_TRUE(resposta(armada).first);
  // While that label is pending, the next ones wait.
  std::vector<std::future<std::pair<bool, std::string>>> esperando;
  // Eight REST callers block behind the one pending label.
  for (int i = 0; i < 8; ++i)
    esperando.push_back(deOutraThread(etiqueta(codigo, "VOL-W" + std::to_string(i))));
  // The module is destroyed only after all eight are counted as waiting.
  ate([&] { return mi->Esperando() == esperando.size(); });
  mi.reset();
  for (auto& f : esperando) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Each waiter is answered false with the module's end text instead of being left blocked.
    EXPECT_EQ(f.get(), std::make_pair(false, std::string("Módulo de impressão encerrado")));
  }
  // The hand-overs they posted find the module gone.
  loop.advance(2000);
  EXPECT_THAT(testsupport::jobsTitled(codigo), IsEmpty());
}

}  // namespace
