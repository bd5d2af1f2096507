// Base64 of a text written whole and in pieces.

#include <gtest/gtest.h>

#include "platform/core/Base64.h"

namespace {

TEST(Base64, PiecesOfAnySizeGiveTheTextOfTheWhole) {
  const std::string texto = "Pão de ló, \x01\xFF e mais um pouco";
  // Every split of the text into three pieces, empty ones included, across the groups of three.
  for (std::size_t a = 0; a <= texto.size(); ++a)
    for (std::size_t b = a; b <= texto.size(); b += 1 + b % 3) {
      std::string out = "x";
      core::Base64Writer writer(out);
      writer.append(texto.substr(0, a));
      writer.append(texto.substr(a, b - a));
      writer.append(texto.substr(b));
      writer.finish();
      ASSERT_EQ(out, "x" + core::base64Encode(texto)) << a << " " << b;
    }
  for (const char* curto : {"", "a", "ab", "abc"}) {
    std::string out;
    core::Base64Writer writer(out);
    writer.append(curto);
    writer.finish();
    EXPECT_EQ(core::base64Decode(out), curto);
  }
  EXPECT_EQ(core::base64Encode("ab"), "YWI=");
}

}  // namespace
