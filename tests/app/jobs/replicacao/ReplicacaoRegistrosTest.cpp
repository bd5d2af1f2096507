// End to end: products, bar codes, costs, taxation and companies replicated into two target stores
// with different sharing flags, checked with SQL over the local and the target databases.

#include <gtest/gtest.h>

#include "support/ReplicacaoFixture.h"

namespace {

using testsupport::ReplicacaoFixture;
using testsupport::Target;

// Product columns each store keeps as its own; neither target's product comparison includes them,
// and A's rows must still hold their pre-pass values for all of them except Id_Custo, which shared
// costs repoint.
const std::vector<std::string> kStoreLocal = {
    "Id_Local_Padrao",     "Id_Ultimo_Fornecedor", "Id_Custo",       "Saldo_Fiscal",
    "Saldo_Real",          "Estoque_Minimo",       "Estoque_Maximo", "Tempo_Estoque_Minimo",
    "Data_Ultima_Entrada", "Data_Ultima_Saida"};
// Promotion columns: A does not share promotions, so they are left out of A's comparison and must
// match A's snapshot, while B shares them and has them compared with the local rows.
const std::vector<std::string> kPromotion = {
    "Promocao",      "Id_Tabela_Promocao", "Campanha",      "Data_Termino_Campanha",
    "Perc_Promocao", "Data_Prom_Inicio",   "Data_Prom_Fim", "Quantidade_Promocional",
    "Preco_Promocao"};

// Takes the left list by value, appends the right one and returns the copy, so column lists can be
// combined inline: kStoreLocal + kPromotion gives the 10 + 9 = 19 names.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Folds the rows returned by differences into one string, so a failed EXPECT prints every mismatch
// in a single message; an empty list gives an empty string.
std::string join(const std::vector<std::string>& v) {
  std::string s;
  // The separator is added only once s holds something, so {"x", "y"} becomes "x; y" with no
  // leading "; ".
  for (const auto& x : v) s += (s.empty() ? "" : "; ") + x;
  return s;
}

// Seeds one local database and two targets with rows that exercise each matching rule; L() and
// T(target) are the prefixes put before table names for the local and a target database.
class ReplicacaoRegistrosTest : public ReplicacaoFixture {
 protected:
  // Local data: five products, from fully filled (10) to nearly all NULL (13, 14); bar codes for
  // products 10 and 13; five costs, two of them for product 10; two NCM/range groups of taxation
  // rows with their ICMS agreements; companies with a CNPJ, a CPF, an empty and a NULL document;
  // and their addresses and contacts.
  void seedLocal() {
    sql_->exec(
        "INSERT INTO " + L() +
        "est_Produtos (Id_Produto, UID, Descricao, Id_Grupo, Id_Linha, Id_Custo, Id_Lucro, NCM, Preco_Venda,"
        " Promocao, Id_Tabela_Promocao, Campanha, Data_Termino_Campanha, Perc_Promocao, Data_Prom_Inicio,"
        " Data_Prom_Fim, Quantidade_Promocional, Preco_Promocao, Id_Local_Padrao, Id_Ultimo_Fornecedor,"
        " Saldo_Fiscal, Saldo_Real, Estoque_Minimo, Estoque_Maximo, Tempo_Estoque_Minimo,"
        " Data_Ultima_Entrada, Data_Ultima_Saida, Incluido_Por, Incluido_Em, Alterado_Por, Alterado_Em,"
        " Update_Em) VALUES"
        " (10, 1010, 'Arroz 5kg', 1, 2, 700, 3, '1006.30.21', 25.9, 1, 4, 'Verão', '2024-03-31', 10,"
        "  '2024-03-01', '2024-03-31', 100, 23.31, 1, 7, 10, 12, 2, 50, 5, '2024-03-01 08:00:00',"
        "  '2024-03-04 17:00:00', 'ana', '2023-01-02 09:00:00', 'bia', '2024-03-04 08:00:00',"
        "  '2024-03-04 08:00:00'),"
        " (11, 1011, 'Feijão 1kg', 4, 5, NULL, 6, '0713.33.19', 8.5, 0, NULL, NULL, NULL, NULL, NULL, NULL,"
        "  NULL, NULL, 2, 8, 3, 4, 1, 9, 2, NULL, NULL, 'ana', '2023-05-06 10:00:00', NULL, NULL, NULL),"
        " (12, 1012, 'Café 500g', 7, 8, NULL, 9, '0901.21.00', 14.2, 1, 2, 'Café', NULL, 5, '2024-03-01',"
        "  '2024-03-10', NULL, 13.49, 3, 9, 1, 1, 1, 1, 1, NULL, NULL, 'caio', '2023-07-08 11:00:00',"
        "  'caio', '2024-02-01 12:00:00', NULL),"
        " (13, 1013, 'Açúcar 1kg', 1, 1, NULL, 1, '1701.99.00', 4.99, 0, NULL, NULL, NULL, NULL, NULL, NULL,"
        "  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'dani', NULL, NULL, NULL, NULL),"
        " (14, 1014, 'Sal 1kg', 1, 1, NULL, 1, '2501.00.20', 2.5, 0, NULL, NULL, NULL, NULL, NULL, NULL,"
        "  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'dani', NULL, NULL, NULL, NULL);"
        "INSERT INTO " +
        L() +
        "est_Codigos_Barras (Id_Codigo_Barras, Id_Produto, UID, Codigo_Barras, Quantidade) VALUES"
        " (1, 10, 5001, '7891000000011', 1), (2, 10, 5002, '7891000000028', 6), (3, 10, 5003, "
        "'7891000000035', 12),"
        " (4, 13, 5013, '7891000000134', 1);"
        "INSERT INTO " +
        L() +
        "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra, Custo_Medio, Data_Custo,"
        " Incluido_Por, Incluido_Em) VALUES"
        " (700, 10, 4.5, 4.4, '2024-03-01 10:00:00', 'ana', '2024-03-01 10:00:00'),"
        " (701, 10, 4.6, 4.45, '2024-03-04 10:00:00', 'ana', '2024-03-04 10:00:00'),"
        " (702, 11, 7, 7, '2024-03-04 11:00:00', 'bia', '2024-03-04 11:00:00'),"
        " (703, 14, 3, 3, '2024-03-04 12:00:00', 'bia', '2024-03-04 12:00:00'),"
        " (704, 13, 2.75, 2.7, '2024-03-04 13:00:00', 'bia', '2024-03-04 13:00:00');"
        // One NCM and range with three registration kinds, another range of it, and an NCM with a quote.
        "INSERT INTO " +
        L() +
        "fis_Tributacoes (Id_Tributacao, NCM, Faixa, Id_Tipo_Inscricao, CST_ICMS, Aliquota_ICMS,"
        " Possui_Convenio_ICMS, Incluido_Por, Incluido_Em, Alterado_Por, Alterado_Em, Update_Em) VALUES"
        " (1, '1006.30.21', 1, 1, '00', 18, 1, 'eva', '2023-01-01 00:00:00', 'eva', '2024-01-01 00:00:00', "
        "NULL),"
        " (2, '1006.30.21', 1, 2, '20', 12, 0, 'eva', '2023-01-01 00:00:00', NULL, NULL, NULL),"
        " (3, '1006.30.21', 1, 3, '40', 0, 1, 'eva', '2023-01-01 00:00:00', NULL, NULL, NULL),"
        " (4, '1006.30.21', 2, 1, '00', 7, 0, 'eva', '2023-01-01 00:00:00', NULL, NULL, NULL),"
        " (5, '22''03.00', 1, 1, '60', 25, 0, 'eva', '2023-01-01 00:00:00', NULL, NULL, NULL);"
        "INSERT INTO " +
        L() +
        "fis_Convenios_ICMS (Id_Convenio_ICMS, Id_Tributacao, Id_Tipo_Inscricao, UF, Aliquota_ICMS,"
        " Perc_Reducao_Base, Bloqueado, Incluido_Por, Incluido_Em) VALUES"
        " (1, 1, 1, 'SP', 18, 0, 0, 'eva', '2023-01-01 00:00:00'),"
        " (2, 1, 1, 'RJ', 20, 10, 0, 'eva', '2023-01-01 00:00:00'),"
        " (3, 1, 1, 'MG', 12, 0, 1, 'eva', '2023-01-01 00:00:00'),"
        " (4, 2, 2, 'PR', 12, 0, 0, 'eva', '2023-01-01 00:00:00'),"
        " (5, 3, 3, 'BA', 17, 5, 0, 'eva', '2023-01-01 00:00:00');"
        "INSERT INTO " +
        L() +
        "emp_Empresas (Id_Empresa, Razao, CNPJ_CPF, Incluido_Por, Incluido_Em, Update_Em, Vip_Flag) VALUES"
        " (21, 'Mercado Um Ltda', '12.345.678/0001-90', 'fabi', '2022-01-01 00:00:00', '2024-03-01 "
        "00:00:00', 1),"
        " (22, 'José da Silva', '123.456.789-09', 'fabi', '2022-02-01 00:00:00', NULL, 0),"
        " (23, 'Consumidor A', '', 'fabi', '2022-03-01 00:00:00', NULL, 0),"
        " (24, 'Consumidor B', NULL, 'fabi', '2022-04-01 00:00:00', NULL, 0);"
        "INSERT INTO " +
        L() +
        "emp_Enderecos (Id_Endereco, Id_Empresa, UID, Logradouro, Cidade, UF, Update_Em) VALUES"
        " (31, 21, 9001, 'Rua A, 1', 'Campinas', 'SP', NULL), (32, 21, 9002, 'Rua B, 2', 'Campinas', 'SP', "
        "NULL),"
        " (33, 22, 9003, 'Av. C, 3', 'Santos', 'SP', NULL), (34, 24, 9004, 'Rua D, 4', 'Sorocaba', 'SP', "
        "NULL);"
        "INSERT INTO " +
        L() +
        "emp_Contatos (Id_Contato, Id_Empresa, UID, Nome, Email, Telefone, Update_Em) VALUES"
        " (41, 21, 9101, 'Gil', 'gil@um.com.br', '19 3333-0001', '2024-02-02 02:02:02'),"
        " (42, 21, 9102, 'Ivo', 'ivo@um.com.br', NULL, NULL), (43, 22, 9103, 'José', NULL, '13 9999-0000', "
        "NULL)");
  }

  // A's rows before the pass: product 10 matched by UID but with other values, product 12 under
  // UID 7777 so only its id matches, product 13 stored as 913, and an unrelated 500; two rows for
  // bar code UID 5001 plus one to keep; taxation 501/502 for kinds 1 and 2; company 821 sharing
  // local 21's CNPJ, 23 sharing an id and an empty document, and 830; an address and a contact
  // whose UIDs exist locally under other ids.
  void seedTargetA(const Target& a) {
    // The closing CREATE TABLE copies est_Produtos before any replication, so later checks can
    // tell which of A's own values the pass changed.
    sql_->exec(
        "INSERT INTO " + T(a) +
        "est_Produtos (Id_Produto, UID, Descricao, Id_Grupo, Id_Linha, Id_Custo, Id_Lucro, NCM, Preco_Venda,"
        " Promocao, Campanha, Perc_Promocao, Id_Local_Padrao, Saldo_Real, Estoque_Minimo, Incluido_Por,"
        " Update_Em) VALUES"
        " (10, 1010, 'Arroz velho', NULL, 90, 77, 80, '0000.00.00', 20, 0, 'Antiga', 3, 5, 99, 7, 'zeca',"
        "  '2020-01-01 00:00:00'),"
        " (12, 7777, 'Café antigo', 70, 80, NULL, NULL, '0901.00.00', 10, NULL, NULL, NULL, 6, 5, NULL, "
        "'zeca',"
        "  NULL),"
        " (913, 1013, 'Açúcar (loja A)', 2, 2, NULL, 2, '1701.00.00', 4, 0, NULL, NULL, NULL, 40, NULL, "
        "'zeca',"
        "  NULL),"
        " (500, 5000, 'Outro produto', 1, 1, NULL, 1, '1111.11.11', 1, 0, NULL, NULL, NULL, 1, NULL, 'zeca', "
        "NULL);"
        "INSERT INTO " +
        T(a) +
        "est_Codigos_Barras (Id_Codigo_Barras, Id_Produto, UID, Codigo_Barras, Quantidade) VALUES"
        " (50, 10, 5001, 'OLD1', 1), (51, 10, 5001, 'OLD2', 1), (52, 10, 5003, 'KEEP', 12);"
        "INSERT INTO " +
        T(a) +
        "est_Custos_Produtos (Id_Custo_Produto, Id_Produto, Custo_Compra) VALUES (77, 10, 4);"
        "INSERT INTO " +
        T(a) +
        "fis_Tributacoes (Id_Tributacao, NCM, Faixa, Id_Tipo_Inscricao, CST_ICMS, Aliquota_ICMS,"
        " Possui_Convenio_ICMS, Incluido_Por) VALUES"
        " (501, '1006.30.21', 1, 1, '00', 17, 1, 'zeca'), (502, '1006.30.21', 1, 2, '20', 11, 0, 'zeca');"
        "INSERT INTO " +
        T(a) +
        "fis_Convenios_ICMS (Id_Convenio_ICMS, Id_Tributacao, Id_Tipo_Inscricao, UF, Aliquota_ICMS,"
        " Bloqueado, Incluido_Por) VALUES"
        " (601, 501, 1, 'SP', 17, 0, 'zeca'), (602, 501, 1, 'RJ', 19, 1, 'zeca'), (603, 502, 2, 'PR', 11, 0, "
        "'zeca');"
        "INSERT INTO " +
        T(a) +
        "emp_Empresas (Id_Empresa, Razao, CNPJ_CPF, Incluido_Por) VALUES"
        " (821, 'Mercado Um (antigo)', '12.345.678/0001-90', 'zeca'), (23, 'Consumidor A (antigo)', '', "
        "'zeca'),"
        " (830, 'Outro consumidor', '', 'zeca');"
        "INSERT INTO " +
        T(a) +
        "emp_Enderecos (Id_Endereco, Id_Empresa, UID, Logradouro) VALUES (931, 830, 9001, 'Velha');"
        "INSERT INTO " +
        T(a) +
        "emp_Contatos (Id_Contato, Id_Empresa, UID, Nome) VALUES (941, 821, 9101, 'Gil antigo');"
        "CREATE TABLE " +
        T(a) + "antes_Produtos AS SELECT * FROM " + T(a) + "est_Produtos");
  }

  // B holds only product 10, with its own line, NCM, cost and stock, plus the same pre-pass
  // snapshot.
  void seedTargetB(const Target& b) {
    sql_->exec(
        "INSERT INTO " + T(b) +
        "est_Produtos (Id_Produto, UID, Descricao, Id_Grupo, Id_Linha, Id_Custo, Id_Lucro, NCM, Promocao,"
        " Campanha, Saldo_Real, Incluido_Por) VALUES"
        " (10, 1010, 'Arroz (loja B)', 5, 6, 66, 7, '1111.11.11', 0, 'B', 3, 'zeca');"
        "CREATE TABLE " +
        T(b) + "antes_Produtos AS SELECT * FROM " + T(b) + "est_Produtos");
  }
};

// Queues items of every kind for both targets, runs passes until nothing is left and checks each
// table against the sharing flags of its target.
TEST_F(ReplicacaoRegistrosTest, EveryRecordReachesItsTargetsAsTheRulesSay) {
  const Target a = makeTarget("a");
  const Target b = makeTarget("b");
  seedLocal();
  seedTargetA(a);
  seedTargetB(b);
  // A shares products, costs, companies, taxation and lines but not suppliers, groups, profits or
  // promotions.
  addTargetRow(
      1, a,
      "Replicacao_Ativa = 1, Compartilhar_Produtos = 1, Compartilhar_Custos = 1, Compartilhar_Empresas = 1,"
      " Compartilhar_Fornecedores = 0, Compartilhar_Tributacao = 1, Compartilhar_Grupos_Produtos = 0,"
      " Compartilhar_Linhas_Produtos = 1, Compartilhar_Lucros = 0, Compartilhar_Promocoes = 0");
  // B is the mirror for most flags: it shares suppliers, groups, profits and promotions, and not
  // costs, companies, taxation or lines.
  addTargetRow(
      2, b,
      "Replicacao_Ativa = 1, Compartilhar_Produtos = 1, Compartilhar_Custos = 0, Compartilhar_Empresas = 0,"
      " Compartilhar_Fornecedores = 1, Compartilhar_Tributacao = 0, Compartilhar_Grupos_Produtos = 1,"
      " Compartilhar_Linhas_Produtos = 0, Compartilhar_Lucros = 1, Compartilhar_Promocoes = 1");

  // The final state one queued item's log row must reach.
  struct Expect {
    int log;
    const char* situacao;
    int tentativas;
  };
  std::vector<Expect> expected;
  // Queues an item and records its expectation: "C" must close on the first attempt, any other
  // state after 11; e.g. the supplier item for A expects {"E", 11}.
  auto q = [&](const char* tipo, const char* id, const char* uid, int banco, const char* situacao = "C") {
    expected.push_back({queue(tipo, id, uid, banco), situacao, std::string(situacao) == "C" ? 1 : 11});
  };
  q("PR", "10", "1010", 1);
  q("PR", "11", "1011", 1);
  q("PR", "12", " ", 1);  // no UID: found by id
  q("PR", "13", "1013", 1);
  q("CB", "10", "5001", 1);
  q("CB", "10", "5002", 1);
  q("CB", "13", "5013", 1);
  q("CU", "700", "", 1);
  q("CU", "701", "", 1);
  q("CU", "702", "", 1);
  q("CU", "703", "", 1);  // its product has no row in the target
  q("CU", "704", "", 1);
  q("TR", "2", "", 1);
  q("TR", "5", "", 1);
  q("CL", "21", "", 1);
  q("CL", "22", "", 1);
  q("CL", "23", "", 1);
  q("CL", "24", "", 1);
  q("FO", "22", "", 1, "E");  // suppliers not shared with A
  // B's queue holds products 10 to 12 only, so product 13 never reaches B.
  q("PR", "10", "1010", 2);
  q("PR", "11", "1011", 2);
  q("PR", "12", "", 2);
  q("CB", "10", "5001", 2);
  q("CU", "700", "", 2, "E");  // costs not shared with B
  q("TR", "2", "", 2, "E");
  q("CL", "21", "", 2, "E");
  q("FO", "21", "", 2);

  EXPECT_EQ(runUntilSettled(), 11);  // the unshared items fail ten times, then are given up
  // Given-up items leave the queue as well as closed ones, so once settled it must be empty.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + L() + "sis_Fila_Replicacao"), 0);
  for (const Expect& e : expected) {
    auto row = sql_->rows("SELECT Situacao, Tentativas, MsgErro, Alterado_Por FROM " + L() +
                          "sis_Log_Replicacao WHERE Id_Log_Replicacao = " + std::to_string(e.log));
    // Stops this test before row[0] is read if the log row is missing.
    ASSERT_EQ(row.size(), 1u);
    // Every log row, given-up ones too, ends with an empty MsgErro and Alterado_Por "Tessovarin".
    EXPECT_EQ(row[0], (std::vector<std::string>{e.situacao, std::to_string(e.tentativas), "", "Tessovarin"}))
        << "log " << e.log;
  }
  // The stamp every row written by the pass is expected to carry in Update_Em, and in Alterado_Em
  // or Incluido_Em where the pass sets them.
  const std::string t0 = testsupport::kStartTime;

  // ---- products
  // Target A shares lines and taxation, not groups, profits or promotions: group and profit keep the
  // target's (null stays null), costs never come, stock columns are the store's own, and an existing
  // row keeps its own key.
  auto diffA = differences(
      "est_Produtos", a, "t.UID = l.UID", "l.Id_Produto IN (10, 11, 12, 13)",
      kStoreLocal + kPromotion + std::vector<std::string>{"Id_Produto", "Id_Grupo", "Id_Lucro", "Update_Em"},
      "l.Id_Produto");
  // Prints every mismatched column at once.
  EXPECT_TRUE(diffA.empty()) << join(diffA);
  // Joins each of A's products to its snapshot row by id and keeps those where any own column
  // changed; 1012 is included because product 12 is found by id even though its UID was 7777
  // before.
  auto keptA = sql_->rows(
      "SELECT t.Id_Produto FROM " + T(a) + "est_Produtos t JOIN " + T(a) +
      "antes_Produtos b ON b.Id_Produto = t.Id_Produto WHERE t.UID IN (1010, 1012, 1013) AND NOT (" +
      [&] {
        // Builds "t.X <=> b.X AND ..." over the own columns; <=> treats two NULLs as equal, so a
        // NULL left as NULL counts as kept.
        std::string c;
        // Id_Custo is skipped because the shared costs repoint it; e.g. the first term produced is
        // "t.Id_Local_Padrao <=> b.Id_Local_Padrao".
        for (const auto& col : kStoreLocal + kPromotion + std::vector<std::string>{"Id_Grupo", "Id_Lucro"})
          if (col != "Id_Custo") c += std::string(c.empty() ? "" : " AND ") + "t." + col + " <=> b." + col;
        return c;
      }() +
      ")");
  // Any row returned here lost a value it should have kept; only the count is printed.
  EXPECT_TRUE(keptA.empty()) << keptA.size() << " target rows lost their own values";
  // Groups are not shared with A, so the local group 1 never replaces A's NULL.
  EXPECT_EQ(sql_->value("SELECT Id_Grupo FROM " + T(a) + "est_Produtos WHERE UID = 1010"), "NULL");
  // New rows take the local group, profit and NCM; nothing from the store-local or promotion columns.
  EXPECT_EQ(sql_->rows("SELECT Id_Grupo, Id_Lucro, NCM, Saldo_Real, Promocao, Campanha FROM " + T(a) +
                       "est_Produtos WHERE UID = 1011")[0],
            (std::vector<std::string>{"4", "6", "0713.33.19", "NULL", "0", "NULL"}));
  // Found by id (no UID queued): the local UID replaced the target's; diverged ids keep the target's.
  EXPECT_EQ(sql_->value("SELECT UID FROM " + T(a) + "est_Produtos WHERE Id_Produto = 12"), "1012");
  // Product 13 was found by UID and keeps A's id 913 rather than the local 13.
  EXPECT_EQ(sql_->value("SELECT Id_Produto FROM " + T(a) + "est_Produtos WHERE UID = 1013"), "913");
  // A row with no queued item is left alone.
  EXPECT_EQ(sql_->value("SELECT Descricao FROM " + T(a) + "est_Produtos WHERE UID = 5000"), "Outro produto");
  // 5 = A's four seeded rows plus the newly inserted 1011.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Produtos"), 5);
  // 4 = products 10, 11, 12 and 913 written by the pass; 500 keeps its NULL.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(a) + "est_Produtos WHERE Update_Em = '" + t0 + "'"), 4);

  // Target B shares groups, profits and promotions, not lines, costs or taxation.
  auto diffB =
      differences("est_Produtos", b, "t.UID = l.UID", "l.Id_Produto IN (10, 11, 12)",
                  kStoreLocal + std::vector<std::string>{"Id_Linha", "NCM", "Update_Em"}, "l.Id_Produto");
  // B compares group, profit and promotion columns, which it shares; line and NCM stay out.
  EXPECT_TRUE(diffB.empty()) << join(diffB);
  EXPECT_EQ(sql_->rows("SELECT t.Id_Linha, t.NCM, t.Id_Custo, t.Saldo_Real FROM " + T(b) +
                       "est_Produtos t WHERE UID = 1010")[0],
            (std::vector<std::string>{"6", "1111.11.11", "66", "3.0000"}));
  // A row new to B still takes the local line and NCM, as a new row in A takes the local group.
  EXPECT_EQ(sql_->rows("SELECT Id_Linha, NCM FROM " + T(b) + "est_Produtos WHERE UID = 1012")[0],
            (std::vector<std::string>{"8", "0901.21.00"}));
  // 3 = B's existing product 10 plus the inserted 11 and 12.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(b) + "est_Produtos"), 3);
  // No UID appears twice in either target: each matched item updated its row rather than adding
  // one.
  for (const Target* t : {&a, &b})
    EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM (SELECT UID FROM " + T(*t) +
                          "est_Produtos GROUP BY UID HAVING COUNT(*) > 1) d"),
              0);

  // ---- bar codes: the queued UID's rows replaced by the local ones, others untouched.
  auto barA = differences("est_Codigos_Barras", a, "t.UID = l.UID", "l.UID IN (5001, 5002, 5013)",
                          {"Id_Codigo_Barras", "Id_Produto"}, "l.UID");
  // The ids of bar codes and their product are the target's, so both stay out of the comparison.
  EXPECT_TRUE(barA.empty()) << join(barA);
  // UID 5001's two old rows became one local row, 5003 was not queued and keeps "KEEP", and 5013
  // hangs on A's product id 913.
  EXPECT_EQ(sql_->rows("SELECT UID, COUNT(*), MIN(Codigo_Barras), MIN(Id_Produto) FROM " + T(a) +
                       "est_Codigos_Barras GROUP BY UID ORDER BY UID"),
            (std::vector<std::vector<std::string>>{{"5001", "1", "7891000000011", "10"},
                                                   {"5002", "1", "7891000000028", "10"},
                                                   {"5003", "1", "KEEP", "10"},
                                                   {"5013", "1", "7891000000134", "913"}}));
  // B received only the one bar code queued for it.
  EXPECT_EQ(sql_->rows("SELECT UID, Codigo_Barras FROM " + T(b) + "est_Codigos_Barras"),
            (std::vector<std::vector<std::string>>{{"5001", "7891000000011"}}));

  // ---- costs: each item appended once, the product pointed at the latest.
  auto costs = sql_->rows(
      "SELECT Id_Custo_Produto, Id_Produto, Custo_Compra, Custo_Medio, Data_Custo, Incluido_Por FROM " +
      T(a) + "est_Custos_Produtos WHERE Id_Custo_Produto <> 77 ORDER BY Id_Custo_Produto");
  // Cost 77 is A's own; the other five are the local costs 700 to 704 appended, including 703
  // whose product 14 has no row in A.
  ASSERT_EQ(costs.size(), 5u);
  auto local = sql_->rows("SELECT Id_Produto, Custo_Compra, Custo_Medio, Data_Custo, Incluido_Por FROM " +
                          L() + "est_Custos_Produtos ORDER BY Id_Custo_Produto");
  // Row i of A's appended costs matches local cost i once A's new key is dropped, which also shows
  // they were appended in key order.
  for (std::size_t i = 0; i < 5; ++i) {
    auto expectedRow = local[i];
    // Product 13 is 913 in A, so the expected cost row is remapped.
    if (expectedRow[0] == "13") expectedRow[0] = "913";
    EXPECT_EQ(std::vector<std::string>(costs[i].begin() + 1, costs[i].end()), expectedRow);
  }
  // Each product points at its latest appended cost: 1010 at the second of its two (index 1), 1011
  // at index 2, 1013 at index 4, each with the pass stamp.
  EXPECT_EQ(sql_->rows("SELECT UID, Id_Custo, Update_Em FROM " + T(a) +
                       "est_Produtos WHERE UID IN (1010, 1011, 1013) ORDER BY UID"),
            (std::vector<std::vector<std::string>>{
                {"1010", costs[1][0], t0}, {"1011", costs[2][0], t0}, {"1013", costs[4][0], t0}}));
  // No cost was queued for product 12, so its NULL cost stays.
  EXPECT_EQ(sql_->value("SELECT Id_Custo FROM " + T(a) + "est_Produtos WHERE UID = 1012"), "NULL");
  // Costs are not shared with B.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(b) + "est_Custos_Produtos"), 0);

  // ---- taxation: every registration kind of the NCM and range, matched by the triple.
  auto tax = differences(
      "fis_Tributacoes", a,
      "t.NCM = l.NCM AND t.Faixa = l.Faixa AND t.Id_Tipo_Inscricao = l.Id_Tipo_Inscricao",
      "l.Id_Tributacao IN (1, 2, 3, 5)",
      {"Id_Tributacao", "Incluido_Por", "Incluido_Em", "Alterado_Por", "Alterado_Em", "Update_Em"},
      "l.Id_Tributacao");
  // Matching is by NCM, range and registration kind; keys and audit columns are left out as the
  // target's.
  EXPECT_TRUE(tax.empty()) << join(tax);
  // Only items 2 and 5 were queued, yet all three kinds of NCM 1006.30.21 range 1 are written
  // while range 2 is not; A's rows keep their ids and Incluido_*, new rows get fresh ids above
  // 502, and the quoted NCM round-trips.
  EXPECT_EQ(sql_->rows("SELECT NCM, Faixa, Id_Tipo_Inscricao, Id_Tributacao > 502, Incluido_Por, Incluido_Em,"
                       " Alterado_Por, Alterado_Em, Update_Em FROM " +
                       T(a) + "fis_Tributacoes ORDER BY NCM, Faixa, Id_Tipo_Inscricao"),
            (std::vector<std::vector<std::string>>{
                {"1006.30.21", "1", "1", "0", "eva", "2023-01-01 00:00:00", "Tessovarin", t0, t0},
                {"1006.30.21", "1", "2", "0", "eva", "2023-01-01 00:00:00", "Tessovarin", t0, t0},
                {"1006.30.21", "1", "3", "1", "Tessovarin", t0, "NULL", "NULL", t0},
                {"22'03.00", "1", "1", "1", "Tessovarin", t0, "NULL", "NULL", t0}}));
  // Kinds 1 and 2 were updated in place under A's ids 501 and 502.
  EXPECT_EQ(sql_->rows("SELECT Id_Tributacao FROM " + T(a) +
                       "fis_Tributacoes WHERE Id_Tipo_Inscricao IN (1, 2)"
                       " AND NCM = '1006.30.21' ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"501"}, {"502"}}));
  // Agreements: one target row per local unblocked agreement, paired by state; the blocked target
  // agreement is never taken, the blocked local one never sent, a row without agreements untouched.
  EXPECT_EQ(sql_->rows(
                "SELECT t.Id_Tipo_Inscricao, c.UF, c.Id_Tipo_Inscricao, c.Aliquota_ICMS, c.Perc_Reducao_Base,"
                " c.Bloqueado, c.Incluido_Por, c.Alterado_Por, c.Id_Convenio_ICMS > 603 FROM " +
                T(a) + "fis_Convenios_ICMS c JOIN " + T(a) +
                "fis_Tributacoes t ON t.Id_Tributacao = c.Id_Tributacao"
                " ORDER BY t.Id_Tipo_Inscricao, c.UF, c.Bloqueado"),
            (std::vector<std::vector<std::string>>{
                {"1", "RJ", "1", "20.0000", "10.0000", "0", "Tessovarin", "NULL", "1"},
                {"1", "RJ", "1", "19.0000", "NULL", "1", "zeca", "NULL", "0"},
                {"1", "SP", "1", "18.0000", "0.0000", "0", "eva", "Tessovarin", "0"},
                {"2", "PR", "2", "11.0000", "NULL", "0", "zeca", "NULL", "0"},
                {"3", "BA", "3", "17.0000", "5.0000", "0", "Tessovarin", "NULL", "1"}}));
  // Taxation is not shared with B.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(b) + "fis_Tributacoes"), 0);

  // ---- companies: matched by CNPJ/CPF (or, without one, by id and no document), keys kept.
  auto emp = differences("emp_Empresas", a, "t.Razao = l.Razao", "l.Id_Empresa IN (21, 22, 23, 24)",
                         {"Id_Empresa", "Update_Em"}, "l.Id_Empresa");
  // Company ids differ between the databases, so rows are paired by name.
  EXPECT_TRUE(emp.empty()) << join(emp);
  // Local 21 took A's row 821 through the CNPJ, 23 matched by id with an empty document, 22 and 24
  // were inserted with local ids, and 830 was never written.
  EXPECT_EQ(sql_->rows("SELECT Id_Empresa, Razao, CNPJ_CPF, Update_Em FROM " + T(a) +
                       "emp_Empresas ORDER BY Id_Empresa"),
            (std::vector<std::vector<std::string>>{{"22", "José da Silva", "123.456.789-09", t0},
                                                   {"23", "Consumidor A", "", t0},
                                                   {"24", "Consumidor B", "NULL", t0},
                                                   {"821", "Mercado Um Ltda", "12.345.678/0001-90", t0},
                                                   {"830", "Outro consumidor", "", "NULL"}}));
  // Filter "1" compares every local address; ids and the owning company are A's own.
  auto addr = differences("emp_Enderecos", a, "t.UID = l.UID", "1",
                          {"Id_Endereco", "Id_Empresa", "Update_Em"}, "l.UID");
  EXPECT_TRUE(addr.empty()) << join(addr);
  // Address 9001 kept A's id 931 but now belongs to 821, and new addresses keep local ids with
  // company 21 remapped to 821.
  EXPECT_EQ(sql_->rows("SELECT UID, Id_Endereco, Id_Empresa, Update_Em FROM " + T(a) +
                       "emp_Enderecos ORDER BY UID"),
            (std::vector<std::vector<std::string>>{{"9001", "931", "821", t0},
                                                   {"9002", "32", "821", t0},
                                                   {"9003", "33", "22", t0},
                                                   {"9004", "34", "24", t0}}));
  // Update_Em stays in the comparison here, unlike addresses.
  auto cont = differences("emp_Contatos", a, "t.UID = l.UID", "1", {"Id_Contato", "Id_Empresa"}, "l.UID");
  EXPECT_TRUE(cont.empty()) << join(cont);  // Update_Em included: contacts keep the source's
  // Contact 9101 keeps A's id 941 and moves to 821, as address 9001 does.
  EXPECT_EQ(sql_->rows("SELECT UID, Id_Contato, Id_Empresa FROM " + T(a) + "emp_Contatos ORDER BY UID"),
            (std::vector<std::vector<std::string>>{
                {"9101", "941", "821"}, {"9102", "42", "821"}, {"9103", "43", "22"}}));
  // B takes suppliers only: E1 arrives with its own ids.
  auto empB =
      differences("emp_Empresas", b, "t.Id_Empresa = l.Id_Empresa", "1", {"Update_Em"}, "l.Id_Empresa");
  // B has no company remapping, so rows pair by id.
  EXPECT_TRUE(empB.empty()) << join(empB);
  // Only supplier 21 reached B; the company items for B were given up.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(b) + "emp_Empresas"), 1);
  // The supplier brought its two addresses with it.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(b) + "emp_Enderecos WHERE Id_Empresa = 21"), 2);
  // And its two contacts.
  EXPECT_EQ(sql_->count("SELECT COUNT(*) FROM " + T(b) + "emp_Contatos WHERE Id_Empresa = 21"), 2);
}

}  // namespace
