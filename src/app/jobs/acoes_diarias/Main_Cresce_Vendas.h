#pragma once
// Step 9 of the daily run: the previous day's sales totals (item lines and value) sent to the
// Cresce Vendas loyalty club with the store's access settings from the parameters row. One object
// per run; it reaches the window only through its roles (Job_Host.h). User-interface thread only.

#include <string>

#include "app/jobs/Job_Host.h"
#include "ecommerce/QvCresceVendas_Module.h"
#include "platform/db/Query.h"

class TCresce_Vendas {
 public:
  // The roles and Parametros (the daily run's parameters row, open) must outlive the object; Rede
  // says where the service is reached.
  TCresce_Vendas(TPapeis_Job Papeis, const db::DataSet& Parametros, TQvCresceVendas_Rede Rede = {});
  TCresce_Vendas(const TCresce_Vendas&) = delete;
  TCresce_Vendas& operator=(const TCresce_Vendas&) = delete;

  // Reads the current parameters row (the run's, open and positioned), creates the
  // client, configures it for the club and sends the day before the server's current date. Service
  // failures are logged in the daily-actions log; a database error reading the sales goes on to the
  // caller, with the sales query closed and the client freed.
  void Envia_Vendas_Cresce_Vendas();

 private:
  TJob_Relato& Relato;
  const db::DataSet& Parametros;
  TQvCresceVendas_Rede fRede;
  bool fCresce_Vendas_Ativo = false;
  std::string fCresce_Vendas_User;
  std::string fCresce_Vendas_Token;
  bool fCresce_Vendas_SandBox = false;
  db::Query Vendas_Dia_Query;
};
