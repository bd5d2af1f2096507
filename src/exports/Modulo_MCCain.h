#pragma once
// The McCain export module: comma-separated files with fixed names (clients, products, sales,
// stock with the expiry dates of the partner's WMS database, monthly closing). Frame, lifecycle and
// threading as TModulo_Exportacao; a second connection, DB_FTI, reaches the WMS database.

#include <memory>
#include <string>
#include <vector>

#include "exports/Modulo_Exportacao.h"

using TQvExportacao_MCCain_Progresso = TQvExportacao_Progresso;

class TMD_MCCain : public TModulo_Exportacao {
 public:
  explicit TMD_MCCain(loop::Clock& clock = loop::systemClock());
  ~TMD_MCCain() override;

  // The store's client code in the WMS, exactly 5 characters.
  std::string Cli_FTI;
  // Product-group ids separated by commas; Inicializa_Exportacao replaces it by the SQL condition
  // ("= 40" or "in (40,41)"), so a second initialisation needs it set again.
  std::string Grupos;
  // Full names of the files begun since the last Inicializa_Exportacao, in order.
  std::vector<std::string> Nomes_Arqs;

  // Takes the place of the frame's form: checks the properties, connects DB and DB_FTI and builds
  // the group condition. True with the "Conectado em" text of the WMS connection; False with the
  // reason.
  bool Inicializa_Exportacao(const std::string& aServidor, std::int32_t aPorta, const std::string& aBanco,
                             const std::string& aUsuario, const std::string& aSenha,
                             const std::string& aServidor_FTI, std::int32_t aPorta_FTI,
                             const std::string& aBanco_FTI, const std::string& aUsuario_FTI,
                             const std::string& aSenha_FTI, std::string& aMsg_Retorno);

  // One file each; True with "Exportado: n/m", False with the reason (no new file then).
  bool Exporta_Clientes(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                        std::string& aMsg_Retorno);
  bool Exporta_Produtos(std::string& aMsg_Retorno);
  bool Exporta_Vendas(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                      std::string& aMsg_Retorno);
  bool Exporta_Estoque(std::string& aMsg_Retorno);
  bool Exporta_Fechamento(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                          std::string& aMsg_Retorno);

 protected:
  void Limpa_Listas() override;
  void Desconecta() override;
  bool Valida_Parametros(std::string& aMsg_Retorno) override;

 private:
  bool Monta_Condicao_Grupos(std::string& aMsg_Retorno);
  // The common part of every McCain file: fixed name, header of column names, one line per row.
  bool Exporta_CSV(TArquivo_Exportacao& aArquivo, const std::string& aNome,
                   const core::DateTime* aData_Inicial, const core::DateTime* aData_Final,
                   std::string& aMsg_Retorno);

  db::Connection DB_FTI;
  std::unique_ptr<db::Query> Clientes_Query;
  std::unique_ptr<db::Query> Produtos_Query;
  std::unique_ptr<db::Query> Vendas_Query;
  std::unique_ptr<db::Query> Estoque_Query;
  std::unique_ptr<db::Query> Fechamento_Query;
  std::unique_ptr<db::Query> Vencimento_FTI_Query;
};
