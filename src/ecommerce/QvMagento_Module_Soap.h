#pragma once
// Pieces shared by the files of the Magento client: the envelope writer and the answer read from
// the store. Internal to src/ecommerce.

#include <pugixml.hpp>
#include <string>

#include "ecommerce/QvMagento_Module.h"

// One answer of the store. Transporte holds the transport's refusal (no answer, a status other
// than success or a SOAP fault's 500, an empty body, a plain-text or HTML content type); a body may
// have come with it all the same. Xml tells whether the body parsed, Erro_Xml why not.
struct TQvMagento::Resposta {
  std::string Corpo;
  std::string Transporte;
  pugi::xml_document Documento;
  bool Xml = false;
  std::string Erro_Xml;
  // The text of the first element of that name holding text (GetNodeText); empty when not XML.
  std::string Texto(const std::string& Nome) const;
};

namespace magento {

// Writes a SOAP 1.1 envelope line by line: blanks of indentation, CR LF between lines, no XML
// declaration. The envelope tags stand at column 0, the Header and Body tags at Recuo_Corpo and the
// request element at Recuo_Corpo + 3 (Login: 0 and 3; every other operation: 3 and 6). The prefix
// urn stands for Namespace.
class Envelope {
 public:
  Envelope(const std::string& Namespace, std::string Elemento, int Recuo_Corpo);
  // One line at that indentation, as it stands (callers escape what they insert).
  Envelope& Linha(int Recuo, const std::string& Texto);
  // The line "<Nome>" + the value XML-escaped + Fim + "</Nome>".
  Envelope& Valor(int Recuo, const std::string& Nome, const std::string& Valor, const char* Fim = "");
  // The whole envelope: the request element, Body and envelope closed, a final CR LF when asked.
  std::string Texto(bool Crlf_Final) const;

 private:
  std::string fElemento;
  int fRecuo_Corpo;
  std::string fTexto;
};

// Whether the text holds nothing but blanks (and control characters).
bool Em_Branco(const std::string& Texto);

}  // namespace magento
