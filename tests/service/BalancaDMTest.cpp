// The scale module driven by the scale simulator over loopback, on a scratch database of the
// private MariaDB, with the loop and clock moved by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/ManualLoop.h"
#include "service/Balanca_DM.h"
#include "support/DbTestFixture.h"
#include "support/PcpSeed.h"
#include "support/ScaleSimulator.h"
#include "support/SilentResolver.h"
#include "util/Globais.h"
#include "util/Impressao_Etiquetas.h"
#include "util/Servicos_Balanca.h"

namespace {

using testsupport::scaleBlock;
using testsupport::scaleLine;
using testsupport::ScaleSimulator;
using testsupport::waitUntil;

// One message as the window received it: its text and whether it asked to be reported by email.
// The defaulted equality lets the tests compare whole message lists and count matching entries.
struct Mensagem {
  std::string texto;
  bool email;
  bool operator==(const Mensagem&) const = default;
};

// The window's side of the channel: every message handed over, in order (the reader's work
// messages apart, as they come whenever bytes arrive), and the two timers, armed as the window arms
// them; the reconnection leaves out the window's exit check, so the tests see that the module asks
// for none after the exit.
class JanelaFalsa : public TServicos_Balanca {
 public:
  // Both timers and the clock come from the manual loop the test drives. So the reconnect interval
  // is computed from the test's clock, and the timers run only on that loop.
  explicit JanelaFalsa(loop::ManualLoop& loop)
      : relogio(loop.clock()), mostra(loop.createTimer()), reconecta(loop.createTimer()) {}
  // Messages starting with "OnWork" go to `trabalho`, and every other message goes to `mensagens`.
  // The priority is ignored, and every message is reported as delivered.
  bool Entrega_Mensagem_Balanca(const std::string& Texto, bool Relatar_Por_Email,
                                core::LogPriority) override {
    // The module's reader thread can deliver messages while the test thread takes copies, so both
    // lists are only touched under this mutex.
    std::lock_guard lock(mutex);
    (Texto.rfind("OnWork", 0) == 0 ? trabalho : mensagens).push_back({Texto, Relatar_Por_Email});
    return true;
  }
  // Returns a copy made under the lock, so callers can iterate without holding the mutex while new
  // messages arrive.
  std::vector<Mensagem> copia_trabalho() {
    std::lock_guard lock(mutex);
    return trabalho;
  }
  // Turning the timer off and on again restarts it. Once `Saida_Confirmada` is set, the timer
  // stays off, which is the window's exit check.
  void Arma_Mostra_Mensagem() override {
    mostra->setEnabled(false);
    mostra->setEnabled(!Saida_Confirmada);
  }
  // No exit check here, unlike the message timer, so any reconnect a test sees armed after the
  // exit was requested by the module. The interval depends on the clock's time: the tests expect
  // 20000 at the fixture's morning time and 60000 just after 18:00.
  void Arma_Reconectar_Balanca() override {
    reconecta->setEnabled(false);
    reconecta->setInterval(Intervalo_Reconexao_Balanca(relogio.now()));
    reconecta->setEnabled(true);
  }
  std::vector<Mensagem> copia() {
    std::lock_guard lock(mutex);
    return mensagens;
  }
  // The count of non-work messages, used as a starting index for `desde`.
  std::size_t conta() { return copia().size(); }
  // An exact match against any message handed over so far, not only the latest one.
  bool tem(const std::string& texto) {
    for (const auto& m : copia())
      if (m.texto == texto) return true;
    return false;
  }

  // A reference into the loop, so the loop must outlive this object. The fixture declares `loop`
  // before `janela` for that reason.
  loop::Clock& relogio;
  std::unique_ptr<loop::Timer> mostra, reconecta;
  std::mutex mutex;
  std::vector<Mensagem> mensagens, trabalho;
};

// A printing module that loads every label it is given.
class ImpressaoAceita : public TPrepara_Etiqueta {
 public:
  // Records the label, reports success and leaves the error text untouched.
  bool Prepara_Etiqueta(const TEtiqueta& Etiqueta, std::string&) override {
    etiquetas.push_back(Etiqueta);
    return true;
  }
  std::vector<TEtiqueta> etiquetas;
};

// Each test runs on its own scratch database, with a scale simulator listening on a local port.
class BalancaDM : public testsupport::ScratchDatabaseTest {
 protected:
  BalancaDM() : ScratchDatabaseTest("bal") {}

  // The exit flag is a global, so it is cleared before each test. The clock is fixed because the
  // expected history lines and `Data_Producao` are built from it. The seed points scale 1 at this
  // simulator's port, and the module is created only after the seed is in place.
  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    Saida_Confirmada = false;
    loop.clock().set(core::DateTime::fromDateTime(2024, 3, 5, 10, 0, 0));
    execSql(testsupport::pcpSeedSql(scale.port()));
    modulo = novoModulo();
  }
  // The module is freed first, so its connection and reader thread end before the database is torn
  // down. The global flag is cleared again, so a test that set it cannot affect the next one.
  void TearDown() override {
    modulo.reset();
    Saida_Confirmada = false;
    ScratchDatabaseTest::TearDown();
  }

  // The lambda reads `impressao` each time it is called, so a test can install a printing module
  // after the fixture has already created the module. The connect limit of 2000 ms keeps failing
  // connects short.
  std::unique_ptr<TBalancaDM> novoModulo() {
    auto m = std::make_unique<TBalancaDM>(
        TAmbiente_Balanca{janela, connection(), loop, loop.clock(), [this] { return impressao; }});
    m->Tempo_Conexao_Ms = 2000;
    return m;
  }
  // Sends a line and runs the loop until the block's processing handed over `texto`.
  void pesa(const std::string& linha, const std::string& texto) {
    // Only messages handed over after this index are searched, so an identical text from an
    // earlier box cannot satisfy the wait.
    const std::size_t inicio = janela.conta();
    ASSERT_TRUE(scale.send(linha + "\r"));
    const auto chegou = [&] {
      for (const auto& m : desde(inicio))
        if (m.texto == texto) return true;
      return false;
    };
    // Each polling round runs the loop's pending work on this thread, which is where the block
    // processing happens. On a timeout, the last message received is shown to help diagnose the
    // failure.
    ASSERT_TRUE(waitUntil(chegou, 20000, [&] { loop.processEvents(); }))
        << texto << "\nlast: " << (janela.copia().empty() ? "" : janela.copia().back().texto);
  }
  // `std::min` clamps the start, so an index past the end gives an empty list instead of an
  // invalid iterator.
  std::vector<Mensagem> desde(std::size_t inicio) {
    auto m = janela.copia();
    return {m.begin() + std::min(inicio, m.size()), m.end()};
  }
  // Joins the given columns of each row with '|' and the rows, ordered by `Id_Volume`, with ';',
  // giving the whole table as a single string.
  std::string volumes(const std::string& colunas) {
    return firstValue("SELECT GROUP_CONCAT(CONCAT_WS('|', " + colunas +
                      ") ORDER BY Id_Volume SEPARATOR ';') FROM pcp_Volumes_Produzidos");
  }

  // Declaration order matters: `loop` outlives `janela`, which uses its clock and timers. `modulo`
  // is declared last, so it is destroyed before the simulator, the window and the loop.
  loop::ManualLoop loop;
  JanelaFalsa janela{loop};
  ScaleSimulator scale;
  TPrepara_Etiqueta* impressao = nullptr;
  std::unique_ptr<TBalancaDM> modulo;
};

TEST_F(BalancaDM, AWeighedBlockBecomesOneVolumeWithItsCodesAndHistory) {
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(1));
  // The connection messages, checked from the first to the last.
  const auto inicio_conexao = janela.copia();
  EXPECT_EQ(inicio_conexao.front(), (Mensagem{"Configurando conexão à balança...", false}));
  EXPECT_TRUE(janela.tem("Conectando na balança: 127.0.0.1:" + std::to_string(scale.port())));
  EXPECT_TRUE(janela.tem("Thread de leitura ativada!"));
  EXPECT_EQ(inicio_conexao.back(), (Mensagem{"Balança conectada com sucesso", false}));
  // A successful connect arms the window's message timer.
  EXPECT_TRUE(janela.mostra->enabled());

  const std::size_t antes = janela.conta();
  const std::string bloco = scaleBlock(scaleLine("005001"));
  pesa(scaleLine("005001"), bloco);
  // Twelve pieces give the DUN-14 indicator 3, followed by the first twelve digits of the GTIN and
  // a recomputed check digit. `CB_EAN_128` stays NULL, and `GUID_Volume` is 36 characters long.
  EXPECT_EQ(
      volumes("CB_DUN_14, CB_EAN_13, Identificador, Numero_Lote, Numero_Caixa, Total_Caixas, "
              "Id_Ordem_Producao, GUID_Ordem_Producao, Id_Ficha_Tecnica, GUID_Ficha_Tecnica, Id_Produto, "
              "Peso_Bruto, Peso_Liquido, Tara_Caixa, Quantidade_Pecas, Etiqueta_Impressa, Responsavel, "
              "Data_Producao, IFNULL(CB_EAN_128, 'null'), LENGTH(GUID_Volume)"),
      "37891234567896|7891234567895|1|77|1|1|5001|OP-5001|4|FT-4|123|11.0000|10.5000|0.5000|12|0|Ana|"
      "2024-03-05 10:00:00|null|36");
  const std::string fase = "05/03/2024 10:00:00 - Fase de produção: \"3 - Embalagem\"";
  const std::string log1 = fase + " volume criado por \"Ana\"";
  const std::string log2 =
      fase + " etiqueta volume 1 - Relatório \"ETQ_CAIXA\" da etiqueta da caixa não encontrado.";
  // The order matters: the received notice, then the label outcome, then the two history lines,
  // and the block's text last.
  EXPECT_EQ(desde(antes),
            (std::vector<Mensagem>{
                {"Recebido dados da balança PCP, processando...", false},
                {"Impressão etiqueta 1/5001 por Ana: Relatório \"ETQ_CAIXA\" não encontrado", false},
                {log1, false},
                {log2, false},
                {bloco, false}}));
  // Both history lines are appended to the existing "Ordem aberta" with CR LF between them, and
  // the order records scale 1.
  EXPECT_EQ(firstValue("SELECT CONCAT(Id_Balanca, '|', Log) FROM pcp_Ordens_Producao"),
            "1|Ordem aberta\r\n" + log1 + "\r\n" + log2);
  EXPECT_EQ(firstValue("SELECT Sequencial_Rastreamento FROM pcp_Fichas_Tecnicas"), "1");

  // Boxes are numbered in arrival order; the tracking number goes on; the operator is kept when the
  // row stops sending it.
  execSql("UPDATE pcp_Balancas SET Campo_Nome_Operador = 0");
  loop.clock().advance(60000);
  // A scale ending its lines with CR LF: the LF goes with what precedes the next STX.
  pesa("\n" + scaleLine("5001", "", "Outro", "7"), scaleBlock(scaleLine("5001", "", "Outro", "7")));
  // The second box is numbered 2 and keeps "Ana" because the operator field is off. Its 7 pieces
  // give indicator 9.
  EXPECT_EQ(volumes("Numero_Caixa, Total_Caixas, Identificador, Responsavel, LEFT(CB_DUN_14, 1)"),
            "1|1|1|Ana|3;2|2|2|Ana|9");
}

TEST_F(BalancaDM, RefusedBlocksStoreNothingAndAreMailed) {
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(1));
  const struct {
    std::string sql, linha, mensagem;
  } casos[] = {
      {"", scaleLine("      "),
       "O campo \"Ordem Produção\" não foi informado pela balança PCP. Volume desconsiderado!"},
      {"", "", "O campo \"Ordem Produção\" não foi informado pela balança PCP. Volume desconsiderado!"},
      {"", scaleLine("9999"), "Ordem de Produção \"9999\" não encontrada"},
      {"", scaleLine("5001x"), "Ordem de Produção \"5001x\" não encontrada"},
      {"", scaleLine("5001", "00123"), "Produto \"00123\" não pertence à Ordem de Produção \"5001\"."},
      {"UPDATE pcp_Fichas_Tecnicas SET Etiqueta_Caixa = '  '", scaleLine("5001"),
       "Ordem de Produção \"5001\" não possui etiqueta da caixa definida em sua ficha técnica."},
      {"UPDATE pcp_Fichas_Tecnicas SET Etiqueta_Caixa = 'ETQ'; UPDATE pcp_Ordens_Producao SET Ciclo_Atual = "
       "77",
       scaleLine("5001"), "Ciclo de Produção \"77\" não encontrado"},
      {"UPDATE pcp_Balancas SET Campo_Ordem_Producao = 0", scaleLine("5001"),
       "O campo \"Campo_Ordem_Producao\" é obrigatório nas configurações da balança"},
      {"DELETE FROM pcp_Balancas", scaleLine("5001"), "Balança ID \"1\" não encontrada"},
  };
  // The SQL of each case stays in effect for the following cases. For example, `Etiqueta_Caixa`
  // stays 'ETQ' through the last two cases.
  for (const auto& c : casos) {
    if (!c.sql.empty()) execSql(c.sql);
    const std::size_t antes = janela.conta();
    pesa(c.linha, c.mensagem);
    ASSERT_FALSE(desde(antes).empty());
    // Every refusal is the last message handed over and is flagged for email.
    EXPECT_EQ(janela.copia().back(), (Mensagem{c.mensagem, true}));
    EXPECT_EQ(firstValue("SELECT COUNT(*) FROM pcp_Volumes_Produzidos"), "0") << c.mensagem;
  }
  // After all the refusals, the order's history and scale are still untouched.
  EXPECT_EQ(firstValue("SELECT CONCAT(IFNULL(Id_Balanca, 'null'), '|', Log) FROM pcp_Ordens_Producao"),
            "null|Ordem aberta");
}

TEST_F(BalancaDM, WithoutCycleAndWithALoadedLabel) {
  ImpressaoAceita aceita;
  impressao = &aceita;
  {
    // The printer name is a global shared with the module, so it is written under the same lock
    // the module uses.
    std::lock_guard trava(Trava_Configuracoes);
    Impressora_Etiquetas_PCP = "Zebra PCP";
  }
  // With no current cycle and an empty history, the module adds no history line at all.
  execSql("UPDATE pcp_Ordens_Producao SET Ciclo_Atual = NULL, Log = NULL");
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(1));
  const std::size_t antes = janela.conta();
  const std::string bloco = scaleBlock(scaleLine("5001"));
  pesa(scaleLine("5001"), bloco);
  EXPECT_EQ(desde(antes), (std::vector<Mensagem>{{"Recebido dados da balança PCP, processando...", false},
                                                 {"Impressão etiqueta 1/5001 por Ana: Ok!", false},
                                                 {bloco, false}}));
  EXPECT_EQ(firstValue("SELECT CONCAT(Id_Balanca, '|', IFNULL(Log, 'null')) FROM pcp_Ordens_Producao"),
            "1|null");
  EXPECT_EQ(volumes("Etiqueta_Impressa"), "1");
  ASSERT_EQ(aceita.etiquetas.size(), 1u);
  const TEtiqueta& e = aceita.etiquetas[0];
  EXPECT_EQ(e.Codigo_Relatorio, "ETQ_CAIXA");
  EXPECT_EQ(e.Impressora, "Zebra PCP");
  EXPECT_EQ(e.Copias, 1);
  // Six variables are passed to the label. This test checks the first three and the fifth by
  // position.
  ASSERT_EQ(e.Variaveis.size(), 6u);
  EXPECT_EQ(e.Variaveis[0].Nome, "GUID_Ordem_Producao");
  EXPECT_EQ(std::get<std::string>(e.Variaveis[0].Valor), "OP-5001");
  EXPECT_EQ(std::get<std::string>(e.Variaveis[1].Valor),
            firstValue("SELECT GUID_Volume FROM pcp_Volumes_Produzidos"));
  EXPECT_EQ(std::get<std::string>(e.Variaveis[2].Valor), "Ana");
  EXPECT_EQ(std::get<bool>(e.Variaveis[4].Valor), false);
  {
    // Clears the global printer name so later tests do not inherit it.
    std::lock_guard trava(Trava_Configuracoes);
    Impressora_Etiquetas_PCP.clear();
  }
}

// An order whose history (Log) can take no more text still gets each box's label outcome and the
// scale; the box's lines are cut to what fits (never inside a character), then dropped, and that is
// said once for the order, not once per box.
TEST_F(BalancaDM, AFullOrderHistoryStillRecordsTheLabelAndTheScale) {
  ImpressaoAceita aceita;
  impressao = &aceita;
  // The capacity is the smaller of the column's byte length and the server's packet limit.
  const std::string capacidade = firstValue(
      "SELECT LEAST(CHARACTER_OCTET_LENGTH, @@max_allowed_packet) FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'pcp_Ordens_Producao' AND COLUMN_NAME = 'Log'");
  // Room for the line break and 38 bytes: the 38th is the first of the two bytes of "ã".
  execSql("UPDATE pcp_Ordens_Producao SET Id_Balanca = NULL, Log = REPEAT('h', " + capacidade + " - 40)");
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(1));
  for (int caixa = 1; caixa <= 2; ++caixa) {
    pesa(scaleLine("5001"), scaleBlock(scaleLine("5001")));
    loop.clock().advance(60000);
  }
  EXPECT_EQ(volumes("Numero_Caixa, Etiqueta_Impressa"), "1|1;2|1");
  // The 1 byte left free shows the cut fell before "ã". The scale is still recorded even though
  // the history is full.
  EXPECT_EQ(firstValue("SELECT CONCAT(Id_Balanca, '|', " + capacidade +
                       " - LENGTH(Log), '|', RIGHT(Log, 40)) FROM pcp_Ordens_Producao"),
            "1|1|hh\r\n05/03/2024 10:00:00 - Fase de produç");
  const Mensagem aviso{
      "Histórico (Log) da Ordem de Produção \"5001\" cheio: a partir do volume 1 as linhas do histórico são "
      "cortadas ou descartadas",
      true};
  const auto m = janela.copia();
  // The full-history warning is handed over once for both boxes, and it is the only message
  // flagged for email.
  EXPECT_EQ(std::count(m.begin(), m.end(), aviso), 1);
  EXPECT_EQ(std::count_if(m.begin(), m.end(), [](const Mensagem& x) { return x.email; }), 1);
}

TEST_F(BalancaDM, AGtinWithoutAValidDun14StillStoresAndLabelsTheBox) {
  // A five-digit GTIN has fewer than twelve digits, so no DUN-14 can be built. The GTIN is still
  // stored as the EAN-13 value as it stands.
  execSql("UPDATE est_Produtos SET GTIN = '78912'");
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(1));
  pesa(scaleLine("5001"), scaleBlock(scaleLine("5001")));
  EXPECT_EQ(volumes("IFNULL(CB_DUN_14, 'null'), CB_EAN_13, Identificador"), "null|78912|1");
  EXPECT_TRUE(janela.tem("Impressão etiqueta 1/5001 por Ana: Relatório \"ETQ_CAIXA\" não encontrado"));
  const Mensagem aviso{
      "Produto \"123\" com GTIN \"78912\" inválido para o DUN-14: volume 1 da Ordem de Produção \"5001\" "
      "gravado "
      "sem CB_DUN_14",
      true};
  const auto m = janela.copia();
  EXPECT_NE(std::find(m.begin(), m.end(), aviso), m.end());
}

TEST_F(BalancaDM, AWrongConfigurationIsRefusedWithoutAReconnect) {
  const struct {
    std::string sql, mensagem;
  } casos[] = {
      {"UPDATE pcp_Balancas SET Campo_Ordem_Producao = NULL",
       "O campo \"Campo_Ordem_Producao\" é obrigatório nas configurações da balança"},
      {"UPDATE pcp_Balancas SET Campo_Ordem_Producao = 1, Porta = 0",
       "Porta \"0\" inválida nas configurações da balança ID \"1\""},
      {"UPDATE pcp_Balancas SET Porta = 65536",
       "Porta \"65536\" inválida nas configurações da balança ID \"1\""},
      {"DELETE FROM pcp_Balancas", "Balança ID \"1\" não encontrada"},
  };
  // These cases are also cumulative. Each one fails before any socket is opened, and each leaves
  // the reconnect timer off.
  for (const auto& c : casos) {
    execSql(c.sql);
    EXPECT_FALSE(modulo->Conectar_Balanca(1));
    EXPECT_EQ(janela.copia().back(), (Mensagem{c.mensagem, true}));
    EXPECT_FALSE(modulo->DB.connected());
    EXPECT_FALSE(janela.reconecta->enabled()) << c.mensagem;
  }
  // The simulator never saw a connection, because no case got past the configuration checks.
  EXPECT_EQ(scale.connections(), 0);
}

TEST_F(BalancaDM, ABlockedScaleHasNoDescriptionButStillConnects) {
  std::string msg;
  // On success, the message out-parameter is left empty.
  EXPECT_EQ(modulo->Retorna_Descricao_Balanca(1, msg, connection()), "Balança linha 1");
  EXPECT_EQ(msg, "");
  execSql("UPDATE pcp_Balancas SET Bloqueado = 1");
  EXPECT_EQ(modulo->Retorna_Descricao_Balanca(1, msg, connection()), "");
  EXPECT_EQ(msg, "Balanca PCP 1 não encontrada");
  // Being blocked hides the description but does not stop the connect.
  EXPECT_TRUE(modulo->Conectar_Balanca(1));
}

TEST_F(BalancaDM, TheScaleClosingTheConnectionArmsTheReconnect) {
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(1));
  scale.dropClient();
  // The reader notices the closed connection, ends, and the reconnect timer is armed.
  ASSERT_TRUE(waitUntil([&] { return janela.reconecta->enabled(); }, 20000, [&] { loop.processEvents(); }));
  EXPECT_EQ(janela.reconecta->interval(), 20000);
  EXPECT_EQ(janela.copia().back(), (Mensagem{"Thread de leitura encerrada!", false}));
  EXPECT_FALSE(modulo->ThreadComponent.running());
  // The module reconnects as the timer's handler would.
  loop.clock().set(core::DateTime::fromDateTime(2024, 3, 5, 18, 0, 1));
  // Turning the timer off mimics what its handler would do before reconnecting.
  janela.reconecta->setEnabled(false);
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(2));
  // A reset, unlike a clean close, is reported as a read error flagged for email before the thread
  // ends.
  scale.resetClient();
  ASSERT_TRUE(waitUntil([&] { return janela.reconecta->enabled(); }, 20000, [&] { loop.processEvents(); }));
  EXPECT_EQ(janela.reconecta->interval(), 60000);
  const auto m = janela.copia();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2], (Mensagem{"Erro lendo balança: Connection reset by peer", true}));
  EXPECT_EQ(m.back(), (Mensagem{"Thread de leitura encerrada!", false}));
}

TEST_F(BalancaDM, AFailedConnectArmsTheReconnectAndIsMailedOncePerOutage) {
  const int porta = scale.port();
  scale.stopListening();
  const std::string erro = "Could not connect to 127.0.0.1:" + std::to_string(porta) + ": Connection refused";
  EXPECT_FALSE(modulo->Conectar_Balanca(1));
  EXPECT_EQ(janela.copia().back(), (Mensagem{erro, true}));
  EXPECT_TRUE(janela.reconecta->enabled());
  EXPECT_FALSE(modulo->DB.connected());
  janela.reconecta->setEnabled(false);
  // A second failure during the same outage is only logged, not flagged for email, but the
  // reconnect timer is still armed again.
  EXPECT_FALSE(modulo->Conectar_Balanca(1));
  EXPECT_EQ(janela.copia().back(), (Mensagem{erro, false})) << "logged only";
  EXPECT_TRUE(janela.reconecta->enabled());

  // The scale comes up again: it connects, and a later outage is mailed again.
  ScaleSimulator outra;
  execSql("UPDATE pcp_Balancas SET Porta = " + std::to_string(outra.port()));
  EXPECT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(outra.waitForConnections(1));
  execSql("UPDATE pcp_Balancas SET Porta = " + std::to_string(porta));
  // After a successful connect, the next failure counts as a new outage, so it is flagged for
  // email again.
  EXPECT_FALSE(modulo->Conectar_Balanca(1));
  EXPECT_EQ(janela.copia().back(), (Mensagem{erro, true}));
}

TEST_F(BalancaDM, AConnectThatHangsIsBounded) {
  testsupport::HangingListener pendurado;
  execSql("UPDATE pcp_Balancas SET Porta = " + std::to_string(pendurado.port()));
  // A short connect limit makes the hanging connect fail quickly, with a timeout message.
  modulo->Tempo_Conexao_Ms = 300;
  EXPECT_FALSE(modulo->Conectar_Balanca(1));
  EXPECT_NE(janela.copia().back().texto.find("Connection timed out"), std::string::npos);
  EXPECT_TRUE(janela.reconecta->enabled());
}

TEST_F(BalancaDM, AHostNameWhoseLookupNeverAnswersIsGivenUpWithinFiveSeconds) {
  testsupport::SilentResolver silent;
  modulo->TCPClient.setResolver(silent.resolver());
  modulo->Tempo_Conexao_Ms = 5000;
  execSql("UPDATE pcp_Balancas SET Endereco_IP = 'balanca.linha1.local'");
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(modulo->Conectar_Balanca(1));
  const auto esperou = std::chrono::steady_clock::now() - inicio;
  // The 5000 ms limit is honoured: the lookup waits at least 4900 ms but well under ten seconds.
  EXPECT_GE(esperou, std::chrono::milliseconds(4900));
  EXPECT_LT(esperou, std::chrono::seconds(10));
  EXPECT_EQ(janela.copia().back(),
            (Mensagem{"Could not resolve balanca.linha1.local: name lookup timed out", true}));
  EXPECT_TRUE(janela.reconecta->enabled());
}

TEST_F(BalancaDM, AFloodWaitsInABoundedQueueThatHoldsTheScaleBackAndLosesNoBlock) {
  execSql("UPDATE pcp_Ordens_Producao SET Log = NULL");
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(1));
  constexpr int blocos = 400;
  std::string lote;
  for (int i = 0; i < blocos; ++i) lote += scaleLine("5001") + "\r";
  ASSERT_TRUE(scale.send(lote));
  // The user-interface thread is behind: the reader stops at the bound and leaves the rest unread.
  ASSERT_TRUE(waitUntil([&] { return modulo->Blocos_Na_Fila() == TBalancaDM::Capacidade_Fila_Blocos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // After 300 ms more, the queue is still at capacity, so the reader has not gone past the bound.
  EXPECT_EQ(modulo->Blocos_Na_Fila(), TBalancaDM::Capacidade_Fila_Blocos);
  // Once it catches up, every block becomes a volume, in arrival order.
  ASSERT_TRUE(waitUntil(
      [&] { return firstValue("SELECT COUNT(*) FROM pcp_Volumes_Produzidos") == std::to_string(blocos); },
      120000, [&] { loop.processEvents(); }));
  // The boxes are numbered 1 to 400 in arrival order.
  EXPECT_EQ(firstValue("SELECT MAX(Numero_Caixa) FROM pcp_Volumes_Produzidos"), std::to_string(blocos));
  // The next check counts CR LF pairs in the history: 800 lines need 799 separators, and the
  // history starts with a timestamp, not a separator.
  EXPECT_EQ(modulo->Blocos_Na_Fila(), 0u);
  // Two history lines per box, appended by the database: CR LF between lines, none in front.
  EXPECT_EQ(firstValue(
                "SELECT CONCAT(LEFT(Log, 19), '|', (LENGTH(Log) - LENGTH(REPLACE(Log, '\\r\\n', ''))) DIV 2, "
                "'|', SUBSTRING_INDEX(Log, '\\r\\n', -1)) FROM pcp_Ordens_Producao"),
            "05/03/2024 10:00:00|" + std::to_string(2 * blocos - 1) +
                "|05/03/2024 10:00:00 - Fase de produção: \"3 - Embalagem\" etiqueta volume 400 - Relatório "
                "\"ETQ_CAIXA\" da etiqueta da caixa não encontrado.");
  // The reader's work messages tell the bytes it took from the socket.
  const auto trabalho = janela.copia_trabalho();
  ASSERT_FALSE(trabalho.empty());
  // The reader's progress messages open with a begin, report byte counts along the way, and close
  // with an end.
  EXPECT_EQ(trabalho.front(), (Mensagem{"OnWorkBegin: Read - CountMax: 0", false}));
  EXPECT_EQ(trabalho.back(), (Mensagem{"OnWorkEnd: Read", false}));
  EXPECT_TRUE(std::any_of(trabalho.begin(), trabalho.end(),
                          [](const Mensagem& m) { return m.texto.rfind("OnWork: Read - Count: ", 0) == 0; }));
}

TEST_F(BalancaDM, DisconnectingWhileTheReaderBlocksReturnsAndArmsNothing) {
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(1));
  const std::size_t antes = janela.conta();
  // Disconnecting returns even though the reader is blocked in a read. The reader's own "thread
  // ended" message is not handed over.
  modulo->Desconectar();
  const auto m = desde(antes);
  EXPECT_EQ(m.front(), (Mensagem{"Desconectando da balança...", false}));
  EXPECT_EQ(m.back(), (Mensagem{"Balança desconectada.", false}));
  for (const auto& x : m) EXPECT_NE(x.texto, "Thread de leitura encerrada!");
  EXPECT_FALSE(modulo->DB.connected());
  EXPECT_FALSE(modulo->ThreadComponent.running());
  // Even after the loop runs its pending work, no reconnect is armed.
  loop.processEvents();
  EXPECT_FALSE(janela.reconecta->enabled());
  EXPECT_TRUE(waitUntil([&] { return scale.clientClosed(); }));
  // Connected again, then freed while blocked: the destruction does not hang either.
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  // Freeing the module while it is still connected must not hang either.
  modulo.reset();
}

TEST_F(BalancaDM, AfterTheExitLinesAreDroppedAndNothingIsArmed) {
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(1));
  // Running the loop first flushes the work queued by the connect, so the message count taken next
  // is stable.
  loop.processEvents();
  const std::size_t antes = janela.conta();
  Saida_Confirmada = true;
  scale.send(scaleLine("5001") + "\r");
  scale.dropClient();
  ASSERT_TRUE(
      waitUntil([&] { return !modulo->ThreadComponent.running(); }, 20000, [&] { loop.processEvents(); }));
  loop.processEvents();
  // After the exit, neither the line nor the dropped connection produces a message, a reconnect or
  // a stored volume.
  EXPECT_EQ(janela.conta(), antes);
  EXPECT_FALSE(janela.reconecta->enabled());
  EXPECT_EQ(firstValue("SELECT COUNT(*) FROM pcp_Volumes_Produzidos"), "0");
}

TEST_F(BalancaDM, BlocksStillQueuedWhenTheModuleIsFreedNeverRun) {
  ASSERT_TRUE(modulo->Conectar_Balanca(1));
  ASSERT_TRUE(scale.waitForConnections(1));
  loop.processEvents();
  const std::size_t posts = loop.postCount();
  scale.send(scaleLine("5001") + "\r" + scaleLine("5001") + "\r");
  // Waits until both blocks are queued and at least one task has been posted to the loop.
  ASSERT_TRUE(waitUntil([&] { return modulo->Blocos_Na_Fila() == 2 && loop.postCount() > posts; }));
  modulo->Desconectar();
  modulo.reset();
  // The tasks posted before the module was freed are run now, but they store no volume.
  loop.processEvents();
  EXPECT_EQ(firstValue("SELECT COUNT(*) FROM pcp_Volumes_Produzidos"), "0");
}

}  // namespace
