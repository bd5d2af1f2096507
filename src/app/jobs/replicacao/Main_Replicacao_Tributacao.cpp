// Replication of the taxation rows of one NCM and range, with their ICMS agreements.

#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Processador.h"
#include "platform/db/Query.h"
#include "util/UtilQv.h"
#include "util/exSQL.h"

namespace {

const char* const kAutor = "Tessovarin";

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
      TLinha_Destino Tributacao(Tabela_Destino("fis_Tributacoes"), Existe ? Query_Remoto.get() : nullptr);
      // The target keeps (or assigns) its own Id_Tributacao.
      Tributacao.Copia(*Query_Local, {"Id_Tributacao"});
      Tributacao.Define(Existe ? "Alterado_Por" : "Incluido_Por", db::Variant(std::string(kAutor)));
      Tributacao.Define(Existe ? "Alterado_Em" : "Incluido_Em", db::Variant(Data_Atual));
      Tributacao.Define("Update_Em", db::Variant(Data_Atual));
      try {
        Tributacao.Grava(Query_Remoto->connection());
        Sincroniza_Convenios_ICMS(Tributacao, aMsg, Resultado);
      } catch (const std::exception& Erro) {
        aMsg = "Erro sincronizando Tributação: " + Query_Local->fieldByName("NCM").asString() + " - " +
               Erro.what();
        Registra_Excecao(Erro);
        Resultado = false;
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

// Agreements of the local taxation row current in Query_Local, into the target row just written
// (Tributacao). A local agreement answers to the target's unblocked agreement of the same state
// (UF) under that row, so that several agreements never collapse into one target row. An agreement
// that cannot be written fails the item; errors outside its writing reach the caller.
void TProcessador_Destino::Sincroniza_Convenios_ICMS(const TLinha_Destino& Tributacao, std::string& aMsg,
                                                     bool& Resultado) {
  if (!GetFieldBool(Query_Local->fieldByName("Possui_Convenio_ICMS"))) return;
  Abre_Query(*Aux_Local_Query,
             "SELECT * FROM fis_Convenios_ICMS WHERE Id_Tributacao = :Id_Tributacao"
             " AND COALESCE(Bloqueado, 0) = 0 ORDER BY Id_Convenio_ICMS",
             {{"Id_Tributacao", Query_Local->fieldByName("Id_Tributacao").value()}});
  const db::Variant Id_Tributacao_Destino = Tributacao.Valor("Id_Tributacao");
  const db::Variant Tipo_Inscricao_Destino = Tributacao.Valor("Id_Tipo_Inscricao");
  for (Aux_Local_Query->first(); !Aux_Local_Query->eof(); Aux_Local_Query->next()) {
    Abre_Query(
        *Aux_Remoto_Query,
        "SELECT * FROM fis_Convenios_ICMS WHERE Id_Tributacao = :Id_Tributacao"
        " AND COALESCE(Bloqueado, 0) = 0 AND UF <=> :UF ORDER BY Id_Convenio_ICMS LIMIT 1",
        {{"Id_Tributacao", Id_Tributacao_Destino}, {"UF", Aux_Local_Query->fieldByName("UF").value()}});
    const bool Existe = !Aux_Remoto_Query->isEmpty();
    TLinha_Destino Convenio(Tabela_Destino("fis_Convenios_ICMS"), Existe ? Aux_Remoto_Query.get() : nullptr);
    Convenio.Copia(*Aux_Local_Query, {"Id_Tributacao", "Id_Convenio_ICMS"});
    Convenio.Define("Id_Tributacao", Id_Tributacao_Destino);
    Convenio.Define("Id_Tipo_Inscricao", Tipo_Inscricao_Destino);
    Convenio.Define(Existe ? "Alterado_Por" : "Incluido_Por", db::Variant(std::string(kAutor)));
    Convenio.Define(Existe ? "Alterado_Em" : "Incluido_Em", db::Variant(Data_Atual));
    try {
      Convenio.Grava(Aux_Remoto_Query->connection());
    } catch (const std::exception& Erro) {
      aMsg = "Erro sincronizando Convênio ICMS da Tributação: " + Query_Local->fieldByName("NCM").asString() +
             " - " + Erro.what();
      // An agreement left unwritten is not a replicated item.
      Registra_Excecao(Erro);
      Resultado = false;
    }
  }
  Aux_Local_Query->close();
  Aux_Remoto_Query->close();
}
