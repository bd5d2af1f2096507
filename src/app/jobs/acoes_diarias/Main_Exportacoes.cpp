/*
 * Runs the partner exports configured in sis_Exportacoes as one pass per call.
 * Executa_Exportacoes_Automaticas opens the unblocked rows, calls Executa_Exportacao on each row,
 * and then, in a second walk, notifies the responsibles of the rows that ran. Executa_Exportacao
 * checks the row's weekday and hour window, picks the partner runner by Identificador and stores
 * the date, outcome and trimmed log back in the row. Each runner hands its module and its ordered
 * operations to Executa_Modulo, which owns the module until its final block. Resultados,
 * Tamanho_Log and the run's log are shared state that lives only within one pass or one run.
 */
#include "app/jobs/acoes_diarias/Main_Exportacoes.h"

#include "app/jobs/Com_Final.h"
#include "app/jobs/Linhas_Locais.h"
#include "exports/Modulo_BRF_Mtrix.h"
#include "exports/Modulo_MCCain.h"
#include "exports/Modulo_Tigre_Neogrid.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"
#include "util/UtilQv_Texto.h"
#include "util/exSQL.h"

namespace {

// Length of the window after a row's start hour in which the row counts as due: one hour,
// inclusive at both ends.
constexpr std::int64_t kJanela_ms = 60LL * 60 * 1000;

// The requester's CNPJ comes through its address and company. The fixed order keeps record numbers
// stable, and Resultados is indexed by them.
const char* const kSql_Exportacoes =
    "SELECT x.*, e.CNPJ_CPF AS CNPJ_CPF_Solicitante FROM sis_Exportacoes x"
    " LEFT JOIN emp_Enderecos n ON n.Id_Endereco = x.Id_Solicitante"
    " LEFT JOIN emp_Empresas e ON e.Id_Empresa = n.Id_Empresa"
    " WHERE x.Bloqueado IS NULL OR x.Bloqueado = 0 ORDER BY x.Id_Exportacao";

// Links a weekday number to the row's flag column and start-hour column for that day.
struct TDia_Exportacao {
  int Dia;
  const char* Coluna_Dia;
  const char* Coluna_Hora;
};

// Sunday is number 1, and the rest follow in order up to Saturday as 7. Agora has a single
// weekday, so at most one entry can match.
const TDia_Exportacao kDias[] = {{2, "Segunda", "Hora_Segunda"}, {3, "Terca", "Hora_Terca"},
                                 {4, "Quarta", "Hora_Quarta"},   {5, "Quinta", "Hora_Quinta"},
                                 {6, "Sexta", "Hora_Sexta"},     {7, "Sabado", "Hora_Sabado"},
                                 {1, "Domingo", "Hora_Domingo"}};

// Runs Corpo, then Fim, also when Corpo throws (the error then goes on after Fim).
// The lines of a memo, line breaks CR LF or LF, blank lines skipped.
std::vector<std::string> Linhas(const std::string& Texto) {
  std::vector<std::string> linhas;
  std::size_t inicio = 0;
  // Using <= means text after the last newline is still read. For example, "a\r\n\r\nb" yields "a"
  // from 0..2, then a line holding only "\r" that becomes empty and is dropped, then "b". An empty
  // text yields no lines.
  while (inicio <= Texto.size()) {
    std::size_t fim = Texto.find('\n', inicio);
    if (fim == std::string::npos) fim = Texto.size();
    std::string linha = Texto.substr(inicio, fim - inicio);
    // Removes the CR of a CR LF break, so both break styles give the same lines.
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    // Lines made only of spaces or tabs are skipped, just like empty ones.
    if (linha.find_first_not_of(" \t") != std::string::npos) linhas.push_back(linha);
    inicio = fim + 1;
  }
  return linhas;
}

// The Log column's size in bytes (0: not known, no limit).
const char* const kSql_Tamanho_Log =
    "SELECT CHARACTER_OCTET_LENGTH FROM information_schema.COLUMNS"
    " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'sis_Exportacoes' AND COLUMN_NAME = 'Log'";

// Put in front of a trimmed log. Its length is taken out of the room left for the log's tail.
const char* const kAviso_Log_Cortado =
    "(Log reduzido ao tamanho da coluna: as linhas iniciais foram omitidas)\r\n";

// Keeps the end of the log, where the outcome stands, within Limite bytes: whole lines after a
// notice that the start was cut, or at least whole UTF-8 characters.
std::string Ajusta_Log(const std::string& Log, std::uint64_t Limite) {
  // A Limite of 0 means the column size is not known, so the log is kept whole.
  if (Limite == 0 || Log.size() <= Limite) return Log;
  const std::string aviso = kAviso_Log_Cortado;
  // With no room for the notice plus at least one byte, nothing is stored.
  if (Limite <= aviso.size()) return std::string();
  // The first byte of the longest tail that fits after the notice.
  std::size_t inicio = Log.size() - (Limite - aviso.size());
  // The search starts one byte earlier, so a tail that already begins right after a newline is
  // kept whole. Example: with 7 bytes of room in the 10-byte "abc\ndefgh\n", inicio is 3, the
  // newline is found at 3, and "defgh\n" is kept.
  const std::size_t linha = Log.find('\n', inicio == 0 ? 0 : inicio - 1);
  if (linha != std::string::npos && linha + 1 < Log.size())
    inicio = linha + 1;
  else
    while (inicio < Log.size() && (static_cast<unsigned char>(Log[inicio]) & 0xC0) == 0x80) ++inicio;
  return aviso + Log.substr(inicio);
}

}  // namespace

// Both queries only get their SQL here. They are opened later by the pass and by the McCain
// export.
TExportacoes_Automaticas::TExportacoes_Automaticas(TPapeis_Job Papeis, const TJob_Dados_Loja& Dados_Loja)
    : Relato(Papeis.Relato),
      Ciclo(Papeis.Ciclo),
      Base_Local(Papeis.Base_Local),
      Dados_Loja(Dados_Loja),
      Exportacoes_Query(std::make_unique<db::Query>(Papeis.Base_Local.Db_Local())),
      Parametros_Query(std::make_unique<db::Query>(Papeis.Base_Local.Db_Local())) {
  Parametros_Query->setSQL(kSql_Parametros);
  Exportacoes_Query->setSQL(kSql_Exportacoes);
}

TExportacoes_Automaticas::~TExportacoes_Automaticas() = default;

const db::DataSet& TExportacoes_Automaticas::Parametros() const { return *Parametros_Query; }

void TExportacoes_Automaticas::Executa_Exportacoes_Automaticas() {
  // Stops a second pass from starting while one is already running, for example when one is
  // started from inside a handler of the first.
  if (fExecutando_Busca_Exportacoes) return;
  fExecutando_Busca_Exportacoes = true;
  fPode_Exportacoes_Automaticas = false;
  db::Query& q = *Exportacoes_Query;
  Com_Final(
      [&] {
        q.close();
        q.open();
        // Forces the Log column size to be read again, at most once, in this pass.
        Tamanho_Log.reset();
        // One {ran, succeeded} pair per record, all starting false. Executa_Exportacao and the
        // notification walk both use recNo() - 1 to index it.
        Resultados.assign(static_cast<std::size_t>(q.recordCount()), {false, false});
        // Every due row is run first. The return value is not needed here because the outcome is
        // kept in Resultados.
        for (q.first(); !q.eof(); q.next()) Executa_Exportacao();
        // Notices go out only after every row has run, and only for rows that ran in this pass.
        for (q.first(); !q.eof(); q.next()) {
          if (GetFieldBool(q.fieldByName("Notificar_Responsaveis")) &&
              !q.fieldByName("Responsaveis").asString().empty() && Resultados.at(q.recNo() - 1).first)
            Notifica_Responsaveis_Exportacao();
        }
      },
      [&] {
        // Runs even when a row's run throws. The guard is cleared, so the next tick can start a
        // fresh pass.
        q.close();
        Resultados.clear();
        fExecutando_Busca_Exportacoes = false;
      });
}

bool TExportacoes_Automaticas::Esta_No_Horario_Exportacao(const core::DateTime& Agora, int Dia,
                                                          const char* Coluna_Dia, const char* Coluna_Hora) {
  // The row's flag and hour are read only after the weekday matches.
  if (Agora.dayOfWeek() != Dia) return false;
  db::Query& q = *Exportacoes_Query;
  if (!GetFieldBool(q.fieldByName(Coluna_Dia))) return false;
  // Times are compared as milliseconds within the day. With a start of 08:00, the row is due from
  // 08:00:00.000 up to and including 09:00:00.000.
  const std::int64_t hora = Agora.timeOfDay().msecsSinceEpoch();
  const std::int64_t inicio = q.fieldByName(Coluna_Hora).asDateTime().timeOfDay().msecsSinceEpoch();
  return hora >= inicio && hora <= inicio + kJanela_ms;
}

bool TExportacoes_Automaticas::Executa_Exportacao() {
  db::Query& q = *Exportacoes_Query;
  // A single reading of the clock is used for the weekday checks, today's date and the stored
  // Data_Ultima_Exportacao.
  const core::DateTime agora = Ciclo.Clock().now();
  fPode_Exportacoes_Automaticas = false;
  // The assignment inside the condition leaves the flag true only when a weekday entry matched.
  for (const TDia_Exportacao& d : kDias) {
    if ((fPode_Exportacoes_Automaticas =
             Esta_No_Horario_Exportacao(agora, d.Dia, d.Coluna_Dia, d.Coluna_Hora)))
      break;
  }
  if (!fPode_Exportacoes_Automaticas) return true;

  const std::int32_t identificador = GetFieldInt(q.fieldByName("Identificador"));
  // Rows with any other Identificador are left untouched and count as nothing run.
  if (identificador != 1 && identificador != 3 && identificador != 4) return true;
  const core::DateTime hoje = agora.date();
  const core::DateTime ultima = q.fieldByName("Data_Ultima_Exportacao").asDateTime().date();
  // A row already exported today is skipped, so each row runs at most once a day even when later
  // ticks fall in the same window.
  if (ultima == hoje) return true;

  bool resultado = false;
  // Created before the runner so that Progresso_Exportacao and Registra_Falha have somewhere to
  // collect lines. It is freed again in the final block.
  fLog_Exportacoes_Automaticas = std::make_unique<std::vector<std::string>>();
  Com_Final(
      [&] {
        if (identificador == 1)
          resultado = Exporta_BRF_Mtrix(hoje, ultima);
        else if (identificador == 4)
          resultado = Exporta_McCain(hoje, ultima);
        else
          resultado = Exporta_Tigre_Neogrid();

        std::string log;
        for (const std::string& linha : *fLog_Exportacoes_Automaticas) log += linha + "\r\n";
        // The column size is read only once a row has actually run, and then at most once per
        // pass.
        if (!Tamanho_Log) Tamanho_Log = Le_Tamanho_Log();
        // Stores the run's time, its outcome and the log in the current row. If the runner threw,
        // none of this happens.
        q.edit();
        q.fieldByName("Data_Ultima_Exportacao").setAsDateTime(agora);
        // 1 marks a successful run and 2 a failed one.
        q.fieldByName("Situacao").setAsInteger(resultado ? 1 : 2);
        q.fieldByName("Log").setAsString(Ajusta_Log(log, *Tamanho_Log));
        q.post();
        // Marks the row as run with its outcome, which the notification walk reads later.
        Resultados.at(q.recNo() - 1) = {true, resultado};
      },
      [&] { fLog_Exportacoes_Automaticas.reset(); });
  return resultado;
}

std::uint64_t TExportacoes_Automaticas::Le_Tamanho_Log() {
  db::Query tamanho(Base_Local.Db_Local());
  tamanho.setSQL(kSql_Tamanho_Log);
  tamanho.open();
  // With no matching column the result is 0, which Ajusta_Log treats as no limit.
  return tamanho.isEmpty() ? 0 : static_cast<std::uint64_t>(GetFieldInt64(tamanho.field(0)));
}

void TExportacoes_Automaticas::Progresso_Exportacao(const std::string& aMsg_Status, std::int32_t,
                                                    std::int32_t) {
  // Status lines that arrive outside a run are dropped.
  if (fLog_Exportacoes_Automaticas) fLog_Exportacoes_Automaticas->push_back(aMsg_Status);
}

void TExportacoes_Automaticas::Registra_Falha(const std::string& Linha) {
  Relato.DisplayTarefa(Linha, core::LogPriority::err);
  if (fLog_Exportacoes_Automaticas) fLog_Exportacoes_Automaticas->push_back(Linha);
}

void TExportacoes_Automaticas::Registra_Falha_Arquivo(const std::string& Linha) {
  Relato.Display(Linha, core::LogPriority::warning);
  Progresso_Exportacao(Linha, 0, 0);
}

void TExportacoes_Automaticas::Prepara_Modulo(TModulo_Exportacao& Modulo) {
  // Sends the module's progress to this scheduler's log of the running export. The progress
  // counters are not used.
  Modulo.OnProgresso = [this](const std::string& aMsg_Status, std::int32_t aAtual, std::int32_t aTotal) {
    Progresso_Exportacao(aMsg_Status, aAtual, aTotal);
  };
  Modulo.Pasta = Exportacoes_Query->fieldByName("Pasta").asString();
  Modulo.CNPJ_CPF_Loja = Dados_Loja.Dados_Loja().CNPJ_Loja;
}

bool TExportacoes_Automaticas::Executa_Modulo(std::unique_ptr<TModulo_Exportacao> Modulo,
                                              const std::string& Linha_Fim,
                                              const std::string& Prefixo_Conexao,
                                              const std::function<void()>& Prepara,
                                              const std::function<bool(std::string&)>& Inicializa,
                                              const std::vector<TOperacao>& Operacoes,
                                              const std::function<void()>& Antes_Fim) {
  bool resultado = false;
  Com_Final(
      [&] {
        Prepara_Modulo(*Modulo);
        Prepara();
        std::string msg;
        // On a connection failure the lambda returns, so resultado stays false. The final block
        // still finalizes and frees the module.
        if (!Inicializa(msg)) {
          Registra_Falha(Prefixo_Conexao + msg);
          return;
        }
        for (const TOperacao& operacao : Operacoes) {
          msg.clear();
          const bool ok = operacao.second(msg);
          // Files that failed inside an operation that still answered true (another establishment's
          // file was written) would otherwise leave no trace.
          for (const std::string& falha : Modulo->Falhas_Arquivos())
            if (ok || falha != msg) Registra_Falha_Arquivo(operacao.first + falha);
          // The first failing operation ends the run, and the operations after it are not called.
          if (!ok) {
            Registra_Falha(operacao.first + msg);
            return;
          }
        }
        resultado = true;
      },
      [&] {
        // Nested so that the module is still freed, Antes_Fim runs and the end line is shown even
        // when Finaliza_Exportacao throws.
        Com_Final([&] { Modulo->Finaliza_Exportacao(); },
                  [&] {
                    Modulo.reset();
                    if (Antes_Fim) Antes_Fim();
                    Relato.DisplayTarefa(Linha_Fim);
                  });
      });
  return resultado;
}

bool TExportacoes_Automaticas::Exporta_BRF_Mtrix(const core::DateTime& Hoje, const core::DateTime& Ultima) {
  db::Query& q = *Exportacoes_Query;
  Relato.DisplayTarefa("Iniciando as exportações BRF/MTrix...");
  auto modulo = std::make_unique<TMD_BRF>(Ciclo.Clock());
  // The reference is taken before the pointer is moved. The object stays where it is, so the
  // lambdas can use it until Executa_Modulo frees the module.
  TMD_BRF& brf = *modulo;
  const std::int32_t di = GetFieldInt(q.fieldByName("Dias_Inicial"));
  // Sales, stock and clients cover the last export date plus Dias_Inicial through today plus
  // Dias_Final. Force of sales always covers the last 90 days.
  const core::DateTime de = Ultima.addDays(di);
  const core::DateTime ate = Hoje.addDays(GetFieldInt(q.fieldByName("Dias_Final")));
  // The module connects with the same server settings as the local connection.
  const db::ConnectionSettings local = Base_Local.Db_Local().settings();
  return Executa_Modulo(
      std::move(modulo), "Finalizado as exportações BRF/MTrix.",
      "Erro Conectando ao Banco para a Exportação: ",
      [&] {
        brf.CNPJ_CPF_Solicitante = q.fieldByName("CNPJ_CPF_Solicitante").asString();
        brf.Sigla_Loja = q.fieldByName("Identificacao_Loja").asString();
      },
      [&](std::string& m) {
        return brf.Inicializa_Exportacao(local.server, local.port, local.database, local.user, local.password,
                                         m);
      },
      {{"Erro Exportando Vendas: ", [&](std::string& m) { return brf.Exporta_Vendas(de, ate, m); }},
       {"Erro Exportando Posição de Estoque: ",
        [&](std::string& m) { return brf.Exporta_Estoque(de, ate, m); }},
       {"Erro Exportando Clientes: ", [&](std::string& m) { return brf.Exporta_Clientes(de, ate, m); }},
       {"Erro Exportando Força de Vendas: ",
        [&](std::string& m) { return brf.Exporta_Forca_Vendas(Hoje.addDays(-90), Hoje, m); }},
       {"Erro Exportando Produtos: ",
        [&](std::string& m) { return brf.Exporta_Produtos(Hoje.addDays(di), m); }}});
}

bool TExportacoes_Automaticas::Exporta_McCain(const core::DateTime& Hoje, const core::DateTime& Ultima) {
  db::Query& q = *Exportacoes_Query;
  Relato.DisplayTarefa("Iniciando as exportações McCain...");
  auto modulo = std::make_unique<TMD_MCCain>(Ciclo.Clock());
  TMD_MCCain& mccain = *modulo;
  db::Query& parametros = *Parametros_Query;
  const std::int32_t di = GetFieldInt(q.fieldByName("Dias_Inicial"));
  const core::DateTime de = Ultima.addDays(di);
  const core::DateTime ate = Hoje.addDays(GetFieldInt(q.fieldByName("Dias_Final")));
  const db::ConnectionSettings local = Base_Local.Db_Local().settings();

  std::vector<TOperacao> operacoes = {
      {"Erro Exportando Clientes ", [&](std::string& m) { return mccain.Exporta_Clientes(de, ate, m); }},
      {"Erro Exportando Produtos - ", [&](std::string& m) { return mccain.Exporta_Produtos(m); }},
      {"Erro Exportando Vendas - ", [&](std::string& m) { return mccain.Exporta_Vendas(de, ate, m); }},
      {"Erro Exportando Posição de Estoque - ", [&](std::string& m) { return mccain.Exporta_Estoque(m); }}};
  // The period close runs only on the 1st of a month when the row asks for it. With DI 0 on the
  // 1st of March, base is that day, fim is the last day of February and ini is February 1.
  if (GetFieldBool(q.fieldByName("Gerar_Fechamento")) && Hoje.day() == 1) {
    // The month before the month of today + DI days.
    const core::DateTime base = Hoje.addDays(di);
    const core::DateTime fim = core::DateTime::fromDate(base.year(), base.month(), 1).addDays(-1);
    const core::DateTime ini = core::DateTime::fromDate(fim.year(), fim.month(), 1);
    // ini and fim are captured by value because they go out of scope before Executa_Modulo calls
    // the operation.
    operacoes.push_back({"Erro Exportando Fechamento do Período - ", [&mccain, ini, fim](std::string& m) {
                           return mccain.Exporta_Fechamento(ini, fim, m);
                         }});
  }
  return Executa_Modulo(
      std::move(modulo), "Finalizado as exportações McCain...",
      "Erro Conectando ao Banco para a Exportação - ",
      [&] {
        // Reopened on every McCain run so that the WMS settings are read fresh. Antes_Fim closes
        // it after the module is freed.
        parametros.close();
        parametros.open();
        mccain.Cli_FTI = q.fieldByName("Identificacao_Loja").asString();
        mccain.Grupos = q.fieldByName("Ids_Grupos_Produtos").asString();
      },
      [&](std::string& m) {
        return mccain.Inicializa_Exportacao(local.server, local.port, local.database, local.user,
                                            local.password, parametros.fieldByName("Servidor_WMS").asString(),
                                            GetFieldInt(parametros.fieldByName("Porta_WMS")),
                                            parametros.fieldByName("Banco_WMS").asString(),
                                            parametros.fieldByName("Usuario_WMS").asString(),
                                            parametros.fieldByName("Senha_WMS").asString(), m);
      },
      operacoes, [&parametros] { parametros.close(); });
}

bool TExportacoes_Automaticas::Exporta_Tigre_Neogrid() {
  db::Query& q = *Exportacoes_Query;
  Relato.DisplayTarefa("Iniciando as exportações Tigre/NeoGrid...");
  auto modulo = std::make_unique<TMD_Neogrid>(Ciclo.Clock());
  TMD_Neogrid& neogrid = *modulo;
  const db::ConnectionSettings local = Base_Local.Db_Local().settings();
  return Executa_Modulo(
      std::move(modulo), "Finalizado as exportações Tigre/NeoGrid...",
      "Erro Conectando ao Banco para a Exportação: ",
      [&] { neogrid.Id_Endereco_Solicitante = GetFieldInt64(q.fieldByName("Id_Solicitante")); },
      [&](std::string& m) {
        return neogrid.Inicializa_Exportacao(local.server, local.port, local.database, local.user,
                                             local.password, m);
      },
      {{"Erro Exportando Dados Tigre/Neogrid: ", [&](std::string& m) { return neogrid.Exporta_Dados(m); }}});
}

void TExportacoes_Automaticas::Notifica_Responsaveis_Exportacao() {
  db::Query& q = *Exportacoes_Query;
  // The outcome recorded by Executa_Exportacao for this record chooses the message.
  const bool ok = Resultados.at(q.recNo() - 1).second;
  const std::string texto = std::string(ok ? "Exportações automáticas realizadas com sucesso."
                                           : "Ocorreu um erro nas exportações automáticas.") +
                            "\r\n\r\nVerifique o log da exportação para mais detalhes.";
  // The Responsaveis memo becomes one recipient per line, blank lines dropped, joined by LF.
  std::string destinatarios;
  for (const std::string& linha : Linhas(q.fieldByName("Responsaveis").asString()))
    destinatarios += (destinatarios.empty() ? "" : "\n") + linha;
  // An empty list would go to the configured default recipients, who did not ask for it.
  if (destinatarios.empty()) return;
  Relato.Envia_Email_Notificacao(destinatarios, "Exportações Automáticas", texto);
}
