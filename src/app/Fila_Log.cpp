#include "app/Fila_Log.h"

#include <cstdio>

#include "platform/loop/Clock.h"

std::mutex LogLock;

namespace {

std::string Carimbo(const core::DateTime& Momento, const char* Formato) {
  char texto[32];
  std::snprintf(texto, sizeof texto, Formato, Momento.day(), Momento.month(), Momento.hour(),
                Momento.minute());
  return texto;
}

}  // namespace

std::string Carimbo_Log_Geral(const core::DateTime& Momento) {
  return Carimbo(Momento, "%02d/%02d %02d:%02d -> ");
}

std::string Carimbo_Log_Tarefas(const core::DateTime& Momento) {
  return Carimbo(Momento, "%02d/%02d %02d:%02d->");
}

TLog_Pendente::TLog_Pendente(loop::Clock& Relogio, std::function<void()> Aviso)
    : Relogio(Relogio), Aviso(std::move(Aviso)) {}

void TLog_Pendente::Adiciona(const std::string& Msg) {
  std::lock_guard trava(LogLock);
  Linhas.push_back(Carimbo_Log_Geral(Relogio.now()) + Msg);
  if (Aviso) Aviso();
}

std::vector<std::string> TLog_Pendente::Retira() {
  std::lock_guard trava(LogLock);
  std::vector<std::string> retiradas;
  retiradas.swap(Linhas);
  return retiradas;
}
