#pragma once
// What every partner export module has in common: the published properties the automatic-export
// scheduler sets, the module's own database connection, the initialised state, the progress event,
// the table of rejected records and the line buffer that becomes a data file.
//
// A module serves one run of one configured export on the user-interface thread: the scheduler sets
// the properties, calls Inicializa_Exportacao, the module's export operations and
// Finaliza_Exportacao, then destroys it. Operations answer with a Boolean and a text; nothing is
// thrown out of them. Not thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/DateTime.h"
#include "platform/db/Connection.h"
#include "platform/db/MemTable.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"

// The progress event: every status line (counters 0, 0) and the line of each row read with the
// query's current row number and row count. Called synchronously on the caller's thread.
using TQvExportacao_Progresso =
    std::function<void(const std::string& aMsg_Status, std::int32_t aAtual, std::int32_t aTotal)>;

// Value of a field as text; a null value gives "".
std::string Texto_Campo(const db::Field& field);
// Texto_Campo of the query's field of that name (DbError when there is none).
std::string Campo(db::Query& aQuery, const char* aNome);
// The text without blanks and tabs at either end.
std::string Sem_Brancos(const std::string& aTexto);
// A read-only query on the connection for the statement, with the required-fields option off.
std::unique_ptr<db::Query> Nova_Query(db::Connection& aConexao, const std::string& aSql);
// Sets the query's macro of that name when the statement has it.
void Define_Macro(db::Query& aQuery, const char* aNome, const std::string& aValor);
// printf-style "%-Ns" and "%Ns" counted in characters: pads with blanks, never cuts.
std::string Alinha_Esquerda(const std::string& text, int width);
std::string Alinha_Direita(const std::string& text, int width);

class TModulo_Exportacao {
 public:
  // The clock gives the time stamps of the file names and the "now" of the period check; it must
  // outlive the module.
  explicit TModulo_Exportacao(loop::Clock& clock);
  virtual ~TModulo_Exportacao();
  TModulo_Exportacao(const TModulo_Exportacao&) = delete;
  TModulo_Exportacao& operator=(const TModulo_Exportacao&) = delete;

  // Receives every progress and report line; none after creation.
  TQvExportacao_Progresso OnProgresso;
  // Folder that receives the files (not created by the module).
  std::string Pasta;
  // The store's CNPJ; Valida_Parametros reduces it to its digits.
  std::string CNPJ_CPF_Loja;

  // Records rejected by a module's data rule: Rotina (64), Arquivo (512), MsgErro (256). Open and
  // empty after a successful Inicializa_Exportacao; closed (rows discarded) by Finaliza_Exportacao.
  db::MemTable Erros_Table;

  // Checks the properties (Valida_Parametros), connects DB and runs the module's preparation
  // (Prepara_Exportacao). False with the failing step's text; success leaves aMsg_Retorno empty and
  // the module initialised with Erros_Table open and empty.
  bool Inicializa_Exportacao(const std::string& aServidor, std::int32_t aPorta, const std::string& aBanco,
                             const std::string& aUsuario, const std::string& aSenha,
                             std::string& aMsg_Retorno);

  // Clears the module's lists, closes its connections, reports the rows of Erros_Table through
  // OnProgresso and closes it; the module is then not initialised. Calling it again reports nothing.
  void Finaliza_Exportacao();

  // True between a successful Inicializa_Exportacao and the next Finaliza_Exportacao.
  bool Inicializado() const { return fInicializado; }

  // The error texts of the files the last export operation could not write, in order. An operation
  // that writes one file per establishment answers true when any of them was written, so this is
  // where the others' failures are found. Emptied when the next operation starts.
  const std::vector<std::string>& Falhas_Arquivos() const { return fFalhas_Arquivos; }

 protected:
  // Everything one data file needs from its operation: the texts of its progress lines, its query
  // and how to set its macros, its header records and one record per row.
  struct TArquivo_Exportacao {
    std::string Nome;  // full file name
    std::string Linha_Inicio;
    std::string Linha_Selecao;
    std::string Legenda;  // column captions
    std::string Prefixo_Erro;
    db::Query* Query = nullptr;
    std::function<void(db::Query&)> Macros;
    // Adds the file's header records to fSL (may be empty).
    std::function<void()> Cabecalhos;
    // For the current row: false rejects it (no record, no line); true gives the row's progress
    // line and its record.
    std::function<bool(std::string& aLinha, std::string& aRegistro)> Registro;
    // When set, a query without rows fails with this text and writes no file.
    std::string Msg_Sem_Linhas;
  };

  // Calls OnProgresso when one is assigned.
  void Progresso(const std::string& aMsg_Status, std::int32_t aAtual = 0, std::int32_t aTotal = 0);
  // Connects the connection anew with these settings; the text says where it connected or why not.
  bool Conecta_Banco(db::Connection& aConexao, const std::string& aServidor, std::int32_t aPorta,
                     const std::string& aBanco, const std::string& aUsuario, const std::string& aSenha,
                     std::string& aMsg_Retorno);
  bool Verifica_Inicializado(std::string& aMsg_Retorno) const;
  bool Valida_Periodo(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                      std::string& aMsg_Retorno) const;
  void Registra_Erro(const std::string& aRotina, const std::string& aArquivo, const std::string& aMsgErro);

  // One check of Valida_Parametros: Falha runs (and may normalise a property) and says whether
  // the check failed.
  struct TVerificacao {
    std::function<bool()> Falha;
    std::string Texto;
  };
  // Runs the checks in order; the first that fails leaves its text and gives false.
  static bool Verifica_Parametros(const std::vector<TVerificacao>& aVerificacoes, std::string& aMsg_Retorno);
  // CNPJ_CPF_Loja reduced to its digits; true when nothing is left.
  bool Loja_Nao_Informada();

  // Steps 1 and 2 of an export operation: text emptied, line buffer cleared, the initialised state
  // and (when the operation takes one) the period checked.
  bool Inicia_Operacao(const core::DateTime* aData_Inicial, const core::DateTime* aData_Final,
                       std::string& aMsg_Retorno);
  // "dd/mm/yyyy a dd/mm/yyyy" for the start lines.
  static std::string Texto_Datas(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final);

  // The macros every export query may have: the period as quoted 'yyyy-mm-dd' literals (when given)
  // and Limite emptied, so the query returns all its rows.
  static void Define_Macros_Periodo(db::Query& aQuery, const core::DateTime* aData_Inicial,
                                    const core::DateTime* aData_Final);

  // Steps of Inicializa_Exportacao shared by every module: lists cleared and not initialised
  // (Inicia_Inicializacao), then, when the module's checks and preparation passed, Erros_Table
  // emptied and initialised (Conclui_Inicializacao).
  void Inicia_Inicializacao();
  void Conclui_Inicializacao();

  // The module's checks of its properties, in order; the first failure gives its text.
  virtual bool Valida_Parametros(std::string& aMsg_Retorno);
  // The module's last step of Inicializa_Exportacao (the requester lookup); an error it throws
  // becomes the text.
  virtual bool Prepara_Exportacao(std::string& aMsg_Retorno);

  // The module's lists (fSL and, where the module has it, Nomes_Arqs).
  virtual void Limpa_Listas();
  // Closes the module's connections.
  virtual void Desconecta();

  // Opens the query; a statement interrupted by a lost connection is run once more on a new one.
  static void Abre_Query(db::Query& aQuery);
  // Pasta + separator + name.
  std::string Nome_Completo(const std::string& aNome) const;
  // Saves fSL as the file: Windows-1252, CR LF after every line, written beside it and then put in
  // place in one step, so the file is either the old one or the whole new one. Throws
  // std::runtime_error with the file system's message.
  void Grava_Arquivo(const std::string& aNome_Completo) const;
  // One file of an export operation: progress lines, query, records, save, outcome text. True when
  // the file was saved; fSL is cleared and the query closed in every case.
  bool Exporta_Arquivo(const TArquivo_Exportacao& aArquivo, std::string& aMsg_Retorno);

  loop::Clock& fClock;
  db::Connection DB;
  bool fInicializado = false;
  std::vector<std::string> fSL;
  std::vector<std::string> fFalhas_Arquivos;
};
