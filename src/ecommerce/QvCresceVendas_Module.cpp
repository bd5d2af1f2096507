// The Cresce Vendas client: settings, request preparation, the error-text rule and the club's
// customer query and daily totals.

#include "ecommerce/QvCresceVendas_Module.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "platform/net/HttpClient.h"
#include "util/Formatos.h"
#include "util/UtilQv_JSON.h"
#include "util/UtilQv_Texto.h"
#include "util/qvJSON_Writer.h"

struct TQvCresceVendasDM::Requisicao {
  net::HttpRequest Http;
};

namespace {

// Trim as the settings are stored: every character up to the blank is cut at both ends.
std::string Sem_Brancos(const std::string& Texto) {
  std::size_t Inicio = 0;
  std::size_t Fim = Texto.size();
  while (Inicio < Fim && static_cast<unsigned char>(Texto[Inicio]) <= ' ') ++Inicio;
  while (Fim > Inicio && static_cast<unsigned char>(Texto[Fim - 1]) <= ' ') --Fim;
  return Texto.substr(Inicio, Fim - Inicio);
}

// A member as text: a string as it stands, another value as compact JSON, null or missing empty.
std::string Texto_Membro(const nlohmann::json& Objeto, const char* Nome) {
  if (!Objeto.is_object()) return "";
  const auto It = Objeto.find(Nome);
  if (It == Objeto.end() || It->is_null()) return "";
  return It->is_string() ? It->get<std::string>() : It->dump();
}

std::string Texto_Json(const std::string& Texto) {
  std::string Saida;
  AppendJsonString(Saida, Texto, JsonEscaping::Padrao);
  return Saida;
}

}  // namespace

TQvCresceVendasDM::TQvCresceVendasDM(TQvCresceVendas_Rede Rede) : fRede(std::move(Rede)) {}

bool TQvCresceVendasDM::Configura(const std::string& aUser_Email, const std::string& aUser_Token,
                                  const std::string& aServer_FTP, std::int32_t aPorta_FTP,
                                  const std::string& aUsuario_FTP, const std::string& aSenha_FTP,
                                  const std::string& aPasta_FTP, const std::string& aUrl_Imagem,
                                  bool aSandBox, TQvCresce_Vendas_Tipo_Servico aTipo_Servico) {
  fConfigurado = false;
  fSandBox = aSandBox;
  fTipo_Servico = aTipo_Servico;
  fUser_Email = Sem_Brancos(aUser_Email);
  fUser_Token = Sem_Brancos(aUser_Token);
  fServer_FTP = Sem_Brancos(aServer_FTP);
  fUsuario_FTP = Sem_Brancos(aUsuario_FTP);
  fSenha_FTP = Sem_Brancos(aSenha_FTP);
  fUrl_Imagem = Sem_Brancos(aUrl_Imagem);
  fPasta_FTP = Sem_Brancos(aPasta_FTP);
  fPorta_FTP = aPorta_FTP;
  fStatus_Code = -1;
  fStatus_Text.clear();
  fUrl_API = fSandBox ? fRede.Url_SandBox : fRede.Url_Producao;

  const auto Falha = [this](const char* Mensagem) {
    fStatus_Text = Mensagem;
    return false;
  };
  if (fTipo_Servico == QvCresceVendas_Clube && fUser_Email.empty())
    return Falha("Usuário de Acesso à API REST do Cresce Vendas não configurado.");
  if (fUser_Token.empty()) return Falha("Token de Acesso à API REST do Cresce Vendas não configurado.");
  if (fTipo_Servico == QvCresceVendas_eCommerce) {
    if (fServer_FTP.empty()) return Falha("Servidor FTP não informado para a API REST do Cresce Vendas.");
    if (fPorta_FTP == 0)
      return Falha("Porta do Servidor FTP não informado para a API REST do Cresce Vendas.");
    if (fUsuario_FTP.empty()) return Falha("Usuario FTP não informado para a API REST do Cresce Vendas.");
    if (fSenha_FTP.empty()) return Falha("Senha FTP não informado para a API REST do Cresce Vendas.");
    if (fUrl_Imagem.empty())
      return Falha("Endereço Url para as imagens do eCommerce Cresce Vendas não informado.");
    if (fUrl_Imagem.back() != '/') fUrl_Imagem += '/';
  }
  fConfigurado = true;
  return true;
}

void TQvCresceVendasDM::Prepara_Requisicao(Requisicao& Req) const {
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

std::string TQvCresceVendasDM::Retorna_Mensagem_Erro() const {
  std::string Texto;
  try {
    const nlohmann::json Resposta = nlohmann::json::parse(fResposta_Corpo, nullptr, false);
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
  fStatus_Code = -1;
  fStatus_Text.clear();
  aNome.clear();
  if (!fConfigurado) {
    fStatus_Text = "API REST do Cresce Vendas não configurada";
    return false;
  }
  try {
    const std::string Corpo = "{\r\n  \"registration\": " + Texto_Json(aCNPJ_CPF) + "\r\n}\r\n";
    if (!Executa("POST", "/admin/api/v2/users/get", Corpo, 200)) return false;
    const nlohmann::json Resposta = nlohmann::json::parse(fResposta_Corpo, nullptr, false);
    if (!Resposta.is_object()) {
      fStatus_Text = "API REST do Cresce Vendas não retornou valores";
      return false;
    }
    const nlohmann::json* Usuario = nullptr;
    if (const auto R = Resposta.find("response"); R != Resposta.end() && R->is_object())
      if (const auto U = R->find("user"); U != R->end()) Usuario = &*U;
    const std::string Nome = Usuario ? Texto_Membro(*Usuario, "name") : "";
    const std::int32_t Pontos = JSON2Int(&Resposta, "response.user.total_points", false);
    const double Saldo = JSON2Float(&Resposta, "response.user.total_balance", false);
    aNome = Nome;
    aTotal_Pontos = Pontos;
    aSaldo_Total = Saldo;
    return true;
  } catch (const std::exception& e) {
    fStatus_Text = e.what();
    return false;
  }
}

bool TQvCresceVendasDM::Envio_Diario_Total_Compras(std::int32_t aQuantidade, double aValor_Total,
                                                   const core::DateTime& aData) {
  fStatus_Code = -1;
  fStatus_Text.clear();
  if (!fConfigurado) {
    fStatus_Text = "API REST do Cresce Vendas não configurada";
    return false;
  }
  try {
    const std::string Corpo = "{\r\n  \"quantity\": " + std::to_string(aQuantidade) +
                              ",\r\n  \"total\": " + FloatToSql(aValor_Total) + ",\r\n  \"date\": \"" +
                              FormatDateTime("yyyy-mm-dd", aData) + "\"\r\n}\r\n";
    return Executa("POST", "/admin/api/v2/shops/overall", Corpo, 200);
  } catch (const std::exception& e) {
    fStatus_Text = e.what();
    return false;
  }
}
