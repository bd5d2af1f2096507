#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "util/UtilQv.h"
#include "util/UtilQv_Sistema.h"

namespace fs = std::filesystem;

TEST(UtilQvSistema, ChooseLocalIPv4) {
  struct Case {
    std::vector<std::string> resolved;
    std::vector<std::string> interfaces;
    const char* expected;
  };
  const Case cases[] = {
      // The last resolved address without letters that a real interface holds.
      {{"fe80::1", "10.0.0.5", "192.168.1.20"}, {"10.0.0.5", "192.168.1.20"}, "192.168.1.20"},
      {{"10.0.0.5", "192.168.1.20", "fe80::1"}, {"10.0.0.5", "192.168.1.20"}, "192.168.1.20"},
      // IPv6 texts without letters are passed over too.
      {{"10.0.0.5", "::1"}, {"10.0.0.5"}, "10.0.0.5"},
      // The usual Linux case: the host name resolves only to 127.0.1.1.
      {{"127.0.1.1"}, {"192.168.0.7", "172.17.0.1"}, "192.168.0.7"},
      {{}, {"192.168.0.7"}, "192.168.0.7"},
      // No interface: the Part's rule alone.
      {{"fe80::1", "127.0.1.1"}, {}, "127.0.1.1"},
      {{"fe80::1", "::1"}, {}, ""},
      {{}, {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseLocalIPv4(c.resolved, c.interfaces), c.expected);
  }
}

TEST(UtilQvSistema, LocalIPv4IsAnIPv4AddressOrEmpty) {
  const std::string ip = LocalIPv4();
  if (!ip.empty()) {
    in_addr addr{};
    EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &addr), 1) << ip;
  }
}

class ForceFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ForceFolder_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(ForceFolderTest, CreatesMissingLevelsAndAcceptsExistingOnes) {
  const fs::path deep = root_ / "a" / "b" / "ç";
  EXPECT_TRUE(ForceFolder(deep.string()));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(ForceFolder(deep.string()));
  // A link to a folder counts as existing.
  fs::create_directory_symlink(deep, root_ / "link");
  EXPECT_TRUE(ForceFolder((root_ / "link").string()));
}

TEST_F(ForceFolderTest, ReportsFailuresInUtilLastError) {
  UtilLastError = "anterior";
  EXPECT_FALSE(ForceFolder(""));
  EXPECT_EQ(UtilLastError, "anterior");

  std::ofstream(root_ / "arquivo") << "x";
  EXPECT_FALSE(ForceFolder((root_ / "arquivo").string()));
  EXPECT_NE(UtilLastError, "anterior");
  UtilLastError = "anterior";
  EXPECT_FALSE(ForceFolder((root_ / "arquivo" / "sub").string()));
  EXPECT_NE(UtilLastError, "anterior");
}
