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

std::string Controles_Visiveis(std::string_view Texto) {
  std::string visivel;
  visivel.reserve(Texto.size());
  const auto escapa = [&visivel](unsigned Codigo) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", Codigo);
    visivel += escape;
  };
  for (std::size_t i = 0; i < Texto.size(); ++i) {
    const auto byte = static_cast<unsigned char>(Texto[i]);
    const auto seguinte = i + 1 < Texto.size() ? static_cast<unsigned char>(Texto[i + 1]) : 0u;
    if (byte < 0x20 || byte == 0x7F) {
      escapa(byte);
    } else if (byte == 0xC2 && seguinte >= 0x80 && seguinte <= 0x9F) {
      escapa(seguinte);  // U+0080 to U+009F in UTF-8
      ++i;
    } else {
      visivel += Texto[i];
    }
  }
  return visivel;
}

std::string Texto_Saida_Erros(std::string_view Linha) {
  std::string saida;
  saida.reserve(Linha.size());
  std::size_t inicio = 0;
  while (true) {
    const std::size_t fim = Linha.find('\n', inicio);
    std::string_view parte = Linha.substr(inicio, fim == std::string_view::npos ? fim : fim - inicio);
    if (fim != std::string_view::npos && !parte.empty() && parte.back() == '\r') parte.remove_suffix(1);
    saida += Controles_Visiveis(parte);
    if (fim == std::string_view::npos) break;
    saida += '\n';
    inicio = fim + 1;
  }
  return saida;
}

TLog_Pendente::TLog_Pendente(loop::Clock& Relogio, std::function<void()> Aviso)
    : Relogio(Relogio), Aviso(std::move(Aviso)) {}

std::string TLog_Pendente::Adiciona(const std::string& Msg) {
  std::lock_guard trava(LogLock);
  Linhas.push_back(Carimbo_Log_Geral(Relogio.now()) + Msg);
  if (Aviso) Aviso();
  return Linhas.back();
}

std::vector<std::string> TLog_Pendente::Retira() {
  std::lock_guard trava(LogLock);
  std::vector<std::string> retiradas;
  retiradas.swap(Linhas);
  return retiradas;
}
