// Stalls and stops: a target behind a link that stops forwarding ends its part of the pass within
// the time-outs, a stop ends a pass held by such a target at once, and a stop in a long pass ends
// it before the next item; in every case nothing is lost or written twice.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "support/ReplicacaoFixture.h"
#include "support/StallingProxy.h"
#include "support/TestDatabase.h"

namespace {

using testsupport::ReplicacaoFixture;
using testsupport::StallingProxy;
using testsupport::Target;

using Clock = std::chrono::steady_clock;

class ReplicacaoParadaTest : public ReplicacaoFixture {
 protected:
  void TearDown() override {
    Define_Tempos_Destino(TTempos_Destino{});
    ReplicacaoFixture::TearDown();
  }
  std::vector<std::string> logRow(int log) {
    return sql_->rows("SELECT Situacao, Tentativas FROM " + L() +
                      "sis_Log_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(log))[0];
  }
  std::string attempts(int log) {
    return sql_->value("SELECT Tentativas FROM " + L() +
                       "sis_Fila_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(log));
  }
  // Target a behind the proxy with three products queued, target b reached directly with one; the
  // proxy stalls when a's second product is begun.
  void seedTwoTargets(StallingProxy& proxy) {
    const Target a = makeTarget("a");
    const Target b = makeTarget("b");
    addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1", proxy.port());
    addTargetRow(2, b, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1");
    sql_->exec("INSERT INTO " + L() +
               "est_Produtos (Id_Produto, UID) VALUES (10, 1010), (11, 1011), (12, 1012)");
    for (int id = 10; id <= 12; ++id)
      a_.push_back(queue("PR", std::to_string(id), std::to_string(1000 + id), 1));
    b_ = queue("PR", "10", "1010", 2);
    host_->onDisplay = [&proxy](const std::string& line) {
      if (line == "Sincronizando Produto: 11 ...") proxy.stall();
    };
  }
  std::vector<int> a_;
  int b_ = 0;
};

// With short time-outs the stalled item fails as a lost connection within them: it is held without
// spending an attempt, a's later item waits, b is served, the outage is mailed once. The next pass,
// still stalled, ends within the time-outs too and mails nothing more.
TEST_F(ReplicacaoParadaTest, AStalledTargetEndsItsPartWithinTheTimeouts) {
  Define_Tempos_Destino({.Conexao = 2, .Leitura = 3, .Escrita = 3});
  StallingProxy proxy(testsupport::dbServer().port);
  seedTwoTargets(proxy);

  auto start = Clock::now();
  runPass();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
  ASSERT_TRUE(proxy.stalled());
  EXPECT_EQ(logRow(a_[0]), (std::vector<std::string>{"C", "1"}));
  EXPECT_EQ(logRow(a_[1]), (std::vector<std::string>{"X", "0"}));
  EXPECT_EQ(attempts(a_[1]), "0");
  EXPECT_EQ(logRow(a_[2]), (std::vector<std::string>{"NULL", "0"}));
  EXPECT_EQ(logRow(b_), (std::vector<std::string>{"C", "1"}));
  ASSERT_EQ(host_->emails.size(), 1u);
  EXPECT_NE(host_->emails[0].text.find("Lost connection"), std::string::npos) << host_->emails[0].text;

  start = Clock::now();
  runPass();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(logRow(a_[1]), (std::vector<std::string>{"X", "0"}));
  EXPECT_EQ(logRow(a_[2]), (std::vector<std::string>{"NULL", "0"}));
  EXPECT_EQ(host_->emails.size(), 1u);
}

// With the program's own time-outs (90 s) a stop still ends the pass at once: the stalled item's
// wait is cut short after the grace given to items under way, and the item is held.
TEST_F(ReplicacaoParadaTest, AStopEndsAPassHeldByAStalledTarget) {
  StallingProxy proxy(testsupport::dbServer().port);
  seedTwoTargets(proxy);
  std::optional<Clock::time_point> stalledAt, stoppedAt;
  host_->onPump = [&] {
    if (proxy.stalled() && !stalledAt) stalledAt = Clock::now();
    if (stalledAt && !stoppedAt && Clock::now() - *stalledAt > std::chrono::seconds(1)) {
      stoppedAt = Clock::now();
      replicacao_->Interrompe();
    }
  };
  runPass();
  ASSERT_TRUE(stoppedAt);
  EXPECT_LT(Clock::now() - *stoppedAt, std::chrono::seconds(10));
  EXPECT_EQ(logRow(a_[0]), (std::vector<std::string>{"C", "1"}));
  EXPECT_EQ(logRow(a_[1]), (std::vector<std::string>{"X", "0"}));
  EXPECT_EQ(attempts(a_[1]), "0");
  EXPECT_EQ(logRow(a_[2]), (std::vector<std::string>{"NULL", "0"}));
  EXPECT_FALSE(host_->agenda.Sincronizando_Lojas());

  // No pass starts once the program stops.
  runPass();
  EXPECT_EQ(logRow(a_[2]), (std::vector<std::string>{"NULL", "0"}));
}

// A stop in a long pass ends it before the next item; the items not begun stay queued as they
// were, and the next run writes each of them once.
TEST_F(ReplicacaoParadaTest, AStopInALongPassEndsItBeforeTheNextItem) {
  const Target a = makeTarget("a");
  addTargetRow(1, a, "Replicacao_Ativa = 1, Compartilhar_Produtos = 1");
  constexpr int kItems = 200;
  std::string products;
  for (int id = 1; id <= kItems; ++id)
    products +=
        std::string(id > 1 ? ", " : "") + "(" + std::to_string(id) + ", " + std::to_string(1000 + id) + ")";
  sql_->exec("INSERT INTO " + L() + "est_Produtos (Id_Produto, UID) VALUES " + products);
  for (int id = 1; id <= kItems; ++id) queue("PR", std::to_string(id), std::to_string(1000 + id), 1);
  int done = 0;
  host_->onDisplay = [&](const std::string& line) {
    if (line == "Sincronizado corretamente!" && ++done == 20) replicacao_->Interrompe();
  };
  runPass();

  const auto closed = sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Log_Replicacao WHERE Situacao = 'C'");
  EXPECT_GE(closed, 20);
  EXPECT_LT(closed, kItems);
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Log_Replicacao WHERE Situacao IS NOT NULL"),
            closed);
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao WHERE Tentativas = 0"),
            kItems - closed);
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Produtos"), closed);

  // The next run of the program.
  newReplicacao();
  host_->onDisplay = nullptr;
  runUntilSettled();
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() +
                        "sis_Log_Replicacao WHERE Situacao = 'C' AND Tentativas = 1"),
            kItems);
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Produtos"), kItems);
}

}  // namespace
