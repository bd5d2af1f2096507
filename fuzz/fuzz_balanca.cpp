// The scale's lines: the input is 22 bytes of field positions and lengths, then one line. Checked:
// a block is UTF-8, starts anew with "[" after the last STX and is its own block again; a cut field
// is the configured window of the block without the blanks around it; the fields of a block are
// those cuts; a DUN-14 has 14 digits, carries the GTIN's first 12 and a valid GS1 check digit.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "FuzzCheck.h"
#include "service/Balanca_Bloco.h"
#include "util/UtilQv_Unicode.h"

namespace {

[[noreturn]] void Falha(const char* what) { fuzz::Falha("fuzz_balanca", what); }

// A position or length: small values either side of the block, and both ends of the range.
std::int32_t Numero(std::uint8_t b) {
  if (b == 0x7F) return std::numeric_limits<std::int32_t>::max();
  if (b == 0x80) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int8_t>(b);
}

bool Branco(char32_t c) { return c <= U' '; }

// The cut of [Posicao, Posicao + Tamanho) (1 = the block's first character) must be that window
// with only blanks removed at its ends.
void Confere_Corte(const std::string& Bloco, std::int32_t Posicao, std::int32_t Tamanho,
                   const std::string& Campo) {
  if (!fuzz::Utf8Valido(Campo)) Falha("a cut field is not UTF-8");
  const std::u32string linha = DecodeUtf8(Bloco);
  const std::u32string campo = DecodeUtf8(Campo);
  if (!campo.empty() && (Branco(campo.front()) || Branco(campo.back()))) Falha("a cut field is not trimmed");
  const std::int64_t inicio = Posicao < 1 ? 0 : std::int64_t{Posicao} - 1;
  if (Tamanho <= 0 || inicio >= static_cast<std::int64_t>(linha.size())) {
    if (!campo.empty()) Falha("a field outside the block is not empty");
    return;
  }
  const std::u32string janela =
      linha.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(Tamanho));
  std::size_t antes = 0;
  while (antes < janela.size() && Branco(janela[antes])) ++antes;
  if (antes == janela.size()) {
    if (!campo.empty()) Falha("a blank window gave a field");
    return;
  }
  if (janela.compare(antes, campo.size(), campo) != 0) Falha("a cut field is not its window of the block");
  for (std::size_t i = antes + campo.size(); i < janela.size(); ++i)
    if (!Branco(janela[i])) Falha("a cut field lost characters of its window");
}

void Confere_DUN(const std::string& GTIN, std::int32_t Pecas) {
  const std::optional<std::string> dun = Codigo_DUN_14(GTIN, Pecas);
  bool possivel = GTIN.size() >= 12;
  for (std::size_t i = 0; possivel && i < 12; ++i) possivel = GTIN[i] >= '0' && GTIN[i] <= '9';
  if (dun.has_value() != possivel) Falha("DUN-14 made or refused wrongly");
  if (!dun) return;
  if (dun->size() != 14) Falha("a DUN-14 has not 14 characters");
  int soma = 0;
  for (std::size_t i = 0; i < 14; ++i) {
    const char c = (*dun)[i];
    if (c < '0' || c > '9') Falha("a DUN-14 has a non-digit");
    if (i < 13) soma += (c - '0') * (i % 2 == 0 ? 3 : 1);
  }
  if ((*dun)[13] - '0' != (10 - soma % 10) % 10) Falha("a DUN-14 has a wrong check digit");
  if (dun->compare(1, 12, GTIN, 0, 12) != 0) Falha("a DUN-14 does not carry the GTIN");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kConfig = 22;
  std::uint8_t config[kConfig] = {};
  for (std::size_t i = 0; i < kConfig && i < size; ++i) config[i] = data[i];
  const std::string_view linha =
      size > kConfig ? std::string_view(reinterpret_cast<const char*>(data) + kConfig, size - kConfig)
                     : std::string_view();

  const std::string bloco = Monta_Bloco(linha);
  if (!fuzz::Utf8Valido(bloco)) Falha("a block is not UTF-8");
  const std::size_t stx = linha.rfind('\x02');
  if (stx != std::string_view::npos) {
    if (bloco.front() != '[' || bloco.find('\x02') != std::string::npos)
      Falha("STX does not start the block anew");
    if (bloco != "[" + Monta_Bloco(linha.substr(stx + 1))) Falha("a block keeps bytes before its STX");
  } else if (fuzz::Utf8Valido(std::string(linha)) && bloco != linha) {
    Falha("a UTF-8 line without STX is not its own block");
  }
  if (stx != std::string_view::npos && Monta_Bloco(bloco) != bloco) Falha("a block is not its own block");

  const std::int32_t posicao = Numero(config[0]), tamanho = Numero(config[1]);
  Confere_Corte(bloco, posicao, tamanho, Corta_Campo(bloco, posicao, tamanho));

  TCampos_Balanca campos;
  TCampo_Balanca* const todos[] = {
      &campos.Ordem_Producao, &campos.Peso_Liquido,    &campos.Peso_Bruto,    &campos.Tara,
      &campos.Codigo_Produto, &campos.Codigo_Operador, &campos.Nome_Operador, &campos.Lote,
      &campos.Ficha_Tecnica,  &campos.Quantidade_Pecas};
  for (std::size_t i = 0; i < std::size(todos); ++i) {
    const std::uint8_t p = config[2 + 2 * i], t = config[3 + 2 * i];
    todos[i]->Ativo = (p & 1) != 0;
    todos[i]->Posicao = Numero(p) / 2;
    todos[i]->Tamanho = Numero(t);
  }
  const TDados_Bloco dados = Corta_Campos(bloco, campos);
  const auto texto = [&](const TCampo_Balanca& c, const std::string& valor) {
    if (!c.Ativo) {
      if (!valor.empty()) Falha("a field not configured was cut");
      return;
    }
    if (valor != Corta_Campo(bloco, c.Posicao, c.Tamanho)) Falha("a field differs from its cut");
    Confere_Corte(bloco, c.Posicao, c.Tamanho, valor);
  };
  texto(campos.Ordem_Producao, dados.Ordem_Producao);
  texto(campos.Codigo_Produto, dados.Codigo_Produto);
  texto(campos.Codigo_Operador, dados.Codigo_Operador);
  texto(campos.Lote, dados.Lote);
  texto(campos.Ficha_Tecnica, dados.Ficha_Tecnica);
  if (dados.Nome_Operador.has_value() != campos.Nome_Operador.Ativo) Falha("operator name present wrongly");
  if (dados.Nome_Operador) texto(campos.Nome_Operador, *dados.Nome_Operador);
  for (const double peso : {dados.Peso_Liquido, dados.Peso_Bruto, dados.Tara_Caixa})
    if (!std::isfinite(peso)) Falha("a weight is not a finite number");

  Confere_DUN(dados.Codigo_Produto, dados.Quantidade_Pecas);
  Confere_DUN(std::string(linha), Numero(config[0]));
  return 0;
}
