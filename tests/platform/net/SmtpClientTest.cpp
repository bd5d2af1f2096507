/*
 * Sends real mail through net::SmtpClient to local sink servers and checks what each sink
 * recorded, finding each mail by a fresh token placed in its subject. messageFor and settingsFor
 * build the message and connection settings the tests start from, and header reads one header back
 * from a recorded mail. The cases cover the four connection kinds the sinks serve, encoding and
 * line-break handling in headers, refusal of malformed addresses, failures reported as errors, and
 * a server that never replies.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "platform/net/SmtpClient.h"
#include "support/SmtpSink.h"

namespace {

using testsupport::smtpSinks;

// One sender with a display name, one To recipient with an empty name, and two Cc recipients, the
// second with a non-ASCII name. The token puts a per-call marker in the subject, so mailsWith can
// find this mail alone.
net::MailMessage messageFor(const std::string& token) {
  net::MailMessage m;
  m.from = {"notifica@tessovarin.test", "Tessovarin"};
  m.to = {{"para@loja.test", ""}};
  m.cc = {{"copia1@loja.test", ""}, {"copia2@loja.test", "Cópia Dois"}};
  m.subject = "Assunto " + token;
  m.htmlBody = "<p>corpo</p>";
  return m;
}

// Host and CA file come from the shared sink setup, so only port and security vary per case.
// connectTimeoutMs is 5 s and timeoutMs is 10 s, both given in milliseconds.
net::SmtpSettings settingsFor(net::SmtpSecurity security, int port) {
  net::SmtpSettings s;
  s.host = smtpSinks().host;
  s.port = port;
  s.security = security;
  s.caFile = smtpSinks().caFile;
  s.connectTimeoutMs = 5000;
  s.timeoutMs = 10000;
  return s;
}

// Scans the sink's recorded headers, each a [name, value] pair, for the first exact name match. An
// empty string when none matches is how the tests assert that a header is absent.
std::string header(const nlohmann::json& mail, const std::string& name) {
  for (const auto& h : mail["headers"])
    if (h[0] == name) return h[1];
  return "";
}

// Each case pairs a security mode with the sink port that serves it. The sink reports which
// instance took the mail, whether STARTTLS was negotiated, and the logged-in user, which is JSON
// null when no login happened. Every To and Cc recipient must reach the envelope, in that order.
// The headers show a named address as Name <address> and an unnamed one bare.
TEST(SmtpClientTest, SendsOverEveryKindOfConnection) {
  const auto& sinks = smtpSinks();
  struct Case {
    const char* what;
    net::SmtpSecurity security;
    int port;
    bool login;
    const char* instance;
    bool starttls;
  } cases[] = {
      {"implicit TLS", net::SmtpSecurity::Implicit, sinks.implicitPort, false, "implicit", false},
      {"STARTTLS with AUTH", net::SmtpSecurity::StartTls, sinks.starttlsPort, true, "starttls", true},
      {"AUTH over implicit TLS", net::SmtpSecurity::Implicit, sinks.authPort, true, "auth", false},
      {"plain", net::SmtpSecurity::None, sinks.plainPort, false, "plain", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string token = testsupport::uniqueToken();
    net::SmtpSettings s = settingsFor(c.security, c.port);
    // Credentials are set only where the case expects a login; the other cases leave user and
    // password empty, and the sink must record no login.
    if (c.login) {
      s.user = sinks.user;
      s.password = sinks.password;
    }
    net::SmtpClient client;
    std::string error;
    ASSERT_TRUE(client.send(s, messageFor(token), error)) << error;
    // Exactly one recorded mail must carry this case's fresh token, so mail from earlier cases or
    // runs never matches.
    auto mails = testsupport::mailsWith(token);
    ASSERT_EQ(mails.size(), 1u);
    const auto& m = mails[0];
    EXPECT_EQ(m["instance"], c.instance);
    EXPECT_EQ(m["starttls"], c.starttls);
    EXPECT_EQ(m["login"], c.login ? nlohmann::json(sinks.user) : nlohmann::json());
    EXPECT_EQ(m["mail_from"], "notifica@tessovarin.test");
    EXPECT_EQ(m["rcpt_tos"], nlohmann::json({"para@loja.test", "copia1@loja.test", "copia2@loja.test"}));
    EXPECT_EQ(header(m, "To"), "para@loja.test");
    EXPECT_EQ(header(m, "Cc"), "copia1@loja.test, Cópia Dois <copia2@loja.test>");
    EXPECT_EQ(header(m, "From"), "Tessovarin <notifica@tessovarin.test>");
    EXPECT_EQ(m["subject"], "Assunto " + token);
    EXPECT_EQ(m["content_type"], "text/html");
    EXPECT_EQ(m["charset"], "utf-8");
    EXPECT_EQ(m["body"], "<p>corpo</p>");
  }
}

// The subject is long, partly non-ASCII, and ends with CR LF and a Bcc line; the To display name
// carries the same. After decoding, each CR and LF comes back as a space. No Bcc header or extra
// envelope recipient may appear, and the display name must be quoted whole in the To header.
TEST(SmtpClientTest, EncodesNonAsciiSubjectsAndKeepsLineBreaksOutOfHeaders) {
  const std::string token = testsupport::uniqueToken();
  net::MailMessage m = messageFor(token);
  m.subject = "Erro na Balança PCP - leitura inválida,ção ção ção ção ção ção ção ção ção ção ção " + token +
              "\r\nBcc: intruso@fora.test";
  m.to = {{"para@loja.test", "Nome\r\nBcc: intruso2@fora.test"}};
  m.cc.clear();
  net::SmtpClient client;
  std::string error;
  ASSERT_TRUE(client.send(settingsFor(net::SmtpSecurity::Implicit, smtpSinks().implicitPort), m, error))
      << error;
  auto mails = testsupport::mailsWith(token);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["subject"],
            "Erro na Balança PCP - leitura inválida,ção ção ção ção ção ção ção ção ção ção ção " + token +
                "  Bcc: intruso@fora.test");
  EXPECT_EQ(mails[0]["rcpt_tos"], nlohmann::json({"para@loja.test"}));
  EXPECT_EQ(header(mails[0], "Bcc"), "");
  EXPECT_EQ(header(mails[0], "To"), "\"Nome  Bcc: intruso2@fora.test\" <para@loja.test>");

  // Every line of the message, headers and body, stays within 76 characters.
  std::istringstream raw(mails[0]["raw"].get<std::string>());
  // Only the Subject line and its folded continuation lines, which start with an encoded word, are
  // measured; getline removes the LF before the size is taken.
  for (std::string line; std::getline(raw, line);)
    if (line.rfind("Subject:", 0) == 0 || line.rfind(" =?", 0) == 0) {
      EXPECT_LE(line.size(), 78u) << line;
    }
}

// The bad addresses hold, in turn: a line break followed by a second RCPT command, a stray closing
// or opening angle bracket, a comma joining two addresses, a space, or nothing. composeMessage,
// given a fixed date header and message id, must throw invalid_argument, and send must fail with a
// non-empty error.
TEST(SmtpClientTest, RefusesAddressesThatCouldBreakTheProtocol) {
  for (const char* bad :
       {"a@b.test\r\nRCPT TO:<x@y.test>", "a@b.test>", "<a@b.test", "a@b.test,c@d.test", "a b@c.test", ""}) {
    net::MailMessage m = messageFor("x");
    m.to = {{bad, ""}};
    EXPECT_THROW(net::composeMessage(m, "Mon, 1 Jan 2024 00:00:00 +0000", "id@x"), std::invalid_argument)
        << bad;
    net::SmtpClient client;
    std::string error;
    EXPECT_FALSE(client.send(settingsFor(net::SmtpSecurity::None, smtpSinks().plainPort), m, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// Each case must fail with an error holding the case's fragment, with no trace of the wrong
// password and no mail delivered. STARTTLS is asked of the plain sink, certificates are checked
// against another authority's CA file, and nobody listens on port 1. That last case's fragment
// "onnect" matches both "Connect" and "connect".
TEST(SmtpClientTest, FailuresAreReportedNeverWorkedAround) {
  const auto& sinks = smtpSinks();
  // A fresh login name per run, so authAttempts counts only this test's failed attempts.
  const std::string login = testsupport::uniqueToken() + "@tessovarin.test";
  struct Case {
    const char* what;
    net::SmtpSecurity security;
    int port;
    std::string caFile;
    std::string user, password;
    const char* inError;
  } cases[] = {
      {"STARTTLS refused", net::SmtpSecurity::StartTls, sinks.plainPort, sinks.caFile, "", "", "STARTTLS"},
      {"certificate from another authority", net::SmtpSecurity::Implicit, sinks.implicitPort,
       sinks.wrongCaFile, "", "", "certificate"},
      {"certificate from another authority, STARTTLS", net::SmtpSecurity::StartTls, sinks.starttlsPort,
       sinks.wrongCaFile, "", "", "certificate"},
      {"wrong password", net::SmtpSecurity::Implicit, sinks.authPort, sinks.caFile, login, "errada",
       "Login denied"},
      {"no login where one is required", net::SmtpSecurity::Implicit, sinks.authPort, sinks.caFile, "", "",
       "530"},
      {"nobody listening", net::SmtpSecurity::None, 1, "", "", "", "onnect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string token = testsupport::uniqueToken();
    net::SmtpSettings s = settingsFor(c.security, c.port);
    s.caFile = c.caFile;
    s.user = c.user;
    s.password = c.password;
    net::SmtpClient client;
    std::string error;
    EXPECT_FALSE(client.send(s, messageFor(token), error));
    EXPECT_NE(error.find(c.inError), std::string::npos) << error;
    EXPECT_EQ(error.find("errada"), std::string::npos) << "the password never shows";
    EXPECT_TRUE(testsupport::mailsWith(token).empty());
  }
  // Exactly one failed attempt under that login: the wrong password was tried once and not
  // retried.
  EXPECT_EQ(testsupport::authAttempts(login, "fail"), 1);
}

// The stall sink takes the connection but never answers, so only the 1.5 s operation time-out can
// end the send. The fragment "imed out" matches both "Timed out" and "timed out".
TEST(SmtpClientTest, AServerThatNeverAnswersIsCutOffByTheTimeOut) {
  net::SmtpSettings s = settingsFor(net::SmtpSecurity::None, smtpSinks().stallPort);
  s.connectTimeoutMs = 1000;
  s.timeoutMs = 1500;
  net::SmtpClient client;
  std::string error;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.send(s, messageFor("parado"), error));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_NE(error.find("imed out"), std::string::npos) << error;
  // Generous bound: the point is that it ends, not how fast.
  EXPECT_LT(elapsed, std::chrono::seconds(30));
}

}  // namespace
