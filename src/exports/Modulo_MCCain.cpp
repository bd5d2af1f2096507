/*
 * Builds the comma-separated files of TMD_MCCain: customers, products, sales, stock and a closing
 * summary, each from its own query on DB. The stock file also reads an expiry date per product
 * through a second connection, DB_FTI. Initialisation validates the properties, connects both
 * databases and turns Grupos into the SQL condition that each query's Grupos macro receives. Each
 * Exporta_* operation fills a TArquivo_Exportacao and passes it to Exporta_CSV, which adds the
 * macros and a header of column names before Exporta_Arquivo writes the file.
 */
#include "exports/Modulo_MCCain.h"

#include <set>

#include "platform/core/Text.h"
#include "util/Formatos.h"
#include "util/UtilQv_Datas.h"
#include "util/UtilQv_Texto.h"
#include "util/UtilQv_Unicode.h"
#include "util/exSQL.h"

namespace {

// Selects customers with at least one sale item of a product in Grupos issued in the period, one
// row per fiscalid. fiscalName is Pseudo with some punctuation removed or turned into spaces, and
// becomes '0' when null. A state name outside the CASE list gives a null stateId, and the HAVING
// clause then drops that customer. pos.active is 'TRUE' when a last-purchase date exists.
const std::string kSqlClientes = R"(SELECT
  COALESCE(e.Cli_Codigo, e.For_Codigo, 0) AS SystemId,
  em.CNPJ_CPF AS fiscalid,
  COALESCE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(
    em.Pseudo, '*', ''), '''''', ''), '.', ''), 'Ç', 'C'), '''', ' '), '-', ' '), ',', ' '), 'Ã', 'A'), '+', ' '),
    '0') AS fiscalName,
  em.Razao AS Name,
  2 AS `address.countryId`,
  CASE ge.Estado
    WHEN 'Amazonas' THEN 3728 WHEN 'Acre' THEN 3748 WHEN 'Alagoas' THEN 3749 WHEN 'Amapa' THEN 3750
    WHEN 'Bahia' THEN 3752 WHEN 'Ceará' THEN 3753 WHEN 'Distrito Federal' THEN 3754
    WHEN 'Espírito Santo' THEN 3755 WHEN 'Goiás' THEN 3756 WHEN 'Maranhão' THEN 3757
    WHEN 'Mato Grosso' THEN 3758 WHEN 'Mato Grosso do Sul' THEN 3759 WHEN 'Minas Gerais' THEN 3760
    WHEN 'Pará' THEN 3761 WHEN 'Paraíba' THEN 3762 WHEN 'Paraná' THEN 3763 WHEN 'Pernambuco' THEN 3764
    WHEN 'Piauí' THEN 3765 WHEN 'Rio de Janeiro' THEN 3766 WHEN 'Rio Grande do Norte' THEN 3767
    WHEN 'Rio Grande do Sul' THEN 3768 WHEN 'Rondônia' THEN 3769 WHEN 'Roraima' THEN 3770
    WHEN 'Santa Catarina' THEN 3771 WHEN 'São Paulo' THEN 3772 WHEN 'Sergipe' THEN 3773
    WHEN 'Tocantins' THEN 3774
  END AS `address.stateId`,
  e.Localidade AS `address.city`,
  e.Logradouro AS `address.street1`,
  e.Bairro AS `address.street2`,
  CONCAT(LEFT(e.CEP, 5), RIGHT(e.CEP, 3)) AS `address.postalCode`,
  '+55' AS `phone.intCode`,
  COALESCE(e.Telefone_DDD, '') AS `phone.areaCode`,
  COALESCE(e.Telefone, e.Celular) AS `phone.number`,
  COALESCE(vm.Razao, '0') AS salesman,
  IF(em.Cli_Data_Ultima_Compra IS NULL, 'FALSE', 'TRUE') AS `pos.active`,
  COALESCE(REPLACE(REPLACE(sg.Descricao, '/', ' '), '-', ' '), '0') AS segmentacion_global
FROM fis_Itens_Saidas i
LEFT JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota
LEFT JOIN emp_Enderecos e ON e.Id_Endereco = n.Id_Endereco
LEFT JOIN emp_Empresas em ON em.Id_Empresa = e.Id_Empresa
LEFT JOIN geo_Estados ge ON ge.Id_Estado = e.Id_Estado
LEFT JOIN emp_Enderecos ve ON ve.Id_Endereco = e.Cli_Id_Vendedor
LEFT JOIN emp_Empresas vm ON vm.Id_Empresa = ve.Id_Empresa
LEFT JOIN est_Produtos p ON p.Id_Produto = i.Id_Produto
LEFT JOIN fat_Segmentos_Clientes sg ON sg.Id_Segmento_Cliente = em.Cli_Id_Segmento
WHERE p.Id_Grupo &Grupos
  AND DATE(n.Data_Emissao) BETWEEN &Data_Inicial AND &Data_Final
GROUP BY fiscalid
HAVING `address.stateId` IS NOT NULL
ORDER BY fiscalName
&Limite)";

// Selects products in Grupos that have a GTIN, one row per product, ordered by name.
const std::string kSqlProdutos = R"(SELECT p.Id_Produto AS Code, p.Descricao AS Name, p.GTIN AS EAN
FROM est_Produtos p
LEFT JOIN est_Grupos g ON g.Id_Grupo = p.Id_Grupo
WHERE p.Id_Grupo &Grupos
  AND p.GTIN IS NOT NULL
GROUP BY p.Id_Produto
ORDER BY Name
&Limite)";

// Sale items of valid notes, under a known CFOP other than 5.117 and 6.117.
const char* const kItensValidos = R"(
FROM fis_Itens_Saidas i
LEFT JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota
LEFT JOIN emp_Enderecos e ON e.Id_Endereco = n.Id_Endereco
LEFT JOIN est_Produtos p ON p.Id_Produto = i.Id_Produto
LEFT JOIN fis_CFOP c ON c.CFOP = i.CFOP
WHERE DATE(n.Data_Emissao) BETWEEN &Data_Inicial AND &Data_Final
  AND c.CFOP IS NOT NULL
  AND i.CFOP NOT IN ('5.117', '6.117')
  AND n.Situacao = 0)";

// Groups by note number and product. Items under CFOP 5.202 or 6.202 count negative in both
// Quantity and Amount, and items under 5.910 or 6.910 add their quantity but zero to Amount.
// kItensValidos ends inside its WHERE, so the AND line continues that condition. The group filter
// is written into the statement, so there is no Grupos macro and Define_Macro leaves it alone.
const std::string kSqlVendas = std::string(R"(SELECT
  COALESCE(e.Cli_Codigo, e.For_Codigo) AS SystemId,
  i.Id_Produto AS Code,
  SUM(IF(i.CFOP IN ('5.202', '6.202'), -i.Quantidade, i.Quantidade)) AS Quantity,
  SUM(CASE WHEN i.CFOP IN ('5.202', '6.202') THEN -i.Valor_Nota
           WHEN i.CFOP IN ('5.910', '6.910') THEN 0
           ELSE i.Valor_Nota END) AS Amount,
  n.Data_Emissao AS `Sale Date`,
  n.Numero AS `Transaction ID`)") +
                               kItensValidos + R"(
  AND p.Id_Grupo IN (40, 41)
GROUP BY n.Numero, i.Id_Produto
ORDER BY n.Data_Emissao
&Limite)";

// Stock per product in Grupos is the signed sum of movements with Estoque_R other than 0, up to
// today, and only positive balances are kept. Expiration Date is an empty ten-character column
// that Exporta_Estoque replaces row by row. The outer SELECT * keeps the column order Code,
// Quantity, Expiration Date, Stock Date.
const std::string kSqlEstoque = R"(SELECT * FROM (
  SELECT p.Id_Produto AS Code,
    (SELECT CAST(SUM(m.Entrada_Saida * m.Quantidade) AS DECIMAL(12,3))
       FROM est_Movimentacoes m
      WHERE m.Id_Produto = p.Id_Produto AND m.Estoque_R <> 0 AND m.Incluido_Em <= CURDATE()) AS Quantity,
    CAST('' AS CHAR(10)) AS `Expiration Date`,
    CURDATE() AS `Stock Date`
  FROM est_Produtos p
  LEFT JOIN est_Grupos g ON g.Id_Grupo = p.Id_Grupo
  WHERE p.Id_Grupo &Grupos
) estoque
WHERE Quantity > 0
ORDER BY Quantity
&Limite)";

// Totals each product over the same valid items as the sales query, filtered by Grupos. Total Kg
// is signed like the sales quantities, while Total preço sums Valor_Nota of every item as it is.
const std::string kSqlFechamento = std::string(R"(SELECT
  i.Id_Produto AS Code,
  p.Descricao AS Nome,
  SUM(CASE WHEN i.CFOP IN ('5.202', '6.202') THEN -i.Quantidade
           WHEN i.CFOP IN ('5.910', '6.910') THEN 0
           ELSE i.Quantidade END) AS `Total Kg`,
  SUM(i.Valor_Nota) AS `Total preço`)") +
                                   kItensValidos + R"(
  AND p.Id_Grupo &Grupos
GROUP BY i.Id_Produto
ORDER BY p.Descricao
&Limite)";

// Runs on DB_FTI with Produto and Cliente as bound parameters. MAX without GROUP BY returns one
// row, with a null Vencimento when nothing matches.
const std::string kSqlVencimento = R"(SELECT MAX(gc_dtvcm) AS Vencimento
FROM T_GEMCAIXAS
WHERE gc_pro = :Produto AND gc_cli = :Cliente
&Limite)";

// Only these types go through FieldSqlValue. Integer columns are not listed, so they take the
// plain text path of Texto_Campo.
bool Campo_Numerico(const db::Field& aCampo) {
  switch (aCampo.dataType()) {
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBCD:
    case db::ftFMTBcd:
      return true;
    default:
      return false;
  }
}

// A null date gives an empty value rather than a formatted date.
bool Campo_Data(const db::Field& aCampo) {
  switch (aCampo.dataType()) {
    case db::ftDate:
    case db::ftDateTime:
    case db::ftTimeStamp:
      return true;
    default:
      return false;
  }
}

// The row's values in the McCain conventions: numbers with two decimals and a point, dates
// yyyy-mm-dd, free texts (the named columns) without commas, everything else as read.
std::vector<std::string> Valores(db::Query& aQuery, const std::set<std::string>& aSem_Virgulas) {
  std::vector<std::string> valores;
  // Values come in the query's field order, which matches the header that Exporta_CSV builds from
  // the same fields.
  for (const db::Field* campo : aQuery.fields()) {
    std::string valor;
    if (Campo_Numerico(*campo))
      valor = FieldSqlValue(*campo);
    else if (Campo_Data(*campo))
      valor = campo->isNull() ? std::string() : FormatDateTime("yyyy-mm-dd", campo->asDateTime());
    else
      valor = Texto_Campo(*campo);
    // Commas are removed after conversion, so a listed column cannot split the line: "Rua A, 10"
    // becomes "Rua A 10".
    if (aSem_Virgulas.count(campo->name())) valor = RemoveChars(valor, ",");
    valores.push_back(std::move(valor));
  }
  return valores;
}

std::string Junta(const std::vector<std::string>& aValores) {
  std::string linha;
  // Values are not quoted: {"1", "", "x"} gives "1,,x", so a value containing a comma adds a
  // column unless Valores removed the comma.
  for (std::size_t i = 0; i < aValores.size(); ++i) linha += (i ? "," : "") + aValores[i];
  return linha;
}

}  // namespace

// The queries are built once and kept for the module's life. All of them run on DB except the
// expiry query, which runs on DB_FTI.
TMD_MCCain::TMD_MCCain(loop::Clock& clock)
    : TModulo_Exportacao(clock),
      Clientes_Query(Nova_Query(DB, kSqlClientes)),
      Produtos_Query(Nova_Query(DB, kSqlProdutos)),
      Vendas_Query(Nova_Query(DB, kSqlVendas)),
      Estoque_Query(Nova_Query(DB, kSqlEstoque)),
      Fechamento_Query(Nova_Query(DB, kSqlFechamento)),
      Vencimento_FTI_Query(Nova_Query(DB_FTI, kSqlVencimento)) {
  // DB_FTI gets the same compression and pooling as DB, and Conecta_Banco keeps these settings
  // when it connects.
  db::ConnectionSettings settings;
  settings.compress = true;
  DB_FTI.setSettings(settings);
  DB_FTI.setPooling(true);
  // Limite starts as "Limit 0", so a query opened before Define_Macros_Periodo empties it returns
  // no rows. Every operation empties it before opening.
  for (db::Query* query : {Clientes_Query.get(), Produtos_Query.get(), Vendas_Query.get(),
                           Estoque_Query.get(), Fechamento_Query.get(), Vencimento_FTI_Query.get()})
    Define_Macro(*query, "Limite", "Limit 0");
}

TMD_MCCain::~TMD_MCCain() {
  // The expiry query is released before DB_FTI is disconnected; DB is disconnected afterwards by
  // the base destructor.
  Vencimento_FTI_Query.reset();
  DB_FTI.disconnect();
}

void TMD_MCCain::Limpa_Listas() {
  TModulo_Exportacao::Limpa_Listas();
  // Nomes_Arqs is cleared only here, at the start and end of a run, and not by Inicia_Operacao, so
  // it collects the files of every operation in the run.
  Nomes_Arqs.clear();
}

void TMD_MCCain::Desconecta() {
  TModulo_Exportacao::Desconecta();
  // Finaliza_Exportacao calls this, so both connections are closed at the end of a run.
  DB_FTI.disconnect();
}

bool TMD_MCCain::Valida_Parametros(std::string& aMsg_Retorno) {
  // The CNPJ is reduced to its digits first. The Cli_FTI length check, counted in UTF-8
  // characters, runs only when Cli_FTI is not empty, because checks stop at the first failure.
  // Grupos made only of blanks fails here; its contents are checked later by
  // Monta_Condicao_Grupos.
  return Verifica_Parametros(
      {{[this] { return Loja_Nao_Informada(); }, "CNPJ da Loja não informado"},
       {[this] { return Pasta.empty(); }, "Pasta para a gravação dos arquivos exportados não definida"},
       {[this] { return Cli_FTI.empty(); }, "Código do cliente FTI não informado"},
       {[this] { return Utf8Length(Cli_FTI) != 5; },
        "Código do cliente FTI de 05 caracteres inválida. Encontrado: \"" + Cli_FTI + "\""},
       {[this] { return Grupos.find_first_not_of(' ') == std::string::npos; },
        "Grupos de produtos à exportar não informado"}},
      aMsg_Retorno);
}

// Turns the comma list in Grupos into the condition placed after p.Id_Grupo: "40" gives "= 40",
// and " 40, 041 ,7" gives "in (40,41,7)". Leading zeros are lost in the int64 round trip. Only
// spaces are trimmed, so a tab fails. An empty item (as in "40,,41" or a trailing comma), a sign,
// a non-digit, or a number too large for int64 fails without changing Grupos.
bool TMD_MCCain::Monta_Condicao_Grupos(std::string& aMsg_Retorno) {
  // Only whole numbers reach the SQL: anything else in the list refuses the initialisation.
  std::vector<std::string> ids;
  std::size_t inicio = 0;
  while (true) {
    const std::size_t virgula = Grupos.find(',', inicio);
    const std::string parte =
        Grupos.substr(inicio, virgula == std::string::npos ? std::string::npos : virgula - inicio);
    const std::string id(core::trim(parte, core::Blanks::Space));
    std::int64_t valor = 0;
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt64(id, valor)) {
      aMsg_Retorno = "Grupos de produtos à exportar inválidos. Encontrado: \"" + Grupos + "\"";
      return false;
    }
    ids.push_back(std::to_string(valor));
    if (virgula == std::string::npos) break;
    inicio = virgula + 1;
  }
  if (ids.size() == 1) {
    Grupos = "= " + ids.front();
  } else {
    Grupos = "in (";
    for (std::size_t i = 0; i < ids.size(); ++i) Grupos += (i ? "," : "") + ids[i];
    Grupos += ")";
  }
  return true;
}

bool TMD_MCCain::Inicializa_Exportacao(const std::string& aServidor, std::int32_t aPorta,
                                       const std::string& aBanco, const std::string& aUsuario,
                                       const std::string& aSenha, const std::string& aServidor_FTI,
                                       std::int32_t aPorta_FTI, const std::string& aBanco_FTI,
                                       const std::string& aUsuario_FTI, const std::string& aSenha_FTI,
                                       std::string& aMsg_Retorno) {
  // Runs its own sequence instead of the base one: validate, connect DB, connect DB_FTI, build the
  // Grupos condition, then Conclui_Inicializacao. Prepara_Exportacao is not called.
  aMsg_Retorno.clear();
  Inicia_Inicializacao();
  if (!Valida_Parametros(aMsg_Retorno)) return false;
  if (!Conecta_Banco(DB, aServidor, aPorta, aBanco, aUsuario, aSenha, aMsg_Retorno)) return false;
  if (!Conecta_Banco(DB_FTI, aServidor_FTI, aPorta_FTI, aBanco_FTI, aUsuario_FTI, aSenha_FTI, aMsg_Retorno))
    return false;
  // A separate string keeps DB_FTI's connection text in aMsg_Retorno when the groups are valid.
  std::string msg_grupos;
  if (!Monta_Condicao_Grupos(msg_grupos)) {
    aMsg_Retorno = msg_grupos;
    return false;
  }
  // aMsg_Retorno is not cleared here, so success leaves DB_FTI's "Conectado em" text in it.
  Conclui_Inicializacao();
  return true;
}

bool TMD_MCCain::Exporta_CSV(TArquivo_Exportacao& aArquivo, const std::string& aNome,
                             const core::DateTime* aData_Inicial, const core::DateTime* aData_Final,
                             std::string& aMsg_Retorno) {
  aArquivo.Nome = Nome_Completo(aNome);
  // The name is recorded before the export runs, so a file that fails is listed too.
  Nomes_Arqs.push_back(aArquivo.Nome);
  db::Query& q = *aArquivo.Query;
  // The lambda keeps the date pointers; they stay valid because Exporta_Arquivo calls the lambda
  // before this function returns. Null dates set only Limite.
  aArquivo.Macros = [this, aData_Inicial, aData_Final](db::Query& query) {
    Define_Macros_Periodo(query, aData_Inicial, aData_Final);
    Define_Macro(query, "Grupos", Grupos);
  };
  // This runs after the query is open, so the header row is the result's column names in order,
  // for example "Code,Name,EAN" for products.
  aArquivo.Cabecalhos = [this, &q] {
    std::vector<std::string> nomes;
    for (const db::Field* campo : q.fields()) nomes.push_back(campo->name());
    fSL.push_back(Junta(nomes));
  };
  return Exporta_Arquivo(aArquivo, aMsg_Retorno);
}

bool TMD_MCCain::Exporta_Clientes(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                                  std::string& aMsg_Retorno) {
  if (!Inicia_Operacao(&aData_Inicial, &aData_Final, aMsg_Retorno)) return false;
  db::Query& q = *Clientes_Query;
  TArquivo_Exportacao a;
  a.Linha_Inicio = "Exportando clientes do período de " + Texto_Datas(aData_Inicial, aData_Final);
  a.Linha_Selecao = "Selecionando dados dos clientes...";
  a.Legenda = Alinha_Esquerda("CNPJ/CPF", 18) + "|" + Alinha_Esquerda("Razão Social", 40) + "|";
  a.Prefixo_Erro = "Erro exportando clientes: ";
  a.Query = &q;
  a.Registro = [&q](std::string& linha, std::string& registro) {
    // The set is static and built on first use. Only the listed columns lose their commas;
    // fiscalid, SystemId, address.stateId, the phone codes and pos.active are written as read.
    static const std::set<std::string> kSem_Virgulas = {"fiscalName",         "Name",
                                                        "address.countryId",  "address.city",
                                                        "address.street1",    "address.street2",
                                                        "address.postalCode", "phone.number",
                                                        "salesman",           "segmentacion_global"};
    linha = Alinha_Direita(Campo(q, "fiscalid"), 18) + "|" + PadTextRight(Campo(q, "Name"), 40, ' ') + "|";
    registro = Junta(Valores(q, kSem_Virgulas));
    return true;
  };
  return Exporta_CSV(a, "CLIENTE.csv", &aData_Inicial, &aData_Final, aMsg_Retorno);
}

bool TMD_MCCain::Exporta_Produtos(std::string& aMsg_Retorno) {
  if (!Inicia_Operacao(nullptr, nullptr, aMsg_Retorno)) return false;
  db::Query& q = *Produtos_Query;
  TArquivo_Exportacao a;
  a.Linha_Inicio = "Exportando produtos";
  a.Linha_Selecao = "Selecionando dados dos produtos...";
  a.Legenda = Alinha_Esquerda("Produto", 14) + "|" + Alinha_Esquerda("Descrição", 90) + "|";
  a.Prefixo_Erro = "Erro exportando produtos:  ";
  a.Query = &q;
  a.Registro = [&q](std::string& linha, std::string& registro) {
    linha = Alinha_Direita(Campo(q, "Code"), 14) + "|" + Alinha_Esquerda(Campo(q, "Name"), 90) + "|";
    // Only Name has its commas removed; Code and EAN are written as read.
    registro = Junta(Valores(q, {"Name"}));
    return true;
  };
  return Exporta_CSV(a, "PRODUTOS.csv", nullptr, nullptr, aMsg_Retorno);
}

bool TMD_MCCain::Exporta_Vendas(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                                std::string& aMsg_Retorno) {
  if (!Inicia_Operacao(&aData_Inicial, &aData_Final, aMsg_Retorno)) return false;
  db::Query& q = *Vendas_Query;
  TArquivo_Exportacao a;
  a.Linha_Inicio = "Exportando vendas do período de " + Texto_Datas(aData_Inicial, aData_Final);
  a.Linha_Selecao = "Selecionando dados das vendas...";
  a.Legenda = Alinha_Esquerda("Série/Nº Nota", 20) + "|" + Alinha_Esquerda("Emissão", 10) + "|" +
              Alinha_Esquerda("Quantidade", 20) + "|";
  a.Prefixo_Erro = "Erro exportando vendas: ";
  a.Query = &q;
  a.Registro = [&q](std::string& linha, std::string& registro) {
    linha = Alinha_Direita(Campo(q, "Transaction ID"), 20) + "|" +
            Alinha_Direita(FieldDisplayText(q.fieldByName("Sale Date")), 10) + "|" +
            Alinha_Direita(FieldDisplayText(q.fieldByName("Quantity")), 20) + "|";
    // No column has its commas removed in the sales file.
    registro = Junta(Valores(q, {}));
    return true;
  };
  return Exporta_CSV(a, "SALE.csv", &aData_Inicial, &aData_Final, aMsg_Retorno);
}

bool TMD_MCCain::Exporta_Estoque(std::string& aMsg_Retorno) {
  if (!Inicia_Operacao(nullptr, nullptr, aMsg_Retorno)) return false;
  db::Query& q = *Estoque_Query;
  TArquivo_Exportacao a;
  a.Linha_Inicio = "Exportando posição de estoque";
  a.Linha_Selecao = "Selecionando dados do estoque...";
  a.Legenda = Alinha_Esquerda("Produto", 14) + "|" + Alinha_Esquerda("Saldo", 20) + "|" +
              Alinha_Esquerda("Vencimento", 10) + "|";
  a.Prefixo_Erro = "Erro exportando posição de estoque:  ";
  a.Query = &q;
  // This runs one DB_FTI query per stock row, so DB_FTI must stay connected for the whole export.
  a.Registro = [this, &q](std::string& linha, std::string& registro) {
    const std::string codigo = Campo(q, "Code");
    linha = Alinha_Direita(codigo, 14) + "|" +
            Alinha_Direita(FieldDisplayText(q.fieldByName("Quantity")), 20) + "|" +
            Alinha_Direita(FieldDisplayText(q.fieldByName("Expiration Date")), 4) + "|";
    // The latest expiry the WMS holds for this product and client; product and client go as values.
    db::Query& vencimento = *Vencimento_FTI_Query;
    vencimento.close();
    vencimento.paramByName("Produto").setAsString(codigo);
    vencimento.paramByName("Cliente").setAsString(Cli_FTI);
    Define_Macros_Periodo(vencimento, nullptr, nullptr);
    Abre_Query(vencimento);
    std::string validade;
    const db::Field& data = vencimento.fieldByName("Vencimento");
    // An expiry is written only when a row came back, its value is not null and IsUsableDate
    // accepts it; otherwise the column stays empty.
    if (!vencimento.isEmpty() && !data.isNull() && IsUsableDate(data.asDateTime(), core::DateTime()))
      validade = FormatDateTime("yyyy-mm-dd", data.asDateTime());
    std::vector<std::string> valores = Valores(q, {});
    // Index 2 is Expiration Date in the stock query's column order, so the empty placeholder is
    // replaced by validade before joining.
    valores[2] = validade;
    registro = Junta(valores);
    return true;
  };
  const bool resultado = Exporta_CSV(a, "STOCK.csv", nullptr, nullptr, aMsg_Retorno);
  // Exporta_Arquivo reports errors as text instead of throwing, so this close is also reached
  // after a failed export.
  Vencimento_FTI_Query->close();
  return resultado;
}

bool TMD_MCCain::Exporta_Fechamento(const core::DateTime& aData_Inicial, const core::DateTime& aData_Final,
                                    std::string& aMsg_Retorno) {
  if (!Inicia_Operacao(&aData_Inicial, &aData_Final, aMsg_Retorno)) return false;
  db::Query& q = *Fechamento_Query;
  TArquivo_Exportacao a;
  a.Linha_Inicio = "Exportando fechamento do período de " + Texto_Datas(aData_Inicial, aData_Final);
  a.Linha_Selecao = "Selecionando dados para o fechamento...";
  a.Legenda = Alinha_Esquerda("Produto", 20) + "|" + Alinha_Esquerda("Total Kg", 20) + "|" +
              Alinha_Esquerda("Total Preço", 20) + "|";
  a.Prefixo_Erro = "Erro exportando fechamento: ";
  a.Query = &q;
  a.Registro = [&q](std::string& linha, std::string& registro) {
    linha = Alinha_Direita(Campo(q, "Code"), 20) + "|" +
            Alinha_Direita(FieldDisplayText(q.fieldByName("Total Kg")), 20) + "|" +
            Alinha_Direita(FieldDisplayText(q.fieldByName("Total preço")), 20) + "|";
    // Nome is the only column whose commas are removed; Code and the totals are written as read.
    registro = Junta(Valores(q, {"Nome"}));
    return true;
  };
  return Exporta_CSV(a, "FECHAMENTO.csv", &aData_Inicial, &aData_Final, aMsg_Retorno);
}
