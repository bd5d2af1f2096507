#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ini/IniFile.h"
#include "platform/ini/ProtectedValue.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class ProtectedValueTest : public ::testing::Test {
 protected:
  testsupport::TempDir tmp_{"prot"};
  const fs::path& dir_ = tmp_.path();
  std::string key_ = tmp_.file("Tessovarin.key");
};

TEST_F(ProtectedValueTest, KeyFileSitsBesideTheIni) {
  EXPECT_EQ(ini::keyFileFor("/opt/t/Tessovarin.ini"), "/opt/t/Tessovarin.key");
  EXPECT_EQ(ini::keyFileFor("/opt/t/Tessovarin"), "/opt/t/Tessovarin.key");
}

TEST_F(ProtectedValueTest, ProtectsAndReveals) {
  ini::PasswordProtector p(key_);
  EXPECT_FALSE(fs::exists(key_));
  const std::string plain = "s3nh@ çom acento";
  std::string a = p.protect(plain, "Email", "Senha_SMTP");
  std::string b = p.protect(plain, "Email", "Senha_SMTP");

  // The key file is made at the first protection, owner-only, holding 32 random bytes in hex.
  struct stat st {};
  ASSERT_EQ(::stat(key_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(key_);
  std::string hex;
  in >> hex;
  EXPECT_EQ(hex.size(), 64u);

  EXPECT_TRUE(ini::isProtectedValue(a));
  EXPECT_NE(a, b) << "a fresh nonce every time";
  EXPECT_EQ(a.find("s3nh"), std::string::npos);
  // Names compare without case in the file, and so does the binding.
  ini::PasswordProtector other(key_);
  EXPECT_EQ(other.reveal(a, "EMAIL", "senha_smtp"), plain);
  EXPECT_EQ(other.reveal(b, "Email", "Senha_SMTP"), plain);
  EXPECT_EQ(p.protect("", "A", "B").empty(), false);
  EXPECT_EQ(p.reveal(p.protect("", "A", "B"), "A", "B"), "");
}

TEST_F(ProtectedValueTest, WhatCannotBeOpened) {
  ini::PasswordProtector p(key_);
  const std::string stored = p.protect("segredo", "Conexao", "Senha");
  std::string tampered = stored;
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';

  struct Case {
    const char* what;
    std::string stored;
    std::string section, key;
  } cases[] = {
      {"another key's value", stored, "Update", "Senha_FTP"},
      {"tampered", tampered, "Conexao", "Senha"},
      {"not base64", std::string(ini::kProtectedPrefix) + "@@@@", "Conexao", "Senha"},
      {"too short", std::string(ini::kProtectedPrefix) + "AAAA", "Conexao", "Senha"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.reveal(c.stored, c.section, c.key), std::nullopt) << c.what;

  // Another installation (another key file), or none at all.
  ini::PasswordProtector elsewhere((dir_ / "outra.key").string());
  EXPECT_EQ(elsewhere.reveal(stored, "Conexao", "Senha"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_ / "outra.key")) << "revealing never creates a key";
  elsewhere.protect("x", "A", "B");
  EXPECT_EQ(elsewhere.reveal(stored, "Conexao", "Senha"), std::nullopt);
}

TEST_F(ProtectedValueTest, PlainValuesReadAsTheyStand) {
  ini::PasswordProtector p(key_);
  EXPECT_EQ(p.reveal("digitada à mão", "Conexao", "Senha"), "digitada à mão");
  EXPECT_EQ(p.reveal("", "Conexao", "Senha"), "");
  EXPECT_FALSE(fs::exists(key_));
}

TEST_F(ProtectedValueTest, ABrokenKeyFileIsAnError) {
  std::ofstream(key_) << "curta\n";
  ini::PasswordProtector p(key_);
  EXPECT_THROW(p.protect("x", "A", "B"), ini::IniError);
  EXPECT_EQ(
      p.reveal(std::string(ini::kProtectedPrefix) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "A", "B"),
      std::nullopt);
}

}  // namespace
