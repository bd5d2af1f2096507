// The family of clients and suppliers: the company row, its addresses and its contacts.

#include "app/jobs/replicacao/Main_Replicacao_Familias.h"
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

class TFamilia_Empresas : public TFamilia_Copia {
 public:
  // Tipo: Cliente ("CL") or Fornecedor ("FO"), each shared by a switch of its own.
  TFamilia_Empresas(TAmbiente_Copia Ambiente, TTipo_Item Tipo) : fAmbiente(Ambiente), fTipo(Tipo) {}

  bool Compartilhada(const db::DataSet& Banco) const override {
    return GetFieldBool(Banco.fieldByName(fTipo == TTipo_Item::Cliente ? "Compartilhar_Empresas"
                                                                       : "Compartilhar_Fornecedores"));
  }
  TDesfecho_Item Sincroniza(const TContexto_Item& Item) override {
    return Sincroniza_Empresa(fTipo == TTipo_Item::Cliente ? "CL" : "FO", Item);
  }

 private:
  // Tipo is "CL" or "FO"; it only chooses the log line.
  TDesfecho_Item Sincroniza_Empresa(const std::string& Tipo, const TContexto_Item& Item);
  // Local: the company's local row; Empresa: the target row just written, whose children follow it.
  bool Sincroniza_Enderecos(const db::DataSet& Local, const TLinha_Destino& Empresa,
                            const core::DateTime& Data);
  bool Sincroniza_Contatos(const db::DataSet& Local, const TLinha_Destino& Empresa);
  bool Sincroniza_Filhos_Empresa(const db::DataSet& Local, const TLinha_Destino& Empresa,
                                 const std::string& Tabela, const std::string& Campo_Id,
                                 const std::string& Nome, const core::DateTime* Data);

  TAmbiente_Copia fAmbiente;
  const TTipo_Item fTipo;
};

TDesfecho_Item TFamilia_Empresas::Sincroniza_Empresa(const std::string& Tipo, const TContexto_Item& Item) {
  TFalhas_Rotina Falhas;
  const std::string& Id = Item.Item.Id_Registro;
  fAmbiente.Relato.Display((Tipo == "CL" ? "Sincronizando Cliente ID: " : "Sincronizando Fornecedor ID: ") +
                           Id + " ...");
  bool Enderecos_Ok = true;
  bool Contatos_Ok = true;
  try {
    const std::int64_t Id_Empresa = Exige_Inteiro(Id, "Id_Registro");
    const auto Local = Nova_Query_Replicacao(fAmbiente.Base_Local.Db_Local());
    Abre_Query(*Local, "SELECT * FROM emp_Empresas WHERE Id_Empresa = :Id_Empresa",
               {{"Id_Empresa", db::Variant(Id_Empresa)}});
    if (Local->isEmpty()) return Falhas.Desfecho(false, "Empresa: " + Id + " não encontrado na base local.");
    const auto Remoto = Nova_Query_Replicacao(fAmbiente.Destino.Conexao());
    const db::Variant Documento = Local->fieldByName("CNPJ_CPF").value();
    if (Em_Branco(Documento))
      // Companies without a document share no key: only the same company id without a document
      // is the same company, never any other company that lacks one.
      Abre_Query(*Remoto,
                 "SELECT * FROM emp_Empresas WHERE Id_Empresa = :Id_Empresa"
                 " AND COALESCE(TRIM(CNPJ_CPF), '') = ''",
                 {{"Id_Empresa", db::Variant(Id_Empresa)}});
    else
      Abre_Query(*Remoto, "SELECT * FROM emp_Empresas WHERE CNPJ_CPF = :CNPJ_CPF", {{"CNPJ_CPF", Documento}});
    const bool Existe = !Remoto->isEmpty();
    TLinha_Destino Empresa(fAmbiente.Destino.Tabela("emp_Empresas"), Existe ? Remoto.get() : nullptr);
    if (Existe)
      // The target's own key stays: its other rows refer to it.
      Empresa.Copia(*Local, {"Id_Empresa"});
    else
      Empresa.Copia(*Local);
    Empresa.Define("Update_Em", db::Variant(Item.Data));
    Empresa.Grava(fAmbiente.Destino.Conexao());

    Enderecos_Ok = Sincroniza_Enderecos(*Local, Empresa, Item.Data);
    Contatos_Ok = Sincroniza_Contatos(*Local, Empresa);
  } catch (const std::exception& Erro) {
    fAmbiente.Destino.Registra_Falha(Falhas, Erro);
    return Falhas.Desfecho(false, "Erro sincronizando Empresa ID: " + Id + " - " + Erro.what());
  }
  // A failed address or contact was logged by its step; the item is held and written again.
  return Falhas.Desfecho(Enderecos_Ok && Contatos_Ok, {});
}

bool TFamilia_Empresas::Sincroniza_Enderecos(const db::DataSet& Local, const TLinha_Destino& Empresa,
                                             const core::DateTime& Data) {
  return Sincroniza_Filhos_Empresa(Local, Empresa, "emp_Enderecos", "Id_Endereco", "Endereço", &Data);
}

bool TFamilia_Empresas::Sincroniza_Contatos(const db::DataSet& Local, const TLinha_Destino& Empresa) {
  return Sincroniza_Filhos_Empresa(Local, Empresa, "emp_Contatos", "Id_Contato", "Contato", nullptr);
}

// The rows of Tabela of the local company, each matched in the target by its UID and attached to
// the target company just written (Empresa); Data, when given, stamps Update_Em. A row that cannot
// be written is logged, and the others still go; errors while looking a row up reach the caller.
bool TFamilia_Empresas::Sincroniza_Filhos_Empresa(const db::DataSet& Local, const TLinha_Destino& Empresa,
                                                  const std::string& Tabela, const std::string& Campo_Id,
                                                  const std::string& Nome, const core::DateTime* Data) {
  const auto Filhos = Nova_Query_Replicacao(fAmbiente.Base_Local.Db_Local());
  Abre_Query(*Filhos, "SELECT * FROM " + Tabela + " WHERE Id_Empresa = :Id_Empresa ORDER BY " + Campo_Id,
             {{"Id_Empresa", Local.fieldByName("Id_Empresa").value()}});
  const auto Remoto = Nova_Query_Replicacao(fAmbiente.Destino.Conexao());
  bool Resultado = true;
  const std::int32_t Id_Empresa_Destino = Inteiro_Do_Campo(Empresa.Valor("Id_Empresa"));
  for (Filhos->first(); !Filhos->eof(); Filhos->next()) {
    Abre_Query(*Remoto, "SELECT * FROM " + Tabela + " WHERE UID = :UID",
               {{"UID", Filhos->fieldByName("UID").value()}});
    const bool Existe = !Remoto->isEmpty();
    TLinha_Destino Linha(fAmbiente.Destino.Tabela(Tabela), Existe ? Remoto.get() : nullptr);
    try {
      if (Existe)
        Linha.Copia(*Filhos, {Campo_Id});
      else
        Linha.Copia(*Filhos);
      Linha.Define("Id_Empresa", db::Variant(Id_Empresa_Destino));
      if (Data) Linha.Define("Update_Em", db::Variant(*Data));
      Linha.Grava(fAmbiente.Destino.Conexao());
    } catch (const std::exception& Erro) {
      UtilLastError = "Erro sincronizando " + Nome + " ID: " + Filhos->fieldByName(Campo_Id).asString() +
                      " - " + Erro.what();
      fAmbiente.Relato.Display(UtilLastError, core::LogPriority::warning);
      Resultado = false;
    }
  }
  return Resultado;
}

}  // namespace

std::unique_ptr<TFamilia_Copia> Familia_Empresas(TAmbiente_Copia Ambiente, TTipo_Item Tipo) {
  return std::make_unique<TFamilia_Empresas>(Ambiente, Tipo);
}
