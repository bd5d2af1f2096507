#pragma once
// Element text search in parsed XML documents (pugixml), used on every SOAP answer. Stateless; any
// thread (one document per thread).

#include <pugixml.hpp>
#include <string>
#include <string_view>

// Whether the node's only child is a text (or CDATA): an element holding only text.
bool IsTextElement(const pugi::xml_node& node);

// Depth-first, document-order walk from `node` (included): stops at once when `result` is already
// non-empty or the node is not an element; the first element whose name equals `name` exactly
// (letter case and namespace prefix included) and whose only child is a text (or CDATA) with a
// non-empty value puts that text into `result`. An element of that name holding further elements is
// searched into, not taken.
void FindNodeText(const pugi::xml_node& node, const std::string& name, std::string& result);

// The text FindNodeText finds from `node`, or empty. Pass the document element
// (doc.document_element()): the document node itself is not an element and finds nothing.
std::string GetNodeText(const pugi::xml_node& node, const std::string& name);

// The text as XML character data: "&", "<", ">", """ and "'" written as their entity references,
// everything else (UTF-8 included) as it stands.
std::string EscapeXmlText(std::string_view text);
