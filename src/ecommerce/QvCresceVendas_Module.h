#pragma once
// Client of the Cresce Vendas REST API: the loyalty-club ("Clube") administration API and the
// e-commerce API. One instance talks to one of the two kinds, chosen by Configura. Every operation
// answers with a Boolean and leaves its outcome in Status_Code and Status_Text; none throws. The
// access token is kept in memory only and never logged. User-interface thread of the caller; one
// caller at a time; every request blocks until the answer, a transport error or the time-out.

#include <cstdint>
#include <string>

#include "platform/core/DateTime.h"

enum TQvCresce_Vendas_Tipo_Servico { QvCresceVendas_Clube, QvCresceVendas_eCommerce };

// Where the service is reached and how long a request may take. The operations' paths are appended
// to the chosen base address as they stand. Tests point both addresses at a local stub.
struct TQvCresceVendas_Rede {
  std::string Url_Producao = "https://api.crescevendas.com";
  std::string Url_SandBox = "https://sandbox.crescevendas.com";
  long Timeout_Conexao_Ms = 10000;
  long Timeout_Ms = 60000;
};

class TQvCresceVendasDM {
 public:
  // Not configured; Status_Code -1.
  explicit TQvCresceVendasDM(TQvCresceVendas_Rede Rede = {});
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

  // HTTP status of the last answer, -1 when the last operation got none.
  std::int32_t Status_Code() const { return fStatus_Code; }
  // Outcome text of the last operation: the reason phrase on success, else why it failed.
  const std::string& Status_Text() const { return fStatus_Text; }

 private:
  struct Requisicao;

  // The headers of every request for the configured kind.
  void Prepara_Requisicao(Requisicao& Req) const;
  // The service's error text of the last answer, else its reason phrase.
  std::string Retorna_Mensagem_Erro() const;
  // The common request pattern up to the status check: false with the outcome set unless the answer
  // has the success status.
  bool Executa(const char* Metodo, const char* Caminho, const std::string& Corpo, long Status_Sucesso);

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
  // The answer to the last request that got one.
  long fResposta_Status = 0;
  std::string fResposta_Texto;
  std::string fResposta_Corpo;
};
