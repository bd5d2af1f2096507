/*
 * Shared machinery of the export modules: free helpers that read fields, build read-only queries,
 * set macros and pad progress columns, and the TModulo_Exportacao base, which connects DB, tracks
 * the initialised state, collects rejected records in Erros_Table and writes data files.
 * Inicializa_Exportacao runs Inicia_Inicializacao, the virtual Valida_Parametros, Conecta_Banco,
 * the virtual Prepara_Exportacao and Conclui_Inicializacao, in that order. Each export operation
 * starts with Inicia_Operacao and passes one TArquivo_Exportacao per file to Exporta_Arquivo,
 * which fills fSL and saves it through Grava_Arquivo. Finaliza_Exportacao reports Erros_Table and
 * ends the run.
 */
#include "exports/Modulo_Exportacao.h"

#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/core/ReplaceFile.h"
#include "platform/core/Text.h"
#include "platform/db/DbError.h"
#include "util/Formatos.h"
#include "util/UtilQv_Codificacao.h"
#include "util/UtilQv_Texto.h"
#include "util/UtilQv_Unicode.h"
#include "util/exSQL.h"

namespace {

const std::string kLinhaIgual19(19, '=');
const std::string kLinhaTraco19(19, '-');
const std::string kLinhaIgual40(40, '=');

// Counts blanks in UTF-8 characters, not bytes. For example, "Razão" is 6 bytes but 5 characters,
// so width 8 gives 3 blanks. Text that is already at or past the width gets no blanks and is never
// cut.
std::string Sem_Preenchimento(const std::string& text, int width) {
  const auto length = static_cast<int>(Utf8Length(text));
  return length >= width ? std::string() : std::string(width - length, ' ');
}

// aErro is an errno-style value, which std::strerror turns into words.
std::string Erro_Arquivo(const std::string& aNome, int aErro) {
  return "Não foi possível gravar o arquivo \"" + aNome + "\": " + std::strerror(aErro);
}

}  // namespace

std::string Texto_Campo(const db::Field& field) { return field.isNull() ? std::string() : field.asString(); }

std::string Campo(db::Query& aQuery, const char* aNome) { return Texto_Campo(aQuery.fieldByName(aNome)); }

std::string Sem_Brancos(const std::string& aTexto) {
  return std::string(core::trim(aTexto, core::Blanks::SpaceTab));
}

std::unique_ptr<db::Query> Nova_Query(db::Connection& aConexao, const std::string& aSql) {
  auto query = std::make_unique<db::Query>(aConexao);
  query->setSQL(aSql);
  query->setReadOnly(true);
  query->setRequiredFields(false);
  return query;
}

void Define_Macro(db::Query& aQuery, const char* aNome, const std::string& aValor) {
  if (db::Macro* macro = aQuery.findMacro(aNome)) macro->setValue(aValor);
}

std::string Alinha_Esquerda(const std::string& text, int width) {
  return text + Sem_Preenchimento(text, width);
}

std::string Alinha_Direita(const std::string& text, int width) {
  return Sem_Preenchimento(text, width) + text;
}

// Compression and pooling are set on DB before any connection is made; Conecta_Banco copies these
// settings and only adds server, port, database and credentials. The Erros_Table fields are
// defined once here, so Conclui_Inicializacao only has to open the table.
TModulo_Exportacao::TModulo_Exportacao(loop::Clock& clock) : fClock(clock) {
  db::ConnectionSettings settings;
  settings.compress = true;
  DB.setSettings(settings);
  DB.setPooling(true);
  Erros_Table.addField("Rotina", db::ftString, 64);
  Erros_Table.addField("Arquivo", db::ftString, 512);
  Erros_Table.addField("MsgErro", db::ftString, 256);
}

TModulo_Exportacao::~TModulo_Exportacao() { DB.disconnect(); }

void TModulo_Exportacao::Progresso(const std::string& aMsg_Status, std::int32_t aAtual, std::int32_t aTotal) {
  if (OnProgresso) OnProgresso(aMsg_Status, aAtual, aTotal);
}

bool TModulo_Exportacao::Conecta_Banco(db::Connection& aConexao, const std::string& aServidor,
                                       std::int32_t aPorta, const std::string& aBanco,
                                       const std::string& aUsuario, const std::string& aSenha,
                                       std::string& aMsg_Retorno) {
  aMsg_Retorno.clear();
  // The location text is used for both outcomes and never includes the password. For example, user
  // "Admin", server "srv", port 3306 and database "loja" give "admin@srv:3306/loja".
  const std::string onde =
      LowerCaseText(aUsuario) + "@" + aServidor + ":" + std::to_string(aPorta) + "/" + aBanco;
  try {
    // Disconnecting first makes the new settings take effect even when the connection was already
    // open. Starting from the current settings keeps the compression and pooling set at
    // construction.
    aConexao.disconnect();
    db::ConnectionSettings settings = aConexao.settings();
    settings.server = aServidor;
    settings.port = aPorta;
    settings.database = aBanco;
    settings.user = aUsuario;
    settings.password = aSenha;
    aConexao.setSettings(settings);
    aConexao.connect();
    aMsg_Retorno = "Conectado em " + onde;
    return true;
  } catch (const std::exception& e) {
    aMsg_Retorno = "Erro conectado em " + onde + " - " + e.what();
    return false;
  }
}

bool TModulo_Exportacao::Verifica_Inicializado(std::string& aMsg_Retorno) const {
  aMsg_Retorno.clear();
  if (fInicializado) return true;
  aMsg_Retorno = "Rotinas de exportações não inicializadas";
  return false;
}

bool TModulo_Exportacao::Valida_Periodo(const core::DateTime& aData_Inicial,
                                        const core::DateTime& aData_Final, std::string& aMsg_Retorno) const {
  aMsg_Retorno.clear();
  // The start is checked against the clock before the two dates are compared. A future start
  // therefore reports that error even when the end is earlier. Equal start and end dates pass.
  if (aData_Inicial > fClock.now()) {
    aMsg_Retorno = "Data inicial não pode ser maior que a data atual";
    return false;
  }
  if (aData_Inicial > aData_Final) {
    aMsg_Retorno = "Data inicial não pode ser maior que a data final";
    return false;
  }
  return true;
}

void TModulo_Exportacao::Registra_Erro(const std::string& aRotina, const std::string& aArquivo,
                                       const std::string& aMsgErro) {
  // Erros_Table is opened by Conclui_Inicializacao and closed by Finaliza_Exportacao, so records
  // are meant to be added between those two calls.
  Erros_Table.append();
  Erros_Table.fieldByName("Rotina").setAsString(aRotina);
  Erros_Table.fieldByName("Arquivo").setAsString(aArquivo);
  Erros_Table.fieldByName("MsgErro").setAsString(aMsgErro);
  Erros_Table.post();
}

bool TModulo_Exportacao::Verifica_Parametros(const std::vector<TVerificacao>& aVerificacoes,
                                             std::string& aMsg_Retorno) {
  aMsg_Retorno.clear();
  // Checks after the first failure are not run. A later check can rely on the earlier ones having
  // passed, and a normalising check such as Loja_Nao_Informada only changes its property when it
  // is reached.
  for (const TVerificacao& verificacao : aVerificacoes) {
    if (verificacao.Falha()) {
      aMsg_Retorno = verificacao.Texto;
      return false;
    }
  }
  return true;
}

bool TModulo_Exportacao::Loja_Nao_Informada() {
  // The property itself is rewritten, so code after a successful check sees the stripped value.
  CNPJ_CPF_Loja = StripPunctuation(CNPJ_CPF_Loja);
  return CNPJ_CPF_Loja.empty();
}

bool TModulo_Exportacao::Inicia_Operacao(const core::DateTime* aData_Inicial,
                                         const core::DateTime* aData_Final, std::string& aMsg_Retorno) {
  aMsg_Retorno.clear();
  // Each operation starts with an empty line buffer and an empty failure list, whatever the
  // previous operation left behind.
  fSL.clear();
  fFalhas_Arquivos.clear();
  if (!Verifica_Inicializado(aMsg_Retorno)) return false;
  // A null start skips the period check, for operations without a period. When the start is given
  // the end must be given too, because it is dereferenced.
  return !aData_Inicial || Valida_Periodo(*aData_Inicial, *aData_Final, aMsg_Retorno);
}

std::string TModulo_Exportacao::Texto_Datas(const core::DateTime& aData_Inicial,
                                            const core::DateTime& aData_Final) {
  return FormatDateTime("dd/mm/yyyy", aData_Inicial) + " a " + FormatDateTime("dd/mm/yyyy", aData_Final);
}

void TModulo_Exportacao::Define_Macros_Periodo(db::Query& aQuery, const core::DateTime* aData_Inicial,
                                               const core::DateTime* aData_Final) {
  // Data_Final is set only together with Data_Inicial. Limite is emptied in every case, which
  // overrides any limit a module put on the query when building it.
  if (aData_Inicial) {
    Define_Macro(aQuery, "Data_Inicial", DateToSql(*aData_Inicial));
    Define_Macro(aQuery, "Data_Final", DateToSql(*aData_Final));
  }
  Define_Macro(aQuery, "Limite", "");
}

void TModulo_Exportacao::Inicia_Inicializacao() {
  Limpa_Listas();
  fInicializado = false;
}

void TModulo_Exportacao::Conclui_Inicializacao() {
  // Closing and reopening discards the rows recorded by an earlier run, so each run reports only
  // its own rejections.
  Erros_Table.close();
  OpenDataSet(Erros_Table);
  fInicializado = true;
}

bool TModulo_Exportacao::Valida_Parametros(std::string& aMsg_Retorno) {
  aMsg_Retorno.clear();
  return true;
}

bool TModulo_Exportacao::Prepara_Exportacao(std::string& aMsg_Retorno) {
  aMsg_Retorno.clear();
  return true;
}

bool TModulo_Exportacao::Inicializa_Exportacao(const std::string& aServidor, std::int32_t aPorta,
                                               const std::string& aBanco, const std::string& aUsuario,
                                               const std::string& aSenha, std::string& aMsg_Retorno) {
  aMsg_Retorno.clear();
  Inicia_Inicializacao();
  if (!Valida_Parametros(aMsg_Retorno)) return false;
  // A connection failure ends initialisation here with Conecta_Banco's text, so Prepara_Exportacao
  // always runs on an open DB.
  if (!Conecta_Banco(DB, aServidor, aPorta, aBanco, aUsuario, aSenha, aMsg_Retorno)) return false;
  try {
    if (!Prepara_Exportacao(aMsg_Retorno)) return false;
  } catch (const std::exception& e) {
    aMsg_Retorno = e.what();
    return false;
  }
  // On success Conecta_Banco left its "Conectado em" text; clearing it here means success returns
  // an empty text.
  aMsg_Retorno.clear();
  Conclui_Inicializacao();
  return true;
}

void TModulo_Exportacao::Limpa_Listas() { fSL.clear(); }

void TModulo_Exportacao::Desconecta() { DB.disconnect(); }

// Lists are cleared and connections closed before the report, so the report reads only the
// in-memory Erros_Table.
void TModulo_Exportacao::Finaliza_Exportacao() {
  Limpa_Listas();
  Desconecta();
  // The active check keeps a module that was never initialised, or a second call, from reporting
  // anything.
  if (Erros_Table.active() && !Erros_Table.isEmpty()) {
    Progresso(kLinhaIgual40);
    Progresso("Ocorrem os seguintes erros na exportação");
    Progresso(kLinhaIgual40);
    bool primeira = true;
    std::string arquivo_anterior;
    for (Erros_Table.first(); !Erros_Table.eof(); Erros_Table.next()) {
      const std::string arquivo = Texto_Campo(Erros_Table.fieldByName("Arquivo"));
      // A dash line comes before the first row and before every row whose Arquivo differs from the
      // previous row. For example, rows for a, a, b, a get separators before rows 1, 3 and 4,
      // because rows are reported in table order, not grouped.
      if (primeira || arquivo != arquivo_anterior) Progresso(kLinhaTraco19);
      Progresso("Rotina: " + Texto_Campo(Erros_Table.fieldByName("Rotina")) + " - Arquivo: " + arquivo);
      Progresso("Mensagem de Erro: " + Texto_Campo(Erros_Table.fieldByName("MsgErro")));
      primeira = false;
      arquivo_anterior = arquivo;
    }
    Progresso(kLinhaIgual40);
  }
  Erros_Table.close();
  fInicializado = false;
}

void TModulo_Exportacao::Abre_Query(db::Query& aQuery) {
  try {
    // Only a lost connection is retried, and only once. A second failure, or any other DbError,
    // propagates to the caller.
    OpenDataSet(aQuery);
  } catch (const db::DbError& e) {
    if (!e.isConnectionLost()) throw;
    OpenDataSet(aQuery);
  }
}

std::string TModulo_Exportacao::Nome_Completo(const std::string& aNome) const {
  // A slash is added only when Pasta lacks one. "exp" and "exp/" both give "exp/a.csv", and an
  // empty Pasta gives "/a.csv".
  if (!Pasta.empty() && Pasta.back() == '/') return Pasta + aNome;
  return Pasta + "/" + aNome;
}

void TModulo_Exportacao::Grava_Arquivo(const std::string& aNome_Completo) const {
  std::string texto;
  // Every line ends in CR LF, the last one included, so an empty fSL gives an empty file. Lines
  // are joined as UTF-8 and converted once.
  for (const std::string& linha : fSL) texto += linha + "\r\n";
  texto = Utf8ToWindows1252(texto);

  try {
    core::replaceFile(aNome_Completo, texto);
  } catch (const std::system_error& e) {
    throw std::runtime_error(Erro_Arquivo(aNome_Completo, e.code().value()));
  }
}

bool TModulo_Exportacao::Exporta_Arquivo(const TArquivo_Exportacao& aArquivo, std::string& aMsg_Retorno) {
  // aArquivo.Query must be set. Nome must already be the full path, because it goes straight to
  // Grava_Arquivo.
  db::Query& query = *aArquivo.Query;
  std::int32_t registros = 0;
  bool salvo = false;
  Progresso(kLinhaIgual19);
  Progresso(aArquivo.Linha_Inicio);
  Progresso("Arquivo: " + aArquivo.Nome);
  try {
    Progresso(aArquivo.Linha_Selecao);
    Progresso(kLinhaTraco19);
    Progresso(aArquivo.Legenda);
    Progresso(kLinhaTraco19);
    // The query is closed first, so the macros set next apply when it is opened again.
    query.close();
    if (aArquivo.Macros) aArquivo.Macros(query);
    Abre_Query(query);
    // When Msg_Sem_Linhas is empty, a query without rows still writes a file holding only the
    // header records and reports "Exportado: 0/0".
    if (!aArquivo.Msg_Sem_Linhas.empty() && query.isEmpty()) {
      aMsg_Retorno = aArquivo.Msg_Sem_Linhas;
    } else {
      if (aArquivo.Cabecalhos) aArquivo.Cabecalhos();
      for (query.first(); !query.eof(); query.next()) {
        std::string linha;
        std::string registro;
        // A rejected row adds nothing and is not counted, so the count is accepted rows over rows
        // read. For example, 98 accepted of 100 gives "98/100".
        if (!aArquivo.Registro(linha, registro)) continue;
        Progresso(linha, query.recNo(), query.recordCount());
        fSL.push_back(std::move(registro));
        ++registros;
      }
      // The file is written only after every row was processed. An exception from the query or
      // from a Registro call skips the write and leaves an existing file as it was.
      Grava_Arquivo(aArquivo.Nome);
      const std::string contagem = std::to_string(registros) + "/" + std::to_string(query.recordCount());
      Progresso("---", query.recNo(), query.recordCount());
      Progresso("Final! Exportado " + contagem, query.recNo(), query.recordCount());
      aMsg_Retorno = "Exportado: " + contagem;
      salvo = true;
    }
  } catch (const std::exception& e) {
    // Errors from the query, the records or the write all become the prefixed text, and the result
    // stays false.
    aMsg_Retorno = aArquivo.Prefixo_Erro + e.what();
  }
  // This runs on every path, including caught errors, so the next file starts with an empty buffer
  // and a closed query.
  fSL.clear();
  query.close();
  return salvo;
}
