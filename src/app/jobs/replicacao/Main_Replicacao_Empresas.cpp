// Replication of clients and suppliers: the company row, its addresses and its contacts.

#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Processador.h"
#include "platform/core/Text.h"
#include "platform/db/Query.h"
#include "util/UtilQv.h"
#include "util/exSQL.h"

namespace {

bool Em_Branco(const db::Variant& Valor) {
  return Valor.isNull() || core::trim(Valor.toString(), core::Blanks::Whitespace).empty();
}

}  // namespace

bool TProcessador_Destino::Sincroniza_Empresa(const std::string& Tipo, std::string& aMsg) {
  Houve_Excecao = false;
  const std::string Id = Id_Registro();
  Relato.Display((Tipo == "CL" ? "Sincronizando Cliente ID: " : "Sincronizando Fornecedor ID: ") + Id +
                 " ...");
  bool Enderecos_Ok = true;
  bool Contatos_Ok = true;
  try {
    const std::int64_t Id_Empresa = Exige_Inteiro(Id, "Id_Registro");
    Abre_Query(*Query_Local, "SELECT * FROM emp_Empresas WHERE Id_Empresa = :Id_Empresa",
               {{"Id_Empresa", db::Variant(Id_Empresa)}});
    if (Query_Local->isEmpty()) {
      aMsg = "Empresa: " + Id + " não encontrado na base local.";
      Query_Local->close();
      return false;
    }
    const db::Variant Documento = Query_Local->fieldByName("CNPJ_CPF").value();
    if (Em_Branco(Documento))
      // Companies without a document share no key: only the same company id without a document
      // is the same company, never any other company that lacks one.
      Abre_Query(*Query_Remoto,
                 "SELECT * FROM emp_Empresas WHERE Id_Empresa = :Id_Empresa"
                 " AND COALESCE(TRIM(CNPJ_CPF), '') = ''",
                 {{"Id_Empresa", db::Variant(Id_Empresa)}});
    else
      Abre_Query(*Query_Remoto, "SELECT * FROM emp_Empresas WHERE CNPJ_CPF = :CNPJ_CPF",
                 {{"CNPJ_CPF", Documento}});
    if (!Query_Remoto->isEmpty()) {
      Query_Remoto->edit();
      // The target's own key stays: its other rows refer to it.
      CopyMatchingFieldsExcept(*Query_Local, *Query_Remoto, {"Id_Empresa"});
    } else {
      Query_Remoto->append();
      CopyMatchingFields(*Query_Local, *Query_Remoto);
    }
    Query_Remoto->fieldByName("Update_Em").setAsDateTime(Data_Atual);
    Query_Remoto->post();

    Enderecos_Ok = Sincroniza_Enderecos();
    Contatos_Ok = Sincroniza_Contatos();
    Query_Local->close();
    Query_Remoto->close();
  } catch (const std::exception& Erro) {
    aMsg = "Erro sincronizando Empresa ID: " + Id + " - " + Erro.what();
    Registra_Excecao(Erro);
    Fecha_Queries_Rotina();
    return false;
  }
  // A failed address or contact was logged by its step; the item is held and written again.
  return Enderecos_Ok && Contatos_Ok;
}

bool TProcessador_Destino::Sincroniza_Enderecos() {
  return Sincroniza_Filhos_Empresa("emp_Enderecos", "Id_Endereco", "Endereço", true);
}

bool TProcessador_Destino::Sincroniza_Contatos() {
  return Sincroniza_Filhos_Empresa("emp_Contatos", "Id_Contato", "Contato", false);
}

// The rows of Tabela of the local company current in Query_Local, each matched in the target by
// its UID and attached to the target company current in Query_Remoto. A row that cannot be written
// is cancelled and logged, and the others still go; errors while looking a row up reach the caller.
bool TProcessador_Destino::Sincroniza_Filhos_Empresa(const std::string& Tabela, const std::string& Campo_Id,
                                            const std::string& Nome, bool Grava_Update_Em) {
  Abre_Query(*Aux_Local_Query,
             "SELECT * FROM " + Tabela + " WHERE Id_Empresa = :Id_Empresa ORDER BY " + Campo_Id,
             {{"Id_Empresa", Query_Local->fieldByName("Id_Empresa").value()}});
  bool Resultado = true;
  const std::int32_t Id_Empresa_Destino = GetFieldInt(Query_Remoto->fieldByName("Id_Empresa"));
  for (Aux_Local_Query->first(); !Aux_Local_Query->eof(); Aux_Local_Query->next()) {
    Abre_Query(*Aux_Remoto_Query, "SELECT * FROM " + Tabela + " WHERE UID = :UID",
               {{"UID", Aux_Local_Query->fieldByName("UID").value()}});
    const bool Existe = !Aux_Remoto_Query->isEmpty();
    if (Existe)
      Aux_Remoto_Query->edit();
    else
      Aux_Remoto_Query->append();
    try {
      if (Existe)
        CopyMatchingFieldsExcept(*Aux_Local_Query, *Aux_Remoto_Query, {Campo_Id});
      else
        CopyMatchingFields(*Aux_Local_Query, *Aux_Remoto_Query);
      SetFieldInt(Aux_Remoto_Query->fieldByName("Id_Empresa"), Id_Empresa_Destino);
      if (Grava_Update_Em) Aux_Remoto_Query->fieldByName("Update_Em").setAsDateTime(Data_Atual);
      Aux_Remoto_Query->post();
    } catch (const std::exception& Erro) {
      Aux_Remoto_Query->cancel();
      UtilLastError = "Erro sincronizando " + Nome +
                      " ID: " + Aux_Local_Query->fieldByName(Campo_Id).asString() + " - " + Erro.what();
      Relato.Display(UtilLastError, core::LogPriority::warning);
      Resultado = false;
    }
  }
  Aux_Local_Query->close();
  Aux_Remoto_Query->close();
  return Resultado;
}
