#pragma once
// The compact JSON writer shared by the path readers, the dataset converter and the web clients'
// bodies, so every JSON string of the system is written by one routine. Stateless; any thread.

#include <string>
#include <string_view>

// How AppendJsonString escapes. The quote and the backslash are always escaped.
struct JsonEscaping {
  // "/" written as "\/".
  bool slash = true;
  // \b \t \n \f \r written as these two-character escapes (else as \u00XX).
  bool shortControls = true;
  // The other control characters (below 32) as \u00XX; off, they are copied as they are.
  bool controls = true;
  // Every character above 127 as \uXXXX (UTF-16, a surrogate pair above U+FFFF), so the text is
  // plain ASCII; off, UTF-8 is copied as it is. A byte that is not valid UTF-8 is read as
  // Windows-1252 (Latin-1 for the bytes it leaves undefined).
  bool asciiOnly = false;
  // With asciiOnly, a stray 0x9F is the code page's U+0178 too (off: kept as U+009F).
  bool codePage9F = false;

  // \/ and the short escapes, other controls as \u00XX, UTF-8 kept: the dataset converter.
  static const JsonEscaping Padrao;
  // As Padrao with controls copied as they are: the path readers' compact writer.
  static const JsonEscaping Sem_Controles;
  // As Padrao, but every character above 127 as \uXXXX: the WooCommerce product document.
  static const JsonEscaping Ascii;
  // Only the quote and the backslash get a backslash; every other character below 32 or above
  // 127 as \uXXXX: the Cresce Vendas bodies.
  static const JsonEscaping Ascii_Sem_Barra;
  // "\/", every other character below 32 or above 127 as \uXXXX, a stray byte read as the code
  // page throughout: the REST query answers.
  static const JsonEscaping Ascii_Consulta;
};

// Appends the text as a JSON string, quotes included, escaped as how says.
void AppendJsonString(std::string& out, std::string_view text, const JsonEscaping& how);
