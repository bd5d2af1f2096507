/*
 * Binds the store and parameters queries to one connection; Reabre closes then opens each so a new
 * run reads the current rows, and Fecha closes both.
 */
#include "app/jobs/Linhas_Locais.h"

const char* const kSql_Parametros = "SELECT * FROM sis_Parametros";
const char* const kSql_Loja =
    "SELECT l.*, e.Pseudo, e.CNPJ_CPF FROM sis_Lojas l LEFT JOIN emp_Empresas e ON e.Id_Empresa = "
    "l.Id_Empresa ORDER BY l.Id_Loja";

TLinhas_Locais::TLinhas_Locais(db::Connection& Conexao) : fParametros(Conexao), fLoja(Conexao) {
  fParametros.setSQL(kSql_Parametros);
  fLoja.setSQL(kSql_Loja);
}

void TLinhas_Locais::Reabre() {
  fLoja.close();
  fLoja.open();
  fParametros.close();
  fParametros.open();
}

void TLinhas_Locais::Fecha() {
  fLoja.close();
  fParametros.close();
}
