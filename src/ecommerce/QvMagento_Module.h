#pragma once
// Client of a Magento store's SOAP v2 API (element-per-parameter form, WS-I): login with a user and
// an API key, the catalogue reads into in-memory tables, the product update and the end of the
// session. The envelopes' namespace is the target namespace of the store's own WSDL ("urn:Magento"
// up to OpenMage 19.4.16, "urn:OpenMage" after), read at a login whenever the address has changed.
// Every operation answers with a Boolean and leaves its outcome in RetCode and RetMsg ("0" success;
// "-1" to "-5" the client's own refusals and errors; otherwise the store's SOAP fault code); none
// throws. Every value sent inside an envelope is XML-escaped and goes without blanks of its own. The
// API key is kept in memory only and never logged. User-interface thread of the caller; one caller
// at a time; every request blocks until the answer, a transport error or the time-out.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/db/MemTable.h"

// How long one SOAP exchange may take. The store sets no limit of its own, and a silent store must
// not hold the caller for ever.
struct TQvMagento_Tempos {
  long Timeout_Conexao_Ms = 10000;
  long Timeout_Ms = 60000;
};

class TQvMagento {
 public:
  // Logged out, RetCode "0", every text empty; the seven tables declared and closed.
  explicit TQvMagento(TQvMagento_Tempos Tempos = {});
  TQvMagento(const TQvMagento&) = delete;
  TQvMagento& operator=(const TQvMagento&) = delete;

  // Address of the store's SOAP v2 endpoint, the API user and its key; read by Login.
  const std::string& URL() const { return fURL; }
  void setURL(const std::string& Valor) { fURL = Valor; }
  const std::string& UserName() const { return fUserName; }
  void setUserName(const std::string& Valor) { fUserName = Valor; }
  const std::string& Password() const { return fPassword; }
  void setPassword(const std::string& Valor) { fPassword = Valor; }

  // Outcome of the last operation. The text never holds the API key (it reads "***").
  const std::string& RetCode() const { return fRetCode; }
  std::string RetMsg() const;
  // Set by Atualiza_Produto when values of the call could not go to the store: the text naming
  // them. Empty otherwise.
  const std::string& Aviso() const { return fAviso; }
  // Session id of the current login; empty when there is none.
  const std::string& SessionId() const { return fSessionId; }
  // Text of the last answer that could be read as XML.
  const std::string& XMLRet() const { return fXMLRet; }
  // The last operation failed because the store as a whole is unavailable or refuses us (no HTTP
  // answer, a status that says so by Loja_Indisponivel of QvEcommerce_Comum.h, or a success status
  // whose body is no SOAP answer), not because it refused that one request. A SOAP fault is the
  // store's answer to the request and never counts as unavailable.
  bool Loja_Indisponivel() const { return fLoja_Indisponivel; }

  // Drops the stored session, checks URL ("-1"), UserName ("-2") and Password ("-3") (blanks
  // ignored; nothing sent on failure) and logs in; the HTTP credentials are offered only when the
  // server asks for them. When URL differs from the address whose WSDL was last read, the WSDL
  // (URL + "?wsdl") is read first, bounded as every answer; its targetNamespace is then the
  // envelopes' namespace. A WSDL that cannot be read (no answer, a refusal, no XML, no usable
  // namespace) leaves "urn:Magento" for this login and is asked for again at the next one, as is
  // the WSDL after a login the store answered with a fault (it may have changed namespace). True
  // with SessionId set; on every failure both RetCode and RetMsg are set: the store's fault, or
  // "-5" with the reason when no usable answer came (no connection or time-out, an HTTP status
  // other than 2xx or a fault's 500, an empty, plain-text, HTML or non-XML body, an answer whose
  // session id is missing or not a short plain token).
  bool Login();
  // Ends the current session: "-4" without one (nothing sent); a fault keeps SessionId; success
  // empties it.
  bool EndSession();

  // The operations below need a session ("-4" without one, nothing sent). A store that answers
  // fault 5 ("Session expired") is logged in to again once, with the address and credentials of
  // the last Login, and asked again in the new session. A second fault 5, or a new login that
  // fails, fails the operation with the store unavailable (Loja_Indisponivel) and no session left;
  // the failed login's code, and its text after "Sessão expirada; novo login recusado: ".

  // The category tree into Categorias_Table; aTotalElements its row count (0 on failure).
  bool Retorna_Lista_Categorias(std::int32_t& aTotalElements);
  // One product into Produto_Table with its categories and websites.
  bool Produto_Info(std::int64_t aProduct_Id);
  // The store's whole product list into Produtos_Table with its categories and websites, through
  // catalogProductList (Magento 1 has no paged list): the page asked for is not sent, and the
  // out-parameters describe the one page that holds everything (size and total elements the row
  // count, one page, number 1; all 0 on failure).
  bool Retorna_Lista_Produtos(std::int32_t aPagina_Atual, std::int32_t aPor_Pagina, std::int32_t& aSize,
                              std::int32_t& aTotalElements, std::int32_t& aTotalPages, std::int32_t& aNumber);
  // Sends the current row of Produto_Table (and, with aCategorias, every row of
  // Categorias_Produto_Table) as the product aProdutc_Id, each group of values only when its flag
  // is on (aImagens adds nothing). The fields the store's product entity lacks (codbarras,
  // garantia, volume_*) are not sent: in the WS-I form additional_attributes makes the store
  // refuse the whole update, price and stock included; Aviso then names them. A null
  // special_price is sent empty, so the store removes its promotion price; a null or negative
  // price, or a negative special_price, is refused ("-5", nothing sent), as the store would sell
  // it for 0.00. The stock takes effect whatever the store's configured
  // stock management (use_config_manage_stock 0). True exactly when the store's answer is readable
  // XML without a SOAP fault and no transport error occurred.
  bool Atualiza_Produto(std::int64_t aProdutc_Id, bool aDescricao, bool aAtributos, bool aPrecos,
                        bool aPromocoes, bool aSaldos, bool aImagens, bool aCategorias);

  // The in-memory tables of the catalogue operations, owned by the client. Each list or information
  // operation closes its tables at its start and opens them anew once a good answer has arrived; a
  // caller may fill Produto_Table and Categorias_Produto_Table itself before Atualiza_Produto.
  db::MemTable& Categorias_Table() { return fCategorias_Table; }
  db::MemTable& Produtos_Table() { return fProdutos_Table; }
  db::MemTable& Categorias_Produtos_Table() { return fCategorias_Produtos_Table; }
  db::MemTable& WebSites_Produtos_Table() { return fWebSites_Produtos_Table; }
  db::MemTable& Produto_Table() { return fProduto_Table; }
  db::MemTable& Categorias_Produto_Table() { return fCategorias_Produto_Table; }
  db::MemTable& WebSites_Produto_Table() { return fWebSites_Produto_Table; }

 private:
  struct Resposta;

  // RetCode "0", RetMsg and XMLRet empty: the start of every operation.
  void Inicia_Operacao();
  // "-4" when there is no session.
  bool Sessao_Definida();
  // Posts the envelope to the transport's address and reads the answer into Retorno; sets
  // Loja_Indisponivel from it; never throws.
  void Envia(const std::string& Envelope, Resposta& Retorno);
  // Envia, then false with "-5" and the reason unless a readable XML answer arrived (XMLRet then
  // holds it).
  bool Troca_Envelope(const std::string& Envelope, Resposta& Retorno);
  // The second half of Troca_Envelope, on an answer already in.
  bool Le_Resposta(const Resposta& Retorno);
  // Envia of the envelope Monta builds for the current session, with the new login and the one
  // repetition a fault 5 calls for (see the operations above). False, with the reason set, only
  // when the new login failed; otherwise Retorno holds the last answer.
  bool Envia_Na_Sessao(const std::function<std::string()>& Monta, std::unique_ptr<Resposta>& Retorno);
  // The login itself, with what the transport holds: the WSDL's namespace when the address is new,
  // then the login envelope. Drops the session first.
  bool Entra();
  // Reads the namespace from the WSDL of the transport's address, or leaves "urn:Magento".
  void Le_Namespace();
  // Sets RetCode/RetMsg from the answer's fault; true when there was one.
  bool Le_Falha(const Resposta& Retorno);
  // Atualiza_Produto's reading of the store's answer: RetCode/RetMsg/XMLRet from it; true when the
  // product was updated.
  bool Le_Resposta_Atualizacao(const Resposta& Retorno, std::int64_t aProdutc_Id);
  // The common road of the three catalogue reads: closes Tabelas, checks the session, exchanges
  // the envelope, reads a fault, opens Tabelas empty, runs Percorre on the document element, posts
  // what is pending and moves each table to its first row. True when that all went through; an
  // error on the way gives "-5" and closes the tables again.
  template <class Percurso>
  bool Le_Catalogo(const std::function<std::string()>& Monta, std::initializer_list<db::MemTable*> Tabelas,
                   Percurso&& Percorre);

  TQvMagento_Tempos fTempos;
  std::string fURL;
  std::string fUserName;
  std::string fPassword;
  std::string fRetCode = "0";
  std::string fRetMsg;
  std::string fSessionId;
  std::string fXMLRet;
  std::string fAviso;
  bool fLoja_Indisponivel = false;
  // What Login last gave the transport; every later call uses it.
  std::string fURL_Transporte;
  std::string fUser_Transporte;
  std::string fPassword_Transporte;
  // The envelopes' namespace, and the address whose WSDL named it (empty: not read).
  std::string fNamespace = "urn:Magento";
  std::string fURL_Namespace;

  db::MemTable fCategorias_Table;
  db::MemTable fProdutos_Table;
  db::MemTable fCategorias_Produtos_Table;
  db::MemTable fWebSites_Produtos_Table;
  db::MemTable fProduto_Table;
  db::MemTable fCategorias_Produto_Table;
  db::MemTable fWebSites_Produto_Table;
};
