/*
 * Tests notification e-mail at two levels: the helpers that build recipients, subject and HTML
 * body, and real sends to test SMTP sinks that record each message received. A sent message is
 * looked up afterwards by a unique token placed in its subject. The fixture pins the clock so the
 * body's time stamp is fixed, points TLS checks at the sinks' CA file and sets the time limits.
 * Envia builds a fresh TEmail_Notificacao for each call, with a log lambda that appends to Log, so
 * a test sees every line one send logged.
 */
#include <gtest/gtest.h>

#include "app/Email_Notificacao.h"
#include "platform/loop/ManualLoop.h"
#include "support/SmtpSink.h"

namespace {

using testsupport::smtpSinks;

// Every failure line logged by a send starts with this text.
const char* const kPrefixoErro = "Erro enviando Email de notificação: ";

class Email_NotificacaoTest : public ::testing::Test {
 protected:
  Email_NotificacaoTest() {
    Relogio.set(core::DateTime::fromDateTime(2024, 3, 3, 14, 5, 0));
    Opcoes.Arquivo_CA = smtpSinks().caFile;
    Opcoes.Tempo_Conexao_ms = 5000;
    Opcoes.Tempo_Total_ms = 10000;
  }

  // Settings as the configuration tab would hold them for the sink with implicit TLS.
  TConfiguracao::TEmail Config(std::vector<std::string> Caixa = {"para@loja.test"}) const {
    TConfiguracao::TEmail e;
    e.Ativar_Email = true;
    e.Emails = std::move(Caixa);
    e.SMTP = smtpSinks().host;
    e.Porta_SMTP = smtpSinks().implicitPort;
    e.Conta_SMTP = smtpSinks().user;
    e.Senha_SMTP = smtpSinks().password;
    e.SSL = true;
    e.TLS = true;
    return e;
  }

  bool Envia(const TConfiguracao::TEmail& e, const std::vector<std::string>& Lista,
             const std::string& Assunto, const std::string& Texto = "texto") {
    TEmail_Notificacao m([this](const std::string& l) { Log.push_back(l); }, Relogio, "1.0.0.57", Opcoes);
    return m.Envia_Email_Notificacao(e, Lista, Assunto, Texto);
  }

  loop::ManualClock Relogio;
  TEmail_Opcoes Opcoes;
  std::vector<std::string> Log;
};

// Box lines are trimmed and blank ones dropped. The first box line is To unless it is blank, in
// which case nobody is To, and the rest go to CC. A non-empty list replaces the box entirely and
// has no CC.
TEST_F(Email_NotificacaoTest, WhoReceivesIt) {
  struct Caso {
    const char* que;
    std::vector<std::string> lista, caixa;
    std::vector<std::string> para, copia;
  } casos[] = {
      {"one line", {}, {"a@x.test"}, {"a@x.test"}, {}},
      {"first line is To, the rest CC",
       {},
       {" a@x.test ", "", " b@x.test", "c@x.test"},
       {"a@x.test"},
       {"b@x.test", "c@x.test"}},
      {"a blank first line: nobody is To", {}, {"  ", "b@x.test", "c@x.test"}, {}, {"b@x.test", "c@x.test"}},
      {"a list goes only to the list",
       {"r1@x.test", " r2@x.test ", ""},
       {"a@x.test", "b@x.test"},
       {"r1@x.test", "r2@x.test"},
       {}},
  };
  for (const auto& k : casos) {
    TDestinatarios_Email d = Monta_Destinatarios(k.lista, k.caixa);
    EXPECT_EQ(d.Para, k.para) << k.que;
    EXPECT_EQ(d.Copia, k.copia) << k.que;
  }
}

TEST_F(Email_NotificacaoTest, SubjectAndEscapedBody) {
  EXPECT_EQ(Monta_Assunto("1.0.0.57", "Erro ocorrido no Tessovarin."),
            "Tessovarin V. 1.0.0.57 - Erro ocorrido no Tessovarin.");
  // The body escapes &, <, >, " and ', turns each CRLF, LF or lone CR into <br> followed by CRLF,
  // and starts with the clock as "dd/mm hh:mm -> ", here 03/03 14:05.
  EXPECT_EQ(
      Monta_Corpo_Email(Relogio.now(), "a<b> & \"c\" 'd'\r\nlinha 2\nlinha 3\rfim"),
      "<html><head><meta charset=\"UTF-8\"></head><body>"
      "03/03 14:05 -&gt; a&lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;<br>\r\nlinha 2<br>\r\nlinha 3<br>\r\nfim"
      "</body></html>");
}

TEST_F(Email_NotificacaoTest, SendsToTheBoxWithTheSubjectAndBody) {
  const std::string token = testsupport::uniqueToken();
  ASSERT_TRUE(Envia(Config({"para@loja.test", "", "copia@loja.test"}), {}, "Erro na Balança PCP - " + token,
                    "<script>\nlinha"));
  // A successful send logs nothing.
  EXPECT_TRUE(Log.empty());
  auto mails = testsupport::mailsWith(token);
  ASSERT_EQ(mails.size(), 1u);
  const auto& m = mails[0];
  EXPECT_EQ(m["instance"], "implicit");
  EXPECT_EQ(m["subject"], "Tessovarin V. 1.0.0.57 - Erro na Balança PCP - " + token);
  EXPECT_EQ(m["mail_from"], smtpSinks().user);
  // To and CC recipients both appear in the envelope; the blank middle line is skipped.
  EXPECT_EQ(m["rcpt_tos"], nlohmann::json({"para@loja.test", "copia@loja.test"}));
  EXPECT_EQ(m["body"], Monta_Corpo_Email(Relogio.now(), "<script>\nlinha"));
  EXPECT_EQ(m["content_type"], "text/html");
}

TEST_F(Email_NotificacaoTest, AListReplacesTheBoxAndTlsAloneMeansStartTls) {
  const std::string token = testsupport::uniqueToken();
  auto e = Config({"caixa@loja.test"});
  // SSL off with TLS on means STARTTLS on the sink's STARTTLS port.
  e.SSL = false;
  e.Porta_SMTP = smtpSinks().starttlsPort;
  ASSERT_TRUE(Envia(e, {"resp1@loja.test", "resp2@loja.test"}, "Exportações Automáticas " + token));
  auto mails = testsupport::mailsWith(token);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["instance"], "starttls");
  EXPECT_EQ(mails[0]["starttls"], true);
  EXPECT_EQ(mails[0]["login"], smtpSinks().user);
  EXPECT_EQ(mails[0]["rcpt_tos"], nlohmann::json({"resp1@loja.test", "resp2@loja.test"}));
}

TEST_F(Email_NotificacaoTest, NothingIsSentWithoutTheSettings) {
  struct Caso {
    const char* que;
    TConfiguracao::TEmail e;
  } casos[] = {
      {"notifications off", Config()},
      {"no recipients", Config({})},
      {"blank account", Config()},
  };
  // The cases are copies of Config() and are adjusted afterwards; an account of blanks counts as
  // none.
  casos[0].e.Ativar_Email = false;
  casos[2].e.Conta_SMTP = "  ";
  for (const auto& k : casos) {
    const std::string token = testsupport::uniqueToken();
    EXPECT_FALSE(Envia(k.e, {}, token)) << k.que;
    // A send skipped for missing settings logs nothing, unlike a failure.
    EXPECT_TRUE(Log.empty()) << k.que;
    EXPECT_TRUE(testsupport::mailsWith(token).empty()) << k.que;
  }
}

TEST_F(Email_NotificacaoTest, FailuresAreLoggedAfterEveryAttempt) {
  const auto& sinks = smtpSinks();
  const std::string login = testsupport::uniqueToken() + "@loja.test";
  struct Caso {
    const char* que;
    TConfiguracao::TEmail e;
    std::string ca;
    const char* no_erro;
  } casos[] = {
      {"wrong password", Config(), sinks.caFile, "Login denied"},
      {"STARTTLS refused by the server", Config(), sinks.caFile, "STARTTLS"},
      {"certificate of another authority", Config(), sinks.wrongCaFile, "certificate"},
  };
  casos[0].e.Porta_SMTP = sinks.authPort;
  casos[0].e.Conta_SMTP = login;
  casos[0].e.Senha_SMTP = "errada";
  // A plain port whose server offers no STARTTLS, while TLS is still required, must fail with a
  // message mentioning STARTTLS.
  casos[1].e.Porta_SMTP = sinks.plainPort;
  casos[1].e.SSL = false;
  for (const auto& k : casos) {
    SCOPED_TRACE(k.que);
    Log.clear();
    // Only the third case uses the other authority's CA, so the server's certificate is rejected.
    Opcoes.Arquivo_CA = k.ca;
    const std::string token = testsupport::uniqueToken();
    EXPECT_FALSE(Envia(k.e, {}, token));
    ASSERT_EQ(Log.size(), 1u);
    // Exactly one line is logged, and only after every retry; rfind at position 0 checks the
    // prefix.
    EXPECT_EQ(Log[0].rfind(kPrefixoErro, 0), 0u) << Log[0];
    EXPECT_NE(Log[0].find(k.no_erro), std::string::npos) << Log[0];
    // The password must never reach the log.
    EXPECT_EQ(Log[0].find("errada"), std::string::npos);
    EXPECT_TRUE(testsupport::mailsWith(token).empty());
  }
  // A login unique to this run makes the sink's count of failed attempts belong to this test
  // alone.
  EXPECT_EQ(testsupport::authAttempts(login, "fail"), 3) << "three attempts";
}

TEST_F(Email_NotificacaoTest, AServerThatStallsIsCutOffByTheTimeOut) {
  auto e = Config();
  e.SSL = e.TLS = false;
  e.Porta_SMTP = smtpSinks().stallPort;
  // Short limits make the stalled server fail quickly. "imed out" matches whether the message has
  // "Timed" or "timed".
  Opcoes.Tempo_Conexao_ms = 500;
  Opcoes.Tempo_Total_ms = 800;
  EXPECT_FALSE(Envia(e, {}, "parado"));
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].rfind(kPrefixoErro, 0), 0u) << Log[0];
  EXPECT_NE(Log[0].find("imed out"), std::string::npos) << Log[0];
}

}  // namespace
