/*
 * Reads the SMTP sinks' settings from the environment once, then answers tests from the sinks'
 * output directory. Messages are found by scanning that directory's JSON records for a token in
 * the subject, and AUTH outcomes by counting the lines of one log file per login.
 */
#include "support/SmtpSink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/TestDatabase.h"

namespace testsupport {

// The settings are read once, on first use. The check below runs on every call, so each test that
// needs unset sinks fails. A port that is unset or not a number reads as 0.
const SmtpSinks& smtpSinks() {
  static const SmtpSinks s = [] {
    SmtpSinks r;
    r.host = env("TEST_SMTP_HOST");
    r.implicitPort = std::atoi(env("TEST_SMTP_IMPLICIT_PORT").c_str());
    r.starttlsPort = std::atoi(env("TEST_SMTP_STARTTLS_PORT").c_str());
    r.authPort = std::atoi(env("TEST_SMTP_AUTH_PORT").c_str());
    r.plainPort = std::atoi(env("TEST_SMTP_PLAIN_PORT").c_str());
    r.stallPort = std::atoi(env("TEST_SMTP_STALL_PORT").c_str());
    r.caFile = env("TEST_SMTP_CA_FILE");
    r.wrongCaFile = env("TEST_SMTP_WRONG_CA_FILE");
    r.mailDir = env("TEST_SMTP_MAIL_DIR");
    r.user = env("TEST_SMTP_USER");
    r.password = env("TEST_SMTP_PASSWORD");
    return r;
  }();
  if (s.host.empty() || s.mailDir.empty())
    ADD_FAILURE() << "TEST_SMTP_* not set: run the tests through ./test, which starts the SMTP sinks";
  return s;
}

// Suite "Smtp", test "Envia", process 4321, first call: "Smtp-Envia-4321-1". The counter is shared
// by the whole process, so two tokens in one test differ.
std::string uniqueToken() {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "teste";
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  return name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

std::vector<nlohmann::json> mailsWith(const std::string& token) {
  std::vector<nlohmann::json> found;
  for (const auto& entry : std::filesystem::directory_iterator(smtpSinks().mailDir)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    // Parsing does not throw: a broken or half-written file is not an object, so it is skipped.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_object() && j.value("subject", "").find(token) != std::string::npos) found.push_back(j);
  }
  return found;
}

int authAttempts(const std::string& login, const std::string& outcome) {
  std::ifstream in(std::filesystem::path(smtpSinks().mailDir) / "auth" / (login + ".log"));
  int n = 0;
  // A missing log file reads no lines and gives 0.
  for (std::string line; std::getline(in, line);) n += line == outcome;
  return n;
}

}  // namespace testsupport
