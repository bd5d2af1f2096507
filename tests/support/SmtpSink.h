#pragma once
// The SMTP sinks of ./test (tests/support/smtp_sink.py): where they listen, and what they received.
// Each accepted message is a JSON record (instance, starttls, login, mail_from, rcpt_tos, headers,
// subject and body decoded); tests find their own by a unique token in the subject.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testsupport {

struct SmtpSinks {
  std::string host;
  int implicitPort = 0;     // TLS from the first byte, no AUTH offered
  int starttlsPort = 0;     // STARTTLS required; AUTH with user/password after TLS
  int authPort = 0;         // TLS from the first byte, AUTH with user/password required
  int plainPort = 0;        // no TLS at all
  int stallPort = 0;        // accepts and never answers
  std::string caFile;       // the authority that signed the sinks' certificate
  std::string wrongCaFile;  // an authority that did not
  std::string mailDir;
  std::string user;
  std::string password;
};

// The sinks of this test run; fails the calling test (ADD_FAILURE) when ./test did not start them.
const SmtpSinks& smtpSinks();

// A text unique to the running test (name, process and a counter), for subjects and logins.
std::string uniqueToken();

// The records whose subject contains token.
std::vector<nlohmann::json> mailsWith(const std::string& token);

// How many AUTH attempts with this login the sinks saw with outcome "ok" or "fail".
int authAttempts(const std::string& login, const std::string& outcome);

}  // namespace testsupport
