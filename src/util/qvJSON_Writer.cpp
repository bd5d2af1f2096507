#include "util/qvJSON_Writer.h"

void AppendJsonString(std::string& out, std::string_view text, bool escapeControls) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  std::size_t plainFrom = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '/':
        escape = "\\/";
        break;
      case '\b':
        escape = "\\b";
        break;
      case '\t':
        escape = "\\t";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\f':
        escape = "\\f";
        break;
      case '\r':
        escape = "\\r";
        break;
      default:
        if (c >= 0x20 || !escapeControls) continue;
        break;
    }
    out.append(text, plainFrom, i - plainFrom);
    plainFrom = i + 1;
    if (escape != nullptr) {
      out += escape;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(text, plainFrom, text.size() - plainFrom);
  out += '"';
}
