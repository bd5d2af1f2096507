#pragma once
// The production scale module: one TCP connection to the configured scale (pcp_Balancas), a reader
// thread that turns each line into a block, and the block processing on the user-interface thread
// that stores the produced volume and hands its box label over (Balanca_DM_Volume.cpp). Every step
// is reported as a short message through the main window's scale message channel.
//
// Threads: the public operations, creation and destruction run on the user-interface thread (the
// loop's thread); the reader thread only reads, checks the exit flag, hands messages over and
// queues blocks. Blocks run on the user-interface thread one after another in arrival order, one
// per pass of its loop, so timers, signals and REST hand-overs go on between them; those still
// queued when the module is freed, or once the exit is confirmed, are dropped. At most
// Capacidade_Fila_Blocos blocks wait: while the user-interface side is behind, the reader stops
// reading and TCP holds the scale back.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/core/Journal.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/net/TcpClient.h"
#include "service/Balanca_Bloco.h"
#include "service/Fila_Blocos.h"

class TPrepara_Etiqueta;
class TServicos_Balanca;
namespace loop {
class Clock;
class EventLoop;
}  // namespace loop

// What the module reaches beyond itself; everything must outlive it.
struct TAmbiente_Balanca {
  TServicos_Balanca& Janela;
  // The main window's connection: its settings are copied into DB at every connect, and the
  // description lookup of start-up runs on it.
  db::Connection& Db_Local;
  loop::EventLoop& Loop;
  loop::Clock& Relogio;
  // The printing module, asked at each box label; null (or an empty function): no module, and
  // the label answers as a report not found.
  std::function<TPrepara_Etiqueta*()> Impressao;
};

class TBalancaDM {
 public:
  // DataModuleCreate: not connected, no reader.
  explicit TBalancaDM(TAmbiente_Balanca Ambiente);
  // DataModuleDestroy: stops the reader and closes the connection when still open, drops the
  // blocks still queued. Never throws.
  ~TBalancaDM();
  TBalancaDM(const TBalancaDM&) = delete;
  TBalancaDM& operator=(const TBalancaDM&) = delete;

  // Configures the module for that scale and connects (the connect waits at most
  // Tempo_Conexao_Ms). True when connected. A failure is reported as a message; a failed TCP
  // connect (or database step) has the window arm the reconnection, a missing row or a bad field
  // or port configuration does not. Never throws.
  bool Conectar_Balanca(std::int64_t aId_Balanca);
  // Stops the reader, closes the TCP connection without arming a reconnect, closes the queries and
  // DB. Never throws.
  void Desconectar();
  // The description of a scale that exists and is not blocked, read through aDB; otherwise "" with
  // "Balanca PCP {id} não encontrada" in aMsgRet. Errors of the lookup ("CriaQuery(): ...") are
  // thrown.
  std::string Retorna_Descricao_Balanca(std::int64_t aId_Balanca, std::string& aMsgRet, db::Connection& aDB);

  // Bound of the whole TCP connect, name lookup included (a setting of the module, so tests may
  // shorten it).
  int Tempo_Conexao_Ms = 5000;
  static constexpr std::size_t Capacidade_Fila_Blocos = 100;
  // Blocks read and not processed yet. Any thread.
  std::size_t Blocos_Na_Fila() const { return FFila.Tamanho(); }

  net::TcpClient TCPClient;
  net::ReaderThread ThreadComponent;
  db::Connection DB;
  db::Query Balancas_Query;
  db::Query Ordens_Producao_Query;
  db::Query Novo_Rastreamento_Query;

 private:
  // The sender side of the message channel: hands the message to the window and has it arm the
  // display when the hand-over asks for it. Any thread.
  void Mostra_Mensagem(const std::string& Texto, bool Relatar_Por_Email = false,
                       core::LogPriority Prioridade = core::LogPriority::info);
  // Queues one block's processing to the user-interface thread; waits while the queue is full
  // (until there is room or the reader is being stopped). Reader thread.
  void Gera_Volume_Pela_Balanca(const std::string& aBloco_Dados);
  // Has the user-interface thread process the next queued block in a pass of its own.
  void Agenda_Processamento();
  void Processa_Fila();
  // The block processing (Balanca_DM_Volume.cpp). User-interface thread.
  void Processa_Bloco(const std::string& aBloco_Dados);
  std::int64_t Gera_Novo_Rastreamento(const std::string& GUID_Ficha_Tecnica);
  bool Imprime_Etiqueta_Caixa(const std::string& Codigo_Relatorio, std::int64_t Numero_Caixa,
                              const std::string& GUID_Volume);
  // Writes the label's outcome on the stored volume, records the scale on the order and appends the
  // history lines (CR LF between them) to its Log. Lines the Log has no more room for are cut to
  // what fits, or dropped; that is reported (with e-mail) once per order while the module lives.
  void Registra_Volume_Na_Ordem(std::int64_t Id_Ordem_Producao, std::int64_t Id_Volume,
                                std::int32_t Numero_Caixa, bool Etiqueta_Impressa, const std::string& Linhas);
  // Appends Linhas to the order's Log within the bytes the column and the server's packet size allow.
  void Acrescenta_Historico(std::int64_t Id_Ordem_Producao, std::int32_t Numero_Caixa,
                            const std::string& Linhas);
  // Opens Balancas_Query on the row of fId_Balanca. The refusal's message when there is no such row
  // or it does not configure the order field; none when the row may be used. Errors are thrown.
  std::optional<std::string> Le_Balanca();
  // The field configuration of the open Balancas_Query row.
  TCampos_Balanca Le_Campos() const;

  void TCPClientStatus(const std::string& Texto);
  void TCPClientConnected();
  void TCPClientDisconnected();
  void TCPClientWorkBegin(net::WorkMode Modo, std::int64_t Maximo);
  void TCPClientWork(net::WorkMode Modo, std::int64_t Contagem);
  void TCPClientWorkEnd(net::WorkMode Modo);
  void ThreadComponentRun();

  // Runs on the user-interface thread: directly there, otherwise queued (dropped when the module
  // is gone by then).
  void Na_Interface(std::function<void()> Acao);
  // Has the window arm the reconnection. Any thread.
  void Agenda_Reconexao();
  void Fecha_Queries();
  // Stops the reader (waking it first) and closes the socket without arming anything.
  void Fecha_TCP();

  TAmbiente_Balanca FAmbiente;
  std::thread::id FThread_Interface;
  TFila_Blocos FFila{Capacidade_Fila_Blocos};
  // Work items and queued calls hold a weak copy, so none runs on a freed module.
  std::shared_ptr<int> FVida = std::make_shared<int>(0);

  std::int64_t fId_Balanca = 0;
  std::string fIP_Balanca;
  std::int32_t fPorta_Balanca = 0;
  std::string fOperador;
  // Read by the reader thread when the connection ends.
  std::atomic<bool> fDeve_Reconectar{false};
  // A connect failure was e-mailed; later ones are only logged until the scale connects again.
  bool fFalha_Conexao_Relatada = false;
  // Bytes an order's Log can hold (the column's size, at most the server's packet size); read once.
  std::int64_t fCapacidade_Log = 0;
  // Orders whose full history was already reported.
  std::set<std::int64_t> fHistorico_Cheio_Relatado;
};
