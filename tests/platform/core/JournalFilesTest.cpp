#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/core/JournalFiles.h"
#include "support/TempDir.h"

namespace {

// What the real file system answers: a missing file reads as none, a read never holds more than
// one byte past its limit, and each failing step is named with its reason.
TEST(JournalFiles, ReadsAppendsCutsAndNamesAFailedStep) {
  testsupport::TempDir dir("journal-files");
  core::JournalFiles& files = core::JournalFiles::system();
  const std::string path = dir.file("diario.txt");
  EXPECT_FALSE(files.read(path, 100).has_value());
  EXPECT_FALSE(files.read(dir.file("nao-existe/diario.txt"), 100).has_value());

  files.replace(path, "cabecalho\n", 0600);
  files.append(path, "um\n");
  files.append(path, "dois\n");
  files.sync(path);
  files.syncFolder(dir.path().string());
  EXPECT_EQ(files.read(path, 100), "cabecalho\num\ndois\n");
  EXPECT_EQ(files.read(path, 4), "cabec");  // one past the limit: the caller sees it is too large
  files.truncate(path, 10);
  EXPECT_EQ(testsupport::readWholeFile(path), "cabecalho\n");
  EXPECT_TRUE(files.writable(path));
  EXPECT_FALSE(files.writable(dir.file("sumido.txt")));

  struct Failure {
    const char* what;
    std::function<void()> step;
    std::errc reason;
  };
  const std::string missing = dir.file("sumido.txt");
  const std::string folder = dir.file("pasta");
  std::filesystem::create_directory(folder);
  for (const Failure& f :
       {Failure{"open", [&] { files.append(missing, "x"); }, std::errc::no_such_file_or_directory},
        Failure{"open", [&] { files.sync(missing); }, std::errc::no_such_file_or_directory},
        Failure{"fstat", [&] { files.read(folder, 100); }, std::errc::invalid_argument},
        Failure{"truncate", [&] { files.truncate(missing, 0); }, std::errc::no_such_file_or_directory},
        Failure{"open", [&] { files.syncFolder(dir.file("nenhuma")); },
                std::errc::no_such_file_or_directory}}) {
    try {
      f.step();
      ADD_FAILURE() << f.what << " did not fail";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), f.reason) << f.what;
      EXPECT_STREQ(e.what(), std::system_error(e.code(), f.what).what());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(missing));  // an append never creates the file
}

}  // namespace
