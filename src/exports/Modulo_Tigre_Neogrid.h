#pragma once
// The Tigre/Neogrid export module: the pipe-separated stock report "RELEST" of the products of the
// requester's supplier group, one file per run. Frame, lifecycle and threading as
// TModulo_Exportacao.

#include <memory>
#include <string>

#include "exports/Modulo_Exportacao.h"

using TQvExportacao_Tigre_Neogrid_Progresso = TQvExportacao_Progresso;

class TMD_Neogrid : public TModulo_Exportacao {
 public:
  explicit TMD_Neogrid(loop::Clock& clock = loop::systemClock());
  ~TMD_Neogrid() override;

  // Address id of the requester (a supplier's address); -1 after creation.
  std::int64_t Id_Endereco_Solicitante = -1;
  // Empty after creation; no operation writes it.
  std::string Nome_Arq;

  // Inicializa_Exportacao (the frame's): checks, connects and looks the requester up.
  // Puts the header record into the line buffer (after clearing it).
  bool Monta_Cabecalho(std::string& aMsg_Retorno);
  // Writes the report file. A group with no product is a failure and writes no file.
  bool Exporta_Dados(std::string& aMsg_Retorno);

 protected:
  bool Valida_Parametros(std::string& aMsg_Retorno) override;
  // The requester lookup: its CNPJ and its group's AutXML CNPJ, both as digits.
  bool Prepara_Exportacao(std::string& aMsg_Retorno) override;

 private:
  std::string fCNPJ_CPF_Solicitante;
  std::string fCNPJ_CPF_AutXML;
  std::unique_ptr<db::Query> Solicitante_Query;
  std::unique_ptr<db::Query> Cabecalho_Query;
  std::unique_ptr<db::Query> Estoque_Query;
};
