// Replication of clients and suppliers: the company row, its addresses and its contacts.

#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Processador.h"
#include "platform/core/Text.h"
#include "platform/db/Query.h"
#include "platform/db/Variant.h"
#include "util/UtilQv.h"
#include "util/exSQL.h"

namespace {

bool Em_Branco(const db::Variant& Valor) {
  return Valor.isNull() || core::trim(Valor.toString(), core::Blanks::Whitespace).empty();
}

// The value as GetFieldInt reads a field: 0 for null or anything that is no whole number.
std::int32_t Inteiro_Do_Campo(const db::Variant& Valor) {
  try {
    return Valor.isNull() ? 0 : Valor.toInt32();
  } catch (const std::exception&) {
    return 0;
  }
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
    const bool Existe = !Query_Remoto->isEmpty();
    TLinha_Destino Empresa(Tabela_Destino("emp_Empresas"), Existe ? Query_Remoto.get() : nullptr);
    if (Existe)
      // The target's own key stays: its other rows refer to it.
      Empresa.Copia(*Query_Local, {"Id_Empresa"});
    else
      Empresa.Copia(*Query_Local);
    Empresa.Define("Update_Em", db::Variant(Data_Atual));
    Empresa.Grava(Query_Remoto->connection());

    Enderecos_Ok = Sincroniza_Enderecos(Empresa);
    Contatos_Ok = Sincroniza_Contatos(Empresa);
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

bool TProcessador_Destino::Sincroniza_Enderecos(const TLinha_Destino& Empresa) {
  return Sincroniza_Filhos_Empresa(Empresa, "emp_Enderecos", "Id_Endereco", "Endereço", true);
}

bool TProcessador_Destino::Sincroniza_Contatos(const TLinha_Destino& Empresa) {
  return Sincroniza_Filhos_Empresa(Empresa, "emp_Contatos", "Id_Contato", "Contato", false);
}

// The rows of Tabela of the local company current in Query_Local, each matched in the target by
// its UID and attached to the target company just written (Empresa). A row that cannot be written
// is logged, and the others still go; errors while looking a row up reach the caller.
bool TProcessador_Destino::Sincroniza_Filhos_Empresa(const TLinha_Destino& Empresa, const std::string& Tabela,
                                                     const std::string& Campo_Id, const std::string& Nome,
                                                     bool Grava_Update_Em) {
  Abre_Query(*Aux_Local_Query,
             "SELECT * FROM " + Tabela + " WHERE Id_Empresa = :Id_Empresa ORDER BY " + Campo_Id,
             {{"Id_Empresa", Query_Local->fieldByName("Id_Empresa").value()}});
  bool Resultado = true;
  const std::int32_t Id_Empresa_Destino = Inteiro_Do_Campo(Empresa.Valor("Id_Empresa"));
  for (Aux_Local_Query->first(); !Aux_Local_Query->eof(); Aux_Local_Query->next()) {
    Abre_Query(*Aux_Remoto_Query, "SELECT * FROM " + Tabela + " WHERE UID = :UID",
               {{"UID", Aux_Local_Query->fieldByName("UID").value()}});
    const bool Existe = !Aux_Remoto_Query->isEmpty();
    TLinha_Destino Linha(Tabela_Destino(Tabela), Existe ? Aux_Remoto_Query.get() : nullptr);
    try {
      if (Existe)
        Linha.Copia(*Aux_Local_Query, {Campo_Id});
      else
        Linha.Copia(*Aux_Local_Query);
      Linha.Define("Id_Empresa", db::Variant(Id_Empresa_Destino));
      if (Grava_Update_Em) Linha.Define("Update_Em", db::Variant(Data_Atual));
      Linha.Grava(Aux_Remoto_Query->connection());
    } catch (const std::exception& Erro) {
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
