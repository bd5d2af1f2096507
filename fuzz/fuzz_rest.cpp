// The REST requests and answers. The input is tried as HTTP bytes and, from its first byte (verb
// and body type), its first line (target) and the rest (body), as a request to read. Checked: a
// parsed request is parsed the same way from exactly its consumed bytes, every shorter prefix of
// them waits for more, smaller limits only refuse, and its canonical rewrite parses back to it;
// the incremental reader given the bytes in pieces (sizes taken from the input) ends exactly as
// with the bytes at once; a body written back in chunks (sizes, extensions and trailers from the
// input) reads back whole, and with one byte too many after a chunk's data is refused;
// the parameters and control fields read from a request, written back as a form of parameter
// objects, read again the same; the answers written of them read back by our own reader, and the
// compressed answer inflates to its length and text; binary parameter streams and pooler parameter
// lists are read or refused with a reason, and a stream read (the input, or one made of the
// input's bytes as names and values of each type) written back as an answer reads as it was
// written.

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "platform/core/Base64.h"
#include "platform/core/Text.h"
#include "platform/net/FtpClient.h"
#include "platform/rest/BinaryParams.h"
#include "platform/rest/Envelope.h"
#include "platform/rest/HttpParser.h"
#include "platform/rest/PoolerValues.h"
#include "platform/rest/WireRequest.h"

namespace {

using rest::HttpRequest;
using rest::ParseResult;
using rest::ParseStatus;
using rest::WireParam;
using rest::WireRequest;
using rest::WireValue;

[[noreturn]] void Falha(const char* what) { fuzz::Falha("fuzz_rest", what); }

bool Iguais(const HttpRequest& a, const HttpRequest& b) {
  return a.method == b.method && a.target == b.target && a.path == b.path && a.query == b.query &&
         a.headers == b.headers && a.body == b.body && a.keepAlive == b.keepAlive;
}

bool Iguais(const WireValue& a, const WireValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case WireValue::Text:
      return a.text == b.text;
    case WireValue::Integer:
      return a.integer == b.integer;
    case WireValue::Boolean:
      return a.boolean == b.boolean;
    case WireValue::Null:
      return true;
  }
  return false;
}

bool SemCaixa(const std::string& a, const char* nome) {
  return a.size() == std::char_traits<char>::length(nome) && ::strncasecmp(a.data(), nome, a.size()) == 0;
}

// The same request written as a client would: no stray line ends, CR LF, one blank after the
// colon, the body by Content-Length.
std::string Reescreve(std::string_view bytes, const HttpRequest& r) {
  const std::size_t inicio = bytes.find_first_not_of("\r\n");
  std::string_view linha = bytes.substr(inicio, bytes.find('\n', inicio) - inicio);
  if (linha.back() == '\r') linha.remove_suffix(1);
  std::string out =
      r.method + " " + r.target + " " + std::string(linha.substr(linha.rfind(' ') + 1)) + "\r\n";
  for (const auto& [nome, valor] : r.headers)
    if (!SemCaixa(nome, "Content-Length") && !SemCaixa(nome, "Transfer-Encoding"))
      out += nome + ": " + valor + "\r\n";
  return out + "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
}

void Confere_Http(std::string_view bytes) {
  const ParseResult lido = rest::parseHttpRequest(bytes);
  const ParseResult pequeno = rest::parseHttpRequest(bytes, rest::HttpLimits{256, 1024});
  if (pequeno.status != ParseStatus::Invalid &&
      (pequeno.status != lido.status || pequeno.consumed != lido.consumed ||
       !Iguais(pequeno.request, lido.request)))
    Falha("smaller limits changed a request instead of refusing it");
  if (lido.status != ParseStatus::Complete) return;
  if (lido.consumed == 0 || lido.consumed > bytes.size()) Falha("consumed bytes out of range");
  const std::string_view proprio = bytes.substr(0, lido.consumed);
  const ParseResult de_novo = rest::parseHttpRequest(proprio);
  if (de_novo.status != ParseStatus::Complete || de_novo.consumed != lido.consumed ||
      !Iguais(de_novo.request, lido.request))
    Falha("a request's own bytes parse differently");
  for (const std::size_t corte : {lido.consumed - 1, lido.consumed / 2, lido.consumed / 3})
    if (rest::parseHttpRequest(proprio.substr(0, corte)).status != ParseStatus::Incomplete)
      Falha("a prefix of a request does not wait for more");
  const HttpRequest& r = lido.request;
  if (r.target.compare(0, r.path.size(), r.path) != 0 ||
      (!r.query.empty() && r.target != r.path + "?" + r.query))
    Falha("path and query do not rebuild the target");

  const std::string reescrito = Reescreve(bytes, r);
  const ParseResult outro = rest::parseHttpRequest(reescrito);
  if (outro.status != ParseStatus::Complete || outro.consumed != reescrito.size())
    Falha("a rewritten request does not parse whole");
  HttpRequest esperado = r;
  std::erase_if(esperado.headers, [](const auto& h) {
    return SemCaixa(h.first, "Content-Length") || SemCaixa(h.first, "Transfer-Encoding");
  });
  esperado.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
  if (!Iguais(outro.request, esperado)) Falha("a rewritten request parses differently");
}

// The bytes fed in pieces of 1 to 8 bytes (sizes from the bytes themselves) give what the whole
// bytes give.
void Confere_Pedacos(std::string_view bytes, const ParseResult& inteiro) {
  rest::HttpRequestReader leitor;
  std::size_t pos = 0;
  while (pos < bytes.size() && leitor.status() == ParseStatus::Incomplete) {
    const std::size_t pedaco = 1 + static_cast<unsigned char>(bytes[pos]) % 8;
    const std::string_view parte = bytes.substr(pos, pedaco);
    std::size_t usado = 0;
    for (;;) {
      const std::size_t tomou = leitor.feed(parte.substr(usado));
      usado += tomou;
      if (tomou == 0 || usado == parte.size() || leitor.status() != ParseStatus::Incomplete) break;
    }
    pos += usado;
    if (usado < parte.size() && leitor.status() == ParseStatus::Incomplete)
      Falha("the reader stopped taking bytes");
  }
  if (leitor.status() != inteiro.status) Falha("bytes in pieces end differently");
  if (inteiro.status == ParseStatus::Invalid && leitor.errorStatus() != inteiro.errorStatus)
    Falha("bytes in pieces are refused differently");
  if (inteiro.status == ParseStatus::Complete &&
      (pos != inteiro.consumed || !Iguais(leitor.takeRequest(), inteiro.request)))
    Falha("bytes in pieces read another request");
}

// The body written back in chunks reads back whole; one byte more after a chunk's data is refused.
void Confere_Chunked(std::string_view bytes, const HttpRequest& r) {
  std::string cabeca = r.method + " / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string corpo;
  std::size_t pos = 0, i = 0;
  std::size_t primeiroFim = std::string::npos;  // where the first chunk's data ends
  while (pos < r.body.size()) {
    const std::size_t tamanho = std::min<std::size_t>(
        r.body.size() - pos, 1 + static_cast<unsigned char>(bytes[i++ % bytes.size()]) % 64);
    char linha[32];
    std::snprintf(linha, sizeof linha, i % 3 == 0 ? "%zX;ext=%zu\r\n" : "%zx\r\n", tamanho, i);
    corpo += linha;
    corpo.append(r.body, pos, tamanho);
    if (primeiroFim == std::string::npos) primeiroFim = corpo.size();
    corpo += i % 2 ? "\r\n" : "\n";
    pos += tamanho;
  }
  corpo += bytes.size() % 2 ? "0\r\nX-Fim: 1\r\n\r\n" : "0\r\n\r\n";
  const std::string pedido = cabeca + corpo;
  const ParseResult lido = rest::parseHttpRequest(pedido);
  if (lido.status != ParseStatus::Complete || lido.consumed != pedido.size() || lido.request.body != r.body)
    Falha("a body written in chunks does not read back");
  Confere_Pedacos(pedido, lido);
  if (primeiroFim != std::string::npos) {
    std::string longo = pedido;
    longo.insert(cabeca.size() + primeiroFim, "z");
    const ParseResult recusado = rest::parseHttpRequest(longo);
    if (recusado.status != ParseStatus::Invalid || recusado.errorStatus != 400)
      Falha("a chunk longer than its size is not refused");
  }
}

// A value as the clients send a parameter object; texts as Base64, so any bytes travel.
std::string Objeto(const WireValue& v) {
  nlohmann::json o = {
      {"ObjectType", "toParam"}, {"Direction", "odIN"}, {"Encoded", "true"}, {"ValueType", "ovString"}};
  switch (v.kind) {
    case WireValue::Text:
      o["v"] = core::base64Encode(v.text);
      break;
    case WireValue::Integer:
      o["v"] = v.integer;
      break;
    case WireValue::Boolean:
      o["v"] = v.boolean;
      break;
    case WireValue::Null:
      o["v"] = nullptr;
      break;
  }
  return o.dump();
}

void Confere_Parametros(const WireRequest& w) {
  HttpRequest r;
  r.method = "POST";
  for (const std::string& s : w.segments) r.path += "/" + net::urlEncode(s);
  if (r.path.empty()) r.path = "/";
  r.target = r.path;
  r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  const auto campo = [&r](const std::string& nome, const std::string& valor) {
    if (!r.body.empty()) r.body += '&';
    r.body += net::urlEncode(nome) + "=" + net::urlEncode(valor);
  };
  campo("datacompression", w.compress ? "true" : "false");
  campo("dwencodestrings", w.encodeStrings ? "true" : "false");
  campo("binaryrequest", w.binaryRequest ? "true" : "false");
  campo("dwusecript", w.useCript ? "true" : "false");
  campo("dwservereventname", "Eventos." + w.eventsComponent);
  for (const WireParam& p : w.params) campo(p.name, Objeto(p.value));

  const WireRequest lido = rest::decodeWireRequest(r);
  if (!lido.error.empty()) Falha("parameters written back are refused");
  if (lido.segments != w.segments) Falha("path segments do not read back");
  if (lido.compress != w.compress || lido.encodeStrings != w.encodeStrings ||
      lido.binaryRequest != w.binaryRequest || lido.useCript != w.useCript ||
      lido.eventsComponent != w.eventsComponent)
    Falha("control fields do not read back");
  if (lido.params.size() != w.params.size()) Falha("parameters written back are not as many");
  for (std::size_t i = 0; i < w.params.size(); ++i)
    if (lido.params[i].name != w.params[i].name || !Iguais(lido.params[i].value, w.params[i].value))
      Falha("a parameter written back reads differently");
}

std::string Minusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The request's parameters as OUT parameters of an event, answered and read back.
void Confere_Respostas(const WireRequest& w) {
  rest::Params params;
  for (std::size_t i = 0; i < w.params.size(); ++i) {
    const WireValue& v = w.params[i].value;
    const rest::ObjectValue tipo = v.kind == WireValue::Integer   ? rest::ovLargeint
                                   : v.kind == WireValue::Boolean ? rest::ovBoolean
                                                                  : rest::ovString;
    rest::Param& p = params.add(w.params[i].name, tipo, rest::pdOut, i % 2 == 0);
    p.setFromRequest(true);
    if (v.kind == WireValue::Integer) p.setAsLargeInt(v.integer);
    if (v.kind == WireValue::Boolean) p.setAsBoolean(v.boolean);
    if (v.kind == WireValue::Text) p.setAsString(v.text);
  }
  const std::string envelope = rest::datawareAnswer(params, true);
  const nlohmann::json lido = nlohmann::json::parse(envelope, nullptr, false);
  if (lido.is_discarded() || !lido.contains("PARAMS") || !lido["PARAMS"].is_array())
    Falha("an envelope is not valid JSON");
  const nlohmann::json& objetos = lido["PARAMS"];
  if (params.items().empty() ? !(objetos.size() == 1 && objetos[0].is_null())
                             : objetos.size() != params.items().size())
    Falha("an envelope has not one object per OUT parameter");
  for (std::size_t i = 0; i < params.items().size(); ++i) {
    const rest::Param& p = params.items()[i];
    std::string nome, erro;
    WireValue valor;
    if (!rest::readParamObject(objetos[i], nome, valor, erro))
      Falha("an answered parameter does not read back");
    if (fuzz::Utf8Valido(p.name()) && nome != Minusculas(p.name()))
      Falha("an answered name reads differently");
    const bool exato = p.encoded() || p.type() != rest::ovString || fuzz::Utf8Valido(p.asString());
    if (p.type() == rest::ovString && exato && (valor.kind != WireValue::Text || valor.text != p.asString()))
      Falha("an answered text reads differently");
    if (p.type() == rest::ovLargeint && (valor.kind != WireValue::Integer || valor.integer != p.asLargeInt()))
      Falha("an answered number reads differently");
    if (p.type() == rest::ovBoolean && (valor.kind != WireValue::Boolean || valor.boolean != p.asBoolean()))
      Falha("an answered Boolean reads differently");
  }
  if (nlohmann::json::parse(rest::pureJsonAnswer(params), nullptr, false).is_discarded())
    Falha("a pure JSON answer is not valid JSON");

  const std::string comprimido = rest::compressAnswer(envelope);
  std::string plano(envelope.size() + 8, '\0');
  uLongf tamanho = static_cast<uLongf>(plano.size());
  if (uncompress(reinterpret_cast<Bytef*>(plano.data()), &tamanho,
                 reinterpret_cast<const Bytef*>(comprimido.data()),
                 static_cast<uLong>(comprimido.size())) != Z_OK ||
      tamanho != plano.size())
    Falha("a compressed answer does not inflate");
  std::uint64_t comprimento = 0;
  for (int i = 7; i >= 0; --i) comprimento = comprimento << 8 | static_cast<unsigned char>(plano[i]);
  if (comprimento != envelope.size() || plano.compare(8, std::string::npos, envelope) != 0)
    Falha("a compressed answer lost its length or text");
}

void Confere_Wire(const HttpRequest& r) {
  const WireRequest w = rest::decodeWireRequest(r);
  if (!w.error.empty()) return;
  Confere_Parametros(w);
  Confere_Respostas(w);
}

}  // namespace

namespace {

template <typename T>
void Poe(std::string& out, T valor) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out += static_cast<char>((static_cast<std::uint64_t>(valor) >> (8 * i)) & 0xFF);
}

// A stream as a client writes it: each parameter's name, direction, Encoded flag and value type
// code, then its value bytes.
struct Bruto {
  std::string nome;
  std::int32_t direcao;
  bool codificado;
  std::int32_t tipo;
  std::string valor;
};
std::string Fluxo(const std::vector<Bruto>& params) {
  std::string corpo;
  for (const Bruto& p : params) {
    Poe<std::int64_t>(corpo, static_cast<std::int64_t>(p.nome.size()));
    corpo += p.nome;
    Poe<std::int32_t>(corpo, p.direcao);
    corpo += static_cast<char>(p.codificado ? 1 : 0);
    corpo += '\0';
    Poe<std::int32_t>(corpo, 0);
    Poe<std::int32_t>(corpo, 1);
    Poe<std::int32_t>(corpo, p.tipo);
    corpo += p.valor;
  }
  std::string out;
  Poe<std::int32_t>(out, 6);
  Poe<std::int32_t>(out, 0);
  Poe<std::int32_t>(out, static_cast<std::int32_t>(params.size()));
  Poe<std::int64_t>(out, static_cast<std::int64_t>(corpo.size()));
  return out + corpo;
}

// The parameters read from a stream, answered as OUT parameters (IN ones become OUT) and read
// again: each comes back as it was written, its name in upper case. Memos carry no value and are
// not answered.
void Confere_Ida_E_Volta(const std::vector<WireParam>& lidos) {
  rest::Params resposta;
  std::vector<const WireParam*> esperados;
  for (const WireParam& p : lidos) {
    const WireValue& v = p.value;
    if (v.valueType == "ovMemo") continue;
    const rest::ObjectValue tipo = v.kind == WireValue::Integer   ? rest::ovLargeint
                                   : v.kind == WireValue::Boolean ? rest::ovBoolean
                                                                  : rest::ovString;
    rest::Param& param =
        resposta.add(p.name, tipo, v.direction == "odINOUT" ? rest::pdInOut : rest::pdOut, v.encoded);
    param.setRequestValueType(v.valueType);
    if (v.kind == WireValue::Integer) param.setAsLargeInt(v.integer);
    if (v.kind == WireValue::Boolean) param.setAsBoolean(v.boolean);
    if (v.kind == WireValue::Text) param.setAsString(v.text);
    esperados.push_back(&p);
  }
  std::vector<WireParam> volta;
  std::string erro;
  if (!rest::readBinaryParams(rest::writeBinaryParams(resposta), volta, erro))
    Falha("an answered stream is refused");
  if (volta.size() != esperados.size()) Falha("an answered stream has not every OUT parameter");
  for (std::size_t i = 0; i < volta.size(); ++i) {
    const WireValue &a = esperados[i]->value, &b = volta[i].value;
    if (volta[i].name != core::upperAscii(esperados[i]->name)) Falha("an answered name reads differently");
    if (b.valueType != a.valueType || !Iguais(a, b)) Falha("an answered value reads differently");
    if (b.direction != (a.direction == "odINOUT" ? "odINOUT" : "odOUT"))
      Falha("an answered direction reads differently");
    const bool texto = a.valueType == "ovString" || a.valueType == "ovBlob";
    if (b.encoded != (texto && a.encoded)) Falha("an answered Encoded flag reads differently");
  }
}

// A binary parameter stream and a pooler parameter list are read or refused with a reason; a
// stream read is answered back as it was. The bytes also make a stream of their own (a name and a
// value of each type from them), which must read and come back.
void Confere_Binario(std::string_view bytes) {
  std::vector<WireParam> params;
  std::string erro;
  if (rest::readBinaryParams(bytes, params, erro))
    Confere_Ida_E_Volta(params);
  else if (erro.empty())
    Falha("a refused stream gives no reason");
  try {
    rest::readParamList(bytes);
  } catch (const std::invalid_argument&) {
  }

  const std::size_t corte = std::min(bytes.find('\n'), bytes.size());
  const std::string nome(bytes.substr(0, corte));
  const std::string valor(bytes.substr(std::min(corte + 1, bytes.size())));
  const bool codificado = !bytes.empty() && (bytes[0] & 1);
  std::int64_t numero = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(8, valor.size()); ++i)
    numero |= static_cast<std::int64_t>(static_cast<unsigned char>(valor[i])) << (8 * i);
  std::string inteiro, grande, flutuante, comprimento;
  Poe<std::int32_t>(inteiro, static_cast<std::int32_t>(numero));
  Poe<std::int64_t>(grande, numero);
  Poe<std::int64_t>(comprimento, static_cast<std::int64_t>(valor.size()));
  Poe<std::int32_t>(flutuante, static_cast<std::int32_t>(valor.size()));
  const std::string fluxo = Fluxo({{nome, 0, codificado, 1, comprimento + valor},
                                   {valor, 1, codificado, 15, comprimento + valor},
                                   {nome, 2, codificado, 3, inteiro},
                                   {nome, 0, false, 25, grande},
                                   {nome, 1, false, 11, grande},
                                   {nome, 2, false, 6, flutuante + valor},
                                   {nome, 0, false, 5, std::string(1, static_cast<char>(numero)) + '\0'},
                                   {nome, 0, false, 16, ""}});
  params.clear();
  if (!rest::readBinaryParams(fluxo, params, erro)) Falha("a client's stream is refused");
  Confere_Ida_E_Volta(params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Confere_Http(bytes);
  Confere_Binario(bytes);
  const ParseResult lido = rest::parseHttpRequest(bytes);
  Confere_Pedacos(bytes, lido);
  if (lido.status == ParseStatus::Complete) {
    if (size > 0) Confere_Chunked(bytes, lido.request);
    Confere_Wire(lido.request);
  }

  if (size == 0) return 0;
  static const char* const kVerbos[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
  static const char* const kTipos[] = {"application/x-www-form-urlencoded",
                                       "multipart/form-data; boundary=XyZ", "application/json", "text/plain",
                                       ""};
  HttpRequest r;
  r.method = kVerbos[data[0] % std::size(kVerbos)];
  if (*kTipos[data[0] / 7 % std::size(kTipos)])
    r.headers.emplace_back("Content-Type", kTipos[data[0] / 7 % std::size(kTipos)]);
  const std::string_view resto = bytes.substr(1);
  const std::size_t quebra = std::min(resto.find('\n'), resto.size());
  r.target = "/" + std::string(resto.substr(0, quebra));
  const std::size_t interrogacao = r.target.find('?');
  r.path = r.target.substr(0, interrogacao);
  if (interrogacao != std::string::npos) r.query = r.target.substr(interrogacao + 1);
  if (quebra < resto.size()) r.body = resto.substr(quebra + 1);
  Confere_Wire(r);
  return 0;
}
