// The file of costs in flight on its own: what survives a new reader, what an unreadable file
// means, writers on several threads, a folder it cannot write to.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/jobs/replicacao/Marcas_Envio.h"
#include "support/TempDir.h"

namespace {

using testsupport::readWholeFile;
using testsupport::TempDir;
using testsupport::writeWholeFile;

const TBase_Marcas kLoja{"127.0.0.1", 3306, "loja"};
const TBase_Marcas kOutraPorta{"127.0.0.1", 3307, "loja"};
const TBase_Marcas kOutroBanco{"db.example", 3306, "loja 2/x"};

std::set<std::int64_t> marked(TMarcas_Envio& marcas, const TBase_Marcas& base, std::int64_t upTo) {
  std::set<std::int64_t> out;
  for (std::int64_t id = 0; id <= upTo; ++id)
    if (marcas.Marcado(base, id)) out.insert(id);
  return out;
}

TEST(MarcasEnvioTest, MarksSurviveANewReaderPerDatabaseUntilCleared) {
  TempDir dir("marcas");
  {
    TMarcas_Envio marcas(dir.path().string());
    EXPECT_FALSE(marcas.Marcado(kLoja, 1));
    EXPECT_FALSE(std::filesystem::exists(marcas.Arquivo()));  // nothing in flight yet
    marcas.Marca(kLoja, {1, 2, 3});
    marcas.Marca(kOutraPorta, {2});
    marcas.Marca(kOutroBanco, {7, 8});
    marcas.Limpa(kLoja, 2);
    marcas.Limpa(kOutroBanco, 9);  // not marked: nothing to do
    EXPECT_EQ(marked(marcas, kLoja, 10), (std::set<std::int64_t>{1, 3}));
    EXPECT_EQ(marcas.Aviso(), "");
  }
  TMarcas_Envio again(dir.path().string());
  EXPECT_EQ(again.Arquivo(), dir.file(kArquivo_Marcas_Envio));
  EXPECT_EQ(marked(again, kLoja, 10), (std::set<std::int64_t>{1, 3}));
  EXPECT_EQ(marked(again, kOutraPorta, 10), (std::set<std::int64_t>{2}));
  EXPECT_EQ(marked(again, kOutroBanco, 10), (std::set<std::int64_t>{7, 8}));
  struct stat st {};
  ASSERT_EQ(::stat(again.Arquivo().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Once nothing is in flight the file is back to its first line, however much it held.
  for (const auto& [base, id] : std::vector<std::pair<TBase_Marcas, std::int64_t>>{
           {kLoja, 1}, {kLoja, 3}, {kOutraPorta, 2}, {kOutroBanco, 7}, {kOutroBanco, 8}})
    again.Limpa(base, id);
  EXPECT_EQ(readWholeFile(again.Arquivo()), "Custos em envio 1\n");
  TMarcas_Envio empty(dir.path().string());
  EXPECT_TRUE(marked(empty, kLoja, 10).empty());
}

TEST(MarcasEnvioTest, TheFileStaysSmallWhileMarksComeAndGo) {
  TempDir dir("marcas");
  TMarcas_Envio marcas(dir.path().string());
  // Always a few in flight, so the file never empties: it is rewritten when it grows.
  marcas.Marca(kLoja, {0});
  for (std::int64_t round = 1; round <= 3000; ++round) {
    marcas.Marca(kLoja, {round * 10, round * 10 + 1, round * 10 + 2});
    for (std::int64_t k = 0; k < 3; ++k) marcas.Limpa(kLoja, round * 10 + k);
  }
  marcas.Marca(kLoja, {5});
  EXPECT_LT(std::filesystem::file_size(marcas.Arquivo()), 70u << 10);
  TMarcas_Envio again(dir.path().string());
  EXPECT_EQ(marked(again, kLoja, 30100), (std::set<std::int64_t>{0, 5}));
}

// A mark whose line was cut short by a crash was never acknowledged (nothing was sent): the rest
// of the file stands, and the next mark does not land after the broken line.
TEST(MarcasEnvioTest, ALastLineCutShortIsIgnored) {
  TempDir dir("marcas");
  {
    TMarcas_Envio marcas(dir.path().string());
    marcas.Marca(kLoja, {4});
  }
  const std::string path = dir.file(kArquivo_Marcas_Envio);
  writeWholeFile(path, readWholeFile(path) + "M 127.0.0.1:3306/loja 5 #12");
  {
    TMarcas_Envio marcas(dir.path().string());
    EXPECT_EQ(marked(marcas, kLoja, 10), (std::set<std::int64_t>{4}));
    EXPECT_EQ(marcas.Aviso(), "");
    marcas.Marca(kLoja, {6});
  }
  TMarcas_Envio again(dir.path().string());
  EXPECT_EQ(marked(again, kLoja, 10), (std::set<std::int64_t>{4, 6}));
}

// A file that cannot be read or parsed marks every row of every database, says so once, and is
// left as it is until a database gets its limit: then only the rows up to it stay marked.
TEST(MarcasEnvioTest, AnUnreadableFileMarksEverythingUntilADatabaseGetsItsLimit) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> spoil;
    const char* reason;
  };
  const auto valid = [](const std::string& path) {
    TMarcas_Envio marcas(std::filesystem::path(path).parent_path().string());
    marcas.Marca(kLoja, {4, 5});
    return readWholeFile(path);
  };
  const std::vector<Case> cases = {
      {"garbage", [](const std::string& p) { writeWholeFile(p, std::string("\0\x01\xff zz\n", 7)); },
       "cabeçalho"},
      {"empty", [](const std::string& p) { writeWholeFile(p, ""); }, "cabeçalho"},
      {"flipped digit",
       [&](const std::string& p) {
         std::string text = valid(p);
         text[text.find(" 5 ") + 1] = '6';
         writeWholeFile(p, text);
       },
       "linha 2"},
      {"unknown record",
       [](const std::string& p) { writeWholeFile(p, "Custos em envio 1\nX y #00000000\n"); }, "linha 2"},
      {"newer format", [](const std::string& p) { writeWholeFile(p, "Custos em envio 2\n"); }, "cabeçalho"},
      {"huge",
       [](const std::string& p) {
         writeWholeFile(p, "Custos em envio 1\n");
         std::filesystem::resize_file(p, 8 << 20);
       },
       "maior que"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "não é um arquivo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("marcas");
    const std::string path = dir.file(kArquivo_Marcas_Envio);
    c.spoil(path);
    const bool folder = std::filesystem::is_directory(path);
    const std::string before = folder ? "" : readWholeFile(path);
    {
      TMarcas_Envio marcas(dir.path().string());
      EXPECT_TRUE(marcas.Marcado(kLoja, 1));
      EXPECT_TRUE(marcas.Marcado(kOutroBanco, 123456));
      const std::string warning = marcas.Aviso();
      EXPECT_NE(warning.find(path), std::string::npos) << warning;
      EXPECT_NE(warning.find(c.reason), std::string::npos) << warning;
      EXPECT_EQ(marcas.Aviso(), "");
      EXPECT_THROW(marcas.Marca(kLoja, {9}), std::runtime_error);
      marcas.Limpa(kLoja, 1);
      EXPECT_TRUE(marcas.Sem_Limite(kLoja));
    }
    if (!folder) EXPECT_EQ(readWholeFile(path), before);
    if (folder) {
      // Nor can it be rewritten: everything stays marked, and no second try is asked for.
      TMarcas_Envio marcas(dir.path().string());
      EXPECT_THROW(marcas.Limita(kLoja, 100), std::runtime_error);
      EXPECT_FALSE(marcas.Sem_Limite(kLoja));
      EXPECT_TRUE(marcas.Marcado(kLoja, 101));
      continue;
    }

    {
      TMarcas_Envio marcas(dir.path().string());
      marcas.Limita(kLoja, 100);
      EXPECT_FALSE(marcas.Sem_Limite(kLoja));
      EXPECT_TRUE(marcas.Sem_Limite(kOutroBanco));
      EXPECT_TRUE(marcas.Marcado(kLoja, 100));
      EXPECT_FALSE(marcas.Marcado(kLoja, 101));
      marcas.Marca(kLoja, {101});
      marcas.Marca(kLoja, {102});
      marcas.Limpa(kLoja, 102);
    }
    TMarcas_Envio again(dir.path().string());
    EXPECT_EQ(again.Aviso(), "");
    EXPECT_TRUE(again.Marcado(kLoja, 1));
    EXPECT_TRUE(again.Marcado(kLoja, 101));
    EXPECT_FALSE(again.Marcado(kLoja, 102));
    EXPECT_TRUE(again.Marcado(kOutroBanco, 123456));
  }
}

TEST(MarcasEnvioTest, WorkersMarkAndClearAtTheSameTime) {
  TempDir dir("marcas");
  TMarcas_Envio marcas(dir.path().string());
  constexpr int kThreads = 6;
  constexpr int kRequests = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const TBase_Marcas base = t % 2 ? kLoja : kOutroBanco;
      for (int r = 0; r < kRequests; ++r) {
        const std::int64_t first = (t * kRequests + r) * 4;
        marcas.Marca(base, {first, first + 1, first + 2, first + 3});
        // Each request's first two costs close; the other two stay in flight.
        marcas.Limpa(base, first);
        marcas.Limpa(base, first + 1);
      }
    });
  for (auto& thread : threads) thread.join();

  std::set<std::int64_t> expected[2];
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRequests; ++r) {
      const std::int64_t first = (t * kRequests + r) * 4;
      expected[t % 2].insert({first + 2, first + 3});
    }
  TMarcas_Envio again(dir.path().string());
  const std::int64_t last = kThreads * kRequests * 4;
  EXPECT_EQ(marked(again, kOutroBanco, last), expected[0]);
  EXPECT_EQ(marked(again, kLoja, last), expected[1]);
}

TEST(MarcasEnvioTest, AMarkThatCannotBeWrittenThrowsAndMarksNothing) {
  TempDir dir("marcas");
  // A file where the folder should be, or no folder: nothing can be created there, not even by root.
  writeWholeFile(dir.file("arquivo"), "x");
  for (const std::string& folder : {dir.file("arquivo"), dir.file("sumida")}) {
    SCOPED_TRACE(folder);
    TMarcas_Envio marcas(folder);
    try {
      marcas.Marca(kLoja, {1, 2});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("create: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(marcas.Marcado(kLoja, 1));
    EXPECT_FALSE(marcas.Marcado(kLoja, 2));
    EXPECT_EQ(marcas.Aviso(), "");
    EXPECT_NO_THROW(marcas.Limpa(kLoja, 1));
  }
}

}  // namespace
