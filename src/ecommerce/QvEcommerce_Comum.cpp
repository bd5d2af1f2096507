#include "ecommerce/QvEcommerce_Comum.h"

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
