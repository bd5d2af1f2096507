// The scale module's connection side: connect, disconnect, the reader thread and the sender side of
// the message channel. The block processing is in Balanca_DM_Volume.cpp.

#include "service/Balanca_DM.h"

#include <exception>

#include "platform/loop/EventLoop.h"
#include "util/Globais.h"
#include "util/Servicos_Balanca.h"
#include "util/UtilQv.h"
#include "util/exSQL.h"

namespace {

std::string Texto_Erro(const std::exception& Erro) { return Erro.what(); }

}  // namespace

TBalancaDM::TBalancaDM(TAmbiente_Balanca Ambiente)
    : Balancas_Query(DB),
      Ordens_Producao_Query(DB),
      Novo_Rastreamento_Query(DB),
      FAmbiente(std::move(Ambiente)),
      FThread_Interface(std::this_thread::get_id()) {
  DB.setPooling(true);
  Balancas_Query.setSQL("SELECT * FROM pcp_Balancas WHERE Id_Balanca = &Id_Balanca &Ordem &Limite");
  Balancas_Query.macroByName("Ordem").setValue("Order By Descricao");
  // The order number is a bound value; the sheet's box label and the product's GTIN come with it.
  // The order's Log is not read: the history lines are appended by the database. One round trip
  // also brings the current cycle with its phase (Id_Ciclo_Atual null: no such cycle), the count
  // of the order's stored volumes, which numbers the new box, and the new volume's GUID (a new
  // upper-case UUID from the server).
  Ordens_Producao_Query.setSQL(
      "SELECT op.Id_Ordem_Producao, op.GUID_Ordem_Producao, op.Id_Ficha_Tecnica, op.GUID_Ficha_Tecnica, "
      "op.Id_Produto, op.Numero_Lote, op.Ciclo_Atual, op.Id_Balanca, "
      "ft.Etiqueta_Caixa, ft.Descricao AS Descricao_Ficha, ft.Tara AS Tara_Ficha, "
      "pr.GTIN, pr.Descricao AS Descricao_Produto, "
      "cp.Id_Ciclo AS Id_Ciclo_Atual, CONCAT_WS(' - ', ff.Sequencial, fp.Descricao) AS Fase_Producao, "
      "(SELECT COUNT(*) FROM pcp_Volumes_Produzidos vp "
      "WHERE vp.GUID_Ordem_Producao = op.GUID_Ordem_Producao) AS Caixas_Gravadas, "
      "UPPER(UUID()) AS GUID_Volume "
      "FROM pcp_Ordens_Producao op "
      "LEFT JOIN pcp_Fichas_Tecnicas ft ON ft.GUID_Ficha_Tecnica = op.GUID_Ficha_Tecnica "
      "LEFT JOIN est_Produtos pr ON pr.Id_Produto = op.Id_Produto "
      "LEFT JOIN pcp_Ciclos_Producao cp ON cp.Id_Ciclo = op.Ciclo_Atual "
      "LEFT JOIN pcp_Fases_Producao_Ficha ff ON ff.GUID_Fase_Ficha = cp.GUID_Fase_Ficha "
      "LEFT JOIN pcp_Fases_Producao fp ON fp.GUID_Fase = ff.GUID_Fase_Producao "
      "WHERE op.Id_Ordem_Producao = :Id_Ordem_Producao &Limite");

  TCPClient.setOnStatus([this](const std::string& Texto) { TCPClientStatus(Texto); });
  TCPClient.setOnConnected([this] { TCPClientConnected(); });
  TCPClient.setOnDisconnected([this] { TCPClientDisconnected(); });
  TCPClient.setOnWorkBegin(
      [this](net::WorkMode Modo, std::int64_t Maximo) { TCPClientWorkBegin(Modo, Maximo); });
  TCPClient.setOnWork([this](net::WorkMode Modo, std::int64_t Contagem) { TCPClientWork(Modo, Contagem); });
  TCPClient.setOnWorkEnd([this](net::WorkMode Modo) { TCPClientWorkEnd(Modo); });
}

TBalancaDM::~TBalancaDM() {
  fDeve_Reconectar = false;
  // The reader ends first, so nothing else is using the client's events when they are cleared;
  // the closing then reaches the window no more.
  TCPClient.shutdown();
  FFila.Libera_Leitor();
  ThreadComponent.stop();
  TCPClient.setOnStatus({});
  TCPClient.setOnConnected({});
  TCPClient.setOnDisconnected({});
  TCPClient.setOnWorkBegin({});
  TCPClient.setOnWork({});
  TCPClient.setOnWorkEnd({});
  try {
    TCPClient.disconnect();
    Fecha_Queries();
    DB.disconnect();
  } catch (...) {
  }
  // Blocks and calls still queued find the module gone.
  FVida.reset();
}

// ---- Message channel

void TBalancaDM::Na_Interface(std::function<void()> Acao) {
  if (std::this_thread::get_id() == FThread_Interface) {
    Acao();
    return;
  }
  FAmbiente.Loop.post([vida = std::weak_ptr<int>(FVida), Acao = std::move(Acao)] {
    if (!vida.expired()) Acao();
  });
}

void TBalancaDM::Mostra_Mensagem(const std::string& Texto, bool Relatar_Por_Email,
                                 core::LogPriority Prioridade) {
  // After the exit nothing is handed over, and the arming only stops a display still pending.
  if (Saida_Confirmada || FAmbiente.Janela.Entrega_Mensagem_Balanca(Texto, Relatar_Por_Email, Prioridade))
    Na_Interface([this] { FAmbiente.Janela.Arma_Mostra_Mensagem(); });
}

void TBalancaDM::Agenda_Reconexao() {
  Na_Interface([this] { FAmbiente.Janela.Arma_Reconectar_Balanca(); });
}

// ---- TCP client events

void TBalancaDM::TCPClientStatus(const std::string& Texto) { Mostra_Mensagem(Texto); }

void TBalancaDM::TCPClientWorkBegin(net::WorkMode Modo, std::int64_t Maximo) {
  Mostra_Mensagem(std::string("OnWorkBegin: ") + net::workModeText(Modo) +
                  " - CountMax: " + std::to_string(Maximo));
}

void TBalancaDM::TCPClientWork(net::WorkMode Modo, std::int64_t Contagem) {
  Mostra_Mensagem(std::string("OnWork: ") + net::workModeText(Modo) +
                  " - Count: " + std::to_string(Contagem));
}

void TBalancaDM::TCPClientWorkEnd(net::WorkMode Modo) {
  Mostra_Mensagem(std::string("OnWorkEnd: ") + net::workModeText(Modo));
}

void TBalancaDM::TCPClientConnected() {
  if (ThreadComponent.running()) return;
  Mostra_Mensagem("Thread de leitura ativada!");
  FFila.Retoma();
  ThreadComponent.start([this] { ThreadComponentRun(); });
}

void TBalancaDM::TCPClientDisconnected() {
  if (ThreadComponent.running()) {
    Mostra_Mensagem("Thread de leitura encerrada!");
    // On the reader thread this only asks: the reader never waits for its own end.
    ThreadComponent.stop();
  }
  if (fDeve_Reconectar && !Saida_Confirmada) Agenda_Reconexao();
}

void TBalancaDM::ThreadComponentRun() {
  try {
    const auto linha = TCPClient.readLine('\r', Tamanho_Maximo_Linha_Balanca);
    if (!linha) {
      // End of the stream: the client has reported the disconnection (or the module asked for it).
      ThreadComponent.requestStop();
      return;
    }
    if (Saida_Confirmada) return;
    if (linha->tooLong) {
      Mostra_Mensagem("Erro lendo balança: linha com mais de " +
                          std::to_string(Tamanho_Maximo_Linha_Balanca) + " bytes descartada",
                      false, core::LogPriority::warning);
      return;
    }
    Gera_Volume_Pela_Balanca(Monta_Bloco(linha->text));
  } catch (const std::exception& erro) {
    // The next run finds the connection ended and reports the disconnection after this message.
    Mostra_Mensagem("Erro lendo balança: " + Texto_Erro(erro), true);
  }
}

void TBalancaDM::Gera_Volume_Pela_Balanca(const std::string& aBloco_Dados) {
  if (FFila.Poe(aBloco_Dados)) Agenda_Processamento();
}

void TBalancaDM::Agenda_Processamento() {
  FAmbiente.Loop.post([this, vida = std::weak_ptr<int>(FVida)] {
    if (!vida.expired()) Processa_Fila();
  });
}

void TBalancaDM::Processa_Fila() {
  if (Saida_Confirmada) {
    FFila.Limpa();
    return;
  }
  std::optional<std::string> bloco = FFila.Retira();
  if (!bloco) return;
  Processa_Bloco(*bloco);
  // The next block in a pass of its own, after what was queued meanwhile.
  Agenda_Processamento();
}

// ---- Connect and disconnect

void TBalancaDM::Fecha_Queries() {
  for (db::Query* query : {&Balancas_Query, &Ordens_Producao_Query})
    if (query->active()) query->close();
}

void TBalancaDM::Fecha_TCP() {
  fDeve_Reconectar = false;
  // The shut-down wakes a read that blocks and the release a reader waiting for room in the queue,
  // so waiting for the reader cannot hang; the block it holds is still queued.
  TCPClient.shutdown();
  FFila.Libera_Leitor();
  ThreadComponent.stop();
  TCPClient.disconnect();
}

std::optional<std::string> TBalancaDM::Le_Balanca() {
  Balancas_Query.close();
  Balancas_Query.macroByName("Id_Balanca").setValue(std::to_string(fId_Balanca));
  Balancas_Query.macroByName("Limite").setValue("");
  OpenDataSet(Balancas_Query);
  if (Balancas_Query.isEmpty()) return "Balança ID \"" + std::to_string(fId_Balanca) + "\" não encontrada";
  if (!GetFieldBool(Balancas_Query.fieldByName("Campo_Ordem_Producao")))
    return "O campo \"Campo_Ordem_Producao\" é obrigatório nas configurações da balança";
  return std::nullopt;
}

TCampos_Balanca TBalancaDM::Le_Campos() const {
  const auto campo = [this](const std::string& Nome) {
    return TCampo_Balanca{GetFieldBool(Balancas_Query.fieldByName("Campo_" + Nome)),
                          GetFieldInt(Balancas_Query.fieldByName(Nome + "_Posicao")),
                          GetFieldInt(Balancas_Query.fieldByName(Nome + "_Tamanho"))};
  };
  return TCampos_Balanca{
      campo("Ordem_Producao"), campo("Peso_Liquido"),    campo("Peso_Bruto"),    campo("Tara"),
      campo("Codigo_Produto"), campo("Codigo_Operador"), campo("Nome_Operador"), campo("Lote"),
      campo("Ficha_Tecnica"),  campo("Quantidade_Pecas")};
}

bool TBalancaDM::Conectar_Balanca(std::int64_t aId_Balanca) {
  fId_Balanca = aId_Balanca;
  bool resultado = false;
  // A refusal by the configuration: reported, nothing armed.
  const auto recusa = [this](const std::string& Mensagem) {
    Balancas_Query.close();
    Mostra_Mensagem(Mensagem, true);
    DB.disconnect();
  };
  try {
    Mostra_Mensagem("Configurando conexão à balança...");
    if (DB.connected()) DB.disconnect();
    DB.setSettings(FAmbiente.Db_Local.settings());
    DB.connect();

    if (const std::optional<std::string> recusa_balanca = Le_Balanca()) {
      recusa(*recusa_balanca);
      return false;
    }
    fIP_Balanca = Balancas_Query.fieldByName("Endereco_IP").asString();
    fPorta_Balanca = GetFieldInt(Balancas_Query.fieldByName("Porta"));
    if (fPorta_Balanca < 1 || fPorta_Balanca > 65535) {
      recusa("Porta \"" + std::to_string(fPorta_Balanca) + "\" inválida nas configurações da balança ID \"" +
             std::to_string(aId_Balanca) + "\"");
      return false;
    }

    Mostra_Mensagem("Conectando na balança: " + fIP_Balanca + ":" + std::to_string(fPorta_Balanca));
    // This disconnection is the module's own: it arms nothing.
    Fecha_TCP();
    TCPClient.setHost(fIP_Balanca);
    TCPClient.setPort(fPorta_Balanca);
    TCPClient.setConnectTimeout(Tempo_Conexao_Ms);
    fDeve_Reconectar = true;
    TCPClient.connect();

    Mostra_Mensagem("Balança conectada com sucesso");
    fFalha_Conexao_Relatada = false;
    resultado = true;
  } catch (const std::exception& erro) {
    // One e-mail per outage: a scale switched off overnight is not reported every minute.
    // Its repetitions are warnings: the first was the error.
    Mostra_Mensagem(Texto_Erro(erro), !fFalha_Conexao_Relatada, core::LogPriority::warning);
    fFalha_Conexao_Relatada = true;
    try {
      Fecha_TCP();
      Fecha_Queries();
      if (DB.connected()) DB.disconnect();
    } catch (...) {
    }
    // A scale still off or booting must connect once it comes up.
    Agenda_Reconexao();
  }
  if (Balancas_Query.active()) Balancas_Query.close();
  return resultado;
}

void TBalancaDM::Desconectar() {
  const auto protegido = [this](const std::function<void()>& Passo) {
    try {
      Passo();
    } catch (const std::exception& erro) {
      Mostra_Mensagem("Desconectar Balança(): " + Texto_Erro(erro), false, core::LogPriority::warning);
    }
  };
  Mostra_Mensagem("Desconectando da balança...");
  protegido([this] { Fecha_TCP(); });
  protegido([this] {
    Fecha_Queries();
    if (DB.connected()) DB.disconnect();
  });
  Mostra_Mensagem("Balança desconectada.");
}

std::string TBalancaDM::Retorna_Descricao_Balanca(std::int64_t aId_Balanca, std::string& aMsgRet,
                                                  db::Connection& aDB) {
  aMsgRet.clear();
  std::string descricao;
  auto query =
      CriaQuery("SELECT Descricao FROM pcp_Balancas WHERE Id_Balanca = " + std::to_string(aId_Balanca) +
                    " AND IFNULL(Bloqueado, 0) = 0",
                aDB);
  if (!query->isEmpty())
    descricao = query->fieldByName("Descricao").asString();
  else
    aMsgRet = "Balanca PCP " + std::to_string(aId_Balanca) + " não encontrada";
  FreeDataSet(query);
  return descricao;
}
