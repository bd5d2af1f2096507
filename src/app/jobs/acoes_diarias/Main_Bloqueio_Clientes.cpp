// Client blocking steps of the daily run and the holiday calendar behind them.

#include <cstdlib>

#include "app/jobs/Com_Final.h"
#include "app/jobs/acoes_diarias/Main_Acoes_Diarias.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"
#include "util/UtilQv_Datas.h"
#include "util/exSQL.h"

namespace {

// Recorded as the one who blocked in Cli_Bloqueado_Por, Cli_Bloqueado_Inatividade_Por and
// Update_Por.
const char* const kUsuario = "Tessovarin";

// One row per client address with an open, unpaid instalment due before Data_Limite, carrying its
// oldest such due date. Flag conditions are negations, so a null flag keeps the row out.
const char* const kBloqueio_Dias_Atraso_SQL =
    "SELECT e.Id_Empresa, en.Id_Endereco, en.Cli_Codigo, e.Razao, e.CNPJ_CPF,"
    " MIN(p.Data_Vencimento) AS Data_Vencimento"
    " FROM emp_Empresas e"
    " JOIN emp_Enderecos en ON en.Id_Empresa = e.Id_Empresa"
    " JOIN crb_Titulos t ON t.Id_Endereco = en.Id_Endereco"
    " JOIN crb_Parcelas p ON p.Id_Titulo = t.Id_Titulo"
    " LEFT JOIN crb_Pagamentos pg ON pg.Id_Parcela = p.Id_Parcela"
    " WHERE en.Cli_Flag AND p.Situacao = 0 AND NOT e.Cli_Bloqueado AND NOT en.Bloqueado"
    " AND NOT e.Vip_Flag AND pg.Data_Pagamento IS NULL AND p.Data_Vencimento < :Data_Limite"
    " GROUP BY en.Id_Endereco"
    " ORDER BY en.Id_Endereco";

// One row per client company whose last valid billed invoice is more than Dias_Sem_Comprar days
// old (days counted to the server's date).
const char* const kBloqueio_Dias_Sem_Comprar_SQL =
    "SELECT e.Id_Empresa, MIN(en.Id_Endereco) AS Id_Endereco, MIN(en.Cli_Codigo) AS Cli_Codigo,"
    " e.Razao, e.CNPJ_CPF, e.Cli_Liberado_Inatividade_Em, e.Cli_Tolerancia_Apos_Liberado,"
    " MAX(n.Data_Emissao) AS Data_Emissao,"
    " COALESCE(MIN(DATEDIFF(CURDATE(), n.Data_Emissao)), 0) AS Dias_Ultima_Compra"
    " FROM emp_Empresas e"
    " JOIN emp_Enderecos en ON en.Id_Empresa = e.Id_Empresa"
    " JOIN fis_Notas_Saidas n ON n.Id_Endereco = en.Id_Endereco"
    " JOIN emp_Condicoes_Pagamento c ON c.Id_Condicao_Pagamento = n.Id_Condicao_Pagamento"
    " WHERE n.Situacao = 0 AND c.Faturamento AND en.Cli_Flag AND en.Id_Tipo_Endereco IN (1, 3)"
    " AND NOT e.Cli_Bloqueado_Inatividade AND NOT en.Bloqueado AND NOT e.Vip_Flag"
    " GROUP BY e.Id_Empresa"
    " HAVING Dias_Ultima_Compra > :Dias_Sem_Comprar"
    " ORDER BY Data_Emissao DESC";

// One UPDATE per row of the delay query, which has one row per address, so a company with two
// qualifying addresses is updated, logged and counted twice in a run.
const char* const kBloqueio_Atraso_SQL =
    "UPDATE emp_Empresas SET Cli_Bloqueado = 1, Cli_Bloqueado_Por = :Usuario,"
    " Cli_Bloqueado_Em = :Data_Atual, Update_Em = :Data_Atual WHERE Id_Empresa = :Id_Empresa";

// Sets the inactivity flag, apart from Cli_Bloqueado: the inactivity query filters only on this
// flag, so a client already blocked for delay can still be picked.
const char* const kBloqueio_Inatividade_SQL =
    "UPDATE emp_Empresas SET Cli_Bloqueado_Inatividade = 1, Cli_Bloqueado_Inatividade_Por = :Usuario,"
    " Cli_Bloqueado_Inatividade_Em = :Data_Atual, Update_Em = :Data_Atual, Update_Por = :Usuario"
    " WHERE Id_Empresa = :Id_Empresa";

// One history row per inactivity block, written against the company's lowest Id_Endereco (the
// query's MIN), with fixed type, origin, motive and text.
const char* const kHistorico_Inatividade_SQL =
    "INSERT INTO emp_Historico_Clientes (Id_Endereco, Data, Tipo, Auto_Manual, Id_Motivo, Observacoes)"
    " VALUES (:Id_Endereco, :Data, 'I', 'A', 99, 'Bloqueio por inatividade de compras.')";

// The same day of the month 24 months earlier (29 February becomes the 28th).
core::DateTime Menos_24_Meses(const core::DateTime& Data) {
  // Only days above 28 can be missing from the same month two years back, so the day is lowered
  // one at a time; e.g. 29/02/2024 finds no 29/02/2022 and settles on the 28th.
  int Dia = Data.day();
  while (Dia > 28 && !core::DateTime::isValid(Data.year() - 2, Data.month(), Dia)) --Dia;
  // The time of day is kept, so the limit is the same moment 24 months earlier.
  return core::DateTime::fromDateTime(Data.year() - 2, Data.month(), Dia, Data.hour(), Data.minute(),
                                      Data.second(), Data.msec());
}

// Whole days between two moments, part days dropped.
std::int64_t Dias_Entre(const core::DateTime& A, const core::DateTime& B) {
  // llabs makes the order of A and B irrelevant, and integer division drops the remainder: two
  // moments 36 hours apart give 1.
  return std::llabs(B.msecsSinceEpoch() - A.msecsSinceEpoch()) / core::DateTime::kMSecsPerDay;
}

}  // namespace

// Closes the list first, builds the query only on the first call and reuses it afterwards.
void TAcoes_Diarias::Abre_Feriados(const core::DateTime& Data_Inicial, const core::DateTime& Data_Final) {
  Fecha_Feriados();
  if (!Feriados_Query) {
    Feriados_Query = std::make_unique<db::Query>(Base_Local.Db_Local());
    Feriados_Query->setSQL(
        "SELECT Data_Feriado FROM sis_Feriados WHERE Data_Feriado BETWEEN :Data_Inicial AND :Data_Final");
  }
  // The range is stored before open, so Calcular can reopen it even when this open throws.
  Faixa_Feriados.emplace(Data_Inicial, Data_Final);
  Feriados_Query->paramByName("Data_Inicial").setAsDateTime(Data_Inicial);
  Feriados_Query->paramByName("Data_Final").setAsDateTime(Data_Final);
  Feriados_Query->open();
}

// Does nothing before the first load, when no query exists.
void TAcoes_Diarias::Fecha_Feriados() {
  if (Feriados_Query) Feriados_Query->close();
}

void TAcoes_Diarias::Carrega_Feriados() {
  // Only the calendar year of Data_Atual is loaded, so Eh_Feriado reports false for a due date
  // that falls in another year.
  const int Ano = Data_Atual.year();
  Abre_Feriados(core::DateTime::fromDate(Ano, 1, 1), core::DateTime::fromDate(Ano, 12, 31));
}

// Scans every row on each call and leaves the query's cursor at its end, or on the matching row.
bool TAcoes_Diarias::Eh_Feriado(const core::DateTime& Data_Vencimento) {
  if (!Feriados_Query || !Feriados_Query->active() || Feriados_Query->isEmpty()) return false;
  // Dates are compared without their time of day, and null rows never match.
  const core::DateTime Dia = Data_Vencimento.date();
  db::Field& Data_Feriado = Feriados_Query->fieldByName("Data_Feriado");
  for (Feriados_Query->first(); !Feriados_Query->eof(); Feriados_Query->next())
    if (!Data_Feriado.isNull() && Data_Feriado.asDateTime().date() == Dia) return true;
  return false;
}

TCalculo_Vencimento TAcoes_Diarias::Calcular(const core::DateTime& Vencimento_Original,
                                             const core::DateTime& Data_Atual_Teste,
                                             std::int32_t Tolerancia) {
  // Reopens only when a range was recorded and the list is closed; before any blocking step there
  // is no query, so no date counts as a holiday.
  if (Faixa_Feriados && !(Feriados_Query && Feriados_Query->active()))
    Abre_Feriados(Faixa_Feriados->first, Faixa_Feriados->second);
  TCalculo_Vencimento Calculo;
  // Dias_Atraso is what ShiftToBusinessDay returns; it also fills Vencimento_Calculado.
  Calculo.Dias_Atraso =
      ShiftToBusinessDay(Data_Atual_Teste.date(), Vencimento_Original.date(), Calculo.Vencimento_Calculado,
                         [this](const core::DateTime& Data) { return Eh_Feriado(Data); });
  // Equal to the tolerance already blocks, as in the delay step: tolerance 5 and 5 days overdue
  // gives "Bloqueado".
  Calculo.Resultado = Calculo.Dias_Atraso >= Tolerancia ? "Bloqueado" : "Não Bloqueado";
  return Calculo;
}

bool TAcoes_Diarias::Dia_De_Bloqueio() {
  const int Dia = Data_Atual.dayOfWeek();
  // The weekend test comes before the holiday load, so on those days the list keeps whatever was
  // last loaded.
  if (Dia == 1 || Dia == 7) {
    Relato.DisplayTarefa("Hoje é final de semana, não pode executar, saindo ...");
    return false;
  }
  // Reloaded on every blocking step, so the loop's Eh_Feriado calls see this year's holidays.
  Carrega_Feriados();
  if (Eh_Feriado(Data_Atual)) {
    Relato.DisplayTarefa("Hoje é feriado, não pode executar, saindo ...");
    return false;
  }
  return true;
}

void TAcoes_Diarias::Bloqueia_Clientes_Atraso() {
  // The tolerance and the heading line come before the day check, so the heading is logged even on
  // days the step skips.
  Data_Atual = Ciclo.Clock().now();
  const std::int32_t Tolerancia = Valor_Loja("Dias_Atraso_Bloqueio_Cliente");
  Relato.Progresso_Posicao(0);
  Relato.DisplayTarefa("Verificando Bloqueio para Clientes com mais de " +
                       Texto_Loja("Dias_Atraso_Bloqueio_Cliente") + " dias de atraso ...");
  // Returns before Com_Final, so on a weekend or holiday no total line is logged; the inactivity
  // step logs a total of 0 instead.
  if (!Dia_De_Bloqueio()) return;

  db::Query Atraso(Base_Local.Db_Local());
  Atraso.setSQL(kBloqueio_Dias_Atraso_SQL);
  // The limit is today at midnight, so only instalments due before today come back; one due today
  // is not yet overdue.
  Atraso.paramByName("Data_Limite").setAsDateTime(Data_Atual.date());
  Atraso.open();
  // The range covers every row, but the position moves only on blocked rows, so the bar jumps.
  Relato.Progresso_Faixa(0, Atraso.recordCount());
  Relato.Progresso_Posicao(0);

  db::Query Bloqueio(Base_Local.Db_Local());
  Bloqueio.setSQL(kBloqueio_Atraso_SQL);
  Bloqueio.paramByName("Usuario").setAsString(kUsuario);

  int Contador = 0;
  // Runs whether the loop ends or throws: closes the holiday list and the query and logs the total
  // blocked so far.
  auto Fim = [&] {
    Fecha_Feriados();
    Atraso.close();
    Relato.DisplayTarefa("Total de " + std::to_string(Contador) + " Clientes com mais de " +
                         std::to_string(Tolerancia) + " dias em atraso bloqueados.");
  };
  Com_Final(
      [&] {
        for (Atraso.first(); !Atraso.eof(); Atraso.next()) {
          // Pumps events between rows; another job's timer can fire here, which is why the rows
          // live on this job's own queries.
          Ciclo.Processa_Mensagens();
          core::DateTime Vencimento_Calculado;
          const std::int32_t Dias = ShiftToBusinessDay(
              Data_Atual.date(), Atraso.fieldByName("Data_Vencimento").asDateTime(), Vencimento_Calculado,
              [this](const core::DateTime& Data) { return Eh_Feriado(Data); });
          // Rows under the tolerance are skipped: tolerance 3 and 2 days overdue leaves the client
          // unblocked.
          if (Dias < Tolerancia) continue;
          Relato.Progresso_Posicao(Atraso.recNo());
          // Data_Atual is not refreshed inside the loop, so every block of one run has the same
          // time stamp.
          Bloqueio.paramByName("Data_Atual").setAsDateTime(Data_Atual);
          Bloqueio.paramByName("Id_Empresa").setValue(Atraso.fieldByName("Id_Empresa").value());
          Bloqueio.execSQL();
          Relato.DisplayTarefa(
              "Bloqueado com " + std::to_string(Dias) + " dias de atraso além da tolerância de " +
              std::to_string(Tolerancia) + ": " + Atraso.fieldByName("Cli_Codigo").asString() + "-" +
              Atraso.fieldByName("Razao").asString() + " - " + Atraso.fieldByName("CNPJ_CPF").asString());
          ++Contador;
        }
      },
      Fim);
}

void TAcoes_Diarias::Bloqueia_Clientes_Inativos() {
  int Contador = 0;
  // Declared outside the body so Fim can close it; Fim also reads the store row, so Linhas must
  // still be open.
  db::Query Inativos(Base_Local.Db_Local());
  auto Fim = [&] {
    Inativos.close();
    Relato.DisplayTarefa("Total de " + std::to_string(Contador) + " Clientes com mais de " +
                         Texto_Loja("Dias_Sem_Comprar_Bloqueio_Cliente") + " dias sem comprar bloqueados.");
  };
  Com_Final(
      [&] {
        Relato.Progresso_Posicao(0);
        Data_Atual = Ciclo.Clock().now();
        Relato.DisplayTarefa("Verificando Bloqueio para Clientes com mais de " +
                             Texto_Loja("Dias_Sem_Comprar_Bloqueio_Cliente") + " dias sem comprar ...");
        // Returning inside the body still runs Fim, which logs a total of 0.
        if (!Dia_De_Bloqueio()) return;
        Inativos.setSQL(kBloqueio_Dias_Sem_Comprar_SQL);
        // The query keeps only companies whose latest invoice is more days old than this: limit 90
        // leaves out one invoiced 90 days ago and picks up one invoiced 91 days ago.
        Inativos.paramByName("Dias_Sem_Comprar")
            .setAsInteger(Valor_Loja("Dias_Sem_Comprar_Bloqueio_Cliente"));
        Inativos.open();
        Relato.Progresso_Faixa(0, Inativos.recordCount());

        // Both statements are prepared once and only rebound for each row.
        db::Query Bloqueio(Base_Local.Db_Local());
        Bloqueio.setSQL(kBloqueio_Inatividade_SQL);
        Bloqueio.paramByName("Usuario").setAsString(kUsuario);
        db::Query Historico(Base_Local.Db_Local());
        Historico.setSQL(kHistorico_Inatividade_SQL);

        // Releases are judged against the moment 24 months before Data_Atual.
        const core::DateTime Limite_Liberacao = Menos_24_Meses(Data_Atual);
        for (Inativos.first(); !Inativos.eof(); Inativos.next()) {
          Ciclo.Processa_Mensagens();
          // A client released from this block keeps its grace days, unless the release is too old.
          const db::Field& Liberado_Em = Inativos.fieldByName("Cli_Liberado_Inatividade_Em");
          const core::DateTime Liberacao = Liberado_Em.isNull() ? core::DateTime() : Liberado_Em.asDateTime();
          // Skips while the grace days cover the whole days since release: grace 30 and a release
          // 20 days back skips; 31 days back blocks. Part days are dropped, so 30.9 days still
          // skips.
          if (IsUsableDate(Liberacao, Limite_Liberacao) &&
              GetFieldInt(Inativos.fieldByName("Cli_Tolerancia_Apos_Liberado")) >=
                  Dias_Entre(Liberacao, Data_Atual))
            continue;

          Relato.Progresso_Posicao(Inativos.recNo());
          // The block and its history row go together, so a failed history row never leaves a
          // block that the next run no longer sees.
          Em_Transacao([&] {
            Bloqueio.paramByName("Data_Atual").setAsDateTime(Data_Atual);
            Bloqueio.paramByName("Id_Empresa").setValue(Inativos.fieldByName("Id_Empresa").value());
            Bloqueio.execSQL();
            // The address is the query's MIN(en.Id_Endereco), read as a 64-bit number.
            Historico.paramByName("Id_Endereco")
                .setAsLargeInt(GetFieldInt64(Inativos.fieldByName("Id_Endereco")));
            Historico.paramByName("Data").setAsDateTime(Data_Atual);
            Historico.execSQL();
          });
          // Logged only after the transaction has committed; a failure leaves the loop and Fim
          // still runs.
          Relato.DisplayTarefa(
              "Bloqueado Dias sem Comprar: " + Inativos.fieldByName("Cli_Codigo").asString() + "-" +
              Inativos.fieldByName("Razao").asString() + "-" + Inativos.fieldByName("CNPJ_CPF").asString());
          ++Contador;
        }
      },
      Fim);
}
