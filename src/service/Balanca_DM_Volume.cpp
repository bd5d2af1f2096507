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

// Ends the processing of a refused block; its message was handed over.
class TBloco_Recusado : public std::exception {};

bool Somente_Digitos(const std::string& Texto) {
  return !Texto.empty() &&
         std::all_of(Texto.begin(), Texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Entre_Aspas(const std::string& Texto) { return "\"" + Texto + "\""; }

// Orders remembered as reported with a full history; past it the memory starts again.
constexpr std::size_t Limite_Ordens_Relatadas = 1000;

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
  if (fHistorico_Cheio_Relatado.size() > Limite_Ordens_Relatadas) fHistorico_Cheio_Relatado = {Id_Ordem_Producao};
  Mostra_Mensagem("Histórico (Log) da Ordem de Produção " + Entre_Aspas(std::to_string(Id_Ordem_Producao)) +
                      " cheio: a partir do volume " + std::to_string(Numero_Caixa) +
                      " as linhas do histórico são cortadas ou descartadas",
                  true);
}

void TBalancaDM::Processa_Bloco(const std::string& aBloco_Dados) {
  const core::DateTime Data_Atual = FAmbiente.Relogio.now();
  const auto recusa = [this](const std::string& Mensagem) {
    Mostra_Mensagem(Mensagem, true);
    throw TBloco_Recusado();
  };
  try {
    Mostra_Mensagem("Recebido dados da balança PCP, processando...");

    if (const std::optional<std::string> recusa_balanca = Le_Balanca()) recusa(*recusa_balanca);

    const TDados_Bloco dados = Corta_Campos(aBloco_Dados, Le_Campos());
    if (dados.Nome_Operador) fOperador = *dados.Nome_Operador;
    const std::string& ordem = dados.Ordem_Producao;
    if (ordem.empty())
      recusa("O campo \"Ordem Produção\" não foi informado pela balança PCP. Volume desconsiderado!");

    // Only digits name an order: a garbled number must not match another order by conversion.
    db::Query& op = Ordens_Producao_Query;
    op.close();
    if (Somente_Digitos(ordem)) {
      std::int64_t numero = 0;
      if (TryStrToInt64(ordem, numero)) {
        op.paramByName("Id_Ordem_Producao").setAsLargeInt(numero);
        op.macroByName("Limite").setValue("");
        OpenDataSet(op);
      }
    }
    if (!op.active() || op.isEmpty()) recusa("Ordem de Produção " + Entre_Aspas(ordem) + " não encontrada");

    if (!dados.Codigo_Produto.empty() && dados.Codigo_Produto != op.fieldByName("Id_Produto").asString())
      recusa("Produto " + Entre_Aspas(dados.Codigo_Produto) + " não pertence à Ordem de Produção " +
             Entre_Aspas(ordem) + ".");
    const std::string etiqueta_caixa = Apara(op.fieldByName("Etiqueta_Caixa").asString());
    if (etiqueta_caixa.empty())
      recusa("Ordem de Produção " + Entre_Aspas(ordem) +
             " não possui etiqueta da caixa definida em sua ficha técnica.");
    const std::string ciclo = Apara(op.fieldByName("Ciclo_Atual").asString());
    if (!ciclo.empty() && op.fieldByName("Id_Ciclo_Atual").isNull())
      recusa("Ciclo de Produção " + Entre_Aspas(ciclo) + " não encontrado");

    // The order's stored volumes number the new box: 1, 2, 3 ... in arrival order.
    const std::int32_t numero_caixa = GetFieldInt(op.fieldByName("Caixas_Gravadas")) + 1;
    const std::string guid_volume = op.fieldByName("GUID_Volume").asString();
    const std::string guid_ordem = op.fieldByName("GUID_Ordem_Producao").asString();
    const std::string gtin = op.fieldByName("GTIN").asString();
    const std::optional<std::string> dun14 = Codigo_DUN_14(gtin, dados.Quantidade_Pecas);

    // The volume row is inserted by one statement of its own, its values bound.
    db::Query volume(DB);
    volume.setSQL(
        "INSERT INTO pcp_Volumes_Produzidos (GUID_Volume, CB_DUN_14, CB_EAN_13, Identificador, Numero_Lote, "
        "Numero_Caixa, Total_Caixas, Id_Ordem_Producao, GUID_Ordem_Producao, Id_Ficha_Tecnica, "
        "GUID_Ficha_Tecnica, Id_Produto, Peso_Bruto, Peso_Liquido, Tara_Caixa, Quantidade_Pecas, "
        "Etiqueta_Impressa, Responsavel, Data_Producao) VALUES (:GUID_Volume, :CB_DUN_14, :CB_EAN_13, "
        ":Identificador, :Numero_Lote, :Numero_Caixa, :Total_Caixas, :Id_Ordem_Producao, "
        ":GUID_Ordem_Producao, :Id_Ficha_Tecnica, :GUID_Ficha_Tecnica, :Id_Produto, :Peso_Bruto, "
        ":Peso_Liquido, :Tara_Caixa, :Quantidade_Pecas, :Etiqueta_Impressa, :Responsavel, :Data_Producao)");
    volume.paramByName("GUID_Volume").setAsString(guid_volume);
    if (dun14)
      volume.paramByName("CB_DUN_14").setAsString(*dun14);
    else
      volume.paramByName("CB_DUN_14").setNull();
    volume.paramByName("CB_EAN_13").setValue(op.fieldByName("GTIN").value());
    volume.paramByName("Identificador")
        .setAsLargeInt(Gera_Novo_Rastreamento(op.fieldByName("GUID_Ficha_Tecnica").asString()));
    volume.paramByName("Numero_Lote").setAsInteger(GetFieldInt(op.fieldByName("Numero_Lote")));
    volume.paramByName("Numero_Caixa").setAsInteger(numero_caixa);
    volume.paramByName("Total_Caixas").setAsInteger(numero_caixa);
    const std::int64_t id_ordem = GetFieldInt64(op.fieldByName("Id_Ordem_Producao"));
    volume.paramByName("Id_Ordem_Producao").setAsLargeInt(id_ordem);
    volume.paramByName("GUID_Ordem_Producao").setAsString(guid_ordem);
    volume.paramByName("Id_Ficha_Tecnica").setAsLargeInt(GetFieldInt64(op.fieldByName("Id_Ficha_Tecnica")));
    volume.paramByName("GUID_Ficha_Tecnica").setAsString(op.fieldByName("GUID_Ficha_Tecnica").asString());
    volume.paramByName("Id_Produto").setAsLargeInt(GetFieldInt64(op.fieldByName("Id_Produto")));
    volume.paramByName("Peso_Bruto").setAsFloat(dados.Peso_Bruto);
    volume.paramByName("Peso_Liquido").setAsFloat(dados.Peso_Liquido);
    volume.paramByName("Tara_Caixa").setAsFloat(dados.Tara_Caixa);
    volume.paramByName("Quantidade_Pecas").setAsInteger(dados.Quantidade_Pecas);
    volume.paramByName("Etiqueta_Impressa").setAsBoolean(false);
    volume.paramByName("Responsavel").setAsString(fOperador);
    volume.paramByName("Data_Producao").setAsDateTime(Data_Atual);
    volume.execSQL();
    const std::int64_t id_volume = DB.lastInsertId();
    if (!dun14)
      // The box is stored and labelled all the same, so it stays traceable by its tracking number.
      Mostra_Mensagem("Produto " + Entre_Aspas(op.fieldByName("Id_Produto").asString()) + " com GTIN " +
                          Entre_Aspas(gtin) + " inválido para o DUN-14: volume " +
                          std::to_string(numero_caixa) + " da Ordem de Produção " + Entre_Aspas(ordem) +
                          " gravado sem CB_DUN_14",
                      true);

    const bool impressa = Imprime_Etiqueta_Caixa(etiqueta_caixa, numero_caixa, guid_volume);

    std::string Log1, Log2;
    if (!ciclo.empty()) {
      const std::string inicio = FormatDateTime("ddddd tt", Data_Atual) + " - Fase de produção: " +
                                 Entre_Aspas(op.fieldByName("Fase_Producao").asString());
      Log1 = inicio + " volume criado por " + Entre_Aspas(fOperador);
      if (impressa)
        Log2 = inicio + " etiqueta volume " + std::to_string(numero_caixa) + " impressa por " +
               Entre_Aspas(fOperador);
      else
        Log2 = inicio + " etiqueta volume " + std::to_string(numero_caixa) + " - Relatório " +
               Entre_Aspas(etiqueta_caixa) + " da etiqueta da caixa não encontrado.";
    }

    Registra_Volume_Na_Ordem(id_ordem, id_volume, numero_caixa, impressa, JoinLines(Log1, Log2));

    if (!Log1.empty()) Mostra_Mensagem(Log1);
    if (!Log2.empty()) Mostra_Mensagem(Log2);
    Mostra_Mensagem(aBloco_Dados);
  } catch (const TBloco_Recusado&) {
  } catch (const std::exception& erro) {
    Mostra_Mensagem(erro.what(), true);
  }
  try {
    Fecha_Queries();
  } catch (...) {
  }
}
