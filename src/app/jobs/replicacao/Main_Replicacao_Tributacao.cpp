// The family of taxation: the rows of one NCM and range, with their ICMS agreements.

#include "app/jobs/replicacao/Main_Replicacao_Familias.h"
#include "platform/db/Query.h"
#include "util/exSQL.h"

namespace {

const char* const kAutor = "Tessovarin";

class TFamilia_Tributacao : public TFamilia_Copia {
 public:
  explicit TFamilia_Tributacao(TAmbiente_Copia Ambiente) : fAmbiente(Ambiente) {}
  bool Compartilhada(const db::DataSet& Banco) const override {
    return GetFieldBool(Banco.fieldByName("Compartilhar_Tributacao"));
  }
  TDesfecho_Item Sincroniza(const TContexto_Item& Item) override { return Sincroniza_Tributacao(Item); }

 private:
  TDesfecho_Item Sincroniza_Tributacao(const TContexto_Item& Item);
  // Agreements of the local taxation row (Local's current row) into the target row just written
  // (Tributacao). A failed agreement fails the item: its message in aMsg, its error in Falhas.
  bool Sincroniza_Convenios_ICMS(const db::DataSet& Local, const TLinha_Destino& Tributacao,
                                 const core::DateTime& Data, std::string& aMsg, TFalhas_Rotina& Falhas);

  TAmbiente_Copia fAmbiente;
};

TDesfecho_Item TFamilia_Tributacao::Sincroniza_Tributacao(const TContexto_Item& Item) {
  TFalhas_Rotina Falhas;
  bool Resultado = true;
  std::string aMsg;
  const std::string& Id = Item.Item.Id_Registro;
  fAmbiente.Relato.Display("Sincronizando Tributação: " + Id + " ...");
  const auto Id_Tributacao = Numero_Inteiro(Id);
  if (!Id_Tributacao) {
    Falhas.Abandona();  // no later pass can do better
    return Falhas.Desfecho(false, "Erro sincronizando Tributação: " + Id + " - Id_Registro \"" + Id +
                                      "\" não é um número inteiro.");
  }
  try {
    const auto Local = Nova_Query_Replicacao(fAmbiente.Base_Local.Db_Local());
    Abre_Query(*Local, "SELECT NCM, Faixa FROM fis_Tributacoes WHERE Id_Tributacao = :Id_Tributacao",
               {{"Id_Tributacao", db::Variant(*Id_Tributacao)}});
    if (Local->isEmpty())
      return Falhas.Desfecho(false, "Tributação: " + Id + " não encontrado na base local.");
    const db::Variant NCM = Local->fieldByName("NCM").value();
    const db::Variant Faixa = Local->fieldByName("Faixa").value();
    // The rows of one NCM and range travel together, one per registration kind; a null key part
    // matches only null, so no row of another key is ever taken for it.
    Abre_Query(*Local, "SELECT * FROM fis_Tributacoes WHERE NCM <=> :NCM AND Faixa <=> :Faixa",
               {{"NCM", NCM}, {"Faixa", Faixa}});
    const auto Remoto = Nova_Query_Replicacao(fAmbiente.Destino.Conexao());
    for (Local->first(); !Local->eof(); Local->next()) {
      Abre_Query(*Remoto,
                 "SELECT * FROM fis_Tributacoes WHERE NCM <=> :NCM AND Faixa <=> :Faixa"
                 " AND Id_Tipo_Inscricao <=> :Id_Tipo_Inscricao",
                 {{"NCM", Local->fieldByName("NCM").value()},
                  {"Faixa", Local->fieldByName("Faixa").value()},
                  {"Id_Tipo_Inscricao", Local->fieldByName("Id_Tipo_Inscricao").value()}});
      const bool Existe = !Remoto->isEmpty();
      TLinha_Destino Tributacao(fAmbiente.Destino.Tabela("fis_Tributacoes"), Existe ? Remoto.get() : nullptr);
      // The target keeps (or assigns) its own Id_Tributacao.
      Tributacao.Copia(*Local, {"Id_Tributacao"});
      Tributacao.Define(Existe ? "Alterado_Por" : "Incluido_Por", db::Variant(std::string(kAutor)));
      Tributacao.Define(Existe ? "Alterado_Em" : "Incluido_Em", db::Variant(Item.Data));
      Tributacao.Define("Update_Em", db::Variant(Item.Data));
      try {
        Tributacao.Grava(fAmbiente.Destino.Conexao());
        if (!Sincroniza_Convenios_ICMS(*Local, Tributacao, Item.Data, aMsg, Falhas)) Resultado = false;
      } catch (const std::exception& Erro) {
        aMsg = "Erro sincronizando Tributação: " + Local->fieldByName("NCM").asString() + " - " + Erro.what();
        fAmbiente.Destino.Registra_Falha(Falhas, Erro);
        Resultado = false;
      }
    }
    return Falhas.Desfecho(Resultado, aMsg);
  } catch (const std::exception& Erro) {
    // Looking a row up failed: the item is held and the whole NCM and range written again later.
    return Falhas.Desfecho(false, "Erro sincronizando Tributação: " + Id + " - " + Erro.what());
  }
}

// A local agreement answers to the target's unblocked agreement of the same state (UF) under that
// row, so that several agreements never collapse into one target row. Errors outside the writing
// of an agreement reach the caller.
bool TFamilia_Tributacao::Sincroniza_Convenios_ICMS(const db::DataSet& Local,
                                                    const TLinha_Destino& Tributacao,
                                                    const core::DateTime& Data, std::string& aMsg,
                                                    TFalhas_Rotina& Falhas) {
  if (!GetFieldBool(Local.fieldByName("Possui_Convenio_ICMS"))) return true;
  const auto Convenios = Nova_Query_Replicacao(fAmbiente.Base_Local.Db_Local());
  Abre_Query(*Convenios,
             "SELECT * FROM fis_Convenios_ICMS WHERE Id_Tributacao = :Id_Tributacao"
             " AND COALESCE(Bloqueado, 0) = 0 ORDER BY Id_Convenio_ICMS",
             {{"Id_Tributacao", Local.fieldByName("Id_Tributacao").value()}});
  const auto Remoto = Nova_Query_Replicacao(fAmbiente.Destino.Conexao());
  const db::Variant Id_Tributacao_Destino = Tributacao.Valor("Id_Tributacao");
  const db::Variant Tipo_Inscricao_Destino = Tributacao.Valor("Id_Tipo_Inscricao");
  bool Resultado = true;
  for (Convenios->first(); !Convenios->eof(); Convenios->next()) {
    Abre_Query(*Remoto,
               "SELECT * FROM fis_Convenios_ICMS WHERE Id_Tributacao = :Id_Tributacao"
               " AND COALESCE(Bloqueado, 0) = 0 AND UF <=> :UF ORDER BY Id_Convenio_ICMS LIMIT 1",
               {{"Id_Tributacao", Id_Tributacao_Destino}, {"UF", Convenios->fieldByName("UF").value()}});
    const bool Existe = !Remoto->isEmpty();
    TLinha_Destino Convenio(fAmbiente.Destino.Tabela("fis_Convenios_ICMS"), Existe ? Remoto.get() : nullptr);
    Convenio.Copia(*Convenios, {"Id_Tributacao", "Id_Convenio_ICMS"});
    Convenio.Define("Id_Tributacao", Id_Tributacao_Destino);
    Convenio.Define("Id_Tipo_Inscricao", Tipo_Inscricao_Destino);
    Convenio.Define(Existe ? "Alterado_Por" : "Incluido_Por", db::Variant(std::string(kAutor)));
    Convenio.Define(Existe ? "Alterado_Em" : "Incluido_Em", db::Variant(Data));
    try {
      Convenio.Grava(fAmbiente.Destino.Conexao());
    } catch (const std::exception& Erro) {
      aMsg = "Erro sincronizando Convênio ICMS da Tributação: " + Local.fieldByName("NCM").asString() +
             " - " + Erro.what();
      // An agreement left unwritten is not a replicated item.
      fAmbiente.Destino.Registra_Falha(Falhas, Erro);
      Resultado = false;
    }
  }
  return Resultado;
}

}  // namespace

std::unique_ptr<TFamilia_Copia> Familia_Tributacao(TAmbiente_Copia Ambiente) {
  return std::make_unique<TFamilia_Tributacao>(Ambiente);
}
