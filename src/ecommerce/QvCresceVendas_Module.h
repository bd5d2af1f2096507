#pragma once
// Client of the Cresce Vendas REST API: the loyalty-club ("Clube") administration API and the
// e-commerce API. One instance talks to one of the two kinds, chosen by Configura. Every operation
// answers with a Boolean and leaves its outcome in Status_Code and Status_Text; none throws. The
// access token is kept in memory only and never logged. User-interface thread of the caller; one
// caller at a time; every request blocks until the answer, a transport error or the time-out.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/core/DateTime.h"
#include "platform/db/DataSet.h"
#include "platform/db/MemTable.h"

namespace net {
class FtpClient;
}
namespace cresce_vendas {
class Escritor_Json;
}

enum TQvCresce_Vendas_Tipo_Servico { QvCresceVendas_Clube, QvCresceVendas_eCommerce };

// Where the service is reached and how long a request may take. The operations' paths are appended
// to the chosen base address as they stand. Tests point both addresses at a local stub.
struct TQvCresceVendas_Rede {
  std::string Url_Producao = "https://api.crescevendas.com";
  std::string Url_SandBox = "https://sandbox.crescevendas.com";
  long Timeout_Conexao_Ms = 10000;
  long Timeout_Ms = 60000;
  // The pause between two tries of an image upload, in milliseconds; empty: the calling thread
  // sleeps. Tests put a recorder here.
  std::function<void(int)> Espera;
};

class TQvCresceVendasDM {
 public:
  // Not configured; Status_Code -1; the three purchase tables open and empty; no image table.
  explicit TQvCresceVendasDM(TQvCresceVendas_Rede Rede = {});
  ~TQvCresceVendasDM();
  TQvCresceVendasDM(const TQvCresceVendasDM&) = delete;
  TQvCresceVendasDM& operator=(const TQvCresceVendasDM&) = delete;

  // Takes the settings (texts trimmed) and chooses the base address by aSandBox. The club kind
  // needs e-mail and token and ignores the FTP arguments; the e-commerce kind needs the token, the
  // FTP server, port, user and password and the image address (given a final "/"). False with
  // Status_Code -1 and the missing setting's message; true leaves Status_Code -1 and no text.
  bool Configura(const std::string& aUser_Email, const std::string& aUser_Token,
                 const std::string& aServer_FTP, std::int32_t aPorta_FTP, const std::string& aUsuario_FTP,
                 const std::string& aSenha_FTP, const std::string& aPasta_FTP, const std::string& aUrl_Imagem,
                 bool aSandBox, TQvCresce_Vendas_Tipo_Servico aTipo_Servico);

  // The club's customer of a CPF or CNPJ with points and balance. True when the service answered
  // 200 with a JSON object (missing members give an empty name and 0); aNome is always emptied,
  // the numbers are written only on success.
  bool Consulta_Cliente(const std::string& aCNPJ_CPF, std::string& aNome, std::int32_t& aTotal_Pontos,
                        double& aSaldo_Total);

  // The day's item count and sales value of the club's store, for the date part of aData. True when
  // the service answered 200.
  bool Envio_Diario_Total_Compras(std::int32_t aQuantidade, double aValor_Total, const core::DateTime& aData);

  // Purchase data, owned by the module. The caller fills Itens_Table (Id_Produto, Descricao,
  // Categoria, Sub_Categoria, Id_Unidade, Valor_Unitario, Quantidade, Valor_Pago, Houve_Desconto,
  // Quantidade_Desconto) and Formas_Pagamento_Table (Tipo_Pagamento, Valor_Pago, NParcelas,
  // Bin_Cartao) before a purchase call, and reads Itens_Retorno_Table (Id_Produto,
  // Valor_Unitario_Desconto, Quantidade_Maxima, Desconto_Total, Desconto_Unitario) after the first
  // send. Closing a table discards its rows.
  db::MemTable& Itens_Table() { return fItens_Table; }
  db::MemTable& Formas_Pagamento_Table() { return fFormas_Pagamento_Table; }
  db::MemTable& Itens_Retorno_Table() { return fItens_Retorno_Table; }

  // The caller's image rows (Descricao text, Imagem blob, Publicado Boolean); the caller keeps the
  // dataset alive while the module uses it. None, or a closed dataset, counts as no image.
  db::DataSet* Imagens_Table() const { return fImagens_Table; }
  void Imagens_Table(db::DataSet* aImagens_Table) { fImagens_Table = aImagens_Table; }

  // Club: first send of a purchase (registration and the items of Itens_Table) to learn the
  // customer and the discounts granted. Every out-parameter is zeroed first and
  // Itens_Retorno_Table emptied; on success the discounts fill it, one row per product, positioned
  // on the first. True when the service answered 200 with a JSON object.
  bool Envio_Inicial_Compra(const std::string& aCNPJ_CPF, std::int64_t& aShop_Id, std::string& aCliente,
                            std::int32_t& aTotal_Pontos, double& aSaldo_Total, bool& aEmail_Validado,
                            double& aValor_Desconto_Subtotal);

  // Club: final send of a purchase with its payments (Formas_Pagamento_Table), the discounts used
  // (the Houve_Desconto rows of Itens_Table, and the subtotal discount when aUsou_... is set) and
  // the items with their paid values. aData_Hora_Compra is sent as local time with a final "Z", as
  // the service takes it. aCliente is always emptied and Itens_Retorno_Table emptied; points and
  // balance are written only on success when the answer names the customer.
  bool Envio_Final_Compra(const std::string& aCNPJ_CPF, const std::string& aPDV, const std::string& aOperador,
                          const std::string& aCupom, double aTotal_Compra,
                          const core::DateTime& aData_Hora_Compra, bool aUsou_Valor_Desconto_SubTotal,
                          std::string& aCliente, std::int32_t& aTotal_Pontos, double& aSaldo_Total);

  // Club: cancels the purchase of a coupon. True when the service answered 200.
  bool Cancelar_Compra(const std::string& aCupom);

  // E-commerce: new price and stock of a product. True when the service answered 200.
  bool Atualiza_Produto_eCommerce(const std::string& aCodigo, double aPreco, double aSaldo);

  // E-commerce: publishes a new product with the addresses of every row of Imagens_Table. True
  // only when the service answered 201 (created); any other status, 200 included, fails.
  bool Publica_Produto_eCommerce(const std::string& aCodigo, const std::string& aSKU,
                                 const std::string& aNome, const std::string& aDescricao, bool aEh_EAN,
                                 bool aPesavel);

  // The current image row's file name (Descricao, blanks as "_") and its public address (the
  // configured image address followed by that name); empty names without an image row.
  std::string Retorna_Nome_Arq_Img() const;
  std::string Retorna_URL_Img() const;
  // Moves to the first image row and gives { "src": address } of it.
  std::string Retorna_Imagem();
  // Every image row from the first as [{"src": address}, ...]; "[]" without rows.
  std::string Retorna_Imagens();

  // Connects the FTP client with the configured account; false with the reason in Status_Text.
  bool Conecta_FTP();
  // Disconnects the FTP client when it is connected.
  void Desconecta_FTP();
  // Uploads every image row into the configured FTP folder under Retorna_Nome_Arq_Img, each with
  // up to four tries and a pause (TQvCresceVendas_Rede::Espera, 10 s) between them, and marks the
  // uploaded rows Publicado. Needs Conecta_FTP first. False with "Faltando imagens" when a row
  // failed (the other rows are still tried; a failed row keeps its Publicado). A name that would
  // leave the folder (holding "/" or "\\", or "..") is refused without a try and named on a line
  // of its own after that text. True with "Nenhuma imagem encontrada para publicar" without rows.
  bool Upload_Imagens();

  // HTTP status of the last answer, -1 when the last operation got none.
  std::int32_t Status_Code() const { return fStatus_Code; }
  // Outcome text of the last operation: the reason phrase on success, else why it failed. The
  // access token and the FTP password never show in it (they read "***").
  std::string Status_Text() const;

 private:
  struct Requisicao;

  // The headers of every request for the configured kind.
  void Prepara_Requisicao(Requisicao& Req) const;
  // The service's error text of the last answer, else its reason phrase.
  std::string Retorna_Mensagem_Erro() const;
  // The common request pattern up to the status check: false with the outcome set unless the answer
  // has the success status.
  bool Executa(const char* Metodo, const char* Caminho, const std::string& Corpo, long Status_Sucesso);
  // The start of every request operation: Status_Code -1, no text; false with the
  // not-configured text when Configura has not succeeded.
  bool Inicia_Requisicao();
  // The last answer's JSON object; false with "não retornou valores" when it carries none.
  bool Le_Resposta_Objeto(nlohmann::json& Resposta);

  // The JSON arrays of the purchase bodies, written into Json (the tables are walked from the
  // first row and left on it).
  void Monta_Itens_Compra(cresce_vendas::Escritor_Json& Json, bool aCom_Valor_Pago);
  void Monta_Formas_Pagamento(cresce_vendas::Escritor_Json& Json);
  void Monta_Itens_Desconto(cresce_vendas::Escritor_Json& Json, bool aUsou_Valor_Desconto_SubTotal);
  // The addresses of every image row, as the "images" member of a product.
  void Monta_Lista_Imagens(cresce_vendas::Escritor_Json& Json);
  static std::int32_t Converte_Forma_Pagamento(std::int32_t aTipo_Pagamento);
  void Esvazia_Itens_Retorno();

  // Where an image file goes on the FTP server: inside the configured folder (one separator
  // between the two), or in the login's own folder when none is configured.
  std::string Nome_Remoto_Img(const std::string& aNome) const;
  // Uploads the current image row under that name with the tries and marks it published.
  bool Upload_Imagem(const std::string& aRemoto);
  void FtpClientAfterPut() { fUploadOk = true; }

  TQvCresceVendas_Rede fRede;
  bool fConfigurado = false;
  bool fSandBox = false;
  TQvCresce_Vendas_Tipo_Servico fTipo_Servico = QvCresceVendas_Clube;
  std::int32_t fStatus_Code = -1;
  std::string fStatus_Text;
  std::string fUrl_API;
  std::string fUser_Email;
  std::string fUser_Token;
  std::string fServer_FTP;
  std::int32_t fPorta_FTP = 21;
  std::string fUsuario_FTP;
  std::string fSenha_FTP;
  std::string fPasta_FTP;
  std::string fUrl_Imagem;
  bool fUploadOk = false;
  db::DataSet* fImagens_Table = nullptr;
  db::MemTable fItens_Table;
  db::MemTable fFormas_Pagamento_Table;
  db::MemTable fItens_Retorno_Table;
  std::unique_ptr<net::FtpClient> fFtpClient;
  // The answer to the last request that got one.
  long fResposta_Status = 0;
  std::string fResposta_Texto;
  std::string fResposta_Corpo;
};
