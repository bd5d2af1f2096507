// The virtual-store synchronisation: the queue road, the hourly road, the one product step both
// share and the title and SKU builders.

#include "app/jobs/replicacao/Main_Loja_Virtual.h"

#include <stdexcept>

#include "app/jobs/Com_Final.h"
#include "app/jobs/Linhas_Locais.h"
#include "platform/loop/Clock.h"
#include "platform/loop/EventLoop.h"
#include "util/Formatos.h"
#include "util/UtilQv_Texto.h"
#include "util/exSQL.h"

namespace {

// The online-store rows with their products and the values the store is to have. A division by a
// zero price or stock gives null, as the database does it.
constexpr const char* kSql_Produtos_eCommerce = R"(SELECT '' AS Situacao_Bloqueado, '' AS Opcoes,
  p.Id_WP AS Id_WP_Pai, p.Tipo_Produto_eCommerce, p.Preco_Venda, p.Preco_Promocao, p.Saldo_Real,
  p.Garantia_Dias, p.Id_Unidade_Venda,
  (SELECT a.Nome_Loja_Virtual FROM est_Atributos_Produtos a WHERE a.Nome = pe.Nome_Atributo
   ORDER BY a.Id_Atributo LIMIT 1) AS Nome_Atributo_Loja_Virtual,
  CAST(CASE WHEN pe.Preco_Fixo_Percentual = 'F' THEN COALESCE(pe.Preco_eCommerce, p.Preco_Venda)
       ELSE p.Preco_Venda + p.Preco_Venda * COALESCE(pe.Perc_Preco_eCommerce, 0) / 100 END AS DECIMAL(12,2))
    AS Preco_Calculado,
  CAST(CASE WHEN pe.Preco_Fixo_Percentual = 'P' THEN pe.Perc_Preco_eCommerce
       WHEN ROUND(pe.Preco_eCommerce, 2) = ROUND(p.Preco_Venda, 2) THEN 0
       WHEN ROUND(pe.Preco_eCommerce, 2) < ROUND(p.Preco_Venda, 2) THEN
         CASE WHEN pe.Preco_eCommerce = 0 THEN 100 ELSE (1 - pe.Preco_eCommerce / p.Preco_Venda) * 100 * -1 END
       ELSE (1 - pe.Preco_eCommerce / p.Preco_Venda) * 100 END AS DECIMAL(5,2)) AS Perc_Preco_Calculado,
  CAST(CASE WHEN pe.Promocao_Fixo_Percentual = 'F' THEN COALESCE(pe.Preco_Promocao_eCommerce, p.Preco_Promocao)
       ELSE p.Preco_Promocao + p.Preco_Promocao * COALESCE(pe.Perc_Promocao_eCommerce, 0) / 100 END
       AS DECIMAL(12,2)) AS Preco_Promocao_Calculado,
  CAST(CASE WHEN pe.Promocao_Fixo_Percentual = 'P' THEN pe.Perc_Promocao_eCommerce
       WHEN ROUND(pe.Preco_Promocao_eCommerce, 2) = ROUND(p.Preco_Promocao, 2) THEN 0
       WHEN ROUND(pe.Preco_Promocao_eCommerce, 2) < ROUND(p.Preco_Promocao, 2) THEN
         CASE WHEN pe.Preco_Promocao_eCommerce = 0 THEN 100
              ELSE (1 - pe.Preco_Promocao_eCommerce / p.Preco_Promocao) * 100 * -1 END
       ELSE (1 - pe.Preco_Promocao_eCommerce / p.Preco_Promocao) * 100 END AS DECIMAL(5,2))
    AS Perc_Promocao_Calculado,
  CAST(CASE WHEN pe.Saldo_Fixo_Percentual = 'F' THEN COALESCE(pe.Saldo_eCommerce, p.Saldo_Real)
       WHEN p.Id_Unidade_Venda = 'KG' AND COALESCE(pe.Unidade_Venda, p.Id_Unidade_Venda) = 'UN' THEN
         COALESCE(pe.Perc_Saldo_eCommerce, 0) * COALESCE(pe.Perc_Saldo_eCommerce, 0) / 100
       ELSE p.Saldo_Real * COALESCE(pe.Perc_Saldo_eCommerce, 0) / 100 END AS DECIMAL(12,3)) AS Saldo_Calculado,
  CAST(CASE WHEN pe.Saldo_Fixo_Percentual = 'P' THEN pe.Perc_Saldo_eCommerce
       WHEN ROUND(pe.Saldo_eCommerce, 2) = ROUND(p.Saldo_Real, 2) THEN 100
       WHEN p.Id_Unidade_Venda = 'KG' AND COALESCE(pe.Unidade_Venda, p.Id_Unidade_Venda) = 'UN' THEN 100
       ELSE (1 - pe.Saldo_eCommerce / p.Saldo_Real) * 100 END AS DECIMAL(5,2)) AS Perc_Saldo_Calculado,
  pe.*
FROM est_Produtos_eCommerce pe
LEFT JOIN est_Produtos p ON p.Id_Produto = pe.Id_Produto
WHERE pe.&Coluna = :Valor
ORDER BY pe.Eh_Pai DESC, pe.Id_Produto, pe.Id_Produto_eCommerce)";

// One row per product moved since the previous run.
constexpr const char* kSql_Produtos_Atualizar_Saldo =
    R"(SELECT m.Id_Produto, p.Saldo_Real, MAX(m.Incluido_Em) AS Incluido_Em
FROM est_Movimentacoes m
LEFT JOIN est_Produtos p ON p.Id_Produto = m.Id_Produto
WHERE m.Incluido_Em >= :Data_Ultima_Atualizacao
GROUP BY m.Id_Produto, p.Saldo_Real
ORDER BY m.Id_Produto)";

// One hour (3,600,000 ms) is the timer's interval after a tick that got its turn; one minute
// (60,000 ms) is the retry interval while the scheduler refuses the hourly task.
constexpr int kIntervalo_Hora_Ms = 3600000;
constexpr int kIntervalo_Espera_Ms = 60000;

// Gives both product queries the same setup. The product query's rows are edited and posted by
// Atualiza_Campos_eCommerce, so its fields must not be read-only.
void Prepara(db::Query& Query, const char* Sql) {
  Query.setSQL(Sql);
  Query.setRequiredFields(false);
  Query.setFieldsReadOnly(false);
}

// The WooCommerce client signs with the program's clock unless told otherwise.
TQvWoo_Rede Com_Relogio(TQvWoo_Rede Rede, TJob_Ciclo& Ciclo) {
  // A clock already set in the network settings is kept. The settings arrive by value, so only the
  // copy handed to the TQvWoo constructor gets the loop's clock.
  if (!Rede.Relogio) Rede.Relogio = &Ciclo.Clock();
  return Rede;
}

// Works on its own copy and replaces every occurrence, not just the first. For example, ("a b c",
// ' ', '_') gives "a_b_c".
std::string Substitui(std::string Texto, char De, char Para) {
  for (char& c : Texto)
    if (c == De) c = Para;
  return Texto;
}

}  // namespace

// The title is capitalised only when aCapitalizar is set, but the attribute value is appended as
// given. A parent row, or a call without the attribute, keeps just the title. For example, a
// variation "camisa" with "Azul" gives the capitalised title followed by " - Azul".
std::string Monta_Titulo_Variacao(const std::string& aTitulo, const std::string& aConteudo_Atributo,
                                  bool aEh_Pai, bool aCom_Atributo, bool aCapitalizar) {
  if (!aCom_Atributo || aEh_Pai) return CapitalizeNameIf(aTitulo, aCapitalizar);
  return CapitalizeNameIf(aTitulo, aCapitalizar) + " - " + aConteudo_Atributo;
}

// Adjacent replaced characters are not collapsed. For example, variation "123" with "P, 1.5 kg"
// gives "123_P__1_5_kg": the blanks give "P,_1.5_kg", the comma gives "P__1.5_kg" and the full
// stop gives "P__1_5_kg".
std::string Monta_SKU(const std::string& aId_Produto, bool aEh_Pai, bool aEh_Variavel,
                      const std::string& aConteudo_Atributo) {
  if (!aEh_Variavel || aEh_Pai) return aId_Produto;
  return aId_Produto + "_" +
         Substitui(Substitui(Substitui(aConteudo_Atributo, ' ', '_'), ',', '_'), '.', '_');
}

// The initialiser list reads fAjustes.Rede_Woo and fAjustes.Tempos_Magento after fAjustes is moved
// in. This works because the header declares fAjustes before both clients. Reordering those
// members would hand the clients moved-from settings.
TLoja_Virtual::TLoja_Virtual(TPapeis_Job Papeis, const TJob_Dados_Loja& Dados_Loja, TAgenda_Tarefas& Agenda,
                             TLoja_Virtual_Ajustes Ajustes)
    : Relato(Papeis.Relato),
      Ciclo(Papeis.Ciclo),
      Dados_Loja(Dados_Loja),
      Agenda(Agenda),
      fAjustes(std::move(Ajustes)),
      fQvWoo(std::make_unique<TQvWoo>(Com_Relogio(fAjustes.Rede_Woo, Papeis.Ciclo))),
      fQvMagento(std::make_unique<TQvMagento>(fAjustes.Tempos_Magento)),
      fProdutos_eCommerce_Query(Papeis.Base_Local.Db_Local()),
      fProdutos_Atualizar_Saldo_Query(Papeis.Base_Local.Db_Local()),
      fParametros_Query(Papeis.Base_Local.Db_Local()) {
  // The parameters query takes only its SQL; it is opened by the hourly run itself.
  fParametros_Query.setSQL(kSql_Parametros);
  Prepara(fProdutos_eCommerce_Query, kSql_Produtos_eCommerce);
  // The attribute subquery comes before the rows' own FROM.
  fProdutos_eCommerce_Query.setUpdatingTable("pe");
  Prepara(fProdutos_Atualizar_Saldo_Query, kSql_Produtos_Atualizar_Saldo);
  // The WooCommerce client is handed the product query, so it works on the same row set this class
  // opens and edits.
  fQvWoo->fProdutos_eCommerce_Table = &fProdutos_eCommerce_Query;
}

TLoja_Virtual::~TLoja_Virtual() = default;

// The two switches are kept for any store. Only WooCommerce gets the publish groups: prices and
// promotions follow the switches, stock is always sent, and description, attributes, categories
// and images never are.
void TLoja_Virtual::Define_Publicacao(bool Precos, bool Promocoes) {
  fPrecos_Compartilhados = Precos;
  fPromocoes_Compartilhadas = Promocoes;
  if (!Dados_Loja.Dados_Loja().Tem_Loja_WooCommerce) return;
  TQvWoo& Woo = *fQvWoo;
  Woo.fPublicar_Descricao = false;
  Woo.fPublicar_Precos = Precos;
  Woo.fPublicar_Promocoes = Promocoes;
  Woo.fPublicar_Saldos = true;
  Woo.fPublicar_Atributos = false;
  Woo.fPublicar_Categorias = false;
  Woo.fPublicar_Imagens = false;
}

// The query is closed before its macro and parameter change, so the reopen uses the new column and
// value. The column name is wrapped in backticks because it is substituted as text, not bound.
void TLoja_Virtual::Abre_Produtos(const char* Coluna, std::int64_t Valor) {
  db::Query& Query = fProdutos_eCommerce_Query;
  Query.close();
  Query.macroByName("Coluna").setValue(std::string("`") + Coluna + "`");
  Query.paramByName("Valor").setAsLargeInt(Valor);
  OpenDataSet(Query);
}

// Applies only to variation rows that are not the parent. The product must be sold in KG while the
// store unit is UN, which is the same KG/UN case the product SQL computes separately.
bool TLoja_Virtual::Pula_Linha() const {
  const db::Query& Q = fProdutos_eCommerce_Query;
  return Q.fieldByName("Tipo").asString() == "VA" && !GetFieldBool(Q.fieldByName("Eh_Pai")) &&
         Q.fieldByName("Id_Unidade_Venda").asString() == "KG" &&
         Q.fieldByName("Unidade_Venda").asString() == "UN";
}

TDesfecho_Item TLoja_Virtual::Sincroniza_Loja_Virtual(const TContexto_Item& Item,
                                                      const db::DataSet& Parametros) {
  using TCausa = TDesfecho_Item::TCausa;
  if (fLoja_Indisponivel)
    // Asked again in this pass, a store that just failed would only make the item wait as long.
    return TDesfecho_Item::Sem_Tentativa(TCausa::Loja_Indisponivel, fMsg_Loja_Indisponivel);
  const db::DataSet& Banco = Item.Banco;
  // The sharing switches come from the target's own row, so each item may publish differently.
  Define_Publicacao(GetFieldBool(Banco.fieldByName("Compartilhar_Produtos")),
                    GetFieldBool(Banco.fieldByName("Compartilhar_Promocoes")));
  // Points the client configuration at the pass's parameters row until Finaliza_Passagem moves it
  // back to the hourly query.
  fParametros = &Parametros;
  const std::string& Id_Registro = Item.Item.Id_Registro;
  Relato.Display("Sincronizando Loja Virtual, Produto: " + Id_Registro + " ...");

  try {
    const std::string& UID = Item.Item.UID;
    // A UID that is not a whole number throws, and the catch below turns that into the item's
    // outcome.
    const auto Id_Pai = Numero_Inteiro(UID);
    if (!Id_Pai) throw std::runtime_error("UID \"" + UID + "\" não é um número inteiro.");
    // The item's date, not the clock, decides whether a promotion is active.
    Data_Atual = Item.Data;
    Abre_Produtos("Id_Produto_Pai", *Id_Pai);
    std::string Falhas;
    // Rows come with parents first (Eh_Pai DESC), so a family's parent is sent before its
    // variations.
    for (fProdutos_eCommerce_Query.first(); !fProdutos_eCommerce_Query.eof();
         fProdutos_eCommerce_Query.next()) {
      if (Pula_Linha()) continue;
      std::string Msg;
      // A row without a store id also returns true, so it counts as done without being sent.
      if (Atualiza_Produto_Loja_Virtual(Msg)) continue;
      // fFalha_Loja was set by this row's product step. A store failure stops the family at once,
      // while a row refusal lets the remaining rows go on.
      if (fFalha_Loja) {
        // The pass logs it, once.
        fLoja_Indisponivel = true;
        fMsg_Loja_Indisponivel = Msg;
        return TDesfecho_Item::Sem_Tentativa(TCausa::Loja_Indisponivel, Msg);
      }
      Relato.Display(Msg, core::LogPriority::warning);
      // Failures collect across the family; one refused row holds the whole item with every
      // message.
      Falhas = JoinLines(Falhas, Msg);
    }
    if (Falhas.empty()) return TDesfecho_Item::Replicado();
    return TDesfecho_Item::Retido(Falhas);
  } catch (const std::exception& Erro) {
    // The store is reached without a database session of its own: a lost session holds its items
    // as an unreachable target's.
    return TDesfecho_Item::Da_Excecao(
        Erro, "Erro sincronizando Loja Virtual, Produto: " + Id_Registro + " - " + Erro.what(), false);
  }
}

// Clearing the configured flag makes the next pass configure (and for Magento, log in) afresh.
// fParametros goes back to the hourly query because the pass's row is about to close.
void TLoja_Virtual::Finaliza_Passagem() {
  fLoja_Virtual_Configurada = false;
  fParametros = &fParametros_Query;
  fLoja_Indisponivel = false;
  fMsg_Loja_Indisponivel.clear();
  fProdutos_eCommerce_Query.close();
  // EndSession is called only when a Magento session is open.
  if (!fQvMagento->SessionId().empty()) fQvMagento->EndSession();
}

// The timer is switched off for the duration of the tick, and every path below switches it on
// again.
void TLoja_Virtual::ttAtualiza_Saldo_Loja_VirtualTimer(loop::Timer& Timer) {
  Timer.setEnabled(false);
  // While the scheduler refuses the task (the pass or the daily actions run), the tick retries in
  // a minute without running anything.
  if (!Agenda.Pode_Iniciar(TTarefa::Atualizando_Saldo_Loja_Virtual)) {
    Timer.setInterval(kIntervalo_Espera_Ms);
    Timer.setEnabled(true);
    return;
  }
  TAgenda_Tarefas::TVez Vez(Agenda, TTarefa::Atualizando_Saldo_Loja_Virtual);
  // The second block re-arms the timer for an hour after the first block, whether or not the
  // update ran.
  Com_Final(
      [&] {
        const int Hora = Ciclo.Clock().now().hour();
        // Hours 8 through 19 cover 08:00 to 19:59. The scheduler's turn is taken only inside that
        // window; outside it the tick just waits another hour.
        if (Hora >= 8 && Hora <= 19 && Vez.Inicia()) Atualiza_Saldos_Loja_Virtual();
      },
      [&] {
        Vez.Termina();
        Timer.setInterval(kIntervalo_Hora_Ms);
        Timer.setEnabled(true);
      });
}

void TLoja_Virtual::Atualiza_Saldos_Loja_Virtual() {
  // The hourly run always publishes prices and promotions, whatever the targets' switches say.
  Define_Publicacao(true, true);
  db::Query& Parametros_Query = fParametros_Query;
  // The client is configured from this run's own parameters row, not a pass's.
  fParametros = &fParametros_Query;
  try {
    // Inicio is read before the moves are queried. A move stamped during the run is therefore at
    // or after the next watermark, and the >= in the SQL picks it up again.
    const core::DateTime Anterior = fAjustes.Le_Ultima_Atualizacao_Saldo();
    const core::DateTime Inicio = Ciclo.Clock().now();
    Data_Atual = Inicio;
    bool Falhou = false;

    db::Query& Movidos = fProdutos_Atualizar_Saldo_Query;
    Movidos.close();
    Movidos.paramByName("Data_Ultima_Atualizacao").setAsDateTime(Anterior);
    OpenDataSet(Movidos);
    // With no moves, the parameters row is never opened, but the watermark still advances.
    if (!Movidos.isEmpty()) {
      Relato.Display("Sincronizando Saldo na Loja Virtual...");
      Parametros_Query.close();
      OpenDataSet(Parametros_Query);
      // The loop stops at the first store failure. A refused row is only logged and the loop goes
      // on.
      for (Movidos.first(); !Movidos.eof() && !Falhou; Movidos.next()) {
        Abre_Produtos("Id_Produto", GetFieldInt64(Movidos.fieldByName("Id_Produto")));
        // Products with no online-store row, and skipped KG/UN variations, are passed over.
        // Abre_Produtos by Id_Produto may open several rows, but only the first is sent.
        if (fProdutos_eCommerce_Query.isEmpty() || Pula_Linha()) continue;
        std::string Msg;
        if (Atualiza_Produto_Loja_Virtual(Msg)) continue;
        Relato.Display(Msg, core::LogPriority::warning);
        // A store that is not there fails the run: the same moves go again next time.
        Falhou = fFalha_Loja;
      }
      Parametros_Query.close();
    }
    Movidos.close();
    // Only a store failure keeps the old watermark. Moves whose row was refused are not sent
    // again.
    if (!Falhou) fAjustes.Grava_Ultima_Atualizacao_Saldo(Inicio);
  } catch (const std::exception& Erro) {
    Parametros_Query.close();
    Relato.Display(
        std::string("Erro sincronizando atualizando saldo produto da Loja Virtual: ") + Erro.what(),
        core::LogPriority::err);
  }
}

bool TLoja_Virtual::Atualiza_Produto_Loja_Virtual(std::string& aMsg) {
  aMsg.clear();
  // Cleared per row, so callers read only this row's outcome.
  fFalha_Loja = false;
  const db::Query& Q = fProdutos_eCommerce_Query;
  Relato.Display("Atualizando produto na Loja Virtual: " + Q.fieldByName("Id_Produto").asString() + " - " +
                 Q.fieldByName("Titulo").asString());
  // Configuration runs for every row, but it only reconfigures while the configured flag is false.
  if (!Configura_Loja_Virtual(aMsg)) {
    fFalha_Loja = true;
    Registra_Situacao_Loja(aMsg);
    return false;
  }
  // An Id below 1 means the row has no store product. It is reported as done, and the outage state
  // is left untouched.
  const std::int64_t Id = Atualiza_Campos_eCommerce();
  if (Id < 1) return true;

  const bool Eh_Pai = GetFieldBool(Q.fieldByName("Eh_Pai"));
  // Any type other than "SI" counts as variable.
  const bool Variavel = Q.fieldByName("Tipo").asString() != "SI";
  const std::string Atributo = Q.fieldByName("Conteudo_Atributo").asString();
  const std::string Titulo =
      Monta_Titulo_Variacao(Q.fieldByName("Titulo").asString(), Atributo, Eh_Pai, true, true);
  const std::string SKU = Monta_SKU(Q.fieldByName("Id_Produto").asString(), Eh_Pai, Variavel, Atributo);

  bool Enviado = false;
  const TDados_Loja Loja = Dados_Loja.Dados_Loja();
  if (Loja.Tem_Loja_WooCommerce) {
    TQvWoo& Woo = *fQvWoo;
    Enviado = Woo.Atualiza_Produto(GetFieldInt64(Q.fieldByName("Id_WP_Pai")), Id, Eh_Pai, Variavel, Titulo,
                                   SKU, Q.fieldByName("Tipo_Produto_eCommerce").asString());
    if (!Enviado) {
      aMsg = "*** " + std::to_string(Woo.fStatus_Code) + " - " + Woo.fStatus_Text;
      // The WooCommerce client decides whether the failure is the whole store's or this row's.
      fFalha_Loja = Woo.fLoja_Indisponivel;
    } else {
      if (!Woo.fAviso_Tipo.empty())
        Relato.Display("*** Aviso: " + Woo.fAviso_Tipo, core::LogPriority::warning);
      Avisa_Saldo_Nao_Aceito(Woo.fAviso_Saldo);
    }
  } else if (Loja.Tem_Loja_Magento) {
    Enviado = Atualiza_Produto_Magento(aMsg);
  } else {
    aMsg = "*** Nenhuma Loja Virtual habilitada para esta loja.";
    // With no store enabled, fFalha_Loja stays false, so the caller treats this as a row refusal,
    // not an outage.
    return false;
  }
  // A store that did not answer is configured (and logged in to) anew next time.
  if (fFalha_Loja) fLoja_Virtual_Configurada = false;
  // Called after both success and failure, so a successful send also closes a running outage.
  Registra_Situacao_Loja(aMsg);
  return Enviado;
}

// Acts only on transitions. The first store failure opens an outage, later failures are silent,
// and the first step without a store failure closes it with a log line and an e-mail.
void TLoja_Virtual::Registra_Situacao_Loja(const std::string& aMsg) {
  if (fFalha_Loja) {
    if (fLoja_Fora_Do_Ar) return;
    fLoja_Fora_Do_Ar = true;
    fInicio_Fora_Do_Ar = Ciclo.Clock().now();
    Relato.DisplayErro("*** Loja Virtual indisponível: " + aMsg);
    return;
  }
  if (!fLoja_Fora_Do_Ar) return;
  fLoja_Fora_Do_Ar = false;
  const std::string Msg = "Loja Virtual disponível novamente (indisponível desde " +
                          FormatDateTime("dd/mm hh:nn", fInicio_Fora_Do_Ar) + ").";
  Relato.Display(Msg);
  if (Relato.Envia_Email_Notificacao("", "Loja Virtual disponível novamente", Msg))
    Relato.Display("Email de notificação enviado.");
}

// The warning is keyed by the store address. Each address is warned once, and an empty Aviso from
// that same address re-arms the warning.
void TLoja_Virtual::Avisa_Saldo_Nao_Aceito(const std::string& Aviso) {
  if (Aviso.empty()) {
    // The store takes the stock again: a later relapse is worth a new warning.
    if (fSaldo_Nao_Aceito_Em == fUrl_Woo) fSaldo_Nao_Aceito_Em.clear();
    return;
  }
  if (fSaldo_Nao_Aceito_Em == fUrl_Woo) return;
  fSaldo_Nao_Aceito_Em = fUrl_Woo;
  const std::string Msg = "*** Aviso: " + Aviso;
  Relato.Display(Msg, core::LogPriority::warning);
  if (Relato.Envia_Email_Notificacao("", "Aviso: Loja Virtual não controla o estoque", Msg))
    Relato.Display("Email de notificação enviado.");
}

// WooCommerce is configured only while the flag is false. Magento gets its credentials on every
// call but logs in only when unconfigured or when it holds no session.
bool TLoja_Virtual::Configura_Loja_Virtual(std::string& aMsg) {
  const db::DataSet& Parametros = *fParametros;
  const auto Parametro = [&Parametros](const char* Nome) { return Parametros.fieldByName(Nome).asString(); };
  const TDados_Loja Loja = Dados_Loja.Dados_Loja();
  if (Loja.Tem_Loja_WooCommerce && !fLoja_Virtual_Configurada) {
    TQvWoo& Woo = *fQvWoo;
    // The address is recorded before Configura, so it stays even when configuration fails.
    fUrl_Woo = Parametro("WP_Url_API");
    if (!Woo.Configura(Parametro("WP_Url_API"), Parametro("WP_Consumer_Key"), Parametro("WP_Consumer_Secret"),
                       Parametro("WP_Server_FTP"), 21, Parametro("WP_Usuario_FTP"), Parametro("WP_Senha_FTP"),
                       Parametro("WP_Url_FTP"), Parametro("WP_Pasta_FTP"), false)) {
      aMsg = "*** Erro configurando a Loja Virtual: " + Woo.fStatus_Text;
      return false;
    }
  }
  if (Loja.Tem_Loja_Magento) {
    TQvMagento& Magento = *fQvMagento;
    Magento.setURL(Parametro("WP_Url_API"));
    Magento.setUserName(Parametro("WP_Consumer_Key"));
    Magento.setPassword(Parametro("WP_Consumer_Secret"));
    if (!fLoja_Virtual_Configurada || Magento.SessionId().empty()) {
      if (!Magento.Login()) {
        aMsg = "*** Erro logando na API Magento: " + Magento.RetCode() + " - " + Magento.RetMsg();
        return false;
      }
    }
  }
  // Set even when neither store is enabled, so the next call skips configuration.
  fLoja_Virtual_Configurada = true;
  return true;
}

// Copies the SQL's computed values into the row's stored e-commerce fields. The record goes into
// edit only at the first change and is posted once at the end, so an unchanged row is never
// written.
std::int64_t TLoja_Virtual::Atualiza_Campos_eCommerce() {
  db::Query& Q = fProdutos_eCommerce_Query;
  const auto Edita = [&Q] {
    if (Q.state() != db::dsEdit) Q.edit();
  };
  try {
    std::int64_t Id = GetFieldInt64(Q.fieldByName("Id_WP"));
    // A simple parent with no id of its own takes its parent's store id and stores it in the row.
    if (Id == 0 && GetFieldBool(Q.fieldByName("Eh_Pai")) && Q.fieldByName("Tipo").asString() == "SI") {
      Id = GetFieldInt64(Q.fieldByName("Id_WP_Pai"));
      if (Id > 0) {
        Edita();
        SetFieldInt64(Q.fieldByName("Id_WP"), Id);
      }
    }
    // A row still without an id undoes any edit and returns 0, so nothing is sent.
    if (Id == 0) {
      if (Q.state() == db::dsEdit) Q.cancel();
      return 0;
    }
    // A plain comparison of the two values decides whether the field is written.
    const auto Acerta = [&](const char* Destino, const char* Origem) {
      const double Valor = GetFieldFloat(Q.fieldByName(Origem));
      if (GetFieldFloat(Q.fieldByName(Destino)) == Valor) return;
      Edita();
      SetFieldFloat(Q.fieldByName(Destino), Valor);
    };
    Acerta("Preco_eCommerce", "Preco_Calculado");
    Acerta("Perc_Preco_eCommerce", "Perc_Preco_Calculado");
    if (fPromocoes_Compartilhadas) {
      const core::DateTime Hoje =
          core::DateTime::fromDate(Data_Atual.year(), Data_Atual.month(), Data_Atual.day());
      const bool Promocao = GetFieldBool(Q.fieldByName("Promocao_eCommerce"));
      // Today is cut to midnight and both bounds are inclusive. A promotion whose end day is today
      // is still active.
      const bool Ativa = Promocao && Q.fieldByName("Data_Prom_eCommerce_Inicio").asDateTime() <= Hoje &&
                         Q.fieldByName("Data_Prom_eCommerce_Fim").asDateTime() >= Hoje;
      // Ativa can only be true when Promocao already is, so this step only clears an expired or
      // not-yet-started promotion.
      if (Promocao != Ativa) {
        Edita();
        SetFieldBool(Q.fieldByName("Promocao_eCommerce"), Ativa);
      }
      Acerta("Preco_Promocao_eCommerce", "Preco_Promocao_Calculado");
      Acerta("Perc_Promocao_eCommerce", "Perc_Promocao_Calculado");
    }
    Acerta("Saldo_eCommerce", "Saldo_Calculado");
    Acerta("Perc_Saldo_eCommerce", "Perc_Saldo_Calculado");
    if (Q.state() == db::dsEdit) Q.post();
    return Id;
  } catch (...) {
    if (Q.state() == db::dsEdit) Q.cancel();
    throw;
  }
}

// Builds one row in the Magento client's product table from the current product row, then sends
// it. Name, description, short description and bar code go as null.
bool TLoja_Virtual::Atualiza_Produto_Magento(std::string& aMsg) {
  aMsg.clear();
  const db::Query& Q = fProdutos_eCommerce_Query;
  TQvMagento& Magento = *fQvMagento;
  db::MemTable& Produto = Magento.Produto_Table();
  Produto.close();
  Produto.open();
  Produto.append();
  const auto Numero = [&](const char* Destino, const char* Origem) {
    SetFieldFloat(Produto.fieldByName(Destino), GetFieldFloat(Q.fieldByName(Origem)));
  };
  for (const char* Nome : {"name", "description", "short_description", "codbarras"})
    Produto.fieldByName(Nome).setNull();
  // The weight belongs to the attribute group, which this synchronisation never sends; the
  // WooCommerce document's gross weight is the product's weight in the store.
  Numero("weight", "Peso_Bruto");
  SetFieldInt(Produto.fieldByName("visibility"), GetFieldInt(Q.fieldByName("Visibilidade")));
  SetFieldInt(Produto.fieldByName("garantia"), GetFieldInt(Q.fieldByName("Garantia_Dias")));
  Numero("volume_comprimento", "Profundidade");
  Numero("volume_altura", "Altura");
  Numero("volume_largura", "Largura");
  // A price that computes to null stays null: the client refuses it rather than send 0.00.
  if (Q.fieldByName("Preco_Calculado").isNull())
    Produto.fieldByName("price").setNull();
  else
    Numero("price", "Preco_Calculado");
  // A product whose promotion is off or over has no promotion price: the client sends it empty,
  // which removes the one the store holds.
  const bool Promocao = GetFieldBool(Q.fieldByName("Promocao_eCommerce"));
  // An active, shared promotion with a null computed price is refused before sending, and the
  // appended row is cancelled.
  if (Promocao && fPromocoes_Compartilhadas && Q.fieldByName("Preco_Promocao_Calculado").isNull()) {
    Produto.cancel();
    aMsg = "*** Preço de promoção nulo com a promoção ativa: o produto " +
           std::to_string(GetFieldInt64(Q.fieldByName("Id_WP"))) + " não foi enviado à Loja Virtual";
    return false;
  }
  if (Promocao)
    Numero("special_price", "Preco_Promocao_Calculado");
  else
    Produto.fieldByName("special_price").setNull();
  // The promotion dates are copied as they are, including null, whether or not a promotion is on.
  Produto.fieldByName("special_from_date").setValue(Q.fieldByName("Data_Prom_eCommerce_Inicio").value());
  Produto.fieldByName("special_to_date").setValue(Q.fieldByName("Data_Prom_eCommerce_Fim").value());
  Numero("qty", "Saldo_Calculado");
  SetFieldBool(Produto.fieldByName("backorders"), GetFieldBool(Q.fieldByName("Aceita_Encomendas")));
  Produto.post();

  const bool Enviado =
      Magento.Atualiza_Produto(GetFieldInt64(Q.fieldByName("Id_WP")), false, false, fPrecos_Compartilhados,
                               fPromocoes_Compartilhadas, true, false, false);
  // A Magento warning is logged even when the send succeeded.
  if (!Magento.Aviso().empty()) Relato.Display("*** Aviso: " + Magento.Aviso(), core::LogPriority::warning);
  if (Enviado) return true;
  aMsg = "*** " + Magento.RetCode() + " - " + Magento.RetMsg();
  // The store unavailable, or no session: the store, not this row, failed.
  fFalha_Loja = Magento.Loja_Indisponivel() || Magento.RetCode() == "-4";
  return false;
}
