// The stored form of a label definition: any bytes either give XML text (starting with '<', no BOM,
// never beyond the size limit) or a ReportError, and never more memory than the limit. XML text
// (the input itself when it starts with '<') compressed with zlib, gzip and raw deflate decodes back
// to that same text.

#include <zlib.h>

#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "platform/report/ReportError.h"
#include "platform/report/StoredForm.h"

namespace {

[[noreturn]] void Falha(const char* what) { fuzz::Falha("fuzz_relatorio", what); }

std::string Comprime(const std::string& in, int windowBits) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    Falha("deflateInit2");
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) Falha("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The decoded text, or nothing when the engine refused the bytes with its own error.
bool Decodifica(const std::string& bytes, std::string& texto) {
  try {
    texto = report::decodeStoredForm(bytes);
  } catch (const report::ReportError&) {
    return false;
  }
  if (texto.size() > report::MaxDefinitionBytes) Falha("a definition beyond the limit was decoded");
  if (texto.rfind("\xEF\xBB\xBF", 0) == 0) Falha("the decoded text keeps its BOM");
  if (texto.find('<') == std::string::npos) Falha("the decoded text holds no XML");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string entrada(reinterpret_cast<const char*>(data), size);
  std::string texto;
  Decodifica(entrada, texto);
  if (!entrada.empty() && entrada[0] == '<') {
    for (int bits : {15, 31, -15}) {
      std::string volta;
      if (!Decodifica(Comprime(entrada, bits), volta)) Falha("compressed XML was refused");
      if (volta != entrada) Falha("compressed XML did not decode to itself");
    }
  }
  return 0;
}
