#include "util/UtilQv_Codificacao.h"

#include "platform/core/Windows1252.h"
#include "util/UtilQv_Unicode.h"

namespace {

// DecodeUtf8 keeps a byte that was not UTF-8 as U+DC00 plus the byte.
constexpr char32_t kByte_Estranho = 0xDC00;

}  // namespace

std::string Utf8ToWindows1252(std::string_view Texto) {
  std::string Saida;
  Saida.reserve(Texto.size());
  for (char32_t c : DecodeUtf8(Texto)) {
    if (c >= kByte_Estranho + 0x80 && c <= kByte_Estranho + 0xFF) {
      Saida += static_cast<char>(c - kByte_Estranho);
    } else {
      // A character the code page cannot hold becomes "?", as the Windows conversion does.
      const auto Byte = core::unicodeToWindows1252(c);
      Saida += Byte ? static_cast<char>(*Byte) : '?';
    }
  }
  return Saida;
}

std::string Utf8OrWindows1252ToUtf8(std::string_view Texto) {
  std::u32string Caracteres = DecodeUtf8(Texto);
  for (char32_t& c : Caracteres) {
    if (c < kByte_Estranho + 0x80 || c > kByte_Estranho + 0xFF) continue;
    // The five bytes the code page leaves unused keep their C1 control.
    c = core::windows1252ToUnicode(static_cast<unsigned char>(c - kByte_Estranho));
  }
  return EncodeUtf8(Caracteres);
}
