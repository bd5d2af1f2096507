// The families' table, the request of one item, and the online store's family.

#include "app/jobs/replicacao/Main_Replicacao_Familias.h"

namespace {

// Products of an online-store target go to the store's hook, which says how each ended.
class TFamilia_Loja_Virtual : public TFamilia_Copia {
 public:
  TFamilia_Loja_Virtual(TReplicacao_Loja_Virtual& Loja, const db::DataSet& Parametros)
      : fLoja(Loja), fParametros(Parametros) {}
  // The hook publishes what the target's row shares.
  bool Compartilhada(const db::DataSet&) const override { return true; }
  TDesfecho_Item Sincroniza(const TContexto_Item& Item) override {
    return fLoja.Sincroniza_Loja_Virtual(Item, fParametros);
  }

 private:
  TReplicacao_Loja_Virtual& fLoja;
  const db::DataSet& fParametros;
};

}  // namespace

TDesfecho_Item TFamilia_Lote::Sincroniza(const TContexto_Item& Item) {
  TFalhas_Rotina Falhas;
  std::string Linha, Msg;
  bool Anunciado = false;
  const auto Anuncia = [&] {
    if (!Anunciado && !Linha.empty()) fAmbiente.Relato.Display(Linha);
    Anunciado = true;
  };
  try {
    TComando_Destino Comando;
    Inicia_Lote();
    const bool Composto = Compoe(Item, Comando, Linha, Msg) > 0;
    Anuncia();
    if (Composto) {
      try {
        Antes_Do_Envio();
      } catch (const std::exception& Erro) {
        // Nothing reached the target and nothing about the record failed: held without spending
        // an attempt, as after a lost connection.
        Falhas.Espera(TDesfecho_Item::TCausa::Marca_Nao_Gravada);
        return Falhas.Desfecho(false, Erro.what());
      }
      Comando.execute(fAmbiente.Destino.Conexao());
    }
    return Falhas.Desfecho(Composto, std::move(Msg));
  } catch (const std::exception& Erro) {
    Anuncia();
    fAmbiente.Destino.Desfaz_Transacao();
    fAmbiente.Destino.Registra_Falha(Falhas, Erro);
    return Falhas.Desfecho(false, Erro_Envio(Item.Item, Erro));
  }
}

TFamilias_Copia::TFamilias_Copia(TAmbiente_Copia Ambiente, TMarcas_Envio* Marcas,
                                 TReplicacao_Loja_Virtual* Loja_Virtual, const db::DataSet* Parametros)
    : fPor_Tipo{Familia_Produtos(Ambiente),
                Familia_Codigos_Barras(Ambiente),
                Familia_Custos(Ambiente, Marcas),
                Familia_Empresas(Ambiente, TTipo_Item::Cliente),
                Familia_Empresas(Ambiente, TTipo_Item::Fornecedor),
                Familia_Tributacao(Ambiente)} {
  if (Loja_Virtual && Parametros)
    fLoja_Virtual = std::make_unique<TFamilia_Loja_Virtual>(*Loja_Virtual, *Parametros);
}

TFamilias_Copia::~TFamilias_Copia() = default;

TFamilia_Copia* TFamilias_Copia::Do_Tipo(TTipo_Item Tipo) const {
  const auto i = static_cast<std::size_t>(Tipo);
  return i < fPor_Tipo.size() ? fPor_Tipo[i].get() : nullptr;
}

TFamilia_Copia* TFamilias_Copia::Do_Item(const TItem_Replicacao& Item, bool Loja_Virtual) const {
  if (Loja_Virtual) return Item.Tipo == TTipo_Item::Produto ? fLoja_Virtual.get() : nullptr;
  return Do_Tipo(Item.Tipo);
}
