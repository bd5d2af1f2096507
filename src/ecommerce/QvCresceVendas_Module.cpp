// The Cresce Vendas client: settings, request preparation, the error-text rule and the club's
// customer query and daily totals.

#include "ecommerce/QvCresceVendas_Module.h"

#include <nlohmann/json.hpp>

#include "ecommerce/QvCresceVendas_Interno.h"
#include "ecommerce/QvEcommerce_Comum.h"
#include "platform/net/FtpClient.h"
#include "platform/net/HttpClient.h"
#include "util/Formatos.h"
#include "util/UtilQv_JSON.h"
#include "util/UtilQv_Texto.h"

// Holds the settings of one client and sends its requests to the service's REST API. Configura
// must succeed before any request, because it sets fConfigurado, which Inicia_Requisicao checks.
// Each operation then clears the outcome, builds its body inside Protegido and calls Executa.
// Executa adds the headers from Prepara_Requisicao, sends the request and keeps the status, reason
// phrase and body in the fResposta_ fields. When the status is not the expected one, it swaps the
// text for Retorna_Mensagem_Erro. Le_Resposta_Objeto then parses that kept body, so it reads only
// the answer of the most recent Executa.
struct TQvCresceVendasDM::Requisicao {
  net::HttpRequest Http;
};

using cresce_vendas::Le_Json;
using cresce_vendas::Protegido;
using cresce_vendas::Texto_Json;
using cresce_vendas::Texto_Membro;

TQvCresceVendasDM::TQvCresceVendasDM(TQvCresceVendas_Rede Rede)
    : fRede(std::move(Rede)), fFtpClient(std::make_unique<net::FtpClient>()) {
  fItens_Table.addField("Id_Produto", db::ftString, 20);
  fItens_Table.addField("Descricao", db::ftString, 128);
  fItens_Table.addField("Categoria", db::ftString, 128);
  fItens_Table.addField("Sub_Categoria", db::ftString, 128);
  fItens_Table.addField("Id_Unidade", db::ftString, 2);
  fItens_Table.addField("Valor_Unitario", db::ftFloat);
  fItens_Table.addField("Quantidade", db::ftFloat);
  fItens_Table.addField("Valor_Pago", db::ftFloat);
  fItens_Table.addField("Houve_Desconto", db::ftBoolean);
  fItens_Table.addField("Quantidade_Desconto", db::ftFloat);
  fFormas_Pagamento_Table.addField("Tipo_Pagamento", db::ftInteger);
  fFormas_Pagamento_Table.addField("Valor_Pago", db::ftFloat);
  fFormas_Pagamento_Table.addField("NParcelas", db::ftInteger);
  fFormas_Pagamento_Table.addField("Bin_Cartao", db::ftString, 6);
  fItens_Retorno_Table.addField("Id_Produto", db::ftString, 36);
  fItens_Retorno_Table.addField("Valor_Unitario_Desconto", db::ftFloat);
  fItens_Retorno_Table.addField("Quantidade_Maxima", db::ftFloat);
  fItens_Retorno_Table.addField("Desconto_Total", db::ftFloat);
  fItens_Retorno_Table.addField("Desconto_Unitario", db::ftFloat);
  fItens_Table.open();
  fFormas_Pagamento_Table.open();
  fItens_Retorno_Table.open();
  // The after-put handler sets fUploadOk, and Upload_Imagem reads that flag after each put to
  // learn whether the upload completed.
  fFtpClient->onAfterPut = [this] { FtpClientAfterPut(); };
}

TQvCresceVendasDM::~TQvCresceVendasDM() = default;

std::string TQvCresceVendasDM::Status_Text() const {
  // The stored text is masked on every read, so a transport or service message that echoes the
  // token or the FTP password never leaves the object unmasked.
  return Oculta_Segredos(fStatus_Text, {fUser_Token, fSenha_FTP});
}

bool TQvCresceVendasDM::Configura(const std::string& aUser_Email, const std::string& aUser_Token,
                                  const std::string& aServer_FTP, std::int32_t aPorta_FTP,
                                  const std::string& aUsuario_FTP, const std::string& aSenha_FTP,
                                  const std::string& aPasta_FTP, const std::string& aUrl_Imagem,
                                  bool aSandBox, TQvCresce_Vendas_Tipo_Servico aTipo_Servico) {
  // Cleared first so that any failed check leaves the object unconfigured, even after an earlier
  // successful Configura.
  fConfigurado = false;
  fSandBox = aSandBox;
  fTipo_Servico = aTipo_Servico;
  fUser_Email = TrimBlanks(aUser_Email);
  fUser_Token = TrimBlanks(aUser_Token);
  fServer_FTP = TrimBlanks(aServer_FTP);
  fUsuario_FTP = TrimBlanks(aUsuario_FTP);
  fSenha_FTP = TrimBlanks(aSenha_FTP);
  fUrl_Imagem = TrimBlanks(aUrl_Imagem);
  fPasta_FTP = TrimBlanks(aPasta_FTP);
  fPorta_FTP = aPorta_FTP;
  fStatus_Code = -1;
  fStatus_Text.clear();
  // The base address is chosen before validation, so it changes even when a later check fails.
  fUrl_API = fSandBox ? fRede.Url_SandBox : fRede.Url_Producao;

  const auto Falha = [this](const char* Mensagem) {
    fStatus_Text = Mensagem;
    return false;
  };
  // Only the club kind needs the e-mail, because the e-commerce kind authenticates with the token
  // alone (see Prepara_Requisicao).
  if (fTipo_Servico == QvCresceVendas_Clube && fUser_Email.empty())
    return Falha("Usuário de Acesso à API REST do Cresce Vendas não configurado.");
  if (fUser_Token.empty()) return Falha("Token de Acesso à API REST do Cresce Vendas não configurado.");
  if (fTipo_Servico == QvCresceVendas_eCommerce) {
    if (fServer_FTP.empty()) return Falha("Servidor FTP não informado para a API REST do Cresce Vendas.");
    // Only 0 is refused here; every other port value is passed to the FTP client as it stands.
    if (fPorta_FTP == 0)
      return Falha("Porta do Servidor FTP não informado para a API REST do Cresce Vendas.");
    if (fUsuario_FTP.empty()) return Falha("Usuario FTP não informado para a API REST do Cresce Vendas.");
    if (fSenha_FTP.empty()) return Falha("Senha FTP não informado para a API REST do Cresce Vendas.");
    if (fUrl_Imagem.empty())
      return Falha("Endereço Url para as imagens do eCommerce Cresce Vendas não informado.");
    // A base ending in "fotos" becomes "fotos/", so Retorna_URL_Img gives "fotos/a.jpg" for the
    // file "a.jpg" without adding a separator itself.
    if (fUrl_Imagem.back() != '/') fUrl_Imagem += '/';
    // A new account takes effect at the next Conecta_FTP.
    Desconecta_FTP();
    // Starts from the client's current settings, so the fields not set here keep their values; the
    // folder is not part of them, because Nome_Remoto_Img puts it into each file name.
    net::FtpSettings Ftp = fFtpClient->settings();
    Ftp.host = fServer_FTP;
    Ftp.port = fPorta_FTP;
    Ftp.user = fUsuario_FTP;
    Ftp.password = fSenha_FTP;
    fFtpClient->setSettings(Ftp);
  }
  fConfigurado = true;
  return true;
}

void TQvCresceVendasDM::Prepara_Requisicao(Requisicao& Req) const {
  // Reset so that the headers never pile up when a request object is prepared twice.
  Req.Http = {};
  auto& Cabecalhos = Req.Http.headers;
  Cabecalhos.emplace_back("Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,");
  Cabecalhos.emplace_back("Accept-Charset", "UTF-8, *;q=0.8");
  Cabecalhos.emplace_back("User-Agent",
                          "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/41.0.2227.0 Safari/537.36");
  Cabecalhos.emplace_back("Content-Type", "application/json");
  if (fTipo_Servico == QvCresceVendas_Clube) {
    Cabecalhos.emplace_back("X-AdminUser-Email", fUser_Email);
    Cabecalhos.emplace_back("X-AdminUser-Token", fUser_Token);
  } else {
    Cabecalhos.emplace_back("Authorization", "Bearer " + fUser_Token);
  }
}

// With the body {"response":{"code":422,"errors":[{"message":"a"},{"message":"b"}]}}, the text is
// "a" and "b" joined by JoinLines. Any other code takes response.error. A body that is not an
// object, or that has no "response", falls back to the reason phrase.
std::string TQvCresceVendasDM::Retorna_Mensagem_Erro() const {
  std::string Texto;
  try {
    const nlohmann::json Resposta = Le_Json(fResposta_Corpo);
    if (Resposta.is_object() && Resposta.contains("response")) {
      const nlohmann::json& Detalhe = Resposta["response"];
      if (JSON2Int(&Resposta, "response.code", false) == 422) {
        if (Detalhe.is_object() && Detalhe.contains("errors") && Detalhe["errors"].is_array())
          for (const nlohmann::json& Erro : Detalhe["errors"])
            Texto = JoinLines(Texto, Texto_Membro(Erro, "message"));
      } else {
        Texto = Texto_Membro(Detalhe, "error");
      }
    }
  } catch (const std::exception&) {
    // an unreadable answer leaves the text as it stood
  }
  return Texto.empty() ? fResposta_Texto : Texto;
}

bool TQvCresceVendasDM::Inicia_Requisicao() {
  // Every request starts from Status_Code -1, so a transport failure later leaves -1 as the header
  // promises.
  fStatus_Code = -1;
  fStatus_Text.clear();
  if (!fConfigurado) fStatus_Text = "API REST do Cresce Vendas não configurada";
  return fConfigurado;
}

bool TQvCresceVendasDM::Le_Resposta_Objeto(nlohmann::json& Resposta) {
  // Le_Json gives a discarded value for a body that is not JSON, and that value is not an object,
  // so it ends in the "não retornou valores" text.
  Resposta = Le_Json(fResposta_Corpo);
  if (Resposta.is_object()) return true;
  fStatus_Text = "API REST do Cresce Vendas não retornou valores";
  return false;
}

// The status must equal Status_Sucesso exactly: an operation expecting 201 fails on 200. A
// transport failure returns before the fResposta_ fields, so they still hold the previous answer.
bool TQvCresceVendasDM::Executa(const char* Metodo, const char* Caminho, const std::string& Corpo,
                                long Status_Sucesso) {
  Requisicao Req;
  Prepara_Requisicao(Req);
  Req.Http.method = Metodo;
  Req.Http.url = fUrl_API + Caminho;
  Req.Http.body = Corpo;
  net::HttpResponse Resposta;
  std::string Erro;
  if (!net::httpRequest(Req.Http, {fRede.Timeout_Conexao_Ms, fRede.Timeout_Ms}, Resposta, Erro)) {
    fStatus_Text = Erro;
    return false;
  }
  fResposta_Status = Resposta.status;
  fResposta_Texto = Resposta.statusText;
  // Moved, because the local answer is not used after this point.
  fResposta_Corpo = std::move(Resposta.body);
  fStatus_Code = static_cast<std::int32_t>(fResposta_Status);
  fStatus_Text = fResposta_Texto;
  if (fResposta_Status != Status_Sucesso) {
    fStatus_Text = Retorna_Mensagem_Erro();
    return false;
  }
  return true;
}

bool TQvCresceVendasDM::Consulta_Cliente(const std::string& aCNPJ_CPF, std::string& aNome,
                                         std::int32_t& aTotal_Pontos, double& aSaldo_Total) {
  // Emptied before the configuration check, so the name is empty on every failure path.
  aNome.clear();
  if (!Inicia_Requisicao()) return false;
  return Protegido(fStatus_Text, [&] {
    // The body is written by hand; only the registration goes through Texto_Json, which escapes
    // quotes and control characters.
    const std::string Corpo = "{\r\n  \"registration\": " + Texto_Json(aCNPJ_CPF) + "\r\n}\r\n";
    if (!Executa("POST", "/admin/api/v2/users/get", Corpo, 200)) return false;
    nlohmann::json Resposta;
    if (!Le_Resposta_Objeto(Resposta)) return false;
    const nlohmann::json* Usuario = nullptr;
    // The name is read only when "response" is an object holding "user"; Texto_Membro gives an
    // empty text for a missing or null name.
    if (const auto R = Resposta.find("response"); R != Resposta.end() && R->is_object())
      if (const auto U = R->find("user"); U != R->end()) Usuario = &*U;
    const std::string Nome = Usuario ? Texto_Membro(*Usuario, "name") : "";
    const std::int32_t Pontos = JSON2Int(&Resposta, "response.user.total_points", false);
    const double Saldo = JSON2Float(&Resposta, "response.user.total_balance", false);
    // The out-parameters are assigned only after all three reads, so an exception from a read
    // leaves them untouched and Protegido turns it into false.
    aNome = Nome;
    aTotal_Pontos = Pontos;
    aSaldo_Total = Saldo;
    return true;
  });
}

bool TQvCresceVendasDM::Envio_Diario_Total_Compras(std::int32_t aQuantidade, double aValor_Total,
                                                   const core::DateTime& aData) {
  if (!Inicia_Requisicao()) return false;
  return Protegido(fStatus_Text, [&] {
    // Only the date part of aData is formatted; its time of day is not sent. The total goes
    // through FloatToSql, not Numero_Json.
    const std::string Corpo = "{\r\n  \"quantity\": " + std::to_string(aQuantidade) +
                              ",\r\n  \"total\": " + FloatToSql(aValor_Total) + ",\r\n  \"date\": \"" +
                              FormatDateTime("yyyy-mm-dd", aData) + "\"\r\n}\r\n";
    return Executa("POST", "/admin/api/v2/shops/overall", Corpo, 200);
  });
}
