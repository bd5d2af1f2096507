#pragma once
// What the source files of the Cresce Vendas client share and nobody else uses: trimming of the
// settings, the JSON texts of the request bodies, the reading of answers and the guard that turns
// an exception into a failed operation. Stateless; any thread.

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DataSet.h"

namespace cresce_vendas {

// A member as text: a string as it stands, another value as compact JSON, null or missing empty.
std::string Texto_Membro(const nlohmann::json& Objeto, const char* Nome);

// The member itself, or nullptr when the value is not an object or has no such member.
const nlohmann::json* Membro(const nlohmann::json& Objeto, const char* Nome);

// A text as a JSON string for the bodies written line by line (quote, backslash and control
// characters escaped as JSON requires).
std::string Texto_Json(std::string_view Texto);

// An answer's body parsed; a discarded value (is_discarded()) when it is not JSON or nests deeper
// than the parsers of outside input allow.
nlohmann::json Le_Json(const std::string& Corpo);

// Writes a compact JSON body the way the service takes it: no blanks or line breaks, members in the
// order they are written, strings with every character below 32 or above 127 as \uXXXX (no "\/"),
// numbers in plain decimal notation with a point. The caller pairs the opening and closing calls.
class Escritor_Json {
 public:
  Escritor_Json& Abre_Objeto();
  Escritor_Json& Fecha_Objeto();
  Escritor_Json& Abre_Array();
  Escritor_Json& Fecha_Array();
  // The name of the next member of the open object; the value follows.
  Escritor_Json& Nome(std::string_view Nome);
  Escritor_Json& Texto(std::string_view Valor);
  // Throws std::invalid_argument for NaN and the infinities, which JSON cannot carry.
  Escritor_Json& Numero(double Valor);
  Escritor_Json& Inteiro(std::int64_t Valor);
  Escritor_Json& Logico(bool Valor);
  const std::string& Resultado() const { return fSaida; }

 private:
  // The comma before a value or member that is not the first of its container.
  void Separa();
  void Abre(char Sinal);
  void Fecha(char Sinal);

  std::string fSaida;
  // One entry per open container: whether it still has no element.
  std::vector<bool> fVazio;
  bool fAposNome = false;
};

// A double in plain decimal notation with a point, at most 15 significant digits and without
// trailing zeros: 2 -> "2", 10.5 -> "10.5", 0.1 + 0.2 -> "0.3", 1e20 -> "100000000000000000000".
// Throws std::invalid_argument for NaN and the infinities.
std::string Numero_Json(double Valor);

// Leaves a dataset on its first row however the walk over it ends.
class Volta_Ao_Primeiro {
 public:
  explicit Volta_Ao_Primeiro(db::DataSet& Tabela) : fTabela(Tabela) {}
  ~Volta_Ao_Primeiro();
  Volta_Ao_Primeiro(const Volta_Ao_Primeiro&) = delete;
  Volta_Ao_Primeiro& operator=(const Volta_Ao_Primeiro&) = delete;

 private:
  db::DataSet& fTabela;
};

// Runs an operation's body; an exception becomes a False result with its message in Status_Text.
template <typename Operacao>
bool Protegido(std::string& Status_Text, Operacao&& Op) {
  try {
    return Op();
  } catch (const std::exception& e) {
    Status_Text = e.what();
    return false;
  }
}

}  // namespace cresce_vendas
