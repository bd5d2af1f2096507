#pragma once
// Pieces shared by the files of the Magento client: the envelope writer and the answer read from
// the store. Internal to src/ecommerce.

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "ecommerce/QvMagento_Module.h"

// An answer body from the store and, when it is XML, its parsed document. Transporte holds the
// transport's error (a failed request, a refused status or content type, an empty body); a body
// may still have come with it.
struct TQvMagento::Resposta {
  std::string Corpo;
  std::string Transporte;
  pugi::xml_document Documento;
  bool Xml = false;
  // The first text element of that name anywhere in the answer; empty when not XML.
  std::string Texto(const std::string& Nome) const;
};

namespace magento {

// Writes a SOAP 1.1 envelope line by line: blanks of indentation, CR LF between lines.
class Envelope {
 public:
  // The envelope start tag with the soapenv and urn declarations.
  Envelope();
  // One line at that indentation, as it stands (callers escape inserted values).
  Envelope& Linha(int Recuo, const std::string& Texto);
  // One "<Nome>" + escaped value + Fim + "</Nome>" line.
  Envelope& Valor(int Recuo, const std::string& Nome, const std::string& Valor, const char* Fim = "");
  // The text, with the end tag "</soapenv:Envelope>" last, followed by CR LF when asked.
  std::string Texto(bool Crlf_Final) const;

 private:
  std::string fTexto;
};

// Whether the text holds nothing but blanks and control characters.
bool Em_Branco(const std::string& Texto);

}  // namespace magento
