/*
 * Builds fixed-width text files, one per establishment, for five kinds of data: products, sales
 * force, clients, stock position and sales. Each SQL text is assembled once from shared fragments
 * and prepared in the constructor. Prepara_Exportacao opens Solicitante_Query with the requester's
 * establishments, and every export walks those rows. Each Exporta_* method calls Inicia_Operacao,
 * then passes Exporta_Estabelecimentos a lambda that fills a TArquivo_Exportacao with captions,
 * query, header lines and a per-row formatter. Exporta_Estabelecimentos names each file, binds the
 * address id and period macros, and calls Exporta_Arquivo. Nomes_Arqs links file naming with
 * Limpa_Listas.
 */
#include "exports/Modulo_BRF_Mtrix.h"

#include <algorithm>

#include "platform/core/Text.h"
#include "platform/db/Literals.h"
#include "util/Formatos.h"
#include "util/UtilQv_Texto.h"
#include "util/UtilQv_Unicode.h"
#include "util/exSQL.h"

namespace {

// The outgoing-invoice items of the establishment's products in the period, on valid invoices
// of clients; the CFOP test is added by each query.
const char* const kItensSaidas = R"(
FROM fis_Itens_Saidas i
JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota
JOIN fis_CFOP c ON c.CFOP = i.CFOP
JOIN est_Produtos p ON p.Id_Produto = i.Id_Produto
JOIN emp_Enderecos e ON e.Id_Endereco = n.Id_Endereco
LEFT JOIN emp_Empresas ec ON ec.Id_Empresa = e.Id_Empresa)";

// Keeps products whose manufacturer is the establishment, notes with Situacao 0, an emission day
// inside the period and addresses flagged as clients. DATE() drops the time, so the whole final
// day counts. The &-names are macros filled for each file.
const char* const kCondicoesSaidas = R"(
WHERE p.Id_Fabricante = &Id_Endereco
  AND n.Situacao = 0
  AND DATE(n.Data_Emissao) BETWEEN &Data_Inicial AND &Data_Final
  AND e.Cli_Flag <> 0)";

// Appended after kCondicoesSaidas by the clients and sales queries. It keeps purchase/sale or
// transfer CFOPs plus the two listed codes. The sales-force query instead requires CompraVenda
// alone.
const char* const kCFOPVendaTransferencia =
    "\n  AND (c.CompraVenda <> 0 OR c.Transferencia <> 0 OR i.CFOP IN ('5.910', '6.910'))";

// &CNPJ receives a quoted root followed by %, so every company sharing the root matches. The LEFT
// JOIN keeps a company with no address as one row with a NULL Id_Endereco. The ORDER BY fixes the
// order in which files are produced.
const std::string kSqlSolicitante = R"(SELECT en.Id_Endereco, em.Razao, em.CNPJ_CPF
FROM emp_Empresas em
LEFT JOIN emp_Enderecos en ON en.Id_Empresa = em.Id_Empresa
WHERE em.CNPJ_CPF LIKE &CNPJ
ORDER BY em.Id_Empresa, en.Id_Endereco)";

// A product without GTIN falls back to its id and is typed '3' instead of '1'. The flags come out
// as single characters, which Primeiro copies into the record.
const std::string kSqlProdutos = R"(SELECT p.Id_Produto, p.Descricao,
  COALESCE(p.GTIN, p.Id_Produto) AS GTIN,
  IF(p.GTIN IS NULL, '3', '1') AS Tipo_CB,
  IF(COALESCE(u.Aceita_Casa_Decimal, 0) <> 0, '1', '0') AS Aceita_Casa_Decimal,
  IF(p.Bloqueado = 0, 'A', 'I') AS Status,
  LTRIM(g.Descricao) AS Descricao_Grupo
FROM est_Produtos p
LEFT JOIN est_Grupos g ON g.Id_Grupo = p.Id_Grupo
LEFT JOIN est_Unidades u ON u.Id_Unidade = p.Id_Unidade_Volume
WHERE p.Id_Fabricante = &Id_Endereco)";

// Climbs the hierarchy: the note's seller, that seller company's Ven_Id_Superior (supervisor),
// then the supervisor's superior (manager). LEFT JOINs let a missing link come back as NULL codes,
// which the Registro lambda rejects. GROUP BY n.Id_Endereco gives one row per client address.
const std::string kSqlForcaVendas = std::string(R"(SELECT ec.CNPJ_CPF AS CNPJ_CPF_Cliente,
  ev.Ven_Codigo AS Codigo_Vendedor, mv.Razao AS Nome_Vendedor,
  es.Ven_Codigo AS Codigo_Supervisor, ms.Razao AS Nome_Supervisor,
  eg.Ven_Codigo AS Codigo_Gerente, mg.Razao AS Nome_Gerente)") +
                                    kItensSaidas + R"(
LEFT JOIN emp_Enderecos ev ON ev.Id_Endereco = n.Id_Vendedor
LEFT JOIN emp_Empresas mv ON mv.Id_Empresa = ev.Id_Empresa
LEFT JOIN emp_Enderecos es ON es.Id_Endereco = mv.Ven_Id_Superior
LEFT JOIN emp_Empresas ms ON ms.Id_Empresa = es.Id_Empresa
LEFT JOIN emp_Enderecos eg ON eg.Id_Endereco = ms.Ven_Id_Superior
LEFT JOIN emp_Empresas mg ON mg.Id_Empresa = eg.Id_Empresa)" +
                                    kCondicoesSaidas + R"(
  AND c.CompraVenda <> 0
GROUP BY n.Id_Endereco
ORDER BY CNPJ_CPF_Cliente, Codigo_Gerente, Codigo_Supervisor, Codigo_Vendedor)";

// The number is appended after a comma only when present. CONCAT_WS skips a NULL area code or
// phone. The trailing &Limite macro gets its text in the constructor.
const std::string kSqlClientes = std::string(R"(SELECT ec.CNPJ_CPF, ec.Razao,
  IF(e.Numero IS NULL OR e.Numero = '', LTRIM(e.Logradouro),
     CONCAT(LTRIM(e.Logradouro), ', ', e.Numero)) AS Logradouro,
  e.Bairro, e.CEP, e.Localidade, e.Id_Estado,
  CONCAT_WS(' ', e.Telefone_DDD, e.Telefone) AS Telefone,
  sg.Descricao AS Segmento_Cliente)") +
                                 kItensSaidas +
                                 R"(
LEFT JOIN fat_Segmentos_Clientes sg ON sg.Id_Segmento_Cliente = ec.Cli_Id_Segmento)" +
                                 kCondicoesSaidas + kCFOPVendaTransferencia + R"(
GROUP BY n.Id_Endereco
&Limite)";

// Lists products of the establishment that had any movement in the period, one row per product.
// The balance is the product's Saldo_Real clamped at zero, written with four decimals and cut to
// 20 characters. CASE yields NULL for a unit type other than 0 or 1.
const std::string kSqlPosicaoEstoque = R"(SELECT COALESCE(p.GTIN, p.Id_Produto) AS GTIN,
  CASE u.Tipo WHEN 0 THEN '0001' WHEN 1 THEN '0002' END AS Unidade_Venda,
  LEFT(CAST(CAST(GREATEST(p.Saldo_Real, 0) AS DECIMAL(30,4)) AS CHAR), 20) AS Saldo
FROM est_Movimentacoes m
JOIN est_Produtos p ON p.Id_Produto = m.Id_Produto
JOIN emp_Enderecos f ON f.Id_Endereco = p.Id_Fabricante
LEFT JOIN est_Unidades u ON u.Id_Unidade = p.Id_Unidade_Venda
WHERE f.Id_Endereco = &Id_Endereco
  AND m.Data_Entrada_Saida BETWEEN &Data_Inicial AND &Data_Final
GROUP BY m.Id_Produto)";

// Columns shared by the sales and the returns; the quantity comes first, per set.
const char* const kColunasVendas = R"(,
  ec.CNPJ_CPF AS CNPJ_Cliente,
  COALESCE(p.GTIN, p.Id_Produto) AS GTIN,
  LEFT(CAST(CAST(i.Valor_Unitario AS DECIMAL(30,2)) AS CHAR), 8) AS Valor_Unitario,
  CONCAT_WS('', n.Serie, n.Numero) AS Serie_Numero,
  n.Data_Emissao,
  CASE WHEN c.CompraVenda <> 0 THEN 'N' WHEN c.Transferencia <> 0 THEN 'T' ELSE 'B' END AS Tipo_Documento,
  IF(un.Tipo = 1, '0002', '0001') AS Unidade_Venda,
  n.NF_CEP AS CEP,
  ev.Ven_Codigo AS Vendedor)";

// Both halves of the sales union need these joins, for the item's unit and for the seller code.
const char* const kJuncoesVendas = R"(
LEFT JOIN est_Unidades un ON un.Id_Unidade = i.Id_Unidade
LEFT JOIN emp_Enderecos ev ON ev.Id_Endereco = n.Id_Vendedor)";

// Joins outgoing sales with incoming returns (Devolucao = 1), the returns dated by entry/exit.
// Both quantities are 20 wide: 12.5 becomes "000000000000012.5000" for a sale and
// "-00000000000012.5000" for a return. The final ORDER BY sorts the whole union, and UNION drops
// identical rows.
const std::string kSqlVendas =
    std::string("SELECT LPAD(CAST(i.Quantidade AS DECIMAL(30,4)), 20, '0') AS Quantidade") + kColunasVendas +
    kItensSaidas + kJuncoesVendas + kCondicoesSaidas + kCFOPVendaTransferencia + R"(
GROUP BY n.Id_Nota, i.CFOP, i.Id_Produto
UNION
SELECT CONCAT('-', LPAD(CAST(i.Quantidade AS DECIMAL(30,4)), 19, '0')) AS Quantidade)" +
    kColunasVendas + R"(
FROM fis_Itens_Entradas i
JOIN fis_Notas_Entradas n ON n.Id_Nota = i.Id_Nota
JOIN fis_CFOP c ON c.CFOP = i.CFOP
JOIN est_Produtos p ON p.Id_Produto = i.Id_Produto
JOIN emp_Enderecos e ON e.Id_Endereco = n.Id_Endereco
LEFT JOIN emp_Empresas ec ON ec.Id_Empresa = e.Id_Empresa)" +
    kJuncoesVendas + R"(
WHERE p.Id_Fabricante = &Id_Endereco
  AND n.Situacao = 0
  AND DATE(n.Data_Entrada_Saida) BETWEEN &Data_Inicial AND &Data_Final
  AND c.Devolucao = 1
  AND e.Cli_Flag <> 0
GROUP BY n.Id_Nota, i.CFOP, i.Id_Produto
ORDER BY Data_Emissao, Serie_Numero
&Limite)";

// Blanks right: the first N characters, blanks up to N.
std::string Brancos(const std::string& aValor, int aLargura) { return PadTextRight(aValor, aLargura, ' '); }
// Zeros left: zeros in front up to N, a longer value cut to its first N.
std::string Zeros(const std::string& aValor, int aLargura) { return PadTextLeft(aValor, aLargura, '0'); }
// The first character of the value, or one blank when it is empty.
std::string Primeiro(const std::string& aValor) { return Brancos(aValor, 1); }

// Eight blanks for a NULL date keep every later field of the record at its position.
std::string Data_AAAAMMDD(const db::Field& aCampo) {
  return aCampo.isNull() ? std::string(8, ' ') : FormatDateTime("yyyymmdd", aCampo.asDateTime());
}

}  // namespace

std::string Formata_CEP(const std::string& aCEP) {
  // substr works on code points, so a longer input keeps only eight digits. Short input such as
  // "1234" gives "1234-", which Zeros later widens to "00001234-".
  const std::u32string digitos = DecodeUtf8(StripPunctuation(aCEP));
  return EncodeUtf8(digitos.substr(0, 5)) + "-" + EncodeUtf8(digitos.size() > 5 ? digitos.substr(5, 3) : U"");
}

// Each query is prepared once, against the base's DB, and reused for every establishment and every
// run.
TMD_BRF::TMD_BRF(loop::Clock& clock)
    : TModulo_Exportacao(clock),
      Solicitante_Query(Nova_Query(DB, kSqlSolicitante)),
      Produtos_Query(Nova_Query(DB, kSqlProdutos)),
      Forca_Vendas_Query(Nova_Query(DB, kSqlForcaVendas)),
      Clientes_Query(Nova_Query(DB, kSqlClientes)),
      Posicao_Estoque_Query(Nova_Query(DB, kSqlPosicaoEstoque)),
      Vendas_Query(Nova_Query(DB, kSqlVendas)) {
  // Both queries ending in &Limite need the macro defined before they can be opened.
  Define_Macro(*Clientes_Query, "Limite", "Limit 0");
  Define_Macro(*Vendas_Query, "Limite", "Limit 0");
}

// Solicitante_Query is the only query left open between calls, by Prepara_Exportacao.
TMD_BRF::~TMD_BRF() { Solicitante_Query->close(); }

// Emptying Nomes_Arqs restarts the duplicate check that Nome_Arquivo makes.
void TMD_BRF::Limpa_Listas() {
  TModulo_Exportacao::Limpa_Listas();
  Nomes_Arqs.clear();
}

// Verifica_Parametros receives pairs of test and message; a test returning true marks its message
// as the failure.
bool TMD_BRF::Valida_Parametros(std::string& aMsg_Retorno) {
  return Verifica_Parametros(
      {{[this] { return Loja_Nao_Informada(); }, "CNPJ da Loja não informado"},
       {[this] {
          // Rewrites the member to its digits as a side effect, so every later use sees the
          // stripped form.
          CNPJ_CPF_Solicitante = StripPunctuation(CNPJ_CPF_Solicitante);
          return CNPJ_CPF_Solicitante.empty();
        },
        "CNPJ do solicitante não informado"},
       {[this] { return Pasta.empty(); }, "Pasta para a gravação dos arquivos exportados não definida"},
       {[this] { return Sigla_Loja.empty(); }, "Sigla da loja não informada"},
       {[this] { return Utf8Length(Sigla_Loja) != 3; },
        "Sigla de 03 caracteres da loja inválida. Encontrado: \"" + Sigla_Loja + "\""}},
      aMsg_Retorno);
}

// The root is the first eight digits: "12.345.678/0001-90" becomes a LIKE on '12345678%'. Closing
// first lets a new run set the macro and reopen. False, with a message naming the requester, when
// no company matches.
bool TMD_BRF::Prepara_Exportacao(std::string& aMsg_Retorno) {
  aMsg_Retorno.clear();
  const std::string raiz = EncodeUtf8(DecodeUtf8(StripPunctuation(CNPJ_CPF_Solicitante)).substr(0, 8));
  Solicitante_Query->close();
  Solicitante_Query->macroByName("CNPJ").setValue(db::quoteText(raiz + "%"));
  Abre_Query(*Solicitante_Query);
  if (!Solicitante_Query->isEmpty()) return true;
  aMsg_Retorno = "Solicitante \"" + CNPJ_CPF_Solicitante + "\" não Encontrado";
  return false;
}

std::string TMD_BRF::Nome_Arquivo(const std::string& aTipo) {
  // Two files composed within one millisecond would share a name and the second would replace the
  // first: the stamp moves on until the name is new.
  core::DateTime momento = fClock.now();
  // The name joins type, upper-cased store code, a timestamp down to milliseconds and ".txt",
  // passed through Nome_Completo. Only Nomes_Arqs is consulted for clashes.
  std::string nome;
  do {
    nome = Nome_Completo(aTipo + core::upperAscii(Sigla_Loja) + FormatDateTime("ddmmyyyyhhnnsszzz", momento) +
                         ".txt");
    momento = momento.addMSecs(1);
  } while (std::find(Nomes_Arqs.begin(), Nomes_Arqs.end(), nome) != Nomes_Arqs.end());
  return nome;
}

// True as soon as any establishment's file succeeds. aMsg_Retorno is overwritten by each
// establishment in turn.
bool TMD_BRF::Exporta_Estabelecimentos(const std::string& aTipo, const core::DateTime* aData_Inicial,
                                       const core::DateTime* aData_Final, const TMonta_Arquivo& aMonta,
                                       std::string& aMsg_Retorno) {
  bool resultado = false;
  db::Query& solicitante = *Solicitante_Query;
  // Starts again from the first row, so each export walks every establishment that
  // Prepara_Exportacao found.
  for (solicitante.first(); !solicitante.eof(); solicitante.next()) {
    const db::Field& id = solicitante.fieldByName("Id_Endereco");
    // A NULL address id becomes an empty string, which is then bound as the Id_Endereco macro.
    const TEstabelecimento estabelecimento{id.isNull() ? std::string() : std::to_string(id.asLargeInt()),
                                           Campo(solicitante, "Razao"), Campo(solicitante, "CNPJ_CPF")};
    TArquivo_Exportacao arquivo;
    arquivo.Nome = Nome_Arquivo(aTipo);
    // The name is recorded before the file is written, so it stays reserved even when the export
    // fails.
    Nomes_Arqs.push_back(arquivo.Nome);
    aMonta(arquivo, estabelecimento);
    // The lambda holds estabelecimento by reference, so it is valid only while Exporta_Arquivo
    // runs in this iteration.
    arquivo.Macros = [&estabelecimento, aData_Inicial, aData_Final](db::Query& query) {
      Define_Macro(query, "Id_Endereco", estabelecimento.Id_Endereco);
      Define_Macros_Periodo(query, aData_Inicial, aData_Final);
    };
    // Each failure message is kept in fFalhas_Arquivos, so earlier errors survive later overwrites
    // of aMsg_Retorno.
    if (Exporta_Arquivo(arquivo, aMsg_Retorno))
      resultado = true;
    else
      fFalhas_Arquivos.push_back(aMsg_Retorno);
  }
  return resultado;
}

bool TMD_BRF::Exporta_Produtos(const core::DateTime& aData_Atual, std::string& aMsg_Retorno) {
  // Products need no period: null dates go to Inicia_Operacao and, later, to
  // Define_Macros_Periodo.
  if (!Inicia_Operacao(nullptr, nullptr, aMsg_Retorno)) return false;
  auto monta = [&](TArquivo_Exportacao& a, const TEstabelecimento& e) {
    db::Query& q = *Produtos_Query;
    a.Linha_Inicio = "Exportando produtos do solicitante \"" + e.CNPJ_CPF + "\"";
    a.Linha_Selecao = "Selecionando dados dos produtos...";
    a.Legenda = Alinha_Esquerda("Produto", 14) + "|" + Alinha_Esquerda("Descrição", 90) + "|";
    a.Prefixo_Erro = "Erro exportando produtos:  ";
    a.Query = &q;
    a.Cabecalhos = [this, aData_Atual] {
      fSL.push_back("HCADPROD   " + FormatDateTime("yyyymmdd", aData_Atual));
      fSL.push_back("I" + Brancos(CNPJ_CPF_Loja, 14));
    };
    // e is copied because the establishment lives only for one loop iteration. The record is 277
    // characters: V, 18 CNPJ, 30 name, 14 product, 1 flag, 14 GTIN, 1 type, 100 description, 40
    // group, 30 blanks, 1 status and 27 blanks. Brancos cuts longer values to width.
    a.Registro = [&q, e](std::string& linha, std::string& registro) {
      const std::string produto = Campo(q, "Id_Produto");
      const std::string descricao = Campo(q, "Descricao");
      linha = Alinha_Direita(produto, 14) + "|" + Alinha_Esquerda(descricao, 90) + "|";
      registro = "V" + Brancos(StripPunctuation(e.CNPJ_CPF), 18) + Brancos(StripPunctuation(e.Razao), 30) +
                 Brancos(produto, 14) + Primeiro(Campo(q, "Aceita_Casa_Decimal")) +
                 Brancos(Campo(q, "GTIN"), 14) + Primeiro(Campo(q, "Tipo_CB")) + Brancos(descricao, 100) +
                 Brancos(Campo(q, "Descricao_Grupo"), 40) + std::string(30, ' ') +
                 Primeiro(Campo(q, "Status")) + std::string(27, ' ');
      return true;
    };
  };
  return Exporta_Estabelecimentos("PRODUTOS", nullptr, nullptr, monta, aMsg_Retorno);
}

bool TMD_BRF::Exporta_Forca_Vendas(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                                   std::string& aMsg_Retorno) {
  if (!Inicia_Operacao(&aData_Inicial, &aData_Final, aMsg_Retorno)) return false;
  auto monta = [&](TArquivo_Exportacao& a, const TEstabelecimento& e) {
    db::Query& q = *Forca_Vendas_Query;
    a.Linha_Inicio = "Exportando força de vendas \"" + e.CNPJ_CPF + "\"" + " no período de " +
                     Texto_Datas(aData_Inicial, aData_Final);
    a.Linha_Selecao = "Selecionando dados para a força de vendas (últimos 03 meses)...";
    a.Legenda = Alinha_Esquerda("CNPJ/CPF", 18) + "|" + Alinha_Esquerda("Vendedor", 50) + "|" +
                Alinha_Esquerda("Supervisor", 50) + "|" + Alinha_Esquerda("Gerente", 50) + "|";
    a.Prefixo_Erro = "Erro exportando força de vendas: ";
    a.Query = &q;
    a.Cabecalhos = [this, e] { fSL.push_back("HFV10   " + StripPunctuation(e.CNPJ_CPF)); };
    // The name is copied so the row lambda can report errors against this file.
    const std::string nome = a.Nome;
    a.Registro = [this, &q, nome](std::string& linha, std::string& registro) {
      const std::string cliente = Campo(q, "CNPJ_CPF_Cliente");
      const std::string vendedor = Brancos(Campo(q, "Nome_Vendedor"), 50);
      const std::string supervisor = Brancos(Campo(q, "Nome_Supervisor"), 50);
      const std::string gerente = Brancos(Campo(q, "Nome_Gerente"), 50);
      const std::string inicio = Alinha_Esquerda(cliente, 18) + "|";
      std::string erro;
      // Tests the seller, then the supervisor, then the manager. The first empty code produces an
      // error line showing the names already found. Returning false skips the row after
      // Registra_Erro records it.
      if (Sem_Brancos(Campo(q, "Codigo_Vendedor")).empty())
        erro = inicio + "Erro: Vendedor não encontrado, registro da exportação ignorado";
      else if (Sem_Brancos(Campo(q, "Codigo_Supervisor")).empty())
        erro = inicio + vendedor +
               "|Erro: Supervisor do Vendedor não encontrado, registro da exportação ignorado";
      else if (Sem_Brancos(Campo(q, "Codigo_Gerente")).empty())
        erro = inicio + vendedor + "|" + supervisor +
               "|Erro: Gerente do Supervisor do Vendedor não encontrado, registro da exportação ignorado";
      if (!erro.empty()) {
        Registra_Erro("Força de Vendas", nome, erro);
        return false;
      }
      linha = inicio + vendedor + "|" + supervisor + "|" + gerente + "|";
      // The record is 229 characters: D, 14 store CNPJ, 18 client, then code and name for manager
      // (13+50), supervisor (13+50) and seller (20+50).
      registro = "D" + Brancos(CNPJ_CPF_Loja, 14) + Brancos(StripPunctuation(cliente), 18) +
                 Brancos(Campo(q, "Codigo_Gerente"), 13) + Brancos(Campo(q, "Nome_Gerente"), 50) +
                 Brancos(Campo(q, "Codigo_Supervisor"), 13) + Brancos(Campo(q, "Nome_Supervisor"), 50) +
                 Brancos(Campo(q, "Codigo_Vendedor"), 20) + Brancos(Campo(q, "Nome_Vendedor"), 50);
      return true;
    };
  };
  return Exporta_Estabelecimentos("FORCAVENDAS", &aData_Inicial, &aData_Final, monta, aMsg_Retorno);
}

bool TMD_BRF::Exporta_Clientes(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                               std::string& aMsg_Retorno) {
  if (!Inicia_Operacao(&aData_Inicial, &aData_Final, aMsg_Retorno)) return false;
  auto monta = [&](TArquivo_Exportacao& a, const TEstabelecimento& e) {
    db::Query& q = *Clientes_Query;
    a.Linha_Inicio = "Exportando clientes do solicitante \"" + e.CNPJ_CPF + "\"" + " no período de " +
                     Texto_Datas(aData_Inicial, aData_Final);
    a.Linha_Selecao = "Selecionando dados dos clientes...";
    a.Legenda = Alinha_Esquerda("CNPJ/CPF", 18) + "|" + Alinha_Esquerda("Razão Social", 40) + "|";
    a.Prefixo_Erro = "Erro exportando clientes: ";
    a.Query = &q;
    a.Cabecalhos = [this, e] { fSL.push_back("HPDV10  " + StripPunctuation(e.CNPJ_CPF)); };
    a.Registro = [this, &q](std::string& linha, std::string& registro) {
      const std::string cnpj = Campo(q, "CNPJ_CPF");
      const std::string razao = Campo(q, "Razao");
      linha = Alinha_Direita(cnpj, 18) + "|" + Brancos(razao, 40) + "|";
      // The record is 326 characters. The client's digits appear twice, and the CEP goes through
      // Formata_CEP then Zeros to 9. A literal "Padrão" and "000.00" fill fixed fields.
      registro = "D" + Brancos(CNPJ_CPF_Loja, 14) + Brancos(StripPunctuation(cnpj), 18) + Brancos(razao, 40) +
                 Brancos(Campo(q, "Logradouro"), 40) + Brancos(Campo(q, "Bairro"), 30) +
                 Zeros(Formata_CEP(Campo(q, "CEP")), 9) + Brancos(Campo(q, "Localidade"), 30) +
                 Brancos(Campo(q, "Id_Estado"), 30) + std::string(20, ' ') +
                 Brancos(Campo(q, "Telefone"), 40) + Brancos(StripPunctuation(cnpj), 18) +
                 Brancos("Padrão", 10) + std::string(10, ' ') + Brancos(Campo(q, "Segmento_Cliente"), 10) +
                 "000.00";
      return true;
    };
  };
  return Exporta_Estabelecimentos("CLIENTES", &aData_Inicial, &aData_Final, monta, aMsg_Retorno);
}

bool TMD_BRF::Exporta_Estoque(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                              std::string& aMsg_Retorno) {
  if (!Inicia_Operacao(&aData_Inicial, &aData_Final, aMsg_Retorno)) return false;
  auto monta = [&](TArquivo_Exportacao& a, const TEstabelecimento& e) {
    db::Query& q = *Posicao_Estoque_Query;
    a.Linha_Inicio = "Exportando posição de estoque do solicitante \"" + e.CNPJ_CPF + "\"" +
                     " no período de " + Texto_Datas(aData_Inicial, aData_Final);
    a.Linha_Selecao = "Selecionando dados do estoque...";
    a.Legenda = Alinha_Esquerda("Produto", 14) + "|" + Alinha_Esquerda("Saldo", 20) + "|" +
                Alinha_Esquerda("Unidade", 4) + "|";
    a.Prefixo_Erro = "Erro exportando posição de estoque:  ";
    a.Query = &q;
    // The header carries the period's final date, while each balance is the product's current
    // Saldo_Real.
    a.Cabecalhos = [this, e, aData_Final] {
      fSL.push_back("HESTOQ11" + StripPunctuation(e.CNPJ_CPF) + FormatDateTime("yyyymmdd", aData_Final));
    };
    a.Registro = [this, &q](std::string& linha, std::string& registro) {
      const std::string gtin = Campo(q, "GTIN");
      const std::string unidade = Campo(q, "Unidade_Venda");
      linha = Alinha_Direita(gtin, 14) + "|" + Alinha_Direita(FieldDisplayText(q.fieldByName("Saldo")), 20) +
              "|" + Alinha_Direita(unidade, 4) + "|";
      // The record is 81 characters: E, 14 store CNPJ, 14 GTIN, 20 balance, 28 blanks and 4 unit.
      // The SQL already cuts the balance to 20, so Zeros only pads it on the left.
      registro = "E" + Brancos(CNPJ_CPF_Loja, 14) + Brancos(gtin, 14) + Zeros(Campo(q, "Saldo"), 20) +
                 std::string(28, ' ') + Zeros(unidade, 4);
      return true;
    };
  };
  return Exporta_Estabelecimentos("ESTOQUE", &aData_Inicial, &aData_Final, monta, aMsg_Retorno);
}

bool TMD_BRF::Exporta_Vendas(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                             std::string& aMsg_Retorno) {
  if (!Inicia_Operacao(&aData_Inicial, &aData_Final, aMsg_Retorno)) return false;
  auto monta = [&](TArquivo_Exportacao& a, const TEstabelecimento& e) {
    db::Query& q = *Vendas_Query;
    a.Linha_Inicio = "Exportando vendas do solicitante \"" + e.CNPJ_CPF + "\"" + " no período de " +
                     Texto_Datas(aData_Inicial, aData_Final);
    a.Linha_Selecao = "Selecionando dados das vendas...";
    a.Legenda = Alinha_Esquerda("Série/Nº Nota", 20) + "|" + Alinha_Esquerda("Emissão", 8) + "|" +
                Alinha_Esquerda("Quantidade", 20) + "|";
    a.Prefixo_Erro = "Erro exportando vendas:  ";
    a.Query = &q;
    a.Cabecalhos = [this, e] { fSL.push_back("HVENDA11" + StripPunctuation(e.CNPJ_CPF)); };
    a.Registro = [this, &q](std::string& linha, std::string& registro) {
      const std::string serie_numero = Campo(q, "Serie_Numero");
      const db::Field& emissao = q.fieldByName("Data_Emissao");
      const db::Field& quantidade = q.fieldByName("Quantidade");
      linha = Alinha_Direita(serie_numero, 20) + "|" + Alinha_Direita(FieldDisplayText(emissao), 8) + "|" +
              Alinha_Direita(FieldDisplayText(quantidade), 20) + "|";
      // Valor_Unitario arrives cut to 8 characters and is zero-padded: 1234.5 gives "1234.50",
      // then "01234.50". Tipo_Documento is always one character from the CASE, so it is appended
      // without padding.
      registro = "D" + Brancos(CNPJ_CPF_Loja, 14) + Brancos(StripPunctuation(Campo(q, "CNPJ_Cliente")), 18) +
                 Data_AAAAMMDD(emissao) + Brancos(serie_numero, 20) + Brancos(Campo(q, "GTIN"), 14) +
                 Texto_Campo(quantidade) + Zeros(Campo(q, "Valor_Unitario"), 8) +
                 Brancos(Campo(q, "Vendedor"), 20) + std::string(10, ' ') + Campo(q, "Tipo_Documento") +
                 Zeros(Formata_CEP(Campo(q, "CEP")), 9) + std::string(19, ' ') + "00" + std::string(9, ' ') +
                 Zeros(Campo(q, "Unidade_Venda"), 4);
      return true;
    };
  };
  return Exporta_Estabelecimentos("VENDAS", &aData_Inicial, &aData_Final, monta, aMsg_Retorno);
}
