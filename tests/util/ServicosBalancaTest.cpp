#include <gtest/gtest.h>

#include "platform/core/DateTime.h"
#include "util/Servicos_Balanca.h"

TEST(BalancaReconexao, DelayByTimeOfDay) {
  const struct {
    int h, m, s, ms, espera;
  } casos[] = {{18, 0, 0, 0, 20000},
               {18, 0, 0, 1, 60000},
               {23, 59, 59, 0, 60000},
               {0, 0, 1, 0, 20000},
               {10, 0, 0, 0, 20000}};
  for (const auto& c : casos)
    EXPECT_EQ(Intervalo_Reconexao_Balanca(core::DateTime::fromDateTime(2024, 3, 5, c.h, c.m, c.s, c.ms)),
              c.espera)
        << c.h << ":" << c.m << ":" << c.s << "." << c.ms;
}
