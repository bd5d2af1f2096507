#pragma once
// The scale's lines as blocks and the blocks as fields, by the positions the scale row configures.
// Pure functions (bytes in, texts and numbers out): stateless and never throw; any thread, except
// Codigo_DUN_14, whose check-digit routine writes UtilLastError (user-interface thread).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Longest line accepted from a scale, in bytes; a longer one is dropped whole.
constexpr std::size_t Tamanho_Maximo_Linha_Balanca = 4096;

// The block of one line (the CR already removed): STX (character 2) drops everything before it
// and starts the block anew with "[", so the block is "[" followed by what comes after the last
// STX; a line without STX is the block unchanged. Bytes that are not valid UTF-8 are read as
// Windows-1252, so the block is always UTF-8.
std::string Monta_Bloco(std::string_view Linha);

// The text without the blanks (and control characters) at both ends.
std::string Apara(const std::string& Texto);

// Tamanho characters from position Posicao (1 = the block's first character, its "["), with the
// blanks (and control characters) around them removed. A position below 1 starts at the first
// character; a position past the end, or a length of 0 or less, gives ""; a length running past
// the end stops there.
std::string Corta_Campo(const std::string& Bloco, std::int32_t Posicao, std::int32_t Tamanho);

// One field of the scale row: Campo_X (the scale sends it), X_Posicao and X_Tamanho.
struct TCampo_Balanca {
  bool Ativo = false;
  std::int32_t Posicao = 0;
  std::int32_t Tamanho = 0;
};

// The field configuration of a scale row.
struct TCampos_Balanca {
  TCampo_Balanca Ordem_Producao, Peso_Liquido, Peso_Bruto, Tara, Codigo_Produto, Codigo_Operador,
      Nome_Operador, Lote, Ficha_Tecnica, Quantidade_Pecas;
};

// The values cut from one block. A field the row does not configure keeps its cleared value; the
// operator name is absent then, so the caller keeps the previous block's.
struct TDados_Bloco {
  std::string Ordem_Producao;
  double Peso_Liquido = 0, Peso_Bruto = 0, Tara_Caixa = 0;  // "12,5" (Brazilian format), else 0
  std::string Codigo_Produto;
  std::optional<std::string> Nome_Operador;
  std::int32_t Quantidade_Pecas = 0;  // separators . ; / , removed, else 0
  // Cut and not used further.
  std::string Codigo_Operador, Lote, Ficha_Tecnica;
};

TDados_Bloco Corta_Campos(const std::string& Bloco, const TCampos_Balanca& Campos);

// CB_DUN_14 of a box: the DUN-14 indicator of the piece count, the first 12 characters of the
// GTIN and the GS1 check digit of those 13 digits. None when the GTIN has fewer than 12
// characters or a non-digit among them (no valid code can be made).
std::optional<std::string> Codigo_DUN_14(const std::string& GTIN, std::int32_t Quantidade_Pecas);
