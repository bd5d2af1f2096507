/*
 * Finds element text in pugixml trees and escapes text for XML: GetNodeText wraps FindNodeText,
 * which checks the start node and then walks its element descendants in document order, with
 * TakesText as the one place a match is decided.
 */
#include "util/qvXMLs.h"

bool IsTextElement(const pugi::xml_node& node) {
  const pugi::xml_node child = node.first_child();
  // Exactly one child is required, so <a>x<!--c--></a> has two children and is not a text element.
  if (!child || child.next_sibling()) return false;
  return child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata;
}

namespace {

bool TakesText(const pugi::xml_node& node, const std::string& name, std::string& result) {
  if (name != node.name() || !IsTextElement(node)) return false;
  result = node.first_child().value();
  // A text element whose text is empty does not count as a match, so the search goes on and result
  // is still empty.
  return !result.empty();
}

}  // namespace

void FindNodeText(const pugi::xml_node& node, const std::string& name, std::string& result) {
  if (!result.empty() || node.type() != pugi::node_element) return;
  if (TakesText(node, name, result)) return;
  // Pre-order walk below `node` without recursion, so deep answers cannot exhaust the stack;
  // only elements are entered.
  pugi::xml_node current = node.first_child();
  while (current && current != node) {
    if (current.type() == pugi::node_element) {
      if (TakesText(current, name, result)) return;
      if (current.first_child()) {
        current = current.first_child();
        continue;
      }
    }
    while (current != node && !current.next_sibling()) current = current.parent();
    if (current == node) break;
    current = current.next_sibling();
  }
}

std::string GetNodeText(const pugi::xml_node& node, const std::string& name) {
  std::string result;
  FindNodeText(node, name, result);
  return result;
}

std::string EscapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}
