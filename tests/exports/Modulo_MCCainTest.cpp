// The McCain files: the group condition, the five comma-separated files for a small data set and
// the expiry dates read from a second database standing in for the partner's WMS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExportacaoFixture.h"
#include "exports/Modulo_MCCain.h"
#include "platform/db/Query.h"

using namespace exportstest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Groups 40 and 41 hold the exported products, while 503 sits in group 10. Company 31 has two
// addresses that share client code 77, 32 has only a supplier code, 33 has state XX and 34 has no
// state, and 39 is the seller of 31. Note 1006 has Situacao 1, note 1007 falls in November, CFOP
// 9.999 is missing from fis_CFOP, and some movements are dated 2999 or have Estoque_R 0.
const char* const kDados = R"(
INSERT INTO est_Grupos (Id_Grupo, Descricao) VALUES (10, 'Outros'), (40, 'Batatas'), (41, 'Empanados');
INSERT INTO est_Produtos (Id_Produto, Descricao, GTIN, Id_Grupo) VALUES
 (500, 'Batata Palito, 2kg', '7890000000500', 40), (501, 'Batata Smile', '', 41),
 (502, 'Nuggets', NULL, 40), (503, 'Outro, Produto', '7890000000503', 10), (504, 'Zerado', NULL, 40);
INSERT INTO geo_Estados (Id_Estado, Estado) VALUES ('AM', 'Amazonas'), ('SP', 'São Paulo'), ('XX', 'Atlântida');
INSERT INTO fat_Segmentos_Clientes (Id_Segmento_Cliente, Descricao) VALUES (1, 'Varejo/Auto-serviço');
INSERT INTO emp_Empresas (Id_Empresa, Razao, Pseudo, CNPJ_CPF, Cli_Id_Segmento, Cli_Data_Ultima_Compra) VALUES
 (31, 'Agua Boa, Ltda', '*D''Ag-ua, Boa.', '11.111.111/0001-11', 1, '2026-12-01'),
 (32, 'Mercado Ação, Ltda', NULL, '22.222.222/0001-22', NULL, NULL),
 (33, 'Sem Estado', 'Sem Estado', '33.333.333/0001-33', NULL, NULL),
 (34, 'Estado Nulo', 'Estado Nulo', '44.444.444/0001-44', NULL, NULL),
 (39, 'Vendedor, Top', NULL, NULL, NULL, NULL);
INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Cli_Codigo, For_Codigo, Id_Estado, Localidade, Logradouro,
  Bairro, CEP, Telefone_DDD, Telefone, Celular, Cli_Id_Vendedor) VALUES
 (310, 31, 77, NULL, 'AM', 'Manaus', 'Rua X, 5', 'Centro', '69000-123', '92', NULL, '99999-0000', 390),
 (311, 31, 77, NULL, 'AM', 'Manaus', 'Rua X, 5', 'Centro', '69000-123', '92', NULL, '99999-0000', 390),
 (320, 32, NULL, 'F9', 'SP', 'Campinas', 'Av. Brasil, 100', NULL, '12345678', NULL, '3333-4444', NULL, NULL),
 (330, 33, 33, NULL, 'XX', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
 (340, 34, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
 (390, 39, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO fis_CFOP (CFOP, CompraVenda, Transferencia, Devolucao) VALUES
 ('5.102', 1, 0, 0), ('5.910', 0, 0, 0), ('5.117', 1, 0, 0), ('5.202', 0, 0, 1);
INSERT INTO fis_Notas_Saidas (Id_Nota, Id_Endereco, Data_Emissao, Situacao, Numero) VALUES
 (11, 310, '2026-12-05 09:00:00', 0, 1001), (12, 311, '2026-12-06 09:00:00', 0, 1002),
 (13, 320, '2026-12-07 09:00:00', 0, 1003), (14, 330, '2026-12-07 10:00:00', 0, 1004),
 (15, 340, '2026-12-07 11:00:00', 0, 1005), (16, 320, '2026-12-08 09:00:00', 1, 1006),
 (17, 320, '2026-11-01 09:00:00', 0, 1007);
INSERT INTO fis_Itens_Saidas (Id_Nota, Id_Produto, CFOP, Quantidade, Valor_Nota) VALUES
 (11, 500, '5.102', 10, 100), (11, 500, '5.910', 2, 20), (11, 501, '5.117', 5, 50),
 (12, 500, '5.202', 3, 30),
 (13, 501, '5.102', 1.5, 15), (13, 503, '5.102', 4, 40), (13, 500, '9.999', 100, 1000),
 (14, 500, '5.102', 1, 1), (15, 500, '5.102', 1, 1),
 (16, 500, '5.102', 50, 500), (17, 500, '5.102', 60, 600);
INSERT INTO est_Movimentacoes (Id_Produto, Entrada_Saida, Quantidade, Estoque_R, Incluido_Em) VALUES
 (500, 1, 10, 1, '2026-01-01 10:00:00'), (500, -1, 2.5, 1, '2026-01-02 10:00:00'),
 (500, 1, 100, 1, '2999-01-01 10:00:00'),
 (501, 1, 1.234, 1, '2026-01-01 10:00:00'), (501, 1, 50, 0, '2026-01-01 10:00:00'),
 (502, -1, 1, 1, '2026-01-01 10:00:00'), (503, 1, 3, 1, '2026-01-01 10:00:00'),
 (504, 1, 1, 1, '2026-01-01 10:00:00'), (504, -1, 1, 1, '2026-01-01 10:00:00')
)";

class MCCainTest : public ExportacaoTest {
 protected:
  void SetUp() override {
    ExportacaoTest::SetUp();
    Executa(kDados);
    // Keeps the WMS database name at 60 characters or fewer, within MySQL's 64-character limit for
    // database names, however long the main name is.
    wms_ = database().substr(0, 56) + "_wms";
    ASSERT_TRUE(testsupport::createScratchDatabase(wms_));
    db::Connection wms(testsupport::dbSettings(wms_));
    // The WMS side has only T_GEMCAIXAS. Its boxes give product 500 two expiry dates for client
    // C0001 and one for C0002.
    RunScript(testsupport::readFixture("wms/T_GEMCAIXAS.sql"), wms);
    RunScript(
        "INSERT INTO T_GEMCAIXAS (gc_pro, gc_cli, gc_dtvcm) VALUES ('500', 'C0001', '2027-03-01'),"
        " ('500', 'C0001', '2027-05-01'), ('500', 'C0002', '2028-01-01'), ('501', 'C0001', '1949-12-31')",
        wms);
    Prepara(mccain_);
    mccain_.CNPJ_CPF_Loja = "11.222.333/0001-44";
    mccain_.Cli_FTI = "C0001";
    // Spaces around the group numbers are allowed, and Inicializa_Exportacao rewrites the list as
    // a SQL condition.
    mccain_.Grupos = " 40 , 41 ";
  }

  void TearDown() override {
    // Drops the WMS database only when SetUp got far enough to name it.
    if (!wms_.empty()) testsupport::dropDatabase(wms_);
    ExportacaoTest::TearDown();
  }

  // A porta_wms of zero uses the server's port for the WMS too. A nonzero value lets a test point
  // the WMS at a port where nothing answers.
  bool InicializaMCCain(std::string& msg, int porta_wms = 0) {
    const auto& s = testsupport::dbServer();
    return mccain_.Inicializa_Exportacao(s.host, s.port, database(), s.user, s.password, s.host,
                                         porta_wms ? porta_wms : s.port, wms_, s.user, s.password, msg);
  }

  std::string Arquivo(const std::string& nome) { return testsupport::readWholeFile(pasta_.file(nome)); }

  // The stock date comes from the server's date, not from the test clock, so the expected text is
  // read from the server.
  std::string DataServidor() {
    db::Query q(connection());
    q.setSQL("SELECT DATE_FORMAT(CURDATE(), '%Y-%m-%d') AS d");
    q.open();
    return q.fieldByName("d").asString();
  }

  const core::DateTime inicio_ = core::DateTime::fromDate(2026, 12, 1);
  const core::DateTime fim_ = core::DateTime::fromDate(2026, 12, 14);
  std::string wms_;
  TMD_MCCain mccain_{relogio_};
};

TEST_F(MCCainTest, InicializaMontaACondicaoDosGrupos) {
  const auto& s = testsupport::dbServer();
  struct Caso {
    std::string grupos, condicao;
  };
  // One group becomes "= 40", and several become an "in" list with the spaces removed.
  const Caso casos[] = {{"40", "= 40"}, {" 40 , 41 ", "in (40,41)"}, {"40,41,10", "in (40,41,10)"}};
  for (const Caso& c : casos) {
    mccain_.Grupos = c.grupos;
    std::string msg;
    ASSERT_TRUE(InicializaMCCain(msg)) << msg;
    EXPECT_EQ(mccain_.Grupos, c.condicao);
    // After success the message describes the last connection made, which is the one to the WMS
    // database.
    EXPECT_EQ(msg, "Conectado em " + s.user + "@" + s.host + ":" + std::to_string(s.port) + "/" + wms_);
  }
  // Anything other than positive numbers separated by single commas is refused: extra statements,
  // empty items, inner spaces, signs and brackets.
  for (const std::string grupos : {"40; DROP TABLE x", "40,,41", "4 0", "-1", "40)"}) {
    mccain_.Grupos = grupos;
    std::string msg;
    EXPECT_FALSE(InicializaMCCain(msg)) << grupos;
    EXPECT_EQ(msg, "Grupos de produtos à exportar inválidos. Encontrado: \"" + grupos + "\"");
    // A refused group list leaves the module not initialised.
    EXPECT_FALSE(mccain_.Exporta_Produtos(msg));
    EXPECT_EQ(msg, "Rotinas de exportações não inicializadas");
  }
}

TEST_F(MCCainTest, ValidaParametrosEConexaoDoWMS) {
  struct Caso {
    std::string loja, pasta, cli, grupos, msg;
  };
  // Each row breaks one field while the earlier ones stay valid, which gives the check order:
  // store CNPJ, folder, FTI code, its length of five, then groups. Blank groups count as missing.
  const Caso casos[] = {
      {"-", "p", "C0001", "40", "CNPJ da Loja não informado"},
      {"1", "", "C0001", "40", "Pasta para a gravação dos arquivos exportados não definida"},
      {"1", "p", "", "40", "Código do cliente FTI não informado"},
      {"1", "p", "C001", "40", "Código do cliente FTI de 05 caracteres inválida. Encontrado: \"C001\""},
      {"1", "p", "C0001", "  ", "Grupos de produtos à exportar não informado"},
  };
  for (const Caso& c : casos) {
    mccain_.CNPJ_CPF_Loja = c.loja;
    mccain_.Pasta = c.pasta;
    mccain_.Cli_FTI = c.cli;
    mccain_.Grupos = c.grupos;
    std::string msg;
    EXPECT_FALSE(InicializaMCCain(msg));
    EXPECT_EQ(msg, c.msg);
  }
  // Prepara is called again because the loop left Pasta as "p".
  Prepara(mccain_);
  mccain_.CNPJ_CPF_Loja = "1";
  mccain_.Cli_FTI = "C0001";
  mccain_.Grupos = "40";
  std::string msg;
  // Nothing answers on port 1, so the WMS connection fails and the message names that target.
  EXPECT_FALSE(InicializaMCCain(msg, 1));
  EXPECT_THAT(msg, StartsWith("Erro conectado em " + testsupport::dbServer().user + "@" +
                              testsupport::dbServer().host + ":1/" + wms_ + " - "));
}

TEST_F(MCCainTest, ClientesEProdutos) {
  std::string msg;
  ASSERT_TRUE(InicializaMCCain(msg)) << msg;
  ASSERT_TRUE(mccain_.Exporta_Clientes(inicio_, fim_, msg)) << msg;
  // Only companies 31 and 32 are written. The two addresses of 31 give one row under code 77, and
  // 33 and 34 are absent even though they also bought in the period.
  EXPECT_EQ(msg, "Exportado: 2/2");
  // Commas and other punctuation are taken out of names, streets and the postal code, so no field
  // splits the CSV. Missing values come out empty or as 0.
  EXPECT_EQ(
      Arquivo("CLIENTE.csv"),
      BytesArquivo({"SystemId,fiscalid,fiscalName,Name,address.countryId,address.stateId,address.city,"
                    "address.street1,address.street2,address.postalCode,phone.intCode,phone.areaCode,"
                    "phone.number,salesman,pos.active,segmentacion_global",
                    "F9,22.222.222/0001-22,0,Mercado Ação Ltda,2,3772,Campinas,Av. Brasil 100,,12345678,+55,,"
                    "3333-4444,0,FALSE,0",
                    "77,11.111.111/0001-11,D Ag ua  Boa,Agua Boa Ltda,2,3728,Manaus,Rua X 5,Centro,69000123,"
                    "+55,92,99999-0000,Vendedor Top,TRUE,Varejo Auto serviço"}));
  // The file is not UTF-8: each accented letter takes one byte.
  EXPECT_THAT(Arquivo("CLIENTE.csv"), HasSubstr("Mercado A\xE7\xE3o Ltda"));
  EXPECT_THAT(TextosProgresso(),
              ::testing::Contains("Exportando clientes do período de 01/12/2026 a 14/12/2026"));
  // The progress line shows the name as stored, comma included.
  EXPECT_THAT(TextosProgresso(),
              ::testing::Contains("22.222.222/0001-22|" + B("Mercado Ação, Ltda", 40) + "|"));

  ASSERT_TRUE(mccain_.Exporta_Produtos(msg)) << msg;
  // Products 502 and 504 of group 40 are not listed, and 501's empty GTIN leaves an empty last
  // field.
  EXPECT_EQ(Arquivo("PRODUTOS.csv"),
            BytesArquivo({"Code,Name,EAN", "500,Batata Palito 2kg,7890000000500", "501,Batata Smile,"}));
  // Nomes_Arqs keeps the full path of each file written, in call order.
  EXPECT_THAT(mccain_.Nomes_Arqs, ElementsAre(pasta_.file("CLIENTE.csv"), pasta_.file("PRODUTOS.csv")));

  // No client in the period: the header alone.
  ASSERT_TRUE(mccain_.Exporta_Clientes(core::DateTime::fromDate(2025, 1, 1),
                                       core::DateTime::fromDate(2025, 1, 2), msg));
  EXPECT_EQ(msg, "Exportado: 0/0");
  // The first CRLF is the last two bytes, so the file holds the header line alone.
  EXPECT_EQ(Arquivo("CLIENTE.csv").find("\r\n"), Arquivo("CLIENTE.csv").size() - 2);
}

TEST_F(MCCainTest, VendasEFechamento) {
  std::string msg;
  mccain_.Grupos = "10";
  ASSERT_TRUE(InicializaMCCain(msg)) << msg;
  // The sales file takes groups 40 and 41 whatever the configured groups.
  ASSERT_TRUE(mccain_.Exporta_Vendas(inicio_, fim_, msg)) << msg;
  // There are five rows, from notes 1001 to 1005. Note 1006 (Situacao 1), note 1007 (November),
  // product 503 (group 10) and the CFOP 9.999 item are left out.
  EXPECT_EQ(msg, "Exportado: 5/5");
  // The return CFOP of note 1002 turns 3 and 30 into -3.00 and -30.00. Note 1005's address has no
  // client code, so its SystemId is empty.
  EXPECT_EQ(Arquivo("SALE.csv"),
            BytesArquivo({"SystemId,Code,Quantity,Amount,Sale Date,Transaction ID",
                          "77,500,12.00,100.00,2026-12-05,1001", "77,500,-3.00,-30.00,2026-12-06,1002",
                          "F9,501,1.50,15.00,2026-12-07,1003", "33,500,1.00,1.00,2026-12-07,1004",
                          ",500,1.00,1.00,2026-12-07,1005"}));
  // The progress shows dates as dd/mm/yy and numbers with a decimal comma, unlike the file.
  EXPECT_THAT(TextosProgresso(),
              ::testing::Contains(B("", 16) + "1001|05/12/26 09:00:00|" + B("", 15) + "12,00|"));

  // Unlike sales, the closing file follows the configured groups, so group 10 gives product 503
  // alone.
  ASSERT_TRUE(mccain_.Exporta_Fechamento(inicio_, fim_, msg)) << msg;
  EXPECT_EQ(Arquivo("FECHAMENTO.csv"),
            BytesArquivo({"Code,Nome,Total Kg,Total preço", "503,Outro Produto,4.00,40.00"}));

  mccain_.Finaliza_Exportacao();
  mccain_.Grupos = "40,41";
  ASSERT_TRUE(InicializaMCCain(msg)) << msg;
  ASSERT_TRUE(mccain_.Exporta_Fechamento(inicio_, fim_, msg)) << msg;
  // Product 500 totals 9.00: the 100 units under CFOP 9.999 and the items of notes 1006 and 1007
  // do not count.
  EXPECT_EQ(Arquivo("FECHAMENTO.csv"),
            BytesArquivo({"Code,Nome,Total Kg,Total preço", "500,Batata Palito 2kg,9.00,152.00",
                          "501,Batata Smile,1.50,15.00"}));
  // Swapped dates fail the period check.
  EXPECT_FALSE(mccain_.Exporta_Fechamento(fim_, inicio_, msg));
  EXPECT_EQ(msg, "Data inicial não pode ser maior que a data final");
}

TEST_F(MCCainTest, EstoqueComVencimentoDoWMS) {
  std::string msg;
  ASSERT_TRUE(InicializaMCCain(msg)) << msg;
  const std::string hoje = DataServidor();
  ASSERT_TRUE(mccain_.Exporta_Estoque(msg)) << msg;
  // Two products are written. Product 502 (balance -1), product 504 (balance 0) and product 503
  // (group 10) are not.
  EXPECT_EQ(msg, "Exportado: 2/2");
  // Product 500 shows 10 - 2.5 = 7.50, since the 2999 movement does not count. Product 501 keeps
  // only its Estoque_R 1 movement, so 1.234 is shown as 1.23. The expiry for 500 is the later of
  // C0001's two dates, C0002's date is ignored, and 501's 1949-12-31 comes out empty.
  EXPECT_EQ(Arquivo("STOCK.csv"), BytesArquivo({"Code,Quantity,Expiration Date,Stock Date",
                                                "501,1.23,," + hoje, "500,7.50,2027-05-01," + hoje}));
  // The progress uses a decimal comma here too.
  EXPECT_THAT(TextosProgresso(), ::testing::Contains("           501|" + B("", 16) + "1,23|    |"));

  // A WMS error ends the file: the earlier STOCK.csv stays as it was.
  const std::string anterior = Arquivo("STOCK.csv");
  db::Connection wms(testsupport::dbSettings(wms_));
  wms.execute("DROP TABLE T_GEMCAIXAS");
  // With the WMS table gone the export fails, and no new or partial STOCK.csv is left behind.
  EXPECT_FALSE(mccain_.Exporta_Estoque(msg));
  EXPECT_THAT(msg, StartsWith("Erro exportando posição de estoque:  "));
  EXPECT_THAT(msg, HasSubstr("T_GEMCAIXAS"));
  EXPECT_EQ(Arquivo("STOCK.csv"), anterior);
  EXPECT_THAT(ArquivosNaPasta(pasta_.path()), ElementsAre("STOCK.csv"));
}

}  // namespace
