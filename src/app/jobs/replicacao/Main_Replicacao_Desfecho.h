#pragma once
// How one replication item ends, as its routine (or the pass's checks before it) leave it: the
// one value the item's closing reads (TProcessador_Destino::Conclui_Itens).

#include <exception>
#include <string>
#include <utility>

class TDesfecho_Item {
 public:
  enum class TFecho {
    Replicado,             // closed "C"
    Retido,                // "X" with an attempt spent ("E" once they run out)
    Retido_Sem_Tentativa,  // "X" without one: nothing about the record itself failed
    Abandonado,            // "E" at once
  };
  // Why an item is held without an attempt; each is logged in its own way.
  enum class TCausa {
    Nenhuma,
    // The online store as a whole failed: logged once per pass (the store's hook mails outages).
    Loja_Indisponivel,
    // The target store could not be reached or went away under the item: its outage is logged
    // and mailed when it begins, and its later items wait for the next pass.
    Destino_Indisponivel,
    // The local connection was lost: logged and mailed like a failure.
    Conexao_Local_Perdida,
    // A cost's in-flight mark could not be written, so nothing was sent: logged and mailed like a
    // failure.
    Marca_Nao_Gravada,
    // Given up because the target is missing, blocked, inactive or has replication off: logged,
    // not mailed, and the pass ends.
    Destino_Recusado,
  };

  static TDesfecho_Item Replicado() { return {TFecho::Replicado, TCausa::Nenhuma, {}}; }
  static TDesfecho_Item Retido(std::string Msg) { return {TFecho::Retido, TCausa::Nenhuma, std::move(Msg)}; }
  static TDesfecho_Item Abandonado(std::string Msg, TCausa Causa = TCausa::Nenhuma) {
    return {TFecho::Abandonado, Causa, std::move(Msg)};
  }
  static TDesfecho_Item Sem_Tentativa(TCausa Causa, std::string Msg) {
    return {TFecho::Retido_Sem_Tentativa, Causa, std::move(Msg)};
  }

  // An item whose step failed with Erro (Msg says why): given up at once, unless a connection was
  // lost. Destino_Conectado tells whose: the target's session was still up, so the local one went.
  static TDesfecho_Item Da_Excecao(const std::exception& Erro, std::string Msg, bool Destino_Conectado);

  TFecho Fecho() const { return fFecho; }
  TCausa Causa() const { return fCausa; }
  const std::string& Msg() const { return fMsg; }
  bool Foi_Replicado() const { return fFecho == TFecho::Replicado; }

 private:
  TDesfecho_Item(TFecho Fecho, TCausa Causa, std::string Msg)
      : fFecho(Fecho), fCausa(Causa), fMsg(std::move(Msg)) {}

  TFecho fFecho;
  TCausa fCausa;
  std::string fMsg;
};

// What the exceptions a routine caught, and the waits it met, leave for its item's outcome: a
// routine goes on after some failures (another row, a child row) and answers once, at its end.
class TFalhas_Rotina {
 public:
  // Erro was caught; Destino_Conectado: whether the target's session was still up (see
  // TDesfecho_Item::Da_Excecao).
  void Registra(const std::exception& Erro, bool Destino_Conectado);
  // The item can never succeed as it is: given up at once, as after an exception.
  void Abandona() { fHouve_Excecao = true; }
  // Nothing about the record failed and nothing was sent: held without an attempt for that cause.
  void Espera(TDesfecho_Item::TCausa Causa) { fEspera = Causa; }
  TDesfecho_Item::TCausa Espera() const { return fEspera; }

  // The routine's result as the item's outcome.
  TDesfecho_Item Desfecho(bool Replicado, std::string Msg) const;

 private:
  bool fHouve_Excecao = false;
  TDesfecho_Item::TCausa fEspera = TDesfecho_Item::TCausa::Nenhuma;
};
