/*
 * Helpers for the Cresce Vendas client: they look up members of a parsed reply, parse a reply with
 * a nesting limit, quote strings and format numbers for JSON, and stream a JSON text through
 * Escritor_Json. The writer keeps one flag per open array or object telling whether it is still
 * empty, plus a flag set right after a member name. Together these decide where commas go, so
 * callers only chain the open, name, value and close calls in document order. Every number goes
 * through Numero_Json, so no exponent ever reaches the output.
 */
#include "ecommerce/QvCresceVendas_Interno.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "platform/core/JsonLimits.h"
#include "util/qvJSON_Writer.h"

namespace cresce_vendas {

// Returns nullptr for a value that is not an object or a name that is absent. Otherwise it returns
// a pointer into Objeto, which is valid only while Objeto lives and is not changed.
const nlohmann::json* Membro(const nlohmann::json& Objeto, const char* Nome) {
  if (!Objeto.is_object()) return nullptr;
  const auto It = Objeto.find(Nome);
  return It == Objeto.end() ? nullptr : &*It;
}

// A missing or null member gives "". A non-string member gives its JSON text, so 12 gives "12" and
// true gives "true".
std::string Texto_Membro(const nlohmann::json& Objeto, const char* Nome) {
  const nlohmann::json* Valor = Membro(Objeto, Nome);
  if (Valor == nullptr || Valor->is_null()) return "";
  return Valor->is_string() ? Valor->get<std::string>() : Valor->dump();
}

std::string Texto_Json(std::string_view Texto) {
  std::string Saida;
  AppendJsonString(Saida, Texto, JsonEscaping::Padrao);
  return Saida;
}

// The callback stops the parse once the depth passes core::kMaxJsonNesting. Because exceptions are
// off, a syntax error also yields a discarded value, so callers check is_discarded for both cases.
nlohmann::json Le_Json(const std::string& Corpo) {
  bool Fundo_Demais = false;
  const nlohmann::json::parser_callback_t Limite = [&Fundo_Demais](int Nivel, nlohmann::json::parse_event_t,
                                                                   nlohmann::json&) {
    if (Nivel > core::kMaxJsonNesting) Fundo_Demais = true;
    return !Fundo_Demais;
  };
  nlohmann::json Valor = nlohmann::json::parse(Corpo, Limite, false);
  if (Fundo_Demais) return nlohmann::json(nlohmann::json::value_t::discarded);
  return Valor;
}

// Example: 1234.5 is printed as "1.23450000000000e+03"; its digits are trimmed to "12345", the
// exponent is 3, and 4 digits go before the point, giving "1234.5". 0.00123 has digits "123" and
// exponent -3, so it gives "0." plus two zeros plus "123". A negative zero compares equal to 0 and
// gives "0". A non-finite value throws.
std::string Numero_Json(double Valor) {
  if (!std::isfinite(Valor)) throw std::invalid_argument("Valor numérico inválido para o JSON");
  if (Valor == 0) return "0";
  // 15 significant digits as d.dddddddddddddde+X, then rewritten without the exponent.
  char Buffer[40];
  const auto [Fim, Erro] =
      std::to_chars(Buffer, Buffer + sizeof Buffer, Valor, std::chars_format::scientific, 14);
  const std::string_view Texto(Buffer, static_cast<std::size_t>(Fim - Buffer));
  const std::size_t E = Texto.find('e');
  const bool Negativo = Texto[0] == '-';
  std::string Digitos;
  for (char c : Texto.substr(0, E))
    if (c >= '0' && c <= '9') Digitos += c;
  while (Digitos.size() > 1 && Digitos.back() == '0') Digitos.pop_back();
  const int Expoente = std::atoi(std::string(Texto.substr(E + 1)).c_str());
  // Digits before the point: Expoente + 1 (none or negative means leading zeros after "0.").
  std::string Saida = Negativo ? "-" : "";
  const int Inteiros = Expoente + 1;
  if (Inteiros <= 0) {
    Saida += "0." + std::string(static_cast<std::size_t>(-Inteiros), '0') + Digitos;
  } else if (static_cast<std::size_t>(Inteiros) >= Digitos.size()) {
    Saida += Digitos + std::string(static_cast<std::size_t>(Inteiros) - Digitos.size(), '0');
  } else {
    Saida += Digitos.substr(0, static_cast<std::size_t>(Inteiros)) + "." +
             Digitos.substr(static_cast<std::size_t>(Inteiros));
  }
  return Saida;
}

// The destructor swallows every exception, since it may run while the walk's own exception is
// unwinding.
Volta_Ao_Primeiro::~Volta_Ao_Primeiro() {
  try {
    if (fTabela.active()) fTabela.first();
  } catch (...) {
    // a table that cannot move keeps its position; the walk's own error is what the caller sees
  }
}

// A value right after a name takes no comma. Otherwise a comma goes before every item but the
// first in the current container. At the top level, where the stack is empty, no comma is ever
// written.
void Escritor_Json::Separa() {
  if (fAposNome) {
    fAposNome = false;
    return;
  }
  if (!fVazio.empty()) {
    if (!fVazio.back()) fSaida += ',';
    fVazio.back() = false;
  }
}

void Escritor_Json::Abre(char Sinal) {
  Separa();
  fSaida += Sinal;
  fVazio.push_back(true);
}

void Escritor_Json::Fecha(char Sinal) {
  fSaida += Sinal;
  if (!fVazio.empty()) fVazio.pop_back();
}

Escritor_Json& Escritor_Json::Abre_Objeto() {
  Abre('{');
  return *this;
}

Escritor_Json& Escritor_Json::Fecha_Objeto() {
  Fecha('}');
  return *this;
}

Escritor_Json& Escritor_Json::Abre_Array() {
  Abre('[');
  return *this;
}

Escritor_Json& Escritor_Json::Fecha_Array() {
  Fecha(']');
  return *this;
}

Escritor_Json& Escritor_Json::Nome(std::string_view Nome) {
  Separa();
  AppendJsonString(fSaida, Nome, JsonEscaping::Ascii_Sem_Barra);
  fSaida += ':';
  fAposNome = true;
  return *this;
}

Escritor_Json& Escritor_Json::Texto(std::string_view Valor) {
  Separa();
  AppendJsonString(fSaida, Valor, JsonEscaping::Ascii_Sem_Barra);
  return *this;
}

// The text is built before Separa, so a NaN throws without changing the output or the comma state.
Escritor_Json& Escritor_Json::Numero(double Valor) {
  const std::string Texto = Numero_Json(Valor);
  Separa();
  fSaida += Texto;
  return *this;
}

Escritor_Json& Escritor_Json::Inteiro(std::int64_t Valor) {
  Separa();
  fSaida += std::to_string(Valor);
  return *this;
}

Escritor_Json& Escritor_Json::Logico(bool Valor) {
  Separa();
  fSaida += Valor ? "true" : "false";
  return *this;
}

}  // namespace cresce_vendas
