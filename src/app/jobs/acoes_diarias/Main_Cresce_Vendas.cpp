// The Cresce Vendas daily send of the daily actions.

#include "app/jobs/acoes_diarias/Main_Cresce_Vendas.h"

#include <memory>

#include "util/exSQL.h"

namespace {

// One row: the sold item lines of the previous day's valid sales invoices and their value.
constexpr const char* Sql_Vendas_Dia =
    "SELECT COUNT(i.Id_Item) AS Total_Produtos, SUM(i.Valor_Nota) AS Total_Vendas,"
    " DATE_SUB(CURDATE(), INTERVAL 1 DAY) AS `Data`"
    " FROM fis_Itens_Saidas i"
    " LEFT JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota"
    " LEFT JOIN fis_CFOP c ON c.CFOP = i.CFOP"
    " WHERE n.Data_Emissao >= DATE_SUB(CURDATE(), INTERVAL 1 DAY) AND n.Data_Emissao < CURDATE()"
    " AND n.Tipo_Interno = -7 AND n.Situacao = 0 AND i.Situacao = 0 AND c.CompraVenda = 1";

}  // namespace

// Only sets the query's text; the query is opened by the send itself.
TCresce_Vendas::TCresce_Vendas(TPapeis_Job Papeis, const db::DataSet& Parametros, TQvCresceVendas_Rede Rede)
    : Relato(Papeis.Relato),
      Parametros(Parametros),
      fRede(std::move(Rede)),
      Vendas_Dia_Query(Papeis.Base_Local.Db_Local()) {
  Vendas_Dia_Query.setSQL(Sql_Vendas_Dia);
}

void TCresce_Vendas::Envia_Vendas_Cresce_Vendas() {
  // A new client per send, freed when the method ends, also on a throw; the four settings are read
  // again from the parameters row on every send.
  auto CresceVendasDM = std::make_unique<TQvCresceVendasDM>(fRede);
  try {
    Relato.DisplayTarefa("Enviando vendas do dia para a plataforma Cresce Vendas...");
    fCresce_Vendas_Ativo = GetFieldBool(Parametros.fieldByName("Cresce_Vendas_Ativo"));
    fCresce_Vendas_SandBox = GetFieldBool(Parametros.fieldByName("Cresce_Vendas_SandBox"));
    fCresce_Vendas_User = Parametros.fieldByName("Cresce_Vendas_User").asString();
    fCresce_Vendas_Token = Parametros.fieldByName("Cresce_Vendas_Token").asString();

    // With the platform switched off, only a warning is logged and no sales query runs.
    if (!fCresce_Vendas_Ativo) {
      Relato.DisplayTarefa("O acesso à plataforma Cresce Vendas está desativado nesta loja",
                           core::LogPriority::warning);
    } else if (!CresceVendasDM->Configura(fCresce_Vendas_User, fCresce_Vendas_Token, "", 0, "", "", "", "",
                                          fCresce_Vendas_SandBox, QvCresceVendas_Clube)) {
      // A failed setup is logged with its status and nothing is sent; no exception leaves.
      Relato.DisplayTarefa(
          "Erro inicializando rotinas do Cresce Vendas: " + std::to_string(CresceVendasDM->Status_Code()) +
              " - " + CresceVendasDM->Status_Text(),
          core::LogPriority::err);
    } else {
      // Closed before opening so a second send reads fresh totals; the aggregate has no GROUP BY,
      // so there is always one row, with a count of 0 and a null sum when there were no sales.
      Vendas_Dia_Query.close();
      Vendas_Dia_Query.open();
      const std::int32_t Quantidade = GetFieldInt(Vendas_Dia_Query.fieldByName("Total_Produtos"));
      const double Valor = GetFieldFloat(Vendas_Dia_Query.fieldByName("Total_Vendas"));
      // The day is the database server's yesterday, not the job clock's.
      const core::DateTime Dia = Vendas_Dia_Query.fieldByName("Data").asDateTime();
      // A failed send is logged, not thrown.
      if (!CresceVendasDM->Envio_Diario_Total_Compras(Quantidade, Valor, Dia))
        Relato.DisplayTarefa("Erro transmitindo vendas do dia para o Cresce Vendas: " +
                                 std::to_string(CresceVendasDM->Status_Code()) + " - " +
                                 CresceVendasDM->Status_Text(),
                             core::LogPriority::err);
    }
  } catch (...) {
    // Closes the query on any error and lets the error go on; the normal path closes it below.
    Vendas_Dia_Query.close();
    throw;
  }
  Vendas_Dia_Query.close();
}
