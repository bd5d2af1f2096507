/*
 * Turns one line from a scale into a UTF-8 block and cuts the configured fields out of it.
 * Corta_Campos calls Corta_Campo for each active field; Corta_Campo decodes the block to code
 * points, so positions and lengths count characters rather than bytes. Numeric fields then go
 * through SafeStrToFloat or CleanStrToInt.
 */
#include "service/Balanca_Bloco.h"

#include "platform/core/Text.h"
#include "util/UtilQv_Codificacao.h"
#include "util/UtilQv_Datas.h"
#include "util/UtilQv_Texto.h"
#include "util/UtilQv_Unicode.h"

std::string Monta_Bloco(std::string_view Linha) {
  // rfind keeps only what follows the last STX, so "ab\x02cd\x02ef" becomes "[ef".
  const std::size_t stx = Linha.rfind('\x02');
  if (stx == std::string_view::npos) return Utf8OrWindows1252ToUtf8(Linha);
  return "[" + Utf8OrWindows1252ToUtf8(Linha.substr(stx + 1));
}

std::string Apara(const std::string& Texto) { return std::string(core::trim(Texto, core::Blanks::Controls)); }

std::string Corta_Campo(const std::string& Bloco, std::int32_t Posicao, std::int32_t Tamanho) {
  const std::u32string caracteres = DecodeUtf8(Bloco);
  // Posicao is 1-based: 0 and negative positions start at the first character.
  const std::size_t inicio = Posicao < 1 ? 0 : static_cast<std::size_t>(Posicao) - 1;
  if (Tamanho <= 0 || inicio >= caracteres.size()) return {};
  // With block "[12345" (6 characters), Posicao 5 and Tamanho 10, inicio is 4 and tamanho is
  // min(2, 10) = 2, giving "45".
  const std::size_t tamanho = std::min(caracteres.size() - inicio, static_cast<std::size_t>(Tamanho));
  return Apara(EncodeUtf8(std::u32string_view(caracteres).substr(inicio, tamanho)));
}

TDados_Bloco Corta_Campos(const std::string& Bloco, const TCampos_Balanca& Campos) {
  TDados_Bloco dados;
  const auto corta = [&Bloco](const TCampo_Balanca& Campo, std::string& Destino) {
    if (Campo.Ativo) Destino = Corta_Campo(Bloco, Campo.Posicao, Campo.Tamanho);
  };
  const auto corta_numero = [&Bloco](const TCampo_Balanca& Campo, double& Destino) {
    if (Campo.Ativo) Destino = SafeStrToFloat(Corta_Campo(Bloco, Campo.Posicao, Campo.Tamanho));
  };
  corta(Campos.Ordem_Producao, dados.Ordem_Producao);
  corta_numero(Campos.Peso_Liquido, dados.Peso_Liquido);
  corta_numero(Campos.Peso_Bruto, dados.Peso_Bruto);
  corta_numero(Campos.Tara, dados.Tara_Caixa);
  corta(Campos.Codigo_Produto, dados.Codigo_Produto);
  corta(Campos.Codigo_Operador, dados.Codigo_Operador);
  // Assigned only when active, so the optional stays empty and the caller can tell that no name
  // was cut.
  if (Campos.Nome_Operador.Ativo)
    dados.Nome_Operador = Corta_Campo(Bloco, Campos.Nome_Operador.Posicao, Campos.Nome_Operador.Tamanho);
  corta(Campos.Lote, dados.Lote);
  corta(Campos.Ficha_Tecnica, dados.Ficha_Tecnica);
  if (Campos.Quantidade_Pecas.Ativo)
    dados.Quantidade_Pecas =
        CleanStrToInt(Corta_Campo(Bloco, Campos.Quantidade_Pecas.Posicao, Campos.Quantidade_Pecas.Tamanho));
  return dados;
}

std::optional<std::string> Codigo_DUN_14(const std::string& GTIN, std::int32_t Quantidade_Pecas) {
  const std::u32string gtin = DecodeUtf8(GTIN);
  // Only the first 12 code points must be digits; any later characters are dropped from the code.
  if (gtin.size() < 12) return std::nullopt;
  for (std::size_t i = 0; i < 12; ++i)
    if (gtin[i] < U'0' || gtin[i] > U'9') return std::nullopt;
  const std::string corpo = Dun14Indicator(Quantidade_Pecas) + EncodeUtf8(gtin.substr(0, 12));
  return corpo + std::to_string(GtinCheckDigit(corpo, 13));
}
