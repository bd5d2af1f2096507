// The scale module's block processing: one weighed block becomes one produced volume with its
// codes and tracking number, its box label and two history lines on the production order.

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/core/Utf8Text.h"
#include "platform/db/Transaction.h"
#include "platform/loop/Clock.h"
#include "service/Balanca_DM.h"
#include "service/Etiqueta_PCP.h"
#include "service/Rastreamento_PCP.h"
#include "util/Formatos.h"
#include "util/Impressao_Etiquetas.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Texto.h"
#include "util/exSQL.h"

namespace {

// A block that the scale's or the order's configuration refuses; reported as any other failure of
// the block, with e-mail.
class TBloco_Recusado : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool Somente_Digitos(const std::string& Texto) {
  return !Texto.empty() &&
         std::all_of(Texto.begin(), Texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Entre_Aspas(const std::string& Texto) { return "\"" + Texto + "\""; }

// Orders remembered as reported with a full history; past it the memory starts again.
constexpr std::size_t Limite_Ordens_Relatadas = 1000;

// What the processing keeps of the order a block names, once checked.
struct TOrdem_Bloco {
  std::string Numero;  // as the block gives it
  std::int64_t Id = 0;
  std::string Etiqueta_Caixa;
  std::string Ciclo;  // the order's current cycle; empty: none
  std::string Fase_Producao;
};

// The values of a new box that are not the order's or the block's.
struct TVolume {
  std::int32_t Numero_Caixa = 0;
  std::string GUID_Volume;
  std::optional<std::string> DUN_14;  // none: the GTIN makes no valid code
  std::int64_t Identificador = 0;     // the tracking number
  std::string Responsavel;
  core::DateTime Data_Producao;
};

// The box's two history lines in a production cycle (its creation and its label's outcome); none
// outside a cycle.
struct THistorico {
  std::string Criacao, Etiqueta;
};

// Opens Ordem on the order the block names. Refused when the block names none or no order has that
// number.
void Abre_Ordem(db::Query& Ordem, const std::string& Numero) {
  if (Numero.empty())
    throw TBloco_Recusado(
        "O campo \"Ordem Produção\" não foi informado pela balança PCP. Volume desconsiderado!");
  // Only digits name an order: a garbled number must not match another order by conversion.
  Ordem.close();
  std::int64_t id = 0;
  if (Somente_Digitos(Numero) && TryStrToInt64(Numero, id)) {
    Ordem.paramByName("Id_Ordem_Producao").setAsLargeInt(id);
    Ordem.macroByName("Limite").setValue("");
    OpenDataSet(Ordem);
  }
  if (!Ordem.active() || Ordem.isEmpty())
    throw TBloco_Recusado("Ordem de Produção " + Entre_Aspas(Numero) + " não encontrada");
}

// The open order checked against the block: a product the scale sends must be the order's, the
// order's sheet must name a box label, and a current cycle it names must exist.
TOrdem_Bloco Confere_Ordem(const db::Query& Ordem, const TDados_Bloco& Dados) {
  const std::string& numero = Dados.Ordem_Producao;
  if (!Dados.Codigo_Produto.empty() && Dados.Codigo_Produto != Ordem.fieldByName("Id_Produto").asString())
    throw TBloco_Recusado("Produto " + Entre_Aspas(Dados.Codigo_Produto) +
                          " não pertence à Ordem de Produção " + Entre_Aspas(numero) + ".");
  TOrdem_Bloco ordem{.Numero = numero,
                     .Id = GetFieldInt64(Ordem.fieldByName("Id_Ordem_Producao")),
                     .Etiqueta_Caixa = Apara(Ordem.fieldByName("Etiqueta_Caixa").asString()),
                     .Ciclo = Apara(Ordem.fieldByName("Ciclo_Atual").asString()),
                     .Fase_Producao = Ordem.fieldByName("Fase_Producao").asString()};
  if (ordem.Etiqueta_Caixa.empty())
    throw TBloco_Recusado("Ordem de Produção " + Entre_Aspas(numero) +
                          " não possui etiqueta da caixa definida em sua ficha técnica.");
  if (!ordem.Ciclo.empty() && Ordem.fieldByName("Id_Ciclo_Atual").isNull())
    throw TBloco_Recusado("Ciclo de Produção " + Entre_Aspas(ordem.Ciclo) + " não encontrado");
  return ordem;
}

// Inserts the box's volume row for the open order by one statement of its own, its values bound;
// the row's id.
std::int64_t Insere_Volume(db::Connection& DB, const db::Query& Ordem, const TDados_Bloco& Dados,
                           const TVolume& Volume) {
  db::Query volume(DB);
  volume.setSQL(
      "INSERT INTO pcp_Volumes_Produzidos (GUID_Volume, CB_DUN_14, CB_EAN_13, Identificador, Numero_Lote, "
      "Numero_Caixa, Total_Caixas, Id_Ordem_Producao, GUID_Ordem_Producao, Id_Ficha_Tecnica, "
      "GUID_Ficha_Tecnica, Id_Produto, Peso_Bruto, Peso_Liquido, Tara_Caixa, Quantidade_Pecas, "
      "Etiqueta_Impressa, Responsavel, Data_Producao) VALUES (:GUID_Volume, :CB_DUN_14, :CB_EAN_13, "
      ":Identificador, :Numero_Lote, :Numero_Caixa, :Total_Caixas, :Id_Ordem_Producao, "
      ":GUID_Ordem_Producao, :Id_Ficha_Tecnica, :GUID_Ficha_Tecnica, :Id_Produto, :Peso_Bruto, "
      ":Peso_Liquido, :Tara_Caixa, :Quantidade_Pecas, :Etiqueta_Impressa, :Responsavel, :Data_Producao)");
  volume.paramByName("GUID_Volume").setAsString(Volume.GUID_Volume);
  if (Volume.DUN_14)
    volume.paramByName("CB_DUN_14").setAsString(*Volume.DUN_14);
  else
    volume.paramByName("CB_DUN_14").setNull();
  volume.paramByName("CB_EAN_13").setValue(Ordem.fieldByName("GTIN").value());
  volume.paramByName("Identificador").setAsLargeInt(Volume.Identificador);
  volume.paramByName("Numero_Lote").setAsInteger(GetFieldInt(Ordem.fieldByName("Numero_Lote")));
  volume.paramByName("Numero_Caixa").setAsInteger(Volume.Numero_Caixa);
  volume.paramByName("Total_Caixas").setAsInteger(Volume.Numero_Caixa);
  volume.paramByName("Id_Ordem_Producao")
      .setAsLargeInt(GetFieldInt64(Ordem.fieldByName("Id_Ordem_Producao")));
  volume.paramByName("GUID_Ordem_Producao").setAsString(Ordem.fieldByName("GUID_Ordem_Producao").asString());
  volume.paramByName("Id_Ficha_Tecnica").setAsLargeInt(GetFieldInt64(Ordem.fieldByName("Id_Ficha_Tecnica")));
  volume.paramByName("GUID_Ficha_Tecnica").setAsString(Ordem.fieldByName("GUID_Ficha_Tecnica").asString());
  volume.paramByName("Id_Produto").setAsLargeInt(GetFieldInt64(Ordem.fieldByName("Id_Produto")));
  volume.paramByName("Peso_Bruto").setAsFloat(Dados.Peso_Bruto);
  volume.paramByName("Peso_Liquido").setAsFloat(Dados.Peso_Liquido);
  volume.paramByName("Tara_Caixa").setAsFloat(Dados.Tara_Caixa);
  volume.paramByName("Quantidade_Pecas").setAsInteger(Dados.Quantidade_Pecas);
  volume.paramByName("Etiqueta_Impressa").setAsBoolean(false);
  volume.paramByName("Responsavel").setAsString(Volume.Responsavel);
  volume.paramByName("Data_Producao").setAsDateTime(Volume.Data_Producao);
  volume.execSQL();
  return DB.lastInsertId();
}

THistorico Linhas_Historico(const TOrdem_Bloco& Ordem, const TVolume& Volume, bool Etiqueta_Impressa) {
  if (Ordem.Ciclo.empty()) return {};
  const std::string inicio = FormatDateTime("ddddd tt", Volume.Data_Producao) +
                             " - Fase de produção: " + Entre_Aspas(Ordem.Fase_Producao);
  const std::string etiqueta = inicio + " etiqueta volume " + std::to_string(Volume.Numero_Caixa);
  return {inicio + " volume criado por " + Entre_Aspas(Volume.Responsavel),
          Etiqueta_Impressa ? etiqueta + " impressa por " + Entre_Aspas(Volume.Responsavel)
                            : etiqueta + " - Relatório " + Entre_Aspas(Ordem.Etiqueta_Caixa) +
                                  " da etiqueta da caixa não encontrado."};
}

}  // namespace

std::int64_t TBalancaDM::Gera_Novo_Rastreamento(const std::string& GUID_Ficha_Tecnica) {
  return Novo_Sequencial_Rastreamento(Novo_Rastreamento_Query, GUID_Ficha_Tecnica);
}

bool TBalancaDM::Imprime_Etiqueta_Caixa(const std::string& Codigo_Relatorio, std::int64_t Numero_Caixa,
                                        const std::string& GUID_Volume) {
  try {
    const TEtiqueta etiqueta =
        Etiqueta_PCP(Codigo_Relatorio, Ordens_Producao_Query.fieldByName("GUID_Ordem_Producao").asString(),
                     GUID_Volume, fOperador);
    std::string mensagem;
    TPrepara_Etiqueta* impressao = FAmbiente.Impressao ? FAmbiente.Impressao() : nullptr;
    bool carregada = false;
    if (impressao)
      carregada = impressao->Prepara_Etiqueta(etiqueta, mensagem);
    else
      mensagem = Relatorio_Nao_Encontrado(Codigo_Relatorio);
    Mostra_Mensagem("Impressão etiqueta " + std::to_string(Numero_Caixa) + "/" +
                    std::to_string(GetFieldInt64(Ordens_Producao_Query.fieldByName("Id_Ordem_Producao"))) +
                    " por " + fOperador + ": " + (carregada ? std::string("Ok!") : mensagem));
    return carregada;
  } catch (const std::exception& erro) {
    Mostra_Mensagem(std::string("Impressão etiqueta balança, erro: ") + erro.what(), true);
    return false;
  }
}

void TBalancaDM::Registra_Volume_Na_Ordem(std::int64_t Id_Ordem_Producao, std::int64_t Id_Volume,
                                          std::int32_t Numero_Caixa, bool Etiqueta_Impressa,
                                          const std::string& Linhas) {
  // The label's outcome and the scale never wait on the history: a Log with no room left would
  // fail the statement that carried them.
  db::Query ordem(DB);
  ordem.setSQL(
      "UPDATE pcp_Ordens_Producao op, pcp_Volumes_Produzidos vp "
      "SET vp.Etiqueta_Impressa = :Etiqueta_Impressa, op.Id_Balanca = :Id_Balanca "
      "WHERE op.Id_Ordem_Producao = :Id_Ordem_Producao AND vp.Id_Volume = :Id_Volume");
  ordem.paramByName("Etiqueta_Impressa").setAsBoolean(Etiqueta_Impressa);
  ordem.paramByName("Id_Balanca").setAsLargeInt(GetFieldInt64(Balancas_Query.fieldByName("Id_Balanca")));
  ordem.paramByName("Id_Ordem_Producao").setAsLargeInt(Id_Ordem_Producao);
  ordem.paramByName("Id_Volume").setAsLargeInt(Id_Volume);
  ordem.execSQL();
  if (!Linhas.empty()) Acrescenta_Historico(Id_Ordem_Producao, Numero_Caixa, Linhas);
}

void TBalancaDM::Acrescenta_Historico(std::int64_t Id_Ordem_Producao, std::int32_t Numero_Caixa,
                                      const std::string& Linhas) {
  if (fCapacidade_Log <= 0) {
    db::Query capacidade(DB);
    capacidade.setSQL(
        "SELECT LEAST(IFNULL(CHARACTER_OCTET_LENGTH, @@max_allowed_packet), @@max_allowed_packet) "
        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
        "AND TABLE_NAME = 'pcp_Ordens_Producao' AND COLUMN_NAME = 'Log'");
    capacidade.open();
    fCapacidade_Log = capacidade.isEmpty() ? 0 : GetFieldInt64(capacidade.field(0));
    if (fCapacidade_Log <= 0) throw std::runtime_error("Coluna Log de pcp_Ordens_Producao não encontrada");
  }

  // The length read and the append are one transaction, so an edit of the order in between
  // cannot push the Log past its size.
  bool cortado = false;
  db::runInTransaction(DB, [&] {
    db::Query atual(DB);
    atual.setSQL(
        "SELECT IFNULL(LENGTH(Log), 0) FROM pcp_Ordens_Producao "
        "WHERE Id_Ordem_Producao = :Id_Ordem_Producao FOR UPDATE");
    atual.paramByName("Id_Ordem_Producao").setAsLargeInt(Id_Ordem_Producao);
    atual.open();
    const std::int64_t ocupado = atual.isEmpty() ? 0 : GetFieldInt64(atual.field(0));
    atual.close();
    // Each non-empty part on its own line: CR LF only after a history that has something.
    const std::string acrescimo = (ocupado > 0 ? "\r\n" : "") + Linhas;
    const std::size_t livre = static_cast<std::size_t>(std::max<std::int64_t>(fCapacidade_Log - ocupado, 0));
    std::string_view cabe = core::utf8Prefix(acrescimo, livre);
    // A cut that keeps nothing but the line break is dropped.
    if (cabe.size() <= (ocupado > 0 ? 2u : 0u)) cabe = {};
    cortado = cabe.size() < acrescimo.size();
    if (cabe.empty()) return;
    db::Query historico(DB);
    historico.setSQL(
        "UPDATE pcp_Ordens_Producao SET Log = CONCAT(IFNULL(Log, ''), :Acrescimo) "
        "WHERE Id_Ordem_Producao = :Id_Ordem_Producao");
    historico.paramByName("Acrescimo").setAsString(std::string(cabe));
    historico.paramByName("Id_Ordem_Producao").setAsLargeInt(Id_Ordem_Producao);
    historico.execSQL();
  });
  if (!cortado) return;

  // One report per order: every box after this one finds the history as full.
  if (!fHistorico_Cheio_Relatado.insert(Id_Ordem_Producao).second) return;
  if (fHistorico_Cheio_Relatado.size() > Limite_Ordens_Relatadas)
    fHistorico_Cheio_Relatado = {Id_Ordem_Producao};
  Mostra_Mensagem("Histórico (Log) da Ordem de Produção " + Entre_Aspas(std::to_string(Id_Ordem_Producao)) +
                      " cheio: a partir do volume " + std::to_string(Numero_Caixa) +
                      " as linhas do histórico são cortadas ou descartadas",
                  true);
}

void TBalancaDM::Processa_Bloco(const std::string& aBloco_Dados) {
  const core::DateTime Data_Atual = FAmbiente.Relogio.now();
  try {
    Mostra_Mensagem("Recebido dados da balança PCP, processando...");
    if (const std::optional<std::string> recusa = Le_Balanca()) throw TBloco_Recusado(*recusa);
    const TDados_Bloco dados = Corta_Campos(aBloco_Dados, Le_Campos());
    if (dados.Nome_Operador) fOperador = *dados.Nome_Operador;

    db::Query& op = Ordens_Producao_Query;
    Abre_Ordem(op, dados.Ordem_Producao);
    const TOrdem_Bloco ordem = Confere_Ordem(op, dados);
    const std::string gtin = op.fieldByName("GTIN").asString();
    const TVolume volume{
        // The order's stored volumes number the new box: 1, 2, 3 ... in arrival order.
        .Numero_Caixa = GetFieldInt(op.fieldByName("Caixas_Gravadas")) + 1,
        .GUID_Volume = op.fieldByName("GUID_Volume").asString(),
        .DUN_14 = Codigo_DUN_14(gtin, dados.Quantidade_Pecas),
        .Identificador = Gera_Novo_Rastreamento(op.fieldByName("GUID_Ficha_Tecnica").asString()),
        .Responsavel = fOperador,
        .Data_Producao = Data_Atual};
    const std::int64_t id_volume = Insere_Volume(DB, op, dados, volume);
    if (!volume.DUN_14)
      // The box is stored and labelled all the same, so it stays traceable by its tracking number.
      Mostra_Mensagem("Produto " + Entre_Aspas(op.fieldByName("Id_Produto").asString()) + " com GTIN " +
                          Entre_Aspas(gtin) + " inválido para o DUN-14: volume " +
                          std::to_string(volume.Numero_Caixa) + " da Ordem de Produção " +
                          Entre_Aspas(ordem.Numero) + " gravado sem CB_DUN_14",
                      true);

    const bool impressa =
        Imprime_Etiqueta_Caixa(ordem.Etiqueta_Caixa, volume.Numero_Caixa, volume.GUID_Volume);
    const THistorico historico = Linhas_Historico(ordem, volume, impressa);
    Registra_Volume_Na_Ordem(ordem.Id, id_volume, volume.Numero_Caixa, impressa,
                             JoinLines(historico.Criacao, historico.Etiqueta));

    if (!historico.Criacao.empty()) Mostra_Mensagem(historico.Criacao);
    if (!historico.Etiqueta.empty()) Mostra_Mensagem(historico.Etiqueta);
    Mostra_Mensagem(aBloco_Dados);
  } catch (const std::exception& erro) {
    Mostra_Mensagem(erro.what(), true);
  }
  try {
    Fecha_Queries();
  } catch (...) {
  }
}
