#pragma once
// A Magento 1 / OpenMage store's SOAP v2 API (WS-I form) as the real one answers, to plug into
// HttpStub::respond: its WSDL on "?wsdl" names the namespace it expects; an envelope in another
// namespace is answered HTTP 500 "Procedure '...' not present"; a login opens a new session; a
// session answers a number of calls and then, as one idle past the store's session time-out,
// fault 5 "Session expired. Try to relogin." to every later call until a new login. With
// Simula_Sessoes off, the calls in the right namespace are left to the stub's queue. An update
// carrying additional_attributes fails whole, as the WS-I form makes it fail. Header-only;
// thread-safe (the stub answers on its own thread).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/HttpStub.h"

namespace testsupport {

class LojaMagento {
 public:
  explicit LojaMagento(std::string Namespace = "urn:Magento", bool Simula_Sessoes = true)
      : fNamespace(std::move(Namespace)), fSimula_Sessoes(Simula_Sessoes) {}

  // A minimal WS-I WSDL naming that target namespace, with the catalogue's list call.
  static std::string Wsdl(const std::string& Namespace) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wsdl:definitions xmlns:typens=\"" + Namespace +
           "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\""
           " xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" name=\"Magento\" targetNamespace=\"" +
           Namespace +
           "\"><wsdl:portType name=\"MagentoPortType\"><wsdl:operation name=\"login\"/>"
           "<wsdl:operation name=\"catalogProductList\"/><wsdl:operation name=\"catalogProductUpdate\"/>"
           "</wsdl:portType></wsdl:definitions>";
  }
  // An answer envelope around the body's content, as the store writes it.
  static std::string Soap(const std::string& Conteudo, const std::string& Namespace = "urn:Magento") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"" +
           Namespace + "\"><SOAP-ENV:Body>" + Conteudo + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  }
  static HttpStub::Answer Falha(const std::string& Codigo, const std::string& Texto) {
    return {500,
            Soap("<SOAP-ENV:Fault><faultcode>" + Codigo + "</faultcode><faultstring>" + Texto +
                 "</faultstring></SOAP-ENV:Fault>"),
            "text/xml; charset=utf-8",
            {}};
  }
  static HttpStub::Answer Sessao_Expirada() { return Falha("5", "Session expired. Try to relogin."); }
  // The text between "<Nome>" and its end tag in a request, or empty.
  static std::string Elemento(const std::string& Corpo, const std::string& Nome) {
    const std::string Abre = "<" + Nome + ">";
    const auto a = Corpo.find(Abre);
    if (a == std::string::npos) return "";
    const auto b = Corpo.find("</" + Nome + ">", a);
    return b == std::string::npos ? "" : Corpo.substr(a + Abre.size(), b - a - Abre.size());
  }
  // The request element of an envelope without its prefix ("loginParam"), or empty.
  static std::string Operacao(const std::string& Corpo) {
    const auto a = Corpo.find("<urn:");
    if (a == std::string::npos) return "";
    return Corpo.substr(a + 5, Corpo.find_first_of("> ", a) - a - 5);
  }

  // The answer to the WSDL request instead of the WSDL (missing, too big, too slow...).
  void Resposta_Wsdl(std::optional<HttpStub::Answer> Resposta) {
    std::lock_guard<std::mutex> lock(fMutex);
    fResposta_Wsdl = std::move(Resposta);
  }
  // How many calls a new session answers before it expires (default: no limit).
  void Chamadas_Por_Sessao(int Chamadas) {
    std::lock_guard<std::mutex> lock(fMutex);
    fChamadas_Por_Sessao = Chamadas;
  }
  // Every open session expires, as after an hour without calls.
  void Expira_Sessoes() {
    std::lock_guard<std::mutex> lock(fMutex);
    for (auto& [Sessao, Restantes] : fSessoes) Restantes = 0;
  }
  // How many times each product was taken by catalogProductUpdate.
  std::map<std::string, int> Atualizados() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fAtualizados;
  }
  int Logins() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fLogins;
  }
  int Faltas_De_Sessao() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fFaltas_De_Sessao;
  }

  std::optional<HttpStub::Answer> operator()(const HttpStub::Recebido& Pedido) {
    std::lock_guard<std::mutex> lock(fMutex);
    const std::string Xml = "text/xml; charset=utf-8";
    if (Pedido.method == "GET" && Pedido.target.find("wsdl") != std::string::npos)
      return fResposta_Wsdl ? *fResposta_Wsdl : HttpStub::Answer{200, Wsdl(fNamespace), Xml, {}};
    if (Pedido.method != "POST") return std::nullopt;
    const std::string Operacao_Pedida = Operacao(Pedido.body);
    const std::string Procedimento = Operacao_Pedida.substr(0, Operacao_Pedida.rfind("Param"));
    if (Pedido.body.find("xmlns:urn=\"" + fNamespace + "\"") == std::string::npos)
      return Falha("SOAP-ENV:Server", "Procedure '" + Operacao_Pedida + "' not present");
    // The WS-I store cannot read additional_attributes: the whole update fails, price and stock
    // included, with a fault sent as HTTP 200.
    if (Operacao_Pedida == "catalogProductUpdateRequestParam" &&
        Pedido.body.find("<additional_attributes>") != std::string::npos) {
      HttpStub::Answer Recusa = Falha(
          "SOAP-ENV:Server",
          "property_exists(): Argument #1 ($object_or_class) must be of type object|string, array given");
      Recusa.status = 200;
      return Recusa;
    }
    if (!fSimula_Sessoes) return std::nullopt;
    const auto Ok = [&](const std::string& Resultado) {
      const std::string Resposta = Procedimento.substr(0, Procedimento.rfind("Request")) + "ResponseParam";
      return HttpStub::Answer{
          200,
          Soap("<ns1:" + Resposta + "><result>" + Resultado + "</result></ns1:" + Resposta + ">", fNamespace),
          Xml,
          {}};
    };
    if (Operacao_Pedida == "loginParam") {
      const std::string Sessao = "sess-" + std::to_string(++fLogins);
      fSessoes[Sessao] = fChamadas_Por_Sessao;
      return Ok(Sessao);
    }
    const auto Sessao = fSessoes.find(Elemento(Pedido.body, "sessionId"));
    if (Sessao == fSessoes.end() || Sessao->second <= 0) {
      ++fFaltas_De_Sessao;
      return Sessao_Expirada();
    }
    if (Operacao_Pedida == "endSessionParam") {
      fSessoes.erase(Sessao);
      return Ok("true");
    }
    --Sessao->second;
    if (Operacao_Pedida == "catalogProductUpdateRequestParam")
      ++fAtualizados[Elemento(Pedido.body, "productId")];
    return Ok("true");
  }

 private:
  std::mutex fMutex;
  const std::string fNamespace;
  const bool fSimula_Sessoes;
  std::optional<HttpStub::Answer> fResposta_Wsdl;
  int fChamadas_Por_Sessao = 1 << 30;
  std::map<std::string, int> fSessoes;
  std::map<std::string, int> fAtualizados;
  int fLogins = 0;
  int fFaltas_De_Sessao = 0;
};

}  // namespace testsupport
