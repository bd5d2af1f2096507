// The scale module's block processing: one weighed block becomes one produced volume with its
// codes and tracking number, its box label and two history lines on the production order.

#include <algorithm>
#include <exception>
#include <optional>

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

}  // namespace

std::int64_t TBalancaDM::Gera_Novo_Rastreamento(const std::string& GUID_Ficha_Tecnica) {
  return Novo_Sequencial_Rastreamento(Novo_Rastreamento_Query, GUID_Ficha_Tecnica);
}

bool TBalancaDM::Imprime_Etiqueta_Caixa(const std::string& Codigo_Relatorio, std::int64_t Numero_Caixa) {
  try {
    const TEtiqueta etiqueta =
        Etiqueta_PCP(Codigo_Relatorio, Ordens_Producao_Query.fieldByName("GUID_Ordem_Producao").asString(),
                     Volumes_Produzidos_Query.fieldByName("GUID_Volume").asString(), fOperador);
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

void TBalancaDM::Registra_Balanca_Na_Ordem(std::int64_t Id_Ordem_Producao, const std::string& Linhas) {
  // The lines are appended by the database, so a box costs the same however long the order's
  // history has grown: Log joined with them, each non-empty part on its own line.
  db::Query ordem(DB);
  ordem.setSQL(Linhas.empty()
                   ? "UPDATE pcp_Ordens_Producao SET Id_Balanca = :Id_Balanca "
                     "WHERE Id_Ordem_Producao = :Id_Ordem_Producao"
                   : "UPDATE pcp_Ordens_Producao SET Id_Balanca = :Id_Balanca, "
                     "Log = IF(IFNULL(LENGTH(Log), 0) = 0, :Linhas, CONCAT(Log, :Linhas_Seguintes)) "
                     "WHERE Id_Ordem_Producao = :Id_Ordem_Producao");
  ordem.paramByName("Id_Balanca").setAsLargeInt(GetFieldInt64(Balancas_Query.fieldByName("Id_Balanca")));
  ordem.paramByName("Id_Ordem_Producao").setAsLargeInt(Id_Ordem_Producao);
  if (!Linhas.empty()) {
    ordem.paramByName("Linhas").setAsString(Linhas);
    ordem.paramByName("Linhas_Seguintes").setAsString("\r\n" + Linhas);
  }
  ordem.execSQL();
}

void TBalancaDM::Processa_Bloco(const std::string& aBloco_Dados) {
  const core::DateTime Data_Atual = FAmbiente.Relogio.now();
  const auto recusa = [this](const std::string& Mensagem) {
    Mostra_Mensagem(Mensagem, true);
    throw TBloco_Recusado();
  };
  try {
    Mostra_Mensagem("Recebido dados da balança PCP, processando...");

    Balancas_Query.close();
    Balancas_Query.macroByName("Id_Balanca").setValue(std::to_string(fId_Balanca));
    Balancas_Query.macroByName("Limite").setValue("");
    OpenDataSet(Balancas_Query);
    if (Balancas_Query.isEmpty())
      recusa("Balança ID " + Entre_Aspas(std::to_string(fId_Balanca)) + " não encontrada");
    if (!GetFieldBool(Balancas_Query.fieldByName("Campo_Ordem_Producao")))
      recusa("O campo \"Campo_Ordem_Producao\" é obrigatório nas configurações da balança");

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
    if (!ciclo.empty()) {
      Ciclos_Producao_Query.close();
      Ciclos_Producao_Query.paramByName("Id_Ciclo").setAsString(ciclo);
      Ciclos_Producao_Query.macroByName("Limite").setValue("");
      OpenDataSet(Ciclos_Producao_Query);
      if (Ciclos_Producao_Query.isEmpty())
        recusa("Ciclo de Produção " + Entre_Aspas(ciclo) + " não encontrado");
    }

    // The order's stored volumes number the new box: 1, 2, 3 ... in arrival order. They are counted,
    // not fetched, and the query holds none of them for the append. The new volume's GUID (a new
    // upper-case UUID from the server) comes in the same round trip.
    const std::string guid_ordem = op.fieldByName("GUID_Ordem_Producao").asString();
    db::Query contagem(DB);
    contagem.setSQL(
        "SELECT COUNT(*) AS Caixas, UPPER(UUID()) AS GUID_Volume FROM pcp_Volumes_Produzidos "
        "WHERE GUID_Ordem_Producao = :GUID_Ordem_Producao");
    contagem.paramByName("GUID_Ordem_Producao").setAsString(guid_ordem);
    contagem.open();
    const std::int32_t numero_caixa = GetFieldInt(contagem.fieldByName("Caixas")) + 1;
    const std::string guid_volume = contagem.fieldByName("GUID_Volume").asString();
    contagem.close();
    db::Query& volumes = Volumes_Produzidos_Query;
    volumes.close();
    volumes.paramByName("GUID_Ordem_Producao").setAsString(guid_ordem);
    volumes.macroByName("Limite").setValue("Limit 0");
    OpenDataSet(volumes);

    const std::string gtin = op.fieldByName("GTIN").asString();
    const std::optional<std::string> dun14 = Codigo_DUN_14(gtin, dados.Quantidade_Pecas);

    volumes.append();
    volumes.fieldByName("GUID_Volume").setAsString(guid_volume);
    if (dun14)
      volumes.fieldByName("CB_DUN_14").setAsString(*dun14);
    else
      volumes.fieldByName("CB_DUN_14").setNull();
    volumes.fieldByName("CB_EAN_13").setValue(op.fieldByName("GTIN").value());
    SetFieldInt64(volumes.fieldByName("Identificador"),
                  Gera_Novo_Rastreamento(op.fieldByName("GUID_Ficha_Tecnica").asString()));
    SetFieldInt(volumes.fieldByName("Numero_Lote"), GetFieldInt(op.fieldByName("Numero_Lote")));
    SetFieldInt(volumes.fieldByName("Numero_Caixa"), numero_caixa);
    SetFieldInt(volumes.fieldByName("Total_Caixas"), numero_caixa);
    SetFieldInt64(volumes.fieldByName("Id_Ordem_Producao"),
                  GetFieldInt64(op.fieldByName("Id_Ordem_Producao")));
    volumes.fieldByName("GUID_Ordem_Producao").setAsString(guid_ordem);
    SetFieldInt64(volumes.fieldByName("Id_Ficha_Tecnica"), GetFieldInt64(op.fieldByName("Id_Ficha_Tecnica")));
    volumes.fieldByName("GUID_Ficha_Tecnica").setAsString(op.fieldByName("GUID_Ficha_Tecnica").asString());
    SetFieldInt64(volumes.fieldByName("Id_Produto"), GetFieldInt64(op.fieldByName("Id_Produto")));
    SetFieldFloat(volumes.fieldByName("Peso_Bruto"), dados.Peso_Bruto);
    SetFieldFloat(volumes.fieldByName("Peso_Liquido"), dados.Peso_Liquido);
    SetFieldFloat(volumes.fieldByName("Tara_Caixa"), dados.Tara_Caixa);
    SetFieldInt(volumes.fieldByName("Quantidade_Pecas"), dados.Quantidade_Pecas);
    SetFieldBool(volumes.fieldByName("Etiqueta_Impressa"), false);
    volumes.fieldByName("Responsavel").setAsString(fOperador);
    volumes.fieldByName("Data_Producao").setAsDateTime(Data_Atual);
    volumes.post();
    if (!dun14)
      // The box is stored and labelled all the same, so it stays traceable by its tracking number.
      Mostra_Mensagem("Produto " + Entre_Aspas(op.fieldByName("Id_Produto").asString()) + " com GTIN " +
                          Entre_Aspas(gtin) + " inválido para o DUN-14: volume " +
                          std::to_string(numero_caixa) + " da Ordem de Produção " + Entre_Aspas(ordem) +
                          " gravado sem CB_DUN_14",
                      true);

    volumes.edit();
    SetFieldBool(volumes.fieldByName("Etiqueta_Impressa"),
                 Imprime_Etiqueta_Caixa(etiqueta_caixa, numero_caixa));
    volumes.post();

    std::string Log1, Log2;
    if (!ciclo.empty()) {
      const std::string inicio = FormatDateTime("ddddd tt", Data_Atual) + " - Fase de produção: " +
                                 Entre_Aspas(Ciclos_Producao_Query.fieldByName("Fase_Producao").asString());
      Log1 = inicio + " volume criado por " + Entre_Aspas(fOperador);
      if (GetFieldBool(volumes.fieldByName("Etiqueta_Impressa")))
        Log2 = inicio + " etiqueta volume " + std::to_string(numero_caixa) + " impressa por " +
               Entre_Aspas(fOperador);
      else
        Log2 = inicio + " etiqueta volume " + std::to_string(numero_caixa) + " - Relatório " +
               Entre_Aspas(etiqueta_caixa) + " da etiqueta da caixa não encontrado.";
    }

    Registra_Balanca_Na_Ordem(GetFieldInt64(op.fieldByName("Id_Ordem_Producao")), JoinLines(Log1, Log2));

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
