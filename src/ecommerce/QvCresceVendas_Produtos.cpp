// The Cresce Vendas client: the e-commerce product batches, the image addresses and the upload of
// the product images by FTP.

#include <chrono>
#include <thread>

#include "ecommerce/QvCresceVendas_Interno.h"
#include "ecommerce/QvCresceVendas_Module.h"
#include "ecommerce/QvEcommerce_Comum.h"
#include "platform/net/FtpClient.h"
#include "util/exSQL.h"

using cresce_vendas::Escritor_Json;
using cresce_vendas::Protegido;
using cresce_vendas::Texto_Json;
using cresce_vendas::Volta_Ao_Primeiro;

namespace {

// Sends the e-commerce product batches: a PATCH for price and stock, and a POST for a new product
// that must answer 201. It also builds image addresses and file names from the caller's image rows
// and uploads those rows by FTP. The image rows come from fImagens_Table, which Aberta treats as
// absent when it is null or inactive. Monta_Lista_Imagens puts the cursor back on the first row,
// while Retorna_Imagens leaves it at the end. Uploading needs Conecta_FTP first; each put reports
// success only through the after-put callback that sets fUploadOk.
constexpr int kEspera_Upload_Ms = 10000;

// The image rows, or nullptr when there is no open table to read.
db::DataSet* Aberta(db::DataSet* Tabela) { return Tabela && Tabela->active() ? Tabela : nullptr; }

}  // namespace

bool TQvCresceVendasDM::Atualiza_Produto_eCommerce(const std::string& aCodigo, double aPreco, double aSaldo) {
  return Protegido(fStatus_Text, [&] {
    if (!Inicia_Requisicao()) return false;
    Escritor_Json Json;
    Json.Abre_Objeto().Nome("data").Abre_Array().Abre_Objeto();
    // Numero throws for NaN or an infinity; Protegido turns that into false with its message, and
    // no request is sent.
    Json.Nome("external_code").Texto(aCodigo).Nome("price").Numero(aPreco).Nome("stock").Numero(aSaldo);
    Json.Fecha_Objeto().Fecha_Array().Fecha_Objeto();
    return Executa("PATCH", "/ecommerce/api/v1/batch/products", Json.Resultado(), 200);
  });
}

// Without an open table the member is still written, as an empty array.
void TQvCresceVendasDM::Monta_Lista_Imagens(Escritor_Json& Json) {
  Json.Abre_Array();
  if (db::DataSet* Tabela = Aberta(fImagens_Table)) {
    Volta_Ao_Primeiro Volta(*Tabela);
    for (Tabela->first(); !Tabela->eof(); Tabela->next())
      Json.Abre_Objeto().Nome("src").Texto(Retorna_URL_Img()).Fecha_Objeto();
  }
  Json.Fecha_Array();
}

bool TQvCresceVendasDM::Publica_Produto_eCommerce(const std::string& aCodigo, const std::string& aSKU,
                                                  const std::string& aNome, const std::string& aDescricao,
                                                  bool aEh_EAN, bool aPesavel) {
  return Protegido(fStatus_Text, [&] {
    if (!Inicia_Requisicao()) return false;
    Escritor_Json Json;
    Json.Abre_Objeto().Nome("data").Abre_Array().Abre_Objeto();
    Json.Nome("name").Texto(aNome).Nome("description").Texto(aDescricao);
    Json.Nome("external_code").Texto(aCodigo).Nome("code").Texto(aSKU);
    Json.Nome("code_ean").Logico(aEh_EAN).Nome("weighable").Logico(aPesavel).Nome("images");
    Monta_Lista_Imagens(Json);
    Json.Fecha_Objeto().Fecha_Array().Fecha_Objeto();
    return Executa("POST", "/ecommerce/api/v1/batch/products", Json.Resultado(), 201);
  });
}

// "foto azul.jpg" becomes "foto_azul.jpg"; only spaces are replaced, so slashes and ".." survive
// for Nome_Imagem_Valido to judge.
std::string TQvCresceVendasDM::Retorna_Nome_Arq_Img() const {
  const db::DataSet* Tabela = Aberta(fImagens_Table);
  const db::Field* Descricao = Tabela ? Tabela->findField("Descricao") : nullptr;
  if (Descricao == nullptr) return "";
  std::string Nome = Descricao->asString();
  for (char& c : Nome)
    if (c == ' ') c = '_';
  return Nome;
}

std::string TQvCresceVendasDM::Retorna_URL_Img() const { return fUrl_Imagem + Retorna_Nome_Arq_Img(); }

std::string TQvCresceVendasDM::Retorna_Imagem() {
  // Without an open table the address is the configured image address alone.
  if (db::DataSet* Tabela = Aberta(fImagens_Table)) Tabela->first();
  return "{ " + Texto_Json("src") + ": " + Texto_Json(Retorna_URL_Img()) + " }";
}

std::string TQvCresceVendasDM::Retorna_Imagens() {
  std::string Saida = "[";
  if (db::DataSet* Tabela = Aberta(fImagens_Table)) {
    for (Tabela->first(); !Tabela->eof(); Tabela->next()) {
      // Saida holds only "[" until the first element, so the separator goes before every later
      // element.
      if (Saida.size() > 1) Saida += ", ";
      Saida += "{" + Texto_Json("src") + ": " + Texto_Json(Retorna_URL_Img()) + "}";
    }
  }
  return Saida + "]";
}

bool TQvCresceVendasDM::Conecta_FTP() {
  fStatus_Code = -1;
  fStatus_Text.clear();
  if (!fConfigurado) {
    fStatus_Text = "API REST não configurada";
    return false;
  }
  // The client's own exception text is replaced by a fixed message.
  try {
    fFtpClient->connect();
  } catch (const std::exception&) {
    fStatus_Text = "Erro conectando ao FTP server";
    return false;
  }
  if (!fFtpClient->connected()) {
    fStatus_Text = "Não foi possível conectar ao FTP";
    return false;
  }
  return true;
}

void TQvCresceVendasDM::Desconecta_FTP() {
  if (fFtpClient->connected()) fFtpClient->disconnect();
}

std::string TQvCresceVendasDM::Nome_Remoto_Img(const std::string& aNome) const {
  // The FTP client stores under the name as given, so a relative path lands in that folder.
  if (fPasta_FTP.empty()) return aNome;
  std::string Pasta = fPasta_FTP;
  while (!Pasta.empty() && (Pasta.back() == '/' || Pasta.back() == '\\')) Pasta.pop_back();
  return Pasta + "/" + aNome;
}

bool TQvCresceVendasDM::Upload_Imagem(const std::string& aRemoto) {
  // Expects an open table positioned on the row to upload, as Upload_Imagens provides.
  db::DataSet& Tabela = *fImagens_Table;
  const std::string Imagem = Tabela.fieldByName("Imagem").value().toBytes();
  // Cleared before the tries, so a try counts only when the after-put callback actually fired; the
  // blob is read once for all tries.
  fUploadOk = false;
  const auto Envia = [&] {
    fFtpClient->put(Imagem, aRemoto);
    return fUploadOk;
  };
  const auto Pausa = [this] {
    if (fRede.Espera)
      fRede.Espera(kEspera_Upload_Ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kEspera_Upload_Ms));
  };
  if (!Publica_Imagem_Com_Tentativas(Envia, Pausa, fStatus_Text)) return false;
  // The row is marked only after a successful upload.
  Tabela.edit();
  SetFieldBool(Tabela.fieldByName("Publicado"), true);
  Tabela.post();
  return true;
}

bool TQvCresceVendasDM::Upload_Imagens() {
  fStatus_Code = -1;
  fStatus_Text.clear();
  return Protegido(fStatus_Text, [this] {
    db::DataSet* Tabela = Aberta(fImagens_Table);
    if (Tabela == nullptr || Tabela->isEmpty()) {
      fStatus_Text = "Nenhuma imagem encontrada para publicar";
      return true;
    }
    bool Faltando = false;
    std::string Recusados;
    for (Tabela->first(); !Tabela->eof(); Tabela->next()) {
      const std::string Nome = Retorna_Nome_Arq_Img();
      // The name comes from the caller's data: it must not lead out of the configured folder.
      if (!Nome_Imagem_Valido(Nome)) {
        Faltando = true;
        Recusados += "\r\nNome de imagem inválido para o FTP: \"" + Nome + "\"";
        continue;
      }
      // The inner guard keeps one row's exception from ending the walk; its message is later
      // replaced by "Faltando imagens".
      if (Protegido(fStatus_Text, [&] { return Upload_Imagem(Nome_Remoto_Img(Nome)); })) continue;
      Faltando = true;
      // Marking the row may have failed after the upload.
      if (Tabela->state() != db::dsBrowse) Tabela->cancel();
    }
    if (Faltando) fStatus_Text = "Faltando imagens" + Recusados;
    return !Faltando;
  });
}
