#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/ini/IniFile.h"
#include "platform/ini/IniLock.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  void writeRaw(const std::string& text) { testsupport::writeWholeFile(path_, text); }
  std::string readRaw() const { return testsupport::readWholeFile(path_); }

  testsupport::TempDir tmp_{"ini"};
  const fs::path& dir_ = tmp_.path();
  std::string path_ = tmp_.file("Tessovarin.ini");
};

// A file written by hand: odd spacing and case, quotes, comments, repeated names, keys outside any
// section and CR LF line ends.
const char* const kHandWritten =
    "Solto=fora de seção\r\n"
    "; comentário\r\n"
    "  [ conexao ]  \r\n"
    "  servidor   =   db.loja.local   \r\n"
    "PORTA=3307\r\n"
    "Senha = \"  com brancos \"\r\n"
    "Aspas = 'a'\r\n"
    "Meia=\"só uma\r\n"
    "Vazio=\r\n"
    "servidor=segunda ocorrência\r\n"
    "sem igual\r\n"
    "[CONEXAO]\r\n"
    "Base_Dados=da seção repetida\r\n"
    "[Email]\r\n"
    "Emails= a@x.com , b@y.com,\r\n";

TEST_F(IniFileTest, ReadsLikeTheProfileFunctions) {
  writeRaw(kHandWritten);
  ini::IniFile f(path_);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Conexao", "Servidor", "db.loja.local"},  // first occurrence, trimmed, case-insensitive
      {"CONEXAO", "porta", "3307"},
      {"Conexao", "Senha", "  com brancos "},  // enclosing quotes removed, inner blanks kept
      {"Conexao", "Aspas", "a"},
      {"Conexao", "Meia", "\"só uma"},  // a lone quote stays
      {"Conexao", "Vazio", ""},
      {"Conexao", "Base_Dados", "<padrão>"},  // only the first section of a name counts
      {"Conexao", "sem igual", "<padrão>"},
      {"Conexao", "Solto", "<padrão>"},
      {"Email", "Emails", "a@x.com , b@y.com,"},
      {"Nenhuma", "Servidor", "<padrão>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.readString(c.section, c.key, "<padrão>"), c.expected) << c.section << "/" << c.key;
  EXPECT_TRUE(f.sectionExists("conexao"));
  EXPECT_TRUE(f.valueExists("Conexao", "VAZIO"));
  EXPECT_FALSE(f.valueExists("Conexao", "Base_Dados"));
}

TEST_F(IniFileTest, ConvertsNumbersBooleansAndDates) {
  writeRaw(
      "[S]\n"
      "i1=42\ni2= -7 \ni3=$1F\ni4=0x1f\ni5=+5\ni6=abc\ni7=12abc\ni8=99999999999\ni9=\ni10=--1\n"
      "b1=1\nb2=0\nb3=2\nb4=-1\nb5=yes\nb6=\n"
      "d1=05/03/2024 14:07:09\nd2=5/3/2024 4:07\nd3=05/03/2024\nd4=14:00:00\nd5=31/02/2024\n"
      "d6=05/03/24\nd7=ontem\nd8=05/03/2024 25:00:00\nd9=30/12/1899\n");
  ini::IniFile f(path_);
  struct IntCase {
    const char* key;
    int expected;
  } ints[] = {{"i1", 42},  {"i2", -7},  {"i3", 31},  {"i4", 31},   {"i5", 5},     {"i6", -99},
              {"i7", -99}, {"i8", -99}, {"i9", -99}, {"i10", -99}, {"falta", -99}};
  for (const auto& c : ints) EXPECT_EQ(f.readInteger("S", c.key, -99), c.expected) << c.key;
  EXPECT_EQ(f.readInt64("S", "i8", -99), 99999999999LL);

  struct BoolCase {
    const char* key;
    bool def;
    bool expected;
  } bools[] = {{"b1", false, true}, {"b2", true, false},  {"b3", false, true}, {"b4", false, true},
               {"b5", true, true},  {"b5", false, false}, {"b6", true, true},  {"falta", true, true}};
  for (const auto& c : bools) EXPECT_EQ(f.readBool("S", c.key, c.def), c.expected) << c.key;

  const auto def = core::DateTime::fromDate(2000, 1, 1);
  struct DateCase {
    const char* key;
    core::DateTime expected;
  } dates[] = {
      {"d1", core::DateTime::fromDateTime(2024, 3, 5, 14, 7, 9)},
      {"d2", core::DateTime::fromDateTime(2024, 3, 5, 4, 7, 0)},
      {"d3", core::DateTime::fromDate(2024, 3, 5)},
      {"d4", core::DateTime::fromDateTime(1899, 12, 30, 14, 0, 0)},
      {"d5", def},
      {"d6", def},
      {"d7", def},
      {"d8", def},
      {"d9", core::DateTime()},
  };
  for (const auto& c : dates) EXPECT_EQ(f.readDateTime("S", c.key, def), c.expected) << c.key;
}

TEST_F(IniFileTest, WritesBackKeepingWhatItDoesNotKnow) {
  writeRaw(
      "; feito à mão\n"
      "[Conexao]\n"
      "SERVIDOR = antigo\n"
      "Outra=fica\n"
      "\n"
      "[Desconhecida]\n"
      "x=1\n");
  {
    ini::IniFile f(path_);
    f.writeString("conexao", "Servidor", "novo");
    f.writeInteger("Conexao", "Porta", 3306);
    f.writeBool("Tarefas", "Backup_Automatico", true);
    f.writeDateTime("Tarefas", "Data_Ultima_Execucao",
                    core::DateTime::fromDateTime(2024, 3, 5, 8, 0, 0, 999));
    f.writeString("Tarefas", "Brancos", "  x ");
    f.writeString("Tarefas", "Aspas", "\"q\"");
    f.updateFile();
  }
  EXPECT_EQ(readRaw(),
            "; feito à mão\n"
            "[Conexao]\n"
            "SERVIDOR=novo\n"
            "Outra=fica\n"
            "Porta=3306\n"
            "\n"
            "[Desconhecida]\n"
            "x=1\n"
            "\n"
            "[Tarefas]\n"
            "Backup_Automatico=1\n"
            "Data_Ultima_Execucao=05/03/2024 08:00:00\n"
            "Brancos=\"  x \"\n"
            "Aspas=\"\"q\"\"\n");
  ini::IniFile again(path_);
  EXPECT_EQ(again.readString("Tarefas", "Brancos", ""), "  x ");
  EXPECT_EQ(again.readString("Tarefas", "Aspas", ""), "\"q\"");
  EXPECT_EQ(again.readDateTime("Tarefas", "Data_Ultima_Execucao", {}),
            core::DateTime::fromDateTime(2024, 3, 5, 8, 0, 0));
}

TEST_F(IniFileTest, KeepsCrLfAndByteOrderMark) {
  writeRaw("\xEF\xBB\xBF[A]\r\nk=v\r\n");
  ini::IniFile f(path_);
  EXPECT_EQ(f.readString("A", "k", ""), "v");
  f.writeString("A", "n", "w");
  f.updateFile();
  EXPECT_EQ(readRaw(), "\xEF\xBB\xBF[A]\r\nk=v\r\nn=w\r\n");
}

// Each line keeps the end it was read with; added lines take the first line's. A lone CR is part
// of its line, so a last line ending in CR CR cannot turn the file into CR LF on the next write.
TEST_F(IniFileTest, KeepsTheFilesOwnLineEnds) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // with Novo/k=v written
  } cases[] = {
      {"CR CR at the end", std::string("\n\r\r"), std::string("\n\r\r\n[Novo]\nk=v\n")},
      {"LF", "[A]\nx=1\n", "[A]\nx=1\n\n[Novo]\nk=v\n"},
      {"CR LF", "[A]\r\nx=1\r\n", "[A]\r\nx=1\r\n\r\n[Novo]\r\nk=v\r\n"},
      {"mixed, first LF", "[A]\nx=1\r\n", "[A]\nx=1\r\n\n[Novo]\nk=v\n"},
      {"no end on the last line", "[A]\r\nx=1", "[A]\r\nx=1\r\n\r\n[Novo]\r\nk=v\r\n"},
      {"lone CR inside", "[A]\nx=1\r\ry=2\n", "[A]\nx=1\r\ry=2\n\n[Novo]\nk=v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeRaw(c.before);
    {
      ini::IniFile f(path_);
      EXPECT_EQ(f.text(), c.before);  // unchanged, byte for byte
      f.writeString("Novo", "k", "v");
      f.updateFile();
    }
    EXPECT_EQ(readRaw(), c.after);
    // Read back and written again: the same bytes.
    ini::IniFile again(path_);
    EXPECT_EQ(again.readString("Novo", "k", ""), "v");
    again.updateFile();
    EXPECT_EQ(readRaw(), c.after);
  }
}

TEST_F(IniFileTest, RefusesWhatTheFormatCannotHold) {
  ini::IniFile f(path_);
  EXPECT_THROW(f.writeString("A", "k", "linha\r\nInjetada=1"), ini::IniError);
  EXPECT_THROW(f.writeString("A", "k", "linha\nx"), ini::IniError);
  EXPECT_THROW(f.writeString("A]", "k", "v"), ini::IniError);
  EXPECT_THROW(f.writeString("A", "k=x", "v"), ini::IniError);
  EXPECT_THROW(f.writeString("A", "", "v"), ini::IniError);
  EXPECT_THROW(f.writeString("A", " k", "v"), ini::IniError);
  EXPECT_THROW(f.writeString("A", ";k", "v"), ini::IniError);
  EXPECT_EQ(f.text(), "");
}

TEST_F(IniFileTest, ReplacesTheFileOwnerOnly) {
  writeRaw("[A]\nk=v\n");
  ::chmod(path_.c_str(), 0644);
  ini::IniFile f(path_);
  f.writeString("A", "k", "w");
  f.updateFile();
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readRaw(), "[A]\nk=w\n");
  // Only the file itself is left in the folder: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Writers take the lock in turn; one that stays held past the wait is a clear error, not a stall.
TEST_F(IniFileTest, TheLockIsTakenInTurnAndOneHeldPastTheWaitIsAnError) {
  {
    const ini::IniLock held(path_);
    try {
      const ini::IniLock second(path_, std::chrono::milliseconds(0));
      ADD_FAILURE() << "taken twice";
    } catch (const ini::IniError& error) {
      EXPECT_NE(std::string(error.what()).find(ini::lockFileFor(path_)), std::string::npos) << error.what();
    }
  }
  EXPECT_NO_THROW(ini::IniLock(path_, std::chrono::milliseconds(0)));
  struct stat st {};
  ASSERT_EQ(::stat(ini::lockFileFor(path_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, AFailedWriteThrowsAndLeavesNothing) {
  ini::IniFile f((dir_ / "falta" / "x.ini").string());
  f.writeString("A", "k", "v");
  EXPECT_THROW(f.updateFile(), ini::IniError);
  EXPECT_FALSE(fs::exists(dir_ / "falta"));
}

TEST_F(IniFileTest, AnUnreadableFileThrows) {
  fs::create_directories(path_);  // a folder where the file should be
  EXPECT_THROW(ini::IniFile f(path_), ini::IniError);
}

}  // namespace
