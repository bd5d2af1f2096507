// The stored form of a label definition: any bytes either give XML text (starting with '<', no BOM,
// never beyond the size limit) or a ReportError, and never more memory than the limit. XML text
// (the input itself when it starts with '<') compressed with zlib, gzip and raw deflate decodes back
// to that same text, and reading it as a definition, its script included, gives a definition or a
// ReportError. The bytes read as a script text, and as the body of one handler, either are
// refused with a ReportError or give handlers that run to their end, setting only properties of the
// names they were read with, each value converting as the layout converts it or failing with a
// ReportError. The bytes as an expression, as a text with expressions and inline formats, and as a
// display format of each kind for values at the edges of their ranges, give a value or a
// ReportError, never a crash or another exception.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "platform/report/Definition.h"
#include "platform/report/Expression.h"
#include "platform/report/Layout.h"
#include "platform/report/ReportError.h"
#include "platform/report/Script.h"
#include "platform/report/StoredForm.h"
#include "util/Formatos.h"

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

// The values names and fields take: the edges of each range the engine converts, by the name's
// length, so an input picks them.
db::Variant Valor(const std::string& nome) {
  static const db::Variant valores[] = {db::Variant(std::int64_t{1}),
                                        db::Variant(std::numeric_limits<std::int64_t>::min()),
                                        db::Variant(std::numeric_limits<std::int64_t>::max()),
                                        db::Variant(-1.0),
                                        db::Variant(1e19),
                                        db::Variant(std::numeric_limits<double>::quiet_NaN()),
                                        db::Variant(-std::numeric_limits<double>::infinity()),
                                        db::Variant(std::string("1")),
                                        db::Variant(std::string("-9223372036854775808")),
                                        db::Variant(std::string("12,5e300")),
                                        db::Variant(std::string("05/03/2024 14:07")),
                                        db::Variant(core::DateTime::fromDate(9999, 12, 31)),
                                        db::Variant(true),
                                        db::Variant()};
  return valores[nome.size() % std::size(valores)];
}

// A scope where every name and field has a value, and a host that checks each assignment's target
// and converts its value as the layout does.
class Anfitriao : public report::ScriptHost, public report::Scope {
 public:
  explicit Anfitriao(const report::ScriptHandler& h) : alvos_(alvos(h.body)) {}
  const report::Scope& scope() const override { return *this; }
  void assign(const std::string& target, report::ScriptProperty property, const db::Variant& value) override {
    if (std::find(alvos_.begin(), alvos_.end(), target) == alvos_.end()) Falha("a handler set another name");
    const char* nome = report::propertyName(property);
    if (property == report::ScriptProperty::FontStyle) (void)report::wholeNumberOf(value, nome, 0, 15);
    if (property == report::ScriptProperty::FontColor || property == report::ScriptProperty::FillColor)
      (void)report::wholeNumberOf(value, nome, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
    if (property == report::ScriptProperty::Visible) (void)report::truthOf(value);
    if (property == report::ScriptProperty::Height || property == report::ScriptProperty::Width)
      (void)report::numberOf(value, nome);
    if (property == report::ScriptProperty::Text)
      (void)report::writeValue(report::DisplayFormat{}, value, formatos_);
  }
  std::optional<db::Variant> variable(const std::string& nome) const override { return Valor(nome); }
  bool hasDataSet(const std::string&) const override { return true; }
  std::optional<db::Variant> field(const std::string&, const std::string& nome) const override {
    return Valor(nome);
  }
  core::DateTime now() const override { return core::DateTime::fromDate(2024, 3, 5); }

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
  const report::Formatters formatos_{FormatFloat, FormatDateTime};
};

const report::Formatters kFormatos{FormatFloat, FormatDateTime};

// The engine's one error, or (only) memory exhausted: anything else escaping is a fault.
template <class Passo>
void SoErroDoMotor(Passo&& passo) {
  try {
    passo();
  } catch (const report::ReportError&) {
  }
}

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
    SoErroDoMotor([&] { report::runHandler(h, anfitriao, kFormatos); });
  }
}

// The bytes as one expression, as a text with [...] expressions and inline formats, and as a
// display format of each kind; as a memo would write them (the engine's named step).
void Expressoes(const std::string& texto) {
  const report::ScriptHandler nenhum;
  const Anfitriao escopo(nenhum);
  SoErroDoMotor([&] { (void)report::evaluate(texto, escopo, kFormatos); });
  SoErroDoMotor([&] { report::checkExpression(texto); });
  const report::ValueWriter escreve = [](const db::Variant& v, const std::string& formato) {
    report::DisplayFormat f;
    if (!formato.empty()) {
      f.kind = formato[0] == 'n'   ? report::FormatKind::Numeric
               : formato[0] == 'd' ? report::FormatKind::DateTime
                                   : report::FormatKind::Boolean;
      f.format = formato.substr(1);
    }
    return report::writeValue(f, v, kFormatos);
  };
  SoErroDoMotor(
      [&] { report::named("m", [&] { (void)report::expandText(texto, escopo, kFormatos, escreve); }); });
  for (const report::FormatKind tipo :
       {report::FormatKind::Numeric, report::FormatKind::DateTime, report::FormatKind::Boolean})
    for (const char* nome : {"", "a", "ab", "abc", "abcd", "abcde", "abcdefghijk", "abcdefghijkl"})
      SoErroDoMotor([&] {
        report::named("m", [&] { (void)report::writeValue({tipo, texto}, Valor(nome), kFormatos); });
      });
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
  // The same bytes as the body of one handler, so that every statement form is reached.
  Roda("procedure P(Sender: TfrxComponent);\nbegin\n" + entrada + "\nend;\nbegin\nend.");
  Expressoes(entrada);
  if (!entrada.empty() && entrada[0] == '<') {
    for (int bits : {15, 31, -15}) {
      std::string volta;
      if (!Decodifica(Comprime(entrada, bits), volta)) Falha("compressed XML was refused");
      if (volta != entrada) Falha("compressed XML did not decode to itself");
    }
  }
  return 0;
}
