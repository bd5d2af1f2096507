#include "ecommerce/QvEcommerce_Comum.h"

#include <cstdio>
#include <ctime>
#include <exception>

bool Loja_Indisponivel(long Status_HTTP) {
  if (Status_HTTP <= 0) return true;
  if (Status_HTTP >= 200 && Status_HTTP <= 299) return false;
  if (Status_HTTP >= 400 && Status_HTTP <= 499)
    return Status_HTTP == 401 || Status_HTTP == 403 || Status_HTTP == 408 || Status_HTTP == 429;
  return true;
}

bool Nome_Imagem_Valido(const std::string& Nome) {
  return Nome != ".." && Nome.find_first_of("/\\") == std::string::npos;
}

bool Publica_Imagem_Com_Tentativas(const std::function<bool()>& Envia, const std::function<void()>& Pausa,
                                   std::string& Status_Text) {
  constexpr int kTentativas = 4;
  int Falhas = 0;
  while (true) {
    try {
      if (Envia()) return true;
    } catch (const std::exception& Erro) {
      Status_Text = Erro.what();
    }
    if (++Falhas == kTentativas) break;
    Pausa();
  }
  Status_Text = "Erro publicando imagens, tentativas: " + std::to_string(Falhas);
  return false;
}

namespace {

// Shorter settings would mask common letters of every message and protect nothing.
constexpr std::size_t kMin_Segredo = 4;

void Substitui_Todas(std::string& Texto, const std::string& De) {
  if (De.empty()) return;
  for (std::size_t Posicao = Texto.find(De); Posicao != std::string::npos;
       Posicao = Texto.find(De, Posicao + 3))
    Texto.replace(Posicao, De.size(), "***");
}

// RFC 3986 percent-encoding, in both letter cases of the hexadecimal digits.
std::string Codificado(const std::string& Texto, bool Maiusculas) {
  std::string Saida;
  for (const unsigned char c : Texto) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      Saida += static_cast<char>(c);
    } else {
      char Hex[4];
      std::snprintf(Hex, sizeof Hex, Maiusculas ? "%%%02X" : "%%%02x", c);
      Saida += Hex;
    }
  }
  return Saida;
}

// As a JSON text shows it once its value is read back the way the stores' messages are ("/" as
// "\/").
std::string Escapado_Json(const std::string& Texto) {
  std::string Saida;
  for (const char c : Texto) {
    if (c == '\\' || c == '"' || c == '/') Saida += '\\';
    Saida += c;
  }
  return Saida;
}

// Whether the character ends a value inside an address, a JSON text or a message.
bool Fim_De_Valor(char c) {
  return c == '&' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ',' || c == ';' || c == ' ' ||
         c == '\r' || c == '\n' || c == '\t' || c == '}' || c == ')';
}

}  // namespace

std::string Oculta_Segredos(std::string Texto, std::initializer_list<std::string> Segredos) {
  for (const std::string& Segredo : Segredos) {
    if (Segredo.size() < kMin_Segredo) continue;
    Substitui_Todas(Texto, Segredo);
    Substitui_Todas(Texto, Codificado(Segredo, true));
    Substitui_Todas(Texto, Codificado(Segredo, false));
    Substitui_Todas(Texto, Escapado_Json(Segredo));
  }
  // The signature's value, after "=", "%3D" or (JSON) a colon, up to the end of the value; other
  // names that begin the same ("oauth_signature_method") are left alone.
  const std::string Nome = "oauth_signature";
  for (std::size_t Posicao = Texto.find(Nome); Posicao != std::string::npos;
       Posicao = Texto.find(Nome, Posicao + 1)) {
    std::size_t Inicio = Posicao + Nome.size();
    const auto Pula_Aspas_E_Brancos = [&] {
      while (Inicio < Texto.size() && (Texto[Inicio] == '"' || Texto[Inicio] == ' ')) ++Inicio;
    };
    Pula_Aspas_E_Brancos();
    if (Texto.compare(Inicio, 1, "=") == 0 || Texto.compare(Inicio, 1, ":") == 0)
      Inicio += 1;
    else if (Texto.compare(Inicio, 3, "%3D") == 0 || Texto.compare(Inicio, 3, "%3d") == 0)
      Inicio += 3;
    else
      continue;
    Pula_Aspas_E_Brancos();
    std::size_t Fim = Inicio;
    while (Fim < Texto.size() && !Fim_De_Valor(Texto[Fim])) ++Fim;
    if (Fim > Inicio && Texto.compare(Inicio, Fim - Inicio, "***") != 0)
      Texto.replace(Inicio, Fim - Inicio, "***");
  }
  return Texto;
}

std::int64_t Segundos_Unix(const core::DateTime& Local) {
  std::tm Campos{};
  Campos.tm_year = Local.year() - 1900;
  Campos.tm_mon = Local.month() - 1;
  Campos.tm_mday = Local.day();
  Campos.tm_hour = Local.hour();
  Campos.tm_min = Local.minute();
  Campos.tm_sec = Local.second();
  Campos.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&Campos));
}

core::DateTime Local_Para_UTC(const core::DateTime& Local) {
  return core::DateTime::fromMSecsSinceEpoch(Segundos_Unix(Local) * 1000);
}
