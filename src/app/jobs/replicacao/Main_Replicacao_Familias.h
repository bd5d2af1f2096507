#pragma once
// The copy families: how each record type the ERP queues is written into a target store. One
// family a type (products, bar codes, costs, clients or suppliers, taxation) and the online
// store's; the processor (Main_Replicacao_Processador.h) chooses one by the item's type and
// target, and closes the item as the family's outcome says.
//
// Products, bar codes and costs can go several to a request (TFamilia_Lote): the processor asks
// each item's family to compose its statements into the request, sends it once, and gives each
// item the outcome of its own statements.

#include <array>
#include <exception>
#include <memory>
#include <string>

#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Comum.h"
#include "app/jobs/replicacao/Main_Replicacao_Desfecho.h"
#include "app/jobs/replicacao/Main_Replicacao_Destino.h"
#include "app/jobs/replicacao/Main_Replicacao_Fila.h"

class TMarcas_Envio;

namespace db {
class DataSet;
}

// What the families of one processor share; each must outlive them. Used on the processor's
// thread.
struct TAmbiente_Copia {
  TJob_Relato& Relato;
  TJob_Base_Local& Base_Local;
  TConexao_Destino& Destino;
};

class TFamilia_Copia {
 public:
  virtual ~TFamilia_Copia() = default;

  // The target's row (sis_Bancos_Dados) shares this family's records with it.
  virtual bool Compartilhada(const db::DataSet& Banco) const = 0;
  // The item on its own (the target connected when it has a database): its outcome. An exception
  // the family catches gives the item up at once, unless a connection was lost. Never throws.
  virtual TDesfecho_Item Sincroniza(const TContexto_Item& Item) = 0;

  // ---- Requests of several items (no family joins one unless it says so)
  // The item can go in a request with others.
  virtual bool Em_Lote(const TItem_Replicacao&) { return false; }
  // A request begins: what the family kept of the last one is forgotten.
  virtual void Inicia_Lote() {}
  // Appends the item's statements to Comando (its transaction's begin and commit included) and
  // returns how many: 0 with Msg when the record is not in the local database, 0 without when the
  // item cannot join this request. Linha gets the line that announces the item as soon as it is
  // known. Throws what fails, Comando then untouched.
  virtual int Compoe(const TContexto_Item&, TComando_Destino&, std::string& /*Linha*/, std::string& /*Msg*/) {
    return 0;
  }
  // The request is about to leave. Throws std::runtime_error (its message says why) when it must
  // not: nothing is sent then.
  virtual void Antes_Do_Envio() {}
  // The item's message when its request failed with Erro.
  virtual std::string Erro_Envio(const TItem_Replicacao&, const std::exception& Erro) const {
    return Erro.what();
  }
  // The target refused an earlier statement of the request: the item's statements did not run.
  virtual void Nao_Executado(const TItem_Replicacao&) {}

  // The item's closing was committed as replicated or given up (not held).
  virtual void Fechado(const TItem_Replicacao&) {}
};

// A family whose items can share a request: on its own, an item is a request of one.
class TFamilia_Lote : public TFamilia_Copia {
 public:
  explicit TFamilia_Lote(TAmbiente_Copia Ambiente) : fAmbiente(Ambiente) {}
  TDesfecho_Item Sincroniza(const TContexto_Item& Item) override;
  bool Em_Lote(const TItem_Replicacao&) override { return true; }

 protected:
  TAmbiente_Copia fAmbiente;
};

// The families of one processor, by the type they copy, and the online store's.
class TFamilias_Copia {
 public:
  // Marcas: the costs in flight (nullptr: no cost is sent, each is held saying why). Loja_Virtual
  // and Parametros (the pass's parameters row): the online-store hook, or nullptr for none.
  TFamilias_Copia(TAmbiente_Copia Ambiente, TMarcas_Envio* Marcas, TReplicacao_Loja_Virtual* Loja_Virtual,
                  const db::DataSet* Parametros);
  ~TFamilias_Copia();
  TFamilias_Copia(const TFamilias_Copia&) = delete;
  TFamilias_Copia& operator=(const TFamilias_Copia&) = delete;

  // The family of the item's type (nullptr for a type nobody copies).
  TFamilia_Copia* Do_Tipo(TTipo_Item Tipo) const;
  // The family that runs the item for a target of that kind: the online store takes only products;
  // nullptr when no routine takes the item.
  TFamilia_Copia* Do_Item(const TItem_Replicacao& Item, bool Loja_Virtual) const;
  // Every family that copies a type, in the order of the types.
  template <typename F>
  void Para_Cada(F&& Passo) const {
    for (const auto& Familia : fPor_Tipo) Passo(*Familia);
  }

 private:
  std::array<std::unique_ptr<TFamilia_Copia>, kTipos_Copiados> fPor_Tipo;
  std::unique_ptr<TFamilia_Copia> fLoja_Virtual;
};

// Each family (in its own file).
std::unique_ptr<TFamilia_Copia> Familia_Produtos(TAmbiente_Copia Ambiente);
std::unique_ptr<TFamilia_Copia> Familia_Codigos_Barras(TAmbiente_Copia Ambiente);
std::unique_ptr<TFamilia_Copia> Familia_Custos(TAmbiente_Copia Ambiente, TMarcas_Envio* Marcas);
// Tipo: Cliente or Fornecedor.
std::unique_ptr<TFamilia_Copia> Familia_Empresas(TAmbiente_Copia Ambiente, TTipo_Item Tipo);
std::unique_ptr<TFamilia_Copia> Familia_Tributacao(TAmbiente_Copia Ambiente);
