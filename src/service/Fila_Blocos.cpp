/*
 * A mutex-guarded bounded deque. Poe blocks on FVaga until there is room or the reader is
 * released, and Retira, Libera_Leitor and Limpa wake it. FConsumidor_Agendado ensures that only
 * one wake-up is asked for each time the consumer goes idle.
 */
#include "service/Fila_Blocos.h"

#include <utility>

bool TFila_Blocos::Poe(std::string Bloco) {
  std::unique_lock trava(FTrava);
  FVaga.wait(trava, [this] { return FLeitor_Liberado || FBlocos.size() < FCapacidade; });
  FBlocos.push_back(std::move(Bloco));
  // A wake-up is already pending, and it lasts until a Retira finds the queue empty, so the
  // consumer will drain this block too.
  if (FConsumidor_Agendado) return false;
  FConsumidor_Agendado = true;
  return true;
}

std::optional<std::string> TFila_Blocos::Retira() {
  std::lock_guard trava(FTrava);
  if (FBlocos.empty()) {
    FConsumidor_Agendado = false;
    return std::nullopt;
  }
  std::string bloco = std::move(FBlocos.front());
  FBlocos.pop_front();
  FVaga.notify_one();
  return bloco;
}

void TFila_Blocos::Libera_Leitor() {
  std::lock_guard trava(FTrava);
  FLeitor_Liberado = true;
  FVaga.notify_all();
}

void TFila_Blocos::Retoma() {
  std::lock_guard trava(FTrava);
  FLeitor_Liberado = false;
}

void TFila_Blocos::Limpa() {
  std::lock_guard trava(FTrava);
  FBlocos.clear();
  FConsumidor_Agendado = false;
  FVaga.notify_all();
}

std::size_t TFila_Blocos::Tamanho() const {
  std::lock_guard trava(FTrava);
  return FBlocos.size();
}
