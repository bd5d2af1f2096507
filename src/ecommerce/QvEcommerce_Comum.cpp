#include "ecommerce/QvEcommerce_Comum.h"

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
