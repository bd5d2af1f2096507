#pragma once
// The compact JSON writer shared by the path readers and the dataset converter, so both write
// strings the same way. Stateless; any thread.

#include <string>
#include <string_view>

// Appends the text as a JSON string, quotes included: \b \t \n \f \r, \", \/ and \\ escaped, other
// characters as they are except, with escapeControls, the remaining control characters as \u00XX
// (which keeps the output valid JSON).
void AppendJsonString(std::string& out, std::string_view text, bool escapeControls);
