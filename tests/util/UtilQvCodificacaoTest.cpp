#include <gtest/gtest.h>

#include "util/UtilQv_Codificacao.h"

TEST(UtilQvCodificacao, Utf8ToWindows1252) {
  struct Caso {
    const char* utf8;
    std::string cp1252;
  } casos[] = {
      {"", ""},
      {"Final das tarefas\r\n", "Final das tarefas\r\n"},
      {"ação diária", "a\xe7\xe3o di\xe1ria"},
      {"\u00a0 ÿ", "\xa0 \xff"},                         // both ends of the Latin-1 half
      {"€ ‚ Ÿ – — ™", "\x80 \x82 \x9f \x96 \x97 \x99"},  // the bytes 0x80-0x9F
      {"Ž ž Š š Œ œ", "\x8e \x9e \x8a \x9a \x8c \x9c"},
      {"\u0081\u009d", "??"},  // C1 controls have no byte
      {"日本 Ł 😀", "?? ? ?"},
      {"Jo\xe3o \x80", "Jo\xe3o \x80"},  // bytes that were not UTF-8 go out as they are
  };
  for (const Caso& c : casos) EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.cp1252) << c.utf8;
}
