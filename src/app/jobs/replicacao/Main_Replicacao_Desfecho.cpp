#include "app/jobs/replicacao/Main_Replicacao_Desfecho.h"

#include "platform/core/Text.h"
#include "platform/db/DbError.h"

TDesfecho_Item TDesfecho_Item::Da_Excecao(const std::exception& Erro, std::string Msg,
                                          bool Destino_Conectado) {
  TFalhas_Rotina Falhas;
  Falhas.Registra(Erro, Destino_Conectado);
  return Falhas.Desfecho(false, std::move(Msg));
}

void TFalhas_Rotina::Registra(const std::exception& Erro, bool Destino_Conectado) {
  fHouve_Excecao = true;
  const auto* Erro_Db = dynamic_cast<const db::DbError*>(&Erro);
  if ((Erro_Db && Erro_Db->isConnectionLost()) ||
      core::icontains(Erro.what(), "LOST CONNECTION TO MYSQL SERVER"))
    // A lost session is let go by its connection: the target's, unless the local one went.
    fEspera = Destino_Conectado ? TDesfecho_Item::TCausa::Conexao_Local_Perdida
                                : TDesfecho_Item::TCausa::Destino_Indisponivel;
}

TDesfecho_Item TFalhas_Rotina::Desfecho(bool Replicado, std::string Msg) const {
  if (Replicado) return TDesfecho_Item::Replicado();
  // Nothing about the record failed when a connection went or a mark could not be written: the
  // item waits without spending an attempt, and a target that went away under it takes its later
  // items with it.
  if (fEspera != TDesfecho_Item::TCausa::Nenhuma)
    return TDesfecho_Item::Sem_Tentativa(fEspera, std::move(Msg));
  if (fHouve_Excecao) return TDesfecho_Item::Abandonado(std::move(Msg));
  return TDesfecho_Item::Retido(std::move(Msg));
}
