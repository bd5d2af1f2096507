#pragma once
// Conversion of the system's UTF-8 texts into the single-byte code page of the Windows machines
// that read the files it writes (the daily log, the partner data files). Stateless; any thread.

#include <string>
#include <string_view>

// UTF-8 to Windows-1252: ASCII and U+00A0..U+00FF keep their value as one byte, the 27 characters
// of bytes 0x80..0x9F ("€", "‚", "ƒ", ... "Ÿ") take their byte, and a byte that was not valid
// UTF-8 goes out unchanged (as DecodeUtf8 reads it); every other character, the C1 controls
// included, becomes "?". Never fails.
std::string Utf8ToWindows1252(std::string_view Texto);

// Text from a device that may send either: valid UTF-8 sequences stay as they are and every byte
// that is not part of one is read as Windows-1252 (the five unused bytes as their C1 control), so
// the result is always valid UTF-8. Never fails.
std::string Utf8OrWindows1252ToUtf8(std::string_view Texto);
