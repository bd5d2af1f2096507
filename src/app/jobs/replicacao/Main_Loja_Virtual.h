#pragma once
// The virtual-store synchronisation of the main window: the store's one online store (WooCommerce
// or Magento, as the store row says) gets the computed price, promotion and stock of its products
// by two roads - the replication pass hands it every "PR" item of an online-store target (the
// item's whole product family), and the hourly update sends every product with a stock movement
// since the previous run (08:00 to 19:59).
//
// A store that is unavailable or refuses us as a whole (no answer, a status that says so by
// Loja_Indisponivel of ecommerce/QvEcommerce_Comum.h or, for WooCommerce, a 404 that names no
// product error, a refused configuration, a refused Magento login) fails the whole item or run,
// not one row: the pass holds such items without spending an attempt and logs the store once per
// pass, and the hourly run keeps its watermark so the same stock moves are sent again next time.
// Such an outage is e-mailed once when it begins and once when the store answers again. A row the
// store refuses is logged and fails only its item. A WooCommerce store that takes a row but not
// its stock quantity (its stock management is off) is warned of once, logged and e-mailed, per
// store address until that store takes a stock quantity again; the row still counts as sent. A
// product whose type at the store is not the row's, and values a Magento store cannot take, are
// logged for that product; the row still counts as sent.
//
// TMainForm owns one object and plugs it into the pass (TReplicacao::Define_Loja_Virtual) and
// into ttAtualiza_Saldo_Loja_Virtual. User-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/jobs/Agenda_Tarefas.h"
#include "app/jobs/Job_Host.h"
#include "app/jobs/replicacao/Main_Replicacao_Comum.h"
#include "ecommerce/QvMagento_Module.h"
#include "ecommerce/QvWooCommerce_Module.h"
#include "platform/core/DateTime.h"
#include "platform/db/Query.h"

namespace loop {
class Timer;
}

// Where the hourly run keeps its watermark (the configuration file's Tarefas /
// Ultima_Atualizacao_Saldo), and how the clients reach their stores.
struct TLoja_Virtual_Ajustes {
  std::function<core::DateTime()> Le_Ultima_Atualizacao_Saldo;
  // May throw (the file could not be written); the run then counts as failed.
  std::function<void(const core::DateTime&)> Grava_Ultima_Atualizacao_Saldo;
  TQvWoo_Rede Rede_Woo;
  TQvMagento_Tempos Tempos_Magento;
};

class TLoja_Virtual : public TReplicacao_Loja_Virtual {
 public:
  // The roles, Dados_Loja (which online store) and Agenda (the window's scheduler) must outlive
  // the object.
  TLoja_Virtual(TPapeis_Job Papeis, const TJob_Dados_Loja& Dados_Loja, TAgenda_Tarefas& Agenda,
                TLoja_Virtual_Ajustes Ajustes);
  ~TLoja_Virtual() override;
  TLoja_Virtual(const TLoja_Virtual&) = delete;
  TLoja_Virtual& operator=(const TLoja_Virtual&) = delete;

  // ---- TReplicacao_Loja_Virtual
  // The family whose parent is the item's UID (a whole number, else the item is given up).
  // Replicated only when every row that is sent was taken by the store; otherwise the message
  // holds the store's texts, and the item is held without an attempt when the store itself failed.
  TDesfecho_Item Sincroniza_Loja_Virtual(const TContexto_Item& Item, const db::DataSet& Parametros) override;
  // Forgets the configured client and ends an open Magento session. Never throws.
  void Finaliza_Passagem() override;

  // The online-store client is configured (and, for Magento, logged in): set by the first
  // successful configuration, cleared by a store that did not answer and by the end of every pass.
  bool Loja_Virtual_Configurada() const { return fLoja_Virtual_Configurada; }

  // The hourly timer's tick: re-armed after 60 s while the pass or the daily actions run;
  // otherwise runs the update inside 08:00-19:59 and re-arms after an hour. Never throws.
  void ttAtualiza_Saldo_Loja_VirtualTimer(loop::Timer& Timer);
  // The hourly run. Never throws: its error is logged.
  void Atualiza_Saldos_Loja_Virtual();

  // Sends the current row of Produtos_eCommerce_Query, configuring the client from the running
  // road's parameters row (the pass's, or the hourly run's own). False with the reason in aMsg; Falha_Loja()
  // then says whether the store as a whole failed. Database errors go to the caller.
  bool Atualiza_Produto_Loja_Virtual(std::string& aMsg);
  bool Falha_Loja() const { return fFalha_Loja; }

  TQvWoo& QvWoo() { return *fQvWoo; }
  TQvMagento& QvMagento() { return *fQvMagento; }
  db::Query& Produtos_eCommerce_Query() { return fProdutos_eCommerce_Query; }
  // The run's time stamp (its date is today for the promotion window).
  core::DateTime Data_Atual;

 private:
  bool Configura_Loja_Virtual(std::string& aMsg);
  std::int64_t Atualiza_Campos_eCommerce();
  bool Atualiza_Produto_Magento(std::string& aMsg);
  // The sharing switches of a run, and the WooCommerce groups that follow from them.
  void Define_Publicacao(bool Precos, bool Promocoes);
  // Opens the product query on the rows whose Coluna equals Valor.
  void Abre_Produtos(const char* Coluna, std::int64_t Valor);
  // A variation sold by the kilogram but offered by the unit is never sent.
  bool Pula_Linha() const;
  // After a product step that reached the store or failed for the store as a whole: the first
  // failure of an outage is logged and e-mailed (aMsg), the first answer after it too.
  void Registra_Situacao_Loja(const std::string& aMsg);
  // After a WooCommerce row the store took: Aviso is the client's fAviso_Saldo.
  void Avisa_Saldo_Nao_Aceito(const std::string& Aviso);

  TJob_Relato& Relato;
  TJob_Ciclo& Ciclo;
  const TJob_Dados_Loja& Dados_Loja;
  TAgenda_Tarefas& Agenda;
  TLoja_Virtual_Ajustes fAjustes;
  std::unique_ptr<TQvWoo> fQvWoo;
  std::unique_ptr<TQvMagento> fQvMagento;
  db::Query fProdutos_eCommerce_Query;
  db::Query fProdutos_Atualizar_Saldo_Query;
  // The hourly run's parameters row, and the row the running road configures the client from.
  db::Query fParametros_Query;
  const db::DataSet* fParametros = &fParametros_Query;
  bool fLoja_Virtual_Configurada = false;
  bool fPrecos_Compartilhados = false;
  bool fPromocoes_Compartilhadas = false;
  bool fFalha_Loja = false;
  // The store failed during this pass: later items are held at once with this message.
  bool fLoja_Indisponivel = false;
  std::string fMsg_Loja_Indisponivel;
  // An outage of the store is running (across passes and both roads), and since when.
  bool fLoja_Fora_Do_Ar = false;
  core::DateTime fInicio_Fora_Do_Ar;
  // The WooCommerce address configured last, and the one already warned of for not taking stock.
  std::string fUrl_Woo;
  std::string fSaldo_Nao_Aceito_Em;
};

// The product's name in the store: capitalised when asked, a variation's with " - " and its
// attribute value.
std::string Monta_Titulo_Variacao(const std::string& aTitulo, const std::string& aConteudo_Atributo,
                                  bool aEh_Pai, bool aCom_Atributo, bool aCapitalizar);
// The SKU: a variation's product id + "_" + its attribute value with blanks, commas and full stops
// made "_"; any other row's product id.
std::string Monta_SKU(const std::string& aId_Produto, bool aEh_Pai, bool aEh_Variavel,
                      const std::string& aConteudo_Atributo);
