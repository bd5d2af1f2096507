// JSON paths and writers. The input is a path, a line feed and a JSON text. Checked: a string
// written by the JSON writer parses back to itself; JSON2Value refuses exactly the values nested
// deeper than the shared limit, with its own error and no other; a member or element read by its
// path equals the same value read directly.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "platform/core/JsonLimits.h"
#include "util/UtilQv_JSON.h"
#include "util/qvJSON_Writer.h"

namespace {

using nlohmann::json;

[[noreturn]] void Falha(const char* what) {
  std::fprintf(stderr, "fuzz_json: %s\n", what);
  std::abort();
}

// Levels of objects and arrays, counted without recursion.
int Profundidade(const json& raiz) {
  int maior = 0;
  std::vector<std::pair<const json*, int>> pilha{{&raiz, 0}};
  while (!pilha.empty()) {
    auto [valor, nivel] = pilha.back();
    pilha.pop_back();
    if (!valor->is_structured()) continue;
    maior = std::max(maior, nivel + 1);
    for (const json& filho : *valor) pilha.push_back({&filho, nivel + 1});
  }
  return maior;
}

// JSON2Value with the nesting error as a value: true when it refused.
bool Le(const json* valor, const std::string& caminho, std::string& texto) {
  try {
    const db::Variant v = JSON2Value(valor, caminho, false);
    texto = v.isNull() ? "<null>" : v.toString();
    return false;
  } catch (const JSONNestingError&) {
    return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string entrada(reinterpret_cast<const char*>(data), size);

  // Every preset that escapes the control characters writes valid JSON of UTF-8 input, which reads
  // back as the input; the ASCII presets write valid JSON of any bytes, nothing above 127.
  const bool utf8 = fuzz::Utf8Valido(entrada);
  for (const JsonEscaping* como :
       {&JsonEscaping::Padrao, &JsonEscaping::Ascii, &JsonEscaping::Ascii_Sem_Barra}) {
    std::string escrito;
    AppendJsonString(escrito, entrada, *como);
    const json lido = json::parse(escrito, nullptr, false);
    // Bytes that are not UTF-8 are copied as they are unless the preset writes ASCII only.
    if (!lido.is_string()) {
      if (utf8 || como->asciiOnly) Falha("a written string is not valid JSON");
      continue;
    }
    if (utf8 && lido.get_ref<const std::string&>() != entrada) Falha("a written string does not read back");
    if (como->asciiOnly)
      for (const char c : escrito)
        if (static_cast<unsigned char>(c) > 127) Falha("an ASCII preset wrote a byte above 127");
  }

  const std::size_t quebra = entrada.find('\n');
  const std::string caminho = quebra == std::string::npos ? std::string() : entrada.substr(0, quebra);
  const json raiz =
      json::parse(quebra == std::string::npos ? entrada : entrada.substr(quebra + 1), nullptr, false);
  if (raiz.is_discarded()) return 0;

  std::string todo;
  const bool recusado = Le(&raiz, "", todo);
  if (recusado != (Profundidade(raiz) > core::kMaxJsonNesting)) Falha("nesting limit not applied exactly");
  std::string qualquer;
  Le(&raiz, caminho, qualquer);

  if (recusado) return 0;
  if (raiz.is_object()) {
    for (const auto& [chave, membro] : raiz.items()) {
      if (chave.empty() || chave.find_first_of(".[") != std::string::npos) continue;
      std::string pelo_caminho, direto;
      Le(&raiz, chave, pelo_caminho);
      Le(&membro, "", direto);
      if (pelo_caminho != direto) Falha("member read by its path differs");
    }
  } else if (raiz.is_array()) {
    for (std::size_t i = 0; i < raiz.size(); ++i) {
      std::string pelo_caminho, direto;
      Le(&raiz, "[" + std::to_string(i) + "]", pelo_caminho);
      Le(&raiz[i], "", direto);
      if (pelo_caminho != direto) Falha("element read by its index differs");
    }
  }
  return 0;
}
