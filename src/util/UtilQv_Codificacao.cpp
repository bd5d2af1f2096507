#include "util/UtilQv_Codificacao.h"

#include "util/UtilQv_Unicode.h"

namespace {

// Windows-1252 bytes 0x80-0x9F and the characters they stand for (0 = unused byte).
constexpr char32_t kCp1252Altos[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// DecodeUtf8 keeps a byte that was not UTF-8 as U+DC00 plus the byte.
constexpr char32_t kByte_Estranho = 0xDC00;

}  // namespace

std::string Utf8ToWindows1252(std::string_view Texto) {
  std::string Saida;
  Saida.reserve(Texto.size());
  for (char32_t c : DecodeUtf8(Texto)) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      Saida += static_cast<char>(c);
    } else if (c >= kByte_Estranho + 0x80 && c <= kByte_Estranho + 0xFF) {
      Saida += static_cast<char>(c - kByte_Estranho);
    } else {
      // A character the code page cannot hold becomes "?", as the Windows conversion does.
      char Byte = '?';
      for (int i = 0; i < 32; ++i)
        if (kCp1252Altos[i] == c) Byte = static_cast<char>(0x80 + i);
      Saida += Byte;
    }
  }
  return Saida;
}

std::string Utf8OrWindows1252ToUtf8(std::string_view Texto) {
  std::u32string Caracteres = DecodeUtf8(Texto);
  for (char32_t& c : Caracteres) {
    if (c < kByte_Estranho + 0x80 || c > kByte_Estranho + 0xFF) continue;
    const char32_t Byte = c - kByte_Estranho;
    // The five bytes the code page leaves unused keep their C1 control.
    c = Byte >= 0xA0 ? Byte : (kCp1252Altos[Byte - 0x80] != 0 ? kCp1252Altos[Byte - 0x80] : Byte);
  }
  return EncodeUtf8(Caracteres);
}
