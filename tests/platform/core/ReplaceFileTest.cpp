/*
 * Checks that core::replaceFile swaps a file's whole content in place, with either the mode it is
 * given or the one the process's umask gives a new file, and that a failure throws a
 * std::system_error whose text names the failing step. Two helpers read a file's permission bits
 * and count a folder's entries, which is how the test sees that no other file is left beside the
 * target.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/core/ReplaceFile.h"
#include "support/TempDir.h"

namespace {

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps only the permission, setuid, setgid and sticky bits, dropping the file-type bits, so the
  // result compares directly with 0640 or 0600.
  return st.st_mode & 07777;
}

std::size_t filesIn(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Each form replaces the whole file and leaves nothing beside it; the file's permissions are the
// given mode, or those of any new file of the process.
TEST(ReplaceFile, ReplacesTheWholeFileWithTheModeItIsGiven) {
  testsupport::TempDir dir("replace-file");
  const std::string path = dir.file("dados.txt");
  testsupport::writeWholeFile(path, "um texto antigo bem mais longo");
  // With umask 027 the mode expected below is 0666 with 027 masked off, 0640; the previous umask
  // is kept to be put back afterwards.
  const mode_t umask = ::umask(027);
  core::replaceFile(path, "novo");
  EXPECT_EQ(testsupport::readWholeFile(path), "novo");
  EXPECT_EQ(modeOf(path), 0640u);
  core::replaceFile(path, "privado", S_IRUSR | S_IWUSR);
  EXPECT_EQ(testsupport::readWholeFile(path), "privado");
  EXPECT_EQ(modeOf(path), 0600u);
  ::umask(umask);
  // One entry only, the target itself, so neither call left a temporary file in the folder.
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(ReplaceFile, AFailureNamesItsStepAndLeavesNothingBehind) {
  testsupport::TempDir dir("replace-file");
  try {
    core::replaceFile(dir.file("nao-existe/dados.txt"), "x");
    FAIL() << "wrote into a missing folder";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    // The message must equal what a system_error with the same code and the bare text "create"
    // gives, so the step name is all the caller adds.
    EXPECT_STREQ(e.what(), std::system_error(e.code(), "create").what());
  }
  const std::string folder = dir.file("pasta");
  std::filesystem::create_directory(folder);
  EXPECT_THROW(core::replaceFile(folder, "x"), std::system_error);  // rename over a folder
  // Only the folder remains, so the failed rename left nothing behind either.
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

}  // namespace
