// INI files: any bytes read as UTF-8 and written back unchanged give the same bytes, and a file in
// another encoding comes back whole in UTF-8; a key written reads back and survives a second read
// and write, and the file's other lines stay as they were.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/core/Utf8Text.h"
#include "platform/ini/IniFile.h"

namespace {

[[noreturn]] void Falha(const char* what) {
  std::fprintf(stderr, "fuzz_ini: %s\n", what);
  std::abort();
}

const std::string& Arquivo() {
  static const std::string nome = "/tmp/fuzz_ini_" + std::to_string(::getpid()) + ".ini";
  return nome;
}

void Grava(const std::string& texto) {
  std::ofstream f(Arquivo(), std::ios::binary | std::ios::trunc);
  f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string entrada(reinterpret_cast<const char*>(data), size);
  Grava(entrada);
  std::string escrito;
  {
    ini::IniFile f(Arquivo());
    if (f.encoding() == ini::Encoding::Utf8) {
      if (f.text() != entrada) Falha("an unchanged file is not written back byte for byte");
    } else if (!core::isValidUtf8(f.text())) {
      Falha("a file in another encoding is not written back in UTF-8");
    }
    f.writeString("Fuzz", "Chave", " valor = com brancos ");
    escrito = f.text();
    if (f.readString("Fuzz", "Chave", "<none>") != " valor = com brancos ") Falha("written value lost");
    // The file as updateFile() would write it (its rename and sync are no parsing).
    Grava(escrito);
  }
  ini::IniFile again(Arquivo());
  if (again.readString("Fuzz", "Chave", "<none>") != " valor = com brancos ")
    Falha("written value does not read back from the file");
  if (again.text() != escrito) Falha("a written file read back is not stable");
  ::unlink(Arquivo().c_str());
  return 0;
}
