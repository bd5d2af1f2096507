#include "platform/ini/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/core/ReplaceFile.h"
#include "platform/core/Text.h"
#include "platform/core/Utf8Text.h"
#include "platform/core/Windows1252.h"

namespace ini {

namespace {

bool isBlank(char c) { return core::isBlank(c, core::Blanks::Controls); }

std::string_view trimView(std::string_view s) { return core::trim(s, core::Blanks::Controls); }

bool enclosedInQuotes(std::string_view s) {
  return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

std::string errnoText() { return std::strerror(errno); }

// Parses an optionally signed decimal, "$hex" or "0xhex" integer covering all of text.
template <class T>
std::optional<T> parseIntegerAs(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  // Accumulate as unsigned so the most negative value converts too.
  unsigned long long magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const unsigned long long limit = negative
                                       ? static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1
                                       : static_cast<unsigned long long>(std::numeric_limits<T>::max());
  if (magnitude > limit) return std::nullopt;
  if (negative) return static_cast<T>(0 - magnitude);
  return static_cast<T>(magnitude);
}

// Reads up to maxDigits digits (at least one) from text at pos.
bool readNumber(std::string_view text, size_t& pos, size_t maxDigits, int& out) {
  size_t start = pos;
  int value = 0;
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == start) return false;
  out = value;
  return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

void skipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
}

// "h:n[:s[.zzz]]" from pos.
bool parseTime(std::string_view text, size_t& pos, int& h, int& n, int& s, int& ms) {
  s = ms = 0;
  if (!readNumber(text, pos, 2, h) || !expect(text, pos, ':') || !readNumber(text, pos, 2, n)) return false;
  if (expect(text, pos, ':')) {
    if (!readNumber(text, pos, 2, s)) return false;
    if (expect(text, pos, '.') && !readNumber(text, pos, 3, ms)) return false;
  }
  return true;
}

// Takes the byte-order mark off text and turns it into UTF-8; true when it had a mark.
bool toUtf8(std::string& text, Encoding& encoding) {
  const auto startsWith = [&text](std::string_view mark) { return text.rfind(mark, 0) == 0; };
  if (startsWith("\xEF\xBB\xBF")) {
    text.erase(0, 3);
    return true;
  }
  if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
    const bool bigEndian = text[0] == '\xFE';
    encoding = bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE;
    text = core::utf16ToUtf8(std::string_view(text).substr(2), bigEndian);
    return true;
  }
  if (!core::isValidUtf8(text)) {
    encoding = Encoding::Windows1252;
    text = core::windows1252ToUtf8(text);
  }
  return false;
}

}  // namespace

std::string trim(std::string_view text) { return std::string(trimView(text)); }

bool parseInteger(std::string_view text, int& out) {
  const std::optional<int> v = parseIntegerAs<int>(text);
  if (v) out = *v;
  return v.has_value();
}

bool parseInteger(std::string_view text, std::int64_t& out) {
  const std::optional<std::int64_t> v = parseIntegerAs<std::int64_t>(text);
  if (v) out = *v;
  return v.has_value();
}

bool sameName(std::string_view a, std::string_view b) { return core::iequals(a, b); }

std::string formatDateTime(const core::DateTime& v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", v.day(), v.month(), v.year(), v.hour(),
                v.minute(), v.second());
  return buf;
}

bool parseDateTime(std::string_view text, core::DateTime& out) {
  text = trimView(text);
  size_t pos = 0;
  int d = 0, m = 0, y = 0, h = 0, n = 0, s = 0, ms = 0;
  bool hasDate = false;
  if (text.find('/') != std::string_view::npos) {
    // The year needs all four digits: a two-digit year would need a century guess.
    size_t yearStart = 0;
    if (!readNumber(text, pos, 2, d) || !expect(text, pos, '/') || !readNumber(text, pos, 2, m) ||
        !expect(text, pos, '/'))
      return false;
    yearStart = pos;
    if (!readNumber(text, pos, 4, y) || pos - yearStart != 4) return false;
    hasDate = true;
    skipBlanks(text, pos);
    if (pos < text.size() && !parseTime(text, pos, h, n, s, ms)) return false;
  } else if (!parseTime(text, pos, h, n, s, ms)) {
    return false;
  }
  if (pos != text.size()) return false;
  if (!hasDate) {
    // A time alone lies on the zero date.
    y = 1899, m = 12, d = 30;
  }
  if (!core::DateTime::isValid(y, m, d, h, n, s, ms)) return false;
  out = core::DateTime::fromDateTime(y, m, d, h, n, s, ms);
  return true;
}

// The file as lines; section headers and entries are parsed once, every other line is kept as
// it stands.
struct IniFile::Lines {
  enum class Kind { Other, Section, Entry };
  struct Line {
    Kind kind = Kind::Other;
    std::string raw;
    std::string name;   // section name or key, trimmed
    std::string value;  // entry value as read (trimmed, quotes removed)
    // The line's own end as read: "\r\n", "\n", or "" for a last line without one; a line the
    // program adds has none of its own and takes the file's.
    std::optional<std::string> end;
  };
  std::vector<Line> lines;
  // The file's line end for added lines: that of its first line, LF for a new file.
  std::string eol = "\n";
  bool bom = false;
  Encoding encoding = Encoding::Utf8;

  static Line parse(std::string raw) {
    Line line;
    std::string_view t = trimView(raw);
    if (!t.empty() && t.front() == '[') {
      size_t close = t.find(']');
      if (close != std::string_view::npos) {
        line.kind = Kind::Section;
        line.name = trim(t.substr(1, close - 1));
      }
    } else if (!t.empty() && t.front() != ';') {
      size_t eq = t.find('=');
      if (eq != std::string_view::npos) {
        line.kind = Kind::Entry;
        line.name = trim(t.substr(0, eq));
        std::string_view v = trimView(t.substr(eq + 1));
        if (enclosedInQuotes(v)) v = v.substr(1, v.size() - 2);
        line.value = std::string(v);
      }
    }
    line.raw = std::move(raw);
    return line;
  }

  // Index of the first header of the section; npos when missing.
  size_t findSection(std::string_view section) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == Kind::Section && sameName(lines[i].name, section)) return i;
    return std::string::npos;
  }

  // One past the last line of the section starting at header.
  size_t sectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Kind::Section) ++i;
    return i;
  }

  size_t findKey(std::string_view section, std::string_view key) const {
    size_t header = findSection(section);
    if (header == std::string::npos) return std::string::npos;
    size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
      if (lines[i].kind == Kind::Entry && sameName(lines[i].name, key)) return i;
    return std::string::npos;
  }

  const std::string* value(std::string_view section, std::string_view key) const {
    size_t i = findKey(section, key);
    return i == std::string::npos ? nullptr : &lines[i].value;
  }
};

IniFile::IniFile(std::string path) : path_(std::move(path)), lines_(std::make_unique<Lines>()) {
  std::string text;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw IniError("Não foi possível ler o arquivo " + path_ + ": " + errnoText());
  }
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string reason = errnoText();
      ::close(fd);
      throw IniError("Não foi possível ler o arquivo " + path_ + ": " + reason);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  lines_->bom = toUtf8(text, lines_->encoding);
  // Only LF and CR LF end a line; each line keeps its own end, so a file is written back with
  // the line ends it had (a lone CR stays part of its line).
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t lineEnd = end;
    if (nl != std::string::npos && lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
    Lines::Line line = Lines::parse(text.substr(start, lineEnd - start));
    line.end = nl == std::string::npos ? std::string() : text.substr(lineEnd, nl + 1 - lineEnd);
    if (lines_->lines.empty() && !line.end->empty()) lines_->eol = *line.end;
    lines_->lines.push_back(std::move(line));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
}

IniFile::~IniFile() = default;

Encoding IniFile::encoding() const { return lines_->encoding; }

std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> names;
  const size_t header = lines_->findSection(section);
  if (header == std::string::npos) return names;
  const size_t end = lines_->sectionEnd(header);
  for (size_t i = header + 1; i < end; ++i)
    if (lines_->lines[i].kind == Lines::Kind::Entry) names.push_back(lines_->lines[i].name);
  return names;
}

bool IniFile::sectionExists(std::string_view section) const {
  return lines_->findSection(section) != std::string::npos;
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
  return lines_->value(section, key) != nullptr;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
  const std::string* v = lines_->value(section, key);
  return v ? *v : std::string(def);
}

int IniFile::readInteger(std::string_view section, std::string_view key, int def) const {
  const std::string* v = lines_->value(section, key);
  if (!v) return def;
  return parseIntegerAs<int>(*v).value_or(def);
}

std::int64_t IniFile::readInt64(std::string_view section, std::string_view key, std::int64_t def) const {
  const std::string* v = lines_->value(section, key);
  if (!v) return def;
  return parseIntegerAs<std::int64_t>(*v).value_or(def);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
  return readInteger(section, key, def ? 1 : 0) != 0;
}

core::DateTime IniFile::readDateTime(std::string_view section, std::string_view key,
                                     const core::DateTime& def) const {
  const std::string* v = lines_->value(section, key);
  core::DateTime out = def;
  if (v) parseDateTime(*v, out);
  return out;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  auto badName = [](std::string_view name, char forbidden) {
    return name.empty() || trimView(name).size() != name.size() ||
           name.find_first_of(std::string("\r\n\0", 3) + forbidden) != std::string_view::npos;
  };
  if (badName(section, ']')) throw IniError("Nome de seção inválido: " + std::string(section));
  if (badName(key, '=') || key.front() == ';' || key.front() == '[')
    throw IniError("Nome de chave inválido: " + std::string(key));
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string_view::npos)
    throw IniError("Valor com quebra de linha na chave " + std::string(key));

  // Quote a value that would otherwise lose its blanks or its own quotes on reading.
  std::string stored(value);
  if (!value.empty() && (isBlank(value.front()) || isBlank(value.back()) || enclosedInQuotes(value)))
    stored = "\"" + stored + "\"";

  auto& lines = lines_->lines;
  size_t i = lines_->findKey(section, key);
  if (i != std::string::npos) {
    lines[i].raw = lines[i].name + "=" + stored;
    lines[i].value = std::string(value);
    return;
  }
  Lines::Line entry;
  entry.kind = Lines::Kind::Entry;
  entry.name = std::string(key);
  entry.value = std::string(value);
  entry.raw = entry.name + "=" + stored;

  size_t header = lines_->findSection(section);
  if (header == std::string::npos) {
    if (!lines.empty() && !trimView(lines.back().raw).empty()) lines.push_back(Lines::parse(""));
    lines.push_back(Lines::parse("[" + std::string(section) + "]"));
    lines.push_back(std::move(entry));
    return;
  }
  // After the section's last non-blank line, so the blank line before the next section stays.
  size_t at = lines_->sectionEnd(header);
  while (at > header + 1 && trimView(lines[at - 1].raw).empty()) --at;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int64_t value) {
  writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

void IniFile::writeDateTime(std::string_view section, std::string_view key, const core::DateTime& value) {
  writeString(section, key, formatDateTime(value));
}

void IniFile::deleteKey(std::string_view section, std::string_view key) {
  size_t i = lines_->findKey(section, key);
  if (i != std::string::npos) lines_->lines.erase(lines_->lines.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string IniFile::text() const {
  std::string out = lines_->bom ? "\xEF\xBB\xBF" : "";
  const auto& lines = lines_->lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i].raw;
    const bool last = i + 1 == lines.size();
    // A line read without an end keeps having none only while it stays the last one.
    if (lines[i].end && (!lines[i].end->empty() || last))
      out += *lines[i].end;
    else
      out += lines_->eol;
  }
  return out;
}

void IniFile::updateFile() {
  try {
    core::replaceFileKeepingOwner(path_, text(), S_IRUSR | S_IWUSR);
  } catch (const std::system_error& e) {
    throw IniError("Não foi possível gravar o arquivo " + path_ + " (" + e.what() + ")");
  }
}

}  // namespace ini
