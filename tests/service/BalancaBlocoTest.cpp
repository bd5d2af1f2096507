// The scale's lines as blocks, the blocks as fields, and the DUN-14 of a box.

#include <gtest/gtest.h>

#include <string>

#include "service/Balanca_Bloco.h"
#include "util/UtilQv_Datas.h"

namespace {

TEST(BalancaBloco, LinesBecomeBlocks) {
  const struct {
    std::string linha, bloco;
  } casos[] = {
      {"abc\x02"
       "0123",
       "[0123"},  // what came before the STX is dropped
      {"x\x02"
       "aa\x02"
       "bb",
       "[bb"},                 // two STX: only what follows the second
      {"sem stx", "sem stx"},  // no STX: unchanged
      {"", ""},                // a lone CR
      {"\n\x02"
       "123",
       "[123"},       // CR LF: the LF goes with what precedes the STX
      {"\x02", "["},  // STX alone
      {"\x02"
       "Jos\xe9",
       "[Jos\xc3\xa9"},  // Windows-1252 byte read as such
      {"\x02"
       "Jos\xc3\xa9",
       "[Jos\xc3\xa9"},  // valid UTF-8 kept
      {"\x02"
       "\x80",
       "[\xe2\x82\xac"},  // 0x80 is the euro sign
  };
  for (const auto& c : casos) EXPECT_EQ(Monta_Bloco(c.linha), c.bloco) << c.linha;
}

TEST(BalancaBloco, FieldsAreCutByPositionAndLength) {
  const std::string bloco = "[ 123 ABC";
  const struct {
    int posicao, tamanho;
    std::string campo;
  } casos[] = {
      {2, 4, "123"},                  // trimmed
      {1, 1, "["},                    // position 1 is the "["
      {0, 2, "["},                    // below 1 reads from the first character
      {-5, 2, "["},  {7, 10, "ABC"},  // a length past the end stops there
      {9, 1, "C"},   {10, 3, ""},     // past the end
      {2, 0, ""},                     // no length
      {2, -1, ""},   {6, 1, ""},      // only blanks
  };
  for (const auto& c : casos)
    EXPECT_EQ(Corta_Campo(bloco, c.posicao, c.tamanho), c.campo) << c.posicao << "," << c.tamanho;
  // Positions count characters, not bytes.
  EXPECT_EQ(Corta_Campo("[José Silva", 2, 4), "José");
  EXPECT_EQ(Corta_Campo("[José Silva", 7, 5), "Silva");
}

TEST(BalancaBloco, ConfiguredFieldsAreConvertedAndOthersKeepTheirClearedValue) {
  // [ order(2,6) net(8,6) product(14,4) operator(18,5) pieces(23,3)
  const std::string bloco = "[000123 12,5 0042 Ana  1.2";
  TCampos_Balanca campos;
  campos.Ordem_Producao = {true, 2, 6};
  campos.Peso_Liquido = {true, 8, 6};
  campos.Codigo_Produto = {true, 14, 4};
  campos.Nome_Operador = {true, 18, 5};
  campos.Quantidade_Pecas = {true, 23, 4};
  campos.Peso_Bruto = {false, 8, 6};
  TDados_Bloco dados = Corta_Campos(bloco, campos);
  EXPECT_EQ(dados.Ordem_Producao, "000123");
  EXPECT_DOUBLE_EQ(dados.Peso_Liquido, 12.5);
  EXPECT_DOUBLE_EQ(dados.Peso_Bruto, 0);  // not configured
  EXPECT_EQ(dados.Codigo_Produto, "0042");
  ASSERT_TRUE(dados.Nome_Operador.has_value());
  EXPECT_EQ(*dados.Nome_Operador, "Ana");
  EXPECT_EQ(dados.Quantidade_Pecas, 12);  // "1.2": separators removed

  campos.Nome_Operador.Ativo = false;
  campos.Peso_Liquido = {true, 2, 3};  // "000" is a number; a text is not
  campos.Tara = {true, 18, 3};
  dados = Corta_Campos(bloco, campos);
  EXPECT_FALSE(dados.Nome_Operador.has_value()) << "the caller keeps the previous operator";
  EXPECT_DOUBLE_EQ(dados.Peso_Liquido, 0);
  EXPECT_DOUBLE_EQ(dados.Tara_Caixa, 0);
}

// The GS1 check of a 14-digit code: weights 3,1,3... from the right of the first 13, plus the check.
bool Gs1Valido(const std::string& codigo) {
  return codigo.size() == 14 && GtinCheckDigit(codigo, 13) == codigo[13] - '0';
}

TEST(BalancaBloco, Dun14ForEachPieceCount) {
  const std::string gtin = "7891234567895";
  const struct {
    int pecas;
    char indicador;
  } casos[] = {{6, '1'}, {10, '2'}, {12, '3'}, {20, '4'}, {24, '5'}, {7, '9'}, {0, '9'}, {1, '9'}};
  for (const auto& c : casos) {
    const auto dun = Codigo_DUN_14(gtin, c.pecas);
    ASSERT_TRUE(dun.has_value());
    EXPECT_EQ(dun->substr(0, 13), std::string(1, c.indicador) + "789123456789") << c.pecas;
    EXPECT_TRUE(Gs1Valido(*dun)) << *dun;
  }
  // A worked example: 3 + 789123456789 weighs to 3*3+7+8*3+9+1*3+2+3*3+4+5*3+6+7*3+8+9*3 = 144.
  EXPECT_EQ(Codigo_DUN_14(gtin, 12), "37891234567896");
  // Twelve characters are enough; the GTIN's own check digit is not used.
  EXPECT_EQ(Codigo_DUN_14("789123456789", 12), "37891234567896");
}

TEST(BalancaBloco, NoDun14WithoutTwelveDigits) {
  for (const std::string gtin : {"", "78912345678", "78912345678X9", "7891234 67895", "789123456７89"})
    EXPECT_FALSE(Codigo_DUN_14(gtin, 12).has_value()) << gtin;
}

}  // namespace
