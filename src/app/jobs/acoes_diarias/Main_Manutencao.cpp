// Financial, stock and queue housekeeping steps of the daily run.

#include <exception>

#include "app/jobs/Com_Final.h"
#include "app/jobs/acoes_diarias/Main_Acoes_Diarias.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Texto.h"
#include "util/exSQL.h"

namespace {

// The name written to Alterado_Por and Incluido_Por by each automatic settlement.
const char* const kUsuario = "Tessovarin";

// Open instalments of bearers that settle on the due date, due today or earlier (server's date).
const char* const kBaixa_Automatica_SQL =
    "SELECT p.Id_Parcela, p.Id_Titulo, p.Id_Forma_Pagamento, p.Id_Portador, p.Valor_Parcela,"
    " p.Valor_Desconto_Antecipacao, p.Valor_Taxa_Cobranca, t.Numero_Titulo"
    " FROM crb_Parcelas p"
    " JOIN emp_Portadores po ON po.Id_Portador = p.Id_Portador"
    " LEFT JOIN crb_Titulos t ON t.Id_Titulo = p.Id_Titulo"
    " WHERE po.Tipo_Baixa = 3 AND DATE(p.Data_Vencimento) <= CURDATE() AND p.Situacao = 0"
    " ORDER BY p.Id_Parcela";

// The instalment is settled only if it is still open now: a payment taken at the cashier since
// the selection was read leaves it alone, so it is never paid twice.
const char* const kBaixa_Parcela_SQL =
    "UPDATE crb_Parcelas SET Id_Tipo_Baixa = 3, Baixa_Automatica = 1, Situacao = 1,"
    " Alterado_Por = :Usuario, Alterado_Em = :Data_Atual, Bloqueado = 0"
    " WHERE Id_Parcela = :Id_Parcela AND Situacao = 0";

// Records the payment with the same current time as payment date, settlement date and inclusion
// time. The stated amount is the net value worked out in the loop.
const char* const kPagamento_SQL =
    "INSERT INTO crb_Pagamentos (Id_Parcela, Id_Forma_Pagamento, Id_Portador_Pagamento,"
    " Numero_Documento_Pagamento, Data_Pagamento, Data_Baixa, Valor_Taxas, Valor_Pago, Observacoes,"
    " Situacao, Incluido_Por, Incluido_Em)"
    " VALUES (:Id_Parcela, :Id_Forma_Pagamento, :Id_Portador_Pagamento, :Numero_Documento_Pagamento,"
    " :Data_Atual, :Data_Atual, :Valor_Taxas, :Valor_Pago,"
    " 'Baixado no vencimento automaticamente pelo sistema.', 1, :Usuario, :Data_Atual)";

// 0 while no instalment is settled, 1 when all are paid, otherwise 2 (partly paid); a title past 2
// is not touched.
const char* const kSituacao_Titulo_SQL =
    "UPDATE crb_Titulos SET Situacao = CASE"
    " WHEN NOT EXISTS (SELECT 1 FROM crb_Parcelas WHERE Id_Titulo = :Id_Titulo AND Situacao IN (1, 2))"
    " THEN 0"
    " WHEN (SELECT COUNT(*) FROM crb_Parcelas WHERE Id_Titulo = :Id_Titulo) ="
    " (SELECT COUNT(*) FROM crb_Parcelas WHERE Id_Titulo = :Id_Titulo AND Situacao = 1) THEN 1"
    " ELSE 2 END"
    " WHERE Id_Titulo = :Id_Titulo AND Situacao <= 2";

// Only unblocked notice configurations are read. A null Bloqueado counts as unblocked.
const char* const kAvisos_Cobrancas_SQL =
    "SELECT Descricao, Tipo_Aviso, Agrupar_Parcelas, Notificar_Responsaveis, Responsaveis,"
    " NDias_1o_Aviso, NDias_2o_Aviso, NDias_3o_Aviso, Avisos_Para_Cliente_Vip,"
    " Avisos_Por_Email, SMTP_Email, Porta_SMTP, Usuario_Email, Senha_Email, Usar_SSL, Usar_TLS,"
    " HTML_Email_1o_Aviso, HTML_Email_2o_Aviso, HTML_Email_3o_Aviso,"
    " Avisos_Por_Whatsapp, Fone_Whatsapp, Texto_Whatsapp_1o_Aviso, Texto_Whatsapp_2o_Aviso,"
    " Texto_Whatsapp_3o_Aviso, Avisos_Por_SMS, Fone_SMS, Texto_SMS_1o_Aviso, Texto_SMS_2o_Aviso,"
    " Texto_SMS_3o_Aviso, Bloqueado"
    " FROM crb_Avisos_Cobrancas WHERE Bloqueado IS NULL OR NOT Bloqueado";

// One statement over all products; the database sums each product's real-stock movements.
const char* const kConcilia_Saldo_SQL =
    "UPDATE est_Produtos p SET p.Saldo_Real = COALESCE("
    "(SELECT SUM(m.Entrada_Saida * COALESCE(m.Quantidade, 0.0)) FROM est_Movimentacoes m"
    " WHERE m.Id_Produto = p.Id_Produto AND m.Estoque_R), 0.0)";

// Runs a step that reports its own failure: the error goes to DisplayErro with the step's name and
// the daily run goes on.
template <class Passos>
void Com_Relato_De_Erro(TJob_Relato& Relato, const char* Nome, Passos&& Executa) {
  // Only std::exception is caught and reported. Any other exception still reaches the caller.
  try {
    Executa();
  } catch (const std::exception& e) {
    Relato.DisplayErro(std::string(Nome) + "(): " + e.what());
  }
}

}  // namespace

// Without Com_Relato_De_Erro, a database error here goes on to the caller.
void TAcoes_Diarias::Limpa_Fila_Expedicao() {
  Relato.DisplayTarefa("Limpando a Fila da Expedição...");
  Relato.Progresso_Posicao(0);
  // Four days before today by the job clock. Run on the 10th, this deletes rows dated the 6th or
  // earlier and keeps the 7th through the 10th.
  const core::DateTime Limite = Ciclo.Clock().now().date().addDays(-4);
  const std::int32_t Total =
      RunScript("DELETE FROM est_Fila_Expedicao WHERE DATE(Data_Expedicao) <= " + DateToSql(Limite),
                Base_Local.Db_Local());
  Relato.DisplayTarefa("Total de " + std::to_string(Total) + " registros deletados da fila de expedição.");
}

void TAcoes_Diarias::Retira_Produtos_Promocao() {
  Com_Relato_De_Erro(Relato, "Retira_Produtos_Promocao", [this] {
    Relato.DisplayTarefa("Retirando produtos das promoções vencidas...");
    // Sets the member Data_Atual, which Baixa_Automatica_Titulos uses later as its settlement
    // time.
    Data_Atual = Ciclo.Clock().now();
    const std::string Hoje = DateToSql(Data_Atual);
    // Two statements in one script. The comparison is strict, so a promotion ending today stays
    // active for the rest of today.
    RunScript("UPDATE est_Produtos SET Promocao = 0, Update_Em = " + DateTimeToSql(Data_Atual) +
                  " WHERE DATE(Data_Prom_Fim) < " + Hoje + ";\n" +
                  "UPDATE est_Promocoes_Vendas SET Ativa = 0 WHERE DATE(Data_Final_Promocao) < " + Hoje,
              Base_Local.Db_Local());
    Relato.DisplayTarefa("Produtos retirados da promoção!");
  });
}

// Each selected instalment is settled in its own transaction, so a failure in one does not undo
// those already settled.
void TAcoes_Diarias::Baixa_Automatica_Titulos() {
  Relato.DisplayTarefa("Realizando baixa automática dos títulos ...");
  db::Connection& Conexao = Base_Local.Db_Local();
  db::Query Parcelas(Conexao);
  Parcelas.setSQL(kBaixa_Automatica_SQL);
  Parcelas.open();

  db::Query Baixa(Conexao);
  Baixa.setSQL(kBaixa_Parcela_SQL);
  db::Query Pagamento(Conexao);
  Pagamento.setSQL(kPagamento_SQL);
  db::Query Situacao_Titulo(Conexao);
  Situacao_Titulo.setSQL(kSituacao_Titulo_SQL);
  // The user never changes, so it is bound once before the loop. The other parameters are rebound
  // for each instalment.
  Baixa.paramByName("Usuario").setAsString(kUsuario);
  Pagamento.paramByName("Usuario").setAsString(kUsuario);

  int Contador = 0;
  for (Parcelas.first(); !Parcelas.eof(); Parcelas.next()) {
    // Net amount paid, for example 100 - (5 + 2) = 93 for a 100 instalment with a 5 discount and a
    // 2 fee.
    const double Valor_Pago = GetFieldFloat(Parcelas.fieldByName("Valor_Parcela")) -
                              (GetFieldFloat(Parcelas.fieldByName("Valor_Desconto_Antecipacao")) +
                               GetFieldFloat(Parcelas.fieldByName("Valor_Taxa_Cobranca")));
    std::int32_t Numero_Documento = 0;  // stays 0 for a title number that is not a number
    TryStrToInt(Parcelas.fieldByName("Numero_Titulo").asString(), Numero_Documento);
    bool Baixada = false;
    // Settles the instalment, inserts its payment and recomputes the title's situation, in that
    // order. The situation query counts this instalment as already paid.
    Em_Transacao([&] {
      Baixa.paramByName("Data_Atual").setAsDateTime(Data_Atual);
      Baixa.paramByName("Id_Parcela").setAsInteger(Parcelas.fieldByName("Id_Parcela").asInteger());
      // Zero rows means the instalment is no longer open. The payment and title steps are then
      // skipped, and it is not counted.
      if (Baixa.execSQL() != 1) return;
      Pagamento.paramByName("Id_Parcela").setAsInteger(Parcelas.fieldByName("Id_Parcela").asInteger());
      Pagamento.paramByName("Id_Forma_Pagamento")
          .setAsInteger(Parcelas.fieldByName("Id_Forma_Pagamento").asInteger());
      Pagamento.paramByName("Id_Portador_Pagamento")
          .setAsInteger(Parcelas.fieldByName("Id_Portador").asInteger());
      Pagamento.paramByName("Numero_Documento_Pagamento").setAsInteger(Numero_Documento);
      Pagamento.paramByName("Data_Atual").setAsDateTime(Data_Atual);
      Pagamento.paramByName("Valor_Taxas").setValue(Parcelas.fieldByName("Valor_Taxa_Cobranca").value());
      Pagamento.paramByName("Valor_Pago").setAsFloat(Valor_Pago);
      Pagamento.execSQL();
      Situacao_Titulo.paramByName("Id_Titulo").setValue(Parcelas.fieldByName("Id_Titulo").value());
      Situacao_Titulo.execSQL();
      Baixada = true;
    });
    // Counts only instalments that reached the end of the transaction body.
    if (Baixada) ++Contador;
  }
  Parcelas.close();
  Relato.DisplayTarefa("Total de títulos baixados automatiamente: " + std::to_string(Contador));
}

void TAcoes_Diarias::Concilia_Saldo_Produtos() {
  Relato.DisplayTarefa("Verificando saldo de estoque dos produtos...");
  // A failure is reported under this step's name, and the daily run goes on.
  Com_Relato_De_Erro(Relato, "Concilia_Saldo_Produtos", [this] {
    db::Query Aux_Local_Query(Base_Local.Db_Local());
    Aux_Local_Query.setSQL(kConcilia_Saldo_SQL);
    // Products with no real-stock movements end with Saldo_Real 0.0, because of the outer
    // COALESCE.
    Aux_Local_Query.execSQL();
    Relato.DisplayTarefa("Saldo Ok!");
  });
}

void TAcoes_Diarias::Limpa_Locks_Tabela() {
  Relato.DisplayTarefa("Limpando locks dos registros antigos...");
  Com_Relato_De_Erro(Relato, "Limpa_Locks_Tabela", [this] {
    db::Query Aux_Local_Query(Base_Local.Db_Local());
    // CURDATE() uses the server's date, so every lock included before today's midnight there is
    // removed.
    Aux_Local_Query.setSQL("DELETE FROM sis_Locks WHERE Incluido_Em < CURDATE()");
    Aux_Local_Query.execSQL();
    Relato.DisplayTarefa("Limpeza dos locks Ok!");
  });
}

void TAcoes_Diarias::Envia_Avisos_Vencimentos() {
  // Reentrant calls return at once without showing the start line.
  if (fExecutando_Busca_Avisos) return;
  Relato.DisplayTarefa("Iniciando envio dos avisos de vencimentos/cobranças...");
  fExecutando_Busca_Avisos = true;
  db::Query Avisos_Cobrancas_Query(Base_Local.Db_Local());
  // Shows the end line, closes the query and clears the guard. Com_Final runs it also when reading
  // the configurations throws.
  auto Fim = [&] {
    Relato.DisplayTarefa("Finalizado o envio dos avisos de vencimentos/cobranças.");
    Avisos_Cobrancas_Query.close();
    fExecutando_Busca_Avisos = false;
  };
  Com_Final(
      [&] {
        // The configurations are read; composing and sending the notices is not part of this version.
        Avisos_Cobrancas_Query.setSQL(kAvisos_Cobrancas_SQL);
        Avisos_Cobrancas_Query.open();
        for (Avisos_Cobrancas_Query.first(); !Avisos_Cobrancas_Query.eof(); Avisos_Cobrancas_Query.next()) {
        }
      },
      Fim);
}
