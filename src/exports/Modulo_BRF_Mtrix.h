#pragma once
// The BRF/Mtrix export module: fixed-width files for BRF, one per establishment of the requester
// (every address of every company whose CNPJ begins with the requester's 8-digit root): sales,
// stock, clients, sales force and products. Frame, lifecycle and threading as TModulo_Exportacao.

#include <memory>
#include <string>
#include <vector>

#include "exports/Modulo_Exportacao.h"

using TQvExportacao_BRF_Mtrix_Progresso = TQvExportacao_Progresso;

// The postal code reduced to its digits, as its first five characters, "-" and characters six to
// eight (as many as there are): "12345678" -> "12345-678", "" -> "-".
std::string Formata_CEP(const std::string& aCEP);

class TMD_BRF : public TModulo_Exportacao {
 public:
  explicit TMD_BRF(loop::Clock& clock = loop::systemClock());
  ~TMD_BRF() override;

  // The requester's CNPJ/CPF (reduced to its digits by Inicializa_Exportacao).
  std::string CNPJ_CPF_Solicitante;
  // Store code of exactly 3 characters, upper-cased into the file names.
  std::string Sigla_Loja;
  // Full names of the files begun since the last Inicializa_Exportacao, in order (a name is added
  // before its file is written, and stays when the file fails).
  std::vector<std::string> Nomes_Arqs;

  // Inicializa_Exportacao is the frame's: checks, connects and finds the establishments.

  // The export operations: one file per establishment. True as soon as one file was saved;
  // aMsg_Retorno holds the outcome of the last establishment ("Exportado: n/m" or its error).
  bool Exporta_Vendas(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                      std::string& aMsg_Retorno);
  bool Exporta_Estoque(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                       std::string& aMsg_Retorno);
  bool Exporta_Clientes(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                        std::string& aMsg_Retorno);
  // Clients whose seller, supervisor or manager is missing are left out and recorded in Erros_Table.
  bool Exporta_Forca_Vendas(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                            std::string& aMsg_Retorno);
  bool Exporta_Produtos(const core::DateTime& aData_Atual, std::string& aMsg_Retorno);

 protected:
  void Limpa_Listas() override;
  bool Valida_Parametros(std::string& aMsg_Retorno) override;
  // The requester lookup: every address of every company whose CNPJ begins with the requester's
  // root, left open in Solicitante_Query for the export operations.
  bool Prepara_Exportacao(std::string& aMsg_Retorno) override;

 private:
  struct TEstabelecimento {
    std::string Id_Endereco;  // integer text; empty when the row has no address
    std::string Razao;
    std::string CNPJ_CPF;
  };
  using TMonta_Arquivo = std::function<void(TArquivo_Exportacao&, const TEstabelecimento&)>;

  std::string Nome_Arquivo(const std::string& aTipo);
  // One file per establishment; the queries get the establishment's address id and the period.
  bool Exporta_Estabelecimentos(const std::string& aTipo, const core::DateTime* aData_Inicial,
                                const core::DateTime* aData_Final, const TMonta_Arquivo& aMonta,
                                std::string& aMsg_Retorno);

  std::unique_ptr<db::Query> Solicitante_Query;
  std::unique_ptr<db::Query> Produtos_Query;
  std::unique_ptr<db::Query> Forca_Vendas_Query;
  std::unique_ptr<db::Query> Clientes_Query;
  std::unique_ptr<db::Query> Posicao_Estoque_Query;
  std::unique_ptr<db::Query> Vendas_Query;
};
