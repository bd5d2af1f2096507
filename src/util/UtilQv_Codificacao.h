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
