// The pack's wire format as pure functions: what a request carries and the answers' bytes.

#include <gtest/gtest.h>

#include "platform/rest/BinaryParams.h"
#include "platform/rest/Envelope.h"
#include "platform/rest/PoolerValues.h"
#include "platform/rest/RawHttp.h"
#include "platform/rest/WireRequest.h"

namespace {

using rest::WireValue;

// Builds an HttpRequest the way the server's parser would fill one. The target is split at its
// first '?', so "/e?x=0" gives path "/e" and query "x=0". A target without '?' keeps the whole
// string as path (substr with npos) and an empty query. A Content-Type header is added only for a
// non-empty type, so tests can send requests without one.
rest::HttpRequest request(const std::string& method, const std::string& target, const std::string& type = "",
                          const std::string& body = "") {
  rest::HttpRequest r;
  r.method = method;
  r.target = target;
  const std::size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.query = target.substr(q + 1);
  if (!type.empty()) r.headers.emplace_back("Content-Type", type);
  r.body = body;
  return r;
}

// Looks up a decoded parameter by name with strcasecmp, returning the first match or nullptr.
// Callers that dereference the result directly rely on the parameter being there.
const rest::WireParam* param(const rest::WireRequest& w, const std::string& name) {
  for (const auto& p : w.params)
    if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return &p;
  return nullptr;
}

TEST(WireRequest, TheClientsMultipartParameterObjects) {
  // The request as the pack's client writes it, parsed back from its bytes.
  const std::string sql = "select 'a=b', 'ç' from t where x = 1 " + std::string(100, ' ') + "-- long";
  const std::string bytes = testsupport::erpRequest(
      "/Executa_SQL",
      {{"sqltext", testsupport::textParam("SQLTEXT", sql)},
       {"id_volume", testsupport::paramObject("odIN", "ovLargeint", "ID_VOLUME", "123", false)},
       {"grande", testsupport::paramObject("odIN", "ovLargeint", "GRANDE", "18446744073709551616", false)},
       {"status", testsupport::paramObject("odOUT", "ovInteger", "STATUS", "null", true)}},
      "Basic x");
  rest::HttpRequest http;
  {
    // The header block ends at the first blank line, so the body starts four bytes after
    // "\r\n\r\n". The Content-Type is copied from the raw bytes (14 is the length of
    // "Content-Type: ") so the multipart boundary matches the one erpRequest wrote.
    const std::size_t end = bytes.find("\r\n\r\n");
    http = request("POST", "/Executa_SQL", "", bytes.substr(end + 4));
    const std::size_t typeAt = bytes.find("Content-Type: ") + 14;
    http.headers.emplace_back("Content-Type", bytes.substr(typeAt, bytes.find("\r\n", typeAt) - typeAt));
    http.headers.emplace_back("Content-Encoding", "multipart/form-data");
  }
  const rest::WireRequest w = rest::decodeWireRequest(http);
  ASSERT_EQ(w.error, "");
  // Compression, string encoding and the events component come from the request erpRequest builds,
  // not from the four parameter objects passed in.
  EXPECT_TRUE(w.compress);
  EXPECT_TRUE(w.encodeStrings);
  EXPECT_EQ(w.eventsComponent, "DWServerEvents");
  ASSERT_EQ(w.params.size(), 4u);  // the control fields are no parameters
  // "SqlText" finds the object named "SQLTEXT" because the lookup ignores case.
  EXPECT_EQ(param(w, "SqlText")->value.text, sql);
  EXPECT_TRUE(param(w, "SqlText")->value.encoded);
  EXPECT_EQ(param(w, "id_volume")->value.kind, WireValue::Integer);
  // An ovLargeint object that is not encoded and holds "123" is decoded into the integer member,
  // not left as text.
  EXPECT_EQ(param(w, "id_volume")->value.integer, 123);
  // Out of the 64-bit range: kept as text, so reading it as a number fails with the event's text.
  EXPECT_EQ(param(w, "grande")->value.kind, WireValue::Text);
  // A literal null value gives the Null kind even though this object is flagged as encoded.
  EXPECT_EQ(param(w, "status")->value.kind, WireValue::Null);
}

TEST(WireRequest, PathsQueryStringsBodiesAndControlFields) {
  auto w = rest::decodeWireRequest(
      request("GET", "/TServerMethodDM.DWServerEvents/Eco/x%20y/z/?a=1&b=%C3%A7&solto&a=2"));
  // Path segments are percent-decoded, so "x%20y" becomes "x y". The leading and trailing slashes
  // add no empty segments.
  ASSERT_EQ(w.segments, (std::vector<std::string>{"TServerMethodDM.DWServerEvents", "Eco", "x y", "z"}));
  EXPECT_EQ(param(w, "a")->value.text, "1");  // the first occurrence wins
  EXPECT_EQ(param(w, "b")->value.text, "ç");
  // A query item without '=' is stored under the name "undefined".
  EXPECT_EQ(param(w, "undefined")->value.text, "solto");
  EXPECT_FALSE(w.compress);

  // Bodies only for POST, PUT and PATCH.
  EXPECT_TRUE(rest::decodeWireRequest(request("GET", "/e", "text/plain", "x=1")).params.empty());
  w = rest::decodeWireRequest(
      request("PUT", "/e?x=0", "text/plain", "x=1\r\nDataCompression=true\r\nlivre\r\ny=a=b"));
  // The query's x=0 wins over the body's x=1, because the query is read first and the first
  // occurrence wins.
  EXPECT_EQ(param(w, "x")->value.text, "0");
  // Only the first '=' splits a line, so "y=a=b" gives name y and value "a=b".
  // DataCompression=true is taken as a control field and sets compress.
  EXPECT_EQ(param(w, "y")->value.text, "a=b");
  EXPECT_EQ(param(w, "undefined")->value.text, "livre");
  EXPECT_TRUE(w.compress);
  // A body without a named line arrives whole; a JSON body too.
  w = rest::decodeWireRequest(request("POST", "/e", "text/plain", "{\"a\":\n1}"));
  EXPECT_EQ(param(w, "undefined")->value.text, "{\"a\":\n1}");
  // The media type matches without regard to case. A JSON body is never split at '=', even when it
  // holds "x=y".
  w = rest::decodeWireRequest(request("POST", "/e", "Application/JSON", "{\"a\":\"x=y\"}"));
  EXPECT_EQ(param(w, "undefined")->value.text, "{\"a\":\"x=y\"}");
  // Media types and parameter names without regard to case; the boundary as sent.
  w = rest::decodeWireRequest(
      request("POST", "/e", "Application/X-WWW-Form-URLEncoded; Charset=UTF-8", "Texto=a+b%21&n=2"));
  // In a url-encoded body '+' becomes a space and %21 becomes '!'. The charset parameter does not
  // change the result.
  EXPECT_EQ(param(w, "texto")->value.text, "a b!");
  w = rest::decodeWireRequest(
      request("POST", "/e", "Multipart/Form-Data; BOUNDARY=AbC",
              "--AbC\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nv1\r\n--abc\r\n--AbC--\r\n"));
  // The boundary is matched exactly as sent: the "--abc" line differs in case from "--AbC", so it
  // stays inside the value. Only the CRLF before the real delimiter is removed.
  EXPECT_EQ(param(w, "t")->value.text, "v1\r\n--abc");
  // Control fields as headers; binary and encrypted requests are flagged.
  auto withHeaders = request("POST", "/e");
  // Control-field headers match in any case of name, and the value "TRUE" counts as true.
  withHeaders.headers = {{"datacompression", "true"}, {"BinaryRequest", "true"}, {"dwusecript", "TRUE"}};
  w = rest::decodeWireRequest(withHeaders);
  EXPECT_TRUE(w.compress && w.binaryRequest && w.useCript);
}

TEST(WireRequest, HostileValuesGiveClearErrors) {
  // 100000 nested brackets, far beyond any nesting depth a parameter object is allowed.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto w = rest::decodeWireRequest(
      request("POST", "/e?p=" + testsupport::paramObject("odIN", "ovString", "P", deep, false)));
  EXPECT_EQ(w.error, "JSON aninhado demais");
  w = rest::decodeWireRequest(
      request("POST", "/e?p=" + testsupport::paramObject("odIN", "ovString", "P", "\"!!\"", true)));
  // A value flagged as encoded that is not valid Base64 fails the whole request with this message.
  EXPECT_EQ(w.error, "Valor codificado inválido");
  // Deep JSON that is no parameter object is plain text, never parsed.
  w = rest::decodeWireRequest(request("POST", "/e", "application/json", "{\"ObjectType\":" + deep));
  // A body that begins with an ObjectType member is parsed as a parameter object, so the depth
  // limit applies and the request fails.
  EXPECT_EQ(w.error, "JSON aninhado demais");
  w = rest::decodeWireRequest(request("POST", "/e", "application/json", deep));
  EXPECT_EQ(w.error, "");
}

// A long value (the clients' Base64 of a large save) reads exactly as the parser alone reads it,
// in the clients' form and in every form where taking it out of the text first could differ.
TEST(WireRequest, ALongValueReadsAsTheParserAloneReadsIt) {
  // longo has 70000 characters. b64 is the Base64 of 60000 bytes, which is 60000 / 3 * 4 = 80000
  // characters.
  const std::string longo(70000, 'a');
  const std::string b64 = core::base64Encode(std::string(60000, '\xe7'));
  // Wraps the given members in an encoded ovString parameter object. The value members follow the
  // fixed header members.
  const auto objeto = [](const std::string& membros) {
    return R"({"ObjectType":"toParam", "Direction":"odIN", "Encoded":"true", "ValueType":"ovString", )" +
           membros + "}";
  };
  const std::vector<std::string> casos = {
      objeto(R"("MASSIVE":")" + b64 + "\""),
      objeto(R"("MASSIVE":")" + b64.substr(1) + "\""),  // no Base64
      R"({"ObjectType":"toParam", "Encoded":"false", "P":")" + longo + "ç\"}",
      objeto(R"("P":")" + longo + "\\n\""),
      objeto(R"("P":")" + longo + "\xff\""),
      objeto(R"("P":")" + longo + "\x01\""),
      objeto(R"("P":")" + longo + R"(", "P":"")"),
      objeto(R"("P\u0041":")" + longo + R"(", "PA":"")"),
      objeto(R"("A":")" + longo + R"(", "Z":"")"),
      objeto(R"("P":{"x":")" + longo + R"("})"),
      R"({"ObjectType":"toParam", "ValueType":")" + longo + R"(", "P":"")",
      R"({"ObjectType":")" + longo + R"(", "P":"")",
  };
  for (const std::string& texto : casos) {
    // Every case is over 70000 characters long, so only the last 40 are traced.
    SCOPED_TRACE(texto.substr(texto.size() - 40));
    std::string erro;
    std::string nome;
    WireValue esperado;
    // This is the reference reading: parse without exceptions, then readParamObject. If parsing
    // fails, or the object is rejected without an error, the expectation is a default value
    // holding the whole text. If it is rejected with an error, decodeWireRequest must report that
    // same error.
    const nlohmann::json lido = nlohmann::json::parse(texto, nullptr, false);
    if (lido.is_discarded() || !rest::readParamObject(lido, nome, esperado, erro)) {
      esperado = WireValue();
      if (erro.empty()) esperado.text = texto;
    }
    const rest::WireRequest w = rest::decodeWireRequest(request("POST", "/e", "application/json", texto));
    EXPECT_EQ(w.error, erro);
    if (!erro.empty()) continue;
    const rest::WireParam* p = param(w, "undefined");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value.kind, esperado.kind);
    // EXPECT_TRUE on == reports a mismatch without printing both texts of tens of thousands of
    // characters.
    EXPECT_TRUE(p->value.text == esperado.text);
    EXPECT_EQ(p->value.isParamObject, esperado.isParamObject);
    EXPECT_EQ(p->value.encoded, esperado.encoded);
    EXPECT_EQ(p->value.valueType, esperado.valueType);
    EXPECT_EQ(p->value.direction, esperado.direction);
  }
}

TEST(WireRequest, TheEventsComponentInEachShapeTheClientsSend) {
  // The client's quoted-printable, checked against a part written by the client's rules.
  EXPECT_EQ(testsupport::textPart("----------061524143015123", "POOLER",
                                  testsupport::textParam("POOLER", "TServerMethodDM.RESTDWPoolerDB1")),
            "------------061524143015123\r\n"
            "Content-Disposition: form-data; name=\"POOLER\"\r\n"
            "Content-Type: text/plain\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "\r\n"
            "{\"ObjectType\":\"toParam\", \"Direction\":\"odIN\", \"Encoded\":\"true\", \"ValueT=\r\n"
            "ype\":\"ovString\", \"POOLER\":\"VFNlcnZlck1ldGhvZERNLlJFU1REV1Bvb2xlckRCMQ=3D=\r\n"
            "=3D\"}\r\n");
  // Rebuilds a request from raw bytes. The target is the text between the first and second spaces
  // of the request line, and the body follows the blank line. Content-Type is copied only when it
  // appears before the blank line; npos from find fails the typeAt < end test.
  const auto parse = [](const std::string& bytes, const std::string& method = "POST") {
    const std::size_t end = bytes.find("\r\n\r\n");
    const std::size_t line = bytes.find(' ');
    rest::HttpRequest http = request(method, bytes.substr(line + 1, bytes.find(' ', line + 1) - line - 1), "",
                                     bytes.substr(end + 4));
    const std::size_t typeAt = bytes.find("Content-Type: ");
    if (typeAt < end)
      http.headers.emplace_back("Content-Type",
                                bytes.substr(typeAt + 14, bytes.find("\r\n", typeAt) - typeAt - 14));
    return rest::decodeWireRequest(http);
  };
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"nome", testsupport::textParam("NOME", "José")}};
  // Both the qualified and the bare component name yield the bare name, because everything up to
  // the dot is dropped.
  for (const char* name : {"TServerMethodDM.DWServerEvents1", "DWServerEvents1"}) {
    auto w = parse(testsupport::erpRequest("/Evento", fields, "Basic x", true, name));
    ASSERT_EQ(w.error, "");
    EXPECT_EQ(w.eventsComponent, "DWServerEvents1") << name;
    ASSERT_EQ(w.params.size(), 1u);  // neither the field nor the parameter is an event parameter
    EXPECT_EQ(w.params[0].value.text, "José");
    // The GET form carries the name as a query value built by erpGet. Its parameter is checked
    // against the Base64 text it was sent with.
    w = parse(testsupport::erpGet("/Evento", {{"NOME", core::base64Encode("José")}}, "Basic x", name), "GET");
    EXPECT_EQ(w.eventsComponent, "DWServerEvents1") << name;
    ASSERT_EQ(w.params.size(), 1u);
    EXPECT_EQ(w.params[0].value.text, "Sm9zw6k=");  // GET parameters stay as sent
  }
  // The parameter object's value is Base64 whatever its Encoded flag says; a plain name (in a
  // header, say) is taken as it stands.
  auto w = rest::decodeWireRequest(request(
      "POST",
      "/e?dwservereventname=" +
          testsupport::paramObject("odIN", "ovString", "DWSERVEREVENTNAME",
                                   "\"" + core::base64Encode("TServerMethodDM.Outro") + "\"", false)));
  // The value was Base64-decoded although its Encoded flag was false, and "TServerMethodDM." was
  // removed, leaving "Outro".
  EXPECT_EQ(w.eventsComponent, "Outro");
  auto header = request("GET", "/e");
  // A header in lower case sets the events component just as the query field does.
  header.headers = {{"dwservereventname", "TServerMethodDM.DWServerEvents"}};
  EXPECT_EQ(rest::decodeWireRequest(header).eventsComponent, "DWServerEvents");
  // The pooler's BINARYREQUEST parameter is swallowed; the switch is the plain field alone.
  w = rest::decodeWireRequest(request(
      "GET",
      "/e?BINARYREQUEST=" + testsupport::paramObject("odIN", "ovBoolean", "BINARYREQUEST", "true", false) +
          "&binaryrequest=false&DWCONNECTIONDEFS=x"));
  // The plain binaryrequest=false decides the flag. The empty list shows that neither
  // BINARYREQUEST nor DWCONNECTIONDEFS becomes an event parameter.
  EXPECT_FALSE(w.binaryRequest);
  EXPECT_TRUE(w.params.empty());
}

TEST(PoolerValues, DatesFloatsAndParameterListsAsTheClientsWriteThem) {
  EXPECT_EQ(rest::packMSecs(core::DateTime::fromDate(2024, 1, 1)), 3913228800000);
  // fromPackMSecs inverts packMSecs: 1500 more milliseconds give the same day at 0:00:01.500.
  EXPECT_EQ(rest::fromPackMSecs(3913228800000 + 1500),
            core::DateTime::fromDateTime(2024, 1, 1, 0, 0, 1, 500));
  struct FloatCase {
    double value;
    const char* text;
  };
  // Floats use 'D' as the decimal mark and 'E' for the exponent. An integral value has no mark (12
  // gives "12"). 0.1 + 0.2, which is 0.30000000000000004 as a double, is written "0D3". Reading
  // "0D3" back gives 0.3, which EXPECT_DOUBLE_EQ accepts within its four-ULP tolerance.
  for (const FloatCase& c : {FloatCase{12.5, "12D5"}, FloatCase{12, "12"}, FloatCase{1e20, "1E20"},
                             FloatCase{-0.00001, "-1E-5"}, FloatCase{0.1 + 0.2, "0D3"}}) {
    EXPECT_EQ(rest::packFloat(c.value), c.text);
    WireValue text;
    text.text = c.text;
    // packValue reads the 'D' form back for ovFloat.
    EXPECT_DOUBLE_EQ(rest::packValue("ovFloat", text).toDouble(), c.value) << c.text;
  }
  // As the remote-database component writes them: no brackets, a memo left unescaped because it
  // holds braces, a single's value bare (no JSON), a fixed char as Base64 without the flag.
  const std::string list =
      testsupport::textParam("NOME", "Zé") + ", " +
      testsupport::paramObject("odINOUT", "ovMemo", "OBS", "\"{\"a\": [1]}\"", false) + ", " +
      testsupport::paramObject("odINOUT", "ovSingle", "PESO", "12D5", false) + ", " +
      testsupport::paramObject("odINOUT", "ovFixedChar", "UF", "\"" + core::base64Encode("SP") + "\"",
                               false) +
      ", " + testsupport::paramObject("odINOUT", "ovDateTime", "EM", "\"3913228800000\"", false) + ", " +
      testsupport::paramObject("odINOUT", "ovInteger", "ID", "null", false);
  const auto params = rest::readParamList(list);
  ASSERT_EQ(params.size(), 6u);
  // Each value is converted by the ValueType its own object declared, not by a type fixed in the
  // test.
  const auto value = [&](int i) { return rest::packValue(params[i].value.valueType, params[i].value); };
  EXPECT_EQ(params[0].name, "NOME");
  EXPECT_EQ(value(0).toString(), "Zé");
  // The memo comes back with its braces as plain text, not parsed as JSON.
  EXPECT_EQ(value(1).toString(), "{\"a\": [1]}");
  EXPECT_DOUBLE_EQ(value(2).toDouble(), 12.5);
  // The ovFixedChar value is Base64-decoded although its Encoded flag is false.
  EXPECT_EQ(value(3).toString(), "SP");
  // The ovDateTime value, a quoted millisecond count, converts back through the same scale as
  // packMSecs.
  EXPECT_EQ(value(4).toDateTime(), core::DateTime::fromDate(2024, 1, 1));
  EXPECT_TRUE(value(5).isNull());
  // The same list as JSON in brackets; empty and null lists carry nothing.
  EXPECT_EQ(rest::readParamList("[" + testsupport::textParam("NOME", "Zé") + "]").size(), 1u);
  EXPECT_TRUE(rest::readParamList("null").empty());
  EXPECT_TRUE(rest::readParamList("").empty());
  // Text that is neither a list nor a bracketed array throws invalid_argument rather than yielding
  // an empty list.
  EXPECT_THROW(rest::readParamList("{x"), std::invalid_argument);
  WireValue bad;
  bad.text = "12,5x";
  // A currency value with trailing garbage throws instead of being read up to the bad character.
  EXPECT_THROW(rest::packValue("ovCurrency", bad), std::invalid_argument);
}

// Reads two hex digits at a time and skips spaces. Adjacent literals join without a space ("4c"
// "45" becomes "4c45"); this still works, because pairs are read from the current index. The
// condition i + 1 < size drops a trailing lone digit, and stoi throws on a non-hex pair.
std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

TEST(BinaryParams, TheClientsStreamReadAndAnsweredByteForByte) {
  const std::string request = fromHex(
      "06 00 00 00 00 00 00 00 02 00 00 00 68 00 00 00 00 00 00 00 06 00 00 00 00 00 00 00 50 4f 4f 4c"
      "45 52 00 00 00 00 01 00 00 00 00 00 01 00 00 00 01 00 00 00 1f 00 00 00 00 00 00 00 54 53 65 72"
      "76 65 72 4d 65 74 68 6f 64 44 4d 2e 52 45 53 54 44 57 50 6f 6f 6c 65 72 44 42 31 05 00 00 00 00"
      "00 00 00 45 52 52 4f 52 02 00 00 00 00 00 00 00 00 00 01 00 00 00 05 00 00 00 00 00");
  std::vector<rest::WireParam> params;
  std::string error;
  // The stream holds two parameters: an input text and a boolean input-output whose value is
  // false.
  ASSERT_TRUE(rest::readBinaryParams(request, params, error)) << error;
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].name, "POOLER");
  EXPECT_EQ(params[0].value.text, "TServerMethodDM.RESTDWPoolerDB1");
  EXPECT_EQ(params[0].value.direction, "odIN");
  EXPECT_EQ(params[1].name, "ERROR");
  EXPECT_EQ(params[1].value.kind, WireValue::Boolean);
  EXPECT_FALSE(params[1].value.boolean);
  EXPECT_EQ(params[1].value.direction, "odINOUT");

  rest::Params answer;
  // The answer is built through the same Params calls the server makes. It is compared with fixed
  // bytes, so any change in order, widths or flags breaks this test.
  answer.add("Pooler", rest::ovString, rest::pdIn, true).setAsString("x");
  answer.add("Error", rest::ovBoolean, rest::pdInOut).setAsBoolean(false);
  answer.add("MessageError", rest::ovString, rest::pdInOut, true).setAsString("");
  auto& result = answer.add("Result", rest::ovString, rest::pdOut, true);
  result.setRequestValueType("ovBlob");
  result.setAsString("\"W10=\"");
  EXPECT_EQ(
      rest::writeBinaryParams(answer),
      fromHex(
          "06 00 00 00 00 00 00 00 03 00 00 00 7d 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 45 52 52 4f"
          "52 02 00 00 00 00 00 00 00 00 00 01 00 00 00 05 00 00 00 00 00 0c 00 00 00 00 00 00 00 4d 45 53"
          "53 41 47 45 45 52 52 4f 52 02 00 00 00 01 00 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00"
          "00 00 00 06 00 00 00 00 00 00 00 52 45 53 55 4c 54 01 00 00 00 01 00 00 00 00 00 01 00 00 00 0f"
          "00 00 00 06 00 00 00 00 00 00 00 22 57 31 30 3d 22"));

  // Texts in the clients' code page; floats in "D" form, null as "D" or one zero byte.
  const std::string stream = testsupport::binaryStream(
      {{"SQL", 0, true, 1, testsupport::binaryText("select 'Jos\xE9 \x80'")},
       {"PESO", 0, false, 6, testsupport::littleEndian<std::int32_t>(4) + "12D5"},
       {"NADA", 0, false, 6, testsupport::littleEndian<std::int32_t>(1) + std::string(1, '\0')},
       {"OBS", 0, false, 16, ""}});
  params.clear();
  ASSERT_TRUE(rest::readBinaryParams(stream, params, error)) << error;
  // Text bytes in the clients' code page come back as UTF-8: 0xE9 becomes é and 0x80 becomes €.
  EXPECT_EQ(params[0].value.text, "select 'José €'");
  EXPECT_EQ(params[1].value.text, "12D5");
  // The one-zero-byte payload reads as Null, and so does OBS with no payload at all.
  EXPECT_EQ(params[2].value.kind, WireValue::Null);
  EXPECT_EQ(params[3].value.kind, WireValue::Null);
  rest::Params text;
  text.add("MessageError", rest::ovString, rest::pdOut, true).setAsString("José €");
  // Writing converts the UTF-8 text back to the same code-page bytes the client sent.
  EXPECT_NE(rest::writeBinaryParams(text).find("Jos\xE9 \x80"), std::string::npos);

  // Streams whose sizes disagree with their bytes, or that hold an unknown value type.
  struct Bad {
    std::string bytes;
    const char* error;
  };
  // One byte too many or too few, a size field pointing past the end, and a 10-byte stream must
  // each fail with a clear error.
  std::string longer = request;
  longer += '\0';
  std::string lying = request;
  lying[28 - 8] = 0x7f;  // the first name's length beyond the end
  for (const Bad& bad :
       {Bad{request.substr(0, request.size() - 1), "Invalid Stream..."}, Bad{longer, "Invalid Stream..."},
        Bad{lying, "Invalid Stream..."}, Bad{request.substr(0, 10), "Invalid Stream..."},
        Bad{testsupport::binaryStream({{"X", 0, false, 99, ""}}), "Tipo de valor 99"}}) {
    params.clear();
    error.clear();
    EXPECT_FALSE(rest::readBinaryParams(bad.bytes, params, error));
    // rfind(x, 0) == 0 checks only the prefix, so the message may carry details after it.
    EXPECT_EQ(error.rfind(bad.error, 0), 0u) << error;
  }
}

// A client's name and text come back as they were sent: names in the code page they are read in,
// and the five bytes Windows-1252 leaves unused as themselves (read as U+0081 ... U+009D).
TEST(BinaryParams, NamesAndTextsRoundTrip) {
  // These five bytes have no character in the code page. They read as U+0081 through U+009D and
  // are written back as the same bytes.
  const std::string unused = "\x81\x8D\x8F\x90\x9D";
  const std::string stream = testsupport::binaryStream(
      {{"A\xE7\xE3o", 1, true, 1, testsupport::binaryText("Jo\xE3o " + unused + " \x80")},
       {"X" + unused, 2, false, 25, testsupport::littleEndian<std::int64_t>(-7)}});
  std::vector<rest::WireParam> lidos;
  std::string error;
  ASSERT_TRUE(rest::readBinaryParams(stream, lidos, error)) << error;
  ASSERT_EQ(lidos.size(), 2u);
  // Names are converted from the code page just as texts are.
  EXPECT_EQ(lidos[0].name, "Ação");
  EXPECT_EQ(lidos[0].value.text, "João \u0081\u008D\u008F\u0090\u009D €");
  EXPECT_EQ(lidos[1].name, "X\u0081\u008D\u008F\u0090\u009D");

  rest::Params answer;
  answer.add(lidos[0].name, rest::ovString, rest::pdOut, true).setAsString(lidos[0].value.text);
  answer.add(lidos[1].name, rest::ovLargeint, rest::pdInOut).setAsLargeInt(-7);
  // Upper case is ASCII's only: "Ação" is written "AçãO", in the clients' code page.
  EXPECT_EQ(rest::writeBinaryParams(answer),
            testsupport::binaryStream(
                {{"A\xE7\xE3O", 1, true, 1, testsupport::binaryText("Jo\xE3o " + unused + " \x80")},
                 {"X" + unused, 2, false, 25, testsupport::littleEndian<std::int64_t>(-7)}}));
  // Reading the written stream back gives the upper-cased name "AçãO" and exactly the original
  // text.
  std::vector<rest::WireParam> devolvidos;
  ASSERT_TRUE(rest::readBinaryParams(rest::writeBinaryParams(answer), devolvidos, error)) << error;
  ASSERT_EQ(devolvidos.size(), 2u);
  EXPECT_EQ(devolvidos[0].name, "AçãO");
  EXPECT_EQ(devolvidos[0].value.text, lidos[0].value.text);
  EXPECT_EQ(devolvidos[1].name, lidos[1].name);
  // A character the code page has no byte for is still "?".
  rest::Params other;
  // U+0080 has no byte, since 0x80 already stands for €, so it is written as "?", and so is the
  // CJK character. This differs from the five unused bytes.
  other.add("T", rest::ovString, rest::pdOut).setAsString("\u0080\u4E2D");
  EXPECT_NE(rest::writeBinaryParams(other).find(testsupport::binaryText("??")), std::string::npos);
}

TEST(Envelope, DatawareAnswerByteForByte) {
  rest::Params p;
  // SqlText is an input parameter and does not appear in the answer. Output names are upper-cased,
  // except MsgRet, which has setFromRequest and comes back as "msgret".
  p.add("SqlText", rest::ovString, rest::pdIn, true).setAsString("x");
  p.add("Status", rest::ovInteger, rest::pdOut).setAsInteger(200);
  auto& msg = p.add("MsgRet", rest::ovString, rest::pdOut, true);
  msg.setAsString("Registros: ç");
  msg.setFromRequest(true);
  p.add("Query", rest::ovString, rest::pdOut, false).setAsString("a\"b");
  p.add("Seq", rest::ovLargeint, rest::pdOut).setAsLargeInt(9000000000);
  // Encoded texts are written as Base64, and plain texts are written as JSON strings with '"'
  // escaped. The large integer is written bare. The double space before "RESULT" is part of the
  // expected bytes.
  EXPECT_EQ(
      rest::datawareAnswer(p, true),
      R"({"PARAMS":[{"ObjectType":"toParam", "Direction":"odOUT", "Encoded":"false", "ValueType":"ovInteger", "STATUS":200}, )"
      R"({"ObjectType":"toParam", "Direction":"odOUT", "Encoded":"true", "ValueType":"ovString", "msgret":"UmVnaXN0cm9zOiDDpw=="}, )"
      R"({"ObjectType":"toParam", "Direction":"odOUT", "Encoded":"false", "ValueType":"ovString", "QUERY":"a\"b"}, )"
      R"({"ObjectType":"toParam", "Direction":"odOUT", "Encoded":"false", "ValueType":"ovLargeint", "SEQ":9000000000}], )"
      R"("RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]})");
  rest::Params none;
  // With no parameters and the third argument true, the list holds a single null and both result
  // fields read NOK.
  EXPECT_EQ(rest::datawareAnswer(none, true, true),
            R"({"PARAMS":[null], "RESULT":[{"MESSAGE":"NOK", "RESULT":"NOK"}]})");
  // Pure JSON: declared names and order; texts always valid UTF-8.
  rest::Params pure;
  pure.add("Status", rest::ovInteger, rest::pdOut).setAsInteger(100);
  pure.add("MsgRet", rest::ovString, rest::pdOut).setAsString("a\x01\xff\xc3\xa7\n");
  EXPECT_EQ(rest::pureJsonAnswer(pure), "{\"Status\":100,\"MsgRet\":\"a\\u0001\xEF\xBF\xBD\xC3\xA7\\n\"}");
}

TEST(Envelope, CompressedAnswerCarriesTheExactLengthPrefix) {
  // The cases are an empty text, a short answer and a 300000-byte answer. Each must inflate back
  // to exactly its input.
  for (const std::string& text : {std::string(), std::string("{\"Status\":200}"), std::string(300000, 'x')}) {
    const std::string packed = rest::compressAnswer(text);
    ASSERT_GE(packed.size(), 2u);
    // 0x78 is the first byte of a zlib header with a 32K window, which raw deflate and gzip (0x1f)
    // do not start with.
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);  // a zlib stream, not raw deflate or gzip
    EXPECT_EQ(testsupport::inflateAnswer(packed), text);
  }
}

}  // namespace
