#pragma once
// Windows-style INI files read and written the way the Windows profile functions treat them:
// "[Section]" headers and "Key=Value" lines, section and key names compared without regard to
// ASCII letter case, values trimmed of blanks (and of one pair of enclosing quotes), the first
// occurrence of a section or key winning. A missing file, section or key, or a value that does not
// convert, gives the caller's default. Lines the program does not know (other sections and keys,
// comments, blank lines) are kept in place and in order when the file is written back. The file is
// read in any of the encodings of Encoding; names and values are UTF-8 in the object.
//
// An IniFile is a copy of the file taken when it is opened; writes change the copy and reach the
// disk with updateFile(), which writes a new file beside the old one and renames it over it, so a
// crash leaves either the old or the new file, readable and writable by its owner only (0600); the
// file keeps its owner and group (a write by root leaves it to its user). Writers that may run at
// once (the program and a tool) hold an IniLock around opening, changing and updating.
// Not thread-safe: one object per thread; open, write and update at once, like the original's
// short-lived profile objects.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/DateTime.h"

namespace ini {

// A file that could not be read or written, or a section/key name that the format cannot hold.
class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The encodings a file is read in. It is always written back in UTF-8, whole, keeping a byte-order
// mark when it had one.
enum class Encoding {
  Utf8,         // with or without a byte-order mark
  Utf16LE,      // with its byte-order mark (Notepad's "Unicode")
  Utf16BE,      // with its byte-order mark
  Windows1252,  // no byte-order mark and not valid UTF-8 (the Windows tools' ANSI code page)
};

class IniFile {
 public:
  // Reads the file at path; a file that does not exist is an empty file (it is created by the
  // first updateFile()). Throws IniError when the file exists but cannot be read.
  explicit IniFile(std::string path);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const std::string& fileName() const { return path_; }
  // The encoding the file was read in (Utf8 for a new file).
  Encoding encoding() const;

  // The keys of the section as spelt in the file, in file order (of its first header, the one
  // read); empty when the section is missing.
  std::vector<std::string> keys(std::string_view section) const;

  bool sectionExists(std::string_view section) const;
  bool valueExists(std::string_view section, std::string_view key) const;

  // The value trimmed of blanks and control characters, without one pair of enclosing double or
  // single quotes; def when the key is missing.
  std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal (or "$"/"0x" hexadecimal) integer with an optional sign; def when missing, not a number
  // or out of range.
  int readInteger(std::string_view section, std::string_view key, int def) const;
  std::int64_t readInt64(std::string_view section, std::string_view key, std::int64_t def) const;
  // Read as an integer: any value other than 0 is true; def when not an integer.
  bool readBool(std::string_view section, std::string_view key, bool def) const;
  // Brazilian form "dd/mm/yyyy hh:nn:ss" (day and month may have one digit, seconds may be left out;
  // a date alone means midnight, a time alone is on the zero date); def when it does not convert.
  core::DateTime readDateTime(std::string_view section, std::string_view key,
                              const core::DateTime& def) const;

  // Sets the key's value, keeping the place and spelling of an existing key; a new key goes after
  // the last entry of its section, a new section at the end of the file. A value with leading or
  // trailing blanks, or that is itself enclosed in quotes, is written in quotes so it reads back
  // unchanged. Throws IniError for a section or key name the format cannot hold (empty, CR/LF,
  // "]" in a section, "=" in a key, leading or trailing blanks) and for a value with CR, LF or NUL.
  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, std::int64_t value);
  // Written "1" or "0".
  void writeBool(std::string_view section, std::string_view key, bool value);
  // Written "dd/mm/yyyy hh:nn:ss" (milliseconds dropped).
  void writeDateTime(std::string_view section, std::string_view key, const core::DateTime& value);
  // Removes the key (first occurrence); nothing when it is missing.
  void deleteKey(std::string_view section, std::string_view key);

  // Writes the copy to disk (new file then rename, mode 0600, the old file's owner and group). Throws
  // IniError when that fails; the file on disk is then unchanged.
  void updateFile();

  // The whole text as updateFile() would write it.
  std::string text() const;

 private:
  struct Lines;
  std::string path_;
  std::unique_ptr<Lines> lines_;
};

// Text forms shared by readers and writers of the format, exposed for the callers that keep a
// value elsewhere. parseDateTime returns false (leaving out untouched) when text does not convert.
std::string formatDateTime(const core::DateTime& value);
bool parseDateTime(std::string_view text, core::DateTime& out);
// The integer forms readInteger and readInt64 read; false (leaving out untouched) when text is not
// one or is out of the type's range.
bool parseInteger(std::string_view text, int& out);
bool parseInteger(std::string_view text, std::int64_t& out);

// The text without leading and trailing blanks and control characters (bytes up to " "), the
// trimming the profile functions apply to names and values.
std::string trim(std::string_view text);
// Section and key names compare without regard to ASCII letter case.
bool sameName(std::string_view a, std::string_view b);

}  // namespace ini
