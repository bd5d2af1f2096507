#pragma once
// The blocks the scale's reader has cut and the user-interface thread has not processed yet. The
// queue holds a bounded number: while it is full the reader waits, reads nothing more, and TCP
// holds the scale back, so no block that arrived is dropped and memory stays bounded whatever the
// scale sends.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

class TFila_Blocos {
 public:
  explicit TFila_Blocos(std::size_t Capacidade) : FCapacidade(Capacidade) {}
  TFila_Blocos(const TFila_Blocos&) = delete;
  TFila_Blocos& operator=(const TFila_Blocos&) = delete;

  // Reader thread: queues the block, waiting while the queue is full, unless the reader is being
  // stopped (the block then goes in over the bound: there is one reader, so at most one more).
  // True when the consumer is idle and must be woken (its wake-up is then counted as scheduled).
  bool Poe(std::string Bloco);
  // User-interface thread: the oldest block, or none; none marks the consumer idle, so the next
  // Poe asks for a wake-up again.
  std::optional<std::string> Retira();
  // Any thread: a reader waiting in Poe goes on, and Poe waits no more until Retoma.
  void Libera_Leitor();
  // Owner thread, with no reader running: Poe waits again while the queue is full.
  void Retoma();
  // Consumer: drops every block still waiting; the consumer is idle.
  void Limpa();
  std::size_t Tamanho() const;

 private:
  const std::size_t FCapacidade;
  mutable std::mutex FTrava;
  std::condition_variable FVaga;
  std::deque<std::string> FBlocos;
  bool FConsumidor_Agendado = false;
  bool FLeitor_Liberado = false;
};
