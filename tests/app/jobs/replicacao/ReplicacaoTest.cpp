// The replication pass against real databases: a local store database and target store databases
// reached as their own MySQL users over their own TCP connections.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/jobs/replicacao/Main_Replicacao.h"
#include "platform/db/DataSet.h"
#include "support/ReplicacaoFixture.h"
#include "support/TestDatabase.h"

namespace {

using testsupport::ReplicacaoFixture;
using testsupport::SqlClient;
using testsupport::Target;

// rfind starting at position 0 can only match at index 0, so this is a prefix test. An empty
// prefix always passes, which is why the msgPrefix check tests for "" before calling it.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Surrounding spaces and a leading sign are accepted. Empty or blank text, inner spaces,
// fractions, hex, trailing text, a value beyond 64 bits and a lone sign must all give no value.
TEST(Numero_Inteiro, AcceptsOnlyWholeNumbers) {
  EXPECT_EQ(Numero_Inteiro("12"), 12);
  EXPECT_EQ(Numero_Inteiro(" 12 "), 12);
  EXPECT_EQ(Numero_Inteiro("-3"), -3);
  EXPECT_EQ(Numero_Inteiro("+7"), 7);
  for (const char* bad :
       {"", "  ", "12a", "1 2", "1.5", "0x10", "1;DROP TABLE x", "99999999999999999999", "+", "-"})
    EXPECT_FALSE(Numero_Inteiro(bad).has_value()) << bad;
}

// ---------------------------------------------------------------------------------------------
// The item state machine: one item under test, followed by an item that always replicates, so the
// follow-up's log row tells whether the pass went on.

struct StateCase {
  // name labels the case in SCOPED_TRACE. tipo, idRegistro, uid, target and tentativas become the
  // queue row. withLog decides whether its log row exists. killMidItem kills the target session
  // once the item's sync line is displayed.
  const char* name;
  const char* tipo;
  const char* idRegistro;
  const char* uid;
  int target;
  // std::nullopt is written as NULL in the queue row's Tentativas column.
  std::optional<int> tentativas;
  bool withLog;
  bool killMidItem;
  // expected
  const char* situacao;   // log row's outcome
  const char* msgPrefix;  // MsgErro starts with it; "" = exactly empty
  // Whether the queue row is still there after the pass, and the Tentativas it must then hold.
  bool queueKept;
  int queueTentativas;
  // True when the follow-up item for target 99 reaches "C"; false when the pass stopped before it,
  // so its log Situacao stays NULL.
  bool passGoesOn;
  // How many mails the host recorded during the pass.
  int emails;
};

// Targets: 1 good, 2 blocked, 3 inactive, 4 replication off, 5 unreachable, 6 online store,
// 50 missing, 99 good (for the follow-up).
const StateCase kStateCases[] = {
    {"replicated", "PR", "1", "101", 1, 0, true, false, "C", "", false, 0, true, 0},
    {"replicated, null attempts", "PR", "1", "101", 1, std::nullopt, true, false, "C", "", false, 0, true, 0},
    {"missing locally is held", "PR", "999", "", 1, 0, true, false, "X",
     "Produto: 999 não encontrado na base local.", true, 1, true, 1},
    {"null attempts count as 0", "PR", "999", "", 1, std::nullopt, true, false, "X", "Produto: 999", true, 1,
     true, 1},
    {"held the tenth time", "PR", "999", "", 1, 9, true, false, "X", "Produto: 999", true, 10, true, 1},
    {"given up at the eleventh failure", "PR", "999", "", 1, 10, true, false, "E", "Produto: 999", false, 0,
     true, 1},
    {"exception gives up at once", "PR", "2", "102", 1, 0, true, false, "E",
     "Erro sincronizando Produto: 2 - ", false, 0, true, 1},
    // A new row whose id another target product holds is refused, not counted as replicated.
    {"duplicate key is a failure", "PR", "3", "103", 1, 0, true, false, "E",
     "Erro sincronizando Produto: 3 - Duplicate", false, 0, true, 1},
    {"id not a number is given up", "PR", "12a", "", 1, 0, true, false, "E",
     "Erro sincronizando Produto: 12a - Id_Registro \"12a\" não é um número inteiro.", false, 0, true, 1},
    {"UID not a number is given up", "PR", "1", "101 OR 1=1", 1, 0, true, false, "E",
     "Erro sincronizando Produto: 1 - UID \"101 OR 1=1\" não é um número inteiro.", false, 0, true, 1},
    {"bar code without UID is given up", "CB", "1", "", 1, 0, true, false, "E",
     "Erro sincronizando Códigos de Barrass do Produto: 1 - UID", false, 0, true, 1},
    {"unknown type runs nothing", "ZZ", "1", "", 1, 0, true, false, "X", "", true, 1, true, 1},
    {"type not shared runs nothing", "CU", "1", "", 1, 0, true, false, "X", "", true, 1, true, 1},
    {"not shared, at the limit", "CU", "1", "", 1, 10, true, false, "E", "", false, 0, true, 1},
    {"online store without its client", "PR", "1", "101", 6, 0, true, false, "X", "", true, 1, true, 1},
    {"online store takes no bar codes", "CB", "1", "101", 6, 0, true, false, "X", "", true, 1, true, 1},
    // An outage (no connection, or the session lost) holds without spending an attempt, lets the
    // other targets go on and is mailed as it begins.
    {"connection failure holds and goes on", "PR", "1", "101", 5, 0, true, false, "X", "Erro conectando em ",
     true, 0, true, 1},
    {"connection failure never gives up", "PR", "1", "101", 5, 10, true, false, "X", "Erro conectando em ",
     true, 10, true, 1},
    {"missing target", "PR", "1", "101", 50, 0, true, false, "E",
     "*** Erro, há registros para serem replicados mas não há loja correspondente.", false, 0, false, 0},
    {"blocked target", "PR", "1", "101", 2, 0, true, false, "E",
     "*** Erro, há registros para serem replicados mas não", false, 0, false, 0},
    {"inactive target", "PR", "1", "101", 3, 0, true, false, "E",
     "*** Erro, há registros para serem replicados mas não", false, 0, false, 0},
    {"replication off", "PR", "1", "101", 4, 0, true, false, "E",
     "*** Erro, há registros para serem replicados mas a replicação na loja correspondente está desativada.",
     false, 0, false, 0},
    {"lost target connection is held", "PR", "1", "101", 1, 0, true, true, "X",
     "Erro sincronizando Produto: 1 - ", true, 0, true, 1},
    {"lost target connection never gives up", "PR", "1", "101", 1, 10, true, true, "X",
     "Erro sincronizando Produto: 1", true, 10, true, 1},
    {"missing log row", "PR", "1", "101", 1, 0, false, false, nullptr, "", false, 0, true, 0},
};

class ReplicacaoStateTest : public ReplicacaoFixture {};

// The cases share one setup. Every target row points at the same database "a" and differs only in
// its flags, except that target 5 points at a closed port. The ids of log rows keep rising across
// cases, because the fixture's counter is never reset.
TEST_F(ReplicacaoStateTest, EveryOutcomeOfAnItem) {
  const Target a = makeTarget("a");
  const std::string L = "`" + local_ + "`.";
  sql_->exec("INSERT INTO " + L +
             "est_Produtos (Id_Produto, UID, Descricao) VALUES (1, 101, 'Produto 1'), (2, 102, 'RECUSAR'),"
             " (3, 103, 'Produto 3')");
  // A product with Id_Produto 3 but another UID already exists in the target, so inserting local
  // product 3 collides on its key.
  sql_->exec("INSERT INTO `" + a.database +
             "`.est_Produtos (Id_Produto, UID, Descricao) VALUES (3, 903, 'Outro')");
  const std::string on = "Replicacao_Ativa = 1, Compartilhar_Produtos = 1";
  addTargetRow(1, a, on);
  addTargetRow(2, a, on + ", Bloqueado = 1");
  addTargetRow(3, a, on + ", Ativo = 0");
  addTargetRow(4, a, "Compartilhar_Produtos = 1, Replicacao_Ativa = 0");
  addTargetRow(5, a, on, testsupport::closedLoopbackPort());
  addTargetRow(6, a, on + ", Loja_Virtual = 1");
  addTargetRow(99, a, on);
  // The trigger makes the insert of product 2 ('RECUSAR') fail inside the server, giving the
  // "exception gives up at once" case.
  testsupport::createTrigger(
      a.database,
      "CREATE TRIGGER recusa BEFORE INSERT ON est_Produtos FOR EACH ROW IF NEW.Descricao ="
      " 'RECUSAR' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Produto recusado'; END IF");

  // KILL has to come from a session other than the one being killed, so the test keeps its own
  // second connection.
  SqlClient killer;
  bool killPending = false;
  // On the first "Sincronizando Produto: " line of an armed case, this kills the thread of the
  // target connection being served, so the session is lost in the middle of the item. Clearing
  // killPending first makes it fire once per case.
  host_->onDisplay = [&](const std::string& line) {
    if (killPending && startsWith(line, "Sincronizando Produto: ")) {
      killPending = false;
      killer.exec("KILL " + std::to_string(replicacao_->Destino_Em_Atendimento()->threadId()));
    }
  };

  for (const StateCase& c : kStateCases) {
    SCOPED_TRACE(c.name);
    // In an outage the log keeps Tentativas 0, and the mail starts with "Loja indisponível"
    // instead of the sync-error text.
    const bool outage = c.target == 5 || c.killMidItem;
    // Each case as the program's first pass: no outage known yet.
    newReplicacao();
    sql_->exec("DELETE FROM " + L + "sis_Fila_Replicacao; DELETE FROM " + L + "sis_Log_Replicacao");
    host_->clearRecords();
    // The item under test is queued before the follow-up, and the follow-up uses the defaults: 0
    // attempts and a log row.
    const int log = queue(c.tipo, c.idRegistro, c.uid, c.target, c.tentativas, c.withLog);
    const int followUp = queue("PR", "1", "101", 99);
    // Armed only after queueing; the display hook can fire only inside runPass.
    killPending = c.killMidItem;

    runPass();

    // Whatever the outcome, the pass must clear the agenda's syncing flag.
    EXPECT_FALSE(host_->agenda.Sincronizando_Lojas());
    auto logRow = sql_->rows("SELECT Situacao, Tentativas, MsgErro, Alterado_Por, Data_Replicacao FROM " + L +
                             "sis_Log_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(log));
    if (c.situacao) {
      ASSERT_EQ(logRow.size(), 1u);
      EXPECT_EQ(logRow[0][0], c.situacao);
      EXPECT_EQ(logRow[0][1], outage ? "0" : "1");  // one closing, unless an outage held it
      if (*c.msgPrefix) {
        EXPECT_TRUE(startsWith(logRow[0][2], c.msgPrefix)) << logRow[0][2];
      } else {
        EXPECT_EQ(logRow[0][2], "");
      }
      EXPECT_EQ(logRow[0][3], "Tessovarin");
    } else {
      // With no log row none is created; the pass only displays a not-found line for that id.
      EXPECT_TRUE(logRow.empty());
      EXPECT_NE(std::find(host_->lines.begin(), host_->lines.end(),
                          "Log da replicação ID: " + std::to_string(log) + " não encontrado."),
                host_->lines.end());
    }
    auto queueRow = sql_->rows("SELECT Tentativas, Situacao FROM " + L +
                               "sis_Fila_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(log));
    if (c.queueKept) {
      ASSERT_EQ(queueRow.size(), 1u);
      EXPECT_EQ(queueRow[0][0], std::to_string(c.queueTentativas));
      // A held queue row stays in state "X".
      EXPECT_EQ(queueRow[0][1], "X");
    } else {
      EXPECT_TRUE(queueRow.empty());
    }
    // SqlClient::value shows a null column as "NULL", so a pass that stopped early leaves the
    // follow-up's Situacao as "NULL".
    EXPECT_EQ(sql_->value("SELECT Situacao FROM " + L +
                          "sis_Log_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(followUp)),
              c.passGoesOn ? "C" : "NULL");
    EXPECT_EQ(static_cast<int>(host_->emails.size()), c.emails);
    if (c.emails > 0) {
      // The first mail's prefix tells an outage apart from a sync error.
      EXPECT_TRUE(startsWith(host_->emails[0].text,
                             outage ? "*** Loja indisponível: " : "*** Erro no Sincronismo - "))
          << host_->emails[0].text;
    }
  }
  // The refused insert left nothing behind, and the good product is there once.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM `" + a.database + "`.est_Produtos WHERE UID = 102"), 0);
  // Product 1 went to database "a" in many cases, through targets 1 and 99, yet exists there once.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM `" + a.database + "`.est_Produtos WHERE UID = 101"), 1);
  // The duplicate-key case left the target's own product 3 as it was.
  EXPECT_EQ(sql_->rows("SELECT UID, Descricao FROM `" + a.database + "`.est_Produtos WHERE Id_Produto = 3"),
            (std::vector<std::vector<std::string>>{{"903", "Outro"}}));
}

// The online-store hook: it takes the "PR" items of an online-store target (and nothing else), and
// every pass ends it, also a pass that ends early.
class FakeLojaVirtual : public TReplicacao_Loja_Virtual {
 public:
  // Records each item id and whether a target connection was open during the call. Item "2" is
  // given up and every other item counts as replicated.
  TDesfecho_Item Sincroniza_Loja_Virtual(const TContexto_Item& item, const db::DataSet&) override {
    items.push_back(item.Item.Id_Registro);
    // There may be no target being served at this point, hence the null check.
    const db::Connection* target = replicacao->Destino_Em_Atendimento();
    connectedDuring = connectedDuring || (target && target->connected());
    if (items.back() == "2")
      return TDesfecho_Item::Abandonado("Erro sincronizando Loja Virtual, Produto: 2 - falhou");
    return TDesfecho_Item::Replicado();
  }
  TReplicacao* replicacao = nullptr;
  // Counts pass endings; the test expects one per pass, including a pass cut short by the missing
  // target.
  void Finaliza_Passagem() override { ++ends; }
  int ends = 0;
  bool connectedDuring = false;
  std::vector<std::string> items;
};

// Only the "PR" items reach the hook, in queue order. The "CB" item for the online store is held
// as "X". The missing-target item then gives "E" and ends the pass.
TEST_F(ReplicacaoStateTest, OnlineStoreItemsGoToTheHook) {
  const Target a = makeTarget("a");
  addTargetRow(6, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1, Loja_Virtual = 1");
  FakeLojaVirtual loja;
  loja.replicacao = replicacao_.get();
  replicacao_->Define_Loja_Virtual(&loja);
  const int pr = queue("PR", "1", "101", 6);
  const int failed = queue("PR", "2", "102", 6);
  const int cb = queue("CB", "1", "101", 6);
  // Queued last: the expectations on the other three rows show they are handled before it ends the
  // pass.
  const int ended = queue("PR", "3", "103", 50);  // missing target: ends the pass
  runPass();
  EXPECT_EQ(loja.items, (std::vector<std::string>{"1", "2"}));
  // The hook runs with no target database connection open.
  EXPECT_FALSE(loja.connectedDuring);
  EXPECT_EQ(loja.ends, 1);
  const std::string L = "`" + local_ + "`.";
  auto situacao = [&](int log) {
    return sql_->value("SELECT Situacao FROM " + L +
                       "sis_Log_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(log));
  };
  EXPECT_EQ(situacao(pr), "C");
  EXPECT_EQ(situacao(failed), "E");
  EXPECT_EQ(situacao(cb), "X");
  EXPECT_EQ(situacao(ended), "E");
  // The held "CB" item is still queued, and the second pass ends the hook again, taking the count
  // to 2.
  runPass();
  EXPECT_EQ(loja.ends, 2);
}

// With nothing queued: no display line, no target served, parameters left inactive and the message
// pump never called.
TEST_F(ReplicacaoStateTest, AnEmptyQueueOnlyEndsThePass) {
  runPass();
  EXPECT_TRUE(host_->lines.empty());
  EXPECT_EQ(replicacao_->Destino_Em_Atendimento(), nullptr);
  EXPECT_FALSE(replicacao_->Parametros().active());
  EXPECT_EQ(host_->pumps, 0);
}

TEST_F(ReplicacaoStateTest, StandsBackWhileAnotherJobRuns) {
  const Target a = makeTarget("a");
  sql_->exec("INSERT INTO `" + local_ + "`.est_Produtos (Id_Produto, UID) VALUES (1, 101)");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1");
  queue("PR", "1", "101", 1);
  // While either of the other jobs is marked as running, a pass leaves the queue row untouched.
  for (TTarefa outra : {TTarefa::Executando_Acoes_Diarias, TTarefa::Atualizando_Saldo_Loja_Virtual}) {
    host_->agenda.Marca_Inicio(outra);
    runPass();
    // Marked done before the next iteration, so only one other job runs at a time.
    host_->agenda.Marca_Fim(outra);
    EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM `" + local_ + "`.sis_Fila_Replicacao"), 1);
  }
  bool seenFlag = false;
  // The flag is sampled inside the pass, while it pumps messages; it must be set there and cleared
  // afterwards.
  host_->onPump = [&] { seenFlag = host_->agenda.Sincronizando_Lojas(); };
  runPass();
  EXPECT_TRUE(seenFlag);
  EXPECT_FALSE(host_->agenda.Sincronizando_Lojas());
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM `" + local_ + "`.sis_Fila_Replicacao"), 0);
}

}  // namespace
