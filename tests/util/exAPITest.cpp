#include <gtest/gtest.h>

#include <string>

#include "util/exAPI.h"

namespace {

TVersionResource Resource57() {
  TVersionResource r;
  r.fileVersionMS = (1u << 16) | 0u;
  r.fileVersionLS = (0u << 16) | 57u;
  r.translations = {{0x0416, 0x04E4}, {0x0409, 0x04B0}};
  r.strings = {{"\\StringFileInfo\\041604E4\\FileVersion", "1.0.0.57"},
               {"\\StringFileInfo\\040904B0\\FileVersion", "outra"}};
  return r;
}

}  // namespace

TEST(exAPI, VersionPartsAndTextsOfAResource) {
  const TVersionResource r = Resource57();
  EXPECT_EQ(GetVersionPart(&r, 0), 1);
  EXPECT_EQ(GetVersionPart(&r, 1), 0);
  EXPECT_EQ(GetVersionPart(&r, 2), 0);
  EXPECT_EQ(GetVersionPart(&r, 3), 57);
  EXPECT_EQ(GetVersionPart(&r, 4), 0);
  EXPECT_EQ(GetVersionPart(&r, -1), 0);
  // Only the first translation is looked at.
  EXPECT_EQ(GetVersionInfoText(&r, "FileVersion"), "1.0.0.57");
  EXPECT_EQ(GetVersionInfoText(&r, "CompanyName"), "");

  TVersionResource wide;
  wide.fileVersionMS = (0xFFFFu << 16) | 2u;
  wide.fileVersionLS = (3u << 16) | 0xABCDu;
  EXPECT_EQ(GetVersionPart(&wide, 0), 0xFFFF);
  EXPECT_EQ(GetVersionPart(&wide, 1), 2);
  EXPECT_EQ(GetVersionPart(&wide, 2), 3);
  EXPECT_EQ(GetVersionPart(&wide, 3), 0xABCD);
  // No translation list: no texts.
  wide.strings = {{"\\StringFileInfo\\041604E4\\FileVersion", "x"}};
  EXPECT_EQ(GetVersionInfoText(&wide, "FileVersion"), "");
  // Lower-case hex digits in a key would not match: the block is upper case.
  wide.translations = {{0x041a, 0x04e4}};
  wide.strings = {{"\\StringFileInfo\\041A04E4\\FileVersion", "maiúsculas"}};
  EXPECT_EQ(GetVersionInfoText(&wide, "FileVersion"), "maiúsculas");

  EXPECT_EQ(GetVersionPart(nullptr, 3), 0);
  EXPECT_EQ(GetVersionInfoText(nullptr, "FileVersion"), "");
}

TEST(exAPI, TheExecutableCarriesTheBuildsResource) {
  // One number, stamped by the configuration, behind the caption, the REST default page and the
  // e-mail subjects alike.
  EXPECT_EQ(GetBuildNumber(), TESSOVARIN_BUILD);
  EXPECT_EQ(SystemVersionText(), "1.0.0." + std::to_string(TESSOVARIN_BUILD));
  const TVersionResource* r = ExecutableVersionResource();
  if (r == nullptr) {
    // Built with build number 0: no resource at all.
    for (int part = 0; part < 4; ++part) EXPECT_EQ(GetVersionPart(part), 0);
    EXPECT_EQ(GetFileVersionText(), "");
    return;
  }
  EXPECT_EQ(GetVersionPart(0), 1);
  EXPECT_EQ(GetVersionPart(1), 0);
  EXPECT_EQ(GetVersionPart(2), 0);
  EXPECT_GT(GetBuildNumber(), 0);
  EXPECT_EQ(GetFileVersionText(), SystemVersionText());
}
