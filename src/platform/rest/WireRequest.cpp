#include "platform/rest/WireRequest.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "platform/core/Base64.h"
#include "platform/core/JsonLimits.h"
#include "platform/core/Text.h"
#include "platform/core/Utf8Text.h"
#include "platform/rest/JsonInput.h"

namespace rest {

namespace {

// Soft line breaks ("=" at a line's end) removed and "=XX" decoded.
std::string quotedPrintableDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '=') {
      out += c;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    } else if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
      i += 2;
    } else if (i + 2 < text.size() && core::hexDigit(text[i + 1]) >= 0 && core::hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(core::hexDigit(text[i + 1]) * 16 + core::hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The parameter of a media-type header ("boundary", "charset"), name without case, value as sent.
std::string mediaParameter(std::string_view header, std::string_view name) {
  std::size_t pos = header.find(';');
  while (pos != std::string_view::npos) {
    const std::size_t next = header.find(';', pos + 1);
    std::string_view item = core::trim(
        header.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1), core::Blanks::CSpace);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos &&
        core::iequals(core::trim(item.substr(0, eq), core::Blanks::CSpace), name)) {
      std::string_view value = core::trim(item.substr(eq + 1), core::Blanks::CSpace);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    pos = next;
  }
  return std::string();
}

bool mediaTypeIs(std::string_view header, std::string_view type) {
  return core::iequals(core::trim(header.substr(0, header.find(';')), core::Blanks::CSpace), type);
}

// A member of the outer object whose value is one long string with nothing to unescape (the
// clients' Base64 of a large save), cut out of the text before parsing: the parser would hold it
// three times over while reading it. `rest` is the text with an empty string in its place.
struct LongMember {
  std::string rest;
  std::string_view key;
  std::string_view value;
};
constexpr std::size_t kLongMemberBytes = 64 * 1024;

// Only where the cut cannot change what the parser reads: a value at the outer level, valid UTF-8
// without control characters or escapes, under a key of its own that is none of the four fixed
// ones, among keys without escapes (so that no two keys could be the same once unescaped).
std::optional<LongMember> longMemberOf(std::string_view text) {
  int depth = 0;
  std::vector<std::string_view> keys;
  std::string_view lastKey, key, value;
  bool escapedKey = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == '"') {
      bool plain = true;
      std::size_t end = i + 1;
      for (; end < text.size() && text[end] != '"'; ++end) {
        if (text[end] == '\\') {
          plain = false;
          ++end;
        } else if (static_cast<unsigned char>(text[end]) < 0x20) {
          plain = false;
        }
      }
      if (end >= text.size()) return std::nullopt;  // unterminated: the parser refuses it
      const std::string_view token = text.substr(i + 1, end - i - 1);
      if (depth == 1) {
        const std::string_view before = core::trim(text.substr(0, i), core::Blanks::CSpace);
        if (!before.empty() && before.back() == ':') {
          if (plain && token.size() >= kLongMemberBytes && token.size() > value.size()) {
            key = lastKey;
            value = token;
          }
        } else {
          keys.push_back(token);
          lastKey = token;
          escapedKey = escapedKey || !plain;
        }
      }
      i = end;
    }
  }
  if (value.empty() || escapedKey || std::count(keys.begin(), keys.end(), key) != 1 || key == "ObjectType" ||
      key == "Direction" || key == "Encoded" || key == "ValueType" || !core::isValidUtf8(value))
    return std::nullopt;
  LongMember member;
  const std::size_t at = static_cast<std::size_t>(value.data() - text.data());
  member.rest.reserve(text.size() - value.size());
  member.rest.append(text.substr(0, at)).append(text.substr(at + value.size()));
  member.key = key;
  member.value = value;
  return member;
}

// One parameter object already parsed; `lifted`, when set, holds the value its text was parsed
// without.
bool readObject(const nlohmann::json& object, std::string& name, WireValue& out, std::string& error,
                const LongMember* lifted) {
  if (!object.is_object() || !object.contains("ObjectType") || !object["ObjectType"].is_string() ||
      object["ObjectType"].get<std::string>() != "toParam")
    return false;
  out = WireValue();
  out.isParamObject = true;
  const auto text = [&](const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  out.encoded = text("Encoded") == "true";
  out.valueType = text("ValueType");
  out.direction = text("Direction");
  const nlohmann::json* held = nullptr;
  for (const auto& [key, item] : object.items())
    if (key != "ObjectType" && key != "Direction" && key != "Encoded" && key != "ValueType") {
      held = &item;
      name = key;
    }
  if (!held || held->is_null()) {
    out.kind = WireValue::Null;
    return true;
  }
  if (held->is_boolean()) {
    out.kind = WireValue::Boolean;
    out.boolean = held->get<bool>();
  } else if (held->is_number()) {
    if (jsonToInt64(*held, out.integer))
      out.kind = WireValue::Integer;
    else
      out.text = held->dump();  // out of range or a fraction: read as text, refused as a number
  } else if (held->is_string()) {
    // Decoded straight from the text: a large value is not copied once more on the way.
    const std::string_view text =
        lifted && name == lifted->key ? lifted->value : held->get_ref<const std::string&>();
    if (!out.encoded) {
      out.text = std::string(text);
    } else if (auto decoded = core::base64Decode(text)) {
      out.text = std::move(*decoded);
    } else {
      error = "Valor codificado inválido";
      return false;
    }
  } else {
    out.text = held->dump();
  }
  return true;
}

// A value that is a parameter object becomes its typed value; any other stays text.
WireValue readValue(std::string value, std::string& error) {
  WireValue out;
  const std::string_view trimmed = core::trim(value, core::Blanks::CSpace);
  if (trimmed.size() < 2 || trimmed.front() != '{' ||
      trimmed.find("\"ObjectType\"") == std::string_view::npos) {
    out.text = std::move(value);
    return out;
  }
  const std::optional<LongMember> lifted = longMemberOf(trimmed);
  const nlohmann::json object = parseJsonInput(lifted ? std::string_view(lifted->rest) : trimmed);
  if (object.is_discarded()) {
    if (!jsonNestingWithin(trimmed, core::kMaxJsonNesting)) {
      error = "JSON aninhado demais";
      return out;
    }
    out.text = std::move(value);
    return out;
  }
  std::string name;
  WireValue read;
  if (!readObject(object, name, read, error, lifted ? &*lifted : nullptr)) {
    if (error.empty()) out.text = std::move(value);
    return out;
  }
  return read;
}

}  // namespace

bool readParamObject(const nlohmann::json& object, std::string& name, WireValue& out, std::string& error) {
  return readObject(object, name, out, error, nullptr);
}

namespace {

// The events component's name as the clients send it: a parameter object (toObject in the control
// field, toParam as the parameter) whose value is Base64, or plain Base64 in a query string. Text
// that is neither stays as it is.
std::string eventsNameOf(const std::string& value) {
  std::string text = value;
  const std::string_view trimmed = core::trim(value, core::Blanks::CSpace);
  if (!trimmed.empty() && trimmed.front() == '{') {
    const nlohmann::json object = parseJsonInput(trimmed);
    if (object.is_object()) {
      for (const auto& [key, item] : object.items())
        if (key != "ObjectType" && key != "Direction" && key != "Encoded" && key != "ValueType")
          text = item.is_string() ? item.get<std::string>() : std::string();
    }
  }
  // A plain name that happens to be Base64 decodes to bytes that are no printable UTF-8.
  auto decoded = core::base64Decode(text);
  const bool printable = decoded && !decoded->empty() && core::isValidUtf8(*decoded) &&
                         std::none_of(decoded->begin(), decoded->end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  return printable ? std::move(*decoded) : text;
}

struct Collector {
  WireRequest& wire;

  // A control field is no parameter; like parameters, its first occurrence counts.
  bool control(std::string_view name, const WireValue& value) {
    const auto flag = [&] {
      return value.kind == WireValue::Boolean
                 ? value.boolean
                 : core::iequals(core::trim(value.text, core::Blanks::CSpace), "true");
    };
    static constexpr std::string_view kFields[] = {
        "datacompression",      "dwservereventname", "dwencodestrings", "binaryrequest",
        "dwusecript",           "dwwelcomemessage",  "dwaccesstag",     "dwassyncexec",
        "binarycompatiblemode", "dwconnectiondefs"};
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      if (!core::icontains(name, kFields[i])) continue;
      // The pooler's BINARYREQUEST parameter object holds a name that contains the control's: it
      // is swallowed, and the switch comes only from the plain field or header.
      if (i == 3 && value.isParamObject) return true;
      if (seen & (1u << i)) return true;
      seen |= 1u << i;
      switch (i) {
        case 0:
          wire.compress = flag();
          break;
        case 1: {
          const std::string events = eventsNameOf(value.text);
          const std::size_t dot = events.find('.');
          wire.eventsComponent = dot == std::string::npos ? events : events.substr(dot + 1);
          break;
        }
        case 2:
          wire.encodeStrings = flag();
          break;
        case 3:
          wire.binaryRequest = flag();
          break;
        case 4:
          wire.useCript = flag();
          break;
        default:
          break;  // accepted and ignored
      }
      return true;
    }
    return false;
  }
  unsigned seen = 0;

  void add(std::string name, std::string value) {
    if (!wire.error.empty()) return;
    // The events name is read from its raw text (its object's value is Base64 whatever Encoded says).
    if (core::icontains(name, "dwservereventname")) {
      WireValue raw;
      raw.text = std::move(value);
      control(name, raw);
      return;
    }
    WireValue read = readValue(std::move(value), wire.error);
    if (!wire.error.empty() || control(name, read)) return;
    if (!names.insert(core::lowerAscii(name)).second) return;  // the first occurrence wins
    wire.params.push_back({std::move(name), std::move(read)});
  }
  // The parameters' names in lower case, so a request of many parameters costs no more per name.
  std::unordered_set<std::string> names{};

  // "a=1&b" items; an item without "=" is `undefined`.
  void addPairs(std::string_view text, bool plusIsBlank) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
      const std::size_t amp = std::min(text.find('&', pos), text.size());
      const std::string_view item = text.substr(pos, amp - pos);
      if (!item.empty()) {
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos)
          add("undefined", core::urlDecode(item, plusIsBlank));
        else
          add(core::urlDecode(item.substr(0, eq), plusIsBlank),
              core::urlDecode(item.substr(eq + 1), plusIsBlank));
      }
      pos = amp + 1;
    }
  }

  void addLines(std::string_view body) {
    if (body.find('=') == std::string_view::npos) {
      add("undefined", std::string(body));  // no named line: the body is one text
      return;
    }
    std::size_t pos = 0;
    while (pos < body.size()) {
      const std::size_t end = std::min(body.find('\n', pos), body.size());
      std::string_view line = body.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) {
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
          add("undefined", std::string(line));
        else
          add(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
      }
      pos = end + 1;
    }
  }

  void addMultipart(std::string_view body, const std::string& boundary) {
    if (boundary.empty()) {
      wire.error = "multipart sem boundary";
      return;
    }
    const std::string delimiter = "--" + boundary;
    std::size_t pos = body.find(delimiter);
    while (pos != std::string_view::npos) {
      pos += delimiter.size();
      if (body.substr(pos, 2) == "--") return;  // closing delimiter
      const std::size_t headersStart = body.find('\n', pos);
      if (headersStart == std::string_view::npos) return;
      std::size_t headerEnd = body.find("\r\n\r\n", headersStart);
      std::size_t valueStart = headerEnd == std::string_view::npos ? headerEnd : headerEnd + 4;
      const std::size_t lfEnd = body.find("\n\n", headersStart);
      if (lfEnd != std::string_view::npos && (headerEnd == std::string_view::npos || lfEnd < headerEnd)) {
        headerEnd = lfEnd;
        valueStart = lfEnd + 2;
      }
      if (headerEnd == std::string_view::npos) return;
      const std::size_t next = body.find(delimiter, valueStart);
      if (next == std::string_view::npos) return;
      std::string_view value = body.substr(valueStart, next - valueStart);
      if (value.size() >= 2 && value.substr(value.size() - 2) == "\r\n")
        value.remove_suffix(2);
      else if (!value.empty() && value.back() == '\n')
        value.remove_suffix(1);
      std::string name;
      bool quotedPrintable = false;
      std::string_view headers = body.substr(headersStart + 1, headerEnd - headersStart - 1);
      std::size_t line = 0;
      while (line <= headers.size()) {
        const std::size_t end = std::min(headers.find('\n', line), headers.size());
        const std::string_view header = core::trim(headers.substr(line, end - line), core::Blanks::CSpace);
        const std::size_t colon = header.find(':');
        if (colon != std::string_view::npos) {
          const std::string_view key = core::trim(header.substr(0, colon), core::Blanks::CSpace);
          const std::string_view content = core::trim(header.substr(colon + 1), core::Blanks::CSpace);
          if (core::iequals(key, "Content-Disposition"))
            name = mediaParameter(content, "name");
          else if (core::iequals(key, "Content-Transfer-Encoding"))
            quotedPrintable = core::iequals(content, "quoted-printable");
        }
        line = end + 1;
      }
      if (core::iequals(name, "binarydata")) {
        if (!wire.hasBinaryData) wire.binaryData = std::string(value);
        wire.hasBinaryData = true;
      } else if (!name.empty()) {
        add(name, quotedPrintable ? quotedPrintableDecode(value) : std::string(value));
      }
      pos = next;
    }
  }
};

bool verbOf(std::string_view method, RequestType& verb) {
  if (method == "GET" || method == "HEAD")
    verb = rtGet;
  else if (method == "POST")
    verb = rtPost;
  else if (method == "PUT")
    verb = rtPut;
  else if (method == "PATCH")
    verb = rtPatch;
  else if (method == "DELETE")
    verb = rtDelete;
  else
    return false;
  return true;
}

}  // namespace

WireRequest decodeWireRequest(const HttpRequest& request) {
  WireRequest wire;
  wire.verbKnown = verbOf(request.method, wire.verb);
  std::string_view path = request.path;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const std::size_t slash = std::min(path.find('/', pos), path.size());
    if (slash > pos) wire.segments.push_back(core::urlDecode(path.substr(pos, slash - pos), false));
    pos = slash + 1;
  }
  Collector collect{wire};
  collect.addPairs(request.query, false);
  if (wire.verbKnown && (wire.verb == rtPost || wire.verb == rtPut || wire.verb == rtPatch) &&
      !request.body.empty()) {
    // The client's "Content-Encoding: multipart/form-data" is no content coding: it is ignored.
    const std::string type = request.contentType();
    if (mediaTypeIs(type, "multipart/form-data"))
      collect.addMultipart(request.body, mediaParameter(type, "boundary"));
    else if (mediaTypeIs(type, "application/x-www-form-urlencoded"))
      collect.addPairs(request.body, true);
    else if (mediaTypeIs(type, "application/json"))
      collect.add("undefined", request.body);
    else
      collect.addLines(request.body);
  }
  // Control fields may also come as headers; other headers are not parameters here.
  for (const auto& [name, value] : request.headers) {
    if (core::iequals(name, "Content-Encoding") || core::iequals(name, "Authorization")) continue;
    WireValue read;
    read.text = value;
    collect.control(name, read);
  }
  return wire;
}

}  // namespace rest
