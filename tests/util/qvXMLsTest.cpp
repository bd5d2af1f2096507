#include <gtest/gtest.h>

#include "util/qvXMLs.h"

namespace {

pugi::xml_document Parse(const char* text) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(text)) << text;
  return doc;
}

}  // namespace

TEST(qvXMLs, GetNodeTextWalksDepthFirstInDocumentOrder) {
  const pugi::xml_document doc = Parse(
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<SOAP-ENV:Body>"
      "<ns1:loginResponse><faultcode><inner>x</inner></faultcode><result>abc</result></ns1:loginResponse>"
      "<result>later</result>"
      "<empty></empty><blank/><cdata><![CDATA[a<b]]></cdata>"
      "<two>a<b/>c</two>"
      "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
  const pugi::xml_node root = doc.document_element();
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"result", "abc"},
      {"Result", ""},
      {"inner", "x"},
      {"faultcode", ""},  // holds an element: searched into, never taken
      {"ns1:loginResponse", ""},
      {"loginResponse", ""},  // the prefix is part of the name
      {"empty", ""},
      {"blank", ""},
      {"cdata", "a<b"},
      {"two", ""},  // mixed content is no text element
      {"missing", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetNodeText(root, c.name), c.expected) << c.name;
  }
  // The start node itself is a candidate.
  EXPECT_EQ(GetNodeText(root.child("SOAP-ENV:Body").child("result"), "result"), "later");
  // The document node is no element.
  EXPECT_EQ(GetNodeText(doc, "result"), "");
}

TEST(qvXMLs, FindNodeTextKeepsAnEarlierResult) {
  const pugi::xml_document doc = Parse("<a><b>1</b><c>2</c></a>");
  std::string result = "0";
  FindNodeText(doc.document_element(), "b", result);
  EXPECT_EQ(result, "0");
  result.clear();
  FindNodeText(doc.document_element(), "c", result);
  EXPECT_EQ(result, "2");
  // A text node as start: not an element, nothing found.
  result.clear();
  FindNodeText(doc.document_element().child("b").first_child(), "b", result);
  EXPECT_EQ(result, "");
}

TEST(qvXMLs, DeepDocumentsDoNotExhaustTheStack) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "<n>";
  text += "<leaf>fim</leaf>";
  for (int i = 0; i < 100000; ++i) text += "</n>";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  EXPECT_EQ(GetNodeText(doc.document_element(), "leaf"), "fim");
}
