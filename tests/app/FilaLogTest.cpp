// The general log's pending lines under many writers. Also built with ThreadSanitizer (label tsan).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/Fila_Log.h"
#include "platform/loop/ManualLoop.h"

namespace {

using core::DateTime;

// Each line is "dd/mm hh:nn -> T<thread> L<line>"; checks that every thread's lines are all there,
// whole and in order.
void ExpectEveryLineInThreadOrder(const std::vector<std::string>& lines, int threads, int perThread) {
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
  std::vector<int> next(threads, 0);
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "05/03 10:00 -> T%d L%d", &t, &i), 2) << line;
    ASSERT_EQ(line, "05/03 10:00 -> T" + std::to_string(t) + " L" + std::to_string(i));
    ASSERT_GE(t, 0);
    ASSERT_LT(t, threads);
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
}

TEST(FilaLog, ThirtyTwoThreadsAtOnceLoseAndReorderNothing) {
  constexpr int kThreads = 32, kLines = 400;
  loop::ManualLoop loop(DateTime::fromDateTime(2024, 3, 5, 10, 0, 0));
  // As the main window does: one posted event per line.
  TLog_Pendente pending(loop.clock(), [&] { loop.post([] {}); });
  std::vector<std::string> drained;
  std::atomic<bool> writing{true};
  // The user-interface thread takes lines out while the writers are still at it.
  std::thread ui([&] {
    while (writing.load()) {
      auto part = pending.Retira();
      drained.insert(drained.end(), part.begin(), part.end());
      std::this_thread::yield();
    }
  });
  std::atomic<int> ready{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kLines; ++i) pending.Adiciona("T" + std::to_string(t) + " L" + std::to_string(i));
    });
  for (auto& w : writers) w.join();
  writing = false;
  ui.join();
  auto rest = pending.Retira();
  drained.insert(drained.end(), rest.begin(), rest.end());

  ExpectEveryLineInThreadOrder(drained, kThreads, kLines);
  EXPECT_EQ(loop.postCount(), static_cast<std::size_t>(kThreads * kLines));
  EXPECT_TRUE(pending.Retira().empty());
}

TEST(FilaLog, Stamps) {
  const DateTime at = DateTime::fromDateTime(2024, 3, 3, 14, 5, 59);
  EXPECT_EQ(Carimbo_Log_Geral(at) + "x", "03/03 14:05 -> x");
  EXPECT_EQ(Carimbo_Log_Tarefas(at) + "x", "03/03 14:05->x");
  EXPECT_EQ(Carimbo_Log_Geral(DateTime::fromDateTime(2024, 12, 31, 0, 0, 0)), "31/12 00:00 -> ");
}

TEST(FilaLog, ControlCharactersBecomeVisibleEscapes) {
  const struct {
    std::string texto, visivel;
  } casos[] = {
      {"[005001  10,50", "[005001  10,50"},
      {"a\x1b[2Jb", "a\\x1B[2Jb"},
      {"\r\n\t\x02\x7f", "\\x0D\\x0A\\x09\\x02\\x7F"},
      {"CSI \xc2\x9b fim", "CSI \\x9B fim"},           // U+009B
      {"Produção \xc2\xa0ok", "Produção \xc2\xa0ok"},  // U+00A0 is no control
      {"byte \xff solto \xc2", "byte \xff solto \xc2"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(Controles_Visiveis(c.texto), c.visivel) << c.texto;
}

// Standard error's copy of a line: the journal keeps text, and a peer's bytes act on no terminal.
TEST(FilaLog, StandardErrorsCopyShowsControlsButKeepsTheLineBreaks) {
  const struct {
    const char* line;
    const char* written;
  } cases[] = {
      {"Erro conectando\r\nAccess denied", "Erro conectando\nAccess denied"},
      {"a\tb\x1b[2J", "a\\x09b\\x1B[2J"},
      {"fim\r", "fim\\x0D"},
      {"ação \xC2\x85 ok", "ação \\x85 ok"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Texto_Saida_Erros(c.line), c.written) << c.line;
}

}  // namespace
