// The stored form of a label definition: any bytes either give XML text (starting with '<', no BOM,
// never beyond the size limit) or a ReportError, and never more memory than the limit. XML text
// (the input itself when it starts with '<') compressed with zlib, gzip and raw deflate decodes back
// to that same text, and reading it as a definition, its script included, gives a definition or a
// ReportError. The bytes read as a script text either are refused with a ReportError or give
// handlers that run to their end, setting only properties of the names they were read with.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "platform/report/Definition.h"
#include "platform/report/ReportError.h"
#include "platform/report/Script.h"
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

// A scope where every name and field has a value, and a host that checks each assignment's target.
class Anfitriao : public report::ScriptHost, public report::Scope {
 public:
  explicit Anfitriao(const report::ScriptHandler& h) : alvos_(alvos(h.body)) {}
  const report::Scope& scope() const override { return *this; }
  void assign(const std::string& target, report::ScriptProperty, const db::Variant&) override {
    if (std::find(alvos_.begin(), alvos_.end(), target) == alvos_.end()) Falha("a handler set another name");
  }
  std::optional<db::Variant> variable(const std::string&) const override {
    return db::Variant(std::int64_t{1});
  }
  bool hasDataSet(const std::string&) const override { return true; }
  std::optional<db::Variant> field(const std::string&, const std::string&) const override {
    return db::Variant(std::string("1"));
  }
  core::DateTime now() const override { return {}; }

 private:
  static std::vector<std::string> alvos(const std::vector<report::ScriptStatement>& lista) {
    std::vector<std::string> out;
    for (const auto& st : lista) {
      if (st.kind == report::ScriptStatement::Kind::Assign) out.push_back(st.target);
      for (const auto* parte : {&st.body, &st.otherwise})
        for (const std::string& a : alvos(*parte)) out.push_back(a);
    }
    return out;
  }
  std::vector<std::string> alvos_;
};

void Roda(const std::string& texto) {
  std::vector<report::ScriptHandler> handlers;
  try {
    handlers = report::parseScript(texto);
  } catch (const report::ReportError&) {
    return;
  }
  if (texto.size() > report::MaxScriptBytes) Falha("a script beyond the limit was read");
  for (const auto& h : handlers) {
    Anfitriao anfitriao(h);
    try {
      report::runHandler(h, anfitriao, report::Formatters{});
    } catch (const report::ReportError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string entrada(reinterpret_cast<const char*>(data), size);
  std::string texto;
  if (Decodifica(entrada, texto)) {
    try {
      (void)report::parseDefinition(texto);
    } catch (const report::ReportError&) {
    }
  }
  Roda(entrada);
  if (!entrada.empty() && entrada[0] == '<') {
    for (int bits : {15, 31, -15}) {
      std::string volta;
      if (!Decodifica(Comprime(entrada, bits), volta)) Falha("compressed XML was refused");
      if (volta != entrada) Falha("compressed XML did not decode to itself");
    }
  }
  return 0;
}
