// The bounded queue between the scale's reader and the user-interface thread, with a real producer
// thread (also built with ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service/Fila_Blocos.h"

namespace {

TEST(FilaBlocos, AFastReaderWaitsAtTheBoundAndEveryBlockComesOutInOrder) {
  TFila_Blocos fila(10);
  constexpr int blocos = 2000;
  std::atomic<int> avisos{0};
  std::thread leitor([&] {
    for (int i = 0; i < blocos; ++i)
      if (fila.Poe(std::to_string(i))) ++avisos;
  });
  std::vector<std::string> saida;
  std::size_t maior = 0;
  while (saida.size() < blocos) {
    maior = std::max(maior, fila.Tamanho());
    if (auto bloco = fila.Retira())
      saida.push_back(*bloco);
    else
      std::this_thread::yield();
  }
  leitor.join();
  EXPECT_LE(maior, 10u);
  for (int i = 0; i < blocos; ++i) ASSERT_EQ(saida[static_cast<std::size_t>(i)], std::to_string(i));
  // A wake-up is asked for only when the consumer had found the queue empty.
  EXPECT_GE(avisos.load(), 1);
  EXPECT_FALSE(fila.Retira());
  EXPECT_TRUE(fila.Poe("depois")) << "the consumer found it empty: it must be woken";
  EXPECT_FALSE(fila.Poe("mais")) << "already woken";
}

TEST(FilaBlocos, ReleasingTheReaderLetsAWaitingBlockInAndWaitsNoMoreUntilResumed) {
  TFila_Blocos fila(2);
  fila.Poe("a");
  fila.Poe("b");
  std::atomic<bool> entrou{false};
  std::thread leitor([&] {
    fila.Poe("c");
    entrou = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(entrou) << "the reader waits while the queue is full";
  fila.Libera_Leitor();
  leitor.join();
  EXPECT_EQ(fila.Tamanho(), 3u) << "the block in hand is kept";
  fila.Poe("d");
  EXPECT_EQ(fila.Tamanho(), 4u);
  fila.Limpa();
  fila.Retoma();
  EXPECT_EQ(fila.Tamanho(), 0u);
}

}  // namespace
