// Replication of the taxation rows of one NCM and range, with their ICMS agreements.

#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Processador.h"
#include "platform/db/Query.h"
#include "util/UtilQv.h"
#include "util/exSQL.h"

namespace {

const char* const kAutor = "Tessovarin";

void Cancela_Edicao(db::DataSet& Dados) {
  if (Dados.state() == db::dsEdit || Dados.state() == db::dsInsert) Dados.cancel();
}

}  // namespace

bool TProcessador_Destino::Sincroniza_Tributacao(std::string& aMsg) {
  Houve_Excecao = false;
  bool Resultado = true;
  const std::string Id = Id_Registro();
  Relato.Display("Sincronizando Tributação: " + Id + " ...");
  const auto Id_Tributacao = Numero_Inteiro(Id);
  if (!Id_Tributacao) {
    aMsg = "Erro sincronizando Tributação: " + Id + " - Id_Registro \"" + Id + "\" não é um número inteiro.";
    Houve_Excecao = true;  // no later pass can do better
    return false;
  }
  try {
    Abre_Query(*Query_Local, "SELECT NCM, Faixa FROM fis_Tributacoes WHERE Id_Tributacao = :Id_Tributacao",
               {{"Id_Tributacao", db::Variant(*Id_Tributacao)}});
    if (Query_Local->isEmpty()) {
      aMsg = "Tributação: " + Id + " não encontrado na base local.";
      Query_Local->close();
      return false;
    }
    const db::Variant NCM = Query_Local->fieldByName("NCM").value();
    const db::Variant Faixa = Query_Local->fieldByName("Faixa").value();
    // The rows of one NCM and range travel together, one per registration kind; a null key part
    // matches only null, so no row of another key is ever taken for it.
    Abre_Query(*Query_Local, "SELECT * FROM fis_Tributacoes WHERE NCM <=> :NCM AND Faixa <=> :Faixa",
               {{"NCM", NCM}, {"Faixa", Faixa}});
    for (Query_Local->first(); !Query_Local->eof(); Query_Local->next()) {
      Abre_Query(*Query_Remoto,
                 "SELECT * FROM fis_Tributacoes WHERE NCM <=> :NCM AND Faixa <=> :Faixa"
                 " AND Id_Tipo_Inscricao <=> :Id_Tipo_Inscricao",
                 {{"NCM", Query_Local->fieldByName("NCM").value()},
                  {"Faixa", Query_Local->fieldByName("Faixa").value()},
                  {"Id_Tipo_Inscricao", Query_Local->fieldByName("Id_Tipo_Inscricao").value()}});
      const bool Existe = !Query_Remoto->isEmpty();
      if (Existe)
        Query_Remoto->edit();
      else
        Query_Remoto->append();
      // The target keeps (or assigns) its own Id_Tributacao.
      CopyMatchingFieldsExcept(*Query_Local, *Query_Remoto, {"Id_Tributacao"});
      Query_Remoto->fieldByName(Existe ? "Alterado_Por" : "Incluido_Por").setAsString(kAutor);
      Query_Remoto->fieldByName(Existe ? "Alterado_Em" : "Incluido_Em").setAsDateTime(Data_Atual);
      Query_Remoto->fieldByName("Update_Em").setAsDateTime(Data_Atual);
      try {
        Query_Remoto->post();
        Sincroniza_Convenios_ICMS(aMsg, Resultado);
      } catch (const std::exception& Erro) {
        aMsg = "Erro sincronizando Tributação: " + Query_Local->fieldByName("NCM").asString() + " - " +
               Erro.what();
        Registra_Excecao(Erro);
        Resultado = false;
        Cancela_Edicao(*Query_Remoto);
        Cancela_Edicao(*Aux_Remoto_Query);
      }
    }
    Fecha_Queries_Rotina();
    return Resultado;
  } catch (const std::exception& Erro) {
    // Looking a row up failed: the item is held and the whole NCM and range written again later.
    aMsg = "Erro sincronizando Tributação: " + Id + " - " + Erro.what();
    Fecha_Queries_Rotina();
    return false;
  }
}

// Agreements of the local taxation row current in Query_Local, into the target row just posted in
// Query_Remoto. A local agreement answers to the target's unblocked agreement of the same state
// (UF) under that row, so that several agreements never collapse into one target row. An agreement
// that cannot be written fails the item; errors outside the post reach the caller.
void TProcessador_Destino::Sincroniza_Convenios_ICMS(std::string& aMsg, bool& Resultado) {
  if (!GetFieldBool(Query_Local->fieldByName("Possui_Convenio_ICMS"))) return;
  Abre_Query(*Aux_Local_Query,
             "SELECT * FROM fis_Convenios_ICMS WHERE Id_Tributacao = :Id_Tributacao"
             " AND COALESCE(Bloqueado, 0) = 0 ORDER BY Id_Convenio_ICMS",
             {{"Id_Tributacao", Query_Local->fieldByName("Id_Tributacao").value()}});
  const db::Variant Id_Tributacao_Destino = Query_Remoto->fieldByName("Id_Tributacao").value();
  const db::Variant Tipo_Inscricao_Destino = Query_Remoto->fieldByName("Id_Tipo_Inscricao").value();
  for (Aux_Local_Query->first(); !Aux_Local_Query->eof(); Aux_Local_Query->next()) {
    Abre_Query(
        *Aux_Remoto_Query,
        "SELECT * FROM fis_Convenios_ICMS WHERE Id_Tributacao = :Id_Tributacao"
        " AND COALESCE(Bloqueado, 0) = 0 AND UF <=> :UF ORDER BY Id_Convenio_ICMS LIMIT 1",
        {{"Id_Tributacao", Id_Tributacao_Destino}, {"UF", Aux_Local_Query->fieldByName("UF").value()}});
    const bool Existe = !Aux_Remoto_Query->isEmpty();
    if (Existe)
      Aux_Remoto_Query->edit();
    else
      Aux_Remoto_Query->append();
    CopyMatchingFieldsExcept(*Aux_Local_Query, *Aux_Remoto_Query, {"Id_Tributacao", "Id_Convenio_ICMS"});
    Aux_Remoto_Query->fieldByName("Id_Tributacao").setValue(Id_Tributacao_Destino);
    Aux_Remoto_Query->fieldByName("Id_Tipo_Inscricao").setValue(Tipo_Inscricao_Destino);
    Aux_Remoto_Query->fieldByName(Existe ? "Alterado_Por" : "Incluido_Por").setAsString(kAutor);
    Aux_Remoto_Query->fieldByName(Existe ? "Alterado_Em" : "Incluido_Em").setAsDateTime(Data_Atual);
    try {
      Aux_Remoto_Query->post();
    } catch (const std::exception& Erro) {
      aMsg = "Erro sincronizando Convênio ICMS da Tributação: " + Query_Local->fieldByName("NCM").asString() +
             " - " + Erro.what();
      Aux_Remoto_Query->cancel();
      // An agreement left unwritten is not a replicated item.
      Registra_Excecao(Erro);
      Resultado = false;
    }
  }
  Aux_Local_Query->close();
  Aux_Remoto_Query->close();
}
