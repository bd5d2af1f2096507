// The BRF/Mtrix files: exact bytes of each kind for a small data set, one file per establishment,
// the sales-force rejections and the failures of one establishment's file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExportacaoFixture.h"
#include "exports/Modulo_BRF_Mtrix.h"

using namespace exportstest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The store's CNPJ with its dots, slash and dash removed. SetUp gives the module the punctuated
// form, but every record of every kind carries only these 14 digits.
const std::string kLoja = "11222333000144";

// Requester root 12345678: company 1 with addresses 10 (makes the products) and 11 (makes none);
// company 2 has another root. Clients 30, 40 and 50; a seller chain 80 -> 70 -> 60 and a seller 90
// without a supervisor.
const char* const kDados = R"(
INSERT INTO emp_Empresas (Id_Empresa, Razao, CNPJ_CPF, Cli_Id_Segmento, Ven_Id_Superior) VALUES
 (1, 'Alimentos S.A.', '12345678000190', NULL, NULL),
 (2, 'Outra Industria', '99999999000100', NULL, NULL),
 (3, 'Mercado Bom Preço Ltda', '33.444.555/0001-66', 1, NULL),
 (4, 'José Açougue', '123.456.789-09', NULL, NULL),
 (5, 'Cliente Cancelado', '55.555.555/0001-55', NULL, NULL),
 (6, 'Gerente Geral', NULL, NULL, NULL),
 (7, 'Supervisor Sul', NULL, NULL, 60),
 (8, 'Vendedor Um', NULL, NULL, 70),
 (9, 'Vendedor Sem Chefe', NULL, NULL, NULL);
INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Cli_Flag, Logradouro, Numero, Bairro, CEP, Localidade,
  Id_Estado, Telefone_DDD, Telefone, Ven_Codigo) VALUES
 (10, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
 (11, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
 (20, 2, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
 (30, 3, 1, ' Rua A', '10', 'Centro', '12345678', 'São Paulo', 'SP', '11', '5555-1234', NULL),
 (40, 4, 1, 'Rua B', NULL, 'Vila', NULL, 'Campinas', 'SP', NULL, NULL, NULL),
 (50, 5, 1, 'Rua C', '', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
 (60, 6, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'G1'),
 (70, 7, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'S1'),
 (80, 8, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'V1'),
 (90, 9, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'V2');
INSERT INTO fat_Segmentos_Clientes (Id_Segmento_Cliente, Descricao) VALUES (1, 'Varejo');
INSERT INTO est_Grupos (Id_Grupo, Descricao) VALUES (1, '  Embutidos');
INSERT INTO est_Unidades (Id_Unidade, Sigla, Tipo, Aceita_Casa_Decimal) VALUES
 ('CX', 'CX', 0, 1), ('KG', 'KG', 1, 0), ('XX', 'XX', 5, 0);
INSERT INTO est_Produtos (Id_Produto, Descricao, GTIN, Id_Grupo, Id_Fabricante, Id_Unidade_Volume,
  Id_Unidade_Venda, Bloqueado, Saldo_Real) VALUES
 (100, 'Salsicha Hot Dog', '7891234567895', 1, 10, 'CX', 'KG', 0, 12.5),
 (101, 'Presunto Cozido', NULL, NULL, 10, NULL, 'XX', 1, -3),
 (102, 'Mortadela Defumada', '7890000000001', NULL, 10, 'KG', 'CX', NULL, 4),
 (200, 'Produto de Outra', '7890000000200', NULL, 20, NULL, 'CX', 0, 1);
INSERT INTO est_Movimentacoes (Id_Produto, Entrada_Saida, Quantidade, Data_Entrada_Saida) VALUES
 (100, 1, 5, '2026-12-05 10:00:00'), (100, -1, 1, '2026-12-06 10:00:00'),
 (101, 1, 2, '2026-12-06 11:00:00'), (102, 1, 4, '2026-11-01 10:00:00'),
 (200, 1, 1, '2026-12-05 10:00:00');
INSERT INTO fis_CFOP (CFOP, CompraVenda, Transferencia, Devolucao) VALUES
 ('5.102', 1, 0, 0), ('5.152', 0, 1, 0), ('5.910', 0, 0, 0), ('1.202', 0, 0, 1);
INSERT INTO fis_Notas_Saidas (Id_Nota, Id_Endereco, Data_Emissao, Situacao, Serie, Numero, NF_CEP, Id_Vendedor) VALUES
 (1, 30, '2026-12-10 09:30:00', 0, '1', 123, '12345-678', 80),
 (2, 40, '2026-12-11 08:00:00', 0, NULL, 124, NULL, 90),
 (3, 50, '2026-12-11 09:00:00', 1, '1', 126, NULL, 80),
 (4, 30, '2026-11-01 09:00:00', 0, '1', 100, NULL, 80),
 (5, 30, '2026-12-10 10:00:00', 0, '1', 125, '12345678', 80),
 (6, 30, '2026-12-12 10:00:00', 0, '1', 127, '12345678', 80);
INSERT INTO fis_Itens_Saidas (Id_Nota, Id_Produto, CFOP, Id_Unidade, Quantidade, Valor_Unitario) VALUES
 (1, 100, '5.102', 'KG', 12.5, 1234.5),
 (2, 100, '5.102', NULL, 1, 10),
 (3, 100, '5.102', 'CX', 1, 10),
 (4, 100, '5.102', 'CX', 1, 10),
 (5, 101, '5.910', 'XX', 3, 7),
 (6, 200, '5.102', 'CX', 1, 10);
INSERT INTO fis_Notas_Entradas (Id_Nota, Id_Endereco, Serie, Numero, Data_Emissao, Data_Entrada_Saida, Situacao,
  NF_CEP, Id_Vendedor) VALUES
 (1, 30, '2', 7, '2026-11-20 15:00:00', '2026-12-12 08:00:00', 0, '12345678', 80),
 (2, 30, '2', 8, '2026-12-02 15:00:00', '2026-12-03 08:00:00', 1, '12345678', 80);
INSERT INTO fis_Itens_Entradas (Id_Nota, Id_Produto, CFOP, Id_Unidade, Quantidade, Valor_Unitario) VALUES
 (1, 100, '1.202', 'KG', 12.5, 1234.5),
 (2, 100, '1.202', 'KG', 1, 1)
)";

// Each test starts from a fresh copy of kDados, with the module writing into the scratch folder
// and reporting progress to progresso_. Nomes_Arqs lists the files in the order they were begun,
// one per establishment of the requester's root.
class BRFTest : public ExportacaoTest {
 protected:
  // The base SetUp must run before the inserts, which need its scratch database. The data must
  // also be in place before Inicializa, which is why the test that adds a company calls
  // Finaliza_Exportacao and Inicializa again.
  void SetUp() override {
    ExportacaoTest::SetUp();
    Executa(kDados);
    Prepara(brf_);
    // The requester is given punctuated, but the headers and progress lines show 12345678000190.
    // Its root 12345678 selects company 1, with addresses 10 and 11, and leaves out company 2.
    brf_.CNPJ_CPF_Loja = "11.222.333/0001-44";
    brf_.CNPJ_CPF_Solicitante = "12.345.678/0001-90";
    // Appears upper-cased as ABC in every file name.
    brf_.Sigla_Loja = "abc";
    std::string msg;
    // An assert in SetUp ends the test here, and msg carries the module's own reason for refusing.
    ASSERT_TRUE(Inicializa(brf_, msg)) << msg;
  }

  // The bytes of the n-th file begun, and that its name is what the kind and clock give.
  std::string Arquivo(std::size_t n) {
    // An index past the list gives a marker string rather than throwing, so an EXPECT_EQ on a file
    // that was never begun fails with a readable diff.
    if (n >= brf_.Nomes_Arqs.size()) return "<sem arquivo>";
    return testsupport::readWholeFile(brf_.Nomes_Arqs[n]);
  }

  // The period of 1 to 14 December leaves out note 4, dated 1 November, and the only movement of
  // product 102.
  const core::DateTime inicio_ = core::DateTime::fromDate(2026, 12, 1);
  const core::DateTime fim_ = core::DateTime::fromDate(2026, 12, 14);
  // relogio_ belongs to the base class, so it is fully built before this member takes it. The
  // clock stands at 14/12/2026 13:59:59.123, which is where the file names come from.
  TMD_BRF brf_{relogio_};
};

// There are two establishments, so there are two files. msg reports only the last establishment,
// and address 11 makes nothing, hence 0/0.
TEST_F(BRFTest, Produtos) {
  std::string msg;
  ASSERT_TRUE(brf_.Exporta_Produtos(core::DateTime::fromDate(2026, 12, 14), msg));
  EXPECT_EQ(msg, "Exportado: 0/0");  // the last establishment makes no product
  ASSERT_EQ(brf_.Nomes_Arqs.size(), 2u);
  EXPECT_EQ(brf_.Nomes_Arqs[0], Pasta() + "/PRODUTOSABC14122026135959123.txt");
  // The second name ends in 124 rather than 123, one millisecond on, which keeps the two
  // establishments' files apart.
  EXPECT_EQ(brf_.Nomes_Arqs[1], Pasta() + "/PRODUTOSABC14122026135959124.txt");

  const std::string cabecalho = "HCADPROD   20261214";
  const std::string distribuidor = "I" + B(kLoja, 14);
  // The company name "Alimentos S.A." goes out as "Alimentos SA", without dots.
  const std::string estab = "V" + B("12345678000190", 18) + B("Alimentos SA", 30);
  // Product 200 belongs to company 2's maker and is absent. The group "  Embutidos" loses its
  // leading blanks. Product 101 has no GTIN, so it gets flag 0 and its own id in the GTIN field.
  // Bloqueado 0 gives A, while both 1 and NULL give I.
  EXPECT_EQ(Arquivo(0),
            BytesArquivo({cabecalho, distribuidor,
                          estab + B("100", 14) + "1" + B("7891234567895", 14) + "1" +
                              B("Salsicha Hot Dog", 100) + B("Embutidos", 40) + B("", 30) + "A" + B("", 27),
                          estab + B("101", 14) + "0" + B("101", 14) + "3" + B("Presunto Cozido", 100) +
                              B("", 40) + B("", 30) + "I" + B("", 27),
                          estab + B("102", 14) + "0" + B("7890000000001", 14) + "1" +
                              B("Mortadela Defumada", 100) + B("", 40) + B("", 30) + "I" + B("", 27)}));
  // The header and distributor lines are written even when an establishment has no rows.
  EXPECT_EQ(Arquivo(1), BytesArquivo({cabecalho, distribuidor}));

  // The progress lines of the first file, counters included.
  const std::vector<LinhaProgresso> esperado = {
      {std::string(19, '='), 0, 0},
      {"Exportando produtos do solicitante \"12345678000190\"", 0, 0},
      {"Arquivo: " + brf_.Nomes_Arqs[0], 0, 0},
      {"Selecionando dados dos produtos...", 0, 0},
      {std::string(19, '-'), 0, 0},
      {B("Produto", 14) + "|" + B("Descrição", 90) + "|", 0, 0},
      {std::string(19, '-'), 0, 0},
      {"           100|" + B("Salsicha Hot Dog", 90) + "|", 1, 3},
      {"           101|" + B("Presunto Cozido", 90) + "|", 2, 3},
      {"           102|" + B("Mortadela Defumada", 90) + "|", 3, 3},
      {"---", 3, 3},
      {"Final! Exportado 3/3", 3, 3},
      {std::string(19, '='), 0, 0},
  };
  // progresso_ holds the lines of both files. Only the first file's block is compared exactly.
  // Product lines count 1..3 of 3, and the decorative lines carry 0, 0.
  ASSERT_GE(progresso_.size(), esperado.size());
  EXPECT_EQ(std::vector<LinhaProgresso>(progresso_.begin(), progresso_.begin() + esperado.size()), esperado);
  EXPECT_EQ(progresso_.back(), (LinhaProgresso{"Final! Exportado 0/0", 0, 0}));
}

// Client 30, seller 80, climbs to S1 and then G1 and is written. Client 40's seller 90 has no
// superior, so it is rejected. Client 50's only note has Situacao 1 and is not counted. That gives
// 1 exported of 2 clients.
TEST_F(BRFTest, ForcaDeVendasRejeitaClienteSemSupervisor) {
  std::string msg;
  ASSERT_TRUE(brf_.Exporta_Forca_Vendas(inicio_, fim_, msg)) << msg;
  ASSERT_EQ(brf_.Nomes_Arqs.size(), 2u);
  EXPECT_THAT(brf_.Nomes_Arqs[0], HasSubstr("/FORCAVENDASABC14122026135959123.txt"));
  // In the file the levels run manager, supervisor, seller. The progress line runs the other way,
  // and it shows the formatted CNPJ rather than the file's digits.
  EXPECT_EQ(Arquivo(0), BytesArquivo({"HFV10   12345678000190", "D" + B(kLoja, 14) + B("33444555000166", 18) +
                                                                    B("G1", 13) + B("Gerente Geral", 50) +
                                                                    B("S1", 13) + B("Supervisor Sul", 50) +
                                                                    B("V1", 20) + B("Vendedor Um", 50)}));
  EXPECT_EQ(Arquivo(1), BytesArquivo({"HFV10   12345678000190"}));
  EXPECT_THAT(TextosProgresso(), ::testing::Contains("Final! Exportado 1/2"));
  EXPECT_THAT(TextosProgresso(),
              ::testing::Contains(B("33.444.555/0001-66", 18) + "|" + B("Vendedor Um", 50) + "|" +
                                  B("Supervisor Sul", 50) + "|" + B("Gerente Geral", 50) + "|"));

  // Cleared so that only what Finaliza_Exportacao prints is compared. It lists each rejected
  // record under its routine and file, then empties Nomes_Arqs.
  progresso_.clear();
  const std::string arquivo = brf_.Nomes_Arqs[0];
  brf_.Finaliza_Exportacao();
  EXPECT_THAT(
      TextosProgresso(),
      ElementsAre(std::string(40, '='), "Ocorrem os seguintes erros na exportação", std::string(40, '='),
                  std::string(19, '-'), "Rotina: Força de Vendas - Arquivo: " + arquivo,
                  "Mensagem de Erro: " + B("123.456.789-09", 18) + "|" + B("Vendedor Sem Chefe", 50) +
                      "|Erro: Supervisor do Vendedor não encontrado, registro da exportação ignorado",
                  std::string(40, '=')));
  EXPECT_TRUE(brf_.Nomes_Arqs.empty());
}

// Both clients now fail at different levels, so the first file holds only its header.
TEST_F(BRFTest, ForcaDeVendasRejeitaPorNivelQueFalta) {
  // Client 30's seller loses his supervisor's manager, client 40 gets no seller at all.
  Executa(
      "UPDATE emp_Empresas SET Ven_Id_Superior = NULL WHERE Id_Empresa = 7;"
      "UPDATE fis_Notas_Saidas SET Id_Vendedor = NULL WHERE Id_Nota = 2");
  std::string msg;
  ASSERT_TRUE(brf_.Exporta_Forca_Vendas(inicio_, fim_, msg)) << msg;
  EXPECT_EQ(Arquivo(0), BytesArquivo({"HFV10   12345678000190"}));
  std::vector<std::string> erros;
  // The collected rejections are read back through Erros_Table with first/eof/next, taking the
  // MsgErro field of each row.
  for (brf_.Erros_Table.first(); !brf_.Erros_Table.eof(); brf_.Erros_Table.next())
    erros.push_back(brf_.Erros_Table.fieldByName("MsgErro").asString());
  EXPECT_THAT(
      erros,
      ElementsAre(B("123.456.789-09", 18) + "|Erro: Vendedor não encontrado, registro da exportação ignorado",
                  B("33.444.555/0001-66", 18) + "|" + B("Vendedor Um", 50) + "|" + B("Supervisor Sul", 50) +
                      "|Erro: Gerente do Supervisor do Vendedor não encontrado, registro da "
                      "exportação ignorado"));
}

// Clients with a valid note in the period are 30 and 40. The CPF 123.456.789-09 becomes the digits
// 12345678909, padded to 18 like a CNPJ.
TEST_F(BRFTest, Clientes) {
  std::string msg;
  ASSERT_TRUE(brf_.Exporta_Clientes(inicio_, fim_, msg)) << msg;
  const std::string d = "D" + B(kLoja, 14);
  const std::string c30 = B("33444555000166", 18), c40 = B("12345678909", 18);
  // Client 30's " Rua A" is trimmed and joined with its number as "Rua A, 10". Its CEP 12345678 is
  // formatted as 12345-678, and its phone joins area code and number. Client 40 has no number, so
  // no comma is added, and its missing CEP becomes "00000000-".
  EXPECT_EQ(
      Arquivo(0),
      BytesArquivo({"HPDV10  12345678000190",
                    d + c30 + B("Mercado Bom Preço Ltda", 40) + B("Rua A, 10", 40) + B("Centro", 30) +
                        "12345-678" + B("São Paulo", 30) + B("SP", 30) + B("", 20) + B("11 5555-1234", 40) +
                        c30 + B("Padrão", 10) + B("", 10) + B("Varejo", 10) + "000.00",
                    d + c40 + B("José Açougue", 40) + B("Rua B", 40) + B("Vila", 30) + "00000000-" +
                        B("Campinas", 30) + B("SP", 30) + B("", 20) + B("", 40) + c40 + B("Padrão", 10) +
                        B("", 10) + B("", 10) + "000.00"}));
  EXPECT_EQ(Arquivo(1), BytesArquivo({"HPDV10  12345678000190"}));
  // Accented text goes out as single Windows-1252 bytes.
  EXPECT_THAT(Arquivo(0), HasSubstr("S\xE3o Paulo"));
  // Header 22 bytes plus CR LF, then two records of 1+14+18+40+40+30+9+30+30+20+40+18+10+10+10+6 =
  // 326 bytes each, plus CR LF. Any accented letter left as UTF-8 would make the total larger.
  EXPECT_EQ(Arquivo(0).size(), 2u + 22 + 2 * (326 + 2));
  EXPECT_THAT(TextosProgresso(), ::testing::Contains("    123.456.789-09|" + B("José Açougue", 40) + "|"));
  EXPECT_THAT(
      TextosProgresso(),
      ::testing::Contains("Exportando clientes do solicitante \"12345678000190\" no período de 01/12/2026 a "
                          "14/12/2026"));
}

TEST_F(BRFTest, Estoque) {
  std::string msg;
  ASSERT_TRUE(brf_.Exporta_Estoque(inicio_, fim_, msg)) << msg;
  EXPECT_THAT(brf_.Nomes_Arqs[0], HasSubstr("/ESTOQUEABC14122026135959123.txt"));
  const std::string e = "E" + B(kLoja, 14);
  // Product 100 is keyed by its GTIN, and its 12.5 is written with four decimals, zero-filled to
  // 20. Product 101's balance of -3 goes out as zero. Product 102 is absent, since its only
  // movement falls before the period.
  EXPECT_EQ(Arquivo(0),
            BytesArquivo({"HESTOQ111234567800019020261214",
                          e + B("7891234567895", 14) + "000000000000012.5000" + B("", 28) + "0002",
                          e + B("101", 14) + "000000000000000.0000" + B("", 28) + "0000"}));
  EXPECT_EQ(Arquivo(1), BytesArquivo({"HESTOQ111234567800019020261214"}));
  EXPECT_THAT(TextosProgresso(),
              ::testing::Contains(" 7891234567895|" + std::string(13, ' ') + "12.5000|0002|"));
}

TEST_F(BRFTest, VendasEDevolucoes) {
  std::string msg;
  ASSERT_TRUE(brf_.Exporta_Vendas(inicio_, fim_, msg)) << msg;
  EXPECT_THAT(brf_.Nomes_Arqs[0], HasSubstr("/VENDASABC14122026135959123.txt"));
  const std::string d = "D" + B(kLoja, 14);
  const std::string c30 = B("33444555000166", 18), c40 = B("12345678909", 18);
  auto fim = [](const std::string& unidade) { return B("", 19) + "00" + B("", 9) + unidade; };
  // The return, entry note 1, is included by its entry date of 12 December but dated by its
  // emission, 20 November. Its quantity is negative, and its document number is series plus
  // number, "2" and "7" giving "27". Note 2 has a NULL series, so it gives just "124". Canceled
  // notes and product 200 are left out.
  EXPECT_EQ(
      Arquivo(0),
      BytesArquivo({"HVENDA1112345678000190",
                    d + c30 + "20261120" + B("27", 20) + B("7891234567895", 14) + "-00000000000012.5000" +
                        "01234.50" + B("V1", 20) + B("", 10) + "B" + "12345-678" + fim("0002"),
                    d + c30 + "20261210" + B("1123", 20) + B("7891234567895", 14) + "000000000000012.5000" +
                        "01234.50" + B("V1", 20) + B("", 10) + "N" + "12345-678" + fim("0002"),
                    d + c30 + "20261210" + B("1125", 20) + B("101", 14) + "000000000000003.0000" +
                        "00007.00" + B("V1", 20) + B("", 10) + "B" + "12345-678" + fim("0001"),
                    d + c40 + "20261211" + B("124", 20) + B("7891234567895", 14) + "000000000000001.0000" +
                        "00010.00" + B("V2", 20) + B("", 10) + "N" + "00000000-" + fim("0001")}));
  EXPECT_EQ(Arquivo(1), BytesArquivo({"HVENDA1112345678000190"}));
  // As with products, msg reports only the last establishment, which has no sales.
  EXPECT_EQ(msg, "Exportado: 0/0");
  EXPECT_THAT(TextosProgresso(),
              ::testing::Contains(B("", 16) + "1123|10/12/26 09:30:00|000000000000012.5000|"));
  EXPECT_THAT(TextosProgresso(), ::testing::Contains("Final! Exportado 4/4"));
}

// The new company 20 shares root 12345678 but has no address row, so it becomes a third
// establishment.
TEST_F(BRFTest, EstabelecimentoQueFalhaNaoImpedeOsOutros) {
  // A third establishment of the root has no address: its file cannot be queried.
  Executa("INSERT INTO emp_Empresas (Id_Empresa, Razao, CNPJ_CPF) VALUES (20, 'Filial', '12345678000270')");
  std::string msg;
  brf_.Finaliza_Exportacao();
  ASSERT_TRUE(Inicializa(brf_, msg)) << msg;
  // The run still returns true, and msg carries the error text, with two spaces after the colon.
  EXPECT_TRUE(brf_.Exporta_Produtos(relogio_.now(), msg));
  EXPECT_THAT(msg, StartsWith("Erro exportando produtos:  "));
  ASSERT_EQ(brf_.Nomes_Arqs.size(), 3u);
  // Three files were begun, but only the two good ones reach the folder.
  EXPECT_EQ(ArquivosNaPasta(pasta_.path()).size(), 2u);
}

// With no folder, every establishment's file fails. The run returns false, msg carries the
// system's error text, Nomes_Arqs still names both files, and no "Final!" line is printed.
TEST_F(BRFTest, PastaInexistenteFalhaCadaArquivo) {
  brf_.Pasta = Pasta() + "/nao-existe";
  std::string msg;
  EXPECT_FALSE(brf_.Exporta_Estoque(inicio_, fim_, msg));
  EXPECT_THAT(msg, StartsWith("Erro exportando posição de estoque:  "));
  EXPECT_THAT(msg, HasSubstr("No such file or directory"));
  EXPECT_EQ(brf_.Nomes_Arqs.size(), 2u);
  EXPECT_THAT(TextosProgresso(), ::testing::Not(::testing::Contains(StartsWith("Final!"))));
  // The failed file left its buffer empty: the next operation starts clean.
  brf_.Pasta = Pasta();
  EXPECT_TRUE(brf_.Exporta_Estoque(inicio_, fim_, msg));
  // The names keep accumulating across runs, so index 3 is the second file of the second run. It
  // holds only its header, with nothing carried over from the failed attempt.
  EXPECT_EQ(Arquivo(3), BytesArquivo({"HESTOQ111234567800019020261214"}));
}

}  // namespace

// The dash goes after the fifth character of the given digits, so "123456" gives "12345-6".
// Shorter input just gets a dash added, an existing dash is kept, and empty input gives "-".
TEST(FormataCEP, Casos) {
  EXPECT_EQ(Formata_CEP("12345678"), "12345-678");
  EXPECT_EQ(Formata_CEP("12345-678"), "12345-678");
  EXPECT_EQ(Formata_CEP("123"), "123-");
  EXPECT_EQ(Formata_CEP("123456"), "12345-6");
  EXPECT_EQ(Formata_CEP(""), "-");
}
